// How the checks of outside files refuse one: the toolkit's exception, whose description the roads
// show as it stands. Every check raises its refusals through this one helper, so that they travel the
// same way wherever they are raised; a check that gathers a cause to put into a sentence of its own (a
// MetaImage or DICOM header, the walk of a legacy VTK file) raises it here too, and words the
// exception it catches.
#ifndef itkKelvixRefusal_h
#define itkKelvixRefusal_h

#include "itkMacro.h"

#include <string>

namespace itk
{

// Raises the toolkit's exception with `description`: the file and what is wrong with it, in the user's
// words (no class name, no object address).
[[noreturn]] inline void
Refuse(const std::string & description)
{
  throw ExceptionObject(__FILE__, __LINE__, description, ITK_LOCATION);
}

} // namespace itk

#endif
