// The reader instantiations the workstation uses, compiled once.
#include "formats/itkKelvixImageFileReader.hxx"

namespace itk
{
template class KelvixImageFileReader<Image<float, 3>>;
template class KelvixImageFileReader<Image<unsigned char, 3>>;
template class KelvixImageFileReader<Image<RGBPixel<float>, 3>>;
template class KelvixImageFileReader<Image<Vector<float, 2>, 2>>;
template class KelvixImageFileReader<DTITensorImageType>;
template class KelvixImageFileReader<DWImages<float, 3>, DefaultConvertPixelTraits<float>>;
} // namespace itk
