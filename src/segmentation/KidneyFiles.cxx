#include "KidneyFiles.h"

#include "segmentation/SegmentationError.h"

#include <vtkPolyData.h>
#include <vtkPolyDataReader.h>
#include <vtkPolyDataWriter.h>
#include <vtkStructuredPointsWriter.h>

#include <fstream>
#include <iostream>

namespace KidneyFiles
{
std::string
Prefijo(const char * prefijo, const char * where)
{
  if (!prefijo || !*prefijo)
    ThrowSegmentationError(where, "No kidney file prefix has been chosen.");
  return prefijo;
}

template <typename TWriter>
static void
Escribe(vtkDataObject * datos, const std::string & nombre)
{
  auto escritor = vtkSmartPointer<TWriter>::New();
  escritor->SetInputData(datos);
  escritor->SetFileName(nombre.c_str());
  escritor->SetFileTypeToASCII();
  escritor->SetFileVersion(vtkDataWriter::VTK_LEGACY_READER_VERSION_4_2);
  if (!escritor->Write())
    ThrowSegmentationError("KidneyFiles", "Cannot write the file \"" + nombre + "\".");
}

void
EscribePoliData(vtkPolyData * datos, const std::string & nombre)
{
  Escribe<vtkPolyDataWriter>(datos, nombre);
}

void
EscribePuntosEstructurados(vtkDataObject * imagen, const std::string & nombre)
{
  Escribe<vtkStructuredPointsWriter>(imagen, nombre);
}

void
EscribeIntermedio(vtkDataObject * datos, const std::string & nombre)
{
  try
  {
    if (vtkPolyData::SafeDownCast(datos))
      Escribe<vtkPolyDataWriter>(datos, nombre);
    else
      Escribe<vtkStructuredPointsWriter>(datos, nombre);
  }
  catch (const itk::ExceptionObject & e)
  {
    std::cerr << e.GetDescription() << std::endl;
  }
}

std::string
PrefijoIntermedio(const char * prefijo)
{
  return prefijo ? prefijo : "";
}

vtkSmartPointer<vtkPolyData>
LeePoliData(const std::string & nombre, const char * where)
{
  if (!std::ifstream(nombre))
    ThrowSegmentationError(where, "Cannot open the file \"" + nombre + "\".");
  auto lector = vtkSmartPointer<vtkPolyDataReader>::New();
  lector->SetFileName(nombre.c_str());
  const int warnings = vtkObject::GetGlobalWarningDisplay();
  vtkObject::GlobalWarningDisplayOff();
  const bool esPoliData = lector->IsFilePolyData() != 0;
  if (esPoliData)
    lector->Update();
  vtkObject::SetGlobalWarningDisplay(warnings);
  if (!esPoliData)
    ThrowSegmentationError(where, "The file \"" + nombre + "\" is not a legacy VTK poly-data file.");
  vtkSmartPointer<vtkPolyData> salida = lector->GetOutput();
  return salida;
}
} // namespace KidneyFiles
