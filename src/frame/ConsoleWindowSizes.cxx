// Labels and pictures that fit at every size of the main window and in every layout. FLTK resizes a
// window by scaling every child that straddles its resizable widget (the view area): below the
// window's full size the quadrant toolbars, the 3-D toolbar, the layout buttons and the logo box
// shrink, and in the "3+1" layout the 3-D toolbar would be squeezed into half the width and half the
// height of its place. After every such change the controller puts the layout buttons and the logo
// back at their own size, lays the 3-D toolbar out for the place it has, and gives each label that
// no longer fits the largest size (or each picture the largest copy) that does.
#include "frame/BralokToolConsole.h"

#include "view3d/Viewer3D.h"
#include "widgets/ProgressBar.h"

#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Light_Button.H>
#include <FL/Fl_Menu_Bar.H>
#include <FL/Fl_Text_Display.H>
#include <FL/fl_draw.H>

#include <algorithm>
#include <cmath>
#include <string>

namespace
{
// The main window's size as built: the layout buttons and the logo keep their places relative to
// its right and bottom edges.
constexpr int kNominalWidth = 1210;
constexpr int kNominalHeight = 740;
// The "View 3D" group as built, the box the 3-D toolbar's nominal geometry is measured in.
constexpr int kView3DX = 410;
constexpr int kView3DY = 25;
constexpr int kView3DW = 800;
constexpr int kSmallestLabel = 6;

// The size of `text` at `font` and `size`, '&' of a button's shortcut not counted.
void
MeasureText(const Fl_Widget * w, Fl_Fontsize size, int & lw, int & lh)
{
  std::string text = w->label() ? w->label() : "";
  if (dynamic_cast<const Fl_Button *>(w))
    text.erase(std::remove(text.begin(), text.end(), '&'), text.end());
  fl_font(w->labelfont(), size);
  lw = lh = 0;
  fl_measure(text.c_str(), lw, lh, 1);
  lh -= fl_descent();
}

// The width a label drawn inside `w` has: all but a one-pixel frame, less a check mark's place.
int
InsideWidth(const Fl_Widget * w, Fl_Fontsize size)
{
  int width = w->w() - 2;
  if (dynamic_cast<const Fl_Light_Button *>(w))
    width -= Fl::box_dx(w->box()) + 2 + size + 2;
  else if (width > 11 && (w->align() & (FL_ALIGN_LEFT | FL_ALIGN_RIGHT)))
    width -= 6;
  return width;
}

// The width left of `w` for a label drawn outside it to the left: up to the nearest visible sibling
// on its row, or to its group's edge.
int
LeftLabelWidth(Fl_Widget * w)
{
  Fl_Group * parent = w->parent();
  int        left = parent->as_window() ? 0 : parent->x() + Fl::box_dx(parent->box());
  for (int i = 0; i < parent->children(); ++i)
  {
    const Fl_Widget * other = parent->child(i);
    if (other == w || !other->visible() || other->x() >= w->x())
      continue;
    const bool sameRow = other->y() < w->y() + w->h() && w->y() < other->y() + other->h();
    if (sameRow && other->x() + other->w() <= w->x())
      left = std::max(left, other->x() + other->w() + 1);
  }
  return w->x() - 3 - left;
}
} // namespace

void
BralokToolConsole::RecordNominalLayout()
{
  auto record = [this](Fl_Group * group) {
    for (int i = 0; i < group->children(); ++i)
    {
      Fl_Widget * w = group->child(i);
      m_NominalLabels[w] = { w->labelsize(), w->image() };
    }
  };
  for (Fl_Group * toolbar : m_ViewerToolbar)
    record(toolbar);
  record(m_View3DToolbar);
  record(m_LayoutButtons);
  m_NominalLabels[m_LogoBox] = { m_LogoBox->labelsize(), m_LogoBox->image() };
  // The controls under each viewer, from the slice slider's right end on, as far from their quadrant's
  // right edge and as wide as built.
  for (int k = 0; k < NumberOfRows; ++k)
  {
    Fl_Group * quadrant = m_QuadrantGroup[k];
    const int  right = quadrant->x() + quadrant->w();
    for (int i = quadrant->find(sliceNumberSlider[k]); i < quadrant->children(); ++i)
    {
      Fl_Widget * w = quadrant->child(i);
      m_NominalRowControls[k].push_back({ w, { right - w->x(), 0, w->w(), 0 } });
    }
  }
  for (int i = 0; i < m_View3DToolbar->children(); ++i)
  {
    Fl_Widget * w = m_View3DToolbar->child(i);
    m_Nominal3DToolbar.push_back({ w, { w->x(), w->y(), w->w(), w->h() } });
  }
  m_Nominal3DToolbar.push_back(
    { m_View3DToolbar, { m_View3DToolbar->x(), m_View3DToolbar->y(), m_View3DToolbar->w(), m_View3DToolbar->h() } });
  m_Nominal3DToolbar.push_back({ m_Viewer3D, { m_Viewer3D->x(), m_Viewer3D->y(), m_Viewer3D->w(), m_Viewer3D->h() } });
  m_MainWindow->resized = [this] { OnMainWindowResized(); };
  Fl_Image::RGB_scaling(FL_RGB_SCALING_BILINEAR);
}

void
BralokToolConsole::FitLabel(Fl_Widget * w)
{
  const auto nominal = m_NominalLabels.find(w);
  if (nominal == m_NominalLabels.end())
    return;
  if (Fl_Image * picture = nominal->second.image)
  {
    // The picture as built when it fits, else a copy scaled down to the widget, in proportion.
    const int                   room = w->w() - 2, height = w->h() - 2;
    std::unique_ptr<Fl_Image> & copy = m_ScaledPictures[w]; // the widget's own scaled copy, if any
    if (picture->w() <= room && picture->h() <= height)
    {
      if (w->image() != picture)
      {
        w->image(picture);
        w->redraw();
      }
      copy.reset();
      return;
    }
    const double scale = std::min(static_cast<double>(room) / picture->w(), static_cast<double>(height) / picture->h());
    const int    sw = std::max(1, static_cast<int>(picture->w() * scale));
    const int    sh = std::max(1, static_cast<int>(picture->h() * scale));
    if (!copy || copy->w() != sw || copy->h() != sh)
    {
      std::unique_ptr<Fl_Image> scaled(picture->copy(sw, sh));
      w->image(scaled.get());
      copy = std::move(scaled); // the copy shown before goes once the widget no longer points at it
      w->redraw();
    }
    return;
  }
  if (!w->label() || !*w->label() || w->labeltype() == FL_NO_LABEL || w->label()[0] == '@')
    return;
  // The largest size up to the nominal one at which the label fits.
  const bool inside = (w->align() & FL_ALIGN_INSIDE) || (w->align() & 15) == 0;
  if (!inside && !(w->align() & FL_ALIGN_LEFT))
    return;
  Fl_Fontsize size = nominal->second.size;
  for (; size > kSmallestLabel; --size)
  {
    int lw, lh;
    MeasureText(w, size, lw, lh);
    const int room = inside ? InsideWidth(w, size) : LeftLabelWidth(w);
    if (lw <= room && lh <= w->h())
      break;
  }
  if (w->labelsize() != size)
  {
    w->labelsize(size);
    w->redraw();
    if (!inside && w->parent())
      w->parent()->redraw();
  }
}

void
BralokToolConsole::FitLabels(Fl_Group * group)
{
  for (int i = 0; i < group->children(); ++i)
    FitLabel(group->child(i));
}

void
BralokToolConsole::LayOut3DToolbar()
{
  const int X = m_View3DGroup->x(), Y = m_View3DGroup->y(), W = m_View3DGroup->w(), H = m_View3DGroup->h();
  if (viewMode != ThreePlusOneMode)
  {
    // As built, stretched or shrunk across the group's width; the rows keep their heights.
    const double sx = static_cast<double>(W) / kView3DW;
    for (const auto & [w, r] : m_Nominal3DToolbar)
    {
      if (w == m_Viewer3D)
        w->resize(X + 2, Y + (r.y - kView3DY), W - 4, H - (r.y - kView3DY) - 2);
      else
      {
        const int x0 = X + static_cast<int>(std::lround((r.x - kView3DX) * sx));
        const int x1 = X + static_cast<int>(std::lround((r.x + r.w - kView3DX) * sx));
        w->resize(x0, Y + (r.y - kView3DY), x1 - x0, r.h);
      }
    }
  }
  else
  {
    // The place of a quadrant: four rows. The slice toggles with "Center", their sliders and step
    // buttons under them, the colour buttons with the camera presets, then opacity and zoom.
    const int  x0 = X + 3, u = W - 6;
    const int  r1 = Y + 3, r2 = Y + 24, r3 = Y + 43, r4 = Y + 65;
    Fl_Group * bar = m_View3DToolbar;
    auto       find = [bar](const char * label, int skip = 0) -> Fl_Widget * {
      for (int i = 0; i < bar->children(); ++i)
        if (bar->child(i)->label() && std::string(bar->child(i)->label()) == label && skip-- == 0)
          return bar->child(i);
      return nullptr;
    };
    bar->resize(x0, r1, u, r4 + 20 - r1);
    const int c = static_cast<int>(std::lround(0.13 * u));
    const int t = (u - c - 6) / 3;
    find("Center")->resize(x0, r1, c, 19);
    find("Load Model")->resize(x0, r1, c, 19);
    Fl_Widget * toggles[3] = { m_CoronalToggle, m_SagitalToggle, m_AxialToggle };
    Fl_Widget * sliders[3] = { sliceCoronal3D, sliceSagital3D, sliceAxial3D };
    for (int k = 0; k < 3; ++k)
    {
      const int tx = x0 + c + 2 + k * (t + 2);
      toggles[k]->resize(tx, r1, t, 18);
      sliders[k]->resize(tx, r2, t - 36, 17);
      find("@<", k)->resize(tx + t - 36, r2, 18, 17);
      find("@>", k)->resize(tx + t - 18, r2, 18, 17);
    }
    find("Color")->resize(x0, r3, c, 20);
    find("Gray")->resize(x0 + c + 2, r3, c, 20);
    const char * presets[] = { "A", "P", "L", "R", "I", "S" };
    for (int k = 0; k < 6; ++k)
      find(presets[k])->resize(x0 + 2 * c + 6 + 20 * k, r3, 20, 20);
    // Zoom at the right end: its caption lies over its two buttons and draws "zoom" to their left.
    Fl_Widget * caption = nullptr;
    for (int i = 0; i < bar->children(); ++i)
      if (dynamic_cast<Fl_Text_Display *>(bar->child(i)))
        caption = bar->child(i);
    find("-")->resize(x0 + u - 20, r4, 20, 20);
    find("+")->resize(x0 + u - 42, r4, 20, 20);
    caption->resize(x0 + u - 44, r4, 44, 20);
    int zw, zh;
    MeasureText(caption, m_NominalLabels[caption].size, zw, zh);
    int ow, oh;
    MeasureText(m_SliceOpacity3D, m_NominalLabels[m_SliceOpacity3D].size, ow, oh);
    // The label starts inside the group's bevel.
    const int sliderX = x0 + 3 + ow + 3;
    const int sliderR = x0 + u - 44 - 3 - zw - 6;
    m_SliceOpacity3D->resize(sliderX, r4 + 2, std::max(20, sliderR - sliderX), 17);
    m_Zoom3D->resize(sliderX, r4 + 2, std::max(20, sliderR - sliderX), 17);
    m_Viewer3D->resize(X + 2, r4 + 23, W - 4, Y + H - (r4 + 23) - 2);
  }
  FitLabels(m_View3DToolbar);
  m_View3DGroup->redraw();
}

void
BralokToolConsole::OnMainWindowResized()
{
  const int dx = m_MainWindow->w() - kNominalWidth;
  const int dy = m_MainWindow->h() - kNominalHeight;
  // The layout buttons, their group and the logo keep the size they were built with, at the same
  // distance from the window's right (and bottom) edge; the menu bar reaches the layout buttons.
  m_LayoutButtons->resize(1126 + dx, 0, 154, 747 + dy);
  const int widths[3] = { 27, 27, 29 };
  for (int k = 0, x = 1127 + dx; k < 3 && k < m_LayoutButtons->children(); x += widths[k], ++k)
    m_LayoutButtons->child(k)->resize(x, 0, widths[k], 25);
  BralokToolMainMenu->resize(-1, 0, 1128 + dx, 25);
  m_LogoBox->resize(1143 + dx, 712 + dy, 67, 24);
  // The progress strip ends where the logo begins, its "%" output at its own size.
  m_ProgressGroup->resize(411, 709 + dy, 797 + dx, 28);
  m_ProgressBar->resize(419, 714 + dy, 662 + dx, 20);
  m_ProgressCounter->resize(1086 + dx, 714 + dy, 40, 20);
  // Under each viewer the slider takes what the step buttons, the check and the orientation choice
  // leave: the choice stays wide enough to show its letter.
  for (int k = 0; k < NumberOfRows; ++k)
  {
    const int right = m_QuadrantGroup[k]->x() + m_QuadrantGroup[k]->w();
    for (const auto & [w, nominal] : m_NominalRowControls[k])
    {
      if (w == sliceNumberSlider[k])
        w->resize(w->x(), w->y(), std::max(10, right - nominal.x + nominal.w - w->x()), w->h());
      else
        w->resize(right - nominal.x, w->y(), nominal.w, w->h());
    }
  }
  FitLabels(m_LayoutButtons);
  FitLabel(m_LogoBox);
  for (Fl_Group * toolbar : m_ViewerToolbar)
    FitLabels(toolbar);
  LayOut3DToolbar();
  m_MainWindow->redraw();
}
