// What the viewers put on screen, read back from the OpenGL window (needs an X display; the
// test script provides a virtual one).
#include "SliceViewTestUtils.h"

#include <FL/Fl_Multiline_Output.H>
#include <FL/Fl_Window.H>
#include <FL/gl.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <vector>

using namespace sliceview_test;

namespace
{

// A view that keeps what each complete draw left in the back buffer.
template<class TView>
class Captured : public TView
{
public:
  // Each view is built at the window's full size, so pixel coordinates in the window and in the
  // view are the same.
  Captured(int w, int h)
      : TView(w, h)
  {}

  // RGB bytes of the last complete draw, three per pixel, with rows starting at the bottom of the
  // view, as glReadPixels returns them.
  std::vector<unsigned char> pixels;
  // Number of complete draws so far; Capture waits for this count to grow.
  int                        draws = 0;
  // GL error state read right after the view's own drawing and before the text check draws, so the
  // test's calls cannot set it.
  GLenum                     error = GL_NO_ERROR;
  std::string                text; // drawn by the text check, when set

  // A draw that starts with valid() false runs in a context FLTK has not yet marked as set up, so
  // it is neither read back nor counted; only draws into a valid context give a capture.
  void
  draw() override
  {
    const bool complete = this->valid();
    TView::draw();
    if (!complete)
    {
      return;
    }
    error = glGetError();
    if (!text.empty())
    {
      // The text check wipes the image, so the only bright pixels left are the letters.
      glClear(GL_COLOR_BUFFER_BIT);
      glColor3f(1, 1, 1);
      gl_font(FL_TIMES_BOLD, 12);
      TView::DrawText(text, 5, 20);
    }
    // The size is computed in size_t so the product of width and height cannot overflow int.
    pixels.assign(3 * static_cast<std::size_t>(this->w()) * this->h(), 0);
    // Rows are packed tightly: a 210-pixel row is 630 bytes, which is not a multiple of 4, so the
    // default alignment would pad each row and write past the vector.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, this->w(), this->h(), GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
    ++draws;
  }

  // Pixel in OpenGL coordinates (origin bottom left).
  const unsigned char *
  At(int x, int y) const
  {
    // No bounds check is done. For example, (x 1, y 2) in a 200-wide view is byte 3 * (400 + 1) =
    // 1203, so callers must keep x and y inside the view.
    return &pixels[3 * (static_cast<std::size_t>(y) * this->w() + x)];
  }

  // Requests a redraw and waits until a complete draw has happened.
  bool
  Capture()
  {
    const int  before = draws;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(300);
    // The redraw is repeated because a draw that starts with valid() false leaves draws unchanged.
    // The 300-second deadline turns a hang into a false result.
    while (draws == before && std::chrono::steady_clock::now() < deadline)
    {
      this->redraw();
      Fl::wait(0.02);
    }
    return draws > before;
  }

  // Turns off every mark drawn over the slice, so captured pixels come only from the image and the
  // overlay.
  void
  QuietMarks()
  {
    this->m_ShowDetails = false;
    this->m_ShowValue = false;
    this->m_ShowCrosshairs = false;
    this->m_ShowAnatomicalLetters = false;
  }
};

class SliceDrawing : public testing::Test
{
protected:
  void
  SetUp() override
  {
    // With no DISPLAY set, FLTK cannot open a window, so every test of this fixture is skipped.
    if (std::getenv("DISPLAY") == nullptr)
    {
      GTEST_SKIP() << "no X display";
    }
  }
};

} // namespace

TEST_F(SliceDrawing, GreyValuesAppearWhereTheirVoxelsAre)
{
  Fl_Window          window(200, 200);
  Captured<GreyView> view(200, 200);
  window.end();
  auto image = MakeEncoded(4, 2, 3);
  view.SetImage(image);
  view.QuietMarks();
  // In IMG_COLOR the grey byte is the voxel value itself, so the red byte of a pixel can be
  // compared with Encode directly.
  view.ImageMode(itk::IMG_COLOR);
  view.SelectSlice(1);
  window.show();
  ASSERT_TRUE(view.Capture());
  EXPECT_EQ(view.error, static_cast<GLenum>(GL_NO_ERROR));
  // 50 pixels a voxel, 50 pixels of black margin below and above the 4 x 2 slice.
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x)
    {
      // Each sample is taken at the centre of its voxel's 50-pixel square. For example, voxel (3,
      // 1) is read at (175, 125).
      const unsigned char * px = view.At(50 * x + 25, 50 + 50 * y + 25);
      EXPECT_EQ(px[0], Encode(x, y, 1)) << "voxel " << x << "," << y;
      // A grey pixel has equal red and green bytes.
      EXPECT_EQ(px[1], px[0]);
    }
  EXPECT_EQ(view.At(100, 25)[0], 0);
  EXPECT_EQ(view.At(100, 175)[0], 0);

  // Flipped horizontally the first column is drawn at the right.
  view.m_FlipX[2] = true;
  ASSERT_TRUE(view.Capture());
  // With X flipped, voxel 0 moves from the centre at 25 to the centre at 175, and voxel 3 takes
  // its place.
  EXPECT_EQ(view.At(175, 75)[0], Encode(0, 0, 1));
  EXPECT_EQ(view.At(25, 75)[0], Encode(3, 0, 1));
  window.hide();
}

TEST_F(SliceDrawing, TheVoxelUnderTheCursorIsTheVoxelShownThere)
{
  // The odd width 210 gives rows that are not a multiple of 4 bytes, so the pack alignment set in
  // draw is exercised.
  const int          W = 210, H = 160;
  Fl_Window          window(W, H);
  Captured<GreyView> view(W, H);
  window.end();
  const unsigned n[3] = { 7, 5, 3 };
  auto           image = MakeEncoded(n[0], n[1], n[2]);
  // Unequal spacing makes voxels cover different numbers of pixels along each axis, so the mapping
  // cannot be a plain scale.
  const double   spacing[3] = { 1.0, 1.5, 0.8 };
  image->SetSpacing(spacing);
  view.SetImage(image);
  view.QuietMarks();
  window.show();

  for (unsigned o = 0; o < 3; ++o)
    for (float zoom : { 0.5f, 1.0f, 2.0f })
      for (int flip = 0; flip < 4; ++flip)
      {
        SCOPED_TRACE(testing::Message() << "orientation " << o << " zoom " << zoom << " flips " << flip);
        view.SetOrientation(static_cast<int>(o));
        // flip runs over 0 to 3: bit 0 flips X and bit 1 flips Y, so all four combinations are
        // checked.
        view.m_FlipX[o] = flip & 1;
        view.m_FlipY[o] = flip & 2;
        view.ImageMode(itk::IMG_COLOR);
        view.m_Center[view.m_AxisOrder[2]] = 1; // every value of slice 1 is above 0
        view.m_Zoom = zoom;
        view.Update();
        ASSERT_TRUE(view.Capture());
        int checked = 0;
        for (int ey = 3; ey < H; ey += 7)
          for (int ex = 3; ex < W; ex += 7)
          {
            // WindowToVoxel takes y from the top, while the capture counts rows from the bottom.
            // For example, ey 3 is row 156 of 160.
            const unsigned char shown = view.At(ex, H - 1 - ey)[0];
            if (shown == 0)
              continue; // margin
            float p[3];
            view.WindowToVoxel(ex, ey, p);
            // The position is truncated to whole voxel indices to name the voxel whose encoded
            // value should be under the cursor.
            const float reported = Encode(static_cast<int>(p[0]), static_cast<int>(p[1]), static_cast<int>(p[2]));
            // A position on a voxel edge may fall either side by half a pixel.
            bool near = false;
            for (int dy = -1; dy <= 1 && !near; ++dy)
              for (int dx = -1; dx <= 1 && !near; ++dx)
              {
                // Neighbours are clamped into the window, so samples at the border never read
                // outside pixels.
                const int x = std::min(std::max(ex + dx, 0), W - 1), y = std::min(std::max(H - 1 - ey + dy, 0), H - 1);
                near = view.At(x, y)[0] == reported;
              }
            ASSERT_TRUE(near) << "at " << ex << "," << ey << " shown " << int(shown) << ", reported voxel " << p[0]
                              << "," << p[1] << "," << p[2];
            ++checked;
          }
        // Roughly 30 × 23 samples are taken, and more than 20 must land on the slice, so the check
        // cannot pass on a view that is nearly empty.
        EXPECT_GT(checked, 20);
      }
  window.hide();
}

TEST_F(SliceDrawing, OverlayPointsTextAndCrosshairsAreDrawnOnTop)
{
  Fl_Window          window(200, 200);
  Captured<GreyView> view(200, 200);
  window.end();
  auto image = MakeImage<FloatImage>(4, 4, 1, [](int, int, int) { return 0.0f; });
  view.SetImage(image);
  auto overlay = MakeLabels(image);
  // With 4 voxels in 200 pixels, label voxel (3, 3) covers pixels 150 to 199, and (175, 175) is
  // its centre.
  overlay->SetPixel({ { 3, 3, 0 } }, 1); // red
  view.SetOverlay(overlay);
  view.QuietMarks();
  view.m_ShowClickedPoints = true;
  // The point at voxel position (1.5, 2.5) sits at 50 pixels a voxel, so it is drawn at (75, 125).
  view.m_ClickedPoints.push_front(ClickedPoint(1.5f, 2.5f, 0, 0, 5)); // green
  view.Update();
  window.show();
  ASSERT_TRUE(view.Capture());
  const unsigned char * red = view.At(175, 175);
  EXPECT_EQ(red[0], 255);
  EXPECT_EQ(red[1], 0);
  const unsigned char * point = view.At(75, 125);
  EXPECT_EQ(point[1], 255);
  EXPECT_EQ(point[0], 0);

  // The details text in its orange, the value in green at the bottom right, and no error left.
  view.m_ShowDetails = true;
  view.m_ShowValue = true;
  view.m_ShowCrosshairs = true;
  view.m_ShowAnatomicalLetters = true;
  // An identity direction fixes which anatomical letters appear, so the red "R" can be looked for
  // at the left.
  for (int i = 0; i < 3; ++i)
    view.m_Direction[i][i] = 1;
  // Clicked index 0.5 lies at pixel 25, which is where the vertical crosshair is checked.
  view.m_ClickedIndex[0] = 0.5f, view.m_ClickedIndex[1] = 0.5f;
  ASSERT_TRUE(view.Capture());
  EXPECT_EQ(view.error, static_cast<GLenum>(GL_NO_ERROR));
  int orange = 0, green = 0, letters = 0;
  // Only the lower half of the window is scanned for the details text and the value text.
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 200; ++x)
    {
      const unsigned char * c = view.At(x, y);
      // The bounds on each channel pick out orange (strong red, middling green, little blue) from
      // the grey image and the other colours.
      orange += x < 100 && c[0] > 150 && c[1] > 50 && c[1] < 100 && c[2] < 40;
      green += x > 100 && y < 20 && c[1] > 90 && c[0] < 40;
    }
  for (int y = 90; y < 115; ++y)
    for (int x = 0; x < 20; ++x)
      letters += view.At(x, y)[0] > 150 && view.At(x, y)[1] < 60; // "R" at the left
  EXPECT_GT(orange, 50);
  EXPECT_GT(green, 20);
  EXPECT_GT(letters, 5);
  // The line runs along a pixel edge: either neighbour may carry it.
  const unsigned char * line = view.At(24, 150)[1] > view.At(25, 150)[1] ? view.At(24, 150) : view.At(25, 150);
  EXPECT_GT(line[1], 90) << "vertical crosshair through the clicked voxel";
  EXPECT_LT(line[0], 40);
  window.hide();
}

TEST_F(SliceDrawing, TextKeepsItsBlanks)
{
  Fl_Window          window(300, 60);
  Captured<GreyView> view(300, 60);
  window.end();
  view.SetImage(MakeEncoded(2, 2, 1));
  // Returns the rightmost column holding a pixel with red above 128, which is the right edge of
  // the white text on the cleared buffer.
  auto extent = [&](const std::string & text) {
    view.text = text;
    EXPECT_TRUE(view.Capture());
    int right = 0;
    for (int y = 0; y < 60; ++y)
      for (int x = 0; x < 300; ++x)
        if (view.At(x, y)[0] > 128)
          right = std::max(right, x);
    return right;
  };
  window.show();
  const int packed = extent("ABCDEF");
  const int spaced = extent("A B C D E F");
  // The same six letters with five blanks between them must end more than 8 pixels further right.
  EXPECT_GT(spaced - packed, 8) << "five blanks take room";
  window.hide();
}

TEST_F(SliceDrawing, ColourViewerShowsItsChannelsAndRecentresOnShow)
{
  Fl_Window           window(200, 200);
  Captured<ColorView> view(200, 200);
  window.end();
  auto image = MakeImage<RGBImage>(2, 2, 3, [](int x, int y, int z) {
    itk::RGBPixel<float> c;
    // Slice 2 has blue 1, so with a window of 0 to 1 each channel is either 0 or 255.
    c[0] = x, c[1] = y, c[2] = z / 2.0f;
    return c;
  });
  view.SetInputImage(image);
  view.QuietMarks();
  view.SetIntensityWindowingMin(0);
  view.SetIntensityWindowingMax(1);
  view.SelectSlice(2);
  view.m_Center[0] = 0;
  window.show();
  // Show recentres the view. With 2 voxels along x, the centre moves from 0 to 1.
  view.Show();
  EXPECT_EQ(view.m_Center[0], 1);
  ASSERT_TRUE(view.Capture());
  // Voxel (1, 0, 2) has colour (1, 0, 1), which the window maps to (255, 0, 255).
  const unsigned char * c = view.At(150, 50); // voxel (1, 0, 2)
  EXPECT_EQ(c[0], 255);
  EXPECT_EQ(c[1], 0);
  EXPECT_EQ(c[2], 255);
  c = view.At(50, 150); // voxel (0, 1, 2)
  EXPECT_EQ(c[0], 0);
  EXPECT_EQ(c[1], 255);
  EXPECT_EQ(view.error, static_cast<GLenum>(GL_NO_ERROR));
  view.Hide();
  window.hide();
}

TEST_F(SliceDrawing, HelpKeyShowsTheHelpTextInAModalWindow)
{
  Fl_Window          window(100, 100);
  Captured<GreyView> view(100, 100);
  window.end();
  window.show();
  // The timer callback is a lambda with no captures, used as a plain function pointer, so the text
  // it reads must be in static storage.
  static std::string shown;
  shown.clear();
  // Reads the dialog's text, then closes it, from inside its own event loop.
  Fl::add_timeout(0.3, [](void *) {
    Fl_Window * modal = Fl::modal();
    if (modal == nullptr)
      return;
    for (int i = 0; i < modal->children(); ++i)
      if (auto * out = dynamic_cast<Fl_Multiline_Output *>(modal->child(i)))
        shown = out->value();
    modal->hide();
  });
  // A return of 1 means the view took the 'h' key as handled.
  EXPECT_EQ(PressKey(view, 'h'), 1);
  EXPECT_EQ(shown, itk::SliceViewHelpText);
  window.hide();
}
