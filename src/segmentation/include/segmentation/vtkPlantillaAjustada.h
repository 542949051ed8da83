#ifndef segmentation_vtkPlantillaAjustada_h
#define segmentation_vtkPlantillaAjustada_h

#include <vtkObject.h>
#include <vtkSetGet.h>
#include <vtkSmartPointer.h>

class vtkDataArray;
class vtkFloatArray;
class vtkIntArray;
class vtkMatrix4x4;
class vtkPolyData;
class vtkStructuredPoints;

/** \class vtkPlantillaAjustada
 * \brief The kidney template: P parallel slices of J rays built from twelve marked points, and
 * the fitted surface built from one chosen radius offset per ray and slice.
 *
 * Lengths are in the units of the marked points. The slices are perpendicular to the plane
 * matrix's normal and `Paso` slice thicknesses apart; slice index 0 is the outermost slice beyond
 * end section A, index nA - 1 the central section, index P - 1 the outermost slice beyond end B.
 * `Param` holds, at (slice, ray, 0), the ray angle in [0, 2 pi) and the radius of the template
 * contour along it; `Centro` the centre of every slice.
 *
 * Objects handed out (Param, Centro, Plano, mask, model) stay owned by the template and valid
 * while it lives; `ObtieneParametros`, `IntroducePlano` and `EstableceMascaraElipsoide` replace
 * them with new objects.
 */
class vtkPlantillaAjustada : public vtkObject
{
public:
  static vtkPlantillaAjustada *
  New();
  vtkTypeMacro(vtkPlantillaAjustada, vtkObject);
  void
  PrintSelf(ostream & os, vtkIndent indent) override;

  vtkSetMacro(J, int);
  vtkGetMacro(J, int);
  vtkSetMacro(K, int);
  vtkGetMacro(K, int);
  vtkSetMacro(Slth, float);
  vtkGetMacro(Slth, float);
  vtkSetMacro(BralokTool, int);
  vtkGetMacro(BralokTool, int);
  vtkGetMacro(P, int);
  vtkSetMacro(drmax, float);
  vtkGetMacro(drmax, float);
  vtkSetVector6Macro(limite, double);
  vtkGetVector6Macro(limite, double);
  virtual void
  SetMax(double * values);
  vtkGetVector4Macro(Max, double);
  virtual void
  SetMin(double * values);
  vtkGetVector4Macro(Min, double);
  vtkSetStringMacro(FichModelo);
  vtkGetStringMacro(FichModelo);

  //! Keeps a copy of the section-plane matrix: column 0 is the in-plane direction of angle 0,
  //! column 1 that of angle pi/2, element (0,3) the slice-axis position of the central section.
  void
  IntroducePlano(vtkMatrix4x4 * plano);
  //! Builds limite, P, Centro and Param from the marked points. Throws, changing nothing, when the
  //! marking cannot give a template (fewer than twelve points, an end section on the wrong side of
  //! the central one, two points of a section in one direction from its centre).
  void
  ObtieneParametros(vtkPolyData * marcas);
  vtkStructuredPoints *
  ObtieneParam()
  {
    return this->Param;
  }
  vtkFloatArray *
  ObtieneCentro()
  {
    return this->Centro;
  }
  vtkMatrix4x4 *
  ObtienePlano()
  {
    return this->Plano;
  }
  //! Keeps a copy of the likelihood's per-slice mask (1 evaluated, 0 rejected).
  void
  EstableceMascaraElipsoide(vtkIntArray * mascara);
  vtkIntArray *
  ObtieneMascaraElipsoide()
  {
    return this->MascaraElipsoide;
  }

  //! The fitted surface for a state image of (J, P, 1) radius indices 0..K-1: P rings of J points,
  //! (P-1) J quadrilaterals and the point arrays "CurvGauss", "IndForma", "CurvMedia", "IndCurva".
  //! Rebuilds the template's own model in place and returns it. Throws on a state image of the
  //! wrong size or with an index outside 0..K-1.
  vtkPolyData *
  ConstruyeModelo(vtkStructuredPoints * rho);
  //! Reads "<FichModelo>.Mod.vtk" as the new model and takes the ranges of its four arrays.
  vtkPolyData *
  LeeModelo();
  //! A new state image of (J, P, 1) ints, all (K-1)/2: offset 0 on every ray when K is odd.
  //! The caller owns it.
  vtkStructuredPoints *
  GeneraRhoNulo();
  vtkPolyData *
  ObtieneModelo()
  {
    return this->Modelo;
  }

protected:
  vtkPlantillaAjustada();
  ~vtkPlantillaAjustada() override;

  vtkFloatArray *       Centro = nullptr;
  vtkStructuredPoints * Param = nullptr;
  vtkMatrix4x4 *        Plano = nullptr;
  vtkIntArray *         MascaraElipsoide = nullptr;
  vtkPolyData *         Modelo = nullptr;
  int                   K = 15;
  int                   J = 50;
  int                   P = 0;
  int                   Paso = 2;
  int                   BralokTool = 0;
  float                 drmax = 18.75f;
  float                 Slth = 1.0f;
  double                limite[6] = { 0, 0, 0, 0, 0, 0 };
  double                Max[4] = { 0, 0, 0, 0 };
  double                Min[4] = { 0, 0, 0, 0 };
  char *                FichModelo = nullptr;

private:
  vtkSmartPointer<vtkPolyData>
  ConstruyeSuperficie(vtkDataArray * indices) const;

  vtkPlantillaAjustada(const vtkPlantillaAjustada &) = delete;
  void
  operator=(const vtkPlantillaAjustada &) = delete;
};

#endif
