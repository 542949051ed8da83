#ifndef itkSRADFilter_hxx
#define itkSRADFilter_hxx

#include "filtering/itkFilteringMacro.h"
#include "filtering/itkSRADFilter.h"
#include "filtering/itkSRADNDThomasFilter.h"
#include "filtering/itkScaleGrayLevelFilter.h"

#include "itkExpImageFilter.h"
#include "itkLogImageFilter.h"

#include <cmath>

namespace itk
{
template <typename TInputImage, typename TOutputImage>
void
SRADFilter<TInputImage, TOutputImage>::EnlargeOutputRequestedRegion(DataObject * output)
{
  if (auto * image = dynamic_cast<TOutputImage *>(output))
  {
    image->SetRequestedRegionToLargestPossibleRegion();
  }
}


template <typename TInputImage, typename TOutputImage>
void
SRADFilter<TInputImage, TOutputImage>::GenerateInputRequestedRegion()
{
  Superclass::GenerateInputRequestedRegion();
  if (auto * input = const_cast<TInputImage *>(this->GetInput()))
  {
    input->SetRequestedRegionToLargestPossibleRegion();
  }
}


template <typename TInputImage, typename TOutputImage>
void
SRADFilter<TInputImage, TOutputImage>::GenerateData()
{
  if (m_Iter == 0)
  {
    filteringExceptionMacro(<< "SRAD needs at least one iteration");
  }
  if (m_TensorFilter.IsNull())
  {
    m_TensorFilter = TensorFilterType::New();
    m_TensorFilter->SetBeta(m_Beta);
    m_TensorFilter->SetQ0(m_Q0);
  }

  TOutputImage * output = this->GetOutput();
  output->SetBufferedRegion(output->GetRequestedRegion());
  output->Allocate();

  using ScaleInType = ScaleGrayLevelFilter<TInputImage, TOutputImage>;
  using ScaleOutType = ScaleGrayLevelFilter<TOutputImage, TOutputImage>;
  using ExpType = ExpImageFilter<TOutputImage, TOutputImage>;
  using LogType = LogImageFilter<TOutputImage, TOutputImage>;
  using StepType = SRADNDThomasFilter<TOutputImage, TOutputImage>;

  auto scaleIn = ScaleInType::New();
  scaleIn->SetFactor(1.0f / m_ExpConstant);
  scaleIn->SetInput(this->GetInput());
  scaleIn->ReleaseDataFlagOn();
  auto exponential = ExpType::New();
  exponential->SetInput(scaleIn->GetOutput());
  exponential->Update();
  // u0: the first current image and, through the coefficient filter's input 1, the reference of
  // every iteration.
  typename TOutputImage::Pointer first = exponential->GetOutput();

  // Each iteration reads the previous result whole and writes the next into the other of two
  // buffers, so no step overwrites the image it reads and no buffer is allocated per iteration.
  typename TOutputImage::Pointer buffers[2];
  for (auto & buffer : buffers)
  {
    buffer = TOutputImage::New();
    buffer->CopyInformation(first);
    buffer->SetRegions(first->GetLargestPossibleRegion());
    buffer->Allocate();
  }

  auto                           step = StepType::New();
  typename TOutputImage::Pointer current = first;
  double                         t = 0.0;
  for (unsigned int i = 0; i < m_Iter; ++i)
  {
    const double q0 = std::exp(-t / 6.0);
    const float  dt = m_TimeStep;
    t += dt;
    step->SetTimeStep(dt);

    m_TensorFilter->SetInput(0, current);
    m_TensorFilter->SetQ0(q0);
    m_TensorFilter->Modified();
    m_TensorFilter->GetOutput()->SetRequestedRegionToLargestPossibleRegion();
    m_TensorFilter->Update();

    typename TOutputImage::Pointer next = buffers[i % 2];
    step->SetInput(0, current);
    step->SetInput(1, m_TensorFilter->GetOutput());
    step->GraftOutput(next);
    step->Modified();
    step->Update();
    current = next;
    this->InvokeEvent(IterationEvent());
  }

  auto logarithm = LogType::New();
  logarithm->SetInput(current);
  logarithm->ReleaseDataFlagOn();
  auto scaleOut = ScaleOutType::New();
  scaleOut->SetFactor(m_ExpConstant);
  scaleOut->SetInput(logarithm->GetOutput());
  scaleOut->GraftOutput(output);
  scaleOut->Modified();
  scaleOut->Update();
  this->GraftOutput(scaleOut->GetOutput());
}


template <typename TInputImage, typename TOutputImage>
void
SRADFilter<TInputImage, TOutputImage>::PrintSelf(std::ostream & os, Indent indent) const
{
  Superclass::PrintSelf(os, indent);
  os << indent << "Iterations:    " << m_Iter << std::endl;
  os << indent << "Time Step:     " << m_TimeStep << std::endl;
  os << indent << "Tensor filter: ";
  if (m_TensorFilter.IsNotNull())
  {
    m_TensorFilter->Print(os, Indent(0));
  }
  else
  {
    os << "(none)" << std::endl;
  }
}
} // namespace itk

#endif
