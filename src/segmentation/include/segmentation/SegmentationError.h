#ifndef segmentation_SegmentationError_h
#define segmentation_SegmentationError_h

#include <itkMacro.h>

#include <string>

//! Raises the toolkit exception that the window layer turns into an alert. The description is the
//! message alone, so the alert reads as a sentence; `where` names the operation that refused.
[[noreturn]] inline void
ThrowSegmentationError(const char * where, const std::string & message)
{
  throw itk::ExceptionObject(__FILE__, __LINE__, message, where);
}

#endif
