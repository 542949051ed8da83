// The values of a label file checked and taken as labels, in one pass over the volume.
#include "formats/LabelValues.h"

#include "formats/itkKelvixRefusal.h"

#include <charconv>
#include <cmath>
#include <cstddef>
#include <limits>

namespace kelvix
{
namespace detail
{
namespace
{
bool
IsWideInteger(itk::IOComponentEnum type)
{
  return type == itk::IOComponentEnum::LONG || type == itk::IOComponentEnum::ULONG ||
         type == itk::IOComponentEnum::LONGLONG || type == itk::IOComponentEnum::ULONGLONG;
}

// The shortest text that reads back as the value in the file's own precision (32.9 for a float file,
// not 32.900001525878906); a 64-bit integer read whole (WideLabelValueImageType) as it stands.
std::string
ValueText(long double value, itk::IOComponentEnum fileType)
{
  static_assert(std::numeric_limits<long double>::digits >= 64, "long double holds 64-bit integers");
  if (IsWideInteger(fileType) && std::floor(value) == value && value >= -0x1p63L && value < 0x1p64L)
    return value < 0 ? std::to_string(static_cast<long long>(value))
                     : std::to_string(static_cast<unsigned long long>(value));
  std::string text(32, '\0');
  const auto  end = fileType == itk::IOComponentEnum::FLOAT
                      ? std::to_chars(&text[0], &text[0] + text.size(), static_cast<float>(value))
                      : std::to_chars(&text[0], &text[0] + text.size(), static_cast<double>(value));
  text.resize(static_cast<std::size_t>(end.ptr - text.data()));
  return text;
}

template<typename TValues>
[[noreturn]] void
RefuseValue(const TValues &      values,
            std::size_t          offset,
            const std::string &  fileName,
            itk::IOComponentEnum fileType,
            unsigned int         channels)
{
  const auto        index = values.ComputeIndex(static_cast<itk::OffsetValueType>(offset));
  const std::string voxel =
    "(" + std::to_string(index[0]) + ", " + std::to_string(index[1]) + ", " + std::to_string(index[2]) + ")";
  const long double value = values.GetBufferPointer()[offset];
  // The file holds no such value: the reader made it of the voxel's channels (a picture's luminance
  // weighted by its alpha, the product of a vector's).
  if (channels > 1)
    itk::Refuse(fileName + " holds " + std::to_string(channels) + " channels a voxel, whose grey value at voxel " +
                voxel + " is " + ValueText(value, fileType) +
                ", which is no label: labels are whole numbers from 0 to 255");
  itk::Refuse(NoLabelDescription(fileName, value, fileType, voxel));
}
} // namespace

std::string
NoLabelDescription(const std::string &  fileName,
                   long double          value,
                   itk::IOComponentEnum fileType,
                   const std::string &  voxel)
{
  return fileName + " holds " + ValueText(value, fileType) + " at voxel " + voxel +
         ", which is no label: labels are whole numbers from 0 to 255";
}

bool
HoldsLabelsAsTheyStand(const itk::ImageIOBase & io)
{
  return io.GetComponentType() == itk::IOComponentEnum::UCHAR && io.GetNumberOfComponents() == 1;
}

bool
HoldsWideIntegers(const itk::ImageIOBase & io)
{
  return IsWideInteger(io.GetComponentType()) && io.GetNumberOfComponents() == 1;
}

template<typename TValues>
OverlayImageType::Pointer
LabelsOf(const TValues & values, const std::string & fileName, itk::IOComponentEnum fileType, unsigned int channels)
{
  auto labels = OverlayImageType::New();
  labels->CopyInformation(&values);
  labels->SetRegions(values.GetBufferedRegion());
  labels->Allocate();
  const auto *      in = values.GetBufferPointer();
  unsigned char *   out = labels->GetBufferPointer();
  const std::size_t n = values.GetBufferedRegion().GetNumberOfPixels();
  for (std::size_t k = 0; k < n; ++k)
  {
    const auto value = in[k];
    // Written so that NaN fails too.
    if (!(value >= 0 && value <= 255 && std::floor(value) == value))
      RefuseValue(values, k, fileName, fileType, channels);
    out[k] = static_cast<unsigned char>(value);
  }
  return labels;
}

template OverlayImageType::Pointer
LabelsOf(const LabelValueImageType &, const std::string &, itk::IOComponentEnum, unsigned int);
template OverlayImageType::Pointer
LabelsOf(const WideLabelValueImageType &, const std::string &, itk::IOComponentEnum, unsigned int);
} // namespace detail
} // namespace kelvix
