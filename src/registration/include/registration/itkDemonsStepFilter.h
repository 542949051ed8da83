#ifndef itkDemonsStepFilter_h
#define itkDemonsStepFilter_h

#include "registration/itkAddVectorsFilter.h"
#include "registration/itkComputeLCCFilter.h"
#include "registration/itkLocalMeanFilter.h"
#include "registration/itkModifiedLinearInterpolateImageFunction.h"
#include "registration/itkRecursiveGaussianGradientFilter.h"
#include "registration/itkGaussianBlurFilter.h"

#include "itkMultiplyImageFilter.h"
#include "itkSquareImageFilter.h"
#include "itkWarpImageFilter.h"

namespace itk
{
/** \class DemonsStepFilter
 * \brief One demons step: field' = E(field + Phi(C(grad M', LCC(F, M')))).
 *
 * Inputs: 0 the fixed level image F, 1 the local mean of F, 2 the local mean of F^2, 3 the moving level
 * image M. The current field (Field, physical displacements on F's grid) warps M into M'; the
 * local-correlation force and the gradient of M' give the update, which the fluid smoothing (Fluid,
 * radii SigmaFluid) regularises before it is added, and the elastic smoothing (Elastic, radii
 * SigmaElastic) regularises the sum. The output is the next field, a new image on every update, on F's
 * origin, spacing and direction over the region of Field.
 */
template<unsigned int NDimension>
class ITK_TEMPLATE_EXPORT DemonsStepFilter
    : public ImageToImageFilter<Image<double, NDimension>, Image<Vector<double, 3>, NDimension>>
{
public:
  ITK_DISALLOW_COPY_AND_MOVE(DemonsStepFilter);

  using ImageType = Image<double, NDimension>;
  using FieldType = Image<Vector<double, 3>, NDimension>;
  using Self = DemonsStepFilter;
  using Superclass = ImageToImageFilter<ImageType, FieldType>;
  using Pointer = SmartPointer<Self>;
  using ConstPointer = SmartPointer<const Self>;
  itkNewMacro(Self);
  itkTypeMacro(DemonsStepFilter, ImageToImageFilter);
  using SizeType = Size<NDimension>;

  itkSetMacro(Lambda, double);
  itkGetConstMacro(Lambda, double);
  itkSetMacro(SigmaElastic, SizeType);
  itkGetConstMacro(SigmaElastic, SizeType);
  itkSetMacro(SigmaFluid, SizeType);
  itkGetConstMacro(SigmaFluid, SizeType);
  itkSetMacro(SigmaStats, double);
  itkGetConstMacro(SigmaStats, double);
  itkSetMacro(SigmaGradient, double);
  itkGetConstMacro(SigmaGradient, double);

  /** Written directly by the driver before every update. */
  bool                        m_Elastic{ true };
  bool                        m_Fluid{ false };
  typename FieldType::Pointer m_Field;

protected:
  DemonsStepFilter();
  ~DemonsStepFilter() override = default;

  void
  PrintSelf(std::ostream & os, Indent indent) const override;
  void
  GenerateOutputInformation() override;
  void
  GenerateInputRequestedRegion() override;
  void
  GenerateData() override;

private:
  using WarpType = WarpImageFilter<ImageType, ImageType, FieldType>;
  using InterpolatorType = ModifiedLinearInterpolateImageFunction<ImageType, double>;
  using MeanType = LocalMeanFilter<double, NDimension>;
  using SquareType = SquareImageFilter<ImageType, ImageType>;
  using MultiplyType = MultiplyImageFilter<ImageType, ImageType, ImageType>;
  using GradientType = RecursiveGaussianGradientFilter<NDimension>;
  using LCCType = ComputeLCCFilter<NDimension>;
  using CorrectionType = ComputeCorrectionFilter<NDimension>;
  using AddType = AddVectorsFilter<double, NDimension>;
  // One separable smoothing: passes along x, y and z with one kernel radius each (SmoothFieldFilter's
  // chain, wired into this pipeline so that each pass's input is freed as soon as the pass is done).
  using BlurType = GaussianBlurFilter<FieldType, FieldType>;
  using BlurPasses = typename BlurType::Pointer[3];

  double   m_Lambda{ 1.0 };
  SizeType m_SigmaElastic;
  SizeType m_SigmaFluid;
  double   m_SigmaStats{ 4.141 };
  double   m_SigmaGradient{ 0.577 };

  typename WarpType::Pointer       m_WarpFilter;
  typename LCCType::Pointer        m_LCCFilter;
  typename MeanType::Pointer       m_MeanM;
  typename MeanType::Pointer       m_MeanM2;
  typename SquareType::Pointer     m_SquareFilter;
  typename MeanType::Pointer       m_MeanFM;
  typename MultiplyType::Pointer   m_MultiplyFilter;
  typename GradientType::Pointer   m_GradientFilter;
  typename CorrectionType::Pointer m_CorrectionFilter;
  typename AddType::Pointer        m_AddFilter;
  BlurPasses                       m_FluidPasses;
  BlurPasses                       m_ElasticPasses;

  static void
  ConnectPasses(BlurPasses & passes, const SizeType & radius, const FieldType * input);
};

extern template class DemonsStepFilter<3>;
} // namespace itk

#endif
