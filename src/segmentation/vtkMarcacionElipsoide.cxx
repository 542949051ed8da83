#include "segmentation/vtkMarcacionElipsoide.h"

#include "KidneyFiles.h"
#include "segmentation/SegmentationError.h"

#include <vtkObjectFactory.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkSmartPointer.h>

#include <string>

vtkStandardNewMacro(vtkMarcacionElipsoide);

vtkMarcacionElipsoide::vtkMarcacionElipsoide() { this->SetNomFichMar("PuntosMarcados.vtk"); }

vtkMarcacionElipsoide::~vtkMarcacionElipsoide()
{
  this->SetNomFichMar(nullptr);
  if (this->Leido)
    this->Leido->Delete();
}

void
vtkMarcacionElipsoide::PrintSelf(ostream &, vtkIndent)
{
  // The marking has never printed anything, not even its base part.
}

void
vtkMarcacionElipsoide::SetMax(double * values)
{
  bool changed = false;
  for (int i = 0; i < 4; ++i)
    if (this->Max[i] != values[i])
    {
      this->Max[i] = values[i];
      changed = true;
    }
  if (changed)
    this->Modified();
}

void
vtkMarcacionElipsoide::SetMin(double * values)
{
  bool changed = false;
  for (int i = 0; i < 4; ++i)
    if (this->Min[i] != values[i])
    {
      this->Min[i] = values[i];
      changed = true;
    }
  if (changed)
    this->Modified();
}

std::string
vtkMarcacionElipsoide::NombreFicheroMarcas() const
{
  if (!this->NomFichMar || !*this->NomFichMar)
    ThrowSegmentationError("vtkMarcacionElipsoide", "No kidney file prefix has been chosen.");
  return std::string(this->NomFichMar) + ".Punt.vtk";
}

namespace
{
//! A point of the marks file as the user finds it: its index, its place in the file and its section.
std::string
NombrePunto(long long indice, long long total)
{
  const char * seccion = indice < 4    ? "the central section"
                         : indice < 8  ? "end section A"
                         : indice < 12 ? "end section B"
                                       : "not used by the template";
  return "point " + std::to_string(indice) + " (number " + std::to_string(indice + 1) + " of " + std::to_string(total) +
         " in the file, " + seccion + ")";
}
} // namespace

vtkPoints *
vtkMarcacionElipsoide::CargarMarcacionInicial()
{
  const char *      where = "vtkMarcacionElipsoide";
  const std::string name = this->NombreFicheroMarcas();
  // Read by the reader program first: nothing of a file from outside is parsed here before it (a pipe
  // would hang the workstation, a device feed it without end).
  vtkSmartPointer<vtkPolyData> leido;
  try
  {
    leido = KidneyFiles::LeePoliData(name, where);
  }
  catch (const itk::ExceptionObject &)
  {
    // A regular file the reader refused: when its marks are missing or not finite numbers, the
    // refusal names the mark, its section and the axis (the reader's file check names a point by its
    // number only).
    KidneyFiles::CompruebaCoordenadas(name, where, &NombrePunto);
    throw;
  }
  vtkPoints * puntos = leido->GetPoints();
  KidneyFiles::TomaLeido([&] {
    KidneyFiles::CompruebaPuntos(puntos, name, where, &NombrePunto);
    const vtkIdType n = puntos ? puntos->GetNumberOfPoints() : 0;
    if (n < NumeroPuntosMarcados)
      ThrowSegmentationError(where,
                             "The marked-points file \"" + name + "\" holds " + std::to_string(n) +
                               " points; a kidney marking needs " + std::to_string(NumeroPuntosMarcados) +
                               " (four per section).");
  });
  if (this->Leido)
    this->Leido->Delete();
  this->Leido = leido;
  this->Leido->Register(this);
  return puntos;
}

vtkPolyData *
vtkMarcacionElipsoide::GeneraElipsoide(vtkPoints * points)
{
  auto * poli = vtkPolyData::New();
  poli->SetPoints(points);
  return poli;
}

void
vtkMarcacionElipsoide::GuardarMarcacionInicial(vtkPoints * points)
{
  auto poli = vtkSmartPointer<vtkPolyData>::New();
  poli->SetPoints(points);
  KidneyFiles::EscribePoliData(poli, this->NombreFicheroMarcas());
}
