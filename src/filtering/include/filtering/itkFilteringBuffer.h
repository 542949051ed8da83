#ifndef itkFilteringBuffer_h
#define itkFilteringBuffer_h

#include "itkImageRegion.h"
#include "itkMultiThreaderBase.h"
#include "itkProcessObject.h"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <numeric>
#include <utility>
#include <vector>

namespace itk
{
namespace FilteringDetail
{
/** Layout of an image buffer for the hot loops, which walk raw pointers with strides. A 2-D image
 * is seen as a volume of one slice, so the kernels are written once for both dimensions. */
struct BufferGrid
{
  OffsetValueType start[3]{ 0, 0, 0 };
  OffsetValueType size[3]{ 1, 1, 1 };
  OffsetValueType stride[3]{ 1, 1, 1 };

  OffsetValueType
  Offset(OffsetValueType x, OffsetValueType y, OffsetValueType z) const
  {
    return (x - start[0]) + (y - start[1]) * stride[1] + (z - start[2]) * stride[2];
  }
  OffsetValueType
  Last(unsigned int d) const
  {
    return start[d] + size[d] - 1;
  }
  /** Steps to the previous and next voxel along d, zero where that neighbour would fall outside
   * the buffer: the zero-flux (nearest voxel inside) boundary condition. */
  void
  ClampedSteps(unsigned int d, OffsetValueType i, OffsetValueType & minus, OffsetValueType & plus) const
  {
    minus = i > start[d] ? -stride[d] : 0;
    plus = i < Last(d) ? stride[d] : 0;
  }
};

/** A region in the same three-axis form. */
struct RegionBox
{
  OffsetValueType index[3]{ 0, 0, 0 };
  OffsetValueType size[3]{ 1, 1, 1 };

  OffsetValueType
  End(unsigned int d) const
  {
    return index[d] + size[d];
  }
};

template<unsigned int VDimension>
BufferGrid
MakeGrid(const ImageRegion<VDimension> & buffered)
{
  static_assert(VDimension == 2 || VDimension == 3, "the filtering kernels handle 2-D and 3-D images");
  BufferGrid grid;
  for (unsigned int d = 0; d < VDimension; ++d)
  {
    grid.start[d] = buffered.GetIndex(d);
    grid.size[d] = static_cast<OffsetValueType>(buffered.GetSize(d));
  }
  grid.stride[0] = 1;
  grid.stride[1] = grid.size[0];
  grid.stride[2] = grid.size[0] * grid.size[1];
  return grid;
}

template<unsigned int VDimension>
RegionBox
MakeBox(const ImageRegion<VDimension> & region)
{
  RegionBox box;
  for (unsigned int d = 0; d < VDimension; ++d)
  {
    box.index[d] = region.GetIndex(d);
    box.size[d] = static_cast<OffsetValueType>(region.GetSize(d));
  }
  return box;
}

/** Runs f(region) on pieces of `region` over the filter's multithreader with the filter's number
 * of work units. Progress is not reported: these are passes inside one filter's update. */
template<unsigned int VDimension, typename TFunction>
void
ParallelRegion(ProcessObject * filter, const ImageRegion<VDimension> & region, TFunction && f)
{
  MultiThreaderBase * threader = filter->GetMultiThreader();
  threader->SetNumberOfWorkUnits(filter->GetNumberOfWorkUnits());
  threader->template ParallelizeImageRegion<VDimension>(
    region, [&f](const ImageRegion<VDimension> & piece) { f(piece); }, nullptr);
}

/** As ParallelRegion, but no piece cuts the region along `direction`: each piece holds whole
 * lines along it, which the line solvers need. */
template<unsigned int VDimension, typename TFunction>
void
ParallelLines(ProcessObject * filter, unsigned int direction, const ImageRegion<VDimension> & region, TFunction && f)
{
  MultiThreaderBase * threader = filter->GetMultiThreader();
  threader->SetNumberOfWorkUnits(filter->GetNumberOfWorkUnits());
  threader->template ParallelizeImageRegionRestrictDirection<VDimension>(
    direction, region, [&f](const ImageRegion<VDimension> & piece) { f(piece); }, nullptr);
}

/** Runs f(first, last) on consecutive ranges of [begin, end), as many as the filter has work units
 * (at most one per index), so that each range sets up its scratch once. */
template<typename TFunction>
void
ParallelRanges(ProcessObject * filter, OffsetValueType begin, OffsetValueType end, TFunction && f)
{
  const OffsetValueType count = end - begin;
  const OffsetValueType pieces =
    std::max<OffsetValueType>(1, std::min<OffsetValueType>(count, filter->GetNumberOfWorkUnits()));
  MultiThreaderBase * threader = filter->GetMultiThreader();
  threader->SetNumberOfWorkUnits(filter->GetNumberOfWorkUnits());
  threader->ParallelizeArray(
    0,
    static_cast<SizeValueType>(pieces),
    [&](SizeValueType p) {
      const auto piece = static_cast<OffsetValueType>(p);
      f(begin + count * piece / pieces, begin + count * (piece + 1) / pieces);
    },
    nullptr);
}

/** The voxels of `image`'s buffer that are not in [lo, hi]: below, above or NaN. One count per
 * slice, over the filter's work units, summed afterwards: no locks. */
template<typename TImage>
std::size_t
CountOutside(ProcessObject * filter, const TImage * image, double lo, double hi)
{
  const BufferGrid         grid = MakeGrid(image->GetBufferedRegion());
  const auto *             voxels = image->GetBufferPointer();
  const auto               perSlice = static_cast<std::size_t>(grid.stride[2]);
  std::vector<std::size_t> slices(static_cast<std::size_t>(grid.size[2]), 0);
  ParallelRanges(filter, 0, grid.size[2], [&](OffsetValueType first, OffsetValueType last) {
    for (OffsetValueType z = first; z < last; ++z)
    {
      const auto * p = voxels + z * grid.stride[2];
      std::size_t  count = 0;
      for (std::size_t k = 0; k < perSlice; ++k)
      {
        const auto v = static_cast<double>(p[k]);
        count += (v >= lo && v <= hi) ? 0 : 1;
      }
      slices[static_cast<std::size_t>(z)] = count;
    }
  });
  return std::accumulate(slices.begin(), slices.end(), std::size_t{ 0 });
}

/** The lowest and highest voxel of `image`'s buffer (NaN voxels left out), over the filter's work
 * units: one pair per slice, merged afterwards. */
template<typename TImage>
std::pair<double, double>
ValueRange(ProcessObject * filter, const TImage * image)
{
  const BufferGrid                       grid = MakeGrid(image->GetBufferedRegion());
  const auto *                           voxels = image->GetBufferPointer();
  const auto                             perSlice = static_cast<std::size_t>(grid.stride[2]);
  constexpr double                       none = std::numeric_limits<double>::infinity();
  std::vector<std::pair<double, double>> slices(static_cast<std::size_t>(grid.size[2]), { none, -none });
  ParallelRanges(filter, 0, grid.size[2], [&](OffsetValueType first, OffsetValueType last) {
    for (OffsetValueType z = first; z < last; ++z)
    {
      const auto * p = voxels + z * grid.stride[2];
      double       lowest = none, highest = -none;
      for (std::size_t k = 0; k < perSlice; ++k)
      {
        const auto v = static_cast<double>(p[k]);
        lowest = v < lowest ? v : lowest;
        highest = v > highest ? v : highest;
      }
      slices[static_cast<std::size_t>(z)] = { lowest, highest };
    }
  });
  std::pair<double, double> range{ none, -none };
  for (const auto & slice : slices)
  {
    range.first = std::min(range.first, slice.first);
    range.second = std::max(range.second, slice.second);
  }
  return range;
}

/** The split of a line filter's classic threading: pieces along the highest axis that is neither
 * the line direction nor of size 1, so that no piece ever cuts a line. Returns the number of
 * pieces; with no axis to split along, the whole region is one piece. */
template<unsigned int VDimension>
unsigned int
SplitKeepingLines(unsigned int direction, unsigned int piece, unsigned int pieces, ImageRegion<VDimension> & region)
{
  int axis = static_cast<int>(VDimension) - 1;
  while (axis >= 0 && (static_cast<unsigned int>(axis) == direction || region.GetSize(axis) == 1))
  {
    --axis;
  }
  if (axis < 0 || pieces == 0)
  {
    return 1;
  }
  const SizeValueType range = region.GetSize(axis);
  const SizeValueType per = (range + pieces - 1) / pieces;
  const SizeValueType used = (range + per - 1) / per;
  if (piece >= used)
  {
    return static_cast<unsigned int>(used);
  }
  region.SetIndex(axis, region.GetIndex(axis) + static_cast<OffsetValueType>(piece * per));
  region.SetSize(axis, piece + 1 < used ? per : range - piece * per);
  return static_cast<unsigned int>(used);
}
} // namespace FilteringDetail
} // namespace itk

#endif
