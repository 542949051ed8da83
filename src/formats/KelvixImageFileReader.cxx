// The reader instantiations the workstation uses, compiled once, and the geometry they give an image.
#include "formats/itkKelvixImageFileReader.hxx"

namespace itk
{
KelvixFileGeometry
FileGeometryOf(const ImageIOBase & io, unsigned int dimension)
{
  KelvixFileGeometry  g;
  const unsigned int  fileDimension = io.GetNumberOfDimensions();
  std::vector<double> fileSpacing, fileOrigin;
  ExposeMetaData<std::vector<double>>(io.GetMetaDataDictionary(), KelvixFileSpacingKey, fileSpacing);
  ExposeMetaData<std::vector<double>>(io.GetMetaDataDictionary(), KelvixFileOriginKey, fileOrigin);
  g.direction.assign(std::size_t(dimension) * dimension, 0.0);
  for (unsigned int i = 0; i < dimension; ++i)
  {
    if (i < fileDimension)
    {
      g.size.push_back(io.GetDimensions(i));
      g.spacing.push_back(io.GetSpacing(i));
      g.origin.push_back(io.GetOrigin(i));
      // A file with more axes than the image keeps the toolkit's default directions.
      const std::vector<double> axis = fileDimension > dimension ? io.GetDefaultDirection(i) : io.GetDirection(i);
      for (unsigned int j = 0; j < dimension; ++j)
      {
        g.direction[j * dimension + i] = j < fileDimension && j < axis.size() ? axis[j] : 0.0;
      }
    }
    else
    {
      g.size.push_back(1);
      g.spacing.push_back(i < fileSpacing.size() && fileSpacing[i] != 0.0 ? fileSpacing[i] : 1.0);
      g.origin.push_back(i < fileOrigin.size() ? fileOrigin[i] : 0.0);
      g.direction[i * dimension + i] = 1.0;
    }
  }
  return g;
}

template class KelvixImageFileReader<Image<float, 3>>;
template class KelvixImageFileReader<Image<unsigned char, 3>>;
template class KelvixImageFileReader<Image<RGBPixel<float>, 3>>;
template class KelvixImageFileReader<Image<Vector<float, 2>, 2>>;
template class KelvixImageFileReader<DTITensorImageType>;
template class KelvixImageFileReader<DWImages<float, 3>, DefaultConvertPixelTraits<float>>;
} // namespace itk
