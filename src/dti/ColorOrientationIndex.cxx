/*
 * Maps a colour to a scalar from 0 to just below 1. ComputeColorOrientationIndex runs the
 * ComputeColorOrientation filter over a tensor volume and passes each RGB pixel through
 * ColorOrientationIndex. That function places the colour in one of six 42-wide segments of a 256
 * scale. Grey and non-finite colours give 0.
 */
#include "dti/ColorOrientationIndex.h"
#include "dti/itkComputeDTIScalars.h"

#include <algorithm>
#include <cmath>

namespace itk
{
namespace
{
bool
Grey(double r, double g, double b)
{
  // Non-finite input counts as grey, so only finite values reach the division by the range below.
  if (!std::isfinite(r) || !std::isfinite(g) || !std::isfinite(b))
  {
    return true;
  }
  return std::fabs(r - g) < 1e-5 && std::fabs(r - b) < 1e-5;
}
} // namespace

double
ColorOrientationIndex(double r, double g, double b)
{
  if (Grey(r, g, b))
  {
    return 0.0;
  }
  enum Channel
  {
    R,
    G,
    B
  };
  Channel smallest = R;
  // The two tests pick the channel with the smallest value case by case. On ties r is picked
  // before g, and g before b.
  if ((r > g && g > b) || (g >= r && r > b))
  {
    smallest = B;
  }
  else if (r > g && g <= b)
  {
    smallest = G;
  }
  // After the smallest value is subtracted and the rest divided by the range, the smallest channel
  // is 0 and the largest is 1. The range is at least 1e-5 because grey colours have already
  // returned.
  const double low = smallest == B ? b : smallest == G ? g : r;
  double       rs = r - low, gs = g - low, bs = b - low;
  const double high = std::max(rs, std::max(gs, bs));
  rs /= high;
  gs /= high;
  bs /= high;
  // b is taken only when it is strictly the largest; otherwise g is taken if it exceeds r, else r.
  const Channel largest = (bs > rs && bs > gs) ? B : (gs > rs ? G : R);

  double value = 0.0;
  if (largest == B)
  {
    value = smallest == G ? (1.0 - rs) * 42.0 : gs * 42.0 + 42.0;
  }
  else if (largest == G)
  {
    value = smallest == R ? (1.0 - bs) * 42.0 + 84.0 : rs * 42.0 + 126.0;
  }
  else
  {
    value = smallest == B ? (1.0 - gs) * 42.0 + 168.0 : bs * 42.0 + 210.0;
  }
  // Example: r=1, g=0.5, b=0 has b smallest and r largest, giving (1-0.5)*42+168 = 189, and
  // 189/256 ≈ 0.738.
  return value / 256.0;
}

double
ColorOrientationIndex2(double r, double g, double b)
{
  // Weights r, g and b by 16, 4 and 1 with no normalisation, so its range follows the range of the
  // inputs.
  return Grey(r, g, b) ? 0.0 : r * 16.0 + g * 4.0 + b;
}

DTIFloatImageType::Pointer
ComputeColorOrientationIndex(const DTITensorImageType * tensors, unsigned int workUnits)
{
  if (tensors == nullptr)
  {
    throw ExceptionObject(
      __FILE__, __LINE__, "No tensor volume for the colour-orientation index", "ComputeColorOrientationIndex");
  }
  using ColorFilter = ComputeColorOrientation<DTITensorImageType, DTIColorImageType>;
  auto colour = ColorFilter::New();
  // A count of 0 keeps the filter's own number of work units.
  if (workUnits > 0)
  {
    colour->SetNumberOfWorkUnits(workUnits);
  }
  colour->SetInput(tensors);
  colour->Update();
  const DTIColorImageType * rgb = colour->GetOutput();

  auto index = DTIFloatImageType::New();
  // Geometry and buffered region come from the colour output, so out[v] and in[v] address the same
  // voxel; the metadata comes from the tensor volume.
  index->CopyInformation(rgb);
  index->SetRegions(rgb->GetBufferedRegion());
  index->SetMetaDataDictionary(tensors->GetMetaDataDictionary());
  index->Allocate();
  const auto *        in = rgb->GetBufferPointer();
  float *             out = index->GetBufferPointer();
  const SizeValueType n = rgb->GetBufferedRegion().GetNumberOfPixels();
  for (SizeValueType v = 0; v < n; ++v)
  {
    out[v] = static_cast<float>(ColorOrientationIndex(in[v][0], in[v][1], in[v][2]));
  }
  return index;
}
} // namespace itk
