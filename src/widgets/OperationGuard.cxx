#include "widgets/OperationGuard.h"

#include <FL/Fl.H>
#include <FL/fl_ask.H>
#include <itkMacro.h>

#include <exception>
#include <utility>

namespace
{
bool s_Running = false;

kelvix::AlertHandler& Handler()
{
  static kelvix::AlertHandler handler = [](const std::string& message) { fl_alert("%s", message.c_str()); };
  return handler;
}
} // namespace

namespace kelvix
{
AlertHandler SetAlertHandler(AlertHandler handler)
{
  AlertHandler previous = std::move(Handler());
  Handler() = handler ? std::move(handler)
                      : AlertHandler([](const std::string& message) { fl_alert("%s", message.c_str()); });
  return previous;
}

void ShowAlert(const std::string& message)
{
  Handler()(message);
}

bool OperationRunning()
{
  return s_Running;
}

bool RunOperation(const std::function<void()>& operation)
{
  if (s_Running)
  {
    fl_beep();
    return false;
  }
  struct Running
  {
    Running() { s_Running = true; }
    ~Running() { s_Running = false; }
  } running;
  try
  {
    operation();
    return true;
  }
  catch (const itk::ExceptionObject& e)
  {
    ShowAlert(e.GetDescription());
  }
  catch (const std::exception& e)
  {
    ShowAlert(e.what());
  }
  catch (...)
  {
    ShowAlert("Unknown error");
  }
  return false;
}
} // namespace kelvix
