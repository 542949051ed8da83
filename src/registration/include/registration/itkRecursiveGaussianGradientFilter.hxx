/*
 * Computes a gradient of Gaussian one component at a time: for each axis d it builds a chain of a
 * first-order blocked recursive Gaussian along d and zero-order ones along every other axis, runs
 * it over the whole image, and writes the result divided by the spacing along d into component d
 * of the output on the multithreader. After all axes, a second threaded pass turns each vector
 * from image axes to physical axes when the direction matrix is not the identity.
 */
#ifndef itkRecursiveGaussianGradientFilter_hxx
#define itkRecursiveGaussianGradientFilter_hxx

#include "registration/itkRecursiveGaussianGradientFilter.h"

#include "registration/RegionLines.h"

#include "itkMultiThreaderBase.h"
#include "registration/itkBlockedRecursiveGaussianImageFilter.h"

#include <vector>

namespace itk
{
template<unsigned int NDimension>
void
RecursiveGaussianGradientFilter<NDimension>::GenerateInputRequestedRegion()
{
  Superclass::GenerateInputRequestedRegion();
  if (auto * input = const_cast<InputImageType *>(this->GetInput()))
  {
    // Recursive Gaussians run along whole lines of the image, so the whole input is asked for.
    input->SetRequestedRegionToLargestPossibleRegion();
  }
}


template<unsigned int NDimension>
void
RecursiveGaussianGradientFilter<NDimension>::GenerateData()
{
  // Like the toolkit's filter, the Gaussians run in single precision (NumericTraits<double>::FloatType).
  using RealImageType = Image<float, NDimension>;
  using DerivativeType = BlockedRecursiveGaussianImageFilter<InputImageType, RealImageType>;
  using GaussianType = BlockedRecursiveGaussianImageFilter<RealImageType, RealImageType>;
  const InputImageType * input = this->GetInput();
  OutputImageType *      output = this->GetOutput();
  // The output must be allocated before its requested region and buffer are used by the threaded
  // passes.
  this->AllocateOutputs();
  const auto          region = output->GetRequestedRegion();
  const ThreadIdType  workUnits = this->GetNumberOfWorkUnits();
  MultiThreaderBase * threader = this->GetMultiThreader();
  // ParallelizeImageRegion splits the region into this filter's number of work units.
  threader->SetNumberOfWorkUnits(workUnits);

  for (unsigned int d = 0; d < NDimension; ++d)
  {
    auto derivative = DerivativeType::New();
    derivative->SetOrder(GaussianOrderEnum::FirstOrder);
    derivative->SetNormalizeAcrossScale(false);
    derivative->SetSigma(m_Sigma);
    derivative->SetDirection(d);
    derivative->SetInput(input);
    derivative->SetNumberOfWorkUnits(workUnits);
    // The derivative's float output is freed once the first smoothing pass has consumed it.
    derivative->ReleaseDataFlagOn();
    // Every filter of the chain is held here: a filter lives only as long as someone holds it.
    std::vector<typename GaussianType::Pointer> chain;
    // Example for three axes and d = 1: the derivative is along y, then smoothing along x, then
    // along z.
    for (unsigned int j = 0; j < NDimension; ++j)
    {
      if (j == d)
      {
        continue;
      }
      auto smoothing = GaussianType::New();
      smoothing->SetOrder(GaussianOrderEnum::ZeroOrder);
      smoothing->SetNormalizeAcrossScale(false);
      smoothing->SetSigma(m_Sigma);
      smoothing->SetDirection(j);
      if (chain.empty())
      {
        smoothing->SetInput(derivative->GetOutput());
      }
      else
      {
        smoothing->SetInput(chain.back()->GetOutput());
      }
      smoothing->SetNumberOfWorkUnits(workUnits);
      // Each smoothing pass overwrites the buffer it reads, so the chain carries one float image
      // from start to end.
      smoothing->InPlaceOn();
      smoothing->ReleaseDataFlagOn();
      chain.push_back(smoothing);
    }
    GaussianType * last = chain.back();
    // Runs the derivative and every smoothing pass for the largest possible region.
    last->UpdateLargestPossibleRegion();
    const RealImageType * component = last->GetOutput();
    const double          spacing = input->GetSpacing()[d];
    threader->template ParallelizeImageRegion<NDimension>(
      region,
      [&](const typename OutputImageType::RegionType & part) {
        // Row by row through the two buffers (both hold the output's region).
        const SizeValueType nx = part.GetSize(0);
        // Each call gets the first index of a row along axis 0 in part, and the row is walked by
        // pointer in both buffers.
        kelvix::registration::ForEachLine(part, 0, [&](const typename OutputImageType::IndexType & index) {
          const float * in = component->GetBufferPointer() + component->ComputeOffset(index);
          auto *        out = output->GetBufferPointer() + output->ComputeOffset(index);
          for (SizeValueType x = 0; x < nx; ++x)
          {
            // The quotient is kept in single precision, as the toolkit's filter stores it.
            out[x][d] = static_cast<float>(in[x] / spacing);
          }
        });
      },
      nullptr);
    // The component's buffer is freed here, before the next axis runs its own chain.
    last->GetOutput()->ReleaseData();
  }

  // Gradients along the image axes become physical vectors; nothing to do for an identity direction.
  typename InputImageType::DirectionType identity;
  identity.SetIdentity();
  // The exact matrix comparison means any direction differing from the identity, however slightly,
  // takes the second pass.
  if (input->GetDirection() != identity)
  {
    threader->template ParallelizeImageRegion<NDimension>(
      region,
      [&](const typename OutputImageType::RegionType & part) {
        ImageRegionIterator<OutputImageType> out(output, part);
        for (; !out.IsAtEnd(); ++out)
        {
          // The pixel is copied into a double CovariantVector for the transform and written back
          // component by component.
          CovariantVector<double, NDimension> local, physical;
          for (unsigned int k = 0; k < NDimension; ++k)
          {
            local[k] = out.Get()[k];
          }
          output->TransformLocalVectorToPhysicalVector(local, physical);
          for (unsigned int k = 0; k < NDimension; ++k)
          {
            out.Value()[k] = physical[k];
          }
        }
      },
      nullptr);
  }
}
} // namespace itk

#endif
