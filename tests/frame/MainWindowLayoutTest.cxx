// gtest and VTK first: the X11 headers behind the GL windows define None, Bool and friends.
#include <gtest/gtest.h>
#include <vtkImageData.h>
#include <vtkPNGWriter.h>
#include <vtkSmartPointer.h>

#include "frame/BralokToolConsole.h"
#include "gui/ImageViewer.h"
#include "gui/MainWindowWidgets.h"
#include "gui/ViewerAccess.h"
#include "widgets/OperationGuard.h"
#include "pictures/Pictures.h"

#include "../testing/PanelWidgets.h"
#include "../testing/SyntheticVolumes.h"

#include <FL/Fl.H>
#include <FL/Fl_Image_Surface.H>
#include <FL/fl_draw.H>
#include <FL/x.H>
#include <X11/Xutil.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
// A controller that records the hooks whose bodies belong to other parts of the system (files,
// modules); the layout and row hooks keep their real bodies.
class RecordingConsole : public BralokToolConsole
{
public:
  // Names of the hooks reached, in the order they ran; "LoadOverlay" carries its viewer number, as
  // in "LoadOverlay 0". Each test clears it before triggering an item and then compares it with
  // the list it expects.
  std::vector<std::string> calls;
  // Runs after every recorded hook when it is set. The exception test makes it throw, so the throw
  // leaves a hook after its name has already been recorded.
  std::function<void()>    during;

  // Appends the name before running `during`, so a hook whose `during` throws still shows up in
  // `calls`.
  void
  Record(const std::string & call)
  {
    calls.push_back(call);
    if (during)
      during();
  }
  void
  Quit() override
  {
    Record("Quit");
  }
  void
  Load() override
  {
    Record("Load");
  }
  void
  LoadRaw() override
  {
    Record("LoadRaw");
  }
  void
  LoadModel() override
  {
    Record("LoadModel");
  }
  void
  LoadFibers() override
  {
    Record("LoadFibers");
  }
  void
  Save() override
  {
    Record("Save");
  }
  void
  SaveModel() override
  {
    Record("SaveModel");
  }
  void
  SaveTensorVTK() override
  {
    Record("SaveTensorVTK");
  }
  void
  SaveTensor() override
  {
    Record("SaveTensor");
  }
  void
  SaveOverlay() override
  {
    Record("SaveOverlay");
  }
  void
  LoadOverlay(int viewer) override
  {
    Record("LoadOverlay " + std::to_string(viewer));
  }
  void
  SaveDWI() override
  {
    Record("SaveDWI");
  }
  void
  InfoImagen() override
  {
    Record("InfoImagen");
  }
  void
  RegisterMLDFilter() override
  {
    Record("RegisterMLDFilter");
  }
  // The three view-mode hooks record their names and then run the real layout change. If `during`
  // throws, the base call is never reached and the layout stays as it was.
  void
  ViewMode4x2D() override
  {
    Record("ViewMode4x2D");
    BralokToolConsole::ViewMode4x2D();
  }
  void
  ViewMode3_1() override
  {
    Record("ViewMode3_1");
    BralokToolConsole::ViewMode3_1();
  }
  void
  ViewMode3D() override
  {
    Record("ViewMode3D");
    BralokToolConsole::ViewMode3D();
  }
};

// Collects every alert while it lives. The constructor installs a handler that appends to `alerts`
// and keeps the handler it replaced; the destructor puts that one back. The handler captures
// `this`, so messages land in this object for as long as it is installed.
struct AlertCapture
{
  std::vector<std::string> alerts;
  kelvix::AlertHandler     previous;
  AlertCapture()
  {
    previous = kelvix::SetAlertHandler([this](const std::string & m) { alerts.push_back(m); });
  }
  ~AlertCapture() { kelvix::SetAlertHandler(previous); }
};

using kelvixtest::FindByPicture;

// The first widget under `group` (depth first) whose label is `label`; `skip` passes over earlier ones.
Fl_Widget *
FindByLabel(Fl_Group * group, const char * label, int skip = 0)
{
  // Depth first: each child is checked before its own children. Because `skip--` sits after the
  // label test, the count drops only on a matching label. With skip 1, the first match lowers skip
  // to 0 and is passed over, and the next match at that level is returned.
  for (int i = 0; i < group->children(); ++i)
  {
    Fl_Widget * w = group->child(i);
    if (w->label() && std::strcmp(w->label(), label) == 0 && skip-- == 0)
      return w;
    if (Fl_Group * g = w->as_group())
      if (Fl_Widget * found = FindByLabel(g, label, skip))
        return found;
  }
  // No match anywhere under `group`, including an empty group, gives null. Callers assert on the
  // result before they use it.
  return nullptr;
}

using kelvixtest::LinearRamp;

// A widget's geometry with equality and a stream operator, so that EXPECT_EQ can compare two
// rectangles and print both when they differ.
struct Rect
{
  int x, y, w, h;
  bool
  operator==(const Rect & o) const
  {
    return x == o.x && y == o.y && w == o.w && h == o.h;
  }
};
Rect
Geometry(const Fl_Widget * w)
{
  return { w->x(), w->y(), w->w(), w->h() };
}
std::ostream &
operator<<(std::ostream & os, const Rect & r)
{
  return os << "(" << r.x << ", " << r.y << ", " << r.w << ", " << r.h << ")";
}

// Shows the console's main window.
void
Start(BralokToolConsole & console)
{
  // Fl::check processes the events the show produced, so the widgets are laid out before the test
  // reads their geometry.
  console.m_MainWindow->show();
  Fl::check();
}

// The main window's widgets drawn off screen (RGB, top row first). The OpenGL viewers are separate
// windows and are not part of it, and no other window on the display can cover it.
std::vector<unsigned char>
Render(BralokToolConsole & console)
{
  Fl_Window * window = console.m_MainWindow;
  // Several passes let pending events and redraws settle before the widgets are drawn into the
  // off-screen surface.
  for (int i = 0; i < 3; ++i)
    Fl::check();
  const int                  w = window->w(), h = window->h();
  // w * h * 3 bytes, computed in size_t so the product cannot overflow int. The vector starts
  // zeroed, so a failed capture reads as black.
  std::vector<unsigned char> pixels(static_cast<std::size_t>(w) * h * 3);
  Fl_Image_Surface           surface(w, h);
  surface.set_current();
  // Filling with black first gives the areas the window leaves unpainted (the separate GL viewers)
  // the same colour in every rendering, so comparisons between renderings see only the widgets.
  fl_color(FL_BLACK);
  fl_rectf(0, 0, w, h);
  surface.draw(window);
  Fl_RGB_Image * image = surface.image();
  // Drawing goes back to the screen before the image is read and the surface goes out of scope.
  Fl_Display_Device::display_device()->set_current();
  // The copy happens only for a 3-channel image of exactly the window's size; any other result
  // leaves the zeroed buffer.
  if (image && image->d() == 3 && image->w() == w && image->h() == h)
    std::memcpy(pixels.data(), image->data()[0], pixels.size());
  // The caller owns the image that the surface returned, so it is deleted here.
  delete image;
  return pixels;
}

// Writes the main window as it is on screen, viewers included, to a PNG when KELVIX_SCREENSHOT_DIR
// is set (for the pictures of the documentation; run the test alone so that no other window
// covers it).
void
Screenshot(BralokToolConsole & console, const char * name)
{
  // Without the variable nothing is grabbed or written, so ordinary test runs create no files.
  const char * dir = std::getenv("KELVIX_SCREENSHOT_DIR");
  if (!dir)
    return;
  Fl_Window * window = console.m_MainWindow;
  // The viewers and the 3-D pane are windows of their own: each repaints itself.
  window->redraw();
  for (Fl_Widget * view : { static_cast<Fl_Widget *>(console.m_Viewer3D),
                            static_cast<Fl_Widget *>(console.m_ColorViewer),
                            static_cast<Fl_Widget *>(console.m_ImageViewer[0]),
                            static_cast<Fl_Widget *>(console.m_ImageViewer[1]),
                            static_cast<Fl_Widget *>(console.m_ImageViewer[2]) })
    view->redraw();
  // Ten rounds of a 0.1 s wait and an XSync, about a second in all, so the GL windows finish
  // repainting before the screen is read.
  for (int i = 0; i < 10; ++i)
  {
    Fl::wait(0.1);
    XSync(fl_display, False);
  }
  const int w = window->w(), h = window->h();
  // The grab reads the root window at the main window's screen position. It therefore takes
  // whatever is shown there, the GL child windows included.
  XImage *  shot = XGetImage(
    fl_display, RootWindow(fl_display, fl_screen), window->x_root(), window->y_root(), w, h, AllPlanes, ZPixmap);
  // When the grab fails, no file is written.
  if (!shot)
    return;
  auto image = vtkSmartPointer<vtkImageData>::New();
  image->SetDimensions(w, h, 1);
  image->AllocateScalars(VTK_UNSIGNED_CHAR, 3);
  auto * out = static_cast<unsigned char *>(image->GetScalarPointer());
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
    {
      // The shifts assume 8 bits per channel packed as 0xRRGGBB. For example, pixel 0x336699 gives
      // red 0x33, green 0x66 and blue 0x99.
      const unsigned long p = XGetPixel(shot, x, y);
      // Screen row y goes to row h - 1 - y, so the top screen row (y 0) becomes VTK's last row.
      unsigned char * q = out + (static_cast<std::size_t>(h - 1 - y) * w + x) * 3; // VTK's first row is the bottom one
      q[0] = static_cast<unsigned char>((p & shot->red_mask) >> 16);
      q[1] = static_cast<unsigned char>((p & shot->green_mask) >> 8);
      q[2] = static_cast<unsigned char>(p & shot->blue_mask);
    }
  XDestroyImage(shot);
  auto writer = vtkSmartPointer<vtkPNGWriter>::New();
  writer->SetInputData(image);
  // The file is named after the picture, so "main-window-3D" is written as main-window-3D.png
  // inside the directory.
  writer->SetFileName((std::string(dir) + "/" + name + ".png").c_str());
  writer->Write();
}

// Mean absolute difference of two renderings over a rectangle (0 to 255).
double
MeanDifference(const std::vector<unsigned char> & a, const std::vector<unsigned char> & b, int width, Rect r)
{
  // Sums the absolute difference of every channel of every pixel in `r` and divides by 3 * w * h.
  // Identical renderings give exactly 0, and a 380 x 14 strip whose channels all differ by 30
  // gives 30. `r` must lie inside both buffers, and `width` is the row length in pixels.
  double sum = 0;
  for (int y = r.y; y < r.y + r.h; ++y)
    for (int x = r.x; x < r.x + r.w; ++x)
      for (int c = 0; c < 3; ++c)
      {
        const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 3 + c;
        sum += std::abs(static_cast<int>(a[i]) - static_cast<int>(b[i]));
      }
  return sum / (3.0 * r.w * r.h);
}
} // namespace

// ------------------------------------------------------------------------------------------ menu

TEST(MainWindowMenu, EveryItemWithACallbackReachesItsHookOrPanel)
{
  // Every menu row that has a callback must have an entry in `table`. Running that callback must
  // reach exactly the listed hooks, windows, panels and alert, and nothing else.
  RecordingConsole console;
  using G = BralokToolGUI;
  TensorConsole *       dti = console.m_TensorConsole;
  BasicOpConsole *      bo = console.m_BasicOpConsole;
  FilteringConsole *    fi = console.m_FilteringConsole;
  SegmentationConsole * se = console.m_SegmentationConsole;

  // How an item must leave a widget. Keep means as it was before the item ran; Hide and Show are
  // the absolute result.
  enum Sel
  {
    Keep,
    Hide,
    Show
  };
  // A default Effect describes an item that changes nothing: no hooks, no window, no panel switch,
  // the selector kept, and no alert.
  struct Effect
  {
    std::vector<std::string> calls;            // hooks reached, in order
    Fl_Window *              window = nullptr; // secondary window shown
    Fl_Group *               panel = nullptr;  // panel made current
    Sel                      selector = Keep;  // "Select input-output:"
    Sel                      input2 = Keep;    // "Input 2"
    // Whether the tensor console's active group must end up hidden.
    bool                     hidesDTIActive = false;
    std::string              says; // the alert of an item that lacks what it acts on
  };
  auto hook = [](std::vector<std::string> calls) {
    Effect e;
    e.calls = std::move(calls);
    return e;
  };
  auto window = [](Fl_Window * w) {
    Effect e;
    e.window = w;
    return e;
  };
  // An item that switches panels: the panel that becomes current, what happens to the selector and
  // to "Input 2", and whether the tensor console's active group is hidden.
  auto panel = [](Fl_Group * p, Sel selector, Sel input2, bool dtiFirst = false) {
    Effect e;
    e.panel = p;
    e.selector = selector;
    e.input2 = input2;
    e.hidesDTIActive = dtiFirst;
    return e;
  };
  const Effect nothing;
  auto         says = [](std::string alert) {
    Effect e;
    e.says = std::move(alert);
    return e;
  };
  // The alerts of items that act on a DWI set or on a tensor volume when the empty workspace has
  // neither.
  const Effect noDWISet = says("No DWI set in the workspace: open one with \"Open DWI...\" in the File menu");
  const Effect noTensor = says("No tensor volume selected: select one in the tensor data list");
  // Installed before any item runs, so every alert an item raises is caught and checked. It is
  // cleared after each check.
  AlertCapture alerts;

  // The three layout items are looked up by their menu path and then used as keys like the others.
  const Fl_Menu_Item *                         view3D = console.BralokToolMainMenu->find_item("View/3D");
  const Fl_Menu_Item *                         view4x2D = console.BralokToolMainMenu->find_item("View/4x2D");
  const Fl_Menu_Item *                         view31 = console.BralokToolMainMenu->find_item("View/3x2D and 3D");
  // Keyed by the address of the menu row, which is how the loop below looks each row up. A row
  // with a callback but no entry stops the test at the ASSERT_NE.
  const std::map<const Fl_Menu_Item *, Effect> table = {
    { G::PreferencesMenuItem, panel(console.m_PreferencesPanel, Hide, Keep) },
    { G::QuitMenuItem, hook({ "Quit" }) },
    { G::OpenMenuItem, window(console.m_ScalarInputWindow) },
    { G::OpenTensorMenuItem, window(console.m_TensorInputWindow) },
    { G::OpenDWIMenuItem, window(console.m_DWIInputWindow) },
    { G::OpenRawMenuItem,
      [&] {
        Effect e = hook({ "Load", "LoadRaw" });
        e.window = console.m_RawParametersWindow;
        return e;
      }() },
    { G::OpenModelMenuItem, hook({ "LoadModel" }) },
    { G::OpenFibersMenuItem, hook({ "LoadFibers" }) },
    { G::SaveMenuItem, hook({ "Save" }) },
    { G::SaveModelMenuItem, hook({ "SaveModel" }) },
    { G::SaveTensorVTKMenuItem, hook({ "SaveTensorVTK" }) },
    { G::SaveTensorMenuItem, hook({ "SaveTensor" }) },
    { G::SaveOverlayMenuItem, hook({ "SaveOverlay" }) },
    { G::LoadOverlayMenuItem, hook({ "LoadOverlay 0" }) },
    { G::SaveDWIMenuItem, hook({ "SaveDWI" }) },
    { view4x2D, hook({ "ViewMode4x2D" }) },
    { view31, hook({ "ViewMode3_1" }) },
    { view3D, hook({ "ViewMode3D" }) },
    { G::AddMenuItem, panel(bo->m_AddGroup, Show, Keep) },
    { G::DifferenceMenuItem, nothing },
    { G::MultiplyMenuItem, panel(bo->m_MultiplyGroup, Show, Keep) },
    { G::ErosionMenuItem, panel(bo->m_ErodeGroup, Show, Keep) },
    { G::DilationMenuItem, panel(bo->m_DilateGroup, Show, Keep) },
    { G::GradientMenuItem, panel(bo->m_GradientGroup, Show, Hide) },
    { G::RescaleMenuItem, panel(bo->m_RescaleGroup, Show, Hide) },
    { G::RelabelImageMenuItem, panel(bo->m_RelabelImageGroup, Show, Hide) },
    { G::RelabelComponentMenuItem, panel(bo->m_RelabelComponentGroup, Show, Hide) },
    { G::InverseMenuItem, panel(bo->m_InverseGroup, Show, Hide) },
    { G::PointManagementMenuItem, panel(console.m_PointsPanel2, Show, Hide) },
    { G::MeanMenuItem, panel(fi->m_MeanGroup, Show, Hide) },
    { G::MedianMenuItem, panel(fi->m_MedianGroup, Show, Hide) },
    { G::GaussianMenuItem, panel(fi->m_GaussianGroup, Show, Hide) },
    { G::BilateralMenuItem, panel(fi->m_BilateralGroup, Show, Hide) },
    { G::WienerMenuItem, panel(fi->m_WienerGroup, Show, Hide) },
    { G::ZeroCrossMenuItem, panel(fi->m_ZeroCrossingGroup, Show, Hide) },
    { G::CannyMenuItem, panel(fi->m_CannyGroup, Show, Hide) },
    { G::AnCurvatureMenuItem, panel(fi->m_CurvatureGroup, Show, Hide) },
    { G::AnGradientMenuItem, panel(fi->m_GradientDiffusionGroup, Show, Hide) },
    { G::SRADMenuItem, panel(fi->m_SRADGroup, Show, Hide) },
    { G::DPADMenuItem, panel(fi->m_DPADGroup, Show, Hide) },
    { G::TADMenuItem, panel(fi->m_TADGroup, Show, Hide) },
    { G::DWIFilterMenuItem, noDWISet },
    { G::EstimateTensorMenuItem, noDWISet },
    { G::LevelSetsMenuItem, panel(se->m_LevelSetsGroup, Show, Hide) },
    { G::ThresholdMenutem, panel(se->m_ThresholdGroup, Show, Hide) },
    { G::KNNMenuItem, panel(se->m_KNNGroup, Show, Hide) },
    { G::MRFUSMenuItem, panel(se->m_MRFKidneyGroup, Show, Hide) },
    { G::WatershedMenuItem, panel(se->m_WatershedGroup, Show, Hide) },
    { G::DemonsMenuItem, panel(console.m_DemonsPanel, Show, Keep) },
    { G::DTIDisplayMenuItem, panel(dti->m_ScalarMagnitudesGroup, Keep, Keep, true) },
    { G::DTITractographyMenuItem, panel(dti->m_TractographyGroup, Hide, Keep, true) },
    { G::DTITractographyAutoMenuItem, panel(dti->m_TractographyAutoGroup, Hide, Keep, true) },
    { G::DTIBackTraceMenuItem, panel(dti->m_BackTraceGroup, Hide, Keep) },
    { G::DTIFilterDWIMenuItem, noDWISet },
    { G::DTIEstimateTensorMenuItem, noDWISet },
    { G::DTIApplyMask, noTensor },
    { G::DTIFiberEdition1, panel(console.m_DTIFibersPropertiesPanel, Hide, Hide, true) },
    { G::DTIFiberEdition2, panel(console.m_DTIFibersEditPanel, Hide, Hide, true) },
    { G::DTIFiberEdition, panel(console.m_FibersPropertiesPanel, Hide, Hide) },
    { G::DTIMeasures, panel(dti->m_MeasuresGroup, Hide, Hide, true) },
    { G::DTIGlyphsMenuItem, panel(dti->m_GlyphsGroup, Hide, Keep, true) },
    { G::DTIProject, nothing }, // no model selected
    { G::DWIFilterDWIMenuItem, noDWISet },
    { G::DWIEstimateTensorMenuItem, noDWISet },
    { G::DWIApplyMask, noTensor },
    { G::AboutMenuItem, window(console.m_AboutWindow) },
  };

  // The menu's flat array of rows.
  const Fl_Menu_Item * menu = console.BralokToolMainMenu->menu();
  int                  rows = 0, withCallback = 0;
  // In this array, a row with a null label closes the submenu opened by the last submenu row.
  // Depth starts at 0 and rises at each submenu row. It falls at each closing row, and the closing
  // row of the whole table takes it to -1, which ends the loop. `rows` grows in the loop
  // increment, so closing rows, the final one included, are counted too.
  for (int depth = 0, i = 0; depth >= 0; ++i, ++rows)
  {
    const Fl_Menu_Item & item = menu[i];
    if (!item.label())
    {
      --depth; // closing row of a submenu (or of the table)
      continue;
    }
    // A submenu row still goes on to the callback check below.
    if (item.flags & FL_SUBMENU)
      ++depth;
    if (!item.callback())
      continue;
    ++withCallback;
    const auto found = table.find(&item);
    ASSERT_NE(found, table.end()) << "no expected effect for \"" << item.label() << "\"";
    const Effect & e = found->second;

    // Twice, from two states of the selector, so that "shown", "hidden" and "unchanged" differ.
    for (const bool selectorBefore : { true, false })
    {
      SCOPED_TRACE(std::string(item.label()) + (selectorBefore ? " (selector shown)" : " (selector hidden)"));
      // Hiding the secondary windows first means a shown window afterwards can only come from this
      // item.
      for (Fl_Window * w : { console.m_ScalarInputWindow,
                             console.m_TensorInputWindow,
                             console.m_DWIInputWindow,
                             console.m_RawParametersWindow,
                             console.m_AboutWindow })
        w->hide();
      selectorBefore ? console.m_SelectIOGroup->show() : console.m_SelectIOGroup->hide();
      console.m_Op2->show();
      // A known panel is made current, so an item that switches panels must hide it and replace
      // m_CurrentPanel. An item that does not switch must leave it in place.
      Fl_Group * sentinel = console.m_PointsPanel1;
      console.m_CurrentPanel->hide();
      sentinel->show();
      console.m_CurrentPanel = sentinel;
      // The preferences panel stands in as the tensor console's active group, so the check can
      // tell whether the item hid that group.
      Fl_Group * dtiActive = console.m_PreferencesPanel;
      dti->m_ActiveGroup = dtiActive;
      dtiActive->show();
      console.calls.clear();

      // The callback runs with the menu bar as its widget, as it does when an item is picked.
      item.do_callback(console.BralokToolMainMenu);

      EXPECT_EQ(console.calls, e.calls);
      // An item with a `says` text must raise exactly that one alert; every other item must raise
      // none.
      EXPECT_EQ(alerts.alerts, e.says.empty() ? std::vector<std::string>{} : std::vector<std::string>{ e.says });
      alerts.alerts.clear();
      if (e.window)
      {
        EXPECT_TRUE(e.window->shown());
      }
      if (e.panel)
      {
        EXPECT_EQ(console.m_CurrentPanel, e.panel);
        EXPECT_TRUE(e.panel->visible());
        if (e.panel != sentinel)
        {
          EXPECT_FALSE(sentinel->visible());
        }
        if (e.panel != dtiActive)
        {
          // For an entry with dtiFirst true, the preferences panel must be hidden afterwards; for
          // the others it must still be shown. The check is skipped when that panel is itself the
          // target, as for "Preferences".
          EXPECT_EQ(dtiActive->visible() == 0, e.hidesDTIActive);
        }
        const bool selectorNow = console.m_SelectIOGroup->visible();
        // Keep expects the state from before the item ran. Show expects it visible and Hide
        // expects it hidden; for example, Hide after "selector shown" must give hidden.
        EXPECT_EQ(selectorNow, e.selector == Keep ? selectorBefore : e.selector == Show);
        // "Input 2" was shown before the item, so Keep and Show both expect it visible.
        EXPECT_EQ(console.m_Op2->visible() != 0, e.input2 != Hide);
      }
      else
      {
        // Items without a panel must leave the current panel and the selector alone.
        EXPECT_EQ(console.m_CurrentPanel, sentinel);
        EXPECT_EQ(console.m_SelectIOGroup->visible() != 0, selectorBefore);
      }
      console.m_ViewsGroup->redraw();
    }
  }
  // The menu's row count, closing rows included. Adding or removing an item changes it, and the
  // table needs the same change.
  EXPECT_EQ(rows, 123);
  // Each row is visited once, so this equality also means every table entry matched a row with a
  // callback.
  EXPECT_EQ(withCallback, static_cast<int>(table.size()));
  // The estimation items alert instead of running, so no tensor may appear in the list.
  EXPECT_TRUE(console.m_VectorTensorData.empty()) << "no estimation may add a tensor without a DWI set";
}

// A key names one item: the label beside each item shows the key that runs it. Where the window's
// text gave one key to two items, the first keeps it ("Open model..." Meta+m, "Save Model" Ctrl+m).
TEST(MainWindowMenu, EachShortcutRunsOneItemAndEveryItemHasTheMenuFont)
{
  RecordingConsole console;
  console.m_MainWindow->show();
  Fl::check();
  const Fl_Menu_Item *       menu = console.BralokToolMainMenu->menu();
  // Maps each shortcut to the first label that uses it. A second item with the same key makes
  // emplace fail, and the message names both items.
  std::map<int, std::string> keys;
  for (int i = 0; i < console.BralokToolMainMenu->size(); ++i)
  {
    const Fl_Menu_Item & item = menu[i];
    if (!item.label())
      continue;
    // Every labelled row, submenus included, must use size 14.
    EXPECT_EQ(item.labelsize(), 14) << item.label();
    if (item.shortcut())
    {
      const auto added = keys.emplace(item.shortcut(), item.label());
      EXPECT_TRUE(added.second) << "\"" << item.label() << "\" and \"" << added.first->second << "\" share a shortcut";
    }
  }
  struct Key
  {
    int                      state;
    std::vector<std::string> calls;
  };
  // Fl::e_text is a non-const char pointer, so the key's text needs a writable buffer that
  // outlives the events.
  static char m[] = "m";
  for (const Key & k : { Key{ FL_META, { "LoadModel" } }, Key{ FL_CTRL, { "SaveModel" } } })
  {
    console.calls.clear();
    // The event state is set as a key press would set it: modifier, key symbol and text.
    // handle(FL_SHORTCUT) can then match the item's shortcut; Meta+m must reach LoadModel and
    // Ctrl+m SaveModel.
    Fl::e_state = k.state;
    Fl::e_keysym = 'm';
    Fl::e_text = m;
    Fl::e_length = 1;
    EXPECT_EQ(console.BralokToolMainMenu->handle(FL_SHORTCUT), 1);
    EXPECT_EQ(console.calls, k.calls);
  }
  // The modifier is cleared so it does not carry over into later tests in the same process.
  Fl::e_state = 0;
  console.m_MainWindow->hide();
}

// --------------------------------------------------------------------------------------- layouts

TEST(MainWindowLayout, LayoutsChangeWhichQuadrantsAreVisibleAndWhere)
{
  BralokToolConsole console;
  Start(console);
  auto * button3D = FindByLabel(console.m_MainWindow, "3D");
  auto * button31 = FindByLabel(console.m_MainWindow, "3+1");
  auto * button4x2D = FindByLabel(console.m_MainWindow, "4x2D");
  ASSERT_TRUE(button3D && button31 && button4x2D);
  // The whole view area: 800 x 682 pixels at x 410, y 25.
  const Rect full{ 410, 25, 800, 682 };

  button3D->do_callback();
  // "3D" sets viewMode 1, "3+1" sets 2 and "4x2D" sets 0. The 3-D group fills the whole area and
  // no 2-D viewer is shown.
  EXPECT_EQ(console.viewMode, 1);
  EXPECT_TRUE(console.m_View3DGroup->visible());
  EXPECT_EQ(Geometry(console.m_View3DGroup), full);
  EXPECT_FALSE(console.m_ViewSplitGroup->visible());
  for (auto * viewer : console.m_ImageViewer)
    EXPECT_FALSE(viewer->visible());
  EXPECT_FALSE(console.m_ColorViewer->visible());

  button31->do_callback();
  EXPECT_EQ(console.viewMode, 2);
  EXPECT_TRUE(console.m_View3DGroup->visible());
  // In "3+1" the 3-D pane takes the lower-right quadrant, 398 x 340 at (811, 367), where the
  // colour quadrant would be; quadrant 3 and its toolbar are hidden.
  EXPECT_EQ(Geometry(console.m_View3DGroup), (Rect{ 811, 367, 398, 340 }));
  EXPECT_TRUE(console.m_ViewSplitGroup->visible());
  for (int row = 0; row < 3; ++row)
  {
    EXPECT_TRUE(console.m_ImageViewer[row]->visible());
    EXPECT_TRUE(console.m_QuadrantGroup[row]->visible());
    // Viewers 0, 1 and 2 show orientations 0, 1 and 2.
    EXPECT_EQ(console.m_ImageViewer[row]->m_Orientation, static_cast<unsigned>(row));
  }
  EXPECT_FALSE(console.m_QuadrantGroup[3]->visible());
  EXPECT_FALSE(console.m_ViewerToolbar[3]->visible());

  button4x2D->do_callback();
  EXPECT_EQ(console.viewMode, 0);
  EXPECT_FALSE(console.m_View3DGroup->visible());
  for (int row = 0; row < 4; ++row)
  {
    EXPECT_TRUE(console.m_QuadrantGroup[row]->visible());
    EXPECT_TRUE(console.m_ViewerToolbar[row]->visible());
  }
  EXPECT_TRUE(console.m_ColorViewer->visible());
  console.m_MainWindow->hide();
}

TEST(MainWindowLayout, EnlargeGivesOneQuadrantTheViewAreaAndReduceRestoresTheFourViews)
{
  BralokToolConsole console;
  Start(console);
  // Quadrant 1 is enlarged. Its group fills the view area, and the viewer starts 21 pixels below
  // the group's top (46 against 25), under its toolbar.
  console.m_Ampl[1]->do_callback();
  EXPECT_EQ(console.enlargedRow, 1);
  EXPECT_EQ(Geometry(console.m_ImageViewer[1]), (Rect{ 410, 46, 800, 622 }));
  EXPECT_EQ(Geometry(console.m_QuadrantGroup[1]), (Rect{ 410, 25, 800, 682 }));
  EXPECT_EQ(console.m_ViewerToolbar[1]->x(), 410);
  EXPECT_EQ(console.m_ViewerToolbar[1]->y(), 25);
  EXPECT_TRUE(console.m_Dism[1]->visible());
  EXPECT_FALSE(console.m_Ampl[1]->visible());
  for (int row : { 0, 2, 3 })
  {
    EXPECT_FALSE(console.m_QuadrantGroup[row]->visible());
    EXPECT_FALSE(console.m_ViewerToolbar[row]->visible());
  }

  // While a quadrant is enlarged the layouts change nothing.
  for (const char * label : { "3D", "3+1", "4x2D" })
    FindByLabel(console.m_MainWindow, label)->do_callback();
  // The menu path is tried as well as the three buttons; none of them may change the layout or the
  // enlarged viewer.
  console.BralokToolMainMenu->find_item("View/3D")->do_callback(console.BralokToolMainMenu);
  EXPECT_EQ(console.viewMode, 0);
  EXPECT_FALSE(console.m_View3DGroup->visible());
  EXPECT_EQ(Geometry(console.m_ImageViewer[1]), (Rect{ 410, 46, 800, 622 }));

  console.m_Dism[1]->do_callback();
  EXPECT_EQ(console.enlargedRow, -1);
  EXPECT_EQ(console.viewMode, 0);
  // Reduced again, quadrant 1 returns to the upper right at (811, 26), with its viewer 21 pixels
  // lower at (811, 47).
  EXPECT_EQ(Geometry(console.m_ImageViewer[1]), (Rect{ 811, 47, 398, 300 }));
  EXPECT_EQ(Geometry(console.m_QuadrantGroup[1]), (Rect{ 811, 26, 398, 340 }));
  for (int row = 0; row < 4; ++row)
  {
    EXPECT_TRUE(console.m_QuadrantGroup[row]->visible());
    EXPECT_TRUE(console.m_ViewerToolbar[row]->visible());
  }
  EXPECT_TRUE(console.m_Ampl[1]->visible());
  EXPECT_FALSE(console.m_Dism[1]->visible());
  EXPECT_FALSE(console.m_Ampl[3]->active()); // the colour quadrant is never enlarged

  // Reducing after an enlargement from "3+1" returns to the four views as well.
  FindByLabel(console.m_MainWindow, "3+1")->do_callback();
  // Enlarging and reducing quadrant 0 from "3+1" must end in "4x2D" (viewMode 0), with the colour
  // quadrant shown and the 3-D pane hidden.
  console.m_Ampl[0]->do_callback();
  console.m_Dism[0]->do_callback();
  EXPECT_EQ(console.viewMode, 0);
  EXPECT_TRUE(console.m_QuadrantGroup[3]->visible());
  EXPECT_FALSE(console.m_View3DGroup->visible());
  console.m_MainWindow->hide();
}

TEST(MainWindowLayout, WindowShrinksNoFurtherThanItsMinimumAndTheViewAreaTakesTheExtraSpace)
{
  BralokToolConsole console;
  Start(console);
  // The minimum size is read from the hints that the X server holds for the window, where a window
  // manager would read it.
  XSizeHints hints{};
  long       supplied = 0;
  ASSERT_TRUE(XGetWMNormalHints(fl_display, fl_xid(console.m_MainWindow), &hints, &supplied));
  ASSERT_TRUE(hints.flags & PMinSize);
  EXPECT_EQ(hints.min_width, 1024);
  EXPECT_EQ(hints.min_height, 699);

  const Rect views = Geometry(console.m_ViewsGroup);
  const Rect config = Geometry(console.m_ConfigGroup);
  const Rect menu = Geometry(console.BralokToolMainMenu);
  // Growing the window by 200 x 100 must add exactly 200 x 100 to the view area. The left column
  // and the menu bar keep their size.
  console.m_MainWindow->resize(console.m_MainWindow->x(), console.m_MainWindow->y(), 1410, 840);
  Fl::check();
  EXPECT_EQ(console.m_ViewsGroup->w(), views.w + 200);
  EXPECT_EQ(console.m_ViewsGroup->h(), views.h + 100);
  EXPECT_EQ(console.m_ConfigGroup->w(), config.w); // the left column keeps its width
  EXPECT_EQ(console.BralokToolMainMenu->h(), menu.h);
  // The quadrants grow with the area.
  EXPECT_GT(console.m_ImageViewer[0]->w(), 398);
  EXPECT_GT(console.m_ImageViewer[0]->h(), 300);

  // A layout change after the resize uses the area's new geometry.
  FindByLabel(console.m_MainWindow, "3D")->do_callback();
  // The 3-D layout reads the full-area box after the resize, so its width follows that box.
  EXPECT_EQ(console.m_View3DGroup->w(), console.m_FullAreaBox->w());
  EXPECT_GT(console.m_View3DGroup->w(), 800);

  // The hint binds only a window manager that honours it: the window itself takes no smaller size,
  // neither from the program nor from another client of the display (no manager runs here).
  console.m_MainWindow->resize(console.m_MainWindow->x(), console.m_MainWindow->y(), 100, 100);
  EXPECT_EQ(console.m_MainWindow->w(), 1024);
  EXPECT_EQ(console.m_MainWindow->h(), 699);
  const Rect smallest = Geometry(console.m_ViewsGroup);
  XSync(fl_display, False); // the program's own request reaches the display first
  Fl::check();
  // A second connection acts as another client of the display and resizes the window directly,
  // without going through the toolkit.
  Display * other = XOpenDisplay(nullptr);
  ASSERT_NE(other, nullptr);
  XResizeWindow(other, fl_xid(console.m_MainWindow), 100, 100);
  XSync(other, False);
  XCloseDisplay(other);
  XWindowAttributes shown{};
  // Up to 200 rounds of 10 ms. At least 21 rounds run before an early exit, so the outside request
  // and the window's answer have both arrived before the size is trusted.
  for (int i = 0; i < 200; ++i) // until the display has reported the request and the window's answer
  {
    Fl::wait(0.01);
    XSync(fl_display, False);
    XGetWindowAttributes(fl_display, fl_xid(console.m_MainWindow), &shown);
    if (i > 20 && shown.width == 1024 && shown.height == 699)
      break;
  }
  EXPECT_EQ(console.m_MainWindow->w(), 1024);
  EXPECT_EQ(console.m_MainWindow->h(), 699);
  EXPECT_EQ(shown.width, 1024);
  EXPECT_EQ(shown.height, 699);
  // The view area keeps the geometry it had at the minimum size.
  EXPECT_EQ(Geometry(console.m_ViewsGroup), smallest); // laid out for the smallest size, not below it
  console.m_MainWindow->hide();
}

// ------------------------------------------------------------------------------------ panel switch

TEST(MainWindowPanels, PanelSwitchShowsOnePanelOfTheStackAtATime)
{
  BralokToolConsole console;
  AlertCapture      alerts; // "Do model" says that no scalar volume is selected, then switches
  Start(console);
  Fl_Group * stack[] = {
    console.m_PreferencesPanel,   console.m_PointsPanel1,          console.m_PointsPanel2,
    console.m_IsosurfacePanel,    console.m_FibersPropertiesPanel, console.m_DTIFibersPropertiesPanel,
    console.m_DTIFibersEditPanel, console.m_DemonsPanel,           console.m_CameraPanel
  };
  // Counts how many panels of the stack are visible; the test requires exactly one after every
  // switch.
  auto shownPanels = [&] {
    int n = 0;
    for (Fl_Group * p : stack)
      n += p->visible() ? 1 : 0;
    return n;
  };
  Fl_Widget * demons3D = FindByLabel(console.m_RegistrationDataPanel, "Demons 3D");
  Fl_Widget * doModel = FindByLabel(console.m_ScalarDataPanel, "Do model");
  Fl_Widget * modify = FindByLabel(console.m_CameraLightsDataPanel, "Modify");
  Fl_Widget * points = FindByPicture(console.m_BasicOpDataPanel, kelvix::pictures::image_Points_3());
  Fl_Widget * prefs = FindByLabel(console.m_MainWindow, "Prefs");
  Fl_Widget * quadrantP = FindByLabel(console.m_ViewerToolbar[2], "P");
  ASSERT_TRUE(demons3D && doModel && modify && points && prefs && quadrantP);
  // "Demons 3D" appears three times, twice in a row: pressing the button of the panel already
  // shown must still leave exactly one panel.
  const std::pair<Fl_Widget *, Fl_Group *> switches[] = {
    { demons3D, console.m_DemonsPanel }, { doModel, console.m_IsosurfacePanel },    { modify, console.m_CameraPanel },
    { points, console.m_PointsPanel1 },  { prefs, console.m_PreferencesPanel },     { demons3D, console.m_DemonsPanel },
    { demons3D, console.m_DemonsPanel }, { quadrantP, console.m_PreferencesPanel },
  };
  for (const auto & [button, target] : switches)
  {
    button->do_callback();
    EXPECT_EQ(shownPanels(), 1) << (button->label() ? button->label() : "a picture button");
    EXPECT_TRUE(target->visible()) << (button->label() ? button->label() : "a picture button");
    EXPECT_EQ(console.m_CurrentPanel, target) << (button->label() ? button->label() : "a picture button");
  }
  // Closing "Demons" hides it and the selector; the next switch still finds one panel to hide.
  demons3D->do_callback();
  // Closing "Demons" leaves no panel of the stack shown.
  FindByPicture(console.m_DemonsPanel, kelvix::pictures::image_Close())->do_callback();
  EXPECT_EQ(shownPanels(), 0);
  EXPECT_FALSE(console.m_SelectIOGroup->visible());
  console.m_MainWindow->hide();
}

TEST(MainWindowPanels, TypeOfDataChoiceShowsOneDataGroup)
{
  BralokToolConsole console;
  Fl_Group *        groups[] = {
           console.m_ScalarDataPanel, console.m_TensorDataPanel, console.m_ModelDataPanel, console.m_DWIDataPanel
  };
  // Row 1 comes twice, so choosing the type that is already shown must still show exactly one data
  // group.
  for (int row : { 2, 3, 0, 1, 1 })
  {
    // The value is set before the callback because the callback reads it to pick the group.
    console.m_tipoProcesado->value(row);
    console.m_tipoProcesado->do_callback();
    for (int g = 0; g < 4; ++g)
      EXPECT_EQ(groups[g]->visible() != 0, g == row) << "row " << row;
    EXPECT_EQ(console.m_CurrentDataPanel, groups[row]);
  }
}

// -------------------------------------------------------------------------------------- exceptions

TEST(MainWindowOperations, AnExceptionFromAButtonOrMenuOperationIsAlertedAndLeavesTheWorkspace)
{
  // Declared before the console, so the console is destroyed first and the previous alert handler
  // is restored last.
  AlertCapture     capture;
  RecordingConsole console;
  // A volume that no trigger may remove or rename.
  console.m_VectorData.generateNewData(LinearRamp(2, 2, 2, 0, 1), "kept");
  // Every recorded hook now throws an ITK exception whose description, "cannot run", is the text
  // the alert must carry.
  console.during = [] { throw itk::ExceptionObject(__FILE__, __LINE__, "cannot run", "test"); };
  // Selects the browser's first line.
  console.m_dataBrowser->select(1);
  // Three button triggers plus the Save menu item below give four operations, and each must raise
  // one alert.
  Fl_Widget * triggers[] = { FindByLabel(console.m_MainWindow, "3+1"), // layout button
                             FindByLabel(console.m_PreferencesPanel, "Image Info"),
                             FindByPicture(console.m_DemonsPanel, kelvix::pictures::image_apply()) };
  for (Fl_Widget * w : triggers)
  {
    ASSERT_NE(w, nullptr);
    // Each callback must catch the exception itself; one that escaped would end the test here.
    w->do_callback();
  }
  BralokToolGUI::SaveMenuItem->do_callback(console.BralokToolMainMenu);
  ASSERT_EQ(capture.alerts.size(), 4u);
  for (const std::string & alert : capture.alerts)
    EXPECT_EQ(alert, "cannot run");
  // The workspace must still hold only the "kept" volume.
  ASSERT_EQ(console.m_VectorData.size(), 1u);
  EXPECT_EQ(console.m_VectorData[0].name, "kept");
  // The "3+1" hook throws after recording and before the base layout change runs, so viewMode
  // stays 0.
  EXPECT_EQ(console.viewMode, 0); // the failed layout change left the layout as it was
  // No operation may be left marked as running after any of the exceptions.
  EXPECT_FALSE(kelvix::OperationRunning());
}

// ---------------------------------------------------------------------------------- screenshots

// A head-like phantom for the pictures of the documentation: an ellipsoid with a brighter rim,
// two darker ventricles and a gradient from front to back.
ScalarImageType::Pointer
Phantom(unsigned nx, unsigned ny, unsigned nz)
{
  // Allocate(true) zeroes the buffer, so voxels outside the ellipsoid stay 0. The loop fills the
  // rest in buffer order, x fastest.
  auto image = ScalarImageType::New();
  image->SetRegions(ScalarImageType::RegionType({ { 0, 0, 0 } }, { { nx, ny, nz } }));
  image->Allocate(true);
  float * p = image->GetBufferPointer();
  for (unsigned z = 0; z < nz; ++z)
    for (unsigned y = 0; y < ny; ++y)
      for (unsigned x = 0; x < nx; ++x, ++p)
      {
        // Coordinates are normalised to the ellipsoid's semi-axes: 0.42 nx, 0.48 ny and 0.45 nz
        // around the centre. For nx 96 the x semi-axis is 40.32 voxels.
        const double u = (x - nx / 2.0) / (0.42 * nx), v = (y - ny / 2.0) / (0.48 * ny),
                     w = (z - nz / 2.0) / (0.45 * nz);
        const double r = std::sqrt(u * u + v * v + w * w);
        if (r > 1)
          continue;
        // The outer tenth of the radius is the rim at 220. Inside, the value rises with y from 90
        // towards 130; at y 56 of ny 112 it is 90 + 40 * 0.5 = 110.
        double value = r > 0.9 ? 220 : 90 + 40 * (y / static_cast<double>(ny));
        // Two small ellipsoids at u = -0.25 and +0.25, with semi-axes 0.12, 0.35 and 0.3 in
        // normalised units, are set to 25.
        for (double side : { -0.25, 0.25 })
        {
          const double a = (u - side) / 0.12, b = v / 0.35, c = w / 0.3;
          if (a * a + b * b + c * c < 1)
            value = 25;
        }
        *p = static_cast<float>(value);
      }
  return image;
}

TEST(MainWindowLayout, EachLayoutShowsItsOwnViewArea)
{
  RecordingConsole console;
  Start(console);
  // The window width is the row stride that MeanDifference needs for every rendering below.
  const int w = console.m_MainWindow->w();
  // Each layout as the program starts, then with a volume.
  Screenshot(console, "main-window-4x2D");
  FindByLabel(console.m_MainWindow, "3+1")->do_callback();
  Screenshot(console, "main-window-3plus1");
  FindByLabel(console.m_MainWindow, "3D")->do_callback();
  Screenshot(console, "main-window-3D");
  FindByLabel(console.m_MainWindow, "4x2D")->do_callback();

  // m_VectorData[0] is read right after, so the phantom must be the workspace's first volume once
  // Distribuir returns.
  console.Distribuir(Phantom(96, 112, 60), 0, "/data/phantom.mhd");
  console.m_ImageViewer[1]->SetImage(console.m_VectorData[0].image);
  console.ShowImageSrc(1);
  console.m_ImageViewer[2]->SetImage(console.m_VectorData[0].image);
  console.ShowImageSrc(2);
  Screenshot(console, "main-window-4x2D-volume");
  // Render draws only the widgets, never the GL viewers, so the comparisons below see toolbars and
  // frames only.
  const auto four = Render(console);
  FindByLabel(console.m_MainWindow, "3+1")->do_callback();
  // 48, 56 and 30 are the middle slices of the 96 x 112 x 60 phantom in x, y and z.
  console.OnSliceChange(48, 0); // the middle sagittal and coronal slices
  console.OnSliceChange(56, 1);
  console.m_AxialToggle->value(1); // the axial slice of the selected volume in the pane
  console.m_AxialToggle->do_callback();
  console.sliceAxial3D->value(30);
  console.sliceAxial3D->do_callback();
  Screenshot(console, "main-window-3plus1-volume");
  const auto threeOne = Render(console);
  FindByLabel(console.m_MainWindow, "3D")->do_callback();
  console.m_CoronalToggle->value(1);
  console.m_CoronalToggle->do_callback();
  console.sliceCoronal3D->value(56);
  console.sliceCoronal3D->do_callback();
  FindByLabel(console.m_View3DToolbar, "P")->do_callback(); // from behind: the coronal slice, the axial edge on
  Screenshot(console, "main-window-3D-volume");
  const auto three = Render(console);
  FindByLabel(console.m_MainWindow, "4x2D")->do_callback();
  console.m_Ampl[0]->do_callback();
  Screenshot(console, "main-window-enlarged");
  const auto enlarged = Render(console);
  console.m_Dism[0]->do_callback();
  const auto reduced = Render(console);

  // The light 3-D toolbar replaces the dark quadrant toolbars at the top of the view area in "3D";
  // in "3+1" it takes the colour quadrant's toolbar strip; enlarged, quadrant 1's toolbar is gone.
  const Rect leftToolbars{ 420, 28, 380, 14 };
  const Rect colourToolbar{ 820, 369, 380, 14 };
  const Rect rightToolbar{ 820, 28, 380, 14 };
  EXPECT_GT(MeanDifference(three, four, w, leftToolbars), 20.0);
  EXPECT_GT(MeanDifference(threeOne, four, w, colourToolbar), 20.0);
  EXPECT_EQ(MeanDifference(threeOne, four, w, leftToolbars), 0.0);
  EXPECT_GT(MeanDifference(enlarged, four, w, rightToolbar), 20.0);
  // Reduced again, the right-hand toolbars are back where they were.
  EXPECT_EQ(MeanDifference(reduced, four, w, rightToolbar), 0.0);
  console.m_MainWindow->hide();
}

// ------------------------------------------------------------------------------------- pictures

// The pictures stand where the words and symbols stood, and the buttons that show them carry no text.
TEST(MainWindowPictures, PicturesReplaceTheWordsAndSymbolsOfTheirButtons)
{
  namespace P = kelvix::pictures;
  BralokToolConsole console;
  // A button passes when it shows exactly the given picture and has no label or an empty one.
  auto              expectPicture = [](Fl_Widget * w, Fl_Image * picture, const std::string & where) {
    ASSERT_NE(w, nullptr) << where;
    EXPECT_EQ(w->image(), picture) << where;
    EXPECT_TRUE(!w->label() || !*w->label()) << where << ": " << w->label();
  };
  // Only direct children of `g` are searched; a null tooltip never matches.
  auto byTooltip = [](Fl_Group * g, const char * tip) -> Fl_Widget * {
    for (int i = 0; i < g->children(); ++i)
      if (g->child(i)->tooltip() && std::string(g->child(i)->tooltip()) == tip)
        return g->child(i);
    return nullptr;
  };
  for (int k = 0; k < 4; ++k)
  {
    const std::string toolbar = "toolbar " + std::to_string(k);
    expectPicture(byTooltip(console.m_ViewerToolbar[k], "Properties"), P::image_Prop(), toolbar + " Properties");
    expectPicture(byTooltip(console.m_ViewerToolbar[k], "Flip vertical"), P::image_FlipY(), toolbar + " Flip vertical");
    expectPicture(
      byTooltip(console.m_ViewerToolbar[k], "Flip horizontal"), P::image_FlipX(), toolbar + " Flip horizontal");
  }
  // The eleven launchers of "Basic Operations", each with its picture, in the panel's order.
  Fl_Image * launchers[] = { P::image_Add_3(),     P::image_Dif_3(),       P::image_Mult_3(),  P::image_Grad_3(),
                             P::image_Rescale_3(), P::image_Inv_3(),       P::image_Erode_3(), P::image_Dilate_3(),
                             P::image_Relabel_3(), P::image_RelabComp_3(), P::image_Points_3() };
  // The panel must hold exactly these eleven launchers, in this order.
  ASSERT_EQ(console.m_BasicOpDataPanel->children(), 11);
  for (int i = 0; i < 11; ++i)
    expectPicture(console.m_BasicOpDataPanel->child(i), launchers[i], "launcher " + std::to_string(i));
  // Apply, apply and close, close of the configuration panels.
  for (Fl_Group * panel : { console.m_DemonsPanel, console.m_CameraPanel })
    for (Fl_Image * picture : { P::image_apply(), P::image_apply_close(), P::image_Close() })
      expectPicture(FindByPicture(panel, picture), picture, panel->label());
  expectPicture(FindByPicture(console.m_PreferencesPanel, P::image_Close()), P::image_Close(), "preferences close");
  expectPicture(console.m_LogoBox, P::image_logo(), "logo");
  // The measure windows close from their pictures.
  for (Fl_Window * window : { console.m_FiberMeasuresWindow, console.m_ROIsMeasuresWindow })
  {
    Fl_Widget * close = FindByPicture(window, P::image_Close());
    expectPicture(close, P::image_Close(), window->label());
    // The window is shown first, so the close button must be what hides it.
    window->show();
    close->do_callback();
    EXPECT_FALSE(window->shown()) << window->label();
  }
}

namespace
{
// Relative luminance of a colour of the toolkit's map, as the web's accessibility guidelines define it
// for sRGB.
double
Luminance(Fl_Color colour)
{
  // The colour is looked up in the toolkit's map, then each channel is linearised from sRGB. A
  // channel of 255 becomes 1, so white has luminance 1 and black 0.
  unsigned char rgb[3];
  Fl::get_color(colour, rgb[0], rgb[1], rgb[2]);
  double linear[3];
  for (int i = 0; i < 3; ++i)
  {
    const double c = rgb[i] / 255.0;
    // Values up to 0.04045 lie on the linear part of the sRGB curve; above it the power curve
    // applies.
    linear[i] = c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  }
  return 0.2126 * linear[0] + 0.7152 * linear[1] + 0.0722 * linear[2];
}

// The contrast ratio of two colours, 1 (the same) to 21 (black on white).
double
ContrastRatio(Fl_Color a, Fl_Color b)
{
  const double la = Luminance(a), lb = Luminance(b);
  // Lighter over darker, each plus 0.05. White on black gives 1.05 / 0.05 = 21, and equal colours
  // give 1.
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}
} // namespace

// Buttons that were drawn black with a dark label: each label now stands out from its button as the
// accessibility guidelines ask of small text (a contrast ratio of 4.5 at least).
TEST(MainWindowLook, LabelsOfFormerlyDarkButtonsStandOutFromTheirButtons)
{
  BralokToolConsole console;
  TensorConsole &   dti = *console.m_TensorConsole;
  // Both measure groups must be found and must be groups, since their buttons are searched inside
  // them.
  Fl_Widget *       rois = kelvixtest::Find(dti.m_MeasuresGroup, "ROIs");
  Fl_Widget *       fibres = kelvixtest::Find(dti.m_MeasuresGroup, "Fibers");
  ASSERT_TRUE(rois && rois->as_group() && fibres && fibres->as_group());
  const struct
  {
    Fl_Group *   group;
    const char * label;
  } buttons[] = {
    { dti.m_GlyphAdvancedGroup, "Return" },
    { rois->as_group(), "Select All" },
    { fibres->as_group(), "Select All" },
  };
  for (const auto & b : buttons)
  {
    Fl_Widget * button = kelvixtest::Find(b.group, b.label, kelvixtest::Labelled::NotGroup);
    ASSERT_NE(button, nullptr) << b.group->label() << ": " << b.label;
    EXPECT_TRUE(button->visible()) << b.group->label() << ": " << b.label;
    // 4.5 is the smallest ratio the guidelines allow for small text; the message prints both
    // colour values when a button falls below it.
    EXPECT_GE(ContrastRatio(button->color(), button->labelcolor()), 4.5)
      << b.group->label() << ": " << b.label << " colour " << button->color() << ", label colour "
      << button->labelcolor();
  }
}
