// The voxels of a MetaImage file, read by MetaIO from a header compared with the one described.
#include "formats/itkMetaImageValues.h"

#include "formats/itkFilesOfARead.h"

#include "itkImageFileReaderException.h"
#include "itkMetaImageIO.h"
#include "metaImage.h"

#include <algorithm>
#include <string>

namespace itk
{
namespace
{
// MetaIO's image, which takes its header again, as MetaIO reads it, and reads the values only when
// that header gives the dimensions, voxel type and channels of the `described` one.
class DescribedMetaImage : public MetaImage
{
public:
  explicit DescribedMetaImage(const MetaImage & described)
      : m_Described(described)
  {}

  bool
  Differed() const
  {
    return m_Differed;
  }

protected:
  bool
  M_Read() override
  {
    if (!MetaImage::M_Read())
      return false;
    // Read after the header, before a value, by the element read this header sizes.
    const int   dimensions = m_Described.NDims();
    const int * sizes = m_Described.DimSize();
    m_Differed = m_NDims != dimensions || !std::equal(m_DimSize, m_DimSize + std::max(dimensions, 0), sizes) ||
                 m_ElementType != m_Described.ElementType() ||
                 m_ElementNumberOfChannels != m_Described.ElementNumberOfChannels();
    return !m_Differed;
  }

private:
  const MetaImage & m_Described;
  bool              m_Differed = false;
};
} // namespace

void
ReadMetaImageAsDescribed(MetaImageIO & io, void * buffer)
{
  const std::string fileName = io.GetFileName();
  if (io.GetIORegion().GetNumberOfPixels() != static_cast<ImageIORegion::SizeValueType>(io.GetImageSizeInPixels()))
    throw ImageFileReaderException(
      __FILE__, __LINE__, ("Cannot read part of " + fileName + ": its values are read whole").c_str(), ITK_LOCATION);
  DescribedMetaImage image(*io.GetMetaImagePointer());
  if (!image.Read(fileName.c_str(), true, buffer))
  {
    if (image.Differed())
      Refuse(FilesOfARead::ChangedWords(fileName));
    throw ImageFileReaderException(
      __FILE__, __LINE__, ("File cannot be read: " + fileName + " for reading.").c_str(), ITK_LOCATION);
  }
  image.ElementByteOrderFix();
}
} // namespace itk
