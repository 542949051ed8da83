// The views and the controls that belong to them: a slice slider, its number and an orientation
// choice always show the state of their viewer, whatever changed it (the keys, a layout); a view
// that is shown draws what it holds without a click.
#include "ConsoleFilesFixtures.h"
#include "../testing/OffScreenWindows.h"
#include "../testing/PanelWidgets.h"

#include "sliceview/itkSliceView.h"

#include <FL/Fl_Value_Output.H>
#include <FL/x.H>
#include <X11/Xutil.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace roads;

namespace
{
// Presses a key in a slice view, as the keyboard does.
int
PressKey(Fl_Widget * view, char key)
{
  static char text[2];
  text[0] = key;
  text[1] = '\0';
  Fl::e_text = text;
  Fl::e_length = 1;
  Fl::e_keysym = static_cast<unsigned char>(key);
  const int used = view->handle(FL_KEYDOWN);
  view->handle(FL_KEYUP);
  return used;
}

// Lets the event loop run for a while, as it does between two user actions (expose events, redraws).
void
Idle()
{
  for (int i = 0; i < 8; ++i)
  {
    Fl::wait(0.05);
    XSync(fl_display, False);
  }
}

// What a window shows: the grey level of every pixel of its own area.
std::vector<unsigned char>
OnScreen(Fl_Window * window)
{
  Idle();
  std::vector<unsigned char> grey;
  if (!window->shown() || !window->visible_r())
    return grey;
  XImage * image = XGetImage(fl_display, fl_xid(window), 0, 0, window->w(), window->h(), AllPlanes, ZPixmap);
  if (!image)
    return grey;
  grey.reserve(static_cast<std::size_t>(window->w()) * window->h());
  for (int y = 0; y < window->h(); ++y)
    for (int x = 0; x < window->w(); ++x)
      grey.push_back(static_cast<unsigned char>((XGetPixel(image, x, y) & image->green_mask) >> 8));
  XDestroyImage(image);
  return grey;
}

// The share of pixels brighter than the black background.
double
LitShare(const std::vector<unsigned char> & pixels)
{
  if (pixels.empty())
    return 0;
  return static_cast<double>(std::count_if(pixels.begin(), pixels.end(), [](unsigned char p) { return p > 40; })) /
         static_cast<double>(pixels.size());
}

struct ShownConsole
{
  ScratchDir      dir;
  AlertCapture    alerts;
  ScriptedConsole console;
  ShownConsole()
  {
    kelvixtest::KeepWindowContentsOffScreen();
    console.Show();
    Idle();
  }
  ~ShownConsole()
  {
    console.m_MainWindow->hide();
    Fl::check();
  }
  // A bright volume whose values rise along z.
  void
  LoadVolume(itk::Size<3> size, const char * name = "/data/volume.mha")
  {
    auto image = Ramp(size);
    for (std::size_t k = 0; k < image->GetBufferedRegion().GetNumberOfPixels(); ++k)
      image->GetBufferPointer()[k] = 100.0f + static_cast<float>(k % 97);
    console.Distribuir(image, 0, name);
    console.m_ImageViewer[1]->SetImage(image);
    console.ShowImageSrc(1);
    console.m_ImageViewer[2]->SetImage(image);
    console.ShowImageSrc(2);
    Idle();
  }
  // The slider of a row and the choice of its orientation agree with the viewer.
  void
  ExpectControlsShowTheirViewer(int row)
  {
    const itk::SliceView<float> & view =
      row < 3 ? static_cast<const itk::SliceView<float> &>(*console.m_ImageViewer[row]) : *console.m_ColorViewer;
    const unsigned int slice =
      row < 3 ? console.m_ImageViewer[row]->GetNumSlices() : console.m_ColorViewer->GetNumSlices();
    const unsigned int count = view.m_Size[view.m_Orientation % 3];
    EXPECT_EQ(console.sliceNumberSlider[row]->value(), slice) << "row " << row;
    EXPECT_EQ(console.sliceNumberSlider[row]->minimum(), 0) << "row " << row;
    EXPECT_EQ(console.sliceNumberSlider[row]->maximum(), count > 0 ? count - 1 : 0) << "row " << row;
    ASSERT_NE(console.m_Orientation[row]->text(), nullptr) << "row " << row << ": the choice is blank";
    EXPECT_EQ(std::string(console.m_Orientation[row]->text()), std::string(1, "XYZ"[view.m_Orientation % 3]))
      << "row " << row;
  }
};
} // namespace

TEST(ViewerControls, SlidersAndOrientationChoicesShowTheStateOfTheirViewer)
{
  ShownConsole        s;
  BralokToolConsole & c = s.console;
  // At start every choice names the orientation its viewer has (z), none is blank.
  for (int row = 0; row < 4; ++row)
    s.ExpectControlsShowTheirViewer(row);

  s.LoadVolume({ { 40, 30, 20 } });
  for (int row = 0; row < 3; ++row)
    s.ExpectControlsShowTheirViewer(row);

  // Slices and orientations changed with the keys, in the viewer itself.
  for (char key : { '.', '.', '.', ',' })
    EXPECT_EQ(PressKey(c.m_ImageViewer[0], key), 1);
  EXPECT_EQ(c.m_ImageViewer[0]->GetNumSlices(), 11u); // the middle slice 9, three up, one down
  s.ExpectControlsShowTheirViewer(0);
  PressKey(c.m_ImageViewer[1], '1');
  EXPECT_EQ(c.m_ImageViewer[1]->m_Orientation, 1u);
  s.ExpectControlsShowTheirViewer(1);
  PressKey(c.m_ImageViewer[1], '.');
  s.ExpectControlsShowTheirViewer(1);

  // "3+1" gives the grey rows x, y and z, and back in "4x2D" they keep them.
  c.m_dataBrowser->value(1);
  c.ViewMode3_1();
  for (int row = 0; row < 3; ++row)
  {
    EXPECT_EQ(c.m_ImageViewer[row]->m_Orientation, static_cast<unsigned>(row));
    s.ExpectControlsShowTheirViewer(row);
  }
  PressKey(c.m_ImageViewer[2], '.');
  s.ExpectControlsShowTheirViewer(2);
  c.ViewMode4x2D();
  for (int row = 0; row < 4; ++row)
    s.ExpectControlsShowTheirViewer(row);

  // The choice and the arrows of a row move the viewer, and the other controls follow it too.
  c.m_Orientation[0]->value(0);
  c.m_Orientation[0]->do_callback();
  for (int row = 0; row < 3; ++row)
    s.ExpectControlsShowTheirViewer(row);
  c.StepSlice(0, +1);
  s.ExpectControlsShowTheirViewer(0);

  // A new load blanks the other rows: their sliders span the blank volume's one slice again.
  c.Distribuir(Ramp({ { 8, 8, 5 } }), 0, "/data/small.mha");
  for (int row = 0; row < 4; ++row)
    s.ExpectControlsShowTheirViewer(row);
  EXPECT_TRUE(s.alerts.alerts.empty());
}

TEST(Views, AShownViewDrawsWhatItHoldsWithoutAClick)
{
  ShownConsole        s;
  BralokToolConsole & c = s.console;
  s.LoadVolume({ { 200, 180, 24 } });
  const double quadrant = LitShare(OnScreen(c.m_ImageViewer[0]));
  ASSERT_GT(quadrant, 0.3) << "the first row shows its volume";

  // The 3-D view shows the first slice switched on, without "Center".
  c.ViewMode3D();
  c.m_AxialToggle->value(1);
  c.m_AxialToggle->do_callback();
  EXPECT_GT(LitShare(OnScreen(c.m_Viewer3D)), 0.08) << "the axial slice is in view";

  // A load empties the scene: the toggles say so, and the pane is drawn empty.
  s.LoadVolume({ { 48, 40, 10 } }, "/data/second.mha");
  EXPECT_EQ(c.m_AxialToggle->value(), 0);
  EXPECT_EQ(c.m_CoronalToggle->value(), 0);
  EXPECT_EQ(c.m_SagitalToggle->value(), 0);
  EXPECT_LT(LitShare(OnScreen(c.m_Viewer3D)), 0.01) << "the emptied scene is drawn empty";
  // The slice of the new volume, smaller than the old one, comes back into view.
  c.m_dataBrowser->value(1);
  c.m_AxialToggle->value(1);
  c.m_AxialToggle->do_callback();
  EXPECT_GT(LitShare(OnScreen(c.m_Viewer3D)), 0.08) << "the axial slice of the new volume is in view";

  // Back to four views: the grey viewers draw their slices again at once.
  c.ViewMode4x2D();
  for (int row = 0; row < 3; ++row)
    EXPECT_GT(LitShare(OnScreen(c.m_ImageViewer[row])), 0.3) << "row " << row;

  // The auxiliary window draws its volume on its first appearance.
  c.ShowImageOut(c.auxViewerCount, c.m_VectorData[0].image);
  ASSERT_EQ(c.auxViewers.size(), BralokToolConsole::NumberOfAuxViewers);
  Fl_Widget * aux = c.auxViewers[0]->GetSliceViewPointer();
  EXPECT_GT(LitShare(OnScreen(static_cast<Fl_Window *>(aux))), 0.1);
  c.auxViewers[0]->Hide();
  EXPECT_TRUE(s.alerts.alerts.empty());
}

// The value boxes of the preferences panel show their own viewer's values, inside the box, whatever
// layouts the views took since: no other row's box shows over them, and no digit runs on past the box,
// where it would stay once the box repaints a shorter value.
TEST(ViewerControls, WindowValueBoxesKeepTheirValueInsideTheBoxAcrossLayouts)
{
  ShownConsole        s;
  BralokToolConsole & c = s.console;
  const float         low = 0.00520545f; // a minimum with more digits than a box holds
  c.Distribuir(kelvixtest::LinearRamp(40, 30, 20, low, 0.26f), 0, "/data/fa.mha");
  Fl_Group * const sliders = c.sliderIWOutput[0]->parent();
  Fl_Group * const viewer = sliders->parent();
  ASSERT_TRUE(sliders->visible_r());
  const int width = c.m_MainWindow->w();
  // Each visible value box's own pixels; right of it, up to the panel's edge, the pixels of the row
  // above the block of sliders, where nothing is drawn.
  std::vector<Fl_Widget *> boxes;
  for (int i = 0; i < sliders->children(); ++i)
    if (dynamic_cast<Fl_Value_Output *>(sliders->child(i)) && sliders->child(i)->visible())
      boxes.push_back(sliders->child(i));
  auto at = [width](const std::vector<unsigned char> & grey, int x, int y) {
    return grey[static_cast<std::size_t>(y) * width + x];
  };
  auto inside = [&](const std::vector<unsigned char> & grey, Fl_Widget * box) {
    std::vector<unsigned char> pixels;
    for (int y = box->y(); y < box->y() + box->h(); ++y)
      for (int x = box->x(); x < box->x() + box->w(); ++x)
        pixels.push_back(at(grey, x, y));
    return pixels;
  };
  auto expectNothingBeside = [&](const std::vector<unsigned char> & grey, Fl_Widget * box, const char * when) {
    for (int y = box->y(); y < box->y() + box->h(); ++y)
      for (int x = box->x() + box->w(); x < viewer->x() + viewer->w(); ++x)
        ASSERT_EQ(at(grey, x, y), at(grey, x, sliders->y() - 1))
          << when << ": a mark right of the box at (" << x << ", " << y << ")";
  };

  const std::vector<unsigned char> loaded = OnScreen(c.m_MainWindow);
  ASSERT_FALSE(loaded.empty());
  for (Fl_Widget * box : boxes)
    expectNothingBeside(loaded, box, "after the load");

  kelvixtest::Press(c.m_LayoutButtons, "3+1");
  kelvixtest::Press(c.m_LayoutButtons, "4x2D");
  const std::vector<unsigned char> back = OnScreen(c.m_MainWindow);
  ASSERT_FALSE(back.empty());
  EXPECT_FLOAT_EQ(static_cast<float>(c.sliderIWOutput[0]->value()), low);
  for (Fl_Widget * box : boxes)
  {
    EXPECT_EQ(inside(back, box), inside(loaded, box)) << "the box at y " << box->y() << " shows another value";
    expectNothingBeside(back, box, "after \"3+1\" and \"4x2D\"");
  }
  EXPECT_TRUE(s.alerts.alerts.empty());
}
