#ifndef segmentation_vtkValidacion_h
#define segmentation_vtkValidacion_h

#include <vtkObject.h>
#include <vtkFloatArray.h>
#include <vtkMatrix4x4.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkSmartPointer.h>

class vtkFloatArray;
class vtkMatrix4x4;
class vtkPoints;
class vtkPolyData;

/** \class vtkValidacion
 * \brief Compares a fitted kidney surface with 34 reference planes: every cut point is recorded in
 * its plane's own pixel grid with the plane number as third coordinate, and the first and last
 * planes are outlined by a frame of 541 x 371 pixels. Writes "resulvalid" (cut points) and
 * "resulvalidprueba" (frame) in the working folder.
 *
 * The reference table holds four measured rows (0, 1, 16 and 33); the rows between them are
 * interpolated linearly from their neighbours, with the second axis made orthogonal to the first
 * and both axes scaled back to the measured pixel sizes.
 */
class vtkValidacion : public vtkObject
{
public:
  static vtkValidacion *
  New();
  vtkTypeMacro(vtkValidacion, vtkObject);
  void
  PrintSelf(ostream & os, vtkIndent indent) override;

  void
  GeneraValores();
  void
  IntroducePlantilla(vtkPolyData * superficie);
  void
  IntroduceMatriza(vtkMatrix4x4 * matriz);
  //! Cuts, writes both files and returns the frame (owned by this object). Throws when a table,
  //! surface or matrix is missing, or a file cannot be written.
  vtkPolyData *
  Ejecuta();

  vtkFloatArray *
  GetOrigenes()
  {
    return this->A;
  }
  vtkFloatArray *
  GetPrimerosEjes()
  {
    return this->B;
  }
  vtkFloatArray *
  GetSegundosEjes()
  {
    return this->C;
  }
  //! Every cut point recorded so far (a later Ejecuta appends to them).
  vtkPoints *
  GetPuntosCorte()
  {
    return this->PuntosCorte;
  }

  static constexpr int NumeroPlanos = 34;

protected:
  vtkValidacion();
  ~vtkValidacion() override;

  double                         h[3] = { 0, 0, 0 };
  double                         s = 1;
  vtkSmartPointer<vtkFloatArray> A, B, C;
  vtkSmartPointer<vtkPolyData>   Plantilla;
  vtkSmartPointer<vtkMatrix4x4>  Matriza, MatrizaInversa;
  vtkSmartPointer<vtkPoints>     PuntosCorte;
  vtkSmartPointer<vtkPolyData>   Marco;

private:
  vtkValidacion(const vtkValidacion &) = delete;
  void
  operator=(const vtkValidacion &) = delete;
};

#endif
