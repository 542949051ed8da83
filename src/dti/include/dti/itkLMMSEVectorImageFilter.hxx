/*
 * Implements the iterated denoiser. The region overrides make every pass read and write the whole
 * image. GenerateData checks the channel settings and refuses non-finite values, then runs a loop:
 * it assesses the background of the current set to get sigma, may refuse the set on the first
 * iteration, clamps sigma, and runs a fresh step filter whose output is detached and fed to the
 * next iteration. With no iterations the input buffer is copied instead. The final set is grafted
 * onto this filter's output, and the input's DWI description is then copied onto it.
 */
#ifndef itkLMMSEVectorImageFilter_hxx
#define itkLMMSEVectorImageFilter_hxx

#include "dti/DWIBackground.h"
#include "dti/itkLMMSEVectorImageFilter.h"
#include "dti/itkLMMSEVectorImageFilterStep.h"
#include "formats/itkKelvixMacro.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iostream>
#include <limits>
#include <string>

namespace itk
{
template<typename TInputImage, typename TOutputImage>
LMMSEVectorImageFilter<TInputImage, TOutputImage>::LMMSEVectorImageFilter()
    : m_EstimatedNoiseSTD(std::numeric_limits<double>::quiet_NaN())
{
  // A radius of 1 in each dimension gives a 3 x 3 x 3 box (2 * 1 + 1 per side) for both filtering
  // and noise estimation.
  m_RadiusFiltering.Fill(1);
  m_RadiusEstimation.Fill(1);
}


template<typename TInputImage, typename TOutputImage>
void
LMMSEVectorImageFilter<TInputImage, TOutputImage>::GenerateInputRequestedRegion()
{
  Superclass::GenerateInputRequestedRegion();
  auto * input = const_cast<TInputImage *>(this->GetInput());
  if (input)
  {
    input->SetRequestedRegionToLargestPossibleRegion();
  }
}


template<typename TInputImage, typename TOutputImage>
void
LMMSEVectorImageFilter<TInputImage, TOutputImage>::EnlargeOutputRequestedRegion(DataObject * output)
{
  Superclass::EnlargeOutputRequestedRegion(output);
  // The passes always produce the whole image, so the requested output region is widened to match
  // what gets grafted.
  output->SetRequestedRegionToLargestPossibleRegion();
}


template<typename TInputImage, typename TOutputImage>
void
LMMSEVectorImageFilter<TInputImage, TOutputImage>::RequireFiniteValues(const TInputImage * input) const
{
  // A value that is not a finite number has no noise model: the passes could only hand it on as it is,
  // and the tensors fitted from the result would take it for data. The set is refused before any pass.
  const std::size_t  voxels = input->GetBufferedRegion().GetNumberOfPixels();
  const unsigned int length = input->GetNumberOfComponentsPerPixel();
  const auto *       values = input->GetBufferPointer();
  // A first pass without branches over the whole buffer (it vectorises); only a set that holds such a
  // value is walked voxel by voxel.
  std::size_t nonFinite = 0;
  // This pass counts every component, including unfiltered channels past m_Channels. If those are
  // the only non-finite values, the second pass finds nothing and the set is accepted.
  for (std::size_t i = 0, n = voxels * length; i < n; ++i)
  {
    nonFinite += !std::isfinite(values[i]);
  }
  if (nonFinite == 0)
  {
    return;
  }
  std::size_t  count = 0;
  std::size_t  firstVoxel = 0;
  unsigned int firstChannel = 0;
  // Counts voxels, not values: the break stops at a voxel's first bad filtered channel. The
  // reported voxel and channel are the first in buffer order.
  for (std::size_t v = 0; v < voxels; ++v)
  {
    const auto * pixel = values + v * length;
    for (unsigned int c = 0; c < m_Channels; ++c)
    {
      if (!std::isfinite(pixel[c]))
      {
        if (count == 0)
        {
          firstVoxel = v;
          firstChannel = c;
        }
        ++count;
        break;
      }
    }
  }
  if (count > 0)
  {
    // Maps the linear buffer offset back to an index of the buffered region; the message prints
    // its first three coordinates.
    const auto index = input->ComputeIndex(static_cast<OffsetValueType>(firstVoxel));
    kelvixExceptionMacro(<< "The DWI set holds " << count << (count == 1 ? " voxel" : " voxels")
                         << " with values that are not finite numbers (NaN or infinite), the first at voxel ("
                         << index[0] << ", " << index[1] << ", " << index[2] << ") in channel " << firstChannel
                         << ": such values cannot be denoised, so nothing was filtered");
  }
}


template<typename TInputImage, typename TOutputImage>
void
LMMSEVectorImageFilter<TInputImage, TOutputImage>::GenerateData()
{
  using StepType = LMMSEVectorImageFilterStep<TInputImage, TOutputImage>;

  const TInputImage * input = this->GetInput();
  const unsigned int  length = input->GetNumberOfComponentsPerPixel();
  // Channels must lie in 1..length. For example, a 31-component set with Channels left at its
  // default of 0 is refused.
  if (m_Channels == 0 || m_Channels > length)
  {
    kelvixExceptionMacro(<< "Channels is " << m_Channels << " for a set of " << length
                         << " channels: set the number of channels to filter");
  }
  if (m_FirstBaseline >= m_Channels)
  {
    kelvixExceptionMacro(<< "FirstBaseline " << m_FirstBaseline << " is not among the " << m_Channels
                         << " filtered channels");
  }
  this->RequireFiniteValues(input);
  // The background assessment and every step filter run with the same work-unit count and thread
  // limit as this filter.
  const unsigned int workUnits = this->GetNumberOfWorkUnits();
  const unsigned int maxThreads = this->GetMultiThreader()->GetMaximumNumberOfThreads();
  auto               configure = [&](ProcessObject * filter) {
    filter->SetNumberOfWorkUnits(workUnits);
    filter->GetMultiThreader()->SetMaximumNumberOfThreads(maxThreads);
  };

  // Each iteration reads the previous result, detached from the pipeline, and writes a new set.
  typename TInputImage::ConstPointer current = input;
  typename TOutputImage::Pointer     result;
  for (unsigned int i = 0; i < m_Iterations; ++i)
  {
    // The first iteration reads the raw set: only there does a missing background show.
    const DWIBackgroundReport report =
      AssessDWIBackground(current, m_FirstBaseline, m_RadiusEstimation, workUnits, maxThreads);
    // Only the first report, which is taken from the raw set, is kept for GetBackgroundReport;
    // later ones describe already smoothed data.
    if (i == 0)
    {
      m_BackgroundReport = report;
    }
    double sigma = report.Sigma;
    m_EstimatedNoiseSTD = sigma;
    // Each iteration prints its unclamped sigma to the error stream between two lines of 59 '#'
    // characters.
    const std::string line(59, '#');
    std::cerr << line << std::endl << "Estimated noise is: sigma = " << sigma << std::endl << line << std::endl;
    if (i == 0 && m_RequireBackground && !report.NoiseFound)
    {
      throw NoBackgroundError(__FILE__, __LINE__, report, m_FirstBaseline);
    }
    // Worked example with the defaults: sigma 0.3 becomes 1.0 (variance 1.0), and 20000 becomes
    // 10000. A NaN sigma fails both comparisons and ends up as MaximumNoiseSTD.
    sigma = std::max(m_MinimumNoiseSTD, std::min(m_MaximumNoiseSTD, sigma));

    auto step = StepType::New();
    configure(step);
    step->SetInput(current);
    step->SetFirstBaseline(m_FirstBaseline);
    step->SetUseAbsoluteValue(m_UseAbsoluteValue);
    step->SetKeepValue(m_KeepValue);
    // A negative minimum voxel count becomes 0, because the step takes an unsigned value.
    step->SetMinimumNumberOfUsedVoxelsFiltering(
      static_cast<unsigned int>(std::max(0, m_MinimumNumberOfUsedVoxelsFiltering)));
    step->SetNoiseVariance(sigma * sigma);
    step->SetRadius(m_RadiusFiltering);
    step->SetChannels(m_Channels);
    // Marks the new step out of date so that Update actually executes it.
    step->Modified();
    step->Update();
    result = step->GetOutput();
    // Detaching keeps the buffer alive after the step is released, and stops the next step's
    // Update from re-running this one.
    result->DisconnectPipeline();
    current = result.GetPointer();
  }

  if (!result)
  {
    // No iteration: the output is a copy of the input.
    result = TOutputImage::New();
    // The copy keeps the input's geometry and length. The byte count is taken per float component
    // over the largest possible region.
    result->CopyInformation(input);
    result->SetRegions(input->GetLargestPossibleRegion());
    result->SetVectorLength(length);
    result->Allocate();
    const std::size_t n = input->GetLargestPossibleRegion().GetNumberOfPixels() * std::size_t(length);
    std::memcpy(result->GetBufferPointer(), input->GetBufferPointer(), n * sizeof(float));
  }
  // The result's buffer and regions become this filter's output; the DWI metadata is set on it
  // after the graft.
  this->GraftOutput(result);

  TOutputImage * output = this->GetOutput();
  output->SetNumImages(input->GetNumImages());
  output->SetNumBaselines(input->GetNumBaselines());
  output->SetNumDWImages(input->GetNumDWImages());
  output->SetDiffusionDirections(input->GetDiffusionDirections());
  output->SetDWIndexes(input->GetDWIndexes());
  output->SetBaselineIndexes(input->GetBaselineIndexes());
  // B-values are copied only when the input has any; otherwise the output keeps whatever it
  // already held.
  if (input->GetBValues().GetSize() > 0)
  {
    output->SetBValues(input->GetBValues());
  }
  output->SetB_Value(input->GetB_Value());
  output->SetUniqueB(input->GetUniqueB());
}


template<typename TInputImage, typename TOutputImage>
void
LMMSEVectorImageFilter<TInputImage, TOutputImage>::PrintSelf(std::ostream & os, Indent indent) const
{
  Superclass::PrintSelf(os, indent);
  os << indent << "Radius filtering: " << m_RadiusFiltering << std::endl;
  os << indent << "Radius estimation: " << m_RadiusEstimation << std::endl;
  os << indent << "Iterations: " << m_Iterations << std::endl;
  os << indent << "Minimum number of used voxels filtering: " << m_MinimumNumberOfUsedVoxelsFiltering << std::endl;
  os << indent << "Use absolute value: " << m_UseAbsoluteValue << std::endl;
  os << indent << "Keep value: " << m_KeepValue << std::endl;
  os << indent << "Require background: " << m_RequireBackground << std::endl;
}
} // namespace itk

#endif
