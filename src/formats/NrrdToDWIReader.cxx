#include "formats/itkNrrdToDWIReader.h"

namespace itk
{
template class NrrdToDWIReader<DWImages<float, 3>>;
} // namespace itk
