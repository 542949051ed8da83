/*
 * Explicitly instantiates the DICOMtoDWIReader template for DWImages of floats in three
 * dimensions.
 */
#include "formats/itkDICOMtoDWIReader.hxx"

namespace itk
{
template class DICOMtoDWIReader<DWImages<float, 3>>;
} // namespace itk
