// The module's own filters, instantiated once here for the workstation's image types; their
// headers declare these instantiations extern.
#include "segmentation/classifyKNNCore.hxx"
#include "segmentation/voronoiFilter.hxx"

namespace itk
{
template class voronoiFilter<Image<int, 1>>;
template class classifyKNNCore<Image<float, 3>, Image<float, 3>>;
} // namespace itk
