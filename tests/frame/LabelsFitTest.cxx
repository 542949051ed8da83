// Every label of the main window and its panels (the module panels included) fits its widget at the
// fonts of this platform, every visible widget lies inside its window, no two visible widgets of one
// group overlap and no group's title runs under the controls drawn over it, but where the layout puts
// them over each other on purpose. The walk is generic: it measures each
// label with fl_measure at the widget's label font and size, where FLTK draws it (inside the widget's box, beside its
// check mark, or outside it, in its group), in each layout and at the smallest size of the main window.
#include <gtest/gtest.h>

#include "frame/BralokToolConsole.h"
#include "gui/FilteringConsole.h"
#include "gui/MainWindowWidgets.h"
#include "gui/SegmentationConsole.h"
#include "gui/TensorConsole.h"

#include "../testing/PanelWidgets.h"

#include <FL/Fl.H>
#include <FL/Fl_Browser_.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Counter.H>
#include <FL/Fl_Gl_Window.H>
#include <FL/Fl_Input_.H>
#include <FL/Fl_Light_Button.H>
#include <FL/Fl_Menu_.H>
#include <FL/Fl_Menu_Bar.H>
#include <FL/Fl_Scroll.H>
#include <FL/Fl_Text_Display.H>
#include <FL/Fl_Valuator.H>
#include <FL/fl_draw.H>

#include <algorithm>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace
{
struct Box
{
  int x = 0, y = 0, w = 0, h = 0;
  int
  Right() const
  {
    return x + w;
  }
  int
  Bottom() const
  {
    return y + h;
  }
};

// Overlap of two boxes along each axis (negative: apart).
std::pair<int, int>
Overlap(const Box & a, const Box & b)
{
  return { std::min(a.Right(), b.Right()) - std::max(a.x, b.x), std::min(a.Bottom(), b.Bottom()) - std::max(a.y, b.y) };
}

Box
BoxOf(Fl_Widget * w)
{
  return { w->x(), w->y(), w->w(), w->h() };
}

std::string
Kind(Fl_Widget * w)
{
  if (w->as_window())
    return "window";
  if (dynamic_cast<Fl_Light_Button *>(w))
    return "check button";
  if (dynamic_cast<Fl_Button *>(w))
    return "button";
  if (dynamic_cast<Fl_Choice *>(w))
    return "choice";
  if (dynamic_cast<Fl_Menu_ *>(w))
    return "menu";
  if (dynamic_cast<Fl_Input_ *>(w))
    return "input";
  if (dynamic_cast<Fl_Valuator *>(w))
    return "valuator";
  if (dynamic_cast<Fl_Browser_ *>(w))
    return "browser";
  if (dynamic_cast<Fl_Text_Display *>(w))
    return "text display";
  if (w->as_group())
    return "group";
  return "box";
}

// A widget as a reader finds it: its kind, label (or tooltip) and place.
std::string
Name(Fl_Widget * w)
{
  std::ostringstream name;
  name << Kind(w);
  if (w->label() && *w->label())
    name << " \"" << w->label() << "\"";
  else if (w->tooltip())
    name << " [" << w->tooltip() << "]";
  else if (w->image())
    name << " (picture)";
  name << " (" << w->x() << ", " << w->y() << ", " << w->w() << ", " << w->h() << ")";
  return name.str();
}

std::string
Path(Fl_Widget * w)
{
  std::vector<std::string> names;
  for (Fl_Widget * p = w; p; p = p->parent())
  {
    if (p->as_window() && !p->parent())
      names.push_back(std::string("window \"") + (p->label() ? p->label() : "") + "\"");
    else
      names.push_back(p == w ? Name(p) : (p->label() && *p->label() ? "\"" + std::string(p->label()) + "\"" : Kind(p)));
  }
  std::string path;
  for (auto it = names.rbegin(); it != names.rend(); ++it)
    path += (path.empty() ? "" : " > ") + *it;
  return path;
}

bool
DrawsLabel(Fl_Widget * w)
{
  if (w->labeltype() == FL_NO_LABEL)
    return false;
  const bool text = w->label() && *w->label();
  // A label that is one of FLTK's symbols ("@<") is drawn to the size it is given.
  if (text && w->label()[0] == '@' && w->label()[1] != '@')
    return false;
  // A window's label is its title; a menu bar's label is not drawn.
  if (w->as_window() || dynamic_cast<Fl_Menu_Bar *>(w))
    return false;
  return text || w->image();
}

// The size of the label as FLTK draws it: the text at the label's font and size, and a picture.
void
MeasureLabel(Fl_Widget * w, int & lw, int & lh, int & descent)
{
  lw = lh = descent = 0;
  if (w->label() && *w->label())
  {
    // A button underlines the letter after '&' instead of drawing the '&'.
    std::string text = w->label();
    if (dynamic_cast<Fl_Button *>(w))
      for (std::size_t at = text.find('&'); at != std::string::npos; at = text.find('&', at + 1))
        text.erase(at, 1);
    fl_font(w->labelfont(), w->labelsize());
    fl_measure(text.c_str(), lw, lh, 1);
    descent = fl_descent();
  }
  if (const Fl_Image * image = w->image())
  {
    if (lw == 0)
    {
      lw = image->w();
      lh = image->h();
      descent = 0;
    }
    else
    {
      lw = std::max(lw, image->w());
      lh += image->h();
    }
  }
}

bool
Inside(Fl_Widget * w)
{
  return (w->align() & FL_ALIGN_INSIDE) || (w->align() & 15) == 0;
}

// Where an outside label lies, as the group draws it (Fl_Group::draw_outside_label).
Box
OutsideLabel(Fl_Widget * w, int lw, int lh)
{
  const Fl_Align a = w->align();
  Fl_Group *     parent = w->parent();
  const int      gx = parent->as_window() ? 0 : parent->x();
  const int      gy = parent->as_window() ? 0 : parent->y();
  if ((a & FL_ALIGN_TOP) && !(a & FL_ALIGN_BOTTOM))
  {
    const int x = (a & FL_ALIGN_LEFT)    ? w->x()
                  : (a & FL_ALIGN_RIGHT) ? w->x() + w->w() - lw
                                         : w->x() + (w->w() - lw) / 2;
    return { x, std::max(gy, w->y() - lh), lw, std::min(lh, w->y() - gy) };
  }
  if ((a & FL_ALIGN_BOTTOM) && !(a & FL_ALIGN_TOP))
  {
    const int x = (a & FL_ALIGN_LEFT)    ? w->x()
                  : (a & FL_ALIGN_RIGHT) ? w->x() + w->w() - lw
                                         : w->x() + (w->w() - lw) / 2;
    return { x, w->y() + w->h(), lw, lh };
  }
  if (a & FL_ALIGN_LEFT)
    return { w->x() - 3 - lw, w->y() + (w->h() - lh) / 2, lw, lh };
  if (a & FL_ALIGN_RIGHT)
    return { w->x() + w->w() + 3, w->y() + (w->h() - lh) / 2, lw, lh };
  (void)gx;
  return BoxOf(w);
}

// Overlaps the layout makes on purpose, as pairs of widgets; a null second widget stands for any.
using AllowedOverlaps = std::vector<std::pair<Fl_Widget *, Fl_Widget *>>;

class LabelWalk
{
public:
  LabelWalk(AllowedOverlaps allowed, std::vector<Fl_Widget *> runPast)
      : m_Allowed(std::move(allowed))
      , m_RunPast(std::move(runPast))
  {}

  void
  Walk(Fl_Group * group)
  {
    CheckGroup(group);
    for (int i = 0; i < group->children(); ++i)
    {
      Fl_Widget * child = group->child(i);
      CheckLabel(child);
      CheckInsideWindow(child);
      Fl_Group * inner = child->as_group();
      // Composite widgets lay out their own parts (scroll bars, text areas).
      if (inner && !dynamic_cast<Fl_Browser_ *>(child) && !dynamic_cast<Fl_Text_Display *>(child) &&
          !dynamic_cast<Fl_Gl_Window *>(child))
        Walk(inner);
    }
  }

  std::vector<std::string> failures;

private:
  void
  CheckLabel(Fl_Widget * w)
  {
    if (!DrawsLabel(w))
      return;
    int lw, lh, descent;
    MeasureLabel(w, lw, lh, descent);
    std::ostringstream problem;
    if (Inside(w))
    {
      // The label may cover the box's bevel, but not its outer pixel: text reaching the edge is cut
      // or runs into the neighbour.
      int W = w->w() - 2;
      if (dynamic_cast<Fl_Light_Button *>(w))
      {
        // The check mark takes the label size and two gaps of two pixels (Fl_Light_Button::draw).
        W -= Fl::box_dx(w->box()) + 2 + w->labelsize() + 2;
      }
      else if (W > 11 && (w->align() & (FL_ALIGN_LEFT | FL_ALIGN_RIGHT)))
        W -= 6;
      if (lh - descent > w->h())
        problem << "needs " << lw << " x " << lh - descent << " pixels, has " << W << " x " << w->h();
      else if (lw > W && !RunsPastItsBox(w, lw - W))
        problem << "needs " << lw << " x " << lh - descent << " pixels, has " << W << " x " << w->h();
      else if (Fl_Widget * under = ChildUnderTitle(w, lw, lh - descent))
        problem << "runs under " << Name(under);
    }
    else
    {
      const Box label = OutsideLabel(w, lw, lh);
      // An outside label is drawn in its group's area; a group without a box of its own (a block of
      // sliders) lends the area of the group it lies in.
      Fl_Group * parent = w->parent();
      Fl_Group * owner = parent;
      while (owner->box() == FL_NO_BOX && owner->parent() && !owner->as_window())
        owner = owner->parent();
      // As inside a widget, the label may cover the group's bevel but not its outer pixel.
      const Box area = owner->as_window() ? Box{ 0, 0, owner->w(), owner->h() }
                                          : Box{ owner->x() + 1, owner->y(), owner->w() - 2, owner->h() };
      if ((label.x < area.x || label.Right() > area.Right()) && !Allowed(w, owner))
        problem << "reaches past its group (" << label.x << " to " << label.Right() << ", the group " << area.x
                << " to " << area.Right() << ")";
      for (int i = 0; i < parent->children() && problem.str().empty(); ++i)
      {
        Fl_Widget * other = parent->child(i);
        if (other == w || !other->visible() || !w->visible() || Allowed(w, other))
          continue;
        const auto [ox, oy] = Overlap(label, BoxOf(other));
        if (ox > 0 && oy > 1)
          problem << "lies over " << Name(other);
      }
    }
    if (!problem.str().empty())
      failures.push_back(Path(w) + ": the label " + problem.str());
  }

  // A group's title drawn inside it, at its top, where Fl_Widget::draw_label puts it: the children
  // the group draws after its title would cover the text. Returns the first visible child it runs
  // under.
  Fl_Widget *
  ChildUnderTitle(Fl_Widget * w, int lw, int lh) const
  {
    Fl_Group * group = w->as_group();
    if (!group || group->as_window() || !(w->align() & FL_ALIGN_TOP) || (w->align() & FL_ALIGN_BOTTOM))
      return nullptr;
    int X = w->x() + Fl::box_dx(w->box());
    int W = w->w() - Fl::box_dw(w->box());
    if (W > 11 && (w->align() & (FL_ALIGN_LEFT | FL_ALIGN_RIGHT)))
    {
      X += 3;
      W -= 6;
    }
    const int x = (w->align() & FL_ALIGN_LEFT) ? X : (w->align() & FL_ALIGN_RIGHT) ? X + W - lw : X + (W - lw) / 2;
    const Box title{ x, w->y() + Fl::box_dy(w->box()), lw, lh };
    return WidgetUnder(w, group, title);
  }

  // The first visible child of `group` that covers `area`; a group without a box draws nothing there
  // of its own, only its children do.
  Fl_Widget *
  WidgetUnder(Fl_Widget * owner, Fl_Group * group, const Box & area) const
  {
    for (int i = 0; i < group->children(); ++i)
    {
      Fl_Widget * child = group->child(i);
      if (!child->visible() || Allowed(owner, child))
        continue;
      const auto [ox, oy] = Overlap(area, BoxOf(child));
      if (ox <= 0 || oy <= 1)
        continue;
      Fl_Group * inner = child->as_group();
      if (!inner || child->box() != FL_NO_BOX)
        return child;
      if (Fl_Widget * under = WidgetUnder(owner, inner, area))
        return under;
    }
    return nullptr;
  }

  // A widget the user sees lies inside the window that shows it: the window's edge cuts whatever
  // reaches past it (the viewers' toolbars and the controls under them among others). Its outer
  // pixel may lie past the edge (the menu bar hides its left frame that way). Groups without a box
  // draw nothing of their own; their children are checked one by one.
  void
  CheckInsideWindow(Fl_Widget * w)
  {
    Fl_Window * window = w->window();
    if (!window || !w->visible_r() || (w->as_group() && !w->as_window() && w->box() == FL_NO_BOX))
      return;
    if (w->x() < -1 || w->y() < -1 || w->x() + w->w() > window->w() + 1 || w->y() + w->h() > window->h() + 1)
    {
      std::ostringstream problem;
      problem << " reaches past its window's edge (" << window->w() << " x " << window->h() << ")";
      failures.push_back(Path(w) + problem.str());
    }
  }

  // A label the layout lets run on past the right end of its box (FLTK does not clip it): it must
  // stay inside its group and clear of every visible sibling on its row.
  bool
  RunsPastItsBox(Fl_Widget * w, int excess) const
  {
    if (std::find(m_RunPast.begin(), m_RunPast.end(), w) == m_RunPast.end())
      return false;
    const Box  beyond{ w->x() + w->w() - 1, w->y(), excess + 1, w->h() };
    Fl_Group * parent = w->parent();
    if (!parent->as_window() && beyond.Right() > parent->x() + parent->w() - 1)
      return false;
    for (int i = 0; i < parent->children(); ++i)
    {
      Fl_Widget * other = parent->child(i);
      if (other == w || !other->visible())
        continue;
      const auto [ox, oy] = Overlap(beyond, BoxOf(other));
      if (ox > 0 && oy > 1)
        return false;
    }
    return true;
  }

  bool
  Allowed(Fl_Widget * a, Fl_Widget * b) const
  {
    for (const auto & [x, y] : m_Allowed)
      if ((x == a && (!y || y == b)) || (x == b && (!y || y == a)))
        return true;
    return false;
  }

  void
  CheckGroup(Fl_Group * group)
  {
    if (dynamic_cast<Fl_Scroll *>(group))
      return; // a scroll group's scroll bars lie over its area
    for (int i = 0; i < group->children(); ++i)
      for (int j = i + 1; j < group->children(); ++j)
      {
        Fl_Widget * a = group->child(i);
        Fl_Widget * b = group->child(j);
        if (!a->visible() || !b->visible())
          continue;
        const auto [ox, oy] = Overlap(BoxOf(a), BoxOf(b));
        // Widgets laid edge to edge share a line of one or two pixels.
        if (ox <= 2 || oy <= 2)
          continue;
        if (!Allowed(a, b))
          failures.push_back(Path(a) + " overlaps " + Name(b));
      }
  }

  AllowedOverlaps          m_Allowed;
  std::vector<Fl_Widget *> m_RunPast;
};

using kelvixtest::Find;

// The overlaps the layout gives: the layout buttons' tall group over the menu bar and the view area,
// the view area over the menu bar's edge and the progress strip, the logo box on the strip, the 3-D
// view over the colour quadrant's place in "3+1"; each quadrant's toolbar over its group, the colour
// quadrant over its neighbours, each quadrant's background box under its viewer and controls, each
// slice slider under its first arrow; the DTI controller's group, which stays shown, over the
// preferences panel; the 3-D toolbar's "zoom" caption over its two buttons; the camera panel's
// "Animate Camera" over its frame counter; and the empty scroll group of "ROIs Measures" on its text.
AllowedOverlaps
LayoutOverlaps(BralokToolConsole & c)
{
  Fl_Widget *     modes = Find(c.m_MainWindow, "Visualization modes");
  AllowedOverlaps allowed = {
    { modes, nullptr },
    { c.m_ViewsGroup, c.BralokToolMainMenu },
    { c.m_ViewSplitGroup, c.m_View3DGroup },
    { c.m_ViewsGroup, c.m_ProgressGroup },
    { c.m_ProgressGroup, c.m_LogoBox },
    { c.m_QuadrantGroup[2], c.m_QuadrantGroup[3] },
    { c.m_QuadrantGroup[2], c.m_ViewerToolbar[3] },
    { c.m_QuadrantGroup[0], c.m_QuadrantGroup[1] },
    { c.m_PreferencesPanel, c.m_TensorConsole },
    { Find(c.m_CameraPanel, "Animate Camera"), Find(c.m_CameraPanel, "\\# Frames") },
    { Find(c.m_CameraPanel, "Animate Camera"), Find(c.m_CameraPanel, "# Frames") },
    { c.m_ROIsText, nullptr },
  };
  // Frames whose first row starts within the caption's height: the captions "Parameters:", "Color"
  // and "Viewer" of the points, fibre and preferences panels lie partly under that row.
  const auto captionOver = [&](Fl_Group * panel, const char * caption, std::initializer_list<const char *> row) {
    Fl_Widget * frame = Find(panel, caption);
    if (row.size() == 0)
      allowed.push_back({ frame, frame->as_group()->child(0) });
    for (const char * label : row)
      allowed.push_back({ frame, Find(panel, label) });
  };
  captionOver(c.m_PointsPanel1, "Parameters:", { "Load Points", "Save Points" });
  captionOver(c.m_PointsPanel2, "Parameters:", { "Save Points", "Load ROIs" });
  captionOver(c.m_PreferencesPanel, "Viewer", { "Display image Properties" });
  captionOver(c.m_FibersPropertiesPanel, "Parameters:", {});
  captionOver(c.m_FibersPropertiesPanel, "Color", { "FA" });
  captionOver(c.m_DTIFibersPropertiesPanel, "Parameters:", { "Color" });
  captionOver(c.m_DTIFibersEditPanel, "Parameters:", {});
  for (int k = 0; k < 4; ++k)
  {
    allowed.push_back({ c.m_QuadrantGroup[k], c.m_ViewerToolbar[k] });
    allowed.push_back({ c.m_QuadrantGroup[k]->child(0), nullptr });
    Fl_Group * quadrant = c.m_QuadrantGroup[k];
    const int  slider = quadrant->find(c.sliceNumberSlider[k]);
    allowed.push_back({ c.sliceNumberSlider[k], quadrant->child(slider + 1) });
  }
  Fl_Group * toolbar = c.m_View3DToolbar;
  for (int i = 0; i < toolbar->children(); ++i)
    if (dynamic_cast<Fl_Text_Display *>(toolbar->child(i)))
      for (const char * button : { "+", "-" })
        allowed.push_back({ toolbar->child(i), Find(toolbar, button) });
  return allowed;
}

// The overlaps the module panels' layout gives, each with its reason.
AllowedOverlaps
ModulePanelOverlaps(BralokToolConsole & c)
{
  TensorConsole &       dti = *c.m_TensorConsole;
  SegmentationConsole & seg = *c.m_SegmentationConsole;
  FilteringConsole &    filter = *c.m_FilteringConsole;
  return {
    // "Model opacity" sits on the lower end of the isosurface "Parameters:" group.
    { c.m_opacityModel, Find(c.m_IsosurfacePanel, "Parameters:") },
    // "Major Eig" reaches 4 pixels under "Set fiber color"; its label ends well before the button.
    { dti.colortype[5], Find(dti.m_TractographyGroup, "Set fiber color") },
    // Engraved frames drawn around the controls they name ("seeds" lies on its group's left edge).
    { Find(dti.m_BackTraceGroup, "seeds"), nullptr },
    { Find(dti.m_ScalarMagnitudesGroup, "Basic"), nullptr },
    { Find(dti.m_ScalarMagnitudesGroup, "Advanced"), nullptr },
    { Find(dti.m_FilterDWIGroup, "Parameters"), nullptr },
    // The region component checks are laid 3 and 4 pixels into each other; no mark or text is there.
    { dti.m_RegionMeasureCheck[8], dti.m_RegionMeasureCheck[9] },
    { dti.m_RegionMeasureCheck[9], dti.m_RegionMeasureCheck[10] },
    // The glyph plane checks carry no label: each slice slider's caption stands beside its mark.
    { dti.m_filterPlaneZ, dti.m_GlyphSliceAxial },
    { dti.m_filterPlaneY, dti.m_GlyphSliceCoronal },
    { dti.m_filterPlaneX, dti.m_GlyphSliceSagital },
    // The filter captions reach 3 pixels into the row of controls under them.
    { Find(dti.m_GlyphFilterGroup, "by a plane:"), dti.m_GlyphSliceAxial },
    { dti.m_GlyphFilterOnOff, dti.m_GlyphFilterType },
    // The colour bleed check carries no label: "Change color by:" stands beside its mark.
    { dti.m_GlyphElevMode, dti.m_GlyphElevOnOff },
    // "Animation cycle" reaches 3 pixels under "# frames" and its caption.
    { dti.m_GlyphAnimate, dti.m_GlyphAnimateFrames },
    // The level set's progress outputs stand on the row of the action buttons, drawn after them.
    { seg.m_ElapsedIterations, nullptr },
    { seg.m_RMSChange, nullptr },
    { seg.m_DisplayRefresh, nullptr },
    // "Noise" reaches under "Bias"; its text ends before the mark of "Bias".
    { filter.m_WienerNoise, filter.m_WienerBias },
  };
}

// Labels the layout lets run on past their box: "Default Values" has a 64-pixel check, too narrow
// for its text even at size 8; the text runs on into the empty frame to its right.
std::vector<Fl_Widget *>
LabelsPastTheirBox(BralokToolConsole & c)
{
  return { c.m_FilteringConsole->m_ZeroDefaultValues };
}

struct LayoutCase
{
  const char * name;
  void (*prepare)(BralokToolConsole &);
};

std::vector<std::string>
WalkEverything(BralokToolConsole & console)
{
  Fl::check();
  AllowedOverlaps allowed = LayoutOverlaps(console);
  for (const auto & pair : ModulePanelOverlaps(console))
    allowed.push_back(pair);
  LabelWalk   walk(std::move(allowed), LabelsPastTheirBox(console));
  Fl_Window * windows[] = { console.m_MainWindow,          console.m_ScalarInputWindow,
                            console.m_TensorInputWindow,   console.m_DWIInputWindow,
                            console.m_RawParametersWindow, console.m_ImageInfoWindow,
                            console.m_MessageWindow,       console.m_VolumesManagementWindow,
                            console.m_AboutWindow,         console.m_FiberMeasuresWindow,
                            console.m_ROIsMeasuresWindow };
  for (Fl_Window * window : windows)
    walk.Walk(window);
  return walk.failures;
}
} // namespace

TEST(LabelsFit, EveryLabelFitsAndNoTwoVisibleWidgetsOfAGroupOverlapInEveryLayoutAndSize)
{
  const LayoutCase cases[] = {
    { "4x2D at 1210 x 740", [](BralokToolConsole &) {} },
    { "3+1", [](BralokToolConsole & c) { c.ViewMode3_1(); } },
    { "3D", [](BralokToolConsole & c) { c.ViewMode3D(); } },
    { "4x2D at 1024 x 699", [](BralokToolConsole & c) { c.m_MainWindow->size(1024, 699); } },
    { "3+1 at 1024 x 699",
      [](BralokToolConsole & c) {
        c.m_MainWindow->size(1024, 699);
        c.ViewMode3_1();
      } },
    { "3D at 1024 x 699",
      [](BralokToolConsole & c) {
        c.m_MainWindow->size(1024, 699);
        c.ViewMode3D();
      } },
  };
  for (const LayoutCase & c : cases)
  {
    BralokToolConsole console;
    console.Show();
    c.prepare(console);
    for (const std::string & failure : WalkEverything(console))
      ADD_FAILURE() << c.name << ": " << failure;
    console.m_MainWindow->hide();
    Fl::check();
  }
}
