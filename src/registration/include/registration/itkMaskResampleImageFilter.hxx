/*
 * Fills each output voxel by mapping its physical point through the transform into the input and
 * interpolating there, or, where the Mask is set, by reading an input voxel directly.
 * GenerateOutputInformation takes the grid either from a reference image or from the Size, origin,
 * spacing and direction members. GenerateInputRequestedRegion asks for the whole input.
 * BeforeThreadedGenerateData checks the transform, interpolator and mask coverage and binds the
 * interpolator to the input; AfterThreadedGenerateData unbinds it. DynamicThreadedGenerateData
 * chooses between a line-stepping path for linear transforms and a per-voxel path, and both use
 * ResampleLines to walk the lines and test the mask.
 */
#ifndef itkMaskResampleImageFilter_hxx
#define itkMaskResampleImageFilter_hxx

#include "registration/itkMaskResampleImageFilter.h"

#include "registration/RegionLines.h"

#include "formats/itkKelvixMacro.h"

#include "itkIdentityTransform.h"
#include "itkLinearInterpolateImageFunction.h"
#include "itkSpecialCoordinatesImage.h"
#include "itkTotalProgressReporter.h"

#include <cmath>
#include <limits>
#include <type_traits>

namespace itk
{
template<typename TInputImage, typename TOutputImage, typename TMaskImage, typename TInterpolatorPrecisionType>
MaskResampleImageFilter<TInputImage, TOutputImage, TMaskImage, TInterpolatorPrecisionType>::MaskResampleImageFilter()
    : m_DefaultPixelValue(NumericTraits<PixelType>::ZeroValue())
{
  m_Size.Fill(0);
  m_OutputSpacing.Fill(1.0);
  m_OutputOrigin.Fill(0.0);
  m_OutputDirection.SetIdentity();
  m_OutputStartIndex.Fill(0);
  // The identity transform and linear interpolator let the filter run without setup. Size 0 gives
  // an empty output until a size or a reference image is given.
  m_Transform = IdentityTransform<TInterpolatorPrecisionType, ImageDimension>::New();
  m_Interpolator = LinearInterpolateImageFunction<TInputImage, TInterpolatorPrecisionType>::New();
}


template<typename TInputImage, typename TOutputImage, typename TMaskImage, typename TInterpolatorPrecisionType>
void
MaskResampleImageFilter<TInputImage, TOutputImage, TMaskImage, TInterpolatorPrecisionType>::PrintSelf(
  std::ostream & os,
  Indent         indent) const
{
  Superclass::PrintSelf(os, indent);
  os << indent
     << "DefaultPixelValue: " << static_cast<typename NumericTraits<PixelType>::PrintType>(m_DefaultPixelValue)
     << std::endl;
  os << indent << "Size: " << m_Size << std::endl;
  os << indent << "OutputStartIndex: " << m_OutputStartIndex << std::endl;
  os << indent << "OutputSpacing: " << m_OutputSpacing << std::endl;
  os << indent << "OutputOrigin: " << m_OutputOrigin << std::endl;
  os << indent << "OutputDirection: ";
  // Each row of the direction matrix is printed on its own line.
  for (unsigned int r = 0; r < ImageDimension; ++r)
  {
    for (unsigned int c = 0; c < ImageDimension; ++c)
    {
      os << (c ? " " : "") << m_OutputDirection[r][c];
    }
    os << std::endl;
  }
  os << std::endl;
  os << indent << "Transform: " << m_Transform.GetPointer() << std::endl;
  os << indent << "Interpolator: " << m_Interpolator.GetPointer() << std::endl;
  os << indent << "UseReferenceImage: " << (m_UseReferenceImage ? "On" : "Off") << std::endl;
  if (m_ReferenceImage)
  {
    os << indent << "ReferenceImage: " << m_ReferenceImage.GetPointer() << std::endl;
  }
  else
  {
    os << indent << "ReferenceImage: 0" << std::endl;
  }
}


template<typename TInputImage, typename TOutputImage, typename TMaskImage, typename TInterpolatorPrecisionType>
ModifiedTimeType
MaskResampleImageFilter<TInputImage, TOutputImage, TMaskImage, TInterpolatorPrecisionType>::GetMTime() const
{
  // Changing a transform or interpolator parameter updates that object's time, not the filter's.
  // Taking the latest of all three makes the pipeline rerun.
  ModifiedTimeType latest = Superclass::GetMTime();
  if (m_Transform)
  {
    latest = std::max(latest, m_Transform->GetMTime());
  }
  if (m_Interpolator)
  {
    latest = std::max(latest, m_Interpolator->GetMTime());
  }
  return latest;
}


template<typename TInputImage, typename TOutputImage, typename TMaskImage, typename TInterpolatorPrecisionType>
void
MaskResampleImageFilter<TInputImage, TOutputImage, TMaskImage, TInterpolatorPrecisionType>::GenerateOutputInformation()
{
  Superclass::GenerateOutputInformation();
  TOutputImage * output = this->GetOutput();
  if (!output)
  {
    return;
  }
  // The reference image is used only when the flag is on and an image is set; otherwise the
  // members apply.
  if (m_UseReferenceImage && m_ReferenceImage)
  {
    output->SetLargestPossibleRegion(m_ReferenceImage->GetLargestPossibleRegion());
    output->SetSpacing(m_ReferenceImage->GetSpacing());
    output->SetOrigin(m_ReferenceImage->GetOrigin());
    output->SetDirection(m_ReferenceImage->GetDirection());
    return;
  }
  output->SetLargestPossibleRegion(typename TOutputImage::RegionType(m_OutputStartIndex, m_Size));
  output->SetSpacing(m_OutputSpacing);
  output->SetOrigin(m_OutputOrigin);
  output->SetDirection(m_OutputDirection);
}


template<typename TInputImage, typename TOutputImage, typename TMaskImage, typename TInterpolatorPrecisionType>
void
MaskResampleImageFilter<TInputImage, TOutputImage, TMaskImage, TInterpolatorPrecisionType>::
  GenerateInputRequestedRegion()
{
  Superclass::GenerateInputRequestedRegion();
  if (auto * input = const_cast<TInputImage *>(this->GetInput()))
  {
    // A mapped point may land anywhere in the input, so no smaller region can be derived from the
    // output request.
    input->SetRequestedRegionToLargestPossibleRegion();
  }
}


template<typename TInputImage, typename TOutputImage, typename TMaskImage, typename TInterpolatorPrecisionType>
void
MaskResampleImageFilter<TInputImage, TOutputImage, TMaskImage, TInterpolatorPrecisionType>::BeforeThreadedGenerateData()
{
  if (!m_Interpolator)
  {
    kelvixExceptionMacro(<< "Interpolator not set");
  }
  if (!m_Transform)
  {
    kelvixExceptionMacro(<< "Transform not set");
  }
  // The mask is read at output indices, so its buffer must cover the requested output region.
  if (Mask && !Mask->GetBufferedRegion().IsInside(this->GetOutput()->GetRequestedRegion()))
  {
    kelvixExceptionMacro(<< "The mask does not cover the output region " << this->GetOutput()->GetRequestedRegion());
  }
  // The interpolator is bound here, before threads start, because every thread reads it through
  // InterpolatedOrDefault.
  m_Interpolator->SetInputImage(this->GetInput());
}


template<typename TInputImage, typename TOutputImage, typename TMaskImage, typename TInterpolatorPrecisionType>
void
MaskResampleImageFilter<TInputImage, TOutputImage, TMaskImage, TInterpolatorPrecisionType>::AfterThreadedGenerateData()
{
  m_Interpolator->SetInputImage(nullptr);
}


template<typename TInputImage, typename TOutputImage, typename TMaskImage, typename TInterpolatorPrecisionType>
auto
MaskResampleImageFilter<TInputImage, TOutputImage, TMaskImage, TInterpolatorPrecisionType>::CastPixel(double value)
  -> PixelType
{
  // NonpositiveMin is the lowest value for floating types too, not the smallest positive one. For
  // unsigned char, 300.7 gives 255, -3 gives 0 and 12.9 gives 12.
  const double lowest = static_cast<double>(NumericTraits<PixelType>::NonpositiveMin());
  const double highest = static_cast<double>(NumericTraits<PixelType>::max());
  if (value < lowest)
  {
    return NumericTraits<PixelType>::NonpositiveMin();
  }
  if (value > highest)
  {
    return NumericTraits<PixelType>::max();
  }
  return static_cast<PixelType>(value);
}


template<typename TInputImage, typename TOutputImage, typename TMaskImage, typename TInterpolatorPrecisionType>
template<typename TContinuousIndex>
void
MaskResampleImageFilter<TInputImage, TOutputImage, TMaskImage, TInterpolatorPrecisionType>::Truncate(
  TContinuousIndex & index)
{
  // 2^-26: enough resolution for interpolation, while a rounding error of an index on the last row
  // cannot carry it beyond the row.
  constexpr double precision = 1.0 / (1 << 26);
  for (unsigned int d = 0; d < ImageDimension; ++d)
  {
    // Example: index 10.0000000001 on last row 10 has fraction 1e-10, and floor(1e-10 · 2^26) is
    // 0, so it becomes exactly 10 and stays inside. Index -0.25 has whole -1 and fraction 0.75 and
    // is unchanged, since rounding is toward minus infinity.
    const double whole = std::floor(static_cast<double>(index[d]));
    const double fraction = static_cast<double>(index[d]) - whole;
    index[d] = whole + std::floor(fraction / precision) * precision;
  }
}


template<typename TInputImage, typename TOutputImage, typename TMaskImage, typename TInterpolatorPrecisionType>
void
MaskResampleImageFilter<TInputImage, TOutputImage, TMaskImage, TInterpolatorPrecisionType>::DynamicThreadedGenerateData(
  const OutputImageRegionType & region)
{
  using InputSpecial = SpecialCoordinatesImage<typename TInputImage::PixelType, ImageDimension>;
  using OutputSpecial = SpecialCoordinatesImage<PixelType, ImageDimension>;
  // A SpecialCoordinatesImage maps indices to points non-affinely, so a constant continuous-index
  // step along a line would not hold; such images take the per-voxel path.
  const bool special = dynamic_cast<const InputSpecial *>(this->GetInput()) != nullptr ||
                       dynamic_cast<const OutputSpecial *>(this->GetOutput()) != nullptr;
  if (!special && m_Transform->IsLinear())
  {
    this->LinearThreadedGenerateData(region);
  }
  else
  {
    this->NonlinearThreadedGenerateData(region);
  }
}


template<typename TInputImage, typename TOutputImage, typename TMaskImage, typename TInterpolatorPrecisionType>
auto
MaskResampleImageFilter<TInputImage, TOutputImage, TMaskImage, TInterpolatorPrecisionType>::InputOrDefault(
  const TInputImage & input,
  const IndexType &   index) const -> PixelType
{
  // The test uses the buffered region because GetPixel reads the buffer.
  return input.GetBufferedRegion().IsInside(index) ? static_cast<PixelType>(input.GetPixel(index))
                                                   : m_DefaultPixelValue;
}


template<typename TInputImage, typename TOutputImage, typename TMaskImage, typename TInterpolatorPrecisionType>
template<typename TContinuousIndex>
auto
MaskResampleImageFilter<TInputImage, TOutputImage, TMaskImage, TInterpolatorPrecisionType>::InterpolatedOrDefault(
  const TContinuousIndex & index) const -> PixelType
{
  // The interpolator's own buffer test decides between interpolating and the default. The result
  // passes through double so that CastPixel can clamp it.
  return m_Interpolator->IsInsideBuffer(index)
           ? CastPixel(static_cast<double>(m_Interpolator->EvaluateAtContinuousIndex(index)))
           : m_DefaultPixelValue;
}


template<typename TInputImage, typename TOutputImage, typename TMaskImage, typename TInterpolatorPrecisionType>
template<typename TStartLine, typename TVoxel>
void
MaskResampleImageFilter<TInputImage, TOutputImage, TMaskImage, TInterpolatorPrecisionType>::ResampleLines(
  const OutputImageRegionType & region,
  TStartLine &&                 startLine,
  TVoxel &&                     voxel)
{
  TOutputImage *        output = this->GetOutput();
  // The mask is read once per thread region; when it is null, no voxel counts as masked.
  const MaskImageType * mask = Mask;
  const IndexValueType  nx = static_cast<IndexValueType>(region.GetSize(0));
  // The total covers the whole requested region; each thread reports its own lines against it.
  TotalProgressReporter progress(this, output->GetRequestedRegion().GetNumberOfPixels());
  kelvix::registration::ForEachLine(region, 0, [&](const IndexType & start) {
    startLine(start);
    IndexType index = start;
    // Only x changes along a line; y and the higher axes stay those of the line's start.
    for (IndexValueType x = start[0]; x < start[0] + nx; ++x)
    {
      index[0] = x;
      output->SetPixel(index, voxel(index, mask && mask->GetPixel(index)));
    }
    // Progress is reported once per line rather than per voxel.
    progress.Completed(region.GetSize(0));
  });
}


template<typename TInputImage, typename TOutputImage, typename TMaskImage, typename TInterpolatorPrecisionType>
void
MaskResampleImageFilter<TInputImage, TOutputImage, TMaskImage, TInterpolatorPrecisionType>::
  NonlinearThreadedGenerateData(const OutputImageRegionType & region)
{
  const TInputImage *   input = this->GetInput();
  const TOutputImage *  output = this->GetOutput();
  const TransformType * transform = m_Transform;

  using ContinuousIndexType = typename InterpolatorType::ContinuousIndexType;
  // These are reused for every voxel; they are local to this call, so each thread region has its
  // own.
  ContinuousIndexType cindex;
  PointType           outPoint;
  this->ResampleLines(
    region,
    [](const IndexType &) {},
    [&](const IndexType & index, bool background) {
      if (background)
      {
        // The voxel keeps the input at its own index, undeformed.
        return this->InputOrDefault(*input, index);
      }
      // Output index to physical point, through the transform, then to a continuous index in the
      // input.
      output->TransformIndexToPhysicalPoint(index, outPoint);
      const auto inPoint = transform->TransformPoint(outPoint);
      input->TransformPhysicalPointToContinuousIndex(inPoint, cindex);
      Truncate(cindex);
      return this->InterpolatedOrDefault(cindex);
    });
}


template<typename TInputImage, typename TOutputImage, typename TMaskImage, typename TInterpolatorPrecisionType>
void
MaskResampleImageFilter<TInputImage, TOutputImage, TMaskImage, TInterpolatorPrecisionType>::LinearThreadedGenerateData(
  const OutputImageRegionType & region)
{
  const TInputImage *   input = this->GetInput();
  const TOutputImage *  output = this->GetOutput();
  const TransformType * transform = m_Transform;

  using ContinuousIndexType = typename InterpolatorType::ContinuousIndexType;
  // The full per-voxel mapping, used here only at line starts and to derive the step.
  const auto mapped = [&](const IndexType & index) {
    PointType outPoint;
    output->TransformIndexToPhysicalPoint(index, outPoint);
    ContinuousIndexType c;
    input->TransformPhysicalPointToContinuousIndex(transform->TransformPoint(outPoint), c);
    Truncate(c);
    return c;
  };

  // The step along a scan line, from the region's first voxel and its neighbour along x.
  IndexType next = region.GetIndex();
  // With a linear transform on ordinary images, the neighbour difference is the same everywhere.
  // Example: with an identity transform and matching grids, step is (1, 0, 0).
  next[0] += 1;
  const ContinuousIndexType first = mapped(region.GetIndex());
  ContinuousIndexType       step = mapped(next);
  for (unsigned int d = 0; d < ImageDimension; ++d)
  {
    step[d] -= first[d];
  }
  Truncate(step);

  ContinuousIndexType c;
  this->ResampleLines(
    region,
    [&](const IndexType & start) { c = mapped(start); },
    [&](const IndexType &, bool background) {
      PixelType value;
      if (background)
      {
        IndexType source;
        for (unsigned int d = 0; d < ImageDimension; ++d)
        {
          source[d] = static_cast<IndexValueType>(c[d]); // toward zero
        }
        value = this->InputOrDefault(*input, source);
      }
      else
      {
        value = this->InterpolatedOrDefault(c);
      }
      // c advances for masked and unmasked voxels alike, so it stays matched to x along the line.
      for (unsigned int d = 0; d < ImageDimension; ++d)
      {
        c[d] += step[d];
      }
      return value;
    });
}
} // namespace itk

#endif
