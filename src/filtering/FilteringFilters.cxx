// The module's filters are instantiated once here for the workstation's image types; their
// headers declare these instantiations extern.
#include "filtering/itkASR1DThomasFilter.hxx"
#include "filtering/itkASRCrossDerivativesFilter.hxx"
#include "filtering/itkASRFilter.hxx"
#include "filtering/itkASRNDThomasFilter.hxx"
#include "filtering/itkCoefficientOfVariationToDiffusionTerm.hxx"
#include "filtering/itkComputeCoefficientOfVariation.hxx"
#include "filtering/itkComputeDiffusionTensorFilter.hxx"
#include "filtering/itkComputeDiffusionTermFilter.hxx"
#include "filtering/itkD1ForwardDifferencesFilter.hxx"
#include "filtering/itkDPAD1DThomasFilter.hxx"
#include "filtering/itkDPADFilter.hxx"
#include "filtering/itkDPADNDThomasFilter.hxx"
#include "filtering/itkDiffusionFilterBase.hxx"
#include "filtering/itkDiffusionStepFilterBase.hxx"
#include "filtering/itkDirectionalRectangularSmoothFilter.hxx"
#include "filtering/itkEigenValueCorrectionFilter.hxx"
#include "filtering/itkForwardDifferencesFilter.hxx"
#include "filtering/itkIterativeDiffusionFilterBase.hxx"
#include "filtering/itkPartialsToTensorFilter.hxx"
#include "filtering/itkSRADDiffusionTensorFilter.hxx"
#include "filtering/itkSRADFilter.hxx"
#include "filtering/itkSRADNDThomasFilter.hxx"
#include "filtering/itkScaleGrayLevelFilter.hxx"
#include "filtering/itkThomasAxisFilterBase.hxx"
#include "filtering/itkWienerFilter.hxx"

namespace itk
{
template class DiffusionFilterBase<FilteringImage3D, FilteringImage3D>;
template class DiffusionFilterBase<FilteringImage2D, FilteringImage2D>;
template class IterativeDiffusionFilterBase<FilteringImage3D, FilteringImage3D>;
template class IterativeDiffusionFilterBase<FilteringImage2D, FilteringImage2D>;
template class DiffusionStepFilterBase<FilteringImage3D, FilteringImage3D, FilteringImage3D>;
template class DiffusionStepFilterBase<FilteringImage3D, FilteringImage3D, TADTensorImage3D>;
template class DiffusionStepFilterBase<FilteringImage2D, FilteringImage2D, TADTensorImage2D>;
template class ThomasAxisFilterBase<FilteringImage3D, FilteringImage3D, FilteringImage3D>;
template class ThomasAxisFilterBase<FilteringImage3D, FilteringImage3D, TADTensorImage3D>;
template class ThomasAxisFilterBase<FilteringImage2D, FilteringImage2D, TADTensorImage2D>;

template class ScaleGrayLevelFilter<FilteringImage3D, FilteringImage3D>;
template class SRADDiffusionTensorFilter<FilteringImage3D, FilteringImage3D>;
template class SRADNDThomasFilter<FilteringImage3D, FilteringImage3D>;
template class SRADFilter<FilteringImage3D, FilteringImage3D>;

template class DirectionalRectangularSmoothFilter<FilteringImage3D, FilteringImage3D>;
template class ComputeCoefficientOfVariation<FilteringImage3D, FilteringImage3D>;
template class CoefficientOfVariationToDiffusionTerm<FilteringImage3D, FilteringImage3D>;
template class ComputeDiffusionTermFilter<FilteringImage3D, FilteringImage3D>;
template class DPAD1DThomasFilter<FilteringImage3D, FilteringImage3D>;
template class DPADNDThomasFilter<FilteringImage3D, FilteringImage3D>;
template class D1ForwardDifferencesFilter<FilteringImage3D, FilteringImage3D>;
template class ForwardDifferencesFilter<FilteringImage3D, FilteringImage3D>;
template class DPADFilter<FilteringImage3D, FilteringImage3D>;

template class WienerFilter<FilteringImage3D, FilteringImage3D>;

template class EigenValueCorrectionFilter<FilteringImage3D, FilteringImage3D>;
template class EigenValueCorrectionFilter<FilteringImage2D, FilteringImage2D>;
template class PartialsToTensorFilter<TADGradientImage<3>, TADTensorImage3D>;
template class PartialsToTensorFilter<TADGradientImage<2>, TADTensorImage2D>;
template class ComputeDiffusionTensorFilter<FilteringImage3D, TADTensorImage3D>;
template class ComputeDiffusionTensorFilter<FilteringImage2D, TADTensorImage2D>;
template class ASRCrossDerivativesFilter<FilteringImage3D, FilteringImage3D>;
template class ASRCrossDerivativesFilter<FilteringImage2D, FilteringImage2D>;
template class ASR1DThomasFilter<FilteringImage3D, FilteringImage3D>;
template class ASR1DThomasFilter<FilteringImage2D, FilteringImage2D>;
template class ASRNDThomasFilter<FilteringImage3D, FilteringImage3D>;
template class ASRNDThomasFilter<FilteringImage2D, FilteringImage2D>;
template class ASRFilter<FilteringImage3D, FilteringImage3D>;
template class ASRFilter<FilteringImage2D, FilteringImage2D>;
} // namespace itk
