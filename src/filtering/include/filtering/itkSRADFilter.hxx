#ifndef itkSRADFilter_hxx
#define itkSRADFilter_hxx

#include "filtering/itkFilteringMacro.h"
#include "filtering/itkIterativeDiffusionFilterBase.hxx"
#include "filtering/itkSRADFilter.h"
#include "filtering/itkSRADNDThomasFilter.h"
#include "filtering/itkFilteringBuffer.h"

#include <cmath>

namespace itk
{
template <typename TInputImage, typename TOutputImage>
void
SRADFilter<TInputImage, TOutputImage>::GenerateData()
{
  if (this->GetIter() == 0)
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

  using StepType = SRADNDThomasFilter<TOutputImage, TOutputImage>;
  using namespace FilteringDetail;

  // u0 = exp(I / ExpConstant): the scaling (ScaleGrayLevelFilter's double product rounded to
  // float) and the toolkit's exponential (of the float widened to double) in one pass. u0 is the
  // first current image and, through the coefficient filter's input 1, the reference of every
  // iteration.
  const TInputImage * input = this->GetInput();
  auto                first = TOutputImage::New();
  first->CopyInformation(input);
  first->SetRegions(input->GetLargestPossibleRegion());
  first->Allocate();
  {
    const double     factor = 1.0f / m_ExpConstant;
    const BufferGrid gi = MakeGrid(input->GetBufferedRegion());
    const BufferGrid gf = MakeGrid(first->GetBufferedRegion());
    const auto *     in = input->GetBufferPointer();
    float *          u0 = first->GetBufferPointer();
    ParallelRegion(this, first->GetBufferedRegion(), [&](const typename TOutputImage::RegionType & piece) {
      const RegionBox box = MakeBox(piece);
      for (OffsetValueType z = box.index[2]; z < box.End(2); ++z)
      {
        for (OffsetValueType y = box.index[1]; y < box.End(1); ++y)
        {
          const auto * p = in + gi.Offset(box.index[0], y, z);
          float *      q = u0 + gf.Offset(box.index[0], y, z);
          for (OffsetValueType x = 0; x < box.size[0]; ++x)
          {
            const auto scaled = static_cast<float>(factor * static_cast<double>(p[x]));
            q[x] = static_cast<float>(std::exp(static_cast<double>(scaled)));
          }
        }
      }
    });
  }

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
  for (unsigned int i = 0; i < this->GetIter(); ++i)
  {
    const double q0 = std::exp(-t / 6.0);
    const float  dt = this->GetTimeStep();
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

  // O = ExpConstant ln(u_Iter): the toolkit's logarithm (of the float widened to double, rounded
  // to float) and ScaleGrayLevelFilter's product in one pass, straight into the output.
  {
    const double     factor = m_ExpConstant;
    const BufferGrid gc = MakeGrid(current->GetBufferedRegion());
    const BufferGrid go = MakeGrid(output->GetBufferedRegion());
    const float *    u = current->GetBufferPointer();
    auto *           out = output->GetBufferPointer();
    ParallelRegion(this, output->GetRequestedRegion(), [&](const typename TOutputImage::RegionType & piece) {
      const RegionBox box = MakeBox(piece);
      for (OffsetValueType z = box.index[2]; z < box.End(2); ++z)
      {
        for (OffsetValueType y = box.index[1]; y < box.End(1); ++y)
        {
          const float * p = u + gc.Offset(box.index[0], y, z);
          auto *        q = out + go.Offset(box.index[0], y, z);
          for (OffsetValueType x = 0; x < box.size[0]; ++x)
          {
            const auto logarithm = static_cast<float>(std::log(static_cast<double>(p[x])));
            q[x] = static_cast<typename TOutputImage::PixelType>(factor * static_cast<double>(logarithm));
          }
        }
      }
    });
  }
}


template <typename TInputImage, typename TOutputImage>
void
SRADFilter<TInputImage, TOutputImage>::PrintSelf(std::ostream & os, Indent indent) const
{
  Superclass::PrintSelf(os, indent);
  this->PrintInnerFilter(os, indent, m_TensorFilter.GetPointer());
}
} // namespace itk

#endif
