#ifndef itkComputeDTIScalars_h
#define itkComputeDTIScalars_h

#include "dti/DTITypes.h"

#include "itkImageToImageFilter.h"

namespace itk
{
/** \class ComputeDTIScalars
 * \brief One scalar measure per voxel of a tensor volume.
 *
 * ScalarMeasure: 0 FA, 1 RA, 2..4 the eigenvalues from largest to smallest, 5 MD, 6..11 the
 * components xx, xy, xz, yy, yz, zz, 12 Cl, 13 Cp, 14 Cs (the shape measures normalised by the
 * largest eigenvalue), above 14 zero. Eigenvalues, MD and components keep the tensor's scale.
 */
template<typename TInputImage, typename TOutputImage>
class ITK_TEMPLATE_EXPORT ComputeDTIScalars : public ImageToImageFilter<TInputImage, TOutputImage>
{
public:
  ITK_DISALLOW_COPY_AND_MOVE(ComputeDTIScalars);

  using Self = ComputeDTIScalars;
  using Superclass = ImageToImageFilter<TInputImage, TOutputImage>;
  using Pointer = SmartPointer<Self>;
  using ConstPointer = SmartPointer<const Self>;
  itkNewMacro(Self);
  itkTypeMacro(ComputeDTIScalars, ImageToImageFilter);
  using OutputImageRegionType = typename Superclass::OutputImageRegionType;
  using TensorType = typename TInputImage::PixelType;

  itkSetMacro(ScalarMeasure, unsigned int);
  itkGetConstMacro(ScalarMeasure, unsigned int);

  /** The measure `code` of one tensor, in double. */
  static double
  ComputeMeasure(const TensorType & tensor, unsigned int code);

protected:
  ComputeDTIScalars() = default;
  ~ComputeDTIScalars() override = default;

  void
  PrintSelf(std::ostream & os, Indent indent) const override
  {
    Superclass::PrintSelf(os, indent);
    os << indent << "ScalarMeasure: " << m_ScalarMeasure << std::endl;
  }
  void
  DynamicThreadedGenerateData(const OutputImageRegionType & region) override;

private:
  unsigned int m_ScalarMeasure{ 0 };
};

extern template class ComputeDTIScalars<DTITensorImageType, DTIFloatImageType>;

/** \class ComputeColorOrientation
 * \brief Colour-orientation map: the principal eigenvector's absolute components weighted by FA,
 * (|e1x| FA, |e1y| FA, |e1z| FA), with the tensor volume's geometry.
 */
template<typename TInputImage, typename TOutputImage>
class ITK_TEMPLATE_EXPORT ComputeColorOrientation : public ImageToImageFilter<TInputImage, TOutputImage>
{
public:
  ITK_DISALLOW_COPY_AND_MOVE(ComputeColorOrientation);

  using Self = ComputeColorOrientation;
  using Superclass = ImageToImageFilter<TInputImage, TOutputImage>;
  using Pointer = SmartPointer<Self>;
  using ConstPointer = SmartPointer<const Self>;
  itkNewMacro(Self);
  itkTypeMacro(ComputeColorOrientation, ImageToImageFilter);
  using OutputImageRegionType = typename Superclass::OutputImageRegionType;

protected:
  ComputeColorOrientation() = default;
  ~ComputeColorOrientation() override = default;

  void
  GenerateOutputInformation() override;
  void
  DynamicThreadedGenerateData(const OutputImageRegionType & region) override;
};

extern template class ComputeColorOrientation<DTITensorImageType, DTIColorImageType>;
} // namespace itk

#endif
