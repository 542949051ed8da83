#ifndef itkSRADFilter_hxx
#define itkSRADFilter_hxx

#include "filtering/itkFilteringMacro.h"
#include "filtering/itkIterativeDiffusionFilterBase.hxx"
#include "filtering/itkSRADFilter.h"
#include "filtering/itkSRADNDThomasFilter.h"
#include "filtering/itkFilteringBuffer.h"

#include "itkImageRegionConstIterator.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <sstream>

namespace itk
{
template<typename TInputImage, typename TOutputImage>
void
SRADFilter<TInputImage, TOutputImage>::GenerateData()
{
  if (this->GetIter() == 0)
  {
    filteringExceptionMacro(<< "SRAD needs at least one iteration");
  }
  if (!(m_ExpConstant > 0.0f) || !std::isfinite(m_ExpConstant))
  {
    filteringExceptionMacro(<< "SRAD needs a positive Exp. constant (it is " << m_ExpConstant << ")");
  }
  this->VerifyTimeStep();
  this->VerifyFiniteInput("SRAD");
  if (m_TensorFilter.IsNull())
  {
    m_TensorFilter = TensorFilterType::New();
    m_TensorFilter->SetBeta(m_Beta);
    m_TensorFilter->SetQ0(m_Q0);
  }

  // The diffusion runs on u0 = exp(I / ExpConstant) in single precision, whose exponentials
  // overflow from I / ExpConstant = 88.7 on (I = 2218 at the panel's 25) and lose every digit below
  // -87. The coefficient filter's q only compares a voxel with its neighbours and the step is linear,
  // so the diffusion of k u0 is k times that of u0 provided the fidelity term sees Beta / k: a volume
  // whose exponentials would leave [exp(-84), exp(84)] is run on exp(I / ExpConstant - shift) with
  // Beta exp(shift) and shift added back after the logarithm: the same result, in range. A volume
  // that fits is run as it stands, to the bit.
  const TInputImage * input = this->GetInput();
  const float         scale = 1.0f / m_ExpConstant;
  constexpr double    limit = 84.0;
  double              shift = 0.0;
  double              lowest = std::numeric_limits<double>::infinity();
  double              highest = -lowest;
  {
    ImageRegionConstIterator<TInputImage> it(input, input->GetBufferedRegion());
    for (; !it.IsAtEnd(); ++it)
    {
      const double value = static_cast<double>(it.Get());
      lowest = std::min(lowest, value);
      highest = std::max(highest, value);
    }
    const double low = static_cast<float>(static_cast<double>(scale) * lowest);
    const double high = static_cast<float>(static_cast<double>(scale) * highest);
    if (high - low > 2.0 * limit)
    {
      filteringExceptionMacro(<< "SRAD works on exp(value / Exp. constant) in single precision, which holds a range of "
                              << 2.0 * limit << " x Exp. constant grey levels (" << 2.0 * limit * m_ExpConstant
                              << " at " << m_ExpConstant << "); the volume spans " << lowest << " to " << highest
                              << ": raise the Exp. constant to " << std::ceil((highest - lowest) / (2.0 * limit))
                              << " or more, or rescale the volume");
    }
    if (high > limit)
    {
      shift = high - limit;
    }
    else if (low < -limit)
    {
      shift = low + limit;
    }
  }
  // The coefficient filter sees Beta exp(shift) for this update only: it keeps its own Beta.
  const float ownBeta = m_TensorFilter->GetBeta();
  const auto  restoreBeta = [this, ownBeta] { m_TensorFilter->SetBeta(ownBeta); };
  if (shift != 0.0)
  {
    const double beta = ownBeta == 0.0f ? 0.0 : static_cast<double>(ownBeta) * std::exp(shift);
    if (!(beta <= static_cast<double>(std::numeric_limits<float>::max())))
    {
      filteringExceptionMacro(<< "SRAD works on exp(value / Exp. constant) in single precision: at Exp. constant "
                              << m_ExpConstant << " the volume's values (" << lowest << " to " << highest
                              << ") put its fidelity term (Beta " << ownBeta
                              << ") beyond that precision: raise the Exp. constant or rescale the volume");
    }
    m_TensorFilter->SetBeta(static_cast<float>(beta));
  }
  try
  {
    this->RunInExponentialDomain(input, scale, shift);
  }
  catch (...)
  {
    restoreBeta();
    throw;
  }
  restoreBeta();
}


// u0 = exp(I / ExpConstant - shift): the scaling (ScaleGrayLevelFilter's double product rounded
// to float) and the toolkit's exponential (of the float widened to double) in one pass. u0 is the
// first current image and, through the coefficient filter's input 1, the reference of every
// iteration.
template<typename TInputImage, typename TOutputImage>
typename TOutputImage::Pointer
SRADFilter<TInputImage, TOutputImage>::ToExponentialDomain(const TInputImage * input, float scale, double shift)
{
  using namespace FilteringDetail;
  auto first = TOutputImage::New();
  first->CopyInformation(input);
  first->SetRegions(input->GetLargestPossibleRegion());
  first->Allocate();
  const double     factor = scale;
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
          q[x] = static_cast<float>(std::exp(static_cast<double>(scaled) - shift));
        }
      }
    }
  });
  return first;
}


// O = ExpConstant (ln(u_Iter) + shift): the toolkit's logarithm (of the float widened to double,
// rounded to float) and ScaleGrayLevelFilter's product in one pass, straight into the output.
template<typename TInputImage, typename TOutputImage>
void
SRADFilter<TInputImage, TOutputImage>::FromExponentialDomain(const TOutputImage * current,
                                                             double               shift,
                                                             TOutputImage *       output)
{
  using namespace FilteringDetail;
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
          q[x] = static_cast<typename TOutputImage::PixelType>(factor * (static_cast<double>(logarithm) + shift));
        }
      }
    }
  });
}


template<typename TInputImage, typename TOutputImage>
void
SRADFilter<TInputImage, TOutputImage>::RunInExponentialDomain(const TInputImage * input, float scale, double shift)
{
  using StepType = SRADNDThomasFilter<TOutputImage, TOutputImage>;

  TOutputImage * output = this->GetOutput();
  output->SetBufferedRegion(output->GetRequestedRegion());
  output->Allocate();

  typename TOutputImage::Pointer first = this->ToExponentialDomain(input, scale, shift);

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
    // Too long a step overshoots, and an exponential overshot to 0 or below (or past single
    // precision) has no logarithm: NaN in the result. The run stops at the first such iteration.
    if (const std::size_t lost = FilteringDetail::CountOutside(
          this, current.GetPointer(), std::numeric_limits<float>::denorm_min(), std::numeric_limits<float>::max()))
    {
      std::ostringstream cause;
      cause << "iteration " << i + 1 << " of " << this->GetIter() << " took " << lost
            << (lost == 1 ? " voxel" : " voxels")
            << " of its exponential domain where the logarithm back gives no number (to 0 or below, or out of "
               "single precision)";
      this->FailUnstableStep("SRAD", cause.str(), "lower the Time step");
    }
    this->InvokeEvent(IterationEvent());
  }

  this->FromExponentialDomain(current, shift, output);
}


template<typename TInputImage, typename TOutputImage>
void
SRADFilter<TInputImage, TOutputImage>::PrintSelf(std::ostream & os, Indent indent) const
{
  Superclass::PrintSelf(os, indent);
  this->PrintInnerFilter(os, indent, m_TensorFilter.GetPointer());
}
} // namespace itk

#endif
