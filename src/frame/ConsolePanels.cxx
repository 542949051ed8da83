// The configuration panels shown one at a time, the data panel of the chosen kind, and the secondary
// windows' buttons (input windows, raw parameters, demons).
#include "frame/BralokToolConsole.h"

#include "gui/TensorConsole.h"
#include "sliceview/fltkMyImageViewer.h"
#include "widgets/OperationGuard.h"

#include <FL/Fl.H>

void
BralokToolConsole::SwitchPanel(Fl_Group * target, SelectorVariant selector, bool hideDTIActiveGroup)
{
  // The old panel goes first, so switching to the current panel leaves it shown.
  if (m_CurrentPanel)
    m_CurrentPanel->hide();
  if (hideDTIActiveGroup && m_TensorConsole->m_ActiveGroup)
    m_TensorConsole->m_ActiveGroup->hide();
  target->show();
  m_CurrentPanel = target;
  switch (selector)
  {
    case SelectorHidden:
      m_SelectIOGroup->hide();
      break;
    case SelectorInput2Hidden:
      m_Op2->hide();
      break;
    case SelectorInput2HiddenThenHidden:
      m_Op2->hide();
      m_SelectIOGroup->hide();
      break;
    case SelectorShownInput2Hidden:
      m_SelectIOGroup->show();
      m_Op2->hide();
      break;
    case SelectorShown:
      m_SelectIOGroup->show();
      break;
    case SelectorUnchanged:
      break;
  }
}

void
BralokToolConsole::OnTipoProcesadoChange()
{
  Fl_Group * const panels[9] = { m_ScalarDataPanel,       m_TensorDataPanel,       m_ModelDataPanel,
                                 m_DWIDataPanel,          m_BasicOpDataPanel,      m_FilteringDataPanel,
                                 m_SegmentationDataPanel, m_RegistrationDataPanel, m_CameraLightsDataPanel };
  const int        row = m_tipoProcesado->value();
  if (row < 0 || row > 8)
    return;
  if (m_CurrentDataPanel)
    m_CurrentDataPanel->hide();
  panels[row]->show();
  m_CurrentDataPanel = panels[row];
}

void
BralokToolConsole::PreferencesButton(int row)
{
  SwitchPanel(m_PreferencesPanel, SelectorHidden);
  if (row == 0)
  {
    const bool on = m_checkbutton[0]->value() != 0;
    kelvix::RunOperation([&] { OnCheckButtonChange(on, 0); });
  }
}

void
BralokToolConsole::OnMainWindowClose()
{
  // The window manager's close is "Quit Kelvix", a read that runs ended with it; Escape, which FLTK
  // would also take as a close, must not end the session and lose the workspace: it cancels a read.
  if (Fl::event() == FL_SHORTCUT && Fl::event_key() == FL_Escape)
  {
    CancelRead();
    return;
  }
  Quit();
}

void
BralokToolConsole::OnShowScalarMagnitudes()
{
  if (m_CurrentPanel)
    m_CurrentPanel->hide();
  m_SelectIOGroup->show();
  m_TensorConsole->m_ScalarMagnitudesGroup->show();
  m_CurrentPanel = m_TensorConsole->m_ScalarMagnitudesGroup;
}

void
BralokToolConsole::AfterLoadSteps()
{
  if (m_CurrentPanel)
    m_CurrentPanel->hide();
  m_TensorConsole->m_TractographyGroup->show();
  m_CurrentPanel = m_TensorConsole->m_TractographyGroup;
  if (GreyViewerType * viewer = ActiveGreyViewer())
  {
    viewer->ViewClickedPoints(true);
    viewer->Update();
  }
}

void
BralokToolConsole::OnInputRowButton(bool on, int row)
{
  if (on && row >= 0 && row < NumberOfGreyRows)
    activeInput = static_cast<unsigned int>(row);
}

void
BralokToolConsole::OnExplore(int page)
{
  kelvix::RunOperation([&] {
    if (page == 1)
      LoadTensor();
    else
      Load();
    OnFileInputChange(page);
  });
}

void
BralokToolConsole::OnOpenRaw()
{
  kelvix::RunOperation([&] {
    Load();
    m_RawParametersWindow->show();
    LoadRaw();
  });
}

bool
BralokToolConsole::FileWindowMayRead()
{
  if (!kelvix::OperationRunning())
    return true;
  // The guard would drop the read: the window stays open with what was filled in, and says why.
  kelvix::ShowAlert("The file is not opened now: another file is being read or an operation runs. The window stays "
                    "open; press \"Ok\" again when it has ended.");
  return false;
}

bool
BralokToolConsole::TakeFileWindowChoice(Fl_Input * field, Fl_Choice * format)
{
  // The scalar and tensor windows share the current file name and format with every chooser of the
  // window: what is read is what this window shows, not what another window or a cancelled
  // "Explore..." left behind.
  if (format->value() < 1)
  {
    kelvix::ShowAlert(std::string("No file format: the name \"") + field->value() +
                      "\" does not tell it; choose one in \"File Format:\"");
    return false;
  }
  currentFileName = field->value();
  formatIndex = format->value();
  return true;
}

void
BralokToolConsole::OnScalarInputOk()
{
  if (!FileWindowMayRead())
    return;
  // The window stays open for the name it lacks: an empty field must not read the file named before.
  if (!m_InFilePageBrowser->value() || !*m_InFilePageBrowser->value())
  {
    kelvix::ShowAlert("No file name: type the name of an image file, or choose one with \"Explore...\"");
    return;
  }
  if (!TakeFileWindowChoice(m_InFilePageBrowser, m_InFilePageFormat))
    return;
  m_ScalarInputWindow->hide();
  kelvix::RunOperation([&] { Abrir(formatIndex); });
}

namespace
{
// Runs a load and then the after-load steps, unless the load was refused: a refused load (one that
// raised an alert, or could not start) changes nothing, the configuration area included.
template<typename F>
void
LoadThenAfterLoadSteps(BralokToolConsole & console, F && load)
{
  const unsigned long alerts = kelvix::AlertCount();
  if (kelvix::RunOperation(load) && kelvix::AlertCount() == alerts)
    console.AfterLoadSteps();
}
} // namespace

void
BralokToolConsole::OnTensorInputOk()
{
  if (!FileWindowMayRead())
    return;
  if (!m_InFilePageTensorBrowser->value() || !*m_InFilePageTensorBrowser->value())
  {
    kelvix::ShowAlert("No file name: type the name of a tensor file, or choose one with \"Explore...\"");
    return;
  }
  if (!TakeFileWindowChoice(m_InFilePageTensorBrowser, m_InFilePageTensorFormat))
    return;
  m_TensorInputWindow->hide();
  LoadThenAfterLoadSteps(*this, [&] { AbrirTensor(formatIndex); });
}

void
BralokToolConsole::OnDWIInputOk(bool process)
{
  if (!FileWindowMayRead())
    return;
  // The window stays open for the name it lacks.
  if (!m_InFilePageDWIBrowser->value() || !*m_InFilePageDWIBrowser->value())
  {
    kelvix::ShowAlert("No file name: type the name of a NRRD DWI file or of a DICOM folder, or choose one with "
                      "\"Explore...\"");
    return;
  }
  // The name the field shows is the one opened, whatever a chooser of another window (or a cancelled
  // "Explore...") left in the current file name since it was typed.
  currentFileName = m_InFilePageDWIBrowser->value();
  m_DWIInputWindow->hide();
  LoadThenAfterLoadSteps(*this, [&] {
    if (process)
      LoadGenericDWIandProcess();
    else
      LoadGenericDWI();
  });
}

void
BralokToolConsole::OnRawInputOk()
{
  if (!FileWindowMayRead())
    return;
  m_RawParametersWindow->hide();
  kelvix::RunOperation([&] { LoadRaw(currentFileName.c_str()); });
}

void
BralokToolConsole::OnDemonsApply()
{
  OnDemonsClose();
  kelvix::RunOperation([&] { RegisterMLDFilter(); });
}

void
BralokToolConsole::OnDemonsClose()
{
  m_DemonsPanel->hide();
  m_SelectIOGroup->hide();
}
