// The text of the exception a registration call raises, for tests that check its message.
#ifndef ExceptionText_h
#define ExceptionText_h

#include "itkMacro.h"

#include <functional>
#include <string>

namespace regtest
{
/** The description of the toolkit exception `run` throws; empty when it throws none. */
inline std::string
Failure(const std::function<void()> & run)
{
  try
  {
    run();
  }
  catch (const itk::ExceptionObject & e)
  {
    return e.GetDescription();
  }
  return "";
}
} // namespace regtest

#endif
