#ifndef segmentation_vtkFuncionVerosimilitud_h
#define segmentation_vtkFuncionVerosimilitud_h

#include <vtkObject.h>
#include <vtkSetGet.h>

#include <cstdint>
#include <vector>

class vtkFloatArray;
class vtkImageData;
class vtkIntArray;
class vtkMatrix4x4;
class vtkStructuredPoints;

/** \class vtkFuncionVerosimilitud
 * \brief Likelihood of every candidate radius along every ray of every kidney-template slice.
 *
 * For slice s, ray j and radius index k (candidate radius R(s, j) + r_k, r_k running evenly from
 * -drmax to +drmax) the likelihood image `LR` (dimensions K x J x P, two float components) holds
 * the region term LI (how well the grey values inside the candidate contour fit a Beta law of the
 * band's darker half; -1 for the ray's best fit, 0 for its worst) and the boundary term LB (minus
 * the share of the cell's band pixels that are strong rising edges; -1..0). A slice whose centre
 * falls on the first or last half-resolution plane, or outside the volume, gets zeros and mask 0.
 *
 * The volume is taken at full resolution for the ray profiles and at half resolution for the
 * per-pixel work; grey values are expected in 0..255 (I = (v + 0.5) / 256). Everything runs on the
 * caller's thread; the toolkit's imaging filters may use their own threads.
 */
class vtkFuncionVerosimilitud : public vtkObject
{
public:
  static vtkFuncionVerosimilitud *
  New();
  vtkTypeMacro(vtkFuncionVerosimilitud, vtkObject);
  void
  PrintSelf(ostream & os, vtkIndent indent) override;

  vtkSetVector6Macro(limite, double);
  vtkGetVector6Macro(limite, double);
  vtkSetMacro(Ng, int);
  vtkGetMacro(Ng, int);
  vtkSetMacro(J, int);
  vtkGetMacro(J, int);
  vtkSetMacro(BralokTool, int);
  vtkGetMacro(BralokTool, int);
  vtkSetMacro(P, int);
  vtkGetMacro(P, int);
  vtkSetMacro(K, int);
  vtkGetMacro(K, int);
  vtkGetMacro(Mbis, int);
  vtkGetMacro(Nbis, int);
  vtkGetMacro(Z, int);
  vtkSetMacro(drmax, float);
  vtkGetMacro(drmax, float);
  vtkSetStringMacro(Ruta);
  vtkGetStringMacro(Ruta);

  //! Template coordinates to continuous voxel indices (x, y, z) of the volume.
  void
  IntroduceMatriza(vtkMatrix4x4 * matriz);
  //! Columns 0 and 1 (rows 0-2) are the in-slice unit axes of the rays.
  void
  IntroducePlano(vtkMatrix4x4 * plano);
  //! Keeps a float copy of the volume's first component in slot 0 or 1; slot 0 also makes the
  //! half-resolution copy. Throws for another slot or an empty volume.
  void
  IntroduceImagen(vtkImageData * volumen, int slot);
  //! Copies the template rays: float, 2 components (angle, radius), dimensions (P, J, 1).
  void
  IntroduceParam(vtkStructuredPoints * param);
  //! Copies the slice centres: 3 components, P tuples.
  void
  IntroduceCentro(vtkFloatArray * centro);
  //! Computes LR and the ellipsoid mask. Throws, before any work, when an input is missing or
  //! does not match P, J and K.
  void
  Ejecuta();
  vtkStructuredPoints *
  DevuelveLR()
  {
    return this->LR;
  }
  vtkIntArray *
  DevuelveMascaraElipsoide()
  {
    return this->MascaraElipsoide;
  }
  //! Writes nothing and changes nothing: the likelihood's file ("<Ruta>.LR.vtk") is written by
  //! Ejecuta when BralokTool is 0. Kept as the entry point callers of the likelihood know.
  void
  EscribeImagen()
  {}

  //! The stages of Ejecuta, public for inspection. CalculaIf needs the radii of Ejecuta.
  void
  CalculaIf();
  void
  CalculaG();
  //! Assigns the half-resolution pixels of slice s to cells; returns the slice's half-resolution
  //! plane, or -1 when the slice cannot be evaluated.
  int
  CalculaBetaGamma(int s);
  void
  CalculaLB(int s, int zc);
  void
  CalculaLI(int s, int zc);

  //! Modulus of the low-passed profile of ray j of slice s at fine radius index e (10 k + n, n =
  //! 0..9 from r_k - a in steps of a / 5), in single precision.
  float
  ModuloPerfil(int j, int e, int s) const;
  //! Working images, for inspection: the half-resolution copy, the filtered ray profiles (10K x J
  //! x P, fine radius fastest, real and imaginary part) and the gradient magnitude of the
  //! half-resolution copy.
  vtkImageData *
  GetImagenMediaResolucion()
  {
    return this->V2;
  }
  vtkImageData *
  GetIf()
  {
    return this->If;
  }
  vtkImageData *
  GetG()
  {
    return this->G;
  }
  //! Edge pixels of the slice last assigned (Mres x Nres, 1 for an edge pixel).
  const std::vector<std::uint8_t> &
  GetMascaraBordes() const
  {
    return this->Bordes;
  }
  //! Band pixels of cell (j, k) of the slice last assigned, packed as ix + Mres * iy.
  const std::vector<int> &
  GetListaBanda(int j, int k) const
  {
    return this->Banda[static_cast<std::size_t>(j) * this->K + k];
  }
  const std::vector<int> &
  GetListaInterior(int j, int k) const
  {
    return this->Interior[static_cast<std::size_t>(j) * this->K + k];
  }
  float
  GetGradienteMedio() const
  {
    return this->gmedio;
  }
  vtkGetMacro(Mres, int);
  vtkGetMacro(Nres, int);

  //! Volume planes averaged around a slice plane.
  static constexpr int Nplanos = 1;

protected:
  vtkFuncionVerosimilitud();
  ~vtkFuncionVerosimilitud() override;

  float              a = 0;      // half step between candidate radii
  float              gmedio = 0; // mean gradient of the slice's edge pixels
  float              drmax = 18.75f;
  int                Ng = 7;
  int                J = 50;
  int                P = 0;
  int                K = 15;
  int                Mres = 0, Nres = 0;
  int                Z = 0;
  int                Mbis = 0, Nbis = 0;
  int                BralokTool = 0;
  double             limite[6] = { 0, 0, 0, 0, 0, 0 };
  std::vector<float> Radios;      // r_k
  std::vector<int>   PixelesRayo; // band pixels of each ray
  char *             Ruta = nullptr;
  // Per-slice work lists; they grow as needed and keep their capacity from slice to slice.
  std::vector<std::vector<int>> Banda;    // (j, k) -> band pixels
  std::vector<std::vector<int>> Interior; // (j, k) -> band pixels of ray j at or inside radius k
  std::vector<std::uint8_t>     Bordes;
  std::vector<float>            Muestra; // grey values of one ray for the Beta fit
  vtkStructuredPoints *         LR = nullptr;
  vtkImageData *                Entrada[2] = { nullptr, nullptr };
  vtkImageData *                V2 = nullptr;
  vtkImageData *                If = nullptr;
  vtkImageData *                G = nullptr;
  vtkStructuredPoints *         Param = nullptr;
  vtkFloatArray *               Centro = nullptr;
  vtkIntArray *                 MascaraElipsoide = nullptr;
  vtkMatrix4x4 *                Matriza = nullptr;
  vtkMatrix4x4 *                MatrizaInversa = nullptr;
  vtkMatrix4x4 *                Plano = nullptr;

private:
  vtkFuncionVerosimilitud(const vtkFuncionVerosimilitud &) = delete;
  void
  operator=(const vtkFuncionVerosimilitud &) = delete;
};

#endif
