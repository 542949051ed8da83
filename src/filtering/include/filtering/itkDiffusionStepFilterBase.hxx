/*
 * Implements the shared handling of the coefficient image. The constructor stores the two literal
 * names, and SetCoefficients keeps the image. AllocateVerifiedOutput checks the time step, sizes
 * the output to its requested region and then checks the coefficients against that region, in that
 * order. PrintSelf uses the label to line up its two lines.
 */
#ifndef itkDiffusionStepFilterBase_hxx
#define itkDiffusionStepFilterBase_hxx

#include "filtering/itkDiffusionFilterBase.hxx"
#include "filtering/itkDiffusionStepFilterBase.h"
#include "filtering/itkFilteringMacro.h"

#include <string>

namespace itk
{
template<typename TInputImage, typename TOutputImage, typename TCoefficientImage>
DiffusionStepFilterBase<TInputImage, TOutputImage, TCoefficientImage>::DiffusionStepFilterBase(const char * label,
                                                                                               const char * what,
                                                                                               float        timeStep)
    : Superclass(timeStep)
    , m_Label(label)
    , m_What(what)
{}


template<typename TInputImage, typename TOutputImage, typename TCoefficientImage>
void
DiffusionStepFilterBase<TInputImage, TOutputImage, TCoefficientImage>::SetCoefficients(
  const CoefficientImageType * coefficients)
{
  itkDebugMacro("setting " << m_Label << " to " << coefficients);
  // Setting the same image again leaves the modification time unchanged, so the pipeline is not
  // made to rerun.
  if (m_Coefficients != coefficients)
  {
    m_Coefficients = coefficients;
    this->Modified();
  }
}


template<typename TInputImage, typename TOutputImage, typename TCoefficientImage>
void
DiffusionStepFilterBase<TInputImage, TOutputImage, TCoefficientImage>::VerifyCoefficientsCover(
  const OutputImageRegionType & region,
  bool                          exactly) const
{
  // A null image is caught first, so the region test never dereferences it. With exactly the
  // buffered region must equal the region; otherwise it only has to contain it.
  if (m_Coefficients.IsNull() ||
      (exactly ? m_Coefficients->GetBufferedRegion() != region : !m_Coefficients->GetBufferedRegion().IsInside(region)))
  {
    filteringExceptionMacro(<< "The " << m_What << " must be set and cover the image before the update");
  }
}


template<typename TInputImage, typename TOutputImage, typename TCoefficientImage>
auto
DiffusionStepFilterBase<TInputImage, TOutputImage, TCoefficientImage>::AllocateVerifiedOutput() -> OutputImageRegionType
{
  this->VerifyTimeStep();
  TOutputImage * output = this->GetOutput();
  // The buffer is set to exactly the requested region before Allocate, so the returned region is
  // the whole buffer.
  output->SetBufferedRegion(output->GetRequestedRegion());
  output->Allocate();
  const OutputImageRegionType region = output->GetRequestedRegion();
  this->VerifyCoefficientsCover(region);
  return region;
}


template<typename TInputImage, typename TOutputImage, typename TCoefficientImage>
void
DiffusionStepFilterBase<TInputImage, TOutputImage, TCoefficientImage>::PrintSelf(std::ostream & os, Indent indent) const
{
  Superclass::PrintSelf(os, indent);
  // The two values line up: "TimeStep:" is padded to the width of the coefficient image's label.
  const std::string label = std::string(m_Label) + ": ";
  const std::string timeStep = "TimeStep:";
  // For the label "DiffusionTerm: " (15 characters) this pads "TimeStep:" (9 characters) with 6
  // spaces, so both values start in column 15.
  os << indent << timeStep << std::string(label.size() - timeStep.size(), ' ') << this->GetTimeStep() << std::endl;
  os << indent << label;
  if (m_Coefficients.IsNotNull())
  {
    // Indent(0) is used because the label already opens this line.
    m_Coefficients->Print(os, Indent(0));
  }
  else
  {
    os << "(none)" << std::endl;
  }
}
} // namespace itk

#endif
