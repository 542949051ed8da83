// Writing volumes through the image-format registry.
#include "workspace/ImageFiles.h"

#include "formats/itkKelvixImageIOFactory.h"

#include <itkImageFileWriter.h>

namespace kelvix
{
template <typename TImage>
void WriteImage(const TImage* image, const std::string& fileName)
{
  itk::KelvixImageIOFactory::RegisterBuiltInFactories();
  auto writer = itk::ImageFileWriter<TImage>::New();
  writer->SetFileName(fileName);
  if (image)
    writer->SetInput(image);
  writer->Update();
}

template void WriteImage<ScalarImageType>(const ScalarImageType*, const std::string&);
template void WriteImage<OverlayImageType>(const OverlayImageType*, const std::string&);
template void WriteImage<TensorImageType>(const TensorImageType*, const std::string&);

} // namespace kelvix
