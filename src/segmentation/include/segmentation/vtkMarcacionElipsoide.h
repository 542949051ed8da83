#ifndef segmentation_vtkMarcacionElipsoide_h
#define segmentation_vtkMarcacionElipsoide_h

#include <vtkObject.h>
#include <vtkSetGet.h>

#include <string>

class vtkPoints;
class vtkPolyData;

/** \class vtkMarcacionElipsoide
 * \brief The marked points of a kidney run: the "%s.Punt.vtk" file of a prefix, read and written.
 *
 * The file is a legacy poly-data file of which only the points count: twelve points, four per
 * section (central, end A, end B), as the kidney template expects them. The colouring of a fitted
 * surface by its shape arrays draws, so it belongs to the window layer (gui/MarcacionDibujo); the
 * colour ranges it uses are kept here. A marks file is refused, naming the point and the cause,
 * when a declared point is missing or a coordinate is not a finite number.
 */
class vtkMarcacionElipsoide : public vtkObject
{
public:
  static vtkMarcacionElipsoide *
  New();
  vtkTypeMacro(vtkMarcacionElipsoide, vtkObject);
  void
  PrintSelf(ostream & os, vtkIndent indent) override;

  //! Path prefix of the marks file; the file is this prefix followed by ".Punt.vtk".
  vtkSetStringMacro(NomFichMar);
  vtkGetStringMacro(NomFichMar);

  virtual void
  SetMax(double * values);
  vtkGetVector4Macro(Max, double);
  virtual void
  SetMin(double * values);
  vtkGetVector4Macro(Min, double);

  //! The name of the marks file of the current prefix. Throws when there is no prefix.
  std::string
  NombreFicheroMarcas() const;

  //! Reads the marks file; the returned points stay owned by this object until the next read.
  //! Throws when the file is missing, is not a poly-data file or holds fewer than twelve points.
  vtkPoints *
  CargarMarcacionInicial();
  //! New poly data holding the given points (shared, no cells) in their order; the caller owns it.
  vtkPolyData *
  GeneraElipsoide(vtkPoints * points);
  //! Writes the points, without cells, to the marks file in ASCII. Throws when the write fails.
  void
  GuardarMarcacionInicial(vtkPoints * points);

  //! Fewest marked points a kidney template is built from.
  static constexpr int NumeroPuntosMarcados = 12;

protected:
  vtkMarcacionElipsoide();
  ~vtkMarcacionElipsoide() override;

  char * NomFichMar = nullptr;
  double Max[4] = { 0, 0, 0, 0 };
  double Min[4] = { 0, 0, 0, 0 };
  //! The poly data last read; its points are handed out by CargarMarcacionInicial.
  vtkPolyData * Leido = nullptr;

private:
  vtkMarcacionElipsoide(const vtkMarcacionElipsoide &) = delete;
  void
  operator=(const vtkMarcacionElipsoide &) = delete;
};

#endif
