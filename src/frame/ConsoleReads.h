#ifndef KELVIX_FRAME_CONSOLEREADS_H
#define KELVIX_FRAME_CONSOLEREADS_H

// The controller's display of reads of outside files (internal to the frame library).

#include "frame/BralokToolConsole.h"

#include "reading/ReaderProcess.h"

#include <string>

// Every read of an outside file, whatever road asked for it (a file window, a panel, the atlas folder,
// the 3-D view), shows in the main window from its first moment: the progress bar moves, the "Cancel"
// button stands where the logo is, and the window repaints and takes clicks and keys ten times a
// second at least, however long the reader says nothing. Reads on another thread are not shown.
class BralokToolConsole::ReadDisplay : public kelvix::reading::ReadWatcher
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
  GoingOn(float progress) override;
  void
  End() override;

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
  BralokToolConsole & m_Console;
  bool                m_Showing = false;
  bool                m_Cancelled = false;
};

#endif
