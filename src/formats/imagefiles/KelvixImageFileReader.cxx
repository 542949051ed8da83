// The reader instantiations the workstation uses, compiled once, the geometry they give an image and
// what the channels of a file's pixels are.
#include "formats/itkKelvixImageFileReader.hxx"

#include "vtk/VTKStructuredPointsImageIO.h"

#include "itkBMPImageIO.h"
#include "itkJPEGImageIO.h"
#include "itkPNGImageIO.h"
#include "itkTIFFImageIO.h"

#include <charconv>
#include <fstream>

namespace itk
{
namespace
{
// The colour type a PNG file's header chunk gives (0 grey, 2 RGB, 3 palette, 4 grey and alpha, 6
// RGBA); -1 when it gives none.
int
PNGColourType(const std::string & fileName)
{
  std::ifstream in(fileName, std::ios::binary);
  char          head[26];
  if (!in.read(head, sizeof head) || std::string(head + 12, 4) != "IHDR")
    return -1;
  return static_cast<unsigned char>(head[25]);
}
} // namespace

std::string
KelvixValueBeyondFloat(const std::string & fileName,
                       double              value,
                       std::size_t         n,
                       const std::size_t   size[3],
                       std::size_t         components)
{
  // The value as the file holds it: the shortest text that reads back as it.
  char        text[32];
  const auto  written = std::to_chars(text, text + sizeof text, value);
  std::string place = "(";
  std::size_t voxel = n / components;
  for (unsigned int axis = 0; axis < 3; ++axis)
  {
    const std::size_t extent = size[axis] > 0 ? size[axis] : 1;
    place += (axis > 0 ? ", " : "") + std::to_string(axis < 2 ? voxel % extent : voxel);
    voxel /= extent;
  }
  place += ")";
  if (components > 1)
    place += ", component " + std::to_string(n % components);
  return fileName + " holds " + std::string(text, written.ptr) + " at voxel " + place +
         ", beyond the largest magnitude a volume of 32-bit floats holds (3.40282e+38)";
}

KelvixChannels
ChannelsOf(const ImageIOBase & io, const std::string & fileName)
{
  if (dynamic_cast<const PNGImageIO *>(&io))
  {
    // libpng makes a tRNS chunk's colour key of a grey or RGB picture an alpha channel, 0 where the
    // pixel has the key's value: that grey value is no less the pixel's (Pillow reads it so). The same
    // chunk of a palette picture gives its entries an alpha, which leaves each pixel its entry's colour
    // (and a palette of greys its index) as Pillow reads it.
    const int          type = PNGColourType(fileName);
    const unsigned int stated = type == 0 ? 1 : type == 2 || type == 3 ? 3 : 0;
    if (stated != 0 && io.GetNumberOfComponents() == stated + 1)
      return KelvixChannels::PictureWithColourKey;
    return KelvixChannels::Picture;
  }
  if (dynamic_cast<const JPEGImageIO *>(&io) || dynamic_cast<const TIFFImageIO *>(&io) ||
      dynamic_cast<const BMPImageIO *>(&io))
    return KelvixChannels::Picture;
  // The colour scalars of a legacy VTK file are colours (with alpha, when they have four); its other
  // arrays are numbers.
  if (const auto * vtk = dynamic_cast<const VTKStructuredPointsImageIO *>(&io))
    return vtk->HoldsColourScalars() ? KelvixChannels::Picture : KelvixChannels::Numbers;
  if (dynamic_cast<const VTKImageIO *>(&io) && io.GetPixelType() == IOPixelEnum::RGBA)
    return KelvixChannels::Picture;
  return KelvixChannels::Numbers;
}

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
