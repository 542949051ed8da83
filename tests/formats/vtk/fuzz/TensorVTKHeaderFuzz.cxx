// libFuzzer target: the legacy VTK structured-points header and its point data, read into tensors.
#include "FuzzUtil.h"

#include "formats/itkKelvixImageFileReader.h"
#include "formats/itkTensorVTKImageIO.h"

extern "C" int
LLVMFuzzerTestOneInput(const std::uint8_t * data, std::size_t size)
{
  static const std::string path = kelvixfuzz::ScratchFile("tensors.vtk");
  kelvixfuzz::Quiet(); // the tensor conversion's debug line
  kelvixfuzz::WriteFile(path, std::string(reinterpret_cast<const char *>(data), size));
  kelvixfuzz::ReadOrRefuse([] {
    auto reader = itk::KelvixImageFileReader<itk::DTITensorImageType>::New();
    reader->SetImageIO(itk::TensorVTKImageIO::New());
    reader->SetFileName(path);
    reader->Update();
  });
  return 0;
}
