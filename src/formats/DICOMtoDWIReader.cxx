/*
 * Compiles the reader template once, for three-dimensional float DWImages.
 */
#include "formats/itkDICOMtoDWIReader.h"

namespace itk
{
template class DICOMtoDWIReader<DWImages<float, 3>>;
} // namespace itk
