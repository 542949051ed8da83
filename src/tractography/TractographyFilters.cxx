// The tractography filters are instantiated once here for the workstation's image types; their
// headers declare these instantiations extern.
#include "tractography/itkAngleCoherenceFilter.hxx"
#include "tractography/itkBlockRegionFilterBase.hxx"
#include "tractography/itkCoherenceFilter.hxx"
#include "tractography/itkComputeMeasuresInRegions.hxx"
#include "tractography/itkCorrelationCoefficientFilter.hxx"
#include "tractography/itkTractography.hxx"
#include "tractography/itkgeodesicPath3D.hxx"

namespace itk
{
// Each line is an explicit instantiation definition: every member of the template is compiled here
// for these image types, which the headers' extern declarations rely on, so a new type combination
// used elsewhere needs its own line.
template class Tractography<kelvix::TensorImageType, kelvix::FiberIdImageType>;
template class ComputeMeasuresInRegions<kelvix::TensorImageType, kelvix::LabelImageType, kelvix::FloatImageType>;
// The block-region base is instantiated for both float and tensor input images.
template class BlockRegionFilterBase<kelvix::FloatImageType, kelvix::FloatImageType, kelvix::LabelImageType>;
template class BlockRegionFilterBase<kelvix::TensorImageType, kelvix::FloatImageType, kelvix::LabelImageType>;
template class CoherenceFilter<kelvix::FloatImageType, kelvix::FloatImageType, kelvix::LabelImageType>;
template class CorrelationCoefficientFilter<kelvix::FloatImageType, kelvix::FloatImageType, kelvix::LabelImageType>;
template class AngleCoherenceFilter<kelvix::TensorImageType, kelvix::LabelImageType, kelvix::FloatImageType>;
// This line names itk::Image<float, 3> directly instead of a kelvix alias.
template class geodesicPath3D<Image<float, 3>, Image<float, 3>>;
} // namespace itk
