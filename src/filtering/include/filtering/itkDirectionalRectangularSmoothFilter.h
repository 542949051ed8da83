#ifndef itkDirectionalRectangularSmoothFilter_h
#define itkDirectionalRectangularSmoothFilter_h

#include "filtering/FilteringTypes.h"

#include "itkImageToImageFilter.h"

namespace itk
{
/** \class DirectionalRectangularSmoothFilter
 * \brief Mean over a run of 2 Radius + 1 voxels along Direction.
 *
 * Zeros stand in for the positions outside the image and the divisor is always 2 Radius + 1, so
 * near the border the mean is pulled towards 0. Each output voxel is summed afresh in double.
 */
template<typename TInputImage, typename TOutputImage>
class ITK_TEMPLATE_EXPORT DirectionalRectangularSmoothFilter : public ImageToImageFilter<TInputImage, TOutputImage>
{
public:
  ITK_DISALLOW_COPY_AND_MOVE(DirectionalRectangularSmoothFilter);

  using Self = DirectionalRectangularSmoothFilter;
  using Superclass = ImageToImageFilter<TInputImage, TOutputImage>;
  using Pointer = SmartPointer<Self>;
  using ConstPointer = SmartPointer<const Self>;
  itkNewMacro(Self);
  itkTypeMacro(DirectionalRectangularSmoothFilter, ImageToImageFilter);
  using OutputImageRegionType = typename Superclass::OutputImageRegionType;

  itkSetMacro(Radius, unsigned int);
  itkGetConstReferenceMacro(Radius, unsigned int);
  itkSetMacro(Direction, unsigned int);
  itkGetConstReferenceMacro(Direction, unsigned int);

protected:
  DirectionalRectangularSmoothFilter() = default;
  ~DirectionalRectangularSmoothFilter() override = default;

  void
  PrintSelf(std::ostream & os, Indent indent) const override;
  void
  GenerateInputRequestedRegion() override;
  void
  DynamicThreadedGenerateData(const OutputImageRegionType & region) override;

private:
  unsigned int m_Radius{ 3 };
  unsigned int m_Direction{ 0 };
};

extern template class DirectionalRectangularSmoothFilter<FilteringImage3D, FilteringImage3D>;
} // namespace itk

#endif
