#ifndef KELVIX_WIDGETS_OPERATIONGUARD_H
#define KELVIX_WIDGETS_OPERATIONGUARD_H

#include "watch/ReadWatcher.h"

#include <functional>
#include <string>

namespace kelvix
{
// Operations run synchronously inside widget callbacks, and progress observers call Fl::check(), which
// delivers further clicks. RunOperation refuses to start a second operation while one runs, and turns
// any exception that escapes an operation into an alert instead of letting it unwind through FLTK.
// A mouse press that arrived while an operation ran is dropped however late the window reads it: a
// double click on an operation's button starts it once.

using AlertHandler = std::function<void(const std::string &)>;

// Replaces how alerts are shown (the default is fl_alert, or the standard error while no window of the
// program is shown; null restores it); returns the previous handler.
AlertHandler
SetAlertHandler(AlertHandler handler);

// Shows `message` through the current alert handler, as AlertText gives it.
void
ShowAlert(const std::string & message);

// The text an alert shows for `message`: the toolkit's class-and-address prefixes ("itk::ERROR:
// Class(0x...): ", "ITK ERROR: ") are taken out, since what follows them is the message, and lines
// wider than `maximumWidth` pixels of the alert's font are wrapped at blanks, and long paths after a
// '/', so that no alert is wider than the main window. `measure` gives a text's width in pixels; by
// default FLTK's measure in the alert's font, or seven pixels a character before a display is open.
std::string
AlertText(const std::string &                             message,
          int                                             maximumWidth = 600,
          const std::function<int(const std::string &)> & measure = nullptr);

// Alerts shown so far: an operation that raised none since it started has not been refused.
unsigned long
AlertCount();

// True while an operation started through RunOperation is running.
bool
OperationRunning();

// Runs `operation` unless another is running. Returns false when it was refused, or when it or a task
// it left (see WhenOperationEnds) threw. When it has finished and its tasks have run, the mouse presses
// that arrived meanwhile are dropped, and the releases of buttons pressed meanwhile reach them while
// the guard still refuses what they would start.
bool
RunOperation(const std::function<void()> & operation);

// Runs `task` when the running operation has finished, still inside its guard: once however many times
// it is given under the same `key` during that operation, in the order of the first giving. So an
// operation that adds many models to a view draws the view once, and a press that arrives during
// that drawing is dropped with the others. An exception of a task is alerted. With no operation
// running, `task` runs now.
void
WhenOperationEnds(const void * key, std::function<void()> task);

// Makes `display` show the reads of files the workstation reads itself (a points file, a prototypes
// file) from now on, as the main window shows the reads of the reader program, with its progress bar
// and its "Cancel"; it is called on the user-interface thread (null: none, as without a window).
// Returns the previous one. It must outlive the reads it shows.
ReadWatcher *
ShowFileReadsWith(ReadWatcher * display);

// One read of a file of the workstation's own, shown from its construction to its destruction. Without
// a display, or off the user-interface thread, it shows nothing and is never cancelled.
class ShownFileRead
{
public:
  explicit ShownFileRead(const std::string & file);
  ~ShownFileRead();
  ShownFileRead(const ShownFileRead &) = delete;
  ShownFileRead &
  operator=(const ShownFileRead &) = delete;

  // Shows `progress` (0 to 1); false once the user has cancelled the read.
  bool
  GoingOn(float progress);

  // The read gave nothing to take: it ends as a failed one does.
  void
  Refused()
  {
    m_Refused = true;
  }

private:
  ReadWatcher * m_Display;
  bool          m_Refused = false;
};
} // namespace kelvix

#endif
