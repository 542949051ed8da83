#ifndef itkComputeDiffusionTensorFilter_hxx
#define itkComputeDiffusionTensorFilter_hxx

#include "filtering/itkComputeDiffusionTensorFilter.h"
#include "filtering/itkFilteringMacro.h"

namespace itk
{
template <typename TInputImage, typename TOutputImage>
ComputeDiffusionTensorFilter<TInputImage, TOutputImage>::ComputeDiffusionTensorFilter()
{
  // Input 1, the reference image, is optional: input 0 stands in for it.
  this->SetNumberOfRequiredInputs(1);
}


template <typename TInputImage, typename TOutputImage>
void
ComputeDiffusionTensorFilter<TInputImage, TOutputImage>::UpdateOutputInformation()
{
  if (this->GetInput(0) != nullptr && this->GetInput(1) == nullptr)
  {
    this->SetInput(1, this->GetInput(0));
  }
  Superclass::UpdateOutputInformation();
}


template <typename TInputImage, typename TOutputImage>
void
ComputeDiffusionTensorFilter<TInputImage, TOutputImage>::EnlargeOutputRequestedRegion(DataObject * output)
{
  if (auto * image = dynamic_cast<TOutputImage *>(output))
  {
    image->SetRequestedRegionToLargestPossibleRegion();
  }
}


template <typename TInputImage, typename TOutputImage>
void
ComputeDiffusionTensorFilter<TInputImage, TOutputImage>::GenerateInputRequestedRegion()
{
  Superclass::GenerateInputRequestedRegion();
  auto * current = const_cast<TInputImage *>(this->GetInput(0));
  auto * reference = const_cast<TInputImage *>(this->GetInput(1));
  if (current == nullptr)
  {
    return;
  }
  current->SetRequestedRegionToLargestPossibleRegion();
  if (reference != nullptr)
  {
    reference->SetRequestedRegion(current->GetLargestPossibleRegion());
  }
}


template <typename TInputImage, typename TOutputImage>
void
ComputeDiffusionTensorFilter<TInputImage, TOutputImage>::GenerateData()
{
  const TInputImage * current = this->GetInput(0);
  const TInputImage * reference = this->GetInput(1) != nullptr ? this->GetInput(1) : current;
  const auto          region = current->GetLargestPossibleRegion();
  for (unsigned int d = 0; d < ImageDimension; ++d)
  {
    if (region.GetSize(d) < 4)
    {
      filteringExceptionMacro(<< "The smoothed gradient needs at least 4 pixels along every axis; axis " << d
                              << " has " << region.GetSize(d));
    }
  }
  if (!reference->GetBufferedRegion().IsInside(region))
  {
    filteringExceptionMacro(<< "The reference image does not cover the current image");
  }

  if (m_Correction.IsNull())
  {
    m_Correction = CorrectionFilterType::New();
    m_Partials = PartialsFilterType::New();
    m_GradientImage = GradientImageType::New();
  }
  if (m_GradientImage->GetBufferedRegion() != region)
  {
    m_GradientImage->SetRegions(region);
    m_GradientImage->Allocate();
  }
  m_GradientImage->CopyInformation(current);
  m_Gradient.Compute(this, current, m_Sigma, m_GradientImage);

  m_Correction->SetBeta(m_Beta);
  m_Correction->SetInput(0, reference);
  m_Correction->SetInput(1, current);
  m_Correction->Modified();
  m_Correction->Update();

  TOutputImage * output = this->GetOutput();
  output->SetBufferedRegion(output->GetRequestedRegion());
  output->Allocate();
  m_Partials->SetDifference(m_Difference);
  m_Partials->SetInput(m_GradientImage);
  m_Partials->SetEigenValueCorrectionImage(m_Correction->GetOutput());
  m_Partials->GraftOutput(output);
  m_Partials->Modified();
  m_Partials->Update();
  this->GraftOutput(m_Partials->GetOutput());
}


template <typename TInputImage, typename TOutputImage>
void
ComputeDiffusionTensorFilter<TInputImage, TOutputImage>::PrintSelf(std::ostream & os, Indent indent) const
{
  Superclass::PrintSelf(os, indent);
  os << indent << "Sigma:      " << m_Sigma << std::endl;
  os << indent << "Difference: " << m_Difference << std::endl;
  os << indent << "Beta: " << m_Beta << std::endl;
}
} // namespace itk

#endif
