// Distance maps with known shortest paths for the back-trace tests.
#ifndef BackTraceFixtures_h
#define BackTraceFixtures_h

#include "itkImage.h"
#include "itkImageRegionIteratorWithIndex.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <queue>
#include <vector>

namespace backtrace
{
using Map = itk::Image<float, 3>;
using Index = Map::IndexType;

inline Map::Pointer
EmptyMap(unsigned int nx, unsigned int ny, unsigned int nz, float value)
{
  auto map = Map::New();
  map->SetRegions(Map::SizeType{ { nx, ny, nz } });
  map->Allocate();
  map->FillBuffer(value);
  return map;
}

/** Euclidean distance (voxels) to the target, less `core` and not below 0: the minimum is the ball of
 * radius `core` around the target. (At a single-voxel apex the gradient methods, which sample the
 * gradient at nearest voxels, can oscillate across the apex until their step limit.) */
inline Map::Pointer
DistanceTo(unsigned int nx, unsigned int ny, unsigned int nz, const Index & target, double core = 0.0)
{
  auto                                   map = EmptyMap(nx, ny, nz, 0);
  itk::ImageRegionIteratorWithIndex<Map> it(map, map->GetLargestPossibleRegion());
  for (; !it.IsAtEnd(); ++it)
  {
    const auto i = it.GetIndex();
    it.Set(static_cast<float>(std::max(0.0, std::hypot(i[0] - target[0], i[1] - target[1], i[2] - target[2]) - core)));
  }
  return map;
}

/** Geodesic distance to the target over the 26-neighbourhood (Dijkstra, Euclidean step lengths);
 * voxels where `blocked` holds are walls of value -1. */
inline Map::Pointer
GeodesicDistanceTo(unsigned int                               nx,
                   unsigned int                               ny,
                   unsigned int                               nz,
                   const Index &                              target,
                   const std::function<bool(const Index &)> & blocked)
{
  auto map = EmptyMap(nx, ny, nz, std::numeric_limits<float>::max());
  using Item = std::pair<double, Index>;
  auto compare = [](const Item & a, const Item & b) { return a.first > b.first; };
  std::priority_queue<Item, std::vector<Item>, decltype(compare)> queue(compare);
  std::vector<double> best(map->GetBufferedRegion().GetNumberOfPixels(), std::numeric_limits<double>::max());
  best[map->ComputeOffset(target)] = 0;
  queue.push({ 0.0, target });
  while (!queue.empty())
  {
    const auto [d, c] = queue.top();
    queue.pop();
    if (d > best[map->ComputeOffset(c)])
    {
      continue;
    }
    for (int dz = -1; dz <= 1; ++dz)
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
        {
          Index n = c;
          n[0] += dx;
          n[1] += dy;
          n[2] += dz;
          if (!map->GetLargestPossibleRegion().IsInside(n) || blocked(n))
          {
            continue;
          }
          const double next = d + std::sqrt(double(dx * dx + dy * dy + dz * dz));
          auto &       slot = best[map->ComputeOffset(n)];
          if (next < slot)
          {
            slot = next;
            queue.push({ next, n });
          }
        }
  }
  itk::ImageRegionIteratorWithIndex<Map> it(map, map->GetLargestPossibleRegion());
  for (; !it.IsAtEnd(); ++it)
  {
    it.Set(blocked(it.GetIndex()) ? -1.0f : static_cast<float>(best[map->ComputeOffset(it.GetIndex())]));
  }
  return map;
}

/** Distance of voxel p from the segment a-b, in voxels. */
inline double
DistanceFromSegment(const Index & p, const Index & a, const Index & b)
{
  double ab[3], ap[3], ab2 = 0, t = 0;
  for (int d = 0; d < 3; ++d)
  {
    ab[d] = double(b[d] - a[d]);
    ap[d] = double(p[d] - a[d]);
    ab2 += ab[d] * ab[d];
    t += ab[d] * ap[d];
  }
  t = std::min(1.0, std::max(0.0, t / ab2));
  double s = 0;
  for (int d = 0; d < 3; ++d)
  {
    const double r = ap[d] - t * ab[d];
    s += r * r;
  }
  return std::sqrt(s);
}
} // namespace backtrace

#endif
