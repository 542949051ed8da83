#ifndef kelvix_sliceview_itkGLSliceViewUpdate_hxx
#define kelvix_sliceview_itkGLSliceViewUpdate_hxx

// GLSliceView's update: the intensity windows, the walk through the volume's buffer to the visible
// part of the slice, and the filling of the slice, colour and overlay buffers that draw() transfers.
// Part of itkGLSliceView.hxx, which includes it.
#include "sliceview/itkGLSliceView.hxx"

#include "itkRGBPixel.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

namespace itk
{

namespace sliceview_detail
{

// Intensity window of the grey modes: N(u) = (u - w0) / (w1 - w0) * 255 in single precision,
// and the clip rules that turn any float into a byte. An empty window is never divided by:
// values above it give +inf, below it -inf, on it NaN, which the byte rules then place.
struct Windowing
{
  float w0;
  float w1;
  float den;
  bool  empty;
  int   minMode;
  int   maxMode;

  Windowing(float lo, float hi, int minM, int maxM)
      : w0(lo)
      , w1(hi)
      , den(hi - lo)
      , empty(!(hi - lo != 0.0f))
      , minMode(minM)
      , maxMode(maxM)
  {}

  static float
  Quotient(float num, float d, bool dIsZero)
  {
    if (!dIsZero)
    {
      return num / d;
    }
    if (num > 0)
    {
      return std::numeric_limits<float>::infinity();
    }
    if (num < 0)
    {
      return -std::numeric_limits<float>::infinity();
    }
    return std::numeric_limits<float>::quiet_NaN();
  }

  float
  N(float u) const
  {
    return Quotient(u - w0, den, empty) * 255.0f;
  }

  float
  Inverse(float u) const
  {
    return Quotient(w1 - u, den, empty) * 255.0f;
  }

  unsigned char
  Byte(float g) const
  {
    if (g > 255.0f)
    {
      if (maxMode == CLIP_MIN)
      {
        return 0;
      }
      if (maxMode == CLIP_FLIP)
      {
        const float f = 512.0f - g;
        return f < 0.0f ? 0 : (f > 255.0f ? 255 : static_cast<unsigned char>(f));
      }
      return 255;
    }
    if (g < 0.0f)
    {
      if (minMode == CLIP_MAX)
      {
        return 255;
      }
      if (minMode == CLIP_FLIP)
      {
        const float f = -g;
        return f > 255.0f ? 255 : static_cast<unsigned char>(f);
      }
      return 0;
    }
    if (g >= 0.0f) // not NaN
    {
      return static_cast<unsigned char>(g);
    }
    return 0;
  }
};

// ln(v - w0 + 1e-8) / ln(w1 - w0 + 1e-8) * 255; both logarithms in double.
struct LogWindowing
{
  double w0;
  double lnDen;
  bool   denIsZero;

  LogWindowing(float lo, float hi)
      : w0(lo)
      , lnDen(std::log(static_cast<double>(hi) - lo + 1e-8))
      , denIsZero(!(lnDen != 0.0))
  {}

  float
  G(float v) const
  {
    const double arg = static_cast<double>(v) - w0 + 1e-8;
    if (!(arg >= 0.0)) // negative or NaN: the logarithm has no value
    {
      return std::numeric_limits<float>::quiet_NaN();
    }
    const double num = std::log(arg);
    double       q;
    if (!denIsZero)
    {
      q = num / lnDen;
    }
    else
    {
      q = num > 0 ? std::numeric_limits<double>::infinity()
                  : (num < 0 ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::quiet_NaN());
    }
    return ToFloat(q * 255.0);
  }
};

// Visible rows and columns of the buffer: the voxels of the view window that exist and whose
// buffer position lies inside the buffer.
inline void
VisibleRange(int viewMin, int viewMax, int bufferSize, int range[2])
{
  range[0] = std::max(viewMin, 0);
  range[1] = std::min(viewMax, viewMin + bufferSize - 1);
}

// The visible part of the current slice and the way through the volume's buffer to it: what every
// update of the grey and the colour view shares.
struct SliceWalk
{
  unsigned int   hor = 0; // image axes shown horizontally, vertically and across slices
  unsigned int   ver = 1;
  unsigned int   dep = 2;
  std::ptrdiff_t stride[3] = { 1, 0, 0 };
  int            depthSize = 0;
  int            slice = 0;
  int            bufferWidth = 0;
  int            viewMinX = 0;
  int            viewMinY = 0;
  int            rows[2] = { 0, -1 };
  int            cols[2] = { 0, -1 };

  // Buffer position of the first visible column of row y.
  std::size_t
  RowStart(int y) const
  {
    return static_cast<std::size_t>(y - viewMinY) * bufferWidth + (cols[0] - viewMinX);
  }

  // Visits the visible pixels row by row; f(voxel pointer, buffer position, x, y).
  template<class TVoxel, class F>
  void
  ForEach(const TVoxel * data, F && f) const
  {
    const TVoxel * const base = data + slice * stride[dep];
    for (int y = rows[0]; y <= rows[1]; ++y)
    {
      const TVoxel * row = base + y * stride[ver];
      std::size_t    p = RowStart(y);
      for (int x = cols[0]; x <= cols[1]; ++x, ++p)
      {
        f(row + x * stride[hor], p, x, y);
      }
    }
  }
};

// The channels of a voxel as floats: one for a grey voxel, three for an RGB voxel.
template<class TPixel>
struct PixelChannels
{
  static constexpr int Count = 1;
  static float
  Get(const TPixel & v, int)
  {
    return static_cast<float>(v);
  }
};
template<class T>
struct PixelChannels<RGBPixel<T>>
{
  static constexpr int Count = 3;
  static float
  Get(const RGBPixel<T> & v, int c)
  {
    return static_cast<float>(v[c]);
  }
};

// Writes the display modes that treat every channel alike through the intensity window (inverse,
// logarithm, the three differences, the blend of neighbouring slices and plain values) into `out`,
// one byte per channel and pixel. False, with nothing written, for the modes each view draws its own
// way (the maximum intensity projection, and the grey view's raw colour mode).
template<class TPixel>
bool
FillWindowedModes(int               mode,
                  const SliceWalk & walk,
                  const TPixel *    data,
                  const Windowing & win,
                  float             windowMin,
                  float             windowMax,
                  unsigned char *   out)
{
  using Channels = PixelChannels<TPixel>;
  constexpr int N = Channels::Count;
  switch (mode)
  {
    case IMG_INV:
      walk.ForEach(data, [&](const TPixel * v, std::size_t p, int, int) {
        for (int c = 0; c < N; ++c)
          out[N * p + c] = win.Byte(win.Inverse(Channels::Get(*v, c)));
      });
      return true;
    case IMG_LOG:
    {
      const LogWindowing lw(windowMin, windowMax);
      walk.ForEach(data, [&](const TPixel * v, std::size_t p, int, int) {
        for (int c = 0; c < N; ++c)
          out[N * p + c] = win.Byte(lw.G(Channels::Get(*v, c)));
      });
      return true;
    }
    case IMG_DX:
    case IMG_DY:
    case IMG_DZ:
    {
      // The neighbour lies one step lower along the image axis the mode names, whatever the
      // orientation; the first voxel along that axis has none and shows mid grey.
      const unsigned int   a = static_cast<unsigned int>(mode - IMG_DX);
      const std::ptrdiff_t back = walk.stride[a];
      walk.ForEach(data, [&](const TPixel * v, std::size_t p, int x, int y) {
        const int ia = a == walk.hor ? x : (a == walk.ver ? y : walk.slice);
        for (int c = 0; c < N; ++c)
          out[N * p + c] =
            ia == 0 ? 128 : win.Byte(win.N(Channels::Get(*v, c)) - win.N(Channels::Get(*(v - back), c)) + 128.0f);
      });
      return true;
    }
    case IMG_BLEND:
    {
      const std::ptrdiff_t before = (std::max(walk.slice - 1, 0) - walk.slice) * walk.stride[walk.dep];
      const std::ptrdiff_t after = (std::min(walk.slice + 1, walk.depthSize - 1) - walk.slice) * walk.stride[walk.dep];
      walk.ForEach(data, [&](const TPixel * v, std::size_t p, int, int) {
        for (int c = 0; c < N; ++c)
        {
          const float sum = Channels::Get(v[before], c) + 2.0f * Channels::Get(*v, c) + Channels::Get(v[after], c);
          out[N * p + c] = win.Byte(win.N(sum * 0.25f));
        }
      });
      return true;
    }
    case IMG_MIP:
      return false;
    case IMG_COLOR:
      if (N == 1)
      {
        return false;
      }
      [[fallthrough]]; // the colour view windows its colours like plain values
    case IMG_VAL:
    default:
      walk.ForEach(data, [&](const TPixel * v, std::size_t p, int, int) {
        for (int c = 0; c < N; ++c)
          out[N * p + c] = win.Byte(win.N(Channels::Get(*v, c)));
      });
      return true;
  }
}

} // namespace sliceview_detail

template<class ImagePixelType, class OverlayPixelType>
template<class TMatches>
bool
GLSliceView<ImagePixelType, OverlayPixelType>::BeginUpdate(bool                          colour,
                                                           TMatches &&                   imageMatchesSize,
                                                           sliceview_detail::SliceWalk & walk)
{
  if (!this->m_ImageValid)
  {
    return false;
  }
  this->ComputeVisibleWindow(colour);
  std::fill(this->m_SliceBuffer.begin(), this->m_SliceBuffer.end(), 0);
  if (!colour)
  {
    std::fill(this->m_ColorBuffer.begin(), this->m_ColorBuffer.end(), 0);
  }
  if (m_OverlayValid)
  {
    std::fill(m_OverlayBuffer.begin(), m_OverlayBuffer.end(), 0);
  }
  if (!imageMatchesSize())
  {
    this->redraw();
    return false;
  }
  walk.hor = this->m_AxisOrder[0];
  walk.ver = this->m_AxisOrder[1];
  walk.dep = this->m_AxisOrder[2];
  walk.stride[0] = 1;
  walk.stride[1] = static_cast<std::ptrdiff_t>(this->m_Size[0]);
  walk.stride[2] = static_cast<std::ptrdiff_t>(this->m_Size[0]) * this->m_Size[1];
  walk.depthSize = static_cast<int>(this->m_Size[walk.dep]);
  // m_Center is public: a slice index written from outside is kept inside the volume here.
  walk.slice = std::min(std::max(this->m_Center[walk.dep], 0), walk.depthSize - 1);
  walk.bufferWidth = this->m_BufferSizeX;
  walk.viewMinX = this->m_ViewMinX;
  walk.viewMinY = this->m_ViewMinY;
  sliceview_detail::VisibleRange(this->m_ViewMinY, this->m_ViewMaxY, this->m_BufferSizeY, walk.rows);
  sliceview_detail::VisibleRange(this->m_ViewMinX, this->m_ViewMaxX, walk.bufferWidth, walk.cols);
  return true;
}

template<class ImagePixelType, class OverlayPixelType>
void
GLSliceView<ImagePixelType, OverlayPixelType>::EndUpdate(const sliceview_detail::SliceWalk & walk)
{
  if (this->OverlayMatchesSize())
  {
    this->FillOverlayBuffer(walk.rows, walk.cols, walk.slice);
  }
  this->redraw();
}

template<class ImagePixelType, class OverlayPixelType>
void
GLSliceView<ImagePixelType, OverlayPixelType>::update()
{
  sliceview_detail::SliceWalk walk;
  if (!this->BeginUpdate(
        false, [this] { return this->ImageMatchesSize(); }, walk))
  {
    return;
  }
  const ImagePixelType * const      data = this->m_Image->GetBufferPointer();
  unsigned char * const             out = this->m_SliceBuffer.data();
  const sliceview_detail::Windowing win(
    this->m_WindowMin, this->m_WindowMax, this->m_WindowMinMode, this->m_WindowMaxMode);
  const auto forEach = [&](auto && f) { walk.ForEach(data, f); };

  if (!sliceview_detail::FillWindowedModes(
        this->m_ImageMode, walk, data, win, this->m_WindowMin, this->m_WindowMax, out))
  {
    if (this->m_ImageMode == IMG_MIP)
    {
      this->FillMaximumIntensityProjection(walk, win);
    }
    else // IMG_COLOR: the raw voxel as a byte, without the window
    {
      forEach([&](const ImagePixelType * v, std::size_t p, int, int) { out[p] = win.Byte(static_cast<float>(*v)); });
    }
  }

  if (this->m_UseColorTable && this->m_ColorMax != this->m_ColorMin && m_ColorTable)
  {
    // Index k = trunc(n * v / (max - min)) into entry k - 1: the raw voxel, not the window and
    // not offset by the range minimum. Values below one step stay black.
    const unsigned int         n = m_ColorTable->GetNumberOfColors();
    std::vector<unsigned char> lut(3 * static_cast<std::size_t>(n));
    for (unsigned int e = 0; e < n; ++e)
    {
      const char comps[3] = { 'r', 'g', 'b' };
      for (int c = 0; c < 3; ++c)
      {
        const float f = 255.0f * m_ColorTable->GetColorComponent(e, comps[c]);
        lut[3 * e + c] = f > 0.0f ? (f < 255.0f ? static_cast<unsigned char>(f) : 255) : 0;
      }
    }
    const double    range = this->m_ColorMax - this->m_ColorMin;
    const float     nf = static_cast<float>(n);
    unsigned char * color = this->m_ColorBuffer.data();
    if (n > 0)
    {
      forEach([&](const ImagePixelType * v, std::size_t p, int, int) {
        const float kf = sliceview_detail::ToFloat(static_cast<double>(nf * static_cast<float>(*v)) / range);
        if (!(kf >= 1.0f))
        {
          return;
        }
        const unsigned int k = kf >= nf ? n : static_cast<unsigned int>(kf);
        std::memcpy(color + 3 * p, &lut[3 * (k - 1)], 3);
      });
    }
  }

  this->EndUpdate(walk);
}

template<class ImagePixelType, class OverlayPixelType>
void
GLSliceView<ImagePixelType, OverlayPixelType>::FillMaximumIntensityProjection(const sliceview_detail::SliceWalk & walk,
                                                                              const sliceview_detail::Windowing & win)
{
  // Strictly greater replaces, so the first depth of the maximum is kept, and voxels that are not
  // numbers never win. Slices are visited one after the other when the depth axis is not the
  // fastest in memory, which keeps the reads sequential.
  const std::size_t n = static_cast<std::size_t>(walk.bufferWidth) * this->m_BufferSizeY;
  if (m_MipScratch.size() != n)
  {
    m_MipScratch.assign(n, 0.0f);
  }
  const ImagePixelType * const data = this->m_Image->GetBufferPointer();
  unsigned char * const        out = this->m_SliceBuffer.data();
  float * const                best = m_MipScratch.data();
  unsigned short * const       depth = this->m_DepthBuffer.data();
  const std::ptrdiff_t * const stride = walk.stride;
  walk.ForEach(data, [&](const ImagePixelType *, std::size_t p, int, int) {
    best[p] = win.w0;
    depth[p] = 0;
  });
  if (stride[walk.dep] == 1)
  {
    for (int y = walk.rows[0]; y <= walk.rows[1]; ++y)
    {
      std::size_t p = walk.RowStart(y);
      for (int x = walk.cols[0]; x <= walk.cols[1]; ++x, ++p)
      {
        const ImagePixelType * v = data + y * stride[walk.ver] + x * stride[walk.hor];
        float                  m = best[p];
        unsigned short         kd = 0;
        for (int k = 0; k < walk.depthSize; ++k)
        {
          const float value = static_cast<float>(v[k]);
          if (value > m)
          {
            m = value;
            kd = static_cast<unsigned short>(k);
          }
        }
        best[p] = m;
        depth[p] = kd;
      }
    }
  }
  else
  {
    for (int k = 0; k < walk.depthSize; ++k)
    {
      const ImagePixelType * kbase = data + k * stride[walk.dep];
      for (int y = walk.rows[0]; y <= walk.rows[1]; ++y)
      {
        const ImagePixelType * row = kbase + y * stride[walk.ver];
        std::size_t            p = walk.RowStart(y);
        for (int x = walk.cols[0]; x <= walk.cols[1]; ++x, ++p)
        {
          const float value = static_cast<float>(row[x * stride[walk.hor]]);
          if (value > best[p])
          {
            best[p] = value;
            depth[p] = static_cast<unsigned short>(k);
          }
        }
      }
    }
  }
  walk.ForEach(data, [&](const ImagePixelType *, std::size_t p, int, int) { out[p] = win.Byte(win.N(best[p])); });
}

template<class ImagePixelType, class OverlayPixelType>
void
GLSliceView<ImagePixelType, OverlayPixelType>::FillOverlayBuffer(const int rows[2], const int cols[2], int slice)
{
  const unsigned int             hor = this->m_AxisOrder[0];
  const unsigned int             ver = this->m_AxisOrder[1];
  const unsigned int             dep = this->m_AxisOrder[2];
  const std::ptrdiff_t           stride[3] = { 1,
                                               static_cast<std::ptrdiff_t>(this->m_Size[0]),
                                               static_cast<std::ptrdiff_t>(this->m_Size[0]) * this->m_Size[1] };
  const bool                     mip = this->m_ImageMode == IMG_MIP;
  const int                      bx = this->m_BufferSizeX;
  const OverlayPixelType * const data = m_Overlay->GetBufferPointer();
  unsigned char * const          out = m_OverlayBuffer.data();
  const unsigned short * const   depth = this->m_DepthBuffer.data();

  // Opacity is public: keep the alpha a byte whatever was written there.
  const float opacity = m_OverlayOpacity > 0.0f ? std::min(m_OverlayOpacity, 1.0f) : 0.0f;

  if constexpr (std::is_same<OverlayPixelType, unsigned char>::value)
  {
    // Labels 1 .. 255 through the overlay table; label 0 stays transparent.
    unsigned char       lut[256][4] = {};
    const unsigned int  n = m_OverlayColorTable ? m_OverlayColorTable->GetNumberOfColors() : 0;
    const unsigned char alpha = static_cast<unsigned char>(255.0f * opacity);
    for (unsigned int label = 1; label < 256 && n > 0; ++label)
    {
      const unsigned int L = label >= n ? n - 1 : label;
      if (L < 1)
      {
        continue;
      }
      const unsigned int e = L <= m_OverlayMaxColorIndex ? L - 1 : m_OverlayMaxColorIndex;
      const char         comps[3] = { 'r', 'g', 'b' };
      for (int c = 0; c < 3; ++c)
      {
        const float f = e < n ? m_OverlayColorTable->GetColorComponent(e, comps[c]) * 255.0f : 0.0f;
        lut[label][c] = f > 0.0f ? (f < 255.0f ? static_cast<unsigned char>(f) : 255) : 0;
      }
      lut[label][3] = alpha;
    }
    for (int y = rows[0]; y <= rows[1]; ++y)
    {
      std::size_t p = static_cast<std::size_t>(y - this->m_ViewMinY) * bx + (cols[0] - this->m_ViewMinX);
      for (int x = cols[0]; x <= cols[1]; ++x, ++p)
      {
        const int           d = mip ? depth[p] : slice;
        const unsigned char label = data[x * stride[hor] + y * stride[ver] + d * stride[dep]];
        if (label != 0)
        {
          std::memcpy(out + 4 * p, lut[label], 4);
        }
      }
    }
  }
  else
  {
    // Each voxel's four bytes are a packed RGBA colour; black means transparent.
    static_assert(sizeof(OverlayPixelType) == 4, "a colour overlay packs four bytes a voxel");
    for (int y = rows[0]; y <= rows[1]; ++y)
    {
      std::size_t p = static_cast<std::size_t>(y - this->m_ViewMinY) * bx + (cols[0] - this->m_ViewMinX);
      for (int x = cols[0]; x <= cols[1]; ++x, ++p)
      {
        const int     d = mip ? depth[p] : slice;
        unsigned char b[4];
        std::memcpy(b, data + x * stride[hor] + y * stride[ver] + d * stride[dep], 4);
        if (b[0] + b[1] + b[2] != 0)
        {
          out[4 * p] = b[0];
          out[4 * p + 1] = b[1];
          out[4 * p + 2] = b[2];
          out[4 * p + 3] = static_cast<unsigned char>(b[3] * opacity);
        }
      }
    }
  }
}

} // namespace itk

#endif
