#ifndef itkMaskResampleImageFilter_h
#define itkMaskResampleImageFilter_h

#include "registration/RegistrationTypes.h"

#include "itkImageToImageFilter.h"
#include "itkInterpolateImageFunction.h"
#include "itkTransform.h"

namespace itk
{
/** \class MaskResampleImageFilter
 * \brief Resampling through a transform onto a given grid, like ResampleImageFilter, except where
 * the Mask is true: there the output voxel copies the input voxel of the same index, untransformed.
 *
 * An unmasked voxel's physical point is mapped by the transform to an input point; its continuous
 * index (fractions truncated down to a multiple of 2^-26, so that rounding cannot push a point on the
 * last row out) is interpolated when the interpolator reports it inside its buffer, and the result is
 * clamped to the pixel type (integers truncate toward zero); otherwise the voxel gets
 * DefaultPixelValue. A masked voxel whose index lies outside the input also gets DefaultPixelValue.
 * Without a Mask every voxel is resampled.
 */
template<typename TInputImage,
         typename TOutputImage,
         typename TMaskImage = RegMaskImageType,
         typename TInterpolatorPrecisionType = double>
class ITK_TEMPLATE_EXPORT MaskResampleImageFilter : public ImageToImageFilter<TInputImage, TOutputImage>
{
public:
  ITK_DISALLOW_COPY_AND_MOVE(MaskResampleImageFilter);

  using Self = MaskResampleImageFilter;
  using Superclass = ImageToImageFilter<TInputImage, TOutputImage>;
  using Pointer = SmartPointer<Self>;
  using ConstPointer = SmartPointer<const Self>;
  itkNewMacro(Self);
  itkTypeMacro(MaskResampleImageFilter, ImageToImageFilter);

  static constexpr unsigned int ImageDimension = TOutputImage::ImageDimension;
  using OutputImageRegionType = typename Superclass::OutputImageRegionType;
  using InputImageType = TInputImage;
  using OutputImageType = TOutputImage;
  using MaskImageType = TMaskImage;
  using PixelType = typename TOutputImage::PixelType;
  using TransformType = Transform<TInterpolatorPrecisionType, ImageDimension, ImageDimension>;
  using InterpolatorType = InterpolateImageFunction<TInputImage, TInterpolatorPrecisionType>;
  using SizeType = Size<ImageDimension>;
  using IndexType = typename TOutputImage::IndexType;
  using SpacingType = typename TOutputImage::SpacingType;
  using PointType = typename TOutputImage::PointType;
  using DirectionType = typename TOutputImage::DirectionType;

  itkSetObjectMacro(Transform, TransformType);
  itkGetModifiableObjectMacro(Transform, TransformType);
  itkSetObjectMacro(Interpolator, InterpolatorType);
  itkGetModifiableObjectMacro(Interpolator, InterpolatorType);
  itkSetMacro(Size, SizeType);
  itkGetConstReferenceMacro(Size, SizeType);
  itkSetMacro(DefaultPixelValue, PixelType);
  itkGetConstReferenceMacro(DefaultPixelValue, PixelType);
  itkSetMacro(OutputSpacing, SpacingType);
  virtual void
  SetOutputSpacing(const double * spacing)
  {
    this->SetOutputSpacing(SpacingType(spacing));
  }
  itkGetConstReferenceMacro(OutputSpacing, SpacingType);
  itkSetMacro(OutputOrigin, PointType);
  virtual void
  SetOutputOrigin(const double * origin)
  {
    this->SetOutputOrigin(PointType(origin));
  }
  itkGetConstReferenceMacro(OutputOrigin, PointType);
  itkSetMacro(OutputDirection, DirectionType);
  itkGetConstReferenceMacro(OutputDirection, DirectionType);
  itkSetMacro(OutputStartIndex, IndexType);
  itkGetConstReferenceMacro(OutputStartIndex, IndexType);
  itkGetConstObjectMacro(ReferenceImage, TOutputImage);
  itkSetMacro(UseReferenceImage, bool);
  itkBooleanMacro(UseReferenceImage);
  itkGetConstMacro(UseReferenceImage, bool);

  /** Includes the transform's and the interpolator's modification times. */
  ModifiedTimeType
  GetMTime() const override;

  /** Assigned directly; indexed like the output. */
  typename MaskImageType::Pointer Mask;

protected:
  MaskResampleImageFilter();
  ~MaskResampleImageFilter() override = default;

  void
  PrintSelf(std::ostream & os, Indent indent) const override;
  void
  GenerateOutputInformation() override;
  void
  GenerateInputRequestedRegion() override;
  void
  BeforeThreadedGenerateData() override;
  void
  DynamicThreadedGenerateData(const OutputImageRegionType & region) override;
  void
  AfterThreadedGenerateData() override;
  void
  VerifyInputInformation() ITKv5_CONST override
  {}

  void
  LinearThreadedGenerateData(const OutputImageRegionType & region);
  void
  NonlinearThreadedGenerateData(const OutputImageRegionType & region);

private:
  // Interpolated value clamped into the pixel type's range (integers truncate toward zero).
  static PixelType
  CastPixel(double value);
  // Drops what lies below 2^-26 of a continuous index's fraction.
  template<typename TContinuousIndex>
  static void
  Truncate(TContinuousIndex & index);
  // The input voxel at `index`, or the default value outside the input's buffer.
  PixelType
  InputOrDefault(const TInputImage & input, const IndexType & index) const;
  // The interpolated value at `index`, or the default value outside the interpolator's buffer.
  template<typename TContinuousIndex>
  PixelType
  InterpolatedOrDefault(const TContinuousIndex & index) const;
  // Fills `region` line by line along x: startLine(index) at each line's first voxel, then each
  // voxel from voxel(index, background), background where the mask is set; reports the progress.
  template<typename TStartLine, typename TVoxel>
  void
  ResampleLines(const OutputImageRegionType & region, TStartLine && startLine, TVoxel && voxel);

  typename TOutputImage::ConstPointer m_ReferenceImage;
  SizeType                            m_Size;
  typename TransformType::Pointer     m_Transform;
  typename InterpolatorType::Pointer  m_Interpolator;
  PixelType                           m_DefaultPixelValue;
  SpacingType                         m_OutputSpacing;
  PointType                           m_OutputOrigin;
  DirectionType                       m_OutputDirection;
  IndexType                           m_OutputStartIndex;
  bool                                m_UseReferenceImage{ false };
};

extern template class MaskResampleImageFilter<RegFloatImageType, RegFloatImageType, RegMaskImageType, double>;
extern template class MaskResampleImageFilter<RegLabelImageType, RegLabelImageType, RegMaskImageType, double>;
} // namespace itk

#endif
