#ifndef itkASRCrossDerivativesFilter_hxx
#define itkASRCrossDerivativesFilter_hxx

#include "filtering/itkASRCrossDerivativesFilter.h"
#include "filtering/itkASRKernels.h"
#include "filtering/itkFilteringMacro.h"

namespace itk
{
template <typename TInputImage, typename TOutputImage>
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


template <typename TInputImage, typename TOutputImage>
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

  constexpr unsigned int pairs = m == 3 ? 3 : 1;
  constexpr unsigned int pairA[3] = { 0, 0, 1 };
  constexpr unsigned int pairB[3] = { 1, 2, 2 };

  OffsetValueType p[3];
  for (p[2] = box.index[2]; p[2] < box.End(2); ++p[2])
  {
    for (p[1] = box.index[1]; p[1] < box.End(1); ++p[1])
    {
      for (p[0] = box.index[0]; p[0] < box.End(0); ++p[0])
      {
        // Steps to the neighbours in u and in the tensor field, clamped axis by axis to the image.
        OffsetValueType um[3] = {}, up[3] = {}, tm[3] = {}, tp[3] = {};
        for (unsigned int d = 0; d < m; ++d)
        {
          OffsetValueType minus, plus;
          bounds.ClampedSteps(d, p[d], minus, plus);
          um[d] = minus ? -gu.stride[d] : 0;
          up[d] = plus ? gu.stride[d] : 0;
          tm[d] = minus ? -gt.stride[d] : 0;
          tp[d] = plus ? gt.stride[d] : 0;
        }
        const OffsetValueType iu = gu.Offset(p[0], p[1], p[2]);
        const OffsetValueType it = gt.Offset(p[0], p[1], p[2]);
        double                acc = 0.0;
        for (unsigned int q = 0; q < pairs; ++q)
        {
          const unsigned int a = pairA[q];
          const unsigned int b = pairB[q];
          const unsigned int k = TensorComponent(m, a, b);
          const double       upp = u[iu + up[a] + up[b]];
          const double       ump = u[iu + um[a] + up[b]];
          const double       upm = u[iu + up[a] + um[b]];
          const double       umm = u[iu + um[a] + um[b]];
          const double       Dpb = D[it + tp[b]][k];
          const double       Dmb = D[it + tm[b]][k];
          const double       Dpa = D[it + tp[a]][k];
          const double       Dma = D[it + tm[a]][k];
          acc += upp * Dpb;
          acc -= ump * Dpb;
          acc -= upm * Dmb;
          acc += umm * Dmb;
          acc += upp * Dpa;
          acc -= upm * Dpa;
          acc -= ump * Dma;
          acc += umm * Dma;
        }
        out[go.Offset(p[0], p[1], p[2])] = static_cast<float>(static_cast<double>(u[iu]) + s * acc);
      }
    }
  }
}


template <typename TInputImage, typename TOutputImage>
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
