/*
 * Multiplies each voxel's tensor by the mask's value at the same voxel, in place, after checking
 * that both volumes exist, share one size and are wholly in memory.
 */
#include "dti/TensorMask.h"

#include <sstream>

namespace itk
{
void
MultiplyTensorsByMask(DTITensorImageType * tensors, const DTIFloatImageType * mask)
{
  if (tensors == nullptr || mask == nullptr)
  {
    throw ExceptionObject(__FILE__, __LINE__, "No tensor volume or no mask to apply", "MultiplyTensorsByMask");
  }
  const auto & tensorRegion = tensors->GetLargestPossibleRegion();
  const auto & maskRegion = mask->GetLargestPossibleRegion();
  // Only the sizes are compared, and voxels are paired by their position in the buffers.
  if (tensorRegion.GetSize() != maskRegion.GetSize())
  {
    std::ostringstream m;
    m << "The mask (" << maskRegion.GetSize()[0] << " x " << maskRegion.GetSize()[1] << " x " << maskRegion.GetSize()[2]
      << ") does not have the size of the tensor volume (" << tensorRegion.GetSize()[0] << " x "
      << tensorRegion.GetSize()[1] << " x " << tensorRegion.GetSize()[2] << "): it is not applied";
    throw ExceptionObject(__FILE__, __LINE__, m.str(), "MultiplyTensorsByMask");
  }
  if (tensors->GetBufferedRegion() != tensorRegion || mask->GetBufferedRegion() != maskRegion ||
      tensors->GetBufferPointer() == nullptr || mask->GetBufferPointer() == nullptr)
  {
    throw ExceptionObject(
      __FILE__, __LINE__, "The tensor volume or the mask is not in memory", "MultiplyTensorsByMask");
  }
  auto *              t = tensors->GetBufferPointer();
  const float *       m = mask->GetBufferPointer();
  const SizeValueType n = tensorRegion.GetNumberOfPixels();
  for (SizeValueType v = 0; v < n; ++v)
  {
    // Any weight works: 0 zeroes the tensor, 1 keeps it, and 0.5 halves each component.
    const double w = m[v];
    for (unsigned int c = 0; c < 6; ++c)
    {
      t[v][c] = static_cast<float>(w * double(t[v][c]));
    }
  }
  // Marks the volume as changed so that filters reading it update again.
  tensors->Modified();
}
} // namespace itk
