// The module's templates are instantiated once here for the workstation's image types; their headers
// declare these instantiations extern.
#include "registration/itkAddVectorsFilter.hxx"
#include "registration/itkBlockedRecursiveGaussianImageFilter.hxx"
#include "registration/itkComputeLCCFilter.hxx"
#include "registration/itkD3BSplineMaskTransform.hxx"
#include "registration/itkDemonsStepFilter.hxx"
#include "registration/itkFaDTIRegistration.hxx"
#include "registration/itkGaussianBlurFilter.hxx"
#include "registration/itkLocalMeanFilter.hxx"
#include "registration/itkMLD.hxx"
#include "registration/itkMaskBayesianRegularizationFilter.hxx"
#include "registration/itkMaskCCBlockMatchingFilter.hxx"
#include "registration/itkMaskResampleImageFilter.hxx"
#include "registration/itkModifiedLinearInterpolateImageFunction.hxx"
#include "registration/itkRecursiveGaussianGradientFilter.hxx"
#include "registration/itkSmoothFieldFilter.hxx"

namespace itk
{
template class BlockedRecursiveGaussianImageFilter<Image<double, 3>, Image<double, 3>>;
template class BlockedRecursiveGaussianImageFilter<Image<double, 3>, Image<float, 3>>;
template class BlockedRecursiveGaussianImageFilter<Image<float, 3>, Image<float, 3>>;
template class ModifiedLinearInterpolateImageFunction<RegDoubleImageType, double>;
template class ModifiedLinearInterpolateImageFunction<RegFloatImageType, double>;
template class GaussianBlurFilter<RegFieldImageType, RegFieldImageType>;
template class GaussianBlurFilter<RegPointImageType, RegPointImageType>;
template class SeparableBlurChainFilter<RegFieldImageType>;
template class SeparableBlurChainFilter<RegPointImageType>;
template class LocalMeanFilter<double, 3>;
template class AddVectorsFilter<double, 3>;
template class RecursiveGaussianGradientFilter<3>;
template class ComputeLCCFilter<3>;
template class ComputeCorrectionFilter<3>;
template class DemonsStepFilter<3>;
template class MLD<RegFloatImageType, RegFloatImageType>;
template class D3BSplineMaskTransform<double, 3>;
template class MaskCCBlockMatchingFilter<RegFloatImageType, RegFloatImageType, RegMaskImageType>;
template class MaskBayesianRegularizationFilter<RegMaskImageType, 3>;
template class MAPDisplacementFilter<Point<double, 3>, 3>;
template class MaskResampleImageFilter<RegFloatImageType, RegFloatImageType, RegMaskImageType, double>;
template class MaskResampleImageFilter<RegLabelImageType, RegLabelImageType, RegMaskImageType, double>;
template class FaDTIRegistration<RegTensorImageType, RegTensorImageType, RegLabelImageType>;
} // namespace itk
