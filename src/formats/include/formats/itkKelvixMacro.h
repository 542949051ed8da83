// Exception text of the workstation's own toolkit-style classes.
//
// ITK 5 formats its error macro as "ITK ERROR: Class(address): text"; the workstation's messages
// (shown verbatim in alerts, and matched by users' scripts) keep the older "itk::ERROR: " prefix.
#ifndef itkKelvixMacro_h
#define itkKelvixMacro_h

#include "itkMacro.h"

#include <sstream>

#define kelvixExceptionMacro(x)                                                                                        \
  {                                                                                                                    \
    std::ostringstream kelvixMessage_;                                                                                 \
    kelvixMessage_ << "itk::ERROR: " << this->GetNameOfClass() << "(" << static_cast<const void *>(this) << "): " x;   \
    ::itk::ExceptionObject kelvixException_(__FILE__, __LINE__, kelvixMessage_.str().c_str(), ITK_LOCATION);           \
    throw kelvixException_;                                                                                            \
  }

#endif
