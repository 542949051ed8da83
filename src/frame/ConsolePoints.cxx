// The two "Points Management" panels: the clicked points of the active grey viewer (load, save, delete,
// clear, show), its region overlay (load, save, clear, show, opacity, make the workspace overlay its
// overlay) and its click mode. They keep nothing of their own beyond their widgets.
#include "ConsoleFilesSupport.h"

#include "formats/itkKelvixDataFile.h"
#include "sliceview/fltkMyImageViewer.h"

#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Counter.H>

void
BralokToolConsole::OnPointsLoad()
{
  GreyViewerType * viewer = ActiveGreyViewer();
  if (!viewer)
    return;
  const std::string name = fileChooser(kelvix::files::ChooserTitle, "*");
  if (name.empty())
    return; // a cancelled chooser keeps the points
  // Asked before it is opened: a pipe would block the window for good. The points stay.
  if (const std::string problem = itk::NonRegularFileProblem(name, "a points file"); !problem.empty())
  {
    kelvix::ShowAlert(problem);
    return;
  }
  // Inside the operation guard: the read shows in the window with its "Cancel", and a file of more
  // points than a viewer keeps is refused in words, the points unchanged.
  kelvix::RunOperation([&] {
    // A file that gives no point still empties the list, and the user hears why.
    if (const std::string nothingRead = viewer->loadClickedPoints(name); !nothingRead.empty())
      kelvix::ShowAlert(nothingRead);
    viewer->update();
  });
}

void
BralokToolConsole::OnPointsSave()
{
  GreyViewerType * viewer = ActiveGreyViewer();
  if (!viewer)
    return;
  const std::string name = fileChooser(kelvix::files::ChooserTitle, "*");
  if (!name.empty() && !viewer->saveClickedPointsStored(name))
    kelvix::ShowAlert("Cannot write the points to " + name);
}

void
BralokToolConsole::OnPointsDeleteLast()
{
  GreyViewerType * viewer = ActiveGreyViewer();
  if (viewer)
    viewer->DeleteNewestClickedPoint();
}

void
BralokToolConsole::OnPointsClear()
{
  if (GreyViewerType * viewer = ActiveGreyViewer())
    viewer->ClearClickedPoints();
}

void
BralokToolConsole::OnPointsVisible(bool shown)
{
  if (GreyViewerType * viewer = ActiveGreyViewer())
  {
    viewer->ViewClickedPoints(shown);
    viewer->update();
  }
}

void
BralokToolConsole::OnPointsClassValue()
{
  if (GreyViewerType * viewer = ActiveGreyViewer())
    viewer->ChangeActiveClass(static_cast<int>(m_ClassValue->value()));
}

void
BralokToolConsole::OnPointsRadius()
{
  if (GreyViewerType * viewer = ActiveGreyViewer())
  {
    const double radius = clickedRadius->value();
    viewer->SetClickRadius(radius > 0 ? static_cast<int>(static_cast<unsigned int>(radius)) : 0);
  }
}

void
BralokToolConsole::OnPointsApply(int panel, int action)
{
  if (action != 0)
  {
    // Closing hides the panel directly; the panel switch's current panel stays as it was.
    (panel == 1 ? m_PointsPanel1 : m_PointsPanel2)->hide();
    m_Op2->show();
    m_SelectIOGroup->hide();
  }
  if (action == 2)
    return;
  OnPointsClassValue();
  // The second panel's apply and close changes the class only.
  if (panel == 2 && action == 1)
    return;
  if (GreyViewerType * viewer = ActiveGreyViewer())
    m_NumPoints->value(static_cast<double>(viewer->GetNumberOfClickedPoints()));
}

void
BralokToolConsole::OnROIsLoad()
{
  if (ActiveGreyViewer())
    LoadOverlay(static_cast<int>(activeInput));
}

void
BralokToolConsole::OnROIsSave()
{
  if (ActiveGreyViewer())
    SaveOverlay();
}

void
BralokToolConsole::OnROIsClear()
{
  ClearOverlay();
}

void
BralokToolConsole::OnROIsSetOverlay()
{
  if (ActiveGreyViewer())
    SetOverlay(static_cast<int>(activeInput));
}

void
BralokToolConsole::OnOverlayVisible(bool shown)
{
  GreyViewerType * viewer = ActiveGreyViewer();
  if (!viewer)
    return;
  // The flag is read when the viewer draws (no overlay-visibility callback is set in this system).
  viewer->ViewOverlay(shown);
  viewer->redraw();
}

void
BralokToolConsole::OnOverlayOpacity(double opacity)
{
  if (GreyViewerType * viewer = ActiveGreyViewer())
    viewer->SetOverlayOpacity(static_cast<float>(opacity));
}

void
BralokToolConsole::OnClickModeCheck(bool pointMode)
{
  // The boxes show opposite states, but the viewer takes the clicked box's mode even when the click
  // unchecked it.
  Fl_Check_Button * clicked = pointMode ? m_click_mode : m_click_mode1;
  Fl_Check_Button * other = pointMode ? m_click_mode1 : m_click_mode;
  other->value(!clicked->value());
  if (GreyViewerType * viewer = ActiveGreyViewer())
    viewer->ClickMode(pointMode ? itk::CLICK_SELECT : itk::CLICK_PAINT);
}
