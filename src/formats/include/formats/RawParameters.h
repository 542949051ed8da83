#ifndef KELVIX_FORMATS_RAWPARAMETERS_H
#define KELVIX_FORMATS_RAWPARAMETERS_H

#include <itkCommonEnums.h>

namespace kelvix
{
// The raw window's values as typed: dimensions (fractions dropped, negative values giving 0), voxel
// sizes (a size that is not positive keeps 1), the component type and the byte order row (1 little
// endian, anything else big endian).
struct RawParameters
{
  double               dimensions[3] = { 0, 0, 0 };
  double               spacing[3] = { 1, 1, 1 };
  itk::IOComponentEnum componentType = itk::IOComponentEnum::UNKNOWNCOMPONENTTYPE;
  int                  byteOrderRow = -1;
};
} // namespace kelvix

#endif
