#ifndef itkWienerFilter_hxx
#define itkWienerFilter_hxx

#include "filtering/itkFilteringBuffer.h"
#include "filtering/itkFilteringMacro.h"
#include "filtering/itkWienerFilter.h"
#include "formats/itkKelvixDataFile.h"


#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <unistd.h>

namespace itk
{
namespace FilteringDetail
{
// The six halves of the 3 x 3 x 3 neighbourhood, voxel k = (dx + 1) + 3 (dy + 1) + 9 (dz + 1):
// each holds its middle plane and leaves out the centre (13).
constexpr unsigned char WienerHalves[6][17] = {
  { 9, 10, 11, 12, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26 }, // dz >= 0
  { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 14, 15, 16, 17 },          // dz <= 0
  { 1, 2, 4, 5, 7, 8, 10, 11, 14, 16, 17, 19, 20, 22, 23, 25, 26 },      // dx >= 0
  { 0, 1, 3, 4, 6, 7, 9, 10, 12, 15, 16, 18, 19, 21, 22, 24, 25 },       // dx <= 0
  { 0, 1, 2, 3, 4, 5, 9, 10, 11, 12, 14, 18, 19, 20, 21, 22, 23 },       // dy <= 0
  { 3, 4, 5, 6, 7, 8, 12, 14, 15, 16, 17, 21, 22, 23, 24, 25, 26 }       // dy >= 0
};

enum class WienerRule
{
  Isotropic,
  Directional,
  DirectionalWhereIsotropicVarianceIsLarger, // the bias pre-pass's mixed mode
  DirectionalWhereRelativeSpreadExceedsGamma // the passes' mixed mode
};

constexpr unsigned int WienerLanes = 8;

/** Local mean and spread of WienerLanes neighbouring voxels at once, p[k][l] the k-th
 * neighbourhood value of lane l. All sums run in single precision in the order of k (the
 * directional variance of a half divides by 16, its mean by 17). The chosen half is the first of
 * lowest variance, except that a half of variance 0 is replaced by any later one. */
inline void
WienerLocalStatistics(const float (&p)[27][WienerLanes], WienerRule rule, double gamma, float * mean, float * spread)
{
  constexpr unsigned int W = WienerLanes;
  float                  isoMean[W] = {};
  float                  isoVariance[W] = {};
  if (rule != WienerRule::Directional)
  {
    for (unsigned int k = 0; k < 27; ++k)
    {
      for (unsigned int l = 0; l < W; ++l)
      {
        isoMean[l] += p[k][l];
      }
    }
    for (unsigned int l = 0; l < W; ++l)
    {
      isoMean[l] = isoMean[l] / 27.0f;
    }
    for (unsigned int k = 0; k < 27; ++k)
    {
      for (unsigned int l = 0; l < W; ++l)
      {
        const float e = p[k][l] - isoMean[l];
        isoVariance[l] += e * e;
      }
    }
    for (unsigned int l = 0; l < W; ++l)
    {
      isoVariance[l] = isoVariance[l] / 26.0f;
    }
    if (rule == WienerRule::Isotropic)
    {
      for (unsigned int l = 0; l < W; ++l)
      {
        mean[l] = isoMean[l];
        spread[l] = std::sqrt(isoVariance[l]);
      }
      return;
    }
  }
  float  minVariance[W] = {};
  float  chosenMean[W] = {};
  double varianceSum[W] = {};
  for (const auto & half : WienerHalves)
  {
    float halfMean[W] = {};
    float halfVariance[W] = {};
    for (const unsigned char k : half)
    {
      for (unsigned int l = 0; l < W; ++l)
      {
        halfMean[l] += p[k][l];
      }
    }
    for (unsigned int l = 0; l < W; ++l)
    {
      halfMean[l] = halfMean[l] / 17.0f;
    }
    for (const unsigned char k : half)
    {
      for (unsigned int l = 0; l < W; ++l)
      {
        const float e = p[k][l] - halfMean[l];
        halfVariance[l] += e * e;
      }
    }
    for (unsigned int l = 0; l < W; ++l)
    {
      const float v = 0.0625f * halfVariance[l];
      const bool  take = v < minVariance[l] || minVariance[l] == 0.0f;
      minVariance[l] = take ? v : minVariance[l];
      chosenMean[l] = take ? halfMean[l] : chosenMean[l];
      varianceSum[l] += v / 6.0;
    }
  }
  for (unsigned int l = 0; l < W; ++l)
  {
    bool directional = true;
    if (rule == WienerRule::DirectionalWhereIsotropicVarianceIsLarger)
    {
      directional = isoVariance[l] > minVariance[l];
    }
    else if (rule == WienerRule::DirectionalWhereRelativeSpreadExceedsGamma)
    {
      directional = (varianceSum[l] - minVariance[l]) / varianceSum[l] > gamma;
    }
    mean[l] = directional ? chosenMean[l] : isoMean[l];
    spread[l] = std::sqrt(directional ? minVariance[l] : isoVariance[l]);
  }
}

/** Local mean and spread of every voxel of `piece` from the volume `w` laid out as `grid`. */
inline void
WienerStatisticsOfPiece(const float *      w,
                        const BufferGrid & grid,
                        const RegionBox &  piece,
                        WienerRule         rule,
                        double             gamma,
                        float *            mean,
                        float *            spread)
{
  constexpr unsigned int W = WienerLanes;
  const OffsetValueType  nx = grid.size[0];
  // The nine rows around the current one, each padded by its end values: the zero-flux
  // boundary along x; along y and z the rows themselves are clamped.
  std::vector<float> pads(9 * static_cast<std::size_t>(nx + 2));
  float              p[27][W];
  float              m[W], s[W];
  for (OffsetValueType z = piece.index[2]; z < piece.End(2); ++z)
  {
    for (OffsetValueType y = piece.index[1]; y < piece.End(1); ++y)
    {
      for (int dz = -1; dz <= 1; ++dz)
      {
        for (int dy = -1; dy <= 1; ++dy)
        {
          const OffsetValueType yy = std::min(std::max(y + dy, grid.start[1]), grid.Last(1));
          const OffsetValueType zz = std::min(std::max(z + dz, grid.start[2]), grid.Last(2));
          const float *         src = w + grid.Offset(grid.start[0], yy, zz);
          float *               pad = pads.data() + ((dy + 1) + 3 * (dz + 1)) * (nx + 2);
          pad[0] = src[0];
          std::copy(src, src + nx, pad + 1);
          pad[nx + 1] = src[nx - 1];
        }
      }
      const OffsetValueType row = grid.Offset(grid.start[0], y, z);
      for (OffsetValueType x0 = piece.index[0] - grid.start[0]; x0 < piece.End(0) - grid.start[0]; x0 += W)
      {
        const OffsetValueType count = std::min<OffsetValueType>(W, piece.End(0) - grid.start[0] - x0);
        for (unsigned int k = 0; k < 27; ++k)
        {
          const float * pad = pads.data() + (k / 3) * (nx + 2) + (k % 3);
          for (unsigned int l = 0; l < W; ++l)
          {
            p[k][l] = pad[x0 + std::min<OffsetValueType>(l, count - 1)];
          }
        }
        WienerLocalStatistics(p, rule, gamma, m, s);
        for (OffsetValueType l = 0; l < count; ++l)
        {
          mean[row + x0 + l] = m[l];
          spread[row + x0 + l] = s[l];
        }
      }
    }
  }
}
/** Calls f(i) with the buffer offset i of every voxel of `region`, the region split over the
 * filter's work units. */
template<unsigned int VDimension, typename TFunction>
void
ForEachBufferOffset(ProcessObject *                 filter,
                    const ImageRegion<VDimension> & region,
                    const BufferGrid &              grid,
                    TFunction &                     f)
{
  ParallelRegion(filter, region, [&](const ImageRegion<VDimension> & piece) {
    const RegionBox box = MakeBox(piece);
    for (OffsetValueType z = box.index[2]; z < box.End(2); ++z)
    {
      for (OffsetValueType y = box.index[1]; y < box.End(1); ++y)
      {
        const OffsetValueType row = grid.Offset(box.index[0], y, z);
        for (OffsetValueType i = row; i < row + box.size[0]; ++i)
        {
          f(i);
        }
      }
    }
  });
}

/** Copies the image's voxels of `region` into `work`, laid out by `grid`. */
template<typename TImage>
void
CopyRegionIntoBuffer(ProcessObject *                     filter,
                     const TImage *                      image,
                     const typename TImage::RegionType & region,
                     const BufferGrid &                  grid,
                     float *                             work)
{
  const BufferGrid gi = MakeGrid(image->GetBufferedRegion());
  const float *    in = image->GetBufferPointer();
  ParallelRegion(filter, region, [&](const typename TImage::RegionType & piece) {
    const RegionBox box = MakeBox(piece);
    for (OffsetValueType z = box.index[2]; z < box.End(2); ++z)
    {
      for (OffsetValueType y = box.index[1]; y < box.End(1); ++y)
      {
        std::copy_n(in + gi.Offset(box.index[0], y, z), box.size[0], work + grid.Offset(box.index[0], y, z));
      }
    }
  });
}

/** The voxel value w with its local mean m replaced by the mean the noise table gives for the
 * ratio of m to the local spread s (the noise bias removed). */
inline float
WienerBiasCorrected(const std::vector<float> & table, float w, float m, float s)
{
  // A flat neighbourhood has no measurable noise: its mean needs no correction.
  if (s == 0.0f)
  {
    return w;
  }
  const float r = m / s;
  float       corrected = 0.0f;
  if (table.front() < r)
  {
    float a;
    if (r >= table.back())
    {
      a = (r - table.back()) + 10.0f;
    }
    else
    {
      // The table does not decrease, so the first entry above r is found by bisection.
      const auto  k = static_cast<unsigned int>(std::upper_bound(table.begin() + 1, table.end(), r) - table.begin());
      const float upper = k / 1000.0f;
      const float lower = (k - 1) / 1000.0f;
      a = upper + (lower - upper) * (r - table[k]) / (table[k - 1] - table[k]);
    }
    corrected = static_cast<float>(static_cast<double>(a) *
                                   std::sqrt(static_cast<double>(m * m + s * s) / (static_cast<double>(a * a) + 2.0)));
  }
  return (w - m) + corrected;
}
} // namespace FilteringDetail


template<typename TInputImage, typename TOutputImage>
WienerFilter<TInputImage, TOutputImage>::WienerFilter()
{
  this->SetNumberOfRequiredInputs(1);
}


namespace WienerDetail
{
// The bytes the open file `descriptor` holds, up to `most`, read without waiting: a file of the
// kernel's may have nothing to give yet. -1 when a read fails.
inline long long
BytesHeld(int descriptor, std::size_t most)
{
  const int flags = ::fcntl(descriptor, F_GETFL);
  if (flags != -1)
  {
    ::fcntl(descriptor, F_SETFL, flags | O_NONBLOCK);
  }
  std::vector<unsigned char> bytes(most);
  std::size_t                got = 0;
  while (got < most)
  {
    const ssize_t n = ::read(descriptor, bytes.data() + got, most - got);
    if (n < 0 && errno == EINTR)
    {
      continue;
    }
    if (n < 0)
    {
      return -1;
    }
    if (n == 0)
    {
      break;
    }
    got += static_cast<std::size_t>(n);
  }
  return static_cast<long long>(got);
}
} // namespace WienerDetail

template<typename TInputImage, typename TOutputImage>
std::vector<float>
WienerFilter<TInputImage, TOutputImage>::ReadSNRTable(const std::string & path) const
{
  // Opened without blocking and measured by its open descriptor before a byte is read: a pipe would
  // wait for a writer, and a large file would be read whole only to be refused. A file that gives a
  // smaller size is read no further than a byte past the table, to say what it holds.
  const std::size_t     expected = 4 * static_cast<std::size_t>(SNRTableSize);
  const RegularFileOpen file(path, "a noise table");
  if (!file.NotRegular().empty())
  {
    filteringExceptionMacro(<< file.NotRegular());
  }
  std::error_code linkError;
  if (file.OpenError() == ENOENT && std::filesystem::is_symlink(path, linkError))
  {
    filteringExceptionMacro(<< "The noise table \"" << path
                            << "\" cannot be used: " << OpenFailureProblem(path, ENOENT));
  }
  if (file.OpenError() == ENOENT)
  {
    // The name alone says nothing of where it was looked for: the working folder, which the user may
    // not know.
    std::error_code ignored;
    filteringExceptionMacro(<< "The noise table \"" << path << "\" is missing: there is no file "
                            << std::filesystem::absolute(path, ignored).string());
  }
  if (file.OpenError() != 0)
  {
    // A loop of links, a file that may not be read: named for what it is.
    filteringExceptionMacro(<< "Cannot open the noise table \"" << path
                            << "\": " << OpenFailureProblem(path, file.OpenError()));
  }
  if (file.Size() != expected)
  {
    // A size above the table's is believed, and the file refused unread. A smaller one may be that of a
    // file of the kernel's (/proc, /sys), which gives 0 or a page whatever it holds: what the file holds
    // is read, up to a byte past the table, and named.
    std::uintmax_t held = file.Size();
    bool           more = false;
    if (held < expected)
    {
      const long long got = WienerDetail::BytesHeld(file.Descriptor(), expected + 1);
      if (got < 0)
      {
        filteringExceptionMacro(<< "Cannot read the noise table \"" << path << "\"");
      }
      if (static_cast<std::size_t>(got) == expected)
      {
        filteringExceptionMacro(<< "The noise table \"" << path << "\" gives no true size: it is given as "
                                << file.Size() << " bytes, and " << expected
                                << " were read from it; it must be a file of " << expected << " bytes (" << SNRTableSize
                                << " little-endian floats)");
      }
      held = static_cast<std::uintmax_t>(got);
      more = held > expected;
    }
    filteringExceptionMacro(<< "The noise table \"" << path << "\" holds " << (more ? "more than " : "")
                            << (more ? expected : held) << " bytes; it must hold " << expected << " (" << SNRTableSize
                            << " little-endian floats)");
  }
  std::vector<unsigned char> bytes(expected);
  for (std::size_t got = 0; got < expected;)
  {
    const ssize_t n = ::read(file.Descriptor(), bytes.data() + got, expected - got);
    if (n < 0 && errno == EINTR)
    {
      continue;
    }
    if (n <= 0)
    {
      filteringExceptionMacro(<< "Cannot read the noise table \"" << path << "\"");
    }
    got += static_cast<std::size_t>(n);
  }
  std::vector<float> table(SNRTableSize);
  for (unsigned int k = 0; k < SNRTableSize; ++k)
  {
    const unsigned char * b = bytes.data() + 4 * k;
    const std::uint32_t   bits =
      std::uint32_t(b[0]) | (std::uint32_t(b[1]) << 8) | (std::uint32_t(b[2]) << 16) | (std::uint32_t(b[3]) << 24);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    if (!std::isfinite(value))
    {
      filteringExceptionMacro(<< "The noise table \"" << path
                              << "\" holds a value that is not a finite number at entry " << k);
    }
    if (k > 0 && value < table[k - 1])
    {
      filteringExceptionMacro(<< "The noise table \"" << path << "\" decreases at entry " << k << " (" << value
                              << " after " << table[k - 1] << "); it must not decrease");
    }
    table[k] = value;
  }
  return table;
}


template<typename TInputImage, typename TOutputImage>
void
WienerFilter<TInputImage, TOutputImage>::GenerateData()
{
  using namespace FilteringDetail;
  if (m_opcion > 2)
  {
    filteringExceptionMacro(<< "Unknown filter type " << m_opcion
                            << ": the types are 0 (Homogeneous), 1 (Anisotropic) and 2 (Mixed)");
  }
  this->VerifyFiniteInput("Wiener");
  const TInputImage * input = this->GetInput();
  TOutputImage *      output = this->GetOutput();
  const auto          region = input->GetRequestedRegion();
  output->SetLargestPossibleRegion(region);
  output->SetRequestedRegion(region);
  output->SetBufferedRegion(region);
  output->Allocate();

  const BufferGrid   grid = MakeGrid(region);
  const std::size_t  n = region.GetNumberOfPixels();
  std::vector<float> work(n), mean(n), spread(n);
  float *            out = output->GetBufferPointer();

  auto statistics = [&](WienerRule rule) {
    ParallelRegion(this, region, [&](const typename TInputImage::RegionType & piece) {
      WienerStatisticsOfPiece(work.data(), grid, MakeBox(piece), rule, m_gamma, mean.data(), spread.data());
    });
  };
  auto forEachVoxel = [&](auto f) { ForEachBufferOffset(this, region, grid, f); };

  CopyRegionIntoBuffer(this, input, region, grid, work.data());

  if (m_Bias)
  {
    const std::vector<float> table = this->ReadSNRTable("SNR.dat");
    statistics(m_opcion == 0   ? WienerRule::Isotropic
               : m_opcion == 1 ? WienerRule::Directional
                               : WienerRule::DirectionalWhereIsotropicVarianceIsLarger);
    forEachVoxel([&](OffsetValueType i) { work[i] = WienerBiasCorrected(table, work[i], mean[i], spread[i]); });
  }

  const WienerRule rule = m_opcion == 0   ? WienerRule::Isotropic
                          : m_opcion == 1 ? WienerRule::Directional
                                          : WienerRule::DirectionalWhereRelativeSpreadExceedsGamma;
  for (unsigned int pass = 0; pass < m_iterations; ++pass)
  {
    statistics(rule);
    double      total = 0.0;
    const float smallest = SmallestSpread(spread.data(), grid, total);
    const float meanSpread = static_cast<float>(total / static_cast<double>(n));
    const float noise = (1.0f - m_lambda) * smallest + m_lambda * meanSpread;
    std::cout << "noiseVariance " << static_cast<double>(noise) << std::endl;

    const bool subtract = m_Noise;
    forEachVoxel([&](OffsetValueType i) {
      float s = spread[i];
      if (subtract)
      {
        s = std::max(0.0f, s - noise);
        spread[i] = s;
      }
      const float m = mean[i];
      const float sum = s + noise;
      // With no spread and no noise the gain is undefined; the local mean is the estimate.
      out[i] = sum == 0.0f ? m : m + (work[i] - m) * s / sum;
    });
    if (pass + 1 < m_iterations)
    {
      forEachVoxel([&](OffsetValueType i) { work[i] = out[i]; });
    }
  }
  if (m_iterations == 0)
  {
    output->FillBuffer(0.0f);
  }
}


template<typename TInputImage, typename TOutputImage>
float
WienerFilter<TInputImage, TOutputImage>::SmallestSpread(const float *                       spread,
                                                        const FilteringDetail::BufferGrid & grid,
                                                        double &                            total)
{
  // The running minimum of the spreads in buffer order, where a spread of 0 restarts the minimum
  // at the next voxel, and their sum. Both are reduced slice by slice in parallel and the slices
  // combined in order, so the result does not depend on the split into work units: a slice with
  // a 0 decides the minimum by what follows its last 0; a slice without one takes the smaller of
  // its minimum and the minimum so far (or its own after a 0 at the end of the one before).
  struct Slice
  {
    double sum = 0.0;
    float  fromZero = 0.0f; // the running minimum over the slice started from 0
    bool   zero = false;
    bool   unordered = false;
  };
  const auto          slices = static_cast<std::size_t>(grid.size[2]);
  const auto          perSlice = static_cast<std::size_t>(grid.stride[2]);
  std::vector<Slice>  summary(slices);
  MultiThreaderBase * threader = this->GetMultiThreader();
  threader->SetNumberOfWorkUnits(this->GetNumberOfWorkUnits());
  threader->ParallelizeArray(
    0,
    slices,
    [&](SizeValueType z) {
      Slice         slice;
      const float * s = spread + z * perSlice;
      for (std::size_t i = 0; i < perSlice; ++i)
      {
        slice.sum += s[i];
        slice.zero = slice.zero || s[i] == 0.0f;
        slice.unordered = slice.unordered || std::isnan(s[i]);
        if (slice.fromZero == 0.0f || s[i] < slice.fromZero)
        {
          slice.fromZero = s[i];
        }
      }
      summary[z] = slice;
    },
    nullptr);
  total = 0.0;
  float smallest = 0.0f;
  bool  unordered = false;
  for (const Slice & slice : summary)
  {
    total += slice.sum;
    unordered = unordered || slice.unordered;
    smallest = slice.zero || smallest == 0.0f ? slice.fromZero : std::min(smallest, slice.fromZero);
  }
  if (unordered)
  {
    // Comparisons with a NaN do not follow the rule above: run it voxel by voxel.
    smallest = 0.0f;
    for (std::size_t i = 0; i < slices * perSlice; ++i)
    {
      if (smallest == 0.0f || spread[i] < smallest)
      {
        smallest = spread[i];
      }
    }
  }
  return smallest;
}


template<typename TInputImage, typename TOutputImage>
void
WienerFilter<TInputImage, TOutputImage>::PrintSelf(std::ostream & os, Indent indent) const
{
  Superclass::PrintSelf(os, indent);
  os << indent << "Iteraciones =   " << m_iterations << std::endl;
  os << indent << "Lambda = " << m_lambda << std::endl;
}
} // namespace itk

#endif
