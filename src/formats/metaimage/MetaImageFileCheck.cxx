// The one entry of the MetaImage file check: the header, then the voxel data it names.
#include "formats/itkMetaImageFileCheck.h"

#include "metaimage/MetaImageCheck.h"
#include "formats/itkKelvixDataFile.h"

#include "itkMacro.h"

#include <filesystem>

namespace itk
{
namespace fs = std::filesystem;
using MetaImageCheck::kMostBytes;
using MetaImageCheck::MetaHeader;
using MetaImageCheck::Multiply;

// Returns an empty string when the file passes and otherwise the words of the first refusal. The
// checks run in order: existence, then file kind, then the header, then the byte count the header
// implies, and last the data it names.
std::string
MetaImageFileFault(const std::string & fileName)
{
  std::error_code error;
  const auto      status = fs::status(fileName, error);
  if (!fs::exists(status))
  {
    return "File not found: " + fileName;
  }
  if (const std::string kind = NonRegularFileKind(fileName); !kind.empty())
  {
    return fileName + " is " + kind + ", not an image file";
  }
  try
  {
    const MetaHeader header = MetaImageCheck::ReadMetaHeader(fileName);
    // bytes becomes element size × channels × each axis size, e.g. MET_SHORT (2) × 1 × 512 × 512 ×
    // 100 = 52,428,800. The && stops further Multiply calls once one reports false.
    std::uintmax_t   bytes = static_cast<std::uintmax_t>(header.elementSize);
    bool             addressable = Multiply(bytes, static_cast<std::uintmax_t>(header.channels));
    for (const long long size : header.sizes)
    {
      addressable = addressable && Multiply(bytes, static_cast<std::uintmax_t>(size));
    }
    if (!addressable || bytes > kMostBytes)
    {
      return "The MetaImage header of " + fileName + " declares more voxel data than can be addressed";
    }
    // The data is measured only after the header's byte count has passed the limit above.
    MetaImageCheck::MeasureMetaImageData(fileName, header);
  }
  catch (const ExceptionObject & refusal)
  {
    // Any refusal raised while reading the header or measuring the data becomes the returned
    // message.
    return refusal.GetDescription();
  }
  return std::string();
}

} // namespace itk
