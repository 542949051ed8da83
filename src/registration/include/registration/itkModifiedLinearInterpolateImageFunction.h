#ifndef itkModifiedLinearInterpolateImageFunction_h
#define itkModifiedLinearInterpolateImageFunction_h

#include "registration/RegistrationTypes.h"

#include "itkLinearInterpolateImageFunction.h"

namespace itk
{
/** \class ModifiedLinearInterpolateImageFunction
 * \brief Trilinear interpolation that answers every point, extending the image by its border voxels.
 *
 * Every physical point counts as inside the buffer, so a warp filter never writes its padding value;
 * a point beyond the half-voxel band around the buffer is clamped onto that band first, so it takes the
 * value of the nearest border voxel (per axis). Inside the buffer this is ordinary trilinear
 * interpolation. The continuous-index and index forms of IsInsideBuffer keep the toolkit's tests.
 */
template<typename TInputImage, typename TCoordRep = double>
class ITK_TEMPLATE_EXPORT ModifiedLinearInterpolateImageFunction
    : public LinearInterpolateImageFunction<TInputImage, TCoordRep>
{
public:
  ITK_DISALLOW_COPY_AND_MOVE(ModifiedLinearInterpolateImageFunction);

  using Self = ModifiedLinearInterpolateImageFunction;
  using Superclass = LinearInterpolateImageFunction<TInputImage, TCoordRep>;
  using Pointer = SmartPointer<Self>;
  using ConstPointer = SmartPointer<const Self>;
  itkNewMacro(Self);
  itkTypeMacro(ModifiedLinearInterpolateImageFunction, LinearInterpolateImageFunction);

  using OutputType = typename Superclass::OutputType;
  using InputImageType = typename Superclass::InputImageType;
  using IndexType = typename Superclass::IndexType;
  using PointType = typename Superclass::PointType;
  using ContinuousIndexType = typename Superclass::ContinuousIndexType;
  static constexpr unsigned int ImageDimension = Superclass::ImageDimension;

  using Superclass::IsInsideBuffer;

  /** Every point is answered. */
  bool
  IsInsideBuffer(const PointType &) const override
  {
    return true;
  }

  OutputType
  EvaluateAtContinuousIndex(const ContinuousIndexType & index) const override;

protected:
  ModifiedLinearInterpolateImageFunction() = default;
  ~ModifiedLinearInterpolateImageFunction() override = default;
};

extern template class ModifiedLinearInterpolateImageFunction<RegDoubleImageType, double>;
extern template class ModifiedLinearInterpolateImageFunction<RegFloatImageType, double>;
} // namespace itk

#endif
