/*
 * Builds small ITK volumes with known voxel values and drives the FLTK slice viewers without a
 * window on screen. MakeImage fills a volume from a callback; MakeEncoded and MakeLabels build on
 * it, making grey volumes whose values encode their coordinates and zeroed label overlays of the
 * same size. GreyView and ColorView derive from the two viewers and re-export their protected
 * state through one macro, so tests can set and read it directly. PressKey and Mouse write FLTK's
 * global event fields and then call the view's handle. Those globals persist between calls, so
 * each event must be set up completely before it is dispatched.
 */
#ifndef kelvix_tests_sliceview_SliceViewTestUtils_h
#define kelvix_tests_sliceview_SliceViewTestUtils_h

#include "sliceview/fltkMyColorImageViewer.h"
#include "sliceview/fltkMyImageViewer.h"

#include <FL/Enumerations.H>
#include <FL/Fl.H>

#include <cstring>
#include <functional>

namespace sliceview_test
{

using FloatImage = itk::Image<float, 3>;
using LabelImage = itk::Image<unsigned char, 3>;
using RGBImage = itk::Image<itk::RGBPixel<float>, 3>;

// Encodes its coordinates: distinct, below 256 for the small volumes of the tests, so that a
// raw display shows which voxel landed where.
inline float
Encode(int x, int y, int z)
{
  // Values stay distinct only while x and y are below 8. For example, (1, 2, 3) gives 1 + 16 + 192
  // = 209.
  return static_cast<float>(x + 8 * y + 64 * z);
}

// The region starts at index 0 and no spacing is set, so ITK's default of 1 on each axis applies.
// The callback receives each voxel's x, y and z, visited with x varying fastest.
template<class TImage>
typename TImage::Pointer
MakeImage(unsigned nx, unsigned ny, unsigned nz, const std::function<typename TImage::PixelType(int, int, int)> & f)
{
  auto                        image = TImage::New();
  typename TImage::RegionType region;
  region.SetSize({ { nx, ny, nz } });
  image->SetRegions(region);
  image->Allocate();
  for (unsigned z = 0; z < nz; ++z)
    for (unsigned y = 0; y < ny; ++y)
      for (unsigned x = 0; x < nx; ++x)
        image->SetPixel({ { x, y, z } }, f(x, y, z));
  return image;
}

inline FloatImage::Pointer
MakeEncoded(unsigned nx, unsigned ny, unsigned nz)
{
  // A 4 x 3 x 2 volume holds values 0 through 3 + 16 + 64 = 83.
  return MakeImage<FloatImage>(nx, ny, nz, [](int x, int y, int z) { return Encode(x, y, z); });
}

inline LabelImage::Pointer
MakeLabels(const FloatImage * like)
{
  // Only the size of `like` is copied, not its start index or spacing, and every label is 0.
  auto s = like->GetLargestPossibleRegion().GetSize();
  return MakeImage<LabelImage>(s[0], s[1], s[2], [](int, int, int) { return 0; });
}

// Exposes the view state the tests inspect.
#define KELVIX_EXPOSE_VIEW_STATE                                                                                       \
  using Superclass::m_SliceBuffer;                                                                                     \
  using Superclass::m_ColorBuffer;                                                                                     \
  using Superclass::m_DepthBuffer;                                                                                     \
  using Superclass::m_OverlayBuffer;                                                                                   \
  using Superclass::m_BufferSizeX;                                                                                     \
  using Superclass::m_BufferSizeY;                                                                                     \
  using Superclass::m_ViewMinX;                                                                                        \
  using Superclass::m_ViewMaxX;                                                                                        \
  using Superclass::m_ViewSizeX;                                                                                       \
  using Superclass::m_ViewMinY;                                                                                        \
  using Superclass::m_ViewMaxY;                                                                                        \
  using Superclass::m_ViewSizeY;                                                                                       \
  using Superclass::m_AxisOrder;                                                                                       \
  using Superclass::m_Zoom;                                                                                            \
  using Superclass::m_ImageMode;                                                                                       \
  using Superclass::m_WindowMinMode;                                                                                   \
  using Superclass::m_WindowMaxMode;                                                                                   \
  using Superclass::m_DataMin;                                                                                         \
  using Superclass::m_DataMax;                                                                                         \
  using Superclass::m_ColorMin;                                                                                        \
  using Superclass::m_ColorMax;                                                                                        \
  using Superclass::m_ImageValid;                                                                                      \
  using Superclass::m_OverlayValid;                                                                                    \
  using Superclass::m_ShowAxisLabels;                                                                                  \
  using Superclass::m_ShowCrosshairs;                                                                                  \
  using Superclass::m_ShowValue;                                                                                       \
  using Superclass::m_ShowDetails;                                                                                     \
  using Superclass::m_PhysicalUnits;                                                                                   \
  using Superclass::m_SliceCallBack;                                                                                   \
  using Superclass::m_CenterCallBack;                                                                                  \
  using Superclass::m_WindowCallBack;                                                                                  \
  using Superclass::m_OrientationCallBack;                                                                             \
  using Superclass::m_FastStep;                                                                                        \
  using Superclass::m_ActiveClass;                                                                                     \
  using Superclass::m_ColorTable;                                                                                      \
  using Superclass::m_OverlayColorTable;                                                                               \
  using Superclass::m_Overlay;                                                                                         \
  using Superclass::m_BoxMin;                                                                                          \
  using Superclass::m_BoxMax;                                                                                          \
  using Superclass::m_Spacing;                                                                                         \
  using Superclass::update

// The view sits at window position 0, 0 with the given width and height, and defaults to 256 x
// 256. Its image pixels are float and its overlay pixels unsigned char.
class GreyView : public fltk::MyImageViewer<float, unsigned char>
{
public:
  using Superclass = fltk::MyImageViewer<float, unsigned char>;
  explicit GreyView(int w = 256, int h = 256)
      : Superclass(0, 0, w, h)
  {}
  // The macro ends without a semicolon, so the one written here completes its last
  // using-declaration.
  KELVIX_EXPOSE_VIEW_STATE;

  unsigned char
  Grey(int col, int row) const
  {
    // The slice buffer holds one byte per pixel in rows of m_BufferSizeX. `col` must be below that
    // width and `row` below m_BufferSizeY.
    return m_SliceBuffer[static_cast<std::size_t>(row) * m_BufferSizeX + col];
  }
};

class ColorView : public fltk::MyColorImageViewer<float, float>
{
public:
  using Superclass = fltk::MyColorImageViewer<float, float>;
  explicit ColorView(int w = 256, int h = 256)
      : Superclass(0, 0, w, h)
  {}
  KELVIX_EXPOSE_VIEW_STATE;
  using Superclass::m_ClickedColor;

  const unsigned char *
  RGB(int col, int row) const
  {
    // Three bytes per pixel, so pixel (col, row) starts at 3 * (row * m_BufferSizeX + col).
    return &m_SliceBuffer[3 * (static_cast<std::size_t>(row) * m_BufferSizeX + col)];
  }
};

// Sends a key the way the toolkit does: the text selects the view's command, the key symbol
// the facades' one.
template<class TView>
int
PressKey(TView & view, char key, int event = FL_KEYDOWN)
{
  // Fl::e_text keeps this pointer after the call returns, so the buffer is static. A second
  // PressKey overwrites it.
  static char text[2];
  text[0] = key;
  text[1] = '\0';
  Fl::e_text = text;
  Fl::e_length = 1;
  // The cast to unsigned char keeps characters above 127 from becoming negative key symbols.
  Fl::e_keysym = static_cast<unsigned char>(key);
  return view.handle(event);
}

template<class TView>
int
Mouse(TView & view, int event, int x, int y, int button = FL_LEFT_MOUSE)
{
  Fl::e_x = x;
  Fl::e_y = y;
  // FLTK reports a mouse button as FL_Button plus its number in e_keysym. Only the event position
  // and button are set here.
  Fl::e_keysym = FL_Button + button;
  return view.handle(event);
}

} // namespace sliceview_test

#endif
