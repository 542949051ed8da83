/*
 * Draws one slice view with OpenGL. It writes the grey slice buffer, then the optional RGB colour
 * buffer, then the RGBA overlay with alpha blending, all as pixel rectangles scaled and mirrored
 * by glPixelZoom. The marks and texts are drawn on top. ComputeDrawGeometry yields per-axis zoom
 * factors and a centring offset, which draw() passes on to DrawClickedPoints and
 * DrawDetailsAndCrosshairs, and VoxelToScreen uses them to turn voxel coordinates into window
 * pixels with the same flips as the image. Every text goes through DrawText, which needs gl_font
 * set first, and each text pass switches blending on and off around itself.
 */
#ifndef kelvix_sliceview_itkGLSliceViewDraw_hxx
#define kelvix_sliceview_itkGLSliceViewDraw_hxx

// GLSliceView's drawing: the buffers through OpenGL, then the marks and texts on top (clicked
// points, axis labels, the value under the cursor, anatomical letters, details and crosshairs).
// Part of itkGLSliceView.hxx, which includes it.
#include "sliceview/itkGLSliceView.hxx"

#include <FL/Fl.H>
#include <FL/gl.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <string>

namespace itk
{
namespace sliceview_detail
{
// printf-style formatting into a string of the needed length.
inline std::string
Format(const char * fmt, ...)
{
  // The first vsnprintf call only measures, with a null buffer, and it consumes its argument list,
  // so it works on a copy and the second call gets the untouched original; a format that yields
  // nothing or fails (n <= 0) returns an empty string.
  va_list args;
  va_start(args, fmt);
  va_list copy;
  va_copy(copy, args);
  const int n = std::vsnprintf(nullptr, 0, fmt, copy);
  va_end(copy);
  std::string out;
  if (n > 0)
  {
    // One extra byte holds the terminator vsnprintf writes; the second resize trims it, leaving
    // exactly n characters.
    out.resize(static_cast<std::size_t>(n) + 1);
    std::vsnprintf(&out[0], out.size(), fmt, args);
    out.resize(static_cast<std::size_t>(n));
  }
  va_end(args);
  return out;
}
} // namespace sliceview_detail

// ---------------------------------------------------------------------------------------------
// Drawing

template<class ImagePixelType, class OverlayPixelType>
void
GLSliceView<ImagePixelType, OverlayPixelType>::ClearGLErrors()
{
  // glGetError returns one pending error flag per call; at most 16 calls are made, so the loop
  // ends even if errors keep being reported.
  for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; ++i)
  {}
}

template<class ImagePixelType, class OverlayPixelType>
double
GLSliceView<ImagePixelType, OverlayPixelType>::TextWidth(const std::string & text)
{
  // Measured in the font last chosen with gl_font, so callers set the font before measuring.
  return gl_width(text.c_str());
}

template<class ImagePixelType, class OverlayPixelType>
void
GLSliceView<ImagePixelType, OverlayPixelType>::DrawText(const std::string & text, double x, double y)
{
  // The toolkit's OpenGL text comes from X core fonts through glXUseXFont, which under Mesa
  // has no glyph for the blank (and reports GL_OUT_OF_MEMORY): words are placed one by one
  // at the widths the font gives, and the error is cleared so that it reaches nobody else.
  std::size_t start = 0;
  while (start < text.size())
  {
    while (start < text.size() && text[start] == ' ')
    {
      ++start;
    }
    if (start >= text.size())
    {
      break;
    }
    std::size_t end = text.find(' ', start);
    if (end == std::string::npos)
    {
      end = text.size();
    }
    const std::string word = text.substr(start, end - start);
    // The offset is the width of the whole prefix, blanks included, so the words land where one
    // draw of the full string would put them; for "a  b" the word "b" goes at x + width("a  ").
    const double      offset = start > 0 ? gl_width(text.substr(0, start).c_str()) : 0.0;
    gl_draw(word.c_str(), static_cast<float>(x + offset), static_cast<float>(y));
    start = end;
  }
  // Drops any error the per-word draws left behind.
  ClearGLErrors();
}

template<class ImagePixelType, class OverlayPixelType>
void
GLSliceView<ImagePixelType, OverlayPixelType>::ComputeDrawGeometry(double & zx, double & zy, int & ox, int & oy) const
{
  double rHor, rVer, scale;
  this->ComputeScale(rHor, rVer, scale);
  // Screen pixels per voxel on each axis.
  zx = rHor * scale;
  zy = rVer * scale;
  ox = oy = 0;
  // Only when the view is not magnified is the image centred: for a window 512 wide, 256 voxels
  // and zx = 1.5, the image spans 384 pixels, dx = 128 and ox = 64. When magnified, the offsets
  // stay 0.
  if (this->m_Zoom <= 1)
  {
    const double dx = this->m_Width - this->m_Size[this->m_AxisOrder[0]] * zx;
    const double dy = this->m_Height - this->m_Size[this->m_AxisOrder[1]] * zy;
    if (dx > 0)
    {
      ox = sliceview_detail::TruncToInt(dx * 0.5);
    }
    if (dy > 0)
    {
      oy = sliceview_detail::TruncToInt(dy * 0.5);
    }
  }
}

template<class ImagePixelType, class OverlayPixelType>
void
GLSliceView<ImagePixelType, OverlayPixelType>::VoxelToScreen(const float q[3],
                                                             double      zx,
                                                             double      zy,
                                                             int         ox,
                                                             int         oy,
                                                             double &    sx,
                                                             double &    sy) const
{
  const unsigned int o = this->m_Orientation;
  // Measured from the first voxel of the view window, not from voxel 0 of the volume.
  const float        dh = q[this->m_AxisOrder[0]] - static_cast<float>(this->m_ViewMinX);
  const float        dv = q[this->m_AxisOrder[1]] - static_cast<float>(this->m_ViewMinY);
  // A flipped axis is mirrored from the far edge: dh = 10, zx = 2, ox = 5 and a width of 300 give
  // 25 unflipped and 275 flipped.
  sx = this->m_FlipX[o] ? this->m_Width - dh * zx - ox : dh * zx + ox;
  sy = this->m_FlipY[o] ? this->m_Height - dv * zy - oy : dv * zy + oy;
}

template<class ImagePixelType, class OverlayPixelType>
void
GLSliceView<ImagePixelType, OverlayPixelType>::draw()
{
  // A new context (a window shown again, or resized) is set up first; the same draw then draws the
  // slice, or a view shown again would stay black until something made it draw a second time.
  if (!this->valid())
  {
    // These states are set only when the context is new; the clear and projection below run on
    // every draw.
    glClearColor(0, 0, 0, 0);
    glShadeModel(GL_FLAT);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  }
  // The window is cleared even without an image, so no old frame remains.
  glClear(GL_COLOR_BUFFER_BIT);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glMatrixMode(GL_PROJECTION);
  this->ortho();
  if (!this->m_Image)
  {
    return;
  }
  // Set on every draw because the buffers are tightly packed one-byte rows that need not be
  // four-aligned.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);

  const unsigned int o = this->m_Orientation;
  const int          W = this->m_Width;
  const int          H = this->m_Height;
  double             zx, zy;
  int                ox, oy;
  this->ComputeDrawGeometry(zx, zy, ox, oy);
  const bool        fx = this->m_FlipX[o];
  const bool        fy = this->m_FlipY[o];
  const std::size_t pixels = static_cast<std::size_t>(this->m_BufferSizeX) * this->m_BufferSizeY;

  // With a flip, drawing starts at the far edge, and the negative pixel zoom below lays the rows
  // or columns back toward the origin.
  glRasterPos2i(fx ? W - ox : ox, fy ? H - oy : oy);
  glPixelZoom(static_cast<float>(fx ? -zx : zx), static_cast<float>(fy ? -zy : zy));

  // Each transfer is skipped when its buffer holds fewer bytes than BufferSizeX × BufferSizeY
  // pixels need, so glDrawPixels never reads past the end.
  if (this->m_ImageValid && this->m_ShowImage && this->m_SliceBuffer.size() >= pixels)
  {
    glDrawPixels(this->m_BufferSizeX, this->m_BufferSizeY, GL_LUMINANCE, GL_UNSIGNED_BYTE, this->m_SliceBuffer.data());
    // The colour buffer needs three bytes a pixel and is drawn at the same raster position, after
    // the grey one.
    if (this->m_UseColorTable && this->m_ColorBuffer.size() >= 3 * pixels)
    {
      glDrawPixels(this->m_BufferSizeX, this->m_BufferSizeY, GL_RGB, GL_UNSIGNED_BYTE, this->m_ColorBuffer.data());
    }
  }

  if (m_OverlayValid && this->m_ShowOverlay && m_OverlayBuffer.size() >= 4 * pixels)
  {
    // The overlay needs four bytes a pixel; its alpha byte decides how much of the image shows
    // through.
    BlendOn();
    glDrawPixels(this->m_BufferSizeX, this->m_BufferSizeY, GL_RGBA, GL_UNSIGNED_BYTE, m_OverlayBuffer.data());
    glDisable(GL_BLEND);
  }
  if (this->m_ShowClickedPoints)
  {
    this->DrawClickedPoints(zx, zy, ox, oy);
  }
  if (this->m_ShowAxisLabels)
  {
    this->DrawAxisLabels();
  }
  if (this->m_ShowValue)
  {
    this->DrawValue();
  }
  if (this->m_ShowAnatomicalLetters)
  {
    this->DrawAnatomicalLetters();
  }
  // Called on every draw; it checks the details and crosshair flags itself.
  this->DrawDetailsAndCrosshairs(zx, zy, ox, oy);
}

template<class ImagePixelType, class OverlayPixelType>
void
GLSliceView<ImagePixelType, OverlayPixelType>::BlendOn()
{
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}

template<class ImagePixelType, class OverlayPixelType>
void
GLSliceView<ImagePixelType, OverlayPixelType>::DrawClickedPoints(double zx, double zy, int ox, int oy)
{
  // Ten colours, chosen by each point's class value modulo 10.
  static const float classColors[10][3] = { { 0, 0, 0 }, { 1, 1, 1 }, { 0.8f, 0.7f, 0.2f }, { 0.8f, 0.4f, 0.4f },
                                            { 1, 0, 0 }, { 0, 1, 0 }, { 0, 0, 1 },          { 1, 1, 0 },
                                            { 0, 1, 1 }, { 1, 0, 1 } };
  const unsigned int dep = this->m_AxisOrder[2];
  // The colour a point keeps when its class value is negative: C++ modulo keeps the sign (-3 % 10
  // is -3), so no table entry is chosen, and the colour set last stays in effect.
  glColor3f(0.8f, 0.2f, 0.6f);
  glPointSize(3);
  glBegin(GL_POINTS);
  for (const ClickedPoint & point : this->m_ClickedPoints)
  {
    const int c = point.classValue % 10;
    if (c >= 0)
    {
      glColor3fv(classColors[c]);
    }
    const float q[3] = { point.x, point.y, point.z };
    // Only points on the shown slice are drawn, with the depth coordinate truncated: z = 4.7
    // appears on slice 4. Non-finite coordinates are skipped before the integer conversion.
    if (std::isfinite(q[dep]) && static_cast<long long>(q[dep]) == this->m_Center[dep])
    {
      double sx, sy;
      this->VoxelToScreen(q, zx, zy, ox, oy, sx, sy);
      glVertex2f(static_cast<float>(sx), static_cast<float>(sy));
    }
  }
  glEnd();
}

template<class ImagePixelType, class OverlayPixelType>
void
GLSliceView<ImagePixelType, OverlayPixelType>::DrawAxisLabels()
{
  const unsigned int o = this->m_Orientation;
  const int          W = this->m_Width;
  const int          H = this->m_Height;
  const bool         fx = this->m_FlipX[o];
  const bool         fy = this->m_FlipY[o];
  BlendOn();
  glColor4f(0.2f, 0.2f, 0.78f, 0.75f);
  gl_font(FL_TIMES_BOLD, 12);
  ClearGLErrors();
  const std::string & L = this->m_HorizontalLabel[o];
  const std::string & V = this->m_VerticalLabel[o];
  const int           h = gl_height();
  const int           wl = static_cast<int>(TextWidth(L));
  // The horizontal label sits at the right edge, or at the left edge when x is flipped, and is
  // centred vertically.
  DrawText(L, fx ? wl + 10 : W - (wl + 10), H / 2 - h / 2);
  // The vertical label is centred horizontally, near the top, or near the bottom when y is
  // flipped.
  DrawText(V, W / 2 - 0.5 * TextWidth(V), fy ? h + 10 : H - h - 10);
  glDisable(GL_BLEND);
}

template<class ImagePixelType, class OverlayPixelType>
void
GLSliceView<ImagePixelType, OverlayPixelType>::DrawValue()
{
  BlendOn();
  glColor4f(0.1f, 0.64f, 0.2f, 0.75f);
  gl_font(FL_TIMES_BOLD, 12);
  ClearGLErrors();
  std::string text;
  if (this->m_PhysicalUnits)
  {
    float q[3];
    for (int j = 0; j < 3; ++j)
    {
      // Physical position on each axis is spacing × index + origin.
      q[j] = this->m_Spacing[j] * this->m_ClickedIndex[j] + this->m_Origin[j];
    }
    text = sliceview_detail::Format("(%0.1f%s,  %0.1f%s,  %0.1f%s) = %0.3f",
                                    q[0],
                                    this->m_Units,
                                    q[1],
                                    this->m_Units,
                                    q[2],
                                    this->m_Units,
                                    this->m_ClickedValue);
  }
  else
  {
    // Empty strings fill the unit slots, so one format serves both branches.
    text = sliceview_detail::Format("(%0.1f%s,  %0.1f%s,  %0.1f%s) = %0.3f",
                                    this->m_ClickedIndex[0],
                                    "",
                                    this->m_ClickedIndex[1],
                                    "",
                                    this->m_ClickedIndex[2],
                                    "",
                                    this->m_ClickedValue);
  }
  // Right-aligned 2 pixels from the right edge, 2 pixels above the bottom.
  DrawText(text, sliceview_detail::TruncToInt(this->m_Width - (TextWidth(text) + 2)), 2);
  glDisable(GL_BLEND);
}

template<class ImagePixelType, class OverlayPixelType>
void
GLSliceView<ImagePixelType, OverlayPixelType>::DrawAnatomicalLetters()
{
  const unsigned int o = this->m_Orientation;
  BlendOn();
  glColor4f(0.9f, 0.2f, 0.2f, 0.75f);
  gl_font(FL_TIMES_BOLD, 15);
  ClearGLErrors();
  // For each orientation, the direction-matrix columns of the image axes shown horizontally and
  // vertically: orientation 0 uses columns 2 and 1, orientation 1 uses 0 and 2, orientation 2 uses
  // 0 and 1.
  static const int columns[3][2] = { { 2, 1 }, { 0, 2 }, { 0, 1 } };
  float            lateral[3], vertical[3];
  for (int i = 0; i < 3; ++i)
  {
    // A column of the direction matrix is that image axis's direction in physical space.
    lateral[i] = this->m_Direction[i][columns[o][0]];
    vertical[i] = this->m_Direction[i][columns[o][1]];
  }
  this->DrawLateralLetters(lateral);
  this->DrawVerticalLetters(vertical);
  glDisable(GL_BLEND);
}

namespace sliceview_detail
{
// Positive and opposite letters of physical x, y, z; -1 when no component strictly dominates.
inline int
DominantAxis(const float * d)
{
  // Dominance is strict, so ties give no letters: (0.9, 0.3, 0.1) gives 0, and (0.7, 0.7, 0) gives
  // -1.
  const float a[3] = { std::fabs(d[0]), std::fabs(d[1]), std::fabs(d[2]) };
  for (int k = 0; k < 3; ++k)
  {
    if (a[k] > a[(k + 1) % 3] && a[k] > a[(k + 2) % 3])
    {
      return k;
    }
  }
  return -1;
}
// Index k holds the letter for the positive and for the negative direction of physical axis k.
constexpr const char * PositiveLetter[3] = { "L", "P", "S" };
constexpr const char * NegativeLetter[3] = { "R", "A", "I" };
} // namespace sliceview_detail

template<class ImagePixelType, class OverlayPixelType>
void
GLSliceView<ImagePixelType, OverlayPixelType>::DrawLateralLetters(float * d)
{
  const int k = sliceview_detail::DominantAxis(d);
  if (k < 0)
  {
    return;
  }
  const bool        flip = this->m_FlipX[this->m_Orientation];
  // With d = (1, 0, 0) and no flip, the left edge faces the negative side, so "R" is drawn on the
  // left and "L" on the right; a flip or a negative component swaps them.
  const bool        negativeLeft = (d[k] > 0 && !flip) || (d[k] < 0 && flip);
  const std::string left = negativeLeft ? sliceview_detail::NegativeLetter[k] : sliceview_detail::PositiveLetter[k];
  const std::string right = negativeLeft ? sliceview_detail::PositiveLetter[k] : sliceview_detail::NegativeLetter[k];
  DrawText(left, sliceview_detail::TruncToInt(TextWidth(left) - 6), this->m_Height / 2);
  // The right letter is right-aligned 2 pixels from the edge, at mid height.
  DrawText(right, sliceview_detail::TruncToInt(this->m_Width - (TextWidth(right) + 2)), this->m_Height / 2);
}

template<class ImagePixelType, class OverlayPixelType>
void
GLSliceView<ImagePixelType, OverlayPixelType>::DrawVerticalLetters(float * d)
{
  const int k = sliceview_detail::DominantAxis(d);
  if (k < 0)
  {
    return;
  }
  const bool        flip = this->m_FlipY[this->m_Orientation];
  // With d = (0, 0, 1) and no flip, "S" goes on top and "I" at the bottom.
  const bool        positiveTop = (d[k] > 0 && !flip) || (d[k] < 0 && flip);
  const std::string top = positiveTop ? sliceview_detail::PositiveLetter[k] : sliceview_detail::NegativeLetter[k];
  const std::string bottom = positiveTop ? sliceview_detail::NegativeLetter[k] : sliceview_detail::PositiveLetter[k];
  // Both letters start at mid width; the top one sits 12 pixels below the upper edge.
  DrawText(top, this->m_Width / 2, this->m_Height - 12);
  DrawText(bottom, this->m_Width / 2, 2);
}


template<class ImagePixelType, class OverlayPixelType>
void
GLSliceView<ImagePixelType, OverlayPixelType>::DrawDetailsAndCrosshairs(double zx, double zy, int ox, int oy)
{
  const unsigned int o = this->m_Orientation;
  const unsigned int dep = this->m_AxisOrder[2];
  const int          W = this->m_Width;
  const int          H = this->m_Height;
  if (this->m_ShowDetails)
  {
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glColor4f(0.9f, 0.4f, 0.1f, 0.75f);
    gl_font(FL_TIMES_BOLD, 12);
    ClearGLErrors();
    const char * sliceFormat = o == 0 ? "X - Slice: %3d" : (o == 1 ? "Y - Slice: %3d" : "Z - Slice: %3d");
    // The modes are clamped to 0..2 and 0..8, so an out-of-range value still picks one of the
    // names.
    const int    minMode = std::min(std::max(this->m_WindowMinMode, 0), 2);
    const int    maxMode = std::min(std::max(this->m_WindowMaxMode, 0), 2);
    const int    mode = std::min(std::max(static_cast<int>(this->m_ImageMode), 0), 8);
    int          h = gl_height();
    // Lines stack upward from the bottom, one font height apart plus 2 pixels each: the slice line
    // sits at 5h + 12 and the view mode at 2.
    DrawText(sliceview_detail::Format(sliceFormat, this->m_Center[o < 3 ? o : 2]), 2, 5 * h + 12);
    h = gl_height();
    DrawText(sliceview_detail::Format("Dims: %3d x %3d x %3d",
                                      static_cast<int>(this->m_Size[0]),
                                      static_cast<int>(this->m_Size[1]),
                                      static_cast<int>(this->m_Size[2])),
             2,
             4 * h + 10);
    h = gl_height();
    DrawText(sliceview_detail::Format(
               "Voxel: %0.3f x %0.3f x %0.3f", this->m_Spacing[0], this->m_Spacing[1], this->m_Spacing[2]),
             2,
             3 * h + 8);
    h = gl_height();
    DrawText(sliceview_detail::Format(
               "Int. Range: %0.3f - %0.3f", static_cast<float>(this->m_DataMin), static_cast<float>(this->m_DataMax)),
             2,
             2 * h + 6);
    h = gl_height();
    DrawText(sliceview_detail::Format("Int. Window: %0.3f(%s) - %0.3f(%s)",
                                      this->m_WindowMin,
                                      IWModeTypeName[minMode],
                                      this->m_WindowMax,
                                      IWModeTypeName[maxMode]),
             2,
             h + 4);
    DrawText(sliceview_detail::Format("View Mode: %s", ImageModeTypeName[mode]), 2, 2);
    glDisable(GL_BLEND);
  }

  // The crosshair is drawn only when the clicked index lies on the shown slice, compared after
  // truncation like the clicked points; a non-finite depth is never converted.
  if (this->m_ShowCrosshairs && std::isfinite(this->m_ClickedIndex[dep]) &&
      static_cast<long long>(this->m_ClickedIndex[dep]) == this->m_Center[dep])
  {
    double sx, sy;
    this->VoxelToScreen(this->m_ClickedIndex, zx, zy, ox, oy, sx, sy);
    const int cx = sliceview_detail::TruncToInt(sx);
    const int cy = sliceview_detail::TruncToInt(sy);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glColor4f(0.1f, 0.64f, 0.2f, 0.75f);
    // Four segments cross at the clicked voxel and leave a 4-pixel gap around it, from cx - 2 to
    // cx + 2 and cy - 2 to cy + 2, so the voxel stays visible.
    glBegin(GL_LINES);
    glVertex2i(0, cy);
    glVertex2i(cx - 2, cy);
    glVertex2i(cx + 2, cy);
    glVertex2i(W - 1, cy);
    glVertex2i(cx, 0);
    glVertex2i(cx, cy - 2);
    glVertex2i(cx, cy + 2);
    glVertex2i(cx, H - 1);
    glEnd();
    glDisable(GL_BLEND);
  }
}

} // namespace itk

#endif
