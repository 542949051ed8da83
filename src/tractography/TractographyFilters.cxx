// The module's filter templates, instantiated once for the workstation's image types.
#include "tractography/itkgeodesicPath3D.hxx"

namespace itk
{
template class geodesicPath3D<Image<float, 3>, Image<float, 3>>;
} // namespace itk
