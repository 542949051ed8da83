// Exception text of the filtering module's own toolkit-style classes.
//
// ITK 5 formats its error macro as "ITK ERROR: Class(address): text"; the workstation's messages
// (shown verbatim in alerts) keep the older "itk::ERROR: " prefix.
#ifndef itkFilteringMacro_h
#define itkFilteringMacro_h

#include "itkMacro.h"

#include <sstream>

#define filteringExceptionMacro(x)                                                                                     \
  {                                                                                                                    \
    std::ostringstream filteringMessage_;                                                                              \
    filteringMessage_ << "itk::ERROR: " << this->GetNameOfClass() << "(" << static_cast<const void *>(this)            \
                      << "): " x;                                                                                      \
    ::itk::ExceptionObject filteringException_(__FILE__, __LINE__, filteringMessage_.str().c_str(), ITK_LOCATION);     \
    throw filteringException_;                                                                                         \
  }

#endif
