// The view area's layouts: four 2-D views, the 3-D view alone, three 2-D views beside the 3-D view,
// and one quadrant enlarged over the whole area.
#include "ConsoleRowsSupport.h"

#include "frame/BralokToolConsole.h"

#include "sliceview/fltkMyColorImageViewer.h"
#include "sliceview/fltkMyImageViewer.h"
#include "view3d/Viewer3D.h"
#include "widgets/OperationGuard.h"

#include <FL/Fl.H>

using namespace kelvix::rows;

// Fl::check lets pending resizes settle before init_sizes records the children's current geometry
// as the group's base, so a later window resize scales from this layout and not the previous one;
// the second check lets the redraw happen.
void
BralokToolConsole::FinishLayoutChange()
{
  Fl::check();
  m_ViewsGroup->init_sizes();
  m_ViewsGroup->redraw();
  Fl::check();
}

void
BralokToolConsole::ViewMode4x2D()
{
  // While a quadrant is enlarged, layout switches are ignored; ShowColorRow restores the quadrant
  // first.
  if (enlargedRow != -1)
    return;
  viewMode = FourViewsMode;
  m_View3DGroup->hide();
  m_ViewSplitGroup->show();
  for (GreyViewerType * viewer : m_ImageViewer)
    viewer->show();
  m_QuadrantGroup[ColorRow]->show();
  m_ColorViewer->show();
  m_ViewerToolbar[ColorRow]->show();
  FinishLayoutChange();
}

void
BralokToolConsole::ViewMode3D()
{
  if (enlargedRow != -1)
    return;
  viewMode = View3DOnlyMode;
  m_View3DGroup->resize(m_FullAreaBox->x(), m_FullAreaBox->y(), m_FullAreaBox->w(), m_FullAreaBox->h());
  m_ViewSplitGroup->hide();
  for (GreyViewerType * viewer : m_ImageViewer)
    viewer->hide();
  m_ColorViewer->hide();
  LayOut3DToolbar();
  m_Viewer3D->ResetView();
  m_View3DGroup->show();
  FinishLayoutChange();
}

void
BralokToolConsole::ViewMode3_1()
{
  if (enlargedRow != -1)
    return;
  viewMode = ThreePlusOneMode;
  // Here the 3-D view takes the colour quadrant's home box, which is why the colour row is hidden
  // below.
  const Fl_Box * home = m_QuadrantBox[ColorRow];
  m_View3DGroup->resize(home->x(), home->y(), home->w(), home->h());
  m_ViewSplitGroup->show();
  for (GreyViewerType * viewer : m_ImageViewer)
    viewer->show();
  m_QuadrantGroup[ColorRow]->hide();
  m_ColorViewer->hide();
  m_ViewerToolbar[ColorRow]->hide();
  LayOut3DToolbar();
  m_View3DGroup->show();

  const int line = m_dataBrowser->value();
  if (line > 0 && static_cast<std::size_t>(line) <= m_VectorData.size() && m_VectorData[line - 1].image)
    for (GreyViewerType * viewer : m_ImageViewer)
      viewer->SetImage(m_VectorData[line - 1].image);

  // x, y and z slices; the orientation choices and the slider values stay as they are.
  for (int row = 0; row < NumberOfGreyRows; ++row)
  {
    m_ImageViewer[row]->SetOrientation(row);
    // The slice count depends on the orientation just set, so the bounds are recomputed after it.
    sliceNumberSlider[row]->bounds(0, LastSlice(*m_ImageViewer[row]));
  }
  FinishLayoutChange();
}

void
BralokToolConsole::ShowColorRow()
{
  // OnMinimize also switches to four views, so no mode change is needed in this branch.
  if (enlargedRow != -1)
  {
    const Fl_Box * home = m_QuadrantBox[enlargedRow];
    OnMinimize(enlargedRow, home->x(), home->y(), home->w(), home->h());
  }
  else if (viewMode != 0)
    ViewMode4x2D();
}

void
BralokToolConsole::RecordQuadrantSizes()
{
  Fl::check();
  // Each group, toolbar and viewer records its present geometry as the base for later resizing;
  // without this a window resize would bring back the sizes from before the change.
  for (int row = 0; row < NumberOfRows; ++row)
  {
    m_QuadrantGroup[row]->init_sizes();
    m_ViewerToolbar[row]->init_sizes();
  }
  for (GreyViewerType * viewer : m_ImageViewer)
    viewer->init_sizes();
  m_ColorViewer->init_sizes();
  m_View3DGroup->init_sizes();
  m_ViewSplitGroup->init_sizes();
  m_ViewsGroup->redraw();
}

void
BralokToolConsole::OnAmplify(Fl_Group * /*split*/, int row)
{
  if (!IsGreyRow(row))
    return; // the colour quadrant cannot be enlarged
  enlargedRow = row;
  // The other grey rows are hidden widget by widget, together with the colour row and the 3-D
  // view.
  for (int other = 0; other < NumberOfGreyRows; ++other)
    if (other != row)
    {
      m_ImageViewer[other]->hide();
      m_QuadrantGroup[other]->hide();
      m_ViewerToolbar[other]->hide();
    }
  m_QuadrantGroup[ColorRow]->hide();
  m_ViewerToolbar[ColorRow]->hide();
  m_ColorViewer->hide();
  m_View3DGroup->hide();

  const int X = m_FullAreaBox->x(), Y = m_FullAreaBox->y(), W = m_FullAreaBox->w(), H = m_FullAreaBox->h();
  const int th = m_ViewerToolbar[row]->h();
  const int sh = sliceNumberSlider[row]->h();
  m_ViewerToolbar[row]->position(X, Y);
  m_Dism[row]->show();
  m_Ampl[row]->hide();
  m_QuadrantGroup[row]->resize(X, Y, W, H);
  // The viewer gets the full height less the toolbar, room for two sliders and a margin of 5:
  // H=800, th=30, sh=20 gives 800-30-40-5=725.
  m_ImageViewer[row]->resize(X, Y + th, W, H - th - 2 * sh - 5);

  RecordQuadrantSizes();
  Fl::check();
}

void
BralokToolConsole::OnMinimize(int row, int x, int y, int w, int h)
{
  if (row < 0 || row >= NumberOfRows)
    return;
  for (int other = 0; other < NumberOfGreyRows; ++other)
  {
    m_QuadrantGroup[other]->show();
    m_ImageViewer[other]->show();
    m_ViewerToolbar[other]->show();
  }
  m_QuadrantGroup[ColorRow]->show();
  m_ColorViewer->show();
  m_ViewerToolbar[ColorRow]->show();
  enlargedRow = -1;
  viewMode = FourViewsMode;

  // The enlarged row's own toolbar and slider may have been stretched: a neighbour's are as built.
  static const int neighbour[NumberOfRows] = { 1, 0, ColorRow, 2 };
  // Restoring row 2 reads the colour row's toolbar and slider heights, and restoring the colour
  // row reads row 2's.
  const int        th = m_ViewerToolbar[neighbour[row]]->h();
  const int        sh = sliceNumberSlider[neighbour[row]]->h();
  m_ViewerToolbar[row]->resize(x, y, w, th);
  m_QuadrantGroup[row]->resize(x, y, w, h);
  Fl_Widget * viewer = row < NumberOfGreyRows ? static_cast<Fl_Widget *>(m_ImageViewer[row]) : m_ColorViewer;
  // The restored height leaves room for only one slider and a margin of 2: h=400, th=30, sh=20
  // gives 348.
  viewer->resize(x, y + th, w, h - th - sh - 2);
  m_Ampl[row]->show();
  m_Dism[row]->hide();

  RecordQuadrantSizes();
  m_ViewsGroup->redraw();
  Fl::check();
}

void
BralokToolConsole::OnReduce(int row)
{
  if (row < 0 || row >= NumberOfRows)
    return;
  const Fl_Box * home = m_QuadrantBox[row];
  // The restore runs inside the operation guard and uses the row's home box as the target size.
  kelvix::RunOperation([&] { OnMinimize(row, home->x(), home->y(), home->w(), home->h()); });
}
