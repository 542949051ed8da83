#ifndef itkAddVectorsFilter_h
#define itkAddVectorsFilter_h

#include "registration/RegistrationTypes.h"

#include "itkInPlaceImageFilter.h"

namespace itk
{
/** \class AddVectorsFilter
 * \brief Voxel-wise sum of two vector fields of the same size.
 *
 * With InPlace on, the sum is written into input 0's buffer (off by default).
 */
template<typename TValue, unsigned int NDimension>
class ITK_TEMPLATE_EXPORT AddVectorsFilter
    : public InPlaceImageFilter<Image<Vector<TValue, NDimension>, NDimension>,
                                Image<Vector<TValue, NDimension>, NDimension>>
{
public:
  ITK_DISALLOW_COPY_AND_MOVE(AddVectorsFilter);

  using ImageType = Image<Vector<TValue, NDimension>, NDimension>;
  using Self = AddVectorsFilter;
  using Superclass = InPlaceImageFilter<ImageType, ImageType>;
  using Pointer = SmartPointer<Self>;
  using ConstPointer = SmartPointer<const Self>;
  itkNewMacro(Self);
  itkTypeMacro(AddVectorsFilter, InPlaceImageFilter);
  using OutputImageRegionType = typename Superclass::OutputImageRegionType;

protected:
  AddVectorsFilter()
  {
    this->SetNumberOfRequiredInputs(2);
    this->InPlaceOff();
  }
  ~AddVectorsFilter() override = default;

  void
  GenerateInputRequestedRegion() override;
  void
  DynamicThreadedGenerateData(const OutputImageRegionType & region) override;
};

extern template class AddVectorsFilter<double, 3>;
} // namespace itk

#endif
