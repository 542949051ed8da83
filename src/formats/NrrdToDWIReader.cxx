#include "formats/itkNrrdToDWIReader.hxx"

namespace itk
{
template class NrrdToDWIReader<DWImages<float, 3>>;
} // namespace itk
