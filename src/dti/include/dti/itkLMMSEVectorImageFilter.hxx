#ifndef itkLMMSEVectorImageFilter_hxx
#define itkLMMSEVectorImageFilter_hxx

#include "dti/itkComputeRestrictedHistogram.h"
#include "dti/itkLMMSEVectorImageFilter.h"
#include "dti/itkLMMSEVectorImageFilterStep.h"
#include "dti/itkOtsuStatistics.h"
#include "dti/itkOtsuThreshold.h"
#include "formats/itkKelvixMacro.h"

#include <algorithm>
#include <cstring>
#include <iostream>
#include <limits>
#include <string>

namespace itk
{
template <typename TInputImage, typename TOutputImage>
LMMSEVectorImageFilter<TInputImage, TOutputImage>::LMMSEVectorImageFilter()
  : m_EstimatedNoiseSTD(std::numeric_limits<double>::quiet_NaN())
{
  m_RadiusFiltering.Fill(1);
  m_RadiusEstimation.Fill(1);
}


template <typename TInputImage, typename TOutputImage>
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


template <typename TInputImage, typename TOutputImage>
void
LMMSEVectorImageFilter<TInputImage, TOutputImage>::EnlargeOutputRequestedRegion(DataObject * output)
{
  Superclass::EnlargeOutputRequestedRegion(output);
  output->SetRequestedRegionToLargestPossibleRegion();
}


template <typename TInputImage, typename TOutputImage>
void
LMMSEVectorImageFilter<TInputImage, TOutputImage>::GenerateData()
{
  using FloatImageType = Image<float, 3>;
  using StatisticsType = OtsuStatistics<TInputImage, FloatImageType>;
  using ThresholdType = OtsuThreshold<FloatImageType, FloatImageType>;
  using HistogramType = ComputeRestrictedHistogram<FloatImageType, FloatImageType>;
  using StepType = LMMSEVectorImageFilterStep<TInputImage, TOutputImage>;

  const TInputImage * input = this->GetInput();
  const unsigned int  length = input->GetNumberOfComponentsPerPixel();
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
    auto statistics = StatisticsType::New();
    configure(statistics);
    statistics->SetInput(current);
    typename StatisticsType::IndicatorType indicator(1);
    indicator[0] = m_FirstBaseline;
    statistics->SetIndicator(indicator);
    statistics->SetRadius(m_RadiusEstimation);
    statistics->SetMode(2);
    statistics->Update();
    if (statistics->GetMax() < statistics->GetMin())
    {
      kelvixExceptionMacro(<< "Cannot estimate the noise: no local mean of channel " << m_FirstBaseline
                           << " reaches 2");
    }

    auto threshold = ThresholdType::New();
    configure(threshold);
    threshold->SetMin(statistics->GetMin());
    threshold->SetMax(statistics->GetMax());
    threshold->SetW(2.0);
    threshold->SetBins(2048);
    threshold->SetInput(statistics->GetOutput());
    threshold->Update();
    const double T = threshold->GetThreshold();
    if (!(T > 2.0))
    {
      kelvixExceptionMacro(<< "Cannot estimate the noise: the background threshold " << T << " is not above 2");
    }

    auto histogram = HistogramType::New();
    configure(histogram);
    histogram->SetInput(statistics->GetOutput());
    histogram->SetMin(2.0);
    histogram->SetMax(T);
    histogram->SetBins(256);
    histogram->Update();

    // The local mean of a Rayleigh-distributed background is sigma sqrt(pi/2).
    double sigma = 0.7978845608028654 * histogram->GetMode();
    m_EstimatedNoiseSTD = sigma;
    const std::string line(59, '#');
    std::cerr << line << std::endl << "Estimated noise is: sigma = " << sigma << std::endl << line << std::endl;
    sigma = std::max(m_MinimumNoiseSTD, std::min(m_MaximumNoiseSTD, sigma));

    auto step = StepType::New();
    configure(step);
    step->SetInput(current);
    step->SetFirstBaseline(m_FirstBaseline);
    step->SetUseAbsoluteValue(m_UseAbsoluteValue);
    step->SetKeepValue(m_KeepValue);
    step->SetMinimumNumberOfUsedVoxelsFiltering(
      static_cast<unsigned int>(std::max(0, m_MinimumNumberOfUsedVoxelsFiltering)));
    step->SetNoiseVariance(sigma * sigma);
    step->SetRadius(m_RadiusFiltering);
    step->SetChannels(m_Channels);
    step->Modified();
    step->Update();
    result = step->GetOutput();
    result->DisconnectPipeline();
    current = result.GetPointer();
  }

  if (!result)
  {
    // No iteration: the output is a copy of the input.
    result = TOutputImage::New();
    result->CopyInformation(input);
    result->SetRegions(input->GetLargestPossibleRegion());
    result->SetVectorLength(length);
    result->Allocate();
    const std::size_t n = input->GetLargestPossibleRegion().GetNumberOfPixels() * std::size_t(length);
    std::memcpy(result->GetBufferPointer(), input->GetBufferPointer(), n * sizeof(float));
  }
  this->GraftOutput(result);

  TOutputImage * output = this->GetOutput();
  output->SetNumImages(input->GetNumImages());
  output->SetNumBaselines(input->GetNumBaselines());
  output->SetNumDWImages(input->GetNumDWImages());
  output->SetDiffusionDirections(input->GetDiffusionDirections());
  output->SetDWIndexes(input->GetDWIndexes());
  output->SetBaselineIndexes(input->GetBaselineIndexes());
  if (input->GetBValues().GetSize() > 0)
  {
    output->SetBValues(input->GetBValues());
  }
  output->SetB_Value(input->GetB_Value());
  output->SetUniqueB(input->GetUniqueB());
}


template <typename TInputImage, typename TOutputImage>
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
}
} // namespace itk

#endif
