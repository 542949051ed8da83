#include "widgets/OperationGuard.h"
#include "widgets/UserInterfaceThread.h"

#include <FL/Fl.H>
#include <FL/fl_ask.H>
#include <FL/fl_draw.H>
#include <FL/x.H>
#include <itkMacro.h>

#include <exception>
#include <iostream>
#include <regex>
#include <sstream>
#include <utility>
#include <vector>

namespace
{
bool                  s_Running = false;
unsigned long         s_Alerts = 0;
kelvix::ReadWatcher * s_FileReadDisplay = nullptr;

struct EndTask
{
  const void *          key;
  std::function<void()> task;
};
std::vector<EndTask> s_EndTasks;

// Breaks `word`, wider than `width`, after its '/' characters (or anywhere, for a run without one)
// into pieces that fit.
std::vector<std::string>
BreakWord(const std::string & word, int width, const std::function<int(const std::string &)> & measure)
{
  std::vector<std::string> pieces;
  std::string              current;
  for (std::size_t i = 0; i < word.size();)
  {
    // The next run up to and including a '/' (or the rest of the word).
    std::size_t end = word.find('/', i);
    end = end == std::string::npos ? word.size() : end + 1;
    std::string run = word.substr(i, end - i);
    i = end;
    if (!current.empty() && measure(current + run) > width)
    {
      pieces.push_back(current);
      current.clear();
    }
    current += run;
    // A run wider than the line by itself is cut where it stops fitting.
    while (measure(current) > width && current.size() > 1)
    {
      std::size_t fit = 1;
      while (fit < current.size() && measure(current.substr(0, fit + 1)) <= width)
        ++fit;
      pieces.push_back(current.substr(0, fit));
      current.erase(0, fit);
    }
  }
  if (!current.empty())
    pieces.push_back(current);
  return pieces;
}

// The alert dialog, while a window of the program is shown. Once none is (the user has quit, and a
// read cancelled by the quit still reports), a dialog would keep the ending session from ending: the
// message goes to the standard error.
void
DefaultAlert(const std::string & message)
{
  if (Fl::first_window())
    fl_alert("%s", message.c_str());
  else
    std::cerr << message << std::endl;
}

kelvix::AlertHandler &
Handler()
{
  static kelvix::AlertHandler handler = DefaultAlert;
  return handler;
}
} // namespace

namespace kelvix
{
AlertHandler
SetAlertHandler(AlertHandler handler)
{
  AlertHandler previous = std::move(Handler());
  Handler() = handler ? std::move(handler) : AlertHandler(DefaultAlert);
  return previous;
}

std::string
AlertText(const std::string & message, int maximumWidth, const std::function<int(const std::string &)> & measure)
{
  static const std::regex toolkitPrefix(
    R"((itk::ERROR|ITK ERROR): ([A-Za-z_][A-Za-z0-9_:<>, ]*\(0x[0-9a-fA-F]+\): )?)");
  std::string                                   text = std::regex_replace(message, toolkitPrefix, "");
  const std::function<int(const std::string &)> width = measure ? measure : [](const std::string & t) {
    if (!fl_display)
      return static_cast<int>(7 * t.size());
    // FLTK's alert uses the normal size until a size is set (-1).
    fl_font(fl_message_font_, fl_message_size_ > 0 ? fl_message_size_ : FL_NORMAL_SIZE);
    return static_cast<int>(fl_width(t.c_str()) + 0.5);
  };
  std::ostringstream                            wrapped;
  std::istringstream                            lines(text);
  std::string                                   line;
  bool                                          firstLine = true;
  while (std::getline(lines, line))
  {
    if (!firstLine)
      wrapped << '\n';
    firstLine = false;
    std::string current;
    std::size_t i = 0;
    while (i <= line.size())
    {
      // Words keep the blanks in front of them, so that a line's own indentation stays.
      std::size_t end = line.find(' ', i + (i < line.size() && line[i] == ' ' ? 1 : 0));
      end = end == std::string::npos ? line.size() : end;
      std::string word = line.substr(i, end - i);
      i = end == line.size() ? line.size() + 1 : end;
      if (width(current + word) <= maximumWidth)
      {
        current += word;
        continue;
      }
      if (!current.empty())
      {
        wrapped << current << '\n';
        current.clear();
        if (!word.empty() && word[0] == ' ')
          word.erase(0, 1);
      }
      std::vector<std::string> pieces = BreakWord(word, maximumWidth, width);
      for (std::size_t p = 0; p + 1 < pieces.size(); ++p)
        wrapped << pieces[p] << '\n';
      current = pieces.empty() ? std::string() : pieces.back();
    }
    wrapped << current;
  }
  return wrapped.str();
}

void
ShowAlert(const std::string & message)
{
  ++s_Alerts;
  Handler()(AlertText(message));
}

unsigned long
AlertCount()
{
  return s_Alerts;
}

bool
OperationRunning()
{
  return s_Running;
}

namespace
{
// Runs `operation`, turning what escapes it into an alert; false when something did.
bool
Alerting(const std::function<void()> & operation)
{
  try
  {
    operation();
    return true;
  }
  catch (const itk::ExceptionObject & e)
  {
    ShowAlert(e.GetDescription());
  }
  catch (const std::exception & e)
  {
    ShowAlert(e.what());
  }
  catch (...)
  {
    ShowAlert("Unknown error");
  }
  return false;
}

// Which events of the queue DropButtonEventsOfTheOperation takes out.
struct ButtonEventsBefore
{
  unsigned long fence;    // the serial of the first request after the operation
  bool          releases; // besides the presses
};

// A press (or, when asked, a release) of a mouse button, not a wheel step, that the server made before
// the request of serial `fence`: every event carries the serial of the last request the server had
// handled when it made the event.
Bool
IsButtonEventBefore(Display *, XEvent * event, XPointer which)
{
  const auto & w = *reinterpret_cast<const ButtonEventsBefore *>(which);
  if (event->type != ButtonPress && (event->type != ButtonRelease || !w.releases))
    return False;
  if (event->xbutton.button < Button1 || event->xbutton.button > Button3)
    return False;
  // Serials grow and wrap around; what counts is which comes first.
  return static_cast<long>(event->xany.serial - w.fence) < 0 ? True : False;
}

// Called at the end of an operation, inside its guard. A press made while it ran may still wait in the
// queue (the window reads events only when something calls Fl::check(), and the last such call may
// have been drawing when the press came): it is taken out, so that the release that follows it finds
// no pressed button and calls nothing. When a press did reach a widget during the operation, the
// releases made meanwhile are handed over now, so that the callback of that widget's release is
// refused here; otherwise they stay in the queue, in their order.
void
DropButtonEventsOfTheOperation()
{
  if (!fl_display)
    return;
  // XSync's own request takes the next serial, and it returns once the server has handled it: every
  // event made before then is in the queue.
  ButtonEventsBefore which{ NextRequest(fl_display), Fl::pushed() != nullptr };
  XSync(fl_display, False);
  XEvent event;
  while (XCheckIfEvent(fl_display, &event, IsButtonEventBefore, reinterpret_cast<XPointer>(&which)))
    if (event.type == ButtonRelease)
      fl_handle(event);
}
} // namespace

bool
RunOperation(const std::function<void()> & operation)
{
  if (s_Running)
  {
    fl_beep();
    return false;
  }
  struct Running
  {
    Running() { s_Running = true; }
    ~Running()
    {
      s_EndTasks.clear();
      s_Running = false;
    }
  } running;
  bool        done = Alerting(operation);
  std::size_t next = 0;
  do
  {
    // A task may leave another, and so may a widget that a release reaches.
    for (; next < s_EndTasks.size(); ++next)
    {
      const std::function<void()> task = s_EndTasks[next].task;
      done = Alerting(task) && done;
    }
    DropButtonEventsOfTheOperation();
  } while (next < s_EndTasks.size());
  return done;
}

void
WhenOperationEnds(const void * key, std::function<void()> task)
{
  if (!s_Running)
  {
    task();
    return;
  }
  for (const EndTask & pending : s_EndTasks)
    if (pending.key == key)
      return;
  s_EndTasks.push_back({ key, std::move(task) });
}

ReadWatcher *
ShowFileReadsWith(ReadWatcher * display)
{
  ReadWatcher * previous = s_FileReadDisplay;
  s_FileReadDisplay = display;
  return previous;
}

ShownFileRead::ShownFileRead(const std::string & file)
    : m_Display(OnUserInterfaceThread() ? s_FileReadDisplay : nullptr)
{
  if (m_Display)
    m_Display->Begin(file);
}

ShownFileRead::~ShownFileRead()
{
  if (!m_Display)
    return;
  m_Display->End();
  if (m_Refused)
    m_Display->Refused();
}

bool
ShownFileRead::GoingOn(float progress)
{
  return !m_Display || !m_Display->Cancelled(progress);
}
} // namespace kelvix
