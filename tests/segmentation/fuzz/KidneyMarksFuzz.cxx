// libFuzzer target: the marked points of the kidney segmentation ("<prefix>.Punt.vtk", legacy VTK poly
// data with the twelve marks); the input is the file.
#include "FuzzReadingRoads.h"
#include "FuzzUtil.h"

#include "segmentation/vtkMarcacionElipsoide.h"

#include <vtkObject.h>
#include <vtkSmartPointer.h>

extern "C" int
LLVMFuzzerTestOneInput(const std::uint8_t * data, std::size_t size)
{
  kelvixfuzz::Quiet();
  kelvixfuzz::ReadRoadsAsTheReaderProgramDoes();
  vtkObject::GlobalWarningDisplayOff();
  static const std::string prefix = kelvixfuzz::ScratchFile("kidney");
  kelvixfuzz::WriteFile(prefix + ".Punt.vtk", kelvixfuzz::Bytes(data, size));
  kelvixfuzz::ReadOrRefuse([] {
    auto marks = vtkSmartPointer<vtkMarcacionElipsoide>::New();
    marks->SetNomFichMar(prefix.c_str());
    marks->CargarMarcacionInicial();
  });
  return 0;
}
