// The data panels: browser clicks, the volumes management (rename) window, the buttons that act on
// the selected scalar volume, model or DWI set, and the DTI menu actions on the workspace.
#include "frame/BralokToolConsole.h"

#include "gui/GuiSupport.h"
#include "gui/TensorConsole.h"
#include "view3d/Viewer3D.h"
#include "widgets/OperationGuard.h"

#include <vtkActor.h>

#include <algorithm>
#include <iostream>
#include <string>

namespace
{
// Shared by the scalar buttons, and also the text that NothingSelectedIn gives for any letter
// other than T, M or D.
const char * const NoScalarSelected = "No scalar volume selected: select one in the scalar data list";
const char * const NoDWISet = "No DWI set in the workspace: open one with \"Open DWI...\" in the File menu";

// What a button of a data list says when the list has no line selected, by the list's letter in the
// volumes management window ("S" scalar, "T" tensor, "M" model, "D" DWI).
const char *
NothingSelectedIn(char list)
{
  switch (list)
  {
    case 'T':
      return "No tensor volume selected: select one in the tensor data list";
    case 'M':
      return "No model selected: select one in the model data list";
    case 'D':
      return "No DWI set selected: select one in the DWI data list";
    default:
      return NoScalarSelected;
  }
}
} // namespace

// ---------------------------------------------------------------- selections

DataElementType *
BralokToolConsole::SelectedScalar()
{
  const int line = m_dataBrowser->value();
  if (line <= 0 || static_cast<std::size_t>(line) > m_VectorData.size() || !m_VectorData[line - 1].image)
    return nullptr;
  return &m_VectorData[line - 1];
}

DataModelElementType *
BralokToolConsole::SelectedModel()
{
  // Unlike the scalar and DWI lookups, this one accepts a row without checking its actor or poly
  // data; OnShowSelectedModel checks the actor itself.
  const int line = m_modeldataBrowser->value();
  if (line <= 0 || static_cast<std::size_t>(line) > m_VectorModelData.size())
    return nullptr;
  return &m_VectorModelData[line - 1];
}

DataDWIElementType *
BralokToolConsole::SelectedDWI()
{
  const int line = m_DWIdataBrowser->value();
  if (line <= 0 || static_cast<std::size_t>(line) > m_VectorDWIData.size() || !m_VectorDWIData[line - 1].image)
    return nullptr;
  return &m_VectorDWIData[line - 1];
}

void
BralokToolConsole::ReselectLine(Fl_Browser * browser)
{
  // A click on the empty part of a browser must not lose the selection shown.
  if (browser->value() > 0)
    browser->select(browser->value());
}

void
BralokToolConsole::ScalarBrowserClicked(Fl_Browser * browser)
{
  const int line = browser->value();
  std::cout << "valor " << line << std::endl;
  if (line > 0)
    browser->select(line);
}

// ---------------------------------------------------------------- renaming

void
BralokToolConsole::BeginRename(Fl_Browser * browser, const char * kind)
{
  // A null kind falls back to the scalar message.
  const int line = browser->value();
  if (line <= 0)
  {
    kelvix::ShowAlert(NothingSelectedIn(kind ? kind[0] : 'S'));
    return;
  }
  // Stores the 0-based index and the kind text, which OnRenameOk reads back once the window's OK
  // is pressed.
  NewNameIndex->value(line - 1);
  NewNameKind->value(kind);
  m_VolumesManagementWindow->show();
  // The edit box is filled with the line's current text, so the user edits the old name.
  NewNameEdit->value(browser->text(line));
  NewNameEdit->redraw();
}

void
BralokToolConsole::OnRenameOk()
{
  const char * kind = NewNameKind->value();
  const int    index = static_cast<int>(NewNameIndex->value());
  const char * name = NewNameEdit->value();
  // The window is hidden before any check, so an empty name closes it and leaves every name as it
  // was.
  m_VolumesManagementWindow->hide();
  if (!kind || !name || !*name)
    return;
  // Only the first letter of the kind chooses the list. The S, T and M cases leave the index check
  // to the rename methods.
  switch (kind[0])
  {
    case 'S':
      RenameScalar(index, name);
      break;
    case 'T':
      RenameTensor(index, name);
      break;
    case 'M':
      RenameModel(index, name);
      break;
    case 'D':
      // No controller operation renames a DWI set: the list renames it directly.
      if (index >= 0 && static_cast<std::size_t>(index) < m_VectorDWIData.size())
        m_VectorDWIData.rename(static_cast<unsigned>(index), name);
      break;
    default:
      break;
  }
}

// ---------------------------------------------------------------- scalar, tensor and model panels

void
BralokToolConsole::OnViewSelectedScalar()
{
  if (SelectedScalar())
    kelvix::RunOperation([&] { ViewData(static_cast<int>(activeInput), m_dataBrowser->value() - 1); });
  else
    kelvix::ShowAlert(NoScalarSelected);
}

void
BralokToolConsole::OnDeleteSelectedScalar()
{
  if (SelectedScalar())
    kelvix::RunOperation([&] { DeleteScalar(m_dataBrowser->value() - 1); });
  else
    kelvix::ShowAlert(NoScalarSelected);
}

void
BralokToolConsole::OnViewSelectedInAuxViewer()
{
  if (DataElementType * e = SelectedScalar())
    kelvix::RunOperation([&] { ShowImageOut(auxViewerCount, e->image); });
  else
    kelvix::ShowAlert(NoScalarSelected);
}

void
BralokToolConsole::OnShowIsosurfacePanel()
{
  // The panel comes forward all the same: its values can be set before a volume is chosen.
  if (!SelectedScalar())
    kelvix::ShowAlert(NoScalarSelected);
  SwitchPanel(m_IsosurfacePanel, SelectorShownInput2Hidden);
}

void
BralokToolConsole::OnMakeIsosurface()
{
  if (DataElementType * e = SelectedScalar())
    kelvix::RunOperation([&] { DoModel(e->image, e->name.c_str()); });
  else
    kelvix::ShowAlert(NoScalarSelected);
}

void
BralokToolConsole::PrintSelectedOrigin()
{
  // Nothing is printed and no alert is shown when no scalar volume is selected; only the first
  // three coordinates of the origin are printed.
  if (DataElementType * e = SelectedScalar())
  {
    const auto origin = e->image->GetOrigin();
    std::cout << "Origen:" << origin[0] << " " << origin[1] << " " << origin[2] << std::endl;
  }
}

void
BralokToolConsole::OnDeleteSelectedTensor()
{
  // Line n deletes tensor n - 1; only a line of 0 or less counts as no selection.
  if (m_tensordataBrowser->value() > 0)
    kelvix::RunOperation([&] { DeleteTensor(m_tensordataBrowser->value() - 1); });
  else
    kelvix::ShowAlert(NothingSelectedIn('T'));
}

void
BralokToolConsole::OnDeleteSelectedModel()
{
  if (m_modeldataBrowser->value() > 0)
    kelvix::RunOperation([&] { DeleteModel(m_modeldataBrowser->value() - 1); });
  else
    kelvix::ShowAlert(NothingSelectedIn('M'));
  // The 3D view is redrawn whether or not anything was deleted.
  Redraw3D();
}

void
BralokToolConsole::OnShowSelectedModel(bool shown)
{
  DataModelElementType * m = SelectedModel();
  if (!m)
  {
    kelvix::ShowAlert(NothingSelectedIn('M'));
    return;
  }
  // A model without an actor is skipped with no message.
  if (!m->actor)
    return;
  if (shown)
    m_Viewer3D->ShowModel(m->actor);
  else
    m_Viewer3D->HideModel(m->actor);
  m_Viewer3D->Update();
}

void
BralokToolConsole::OnHideAllModels()
{
  // Hides every model that has an actor; rows without one are skipped.
  for (std::size_t i = 0; i < m_VectorModelData.size(); ++i)
    if (m_VectorModelData[i].actor)
      m_Viewer3D->HideModel(m_VectorModelData[i].actor);
  m_Viewer3D->Update();
}

// ---------------------------------------------------------------- DWI sets and the DTI menu

void
BralokToolConsole::OnSelectedDWIBaseline()
{
  if (DataDWIElementType * d = SelectedDWI())
    kelvix::RunOperation([&] { m_TensorConsole->GetComponentFromDWI(d->image, 0); });
  else
    kelvix::ShowAlert(NothingSelectedIn('D'));
}

void
BralokToolConsole::OnEstimateSelectedDWI()
{
  if (DataDWIElementType * d = SelectedDWI())
    kelvix::RunOperation([&] { AppendEstimatedTensor(d->image); });
  else
    kelvix::ShowAlert(NothingSelectedIn('D'));
}

void
BralokToolConsole::OnFilterSelectedDWI()
{
  if (DataDWIElementType * d = SelectedDWI())
    kelvix::RunOperation([&] { m_TensorConsole->FilterDWI(d->image); });
  else
    kelvix::ShowAlert(NothingSelectedIn('D'));
}

void
BralokToolConsole::GetComponentAction()
{
  DataDWIElementType * d = SelectedDWI();
  if (!d)
  {
    kelvix::ShowAlert(NothingSelectedIn('D'));
    return;
  }
  const double       counter = m_DWIChannel->value();
  // A counter of 0 or less gives channel 0, and a fraction is truncated, so 2.7 gives channel 2.
  const unsigned int channel = counter > 0 ? static_cast<unsigned int>(counter) : 0u;
  // The set's stated image count and its real channel count may differ in a bad file: both bound it.
  const unsigned int channels = std::min(d->image->GetNumImages(), d->image->GetVectorLength());
  if (channel >= channels)
  {
    kelvix::ShowAlert("The DWI set \"" + d->name + "\" has no channel " + std::to_string(channel) +
                      (channels > 0 ? ": choose one from 0 to " + std::to_string(channels - 1) : ": it has none"));
    return;
  }
  kelvix::RunOperation([&] { m_TensorConsole->GetComponentFromDWI(d->image, channel); });
}

void
BralokToolConsole::DWIFilterAction()
{
  std::cout << "m_VectorDWIData.size: " << m_VectorDWIData.size() << std::endl;
  if (m_VectorDWIData.empty())
  {
    kelvix::ShowAlert(NoDWISet);
    return;
  }
  // Acts on the first DWI set in the list, not on the one selected in the DWI browser.
  kelvix::RunOperation([&] { m_TensorConsole->FilterDWI(m_VectorDWIData[0].image); });
}

void
BralokToolConsole::EstimateTensorAction()
{
  std::cout << "m_VectorDWIData.size: " << m_VectorDWIData.size() << std::endl;
  if (m_VectorDWIData.empty())
  {
    kelvix::ShowAlert(NoDWISet);
    return;
  }
  // Like DWIFilterAction, this uses the first DWI set and not the selected one.
  kelvix::RunOperation([&] { AppendEstimatedTensor(m_VectorDWIData[0].image); });
}

void
BralokToolConsole::AppendEstimatedTensor(DWImagesType::Pointer dwi)
{
  TensorImageType::Pointer tensor;
  ScalarImageType::Pointer t2;
  // The T2 volume the estimate returns is not added to the workspace.
  m_TensorConsole->EstimateTensor(dwi, tensor, t2, false);
  if (!tensor)
    return; // nothing estimated: the tensor list stays as it was
  // Each estimated tensor is added under the name "Tensor".
  AppendTensor(tensor, "Tensor");
}

void
BralokToolConsole::TensorMaskAction()
{
  const int line = m_tensordataBrowser->value();
  // Applies the same checks as SelectedScalar, but to the tensor list.
  if (line <= 0 || static_cast<std::size_t>(line) > m_VectorTensorData.size() || !m_VectorTensorData[line - 1].image)
  {
    kelvix::ShowAlert("No tensor volume selected: select one in the tensor data list");
    return;
  }
  kelvix::RunOperation([&] { m_TensorConsole->ApplyMask(m_VectorTensorData[line - 1].image); });
}

void
BralokToolConsole::ProjectAction()
{
  // With no model selected nothing happens and no alert is shown.
  if (DataModelElementType * m = SelectedModel())
    kelvix::RunOperation([&] { m_TensorConsole->ProjectROIsFromFibers(m->polyData); });
}
