#ifndef kelvix_sliceview_itkGLSliceView_h
#define kelvix_sliceview_itkGLSliceView_h

#include "sliceview/itkSliceView.h"
#include "sliceview/itkSliceViewColorTables.h"

#include "itkColorTable.h"

#include <FL/Fl_Gl_Window.H>

#include <string>
#include <vector>

namespace itk
{
namespace sliceview_detail
{
struct SliceWalk;
struct Windowing;
} // namespace sliceview_detail

/** \class GLSliceView
 * \brief Grey slice view in an OpenGL window of the widget toolkit, with an overlay.
 *
 * With an unsigned char overlay the overlay holds labels, coloured through the overlay colour
 * table; with a float overlay each voxel's four bytes are a packed RGBA colour. update() fills
 * the display buffers from the visible part of the current slice; draw() transfers them and
 * draws the marks and texts on top.
 */
template<class ImagePixelType, class OverlayPixelType>
class GLSliceView
    : public SliceView<ImagePixelType>
    , public Fl_Gl_Window
{
public:
  using Superclass = SliceView<ImagePixelType>;
  using ImageType = typename Superclass::ImageType;
  using ImagePointer = typename Superclass::ImagePointer;
  using OverlayType = Image<OverlayPixelType, 3>;
  using OverlayPointer = typename OverlayType::Pointer;
  using ColorTableType = ColorTable<float>;
  using ColorTablePointer = typename ColorTableType::Pointer;

  GLSliceView(int x, int y, int w, int h, const char * label = nullptr);
  ~GLSliceView() override = default;

  /** Takes the volume, scans its range and resets window, mode, zoom, orientation and centre.
   * An empty or unallocated volume is ignored. No update. */
  void
  SetInputImage(ImageType * image) override;
  void
  clickMove(float x, float y, float z) override;
  void
  clickSelect(float x, float y, float z) override;
  void
  size(int w, int h) override;
  void
  resize(int x, int y, int w, int h) override;
  int
  handle(int event) override;
  void
  update() override;
  void
  draw() override;

  virtual const ImagePointer &
  GetInputImage() const;

  /** An overlay of the volume's size, shown at opacity 1. No update. */
  void
  SetInputOverlay(OverlayType * overlay);
  OverlayType *
  GetInputOverlay() const
  {
    return m_Overlay.GetPointer();
  }

  /** Paints a disc of the given radius and value into the overlay, in the plane of the
   * volume's first two axes at slice trunc(z), then updates. */
  void
  SetBuble(float x, float y, float z, int radius, float value);

  /** Image colour table of the colour mode: 0 "FA", 1 "ROIs", 2 "Heat", 3 "Discrete"; any other
   * value as 0. No update. */
  void
  ChangeColorTable(int table);

  void
  SetFAColorTable(ColorTablePointer table);
  void
  SetROISColorTable(ColorTablePointer table);
  void
  SetQWERTYColorTable(ColorTablePointer table);

  float m_OverlayOpacity = 0;

protected:
  void
  DrawLateralLetters(float * direction);
  void
  DrawVerticalLetters(float * direction);

  //! Pixel zoom and the offsets that centre a slice smaller than the window.
  void
  ComputeDrawGeometry(double & zx, double & zy, int & ox, int & oy) const;
  //! The layers draw() puts on the slice, each with its own colour and blending.
  static void
  BlendOn();
  void
  DrawClickedPoints(double zx, double zy, int ox, int oy);
  void
  DrawAxisLabels();
  void
  DrawValue();
  void
  DrawAnatomicalLetters();
  //! The details text (slice, size, voxel, range, window, mode) and the crosshairs at the last click.
  void
  DrawDetailsAndCrosshairs(double zx, double zy, int ox, int oy);
  //! Window position (origin bottom left) of a voxel position.
  void
  VoxelToScreen(const float q[3], double zx, double zy, int ox, int oy, double & sx, double & sy) const;
  //! OpenGL text that keeps its blanks and leaves no error behind (see the .hxx).
  static void
  DrawText(const std::string & text, double x, double y);
  static double
  TextWidth(const std::string & text);
  static void
  ClearGLErrors();

  //! The part every update shares: clears the display buffers and finds the visible part of the
  //! slice. False when there is nothing to fill (no volume, or one whose size changed since it was
  //! set, in which case the blank buffers are shown). `colour` is the colour view's call.
  template<class TMatches>
  bool
  BeginUpdate(bool colour, TMatches && imageMatchesSize, sliceview_detail::SliceWalk & walk);
  //! The overlay on top of the filled buffers, then a redraw.
  void
  EndUpdate(const sliceview_detail::SliceWalk & walk);
  void
  FillMaximumIntensityProjection(const sliceview_detail::SliceWalk & walk, const sliceview_detail::Windowing & win);

  //! True when the volume still has the size it had when it was set.
  bool
  ImageMatchesSize() const;
  bool
  OverlayMatchesSize() const;
  void
  FillOverlayBuffer(const int rows[2], const int cols[2], int slice);

  bool           m_OverlayValid = false;
  OverlayPointer m_Overlay;
  void (*m_OverlayOpacityCallBack)() = nullptr;
  std::vector<unsigned char> m_OverlayBuffer;
  ColorTablePointer          m_ColorTable;
  ColorTablePointer          m_OverlayColorTable;
  unsigned int               m_OverlayMaxColorIndex = 33;

  // Running maxima of the MIP, kept between updates so that rendering allocates nothing.
  std::vector<float> m_MipScratch;
};

extern template class GLSliceView<float, unsigned char>;
extern template class GLSliceView<float, float>;

} // namespace itk

#endif
