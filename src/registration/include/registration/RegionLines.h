#ifndef KELVIX_REGISTRATION_REGIONLINES_H
#define KELVIX_REGISTRATION_REGIONLINES_H

#include "itkIntTypes.h"

namespace kelvix
{
namespace registration
{
// Calls line(index) once for every line of `region` along `axis`, index at the line's first voxel
// (index[axis] is the region's start). Lines come in buffer order: the lowest other axis fastest.
// The filters walk their regions this way to run plain pointers along each line.
template<typename TRegion, typename TLine>
void
ForEachLine(const TRegion & region, unsigned int axis, TLine && line)
{
  using SizeValueType = itk::SizeValueType;
  using IndexValueType = itk::IndexValueType;
  auto                index = region.GetIndex();
  const SizeValueType count = region.GetNumberOfPixels() / region.GetSize(axis);
  for (SizeValueType n = 0; n < count; ++n)
  {
    SizeValueType rest = n;
    for (unsigned int d = 0; d < TRegion::ImageDimension; ++d)
    {
      if (d == axis)
      {
        continue;
      }
      index[d] = region.GetIndex(d) + static_cast<IndexValueType>(rest % region.GetSize(d));
      rest /= region.GetSize(d);
    }
    const auto & start = index;
    line(start);
  }
}
} // namespace registration
} // namespace kelvix

#endif
