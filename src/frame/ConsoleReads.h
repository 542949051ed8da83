#ifndef KELVIX_FRAME_CONSOLEREADS_H
#define KELVIX_FRAME_CONSOLEREADS_H

// The controller's display of reads of outside files (internal to the frame library).

#include "frame/BralokToolConsole.h"

#include "watch/ReadWatcher.h"

#include <string>
#include <vector>

class Fl_Menu_Item;
class Fl_Widget;

// Every read of an outside file, whatever road asked for it (a file window, a panel, the atlas folder,
// the 3-D view), shows in the main window from its first moment: the progress bar moves, the "Cancel"
// button stands where the logo is, and the window repaints and takes clicks and keys ten times a
// second at least, however long the reader says nothing. Reads on another thread are not shown.
// Meanwhile the commands that would open a file window are inactive: a name chosen in a window
// during the read could not be read and would be lost. A read that is cancelled or fails, or whose
// result is refused once it has ended, leaves the bar empty; one that succeeds leaves it full.
// The files the workstation reads itself (a points file, a prototypes file) show alike.
class BralokToolConsole::ReadDisplay : public kelvix::ReadWatcher
{
public:
  explicit ReadDisplay(BralokToolConsole & console);
  ~ReadDisplay() override;
  ReadDisplay(const ReadDisplay &) = delete;
  ReadDisplay &
  operator=(const ReadDisplay &) = delete;

  void
  Begin(const std::string & file) override;
  bool
  Cancelled(float progress) override;
  void
  End() override;
  void
  Refused() override;

  // A read is shown now.
  bool
  Showing() const
  {
    return m_Showing;
  }
  void
  Cancel()
  {
    m_Cancelled = m_Showing;
  }

private:
  // The active commands that open a file window are made inactive, and those made so active again.
  void
  DeactivateFileWindows();
  void
  ReactivateFileWindows();

  BralokToolConsole &         m_Console;
  bool                        m_Showing = false;
  bool                        m_Cancelled = false;
  int                         m_ExceptionsAtBegin = 0;
  std::vector<Fl_Widget *>    m_Deactivated;
  std::vector<Fl_Menu_Item *> m_DeactivatedItems;
};

#endif
