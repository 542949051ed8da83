// The module's filters are instantiated once here for the workstation's image types; their
// headers declare these instantiations extern.
#include "dti/itkComputeDTIScalars.hxx"
#include "dti/itkComputeRestrictedHistogram.hxx"
#include "dti/itkDTIEstimateTensorFilter.hxx"
#include "dti/itkLMMSEVectorImageFilter.hxx"
#include "dti/itkLMMSEVectorImageFilterStep.hxx"
#include "dti/itkOtsuStatistics.hxx"
#include "dti/itkOtsuThreshold.hxx"
#include "dti/itkThresholdToMaskImageFilter.hxx"

namespace itk
{
template class OtsuStatistics<DWImageType, DTIFloatImageType>;
template class OtsuThreshold<DTIFloatImageType, DTIFloatImageType>;
template class ComputeRestrictedHistogram<DTIFloatImageType, DTIFloatImageType>;
template class ThresholdToMaskImageFilter<DTIFloatImageType, DTIMaskImageType>;
// The estimator turns diffusion-weighted images into the tensor images that the scalar and colour
// filters below take as input.
template class DTIEstimateTensorFilter<DWImageType, DTITensorImageType>;
template class LMMSEVectorImageFilterStep<DWImageType, DWImageType>;
template class LMMSEVectorImageFilter<DWImageType, DWImageType>;
template class ComputeDTIScalars<DTITensorImageType, DTIFloatImageType>;
// ComputeColorOrientationIndex uses this instantiation.
template class ComputeColorOrientation<DTITensorImageType, DTIColorImageType>;
} // namespace itk
