/*
 * Two progress displays. fltk::ProgressBar observes an ITK process object's progress events and
 * moves its slider. kelvix::ProgressDisplay remembers a value from any thread and shows it only on
 * the user-interface thread. Both call Fl::check() after drawing, so the window repaints and takes
 * clicks while the work goes on.
 */
#include "widgets/ProgressBar.h"

#include "widgets/ProgressDisplay.h"
#include "widgets/UserInterfaceThread.h"

#include <FL/Fl.H>
#include <FL/Fl_Valuator.H>
#include <itkProcessObject.h>

#include <typeinfo>

namespace fltk
{
ProgressBar::ProgressBar(int x, int y, int w, int h, const char * label)
    : Fl_Slider(x, y, w, h, label)
    , m_RedrawCommand(RedrawCommandType::New())
{
  m_RedrawCommand->SetCallbackFunction(this, &ProgressBar::ProcessEvent);
  // Both overloads are set: the command calls the first for a non-const caller and the second for
  // a const one, and each ends in ConstProcessEvent.
  m_RedrawCommand->SetCallbackFunction(this, &ProgressBar::ConstProcessEvent);
}

ProgressBar::~ProgressBar() = default;

void
ProgressBar::Observe(itk::Object * object)
{
  if (object)
    object->AddObserver(itk::ProgressEvent(), m_RedrawCommand);
}

void
ProgressBar::ProcessEvent(itk::Object * caller, const itk::EventObject & event)
{
  ConstProcessEvent(caller, event);
}

void
ProgressBar::ConstProcessEvent(const itk::Object * caller, const itk::EventObject & event)
{
  // typeid compares exact types, so events derived from ProgressEvent are ignored.
  if (typeid(event) != typeid(itk::ProgressEvent))
    return;
  const auto * process = dynamic_cast<const itk::ProcessObject *>(caller);
  // Off the user-interface thread the progress is dropped, not stored.
  if (!process || !kelvix::OnUserInterfaceThread())
    return;
  value(process->GetProgress());
  redraw();
  Fl::check();
}
} // namespace fltk

namespace kelvix
{
bool
ProgressDisplay::Show(float v)
{
  // This is stored before the thread check, so a report from a pool thread still updates
  // LastValue.
  m_Last.store(v, std::memory_order_relaxed);
  if (!OnUserInterfaceThread())
    return false;
  if (m_Percent)
    m_Percent->value(v);
  if (m_Bar)
  {
    m_Bar->value(v);
    m_Bar->redraw();
  }
  Fl::check();
  return true;
}
} // namespace kelvix
