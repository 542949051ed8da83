#ifndef itkASRCrossDerivativesFilter_hxx
#define itkASRCrossDerivativesFilter_hxx

#include "filtering/itkASRCrossDerivativesFilter.h"
#include "filtering/itkASRKernels.h"
#include "filtering/itkFilteringMacro.h"

namespace itk
{
template<typename TInputImage, typename TOutputImage>
void
ASRCrossDerivativesFilter<TInputImage, TOutputImage>::GenerateInputRequestedRegion()
{
  Superclass::GenerateInputRequestedRegion();
  auto * input = const_cast<TInputImage *>(this->GetInput());
  if (input == nullptr)
  {
    return;
  }
  if (m_TensorField.IsNull())
  {
    filteringExceptionMacro(<< "The tensor field must be set before the update");
  }
  typename TInputImage::RegionType region = input->GetRequestedRegion();
  region.PadByRadius(1);
  region.Crop(input->GetLargestPossibleRegion());
  if (!m_TensorField->GetBufferedRegion().IsInside(region))
  {
    filteringExceptionMacro(<< "Input requested region outside the buffered region of the tensor field");
  }
  input->SetRequestedRegion(region);
}


template<typename TInputImage, typename TOutputImage>
void
ASRCrossDerivativesFilter<TInputImage, TOutputImage>::DynamicThreadedGenerateData(const OutputImageRegionType & region)
{
  using namespace FilteringDetail;
  constexpr unsigned int m = ImageDimension;
  const TInputImage *    input = this->GetInput();
  TOutputImage *         output = this->GetOutput();
  const BufferGrid       gu = MakeGrid(input->GetBufferedRegion());
  const BufferGrid       gt = MakeGrid(m_TensorField->GetBufferedRegion());
  const BufferGrid       go = MakeGrid(output->GetBufferedRegion());
  const BufferGrid       bounds = MakeGrid(input->GetLargestPossibleRegion());
  const RegionBox        box = MakeBox(region);
  const float *          u = input->GetBufferPointer();
  const auto *           D = m_TensorField->GetBufferPointer();
  float *                out = output->GetBufferPointer();
  const double           s = m_TimeStep * 0.25f;

  // The eight terms of the pair (a, b), tensor component k: steps to the neighbours along a and b
  // in u (ua-, ua+, ub-, ub+) and in the tensor field (ta-, ta+, tb-, tb+), already clamped.
  auto pair = [&](double &        acc,
                  OffsetValueType iu,
                  OffsetValueType it,
                  OffsetValueType uam,
                  OffsetValueType uap,
                  OffsetValueType ubm,
                  OffsetValueType ubp,
                  OffsetValueType tam,
                  OffsetValueType tap,
                  OffsetValueType tbm,
                  OffsetValueType tbp,
                  unsigned int    k) {
    const double upp = u[iu + uap + ubp];
    const double ump = u[iu + uam + ubp];
    const double upm = u[iu + uap + ubm];
    const double umm = u[iu + uam + ubm];
    const double Dpb = D[it + tbp][k];
    const double Dmb = D[it + tbm][k];
    const double Dpa = D[it + tap][k];
    const double Dma = D[it + tam][k];
    acc += upp * Dpb;
    acc -= ump * Dpb;
    acc -= upm * Dmb;
    acc += umm * Dmb;
    acc += upp * Dpa;
    acc -= upm * Dpa;
    acc -= ump * Dma;
    acc += umm * Dma;
  };

  for (OffsetValueType z = box.index[2]; z < box.End(2); ++z)
  {
    OffsetValueType zm, zp;
    bounds.ClampedSteps(2, z, zm, zp);
    const OffsetValueType uzm = zm ? -gu.stride[2] : 0, uzp = zp ? gu.stride[2] : 0;
    const OffsetValueType tzm = zm ? -gt.stride[2] : 0, tzp = zp ? gt.stride[2] : 0;
    for (OffsetValueType y = box.index[1]; y < box.End(1); ++y)
    {
      OffsetValueType ym, yp;
      bounds.ClampedSteps(1, y, ym, yp);
      const OffsetValueType uym = ym ? -gu.stride[1] : 0, uyp = yp ? gu.stride[1] : 0;
      const OffsetValueType tym = ym ? -gt.stride[1] : 0, typ = yp ? gt.stride[1] : 0;
      OffsetValueType       iu = gu.Offset(box.index[0], y, z);
      OffsetValueType       it = gt.Offset(box.index[0], y, z);
      float *               o = out + go.Offset(box.index[0], y, z);
      for (OffsetValueType x = box.index[0]; x < box.End(0); ++x, ++iu, ++it, ++o)
      {
        OffsetValueType xm, xp;
        bounds.ClampedSteps(0, x, xm, xp);
        double acc = 0.0;
        pair(acc, iu, it, xm, xp, uym, uyp, xm, xp, tym, typ, 1);
        if (m == 3)
        {
          pair(acc, iu, it, xm, xp, uzm, uzp, xm, xp, tzm, tzp, 2);
          pair(acc, iu, it, uym, uyp, uzm, uzp, tym, typ, tzm, tzp, 4);
        }
        *o = static_cast<float>(static_cast<double>(u[iu]) + s * acc);
      }
    }
  }
}


template<typename TInputImage, typename TOutputImage>
void
ASRCrossDerivativesFilter<TInputImage, TOutputImage>::PrintSelf(std::ostream & os, Indent indent) const
{
  Superclass::PrintSelf(os, indent);
  os << indent << "TimeStep:    " << m_TimeStep << std::endl;
  os << indent << "TensorField: ";
  if (m_TensorField.IsNotNull())
  {
    m_TensorField->Print(os, Indent(0));
  }
  else
  {
    os << "(none)" << std::endl;
  }
}
} // namespace itk

#endif
