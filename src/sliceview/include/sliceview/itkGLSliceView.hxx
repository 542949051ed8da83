#ifndef kelvix_sliceview_itkGLSliceView_hxx
#define kelvix_sliceview_itkGLSliceView_hxx

#include "sliceview/itkGLSliceView.h"
#include "sliceview/itkSliceView.hxx"

#include "itkRGBPixel.h"

#include <FL/Fl.H>
#include <FL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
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

inline std::string
Format(const char * fmt, ...)
{
  va_list args;
  va_start(args, fmt);
  va_list copy;
  va_copy(copy, args);
  const int n = std::vsnprintf(nullptr, 0, fmt, copy);
  va_end(copy);
  std::string out;
  if (n > 0)
  {
    out.resize(static_cast<std::size_t>(n) + 1);
    std::vsnprintf(&out[0], out.size(), fmt, args);
    out.resize(static_cast<std::size_t>(n));
  }
  va_end(args);
  return out;
}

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
  template <class TVoxel, class F>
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
template <class TPixel>
struct PixelChannels
{
  static constexpr int Count = 1;
  static float
  Get(const TPixel & v, int)
  {
    return static_cast<float>(v);
  }
};
template <class T>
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
template <class TPixel>
bool
FillWindowedModes(int mode, const SliceWalk & walk, const TPixel * data, const Windowing & win, float windowMin,
                  float windowMax, unsigned char * out)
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

template <class ImagePixelType, class OverlayPixelType>
template <class TMatches>
bool
GLSliceView<ImagePixelType, OverlayPixelType>::BeginUpdate(bool colour, TMatches && imageMatchesSize,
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

template <class ImagePixelType, class OverlayPixelType>
void
GLSliceView<ImagePixelType, OverlayPixelType>::EndUpdate(const sliceview_detail::SliceWalk & walk)
{
  if (this->OverlayMatchesSize())
  {
    this->FillOverlayBuffer(walk.rows, walk.cols, walk.slice);
  }
  this->redraw();
}

template <class ImagePixelType, class OverlayPixelType>
GLSliceView<ImagePixelType, OverlayPixelType>::GLSliceView(int x, int y, int w, int h, const char * label)
  : Superclass(x, y, w, h, label)
  , Fl_Gl_Window(x, y, w, h, label)
{
  // A window begins a group: close it, or the widgets made after the view would land inside.
  this->end();
  this->m_ShowOverlay = false;
  m_ColorTable = ColorTableType::New();
  m_OverlayColorTable = ColorTableType::New();
  m_OverlayMaxColorIndex = 33;
  m_OverlayColorTable->UseHeatColors(33);
  m_ColorTable->UseHeatColors(62);
  this->SetFAColorTable(m_ColorTable);
  this->SetROISColorTable(m_OverlayColorTable);
}

template <class ImagePixelType, class OverlayPixelType>
void
GLSliceView<ImagePixelType, OverlayPixelType>::SetFAColorTable(ColorTablePointer table)
{
  FillFAColorTable(table.GetPointer());
}

template <class ImagePixelType, class OverlayPixelType>
void
GLSliceView<ImagePixelType, OverlayPixelType>::SetROISColorTable(ColorTablePointer table)
{
  FillROISColorTable(table.GetPointer());
}

template <class ImagePixelType, class OverlayPixelType>
void
GLSliceView<ImagePixelType, OverlayPixelType>::SetQWERTYColorTable(ColorTablePointer table)
{
  FillQWERTYColorTable(table.GetPointer());
}

template <class ImagePixelType, class OverlayPixelType>
void
GLSliceView<ImagePixelType, OverlayPixelType>::ChangeColorTable(int table)
{
  switch (table)
  {
    case 1:
      m_ColorTable->UseHeatColors(32);
      this->SetROISColorTable(m_ColorTable);
      break;
    case 2:
      m_ColorTable->UseHeatColors(62);
      break;
    case 3:
      m_ColorTable->UseHeatColors(62);
      this->SetQWERTYColorTable(m_ColorTable);
      break;
    default:
      m_ColorTable->UseHeatColors(62);
      this->SetFAColorTable(m_ColorTable);
      break;
  }
}

template <class ImagePixelType, class OverlayPixelType>
auto
GLSliceView<ImagePixelType, OverlayPixelType>::GetInputImage() const -> const ImagePointer &
{
  return this->m_Image;
}

template <class ImagePixelType, class OverlayPixelType>
void
GLSliceView<ImagePixelType, OverlayPixelType>::SetInputImage(ImageType * image)
{
  if (image == nullptr)
  {
    return;
  }
  const auto size = image->GetLargestPossibleRegion().GetSize();
  if (size[0] == 0 || size[1] == 0 || size[2] == 0)
  {
    return;
  }
  // A volume whose pixels are not all in memory cannot be shown; reading it would over-run.
  if (image->GetBufferPointer() == nullptr || image->GetBufferedRegion() != image->GetLargestPossibleRegion())
  {
    return;
  }
  if (m_OverlayValid && m_Overlay)
  {
    const auto osize = m_Overlay->GetLargestPossibleRegion().GetSize();
    if (osize[0] != size[0] || osize[1] != size[1] || osize[2] != size[2])
    {
      m_OverlayBuffer.clear();
      m_OverlayBuffer.shrink_to_fit();
      m_OverlayValid = false;
    }
  }
  if (this->m_Image.GetPointer() != image)
  {
    this->m_Image = image;
  }
  for (unsigned int i = 0; i < 3; ++i)
  {
    this->m_Size[i] = static_cast<unsigned int>(size[i]);
    this->m_Spacing[i] = static_cast<float>(image->GetSpacing()[i]);
    this->m_Origin[i] = static_cast<float>(image->GetOrigin()[i]);
  }
  this->ScanDataRange(image->GetBufferPointer(), image->GetBufferedRegion().GetNumberOfPixels());

  this->m_WindowMin = static_cast<float>(this->m_DataMin);
  this->m_WindowMax = static_cast<float>(this->m_DataMax);
  this->m_WindowMinMode = CLIP_MIN;
  this->m_WindowMaxMode = CLIP_MAX;
  this->m_ColorMax = this->m_DataMax;
  this->m_ColorMin = this->m_DataMin;
  this->m_ImageMode = IMG_VAL;
  this->m_Zoom = 1;
  this->m_Orientation = 2;
  this->m_AxisOrder[0] = 0, this->m_AxisOrder[1] = 1, this->m_AxisOrder[2] = 2;
  this->m_Center[0] = static_cast<int>(this->m_Size[0] / 2);
  this->m_Center[1] = static_cast<int>(this->m_Size[1] / 2);
  this->m_Center[2] = 0;

  this->AllocateBuffers(1, true);
  if (m_OverlayValid)
  {
    m_OverlayBuffer.assign(4 * this->m_SliceBuffer.size(), 0);
  }
  this->m_ShowImage = true;
  this->m_ImageValid = true;
}

template <class ImagePixelType, class OverlayPixelType>
void
GLSliceView<ImagePixelType, OverlayPixelType>::SetInputOverlay(OverlayType * overlay)
{
  if (!this->m_ImageValid)
  {
    std::cout << "GLSliceView: Please set the input image before overlay" << std::endl;
    std::cout << "GLSliceView: Overlay not set." << std::endl;
    return;
  }
  bool sameSize = overlay != nullptr;
  if (sameSize)
  {
    const auto osize = overlay->GetLargestPossibleRegion().GetSize();
    for (unsigned int i = 0; i < 3; ++i)
    {
      sameSize = sameSize && osize[i] == this->m_Size[i];
    }
  }
  if (!sameSize)
  {
    std::cout << "GLSliceView: Error: overlay and input images should be the same size" << std::endl;
    std::cout << "GLSliceView: Overlay not set." << std::endl;
    return;
  }
  if (m_Overlay.GetPointer() != overlay)
  {
    m_Overlay = overlay;
  }
  this->m_ShowOverlay = true;
  m_OverlayValid = true;
  m_OverlayOpacity = 1.0f;
  m_OverlayBuffer.assign(4 * static_cast<std::size_t>(this->m_BufferSizeX) * this->m_BufferSizeY, 0);
}

template <class ImagePixelType, class OverlayPixelType>
bool
GLSliceView<ImagePixelType, OverlayPixelType>::ImageMatchesSize() const
{
  if (!this->m_Image || this->m_Image->GetBufferPointer() == nullptr)
  {
    return false;
  }
  const auto size = this->m_Image->GetBufferedRegion().GetSize();
  return size[0] == this->m_Size[0] && size[1] == this->m_Size[1] && size[2] == this->m_Size[2];
}

template <class ImagePixelType, class OverlayPixelType>
bool
GLSliceView<ImagePixelType, OverlayPixelType>::OverlayMatchesSize() const
{
  // The overlay is shared with the controller, which may reallocate it for another volume.
  if (!m_OverlayValid || !m_Overlay || m_Overlay->GetBufferPointer() == nullptr)
  {
    return false;
  }
  const auto size = m_Overlay->GetBufferedRegion().GetSize();
  return size[0] == this->m_Size[0] && size[1] == this->m_Size[1] && size[2] == this->m_Size[2] &&
         m_OverlayBuffer.size() >= 4 * static_cast<std::size_t>(this->m_BufferSizeX) * this->m_BufferSizeY;
}

template <class ImagePixelType, class OverlayPixelType>
void
GLSliceView<ImagePixelType, OverlayPixelType>::update()
{
  sliceview_detail::SliceWalk walk;
  if (!this->BeginUpdate(false, [this] { return this->ImageMatchesSize(); }, walk))
  {
    return;
  }
  const ImagePixelType * const    data = this->m_Image->GetBufferPointer();
  unsigned char * const           out = this->m_SliceBuffer.data();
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
    const double   range = this->m_ColorMax - this->m_ColorMin;
    const float    nf = static_cast<float>(n);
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

template <class ImagePixelType, class OverlayPixelType>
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

template <class ImagePixelType, class OverlayPixelType>
void
GLSliceView<ImagePixelType, OverlayPixelType>::FillOverlayBuffer(const int rows[2], const int cols[2], int slice)
{
  const unsigned int   hor = this->m_AxisOrder[0];
  const unsigned int   ver = this->m_AxisOrder[1];
  const unsigned int   dep = this->m_AxisOrder[2];
  const std::ptrdiff_t stride[3] = { 1,
                                     static_cast<std::ptrdiff_t>(this->m_Size[0]),
                                     static_cast<std::ptrdiff_t>(this->m_Size[0]) * this->m_Size[1] };
  const bool           mip = this->m_ImageMode == IMG_MIP;
  const int            bx = this->m_BufferSizeX;
  const OverlayPixelType * const data = m_Overlay->GetBufferPointer();
  unsigned char * const          out = m_OverlayBuffer.data();
  const unsigned short * const   depth = this->m_DepthBuffer.data();

  // Opacity is public: keep the alpha a byte whatever was written there.
  const float opacity = m_OverlayOpacity > 0.0f ? std::min(m_OverlayOpacity, 1.0f) : 0.0f;

  if constexpr (std::is_same<OverlayPixelType, unsigned char>::value)
  {
    // Labels 1 .. 255 through the overlay table; label 0 stays transparent.
    unsigned char      lut[256][4] = {};
    const unsigned int n = m_OverlayColorTable ? m_OverlayColorTable->GetNumberOfColors() : 0;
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
        const int d = mip ? depth[p] : slice;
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

template <class ImagePixelType, class OverlayPixelType>
void
GLSliceView<ImagePixelType, OverlayPixelType>::SetBuble(float x, float y, float z, int radius, float value)
{
  if (m_OverlayValid && m_Overlay && m_Overlay->GetBufferPointer() != nullptr && radius >= 0 && std::isfinite(x) &&
      std::isfinite(y) && std::isfinite(z) && std::isfinite(value) && std::fabs(value) < 2147483647.0f)
  {
    OverlayPixelType label;
    if constexpr (std::is_same<OverlayPixelType, unsigned char>::value)
    {
      // The overlay keeps the low eight bits of the class value.
      label = static_cast<unsigned char>(static_cast<int>(value) & 0xFF);
    }
    else
    {
      label = static_cast<OverlayPixelType>(value);
    }
    const auto      osize = m_Overlay->GetBufferedRegion().GetSize();
    const long long cx = static_cast<long long>(std::trunc(static_cast<double>(x)));
    const long long cy = static_cast<long long>(std::trunc(static_cast<double>(y)));
    const long long cz = static_cast<long long>(std::trunc(static_cast<double>(z)));
    OverlayPixelType * data = m_Overlay->GetBufferPointer();
    const long long    sx = static_cast<long long>(osize[0]);
    const long long    sy = static_cast<long long>(osize[1]);
    const long long    sz = static_cast<long long>(osize[2]);
    bool               painted = false;
    if (cz >= 0 && cz < sz)
    {
      // The disc lies in the plane of the first two axes whatever the orientation.
      for (long long i = -radius; i <= radius; ++i)
      {
        for (long long j = -radius; j <= radius; ++j)
        {
          const long long px = cx + i;
          const long long py = cy + j;
          if (i * i + j * j > static_cast<long long>(radius) * radius || px < 0 || px >= sx || py < 0 || py >= sy)
          {
            continue;
          }
          data[px + sx * (py + sy * cz)] = label;
          painted = true;
        }
      }
    }
    if (painted)
    {
      m_Overlay->Modified();
    }
  }
  this->update();
}

template <class ImagePixelType, class OverlayPixelType>
void
GLSliceView<ImagePixelType, OverlayPixelType>::clickMove(float x, float y, float z)
{
  Superclass::clickMove(x, y, z);
  if (this->m_ShowValue || this->m_ShowCrosshairs)
  {
    this->redraw();
  }
}

template <class ImagePixelType, class OverlayPixelType>
void
GLSliceView<ImagePixelType, OverlayPixelType>::clickSelect(float x, float y, float z)
{
  Superclass::clickSelect(x, y, z);
  if (this->m_ShowValue || this->m_ShowCrosshairs)
  {
    this->redraw();
  }
}

template <class ImagePixelType, class OverlayPixelType>
void
GLSliceView<ImagePixelType, OverlayPixelType>::size(int w, int h)
{
  Superclass::size(w, h);
  this->resize(this->x(), this->y(), w, h);
  this->update();
  this->redraw();
}

template <class ImagePixelType, class OverlayPixelType>
void
GLSliceView<ImagePixelType, OverlayPixelType>::resize(int x, int y, int w, int h)
{
  Superclass::resize(x, y, w, h);
  Fl_Gl_Window::resize(x, y, w, h);
  this->update();
  this->redraw();
}

template <class ImagePixelType, class OverlayPixelType>
int
GLSliceView<ImagePixelType, OverlayPixelType>::handle(int event)
{
  switch (event)
  {
    case FL_SHOW:
    case FL_HIDE:
    case FL_ACTIVATE:
    case FL_DEACTIVATE:
    case FL_CLOSE:
      // Window life events belong to the OpenGL window: without them a view placed inside
      // another window would never be mapped.
      return Fl_Gl_Window::handle(event);
    default:
      break;
  }
  if ((event == FL_PUSH || event == FL_DRAG) && Fl::event_key() <= FL_Button + FL_LEFT_MOUSE)
  {
    if (this->m_ClickMode == CLICK_PAINT)
    {
      float p[3];
      this->WindowToVoxel(Fl::event_x(), Fl::event_y(), p);
      this->SetBuble(p[0], p[1], p[2], this->m_ClickRadius, static_cast<float>(this->m_ActiveClass));
      return 1;
    }
    if (this->m_ClickMode == CLICK_SELECT)
    {
      float p[3];
      this->WindowToVoxel(Fl::event_x(), Fl::event_y(), p);
      this->clickSelect(p[0], p[1], p[2]);
      return 1;
    }
  }
  return Superclass::handle(event);
}

// ---------------------------------------------------------------------------------------------
// Drawing

template <class ImagePixelType, class OverlayPixelType>
void
GLSliceView<ImagePixelType, OverlayPixelType>::ClearGLErrors()
{
  for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; ++i)
  {
  }
}

template <class ImagePixelType, class OverlayPixelType>
double
GLSliceView<ImagePixelType, OverlayPixelType>::TextWidth(const std::string & text)
{
  return gl_width(text.c_str());
}

template <class ImagePixelType, class OverlayPixelType>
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
    const double      offset = start > 0 ? gl_width(text.substr(0, start).c_str()) : 0.0;
    gl_draw(word.c_str(), static_cast<float>(x + offset), static_cast<float>(y));
    start = end;
  }
  ClearGLErrors();
}

template <class ImagePixelType, class OverlayPixelType>
void
GLSliceView<ImagePixelType, OverlayPixelType>::ComputeDrawGeometry(double & zx, double & zy, int & ox, int & oy) const
{
  double rHor, rVer, scale;
  this->ComputeScale(rHor, rVer, scale);
  zx = rHor * scale;
  zy = rVer * scale;
  ox = oy = 0;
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

template <class ImagePixelType, class OverlayPixelType>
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
  const float        dh = q[this->m_AxisOrder[0]] - static_cast<float>(this->m_ViewMinX);
  const float        dv = q[this->m_AxisOrder[1]] - static_cast<float>(this->m_ViewMinY);
  sx = this->m_FlipX[o] ? this->m_Width - dh * zx - ox : dh * zx + ox;
  sy = this->m_FlipY[o] ? this->m_Height - dv * zy - oy : dv * zy + oy;
}

template <class ImagePixelType, class OverlayPixelType>
void
GLSliceView<ImagePixelType, OverlayPixelType>::draw()
{
  // A new context (a window shown again, or resized) is set up first; the same draw then draws the
  // slice, or a view shown again would stay black until something made it draw a second time.
  if (!this->valid())
  {
    glClearColor(0, 0, 0, 0);
    glShadeModel(GL_FLAT);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  }
  glClear(GL_COLOR_BUFFER_BIT);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glMatrixMode(GL_PROJECTION);
  this->ortho();
  if (!this->m_Image)
  {
    return;
  }
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);

  const unsigned int o = this->m_Orientation;
  const unsigned int dep = this->m_AxisOrder[2];
  const int          W = this->m_Width;
  const int          H = this->m_Height;
  double             zx, zy;
  int                ox, oy;
  this->ComputeDrawGeometry(zx, zy, ox, oy);
  const bool fx = this->m_FlipX[o];
  const bool fy = this->m_FlipY[o];
  const std::size_t pixels = static_cast<std::size_t>(this->m_BufferSizeX) * this->m_BufferSizeY;

  glRasterPos2i(fx ? W - ox : ox, fy ? H - oy : oy);
  glPixelZoom(static_cast<float>(fx ? -zx : zx), static_cast<float>(fy ? -zy : zy));

  if (this->m_ImageValid && this->m_ShowImage && this->m_SliceBuffer.size() >= pixels)
  {
    glDrawPixels(this->m_BufferSizeX, this->m_BufferSizeY, GL_LUMINANCE, GL_UNSIGNED_BYTE, this->m_SliceBuffer.data());
    if (this->m_UseColorTable && this->m_ColorBuffer.size() >= 3 * pixels)
    {
      glDrawPixels(this->m_BufferSizeX, this->m_BufferSizeY, GL_RGB, GL_UNSIGNED_BYTE, this->m_ColorBuffer.data());
    }
  }

  auto blendOn = []() {
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  };

  if (m_OverlayValid && this->m_ShowOverlay && m_OverlayBuffer.size() >= 4 * pixels)
  {
    blendOn();
    glDrawPixels(this->m_BufferSizeX, this->m_BufferSizeY, GL_RGBA, GL_UNSIGNED_BYTE, m_OverlayBuffer.data());
    glDisable(GL_BLEND);
  }

  if (this->m_ShowClickedPoints)
  {
    static const float classColors[10][3] = { { 0, 0, 0 },       { 1, 1, 1 }, { 0.8f, 0.7f, 0.2f }, { 0.8f, 0.4f, 0.4f },
                                              { 1, 0, 0 },       { 0, 1, 0 }, { 0, 0, 1 },          { 1, 1, 0 },
                                              { 0, 1, 1 },       { 1, 0, 1 } };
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
      if (std::isfinite(q[dep]) && static_cast<long long>(q[dep]) == this->m_Center[dep])
      {
        double sx, sy;
        this->VoxelToScreen(q, zx, zy, ox, oy, sx, sy);
        glVertex2f(static_cast<float>(sx), static_cast<float>(sy));
      }
    }
    glEnd();
  }

  if (this->m_ShowAxisLabels)
  {
    blendOn();
    glColor4f(0.2f, 0.2f, 0.78f, 0.75f);
    gl_font(FL_TIMES_BOLD, 12);
    ClearGLErrors();
    const std::string & L = this->m_HorizontalLabel[o];
    const std::string & V = this->m_VerticalLabel[o];
    const int           h = gl_height();
    const int           wl = static_cast<int>(TextWidth(L));
    DrawText(L, fx ? wl + 10 : W - (wl + 10), H / 2 - h / 2);
    DrawText(V, W / 2 - 0.5 * TextWidth(V), fy ? h + 10 : H - h - 10);
    glDisable(GL_BLEND);
  }

  if (this->m_ShowValue)
  {
    blendOn();
    glColor4f(0.1f, 0.64f, 0.2f, 0.75f);
    gl_font(FL_TIMES_BOLD, 12);
    ClearGLErrors();
    std::string text;
    if (this->m_PhysicalUnits)
    {
      float q[3];
      for (int j = 0; j < 3; ++j)
      {
        q[j] = this->m_Spacing[j] * this->m_ClickedIndex[j] + this->m_Origin[j];
      }
      text = sliceview_detail::Format("(%0.1f%s,  %0.1f%s,  %0.1f%s) = %0.3f", q[0], this->m_Units, q[1],
                                      this->m_Units, q[2], this->m_Units, this->m_ClickedValue);
    }
    else
    {
      text = sliceview_detail::Format("(%0.1f%s,  %0.1f%s,  %0.1f%s) = %0.3f", this->m_ClickedIndex[0], "",
                                      this->m_ClickedIndex[1], "", this->m_ClickedIndex[2], "", this->m_ClickedValue);
    }
    DrawText(text, sliceview_detail::TruncToInt(W - (TextWidth(text) + 2)), 2);
    glDisable(GL_BLEND);
  }

  if (this->m_ShowAnatomicalLetters)
  {
    blendOn();
    glColor4f(0.9f, 0.2f, 0.2f, 0.75f);
    gl_font(FL_TIMES_BOLD, 15);
    ClearGLErrors();
    static const int columns[3][2] = { { 2, 1 }, { 0, 2 }, { 0, 1 } };
    float            lateral[3], vertical[3];
    for (int i = 0; i < 3; ++i)
    {
      lateral[i] = this->m_Direction[i][columns[o][0]];
      vertical[i] = this->m_Direction[i][columns[o][1]];
    }
    this->DrawLateralLetters(lateral);
    this->DrawVerticalLetters(vertical);
    glDisable(GL_BLEND);
  }

  this->DrawDetailsAndCrosshairs(zx, zy, ox, oy);
}

namespace sliceview_detail
{
// Positive and opposite letters of physical x, y, z; -1 when no component strictly dominates.
inline int
DominantAxis(const float * d)
{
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
constexpr const char * PositiveLetter[3] = { "L", "P", "S" };
constexpr const char * NegativeLetter[3] = { "R", "A", "I" };
} // namespace sliceview_detail

template <class ImagePixelType, class OverlayPixelType>
void
GLSliceView<ImagePixelType, OverlayPixelType>::DrawLateralLetters(float * d)
{
  const int k = sliceview_detail::DominantAxis(d);
  if (k < 0)
  {
    return;
  }
  const bool  flip = this->m_FlipX[this->m_Orientation];
  const bool  negativeLeft = (d[k] > 0 && !flip) || (d[k] < 0 && flip);
  const std::string left = negativeLeft ? sliceview_detail::NegativeLetter[k] : sliceview_detail::PositiveLetter[k];
  const std::string right = negativeLeft ? sliceview_detail::PositiveLetter[k] : sliceview_detail::NegativeLetter[k];
  DrawText(left, sliceview_detail::TruncToInt(TextWidth(left) - 6), this->m_Height / 2);
  DrawText(right, sliceview_detail::TruncToInt(this->m_Width - (TextWidth(right) + 2)), this->m_Height / 2);
}

template <class ImagePixelType, class OverlayPixelType>
void
GLSliceView<ImagePixelType, OverlayPixelType>::DrawVerticalLetters(float * d)
{
  const int k = sliceview_detail::DominantAxis(d);
  if (k < 0)
  {
    return;
  }
  const bool  flip = this->m_FlipY[this->m_Orientation];
  const bool  positiveTop = (d[k] > 0 && !flip) || (d[k] < 0 && flip);
  const std::string top = positiveTop ? sliceview_detail::PositiveLetter[k] : sliceview_detail::NegativeLetter[k];
  const std::string bottom = positiveTop ? sliceview_detail::NegativeLetter[k] : sliceview_detail::PositiveLetter[k];
  DrawText(top, this->m_Width / 2, this->m_Height - 12);
  DrawText(bottom, this->m_Width / 2, 2);
}


template <class ImagePixelType, class OverlayPixelType>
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
    const int    minMode = std::min(std::max(this->m_WindowMinMode, 0), 2);
    const int    maxMode = std::min(std::max(this->m_WindowMaxMode, 0), 2);
    const int    mode = std::min(std::max(static_cast<int>(this->m_ImageMode), 0), 8);
    int          h = gl_height();
    DrawText(sliceview_detail::Format(sliceFormat, this->m_Center[o < 3 ? o : 2]), 2, 5 * h + 12);
    h = gl_height();
    DrawText(sliceview_detail::Format("Dims: %3d x %3d x %3d", static_cast<int>(this->m_Size[0]),
                                      static_cast<int>(this->m_Size[1]), static_cast<int>(this->m_Size[2])),
             2, 4 * h + 10);
    h = gl_height();
    DrawText(sliceview_detail::Format("Voxel: %0.3f x %0.3f x %0.3f", this->m_Spacing[0], this->m_Spacing[1],
                                      this->m_Spacing[2]),
             2, 3 * h + 8);
    h = gl_height();
    DrawText(sliceview_detail::Format("Int. Range: %0.3f - %0.3f", static_cast<float>(this->m_DataMin),
                                      static_cast<float>(this->m_DataMax)),
             2, 2 * h + 6);
    h = gl_height();
    DrawText(sliceview_detail::Format("Int. Window: %0.3f(%s) - %0.3f(%s)", this->m_WindowMin, IWModeTypeName[minMode],
                                      this->m_WindowMax, IWModeTypeName[maxMode]),
             2, h + 4);
    DrawText(sliceview_detail::Format("View Mode: %s", ImageModeTypeName[mode]), 2, 2);
    glDisable(GL_BLEND);
  }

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
