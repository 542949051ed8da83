#ifndef KELVIX_FORMATS_DETAILREFUSAL_H
#define KELVIX_FORMATS_DETAILREFUSAL_H

// The checks written in the workstation's namespace (the TIFF, picture and NIfTI checks, internal to
// the file roads) refuse a file as every check does: through itk::Refuse.

#include "formats/itkKelvixRefusal.h"

namespace kelvix
{
namespace detail
{
using itk::Refuse;
} // namespace detail
} // namespace kelvix

#endif
