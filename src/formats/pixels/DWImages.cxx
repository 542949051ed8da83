#include "formats/itkDWImages.hxx"

namespace itk
{
template class DWImages<float, 3>;
} // namespace itk
