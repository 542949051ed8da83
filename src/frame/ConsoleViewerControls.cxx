// Viewer controls: slices and orientations that move together, the active row, the intensity and
// colour windows, the row toolbars and the preferences panel's viewer settings.
// VTK headers before the viewers' X11 headers.
#include <vtkCamera.h>

#include "ConsoleRowsSupport.h"

#include "frame/BralokToolConsole.h"

#include "sliceview/fltkMyColorImageViewer.h"
#include "sliceview/fltkMyImageViewer.h"
#include "view3d/Viewer3D.h"
#include "widgets/OperationGuard.h"

using namespace kelvix::rows;

// ---------------------------------------------------------------- slices and orientations

void
BralokToolConsole::RowViewChanged(void * link)
{
  // The pointer is one of the m_RowLinks entries registered in LinkRowControls. It carries both
  // the console and the row, so this plain function callback can reach the member that mirrors the
  // viewer's state.
  const RowLink * l = static_cast<const RowLink *>(link);
  l->console->SyncRowControls(l->row);
}

void
BralokToolConsole::LinkRowControls(bool link)
{
  // With link false, every viewer gets a null callback and null data, which detaches the controls.
  // Every row from NumberOfGreyRows on registers on the single colour viewer.
  for (int row = 0; row < NumberOfRows; ++row)
  {
    // The entry is rewritten even when unlinking. Viewers keep its address, so m_RowLinks must
    // outlive any linked viewer.
    m_RowLinks[row] = { this, row };
    void (*callback)(void *) = link ? &BralokToolConsole::RowViewChanged : nullptr;
    void * data = link ? &m_RowLinks[row] : nullptr;
    if (row < NumberOfGreyRows)
    {
      m_ImageViewer[row]->SliceCallBack(callback, data);
      m_ImageViewer[row]->OrientationCallBack(callback, data);
    }
    else
    {
      m_ColorViewer->SliceCallBack(callback, data);
      m_ColorViewer->OrientationCallBack(callback, data);
    }
    // Linking also pulls each row's current slice and orientation into its controls at once, so
    // the controls are right before the first callback fires.
    if (link)
      SyncRowControls(row);
  }
}

void
BralokToolConsole::SyncRowControls(int row)
{
  // The view and the GetNumSlices value, used here as the current slice, come from the grey viewer
  // for rows below NumberOfGreyRows, else from the colour viewer.
  if (row < 0 || row >= NumberOfRows)
    return;
  const SliceViewType & view =
    row < NumberOfGreyRows ? static_cast<const SliceViewType &>(*m_ImageViewer[row]) : *m_ColorViewer;
  const unsigned int slice =
    row < NumberOfGreyRows ? m_ImageViewer[row]->GetNumSlices() : m_ColorViewer->GetNumSlices();
  Fl_Valuator * slider = sliceNumberSlider[row];
  // The slider is touched only when its range or value differs. For a 40-slice view at slice 12,
  // the bounds become 0..39 and the value 12.
  if (slider->minimum() != 0 || slider->maximum() != LastSlice(view) || slider->value() != slice)
  {
    slider->bounds(0, LastSlice(view));
    slider->value(slice);
    slider->redraw();
  }
  // The choice holds "X", "Y" and "Z" once the controller has filled it.
  Fl_Choice * choice = m_Orientation[row];
  // Orientation modulo 3 gives the choice index 0-2. An FLTK choice's size counts its terminating
  // item, so size() > 3 means three items are present.
  const int   o = static_cast<int>(view.GetOrientation() % 3);
  if (choice->size() > 3 && choice->value() != o)
  {
    choice->value(o);
    choice->redraw();
  }
}

void
BralokToolConsole::OnSliceChange(unsigned int slice, unsigned int row)
{
  // Viewers showing volumes of one size move together, except in the 3+1 layout, where the three
  // grey rows show one volume along three different axes.
  const bool coupled = viewMode != ThreePlusOneMode;
  // The colour row moves its own viewer and slider. In coupled mode it also moves every grey
  // viewer of the same size.
  if (row == ColorRow)
  {
    m_ColorViewer->SelectSlice(slice);
    sliceNumberSlider[ColorRow]->value(slice);
    if (coupled)
      for (int r = 0; r < NumberOfGreyRows; ++r)
        if (SameSize(*m_ImageViewer[r], *m_ColorViewer))
        {
          m_ImageViewer[r]->SelectSlice(slice);
          sliceNumberSlider[r]->value(slice);
        }
    return;
  }
  // Rows past the grey rows that are not ColorRow are ignored.
  if (row >= NumberOfGreyRows)
    return;
  GreyViewerType * viewer = m_ImageViewer[row];
  // The source row's own slider is not set here. OnSliderMoved and StepSlice are the callers that
  // handle it.
  viewer->SelectSlice(slice);
  if (!coupled)
    return;
  // Same-size grey peers follow, with their sliders updated. The colour viewer follows last under
  // the same size test.
  for (unsigned int r = 0; r < NumberOfGreyRows; ++r)
    if (r != row && SameSize(*m_ImageViewer[r], *viewer))
    {
      m_ImageViewer[r]->SelectSlice(slice);
      sliceNumberSlider[r]->value(slice);
    }
  if (SameSize(*m_ColorViewer, *viewer))
  {
    m_ColorViewer->SelectSlice(slice);
    sliceNumberSlider[ColorRow]->value(slice);
  }
}

void
BralokToolConsole::OnOrientationChange(unsigned int row)
{
  if (row >= NumberOfRows)
    return;
  const int o = m_Orientation[row]->value();
  // Checked before any viewer changes, so a choice with no selection leaves every orientation as
  // it was.
  if (o < 0 || o > 2)
    return; // no item chosen
  if (row == ColorRow)
  {
    // The colour viewer keeps its slice after reorienting; only its slider range is refitted.
    m_ColorViewer->SetOrientation(o);
    sliceNumberSlider[ColorRow]->bounds(0, LastSlice(*m_ColorViewer));
    return;
  }
  // Each grey viewer reoriented here gets its slider range for the new axis and jumps to the
  // middle slice. With 64 slices the range is 0..63 and the slice 63/2 = 31, which the slider then
  // reads back.
  auto orient = [&](unsigned int r) {
    GreyViewerType * viewer = m_ImageViewer[r];
    viewer->SetOrientation(o);
    sliceNumberSlider[r]->bounds(0, LastSlice(*viewer));
    viewer->SelectSlice(LastSlice(*viewer) / 2);
    sliceNumberSlider[r]->value(viewer->GetNumSlices());
  };
  orient(row);
  // In the 3+1 layout the grey rows show different axes, so only the chosen row turns.
  if (viewMode == ThreePlusOneMode)
    return;
  // Same-size peers take the new orientation, and their choices show it, so coupled rows keep
  // slicing along one axis.
  for (unsigned int r = 0; r < NumberOfGreyRows; ++r)
    if (r != row && SameSize(*m_ImageViewer[r], *m_ImageViewer[row]))
    {
      orient(r);
      m_Orientation[r]->value(o);
    }
}

void
BralokToolConsole::OnCheckButtonChange(bool on, int row)
{
  // Only a check being turned on counts. The chosen row becomes activeInput, and every other row's
  // check is cleared, so at most one stays set.
  if (!on || row < 0 || row >= NumberOfRows)
    return;
  activeInput = static_cast<unsigned int>(row);
  for (int r = 0; r < NumberOfRows; ++r)
    if (r != row)
      m_checkbutton[r]->value(0);
}

// ---------------------------------------------------------------- viewer controls

void
BralokToolConsole::ZoomIn()
{
  // Only the four-view and 3-D-only layouts zoom from here; other modes ignore the request.
  if (viewMode == FourViewsMode)
  {
    // Only the grey viewers zoom from here: with the colour row active nothing changes.
    if (activeInput < NumberOfGreyRows)
      m_ImageViewer[activeInput]->ZoomIn();
  }
  else if (viewMode == View3DOnlyMode)
  {
    // The 3-D zoom factors 1.41 and 0.71 almost cancel (1.41 × 0.71 ≈ 1.001), so zooming in then
    // out restores the view closely.
    m_Viewer3D->GetDefaultCamera()->Zoom(1.41);
    m_Viewer3D->Update();
  }
}

void
BralokToolConsole::ZoomOut()
{
  if (viewMode == FourViewsMode)
  {
    // Only the grey viewers zoom from here: with the colour row active nothing changes.
    if (activeInput < NumberOfGreyRows)
      m_ImageViewer[activeInput]->ZoomOut();
  }
  else if (viewMode == View3DOnlyMode)
  {
    m_Viewer3D->GetDefaultCamera()->Zoom(0.71);
    m_Viewer3D->Update();
  }
}

void
BralokToolConsole::UpdateIntensityW(int row, float value)
{
  if (row < 0 || row >= NumberOfRows)
    return;
  // Every row's readout shows the value, but only grey viewers apply it as their windowing
  // minimum.
  sliderIWOutput[row]->value(value);
  if (row < NumberOfGreyRows)
    m_ImageViewer[row]->SetIntensityWindowingMin(value);
}

void
BralokToolConsole::UpdateIntensityL(int row, float value)
{
  if (row < 0 || row >= NumberOfRows)
    return;
  // Same split as UpdateIntensityW, applied to the windowing maximum.
  sliderILOutput[row]->value(value);
  if (row < NumberOfGreyRows)
    m_ImageViewer[row]->SetIntensityWindowingMax(value);
}

void
BralokToolConsole::ChangeViewerColorMode()
{
  if (activeInput >= NumberOfGreyRows)
    return; // the colour viewer has no colour table of its own
  m_ImageViewer[activeInput]->ChangeColorMode(m_colorMode->value());
  m_ImageViewer[activeInput]->Update();
}

void
BralokToolConsole::OnImageModeChange()
{
  const int mode = m_ImageMode->value();
  // Mode values outside 0-8, or a colour row as the active row, are ignored rather than cast to an
  // image mode.
  if (mode < 0 || mode > 8 || activeInput >= NumberOfGreyRows)
    return;
  m_ImageViewer[activeInput]->ImageMode(static_cast<itk::ImageModeType>(mode));
}
// ---------------------------------------------------------------- sliders and the active row

void
BralokToolConsole::OnSliderMoved(int row)
{
  // SliderSlice turns a negative slider value into 0 and truncates fractions before the coupled
  // slice change runs.
  const unsigned int slice = SliderSlice(sliceNumberSlider[row]);
  kelvix::RunOperation([&] { OnSliceChange(slice, static_cast<unsigned int>(row)); });
}

void
BralokToolConsole::StepSlice(int row, int delta)
{
  // The viewer knows its slice; the slider only mirrors it.
  const SliceViewType & view =
    row < NumberOfGreyRows ? static_cast<const SliceViewType &>(*m_ImageViewer[row]) : *m_ColorViewer;
  const unsigned int current =
    row < NumberOfGreyRows ? m_ImageViewer[row]->GetNumSlices() : m_ColorViewer->GetNumSlices();
  // Signed long arithmetic keeps a negative step from wrapping. With 40 slices at slice 39, a step
  // of +1 clamps to 39; with no slices, the target clamps to 0.
  const long count = static_cast<long>(kelvix::SliceCount(view));
  long       next = static_cast<long>(current) + delta;
  if (next > count - 1)
    next = count - 1;
  if (next < 0)
    next = 0;
  const auto slice = static_cast<unsigned int>(next);
  kelvix::RunOperation([&] { OnSliceChange(slice, static_cast<unsigned int>(row)); });
  // The row's slider is set after the change, because OnSliceChange does not update the source
  // grey row's slider.
  sliceNumberSlider[row]->value(slice);
}

void
BralokToolConsole::OnActiveWindowCheck(int row)
{
  const bool on = m_checkbutton[row]->value() != 0;
  kelvix::RunOperation([&] { OnCheckButtonChange(on, row); });
  // The row's slider set is shown only when its check turns on; unchecking leaves the sliders as
  // they are.
  if (on)
    ShowSliderSet(row);
}

void
BralokToolConsole::ShowSliderSet(int row)
{
  // Each viewer has its own window sliders stacked at one place; the colour viewer has only the
  // grey pair, and showing it leaves the colour-range sliders as they were.
  for (int k = 0; k < NumberOfRows; ++k)
  {
    // Every row's intensity pair and readouts are hidden except the chosen row's.
    Fl_Widget * grey[] = { sliderIW[k], sliderIL[k], sliderIWOutput[k], sliderILOutput[k] };
    for (Fl_Widget * w : grey)
      k == row ? w->show() : w->hide();
  }
  if (row < NumberOfGreyRows)
  {
    for (int k = 0; k < NumberOfGreyRows; ++k)
    {
      Fl_Widget * colour[] = { sliderCMin[k], sliderCMax[k], sliderCMinOutput[k], sliderCMaxOutput[k] };
      for (Fl_Widget * w : colour)
        k == row ? w->show() : w->hide();
    }
  }
}

// ---------------------------------------------------------------- row toolbars

namespace
{
// Runs `f` on the viewer of `row`: a grey viewer for rows 0-2, the colour viewer for row 3.
template<typename F>
void
ForViewer(BralokToolConsole & console, int row, F && f)
{
  // The generic lambda works because grey and colour viewers are separate types. Rows outside
  // 0..ColorRow do nothing.
  if (row >= 0 && row < BralokToolConsole::NumberOfGreyRows)
    f(*console.m_ImageViewer[row]);
  else if (row == BralokToolConsole::ColorRow)
    f(*console.m_ColorViewer);
}
} // namespace

void
BralokToolConsole::OnToggleDetails(int row)
{
  // Display toggles call Update so the change shows at once; the zoom handlers below leave
  // redrawing to the viewer.
  ForViewer(*this, row, [](auto & v) {
    v.ToggleDetails();
    v.Update();
  });
}

void
BralokToolConsole::OnToggleValue(int row)
{
  ForViewer(*this, row, [](auto & v) {
    v.ToggleValue();
    v.Update();
  });
}

void
BralokToolConsole::OnFlipVertical(int row)
{
  ForViewer(*this, row, [](auto & v) {
    v.ToggleFlipY();
    v.Update();
  });
}

void
BralokToolConsole::OnFlipHorizontal(int row)
{
  ForViewer(*this, row, [](auto & v) {
    v.ToggleFlipX();
    v.Update();
  });
}

void
BralokToolConsole::OnTransposeRow(int row)
{
  ForViewer(*this, row, [](auto & v) {
    v.ToggleTranspose();
    v.Update();
  });
}

void
BralokToolConsole::OnZoomInRow(int row)
{
  ForViewer(*this, row, [](auto & v) { v.ZoomIn(); });
}

void
BralokToolConsole::OnZoomOutRow(int row)
{
  ForViewer(*this, row, [](auto & v) { v.ZoomOut(); });
}

void
BralokToolConsole::OnUseColorTable(int row, bool on)
{
  // Only grey viewers have a colour table or anatomical letters, so the colour row is ignored.
  if (!IsGreyRow(row))
    return;
  m_ImageViewer[row]->UseColorTable(on);
  m_ImageViewer[row]->Update();
}

void
BralokToolConsole::OnToggleAnatomicalLetters(int row)
{
  if (!IsGreyRow(row))
    return;
  m_ImageViewer[row]->ToggleAnatomicalLetters();
  m_ImageViewer[row]->Update();
}

void
BralokToolConsole::OnColorMin(int row, double value)
{
  if (!IsGreyRow(row))
    return;
  // The viewer is changed first, then the readout beside the slider mirrors the value.
  m_ImageViewer[row]->SetColorMin(value);
  sliderCMinOutput[row]->value(value);
}

void
BralokToolConsole::OnColorMax(int row, double value)
{
  if (!IsGreyRow(row))
    return;
  m_ImageViewer[row]->SetColorMax(value);
  sliderCMaxOutput[row]->value(value);
}

// ---------------------------------------------------------------- preferences panel

GreyViewerType *
BralokToolConsole::ActiveGreyViewer()
{
  // Returns null when the colour row is active, which makes every preferences action below do
  // nothing.
  return activeInput < NumberOfGreyRows ? m_ImageViewer[activeInput] : nullptr;
}

namespace
{
// Runs `f` on the active grey viewer, if there is one.
template<typename F>
void
ForActiveGreyViewer(BralokToolConsole & console, F && f)
{
  if (GreyViewerType * v = console.ActiveGreyViewer())
    f(*v);
}
} // namespace

void
BralokToolConsole::OnPreferencesDetails(bool on)
{
  // Each preferences setting goes only to the active grey viewer, not to coupled peers.
  ForActiveGreyViewer(*this, [on](GreyViewerType & v) {
    v.ViewDetails(on);
    v.Update();
  });
}

void
BralokToolConsole::OnPreferencesValue(bool on)
{
  ForActiveGreyViewer(*this, [on](GreyViewerType & v) {
    v.ViewValue(on);
    v.Update();
  });
}

void
BralokToolConsole::OnPreferencesCrosshairs(bool on)
{
  ForActiveGreyViewer(*this, [on](GreyViewerType & v) {
    v.ViewCrosshairs(on);
    v.Update();
  });
}

void
BralokToolConsole::OnPreferencesColorTable(bool on)
{
  ForActiveGreyViewer(*this, [on](GreyViewerType & v) {
    v.UseColorTable(on);
    v.Update();
  });
}

void
BralokToolConsole::OnPreferencesCenter()
{
  ForActiveGreyViewer(*this, [](GreyViewerType & v) { v.CenterWindow(); });
}

void
BralokToolConsole::OnPreferencesShiftUp()
{
  ForActiveGreyViewer(*this, [](GreyViewerType & v) { v.ShiftUp(); });
}

void
BralokToolConsole::OnPreferencesShiftDown()
{
  ForActiveGreyViewer(*this, [](GreyViewerType & v) { v.ShiftDown(); });
}

void
BralokToolConsole::OnPreferencesShiftLeft()
{
  ForActiveGreyViewer(*this, [](GreyViewerType & v) { v.ShiftLeft(); });
}

void
BralokToolConsole::OnPreferencesShiftRight()
{
  ForActiveGreyViewer(*this, [](GreyViewerType & v) { v.ShiftRight(); });
}

void
BralokToolConsole::OnPreferencesTranspose()
{
  ForActiveGreyViewer(*this, [](GreyViewerType & v) {
    v.ToggleTranspose();
    v.Update();
  });
}

void
BralokToolConsole::OnPreferencesFlip(int axis)
{
  // Axis 0, 1 and 2 flip X, Y and Z. Any other value flips nothing but still updates the viewer.
  ForActiveGreyViewer(*this, [axis](GreyViewerType & v) {
    if (axis == 0)
      v.ToggleFlipX();
    else if (axis == 1)
      v.ToggleFlipY();
    else if (axis == 2)
      v.ToggleFlipZ();
    v.Update();
  });
}
