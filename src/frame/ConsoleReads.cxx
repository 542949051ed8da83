#include "ConsoleReads.h"

#include "gui/BasicOpConsole.h"
#include "gui/FilteringConsole.h"
#include "gui/SegmentationConsole.h"
#include "reading/ReaderProcess.h"
#include "sliceview/DataRange.h"
#include "widgets/OperationGuard.h"
#include "widgets/ProgressBar.h"
#include "widgets/ProgressDisplay.h"
#include "widgets/UserInterfaceThread.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Slider.H>
#include <FL/Fl_Menu_Item.H>
#include <FL/Fl_Value_Output.H>

#include <exception>

BralokToolConsole::ReadDisplay::ReadDisplay(BralokToolConsole & console)
    : m_Console(console)
{
  kelvix::reading::WatchReads(this);
  kelvix::ShowFileReadsWith(this);
  // The range of a large volume a viewer is given, scanned after its read (or a filter) ended: the bar
  // shows the wait, and the window answers meanwhile.
  itk::SetRangeScanWait([this](float done) {
    if (kelvix::OnUserInterfaceThread())
      kelvix::ProgressDisplay(m_Console.m_ProgressBar, m_Console.m_ProgressCounter).Show(done * 100.0f);
  });
}

BralokToolConsole::ReadDisplay::~ReadDisplay()
{
  itk::SetRangeScanWait(nullptr);
  kelvix::reading::WatchReads(nullptr);
  kelvix::ShowFileReadsWith(nullptr);
}

void
BralokToolConsole::ReadDisplay::Begin(const std::string &)
{
  if (!kelvix::OnUserInterfaceThread())
    return;
  m_Showing = true;
  m_Cancelled = false;
  m_ExceptionsAtBegin = std::uncaught_exceptions();
  DeactivateFileWindows();
  // In the logo's place, wherever the window's size has put it.
  Fl_Widget * logo = m_Console.m_LogoBox;
  m_Console.m_CancelReadButton->resize(logo->x(), logo->y(), logo->w(), logo->h());
  logo->hide();
  m_Console.m_CancelReadButton->show();
  kelvix::ProgressDisplay(m_Console.m_ProgressBar, m_Console.m_ProgressCounter).Show(0.0f);
}

bool
BralokToolConsole::ReadDisplay::Cancelled(float progress)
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
  // Called on the way out of the read: an exception on its way says it was cancelled or failed. One
  // that succeeded ends full, whether its reader told its progress or not (poly data say none).
  kelvix::ProgressDisplay(m_Console.m_ProgressBar, m_Console.m_ProgressCounter)
    .Show(std::uncaught_exceptions() > m_ExceptionsAtBegin ? 0.0f : 100.0f);
  ReactivateFileWindows();
  m_Console.m_CancelReadButton->hide();
  m_Console.m_LogoBox->show();
}

void
BralokToolConsole::ReadDisplay::Refused()
{
  if (kelvix::OnUserInterfaceThread())
    kelvix::ProgressDisplay(m_Console.m_ProgressBar, m_Console.m_ProgressCounter).Show(0.0f);
}

void
BralokToolConsole::ReadDisplay::DeactivateFileWindows()
{
  BralokToolConsole & c = m_Console;
  for (Fl_Menu_Item * item : c.FileMenuItems())
    if (item->active())
    {
      item->deactivate();
      m_DeactivatedItems.push_back(item);
    }
  for (Fl_Widget * button : c.FileControls())
    if (button->active())
    {
      button->deactivate();
      m_Deactivated.push_back(button);
    }
  c.BralokToolMainMenu->redraw();
}

void
BralokToolConsole::ReadDisplay::ReactivateFileWindows()
{
  for (Fl_Menu_Item * item : m_DeactivatedItems)
    item->activate();
  for (Fl_Widget * button : m_Deactivated)
    button->activate();
  m_DeactivatedItems.clear();
  m_Deactivated.clear();
  m_Console.BralokToolMainMenu->redraw();
}

void
BralokToolConsole::CancelRead()
{
  if (m_ReadDisplay)
    m_ReadDisplay->Cancel();
}

std::vector<Fl_Menu_Item *>
BralokToolConsole::FileMenuItems()
{
  return { OpenMenuItem,       OpenTensorMenuItem,  OpenDWIMenuItem,     OpenRawMenuItem, OpenModelMenuItem,
           OpenFibersMenuItem, SaveMenuItem,        SaveModelMenuItem,   SaveAsMenuItem,  SaveTensorVTKMenuItem,
           SaveTensorMenuItem, SaveOverlayMenuItem, LoadOverlayMenuItem, SaveDWIMenuItem };
}

std::vector<Fl_Widget *>
BralokToolConsole::FileControls()
{
  std::vector<Fl_Widget *> controls = { m_PointsLoad1, m_PointsSave1, m_PointsLoad2,
                                        m_PointsSave2, m_ROIsLoad,    m_ROIsSave };
  for (const std::vector<Fl_Widget *> & panel :
       { m_BasicOpConsole->FileControls(), m_FilteringConsole->FileControls(), m_SegmentationConsole->FileControls() })
    controls.insert(controls.end(), panel.begin(), panel.end());
  return controls;
}
