#include "ConsoleReads.h"

#include "widgets/ProgressBar.h"
#include "widgets/ProgressDisplay.h"
#include "widgets/UserInterfaceThread.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Slider.H>
#include <FL/Fl_Value_Output.H>

BralokToolConsole::ReadDisplay::ReadDisplay(BralokToolConsole & console)
    : m_Console(console)
{
  kelvix::reading::WatchReads(this);
}

BralokToolConsole::ReadDisplay::~ReadDisplay() { kelvix::reading::WatchReads(nullptr); }

void
BralokToolConsole::ReadDisplay::Begin(const std::string &)
{
  if (!kelvix::OnUserInterfaceThread())
    return;
  m_Showing = true;
  m_Cancelled = false;
  // In the logo's place, wherever the window's size has put it.
  Fl_Widget * logo = m_Console.m_LogoBox;
  m_Console.m_CancelReadButton->resize(logo->x(), logo->y(), logo->w(), logo->h());
  logo->hide();
  m_Console.m_CancelReadButton->show();
  kelvix::ProgressDisplay(m_Console.m_ProgressBar, m_Console.m_ProgressCounter).Show(0.0f);
}

bool
BralokToolConsole::ReadDisplay::GoingOn(float progress)
{
  if (!m_Showing || !kelvix::OnUserInterfaceThread())
    return false;
  // Repaints the window and hands it the clicks and keys that came: a "Cancel" among them.
  kelvix::ProgressDisplay(m_Console.m_ProgressBar, m_Console.m_ProgressCounter).Show(progress * 100.0f);
  return m_Cancelled;
}

void
BralokToolConsole::ReadDisplay::End()
{
  if (!m_Showing || !kelvix::OnUserInterfaceThread())
    return;
  m_Showing = false;
  m_Cancelled = false;
  m_Console.m_CancelReadButton->hide();
  m_Console.m_LogoBox->show();
}

void
BralokToolConsole::CancelRead()
{
  if (m_ReadDisplay)
    m_ReadDisplay->Cancel();
}
