#ifndef itkAddVectorsFilter_h
#define itkAddVectorsFilter_h

#include "registration/RegistrationTypes.h"

#include "itkImageToImageFilter.h"

namespace itk
{
/** \class AddVectorsFilter
 * \brief Voxel-wise sum of two vector fields of the same size.
 */
template <typename TValue, unsigned int NDimension>
class ITK_TEMPLATE_EXPORT AddVectorsFilter
  : public ImageToImageFilter<Image<Vector<TValue, NDimension>, NDimension>,
                              Image<Vector<TValue, NDimension>, NDimension>>
{
public:
  ITK_DISALLOW_COPY_AND_MOVE(AddVectorsFilter);

  using ImageType = Image<Vector<TValue, NDimension>, NDimension>;
  using Self = AddVectorsFilter;
  using Superclass = ImageToImageFilter<ImageType, ImageType>;
  using Pointer = SmartPointer<Self>;
  using ConstPointer = SmartPointer<const Self>;
  itkNewMacro(Self);
  itkTypeMacro(AddVectorsFilter, ImageToImageFilter);
  using OutputImageRegionType = typename Superclass::OutputImageRegionType;

protected:
  AddVectorsFilter() { this->SetNumberOfRequiredInputs(2); }
  ~AddVectorsFilter() override = default;

  void
  GenerateInputRequestedRegion() override;
  void
  DynamicThreadedGenerateData(const OutputImageRegionType & region) override;
};

extern template class AddVectorsFilter<double, 3>;
} // namespace itk

#endif
