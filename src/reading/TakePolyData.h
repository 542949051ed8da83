// The workstation's side of poly data handed over (internal to the library).
#ifndef KELVIX_READING_TAKEPOLYDATA_H
#define KELVIX_READING_TAKEPOLYDATA_H

#include "reading/ReaderProcess.h"

#include <vtkPolyData.h>
#include <vtkSmartPointer.h>

#include <string>

namespace kelvix
{
namespace reading
{
// The poly data `description` gives, their values kept where `data` holds them. Raises
// std::runtime_error when the description or the values do not hold what they declare.
vtkSmartPointer<vtkPolyData>
TakeHandedOverPolyData(const std::string & description, const HandedOver & data);
} // namespace reading
} // namespace kelvix

#endif
