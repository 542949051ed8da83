/*
 * Implements the state and geometry methods of the slice viewer; drawing and input live elsewhere.
 * Orientation, transpose and flips keep separate state for each of the three orientations, and
 * m_AxisOrder turns that state into screen axes. ComputeScale gives window pixels per unit of
 * spacing. ComputeVisibleWindow and AllocateBuffers set the m_View* range, which WindowToVoxel
 * reads to map a window pixel back to a voxel. The helpers in sliceview_detail keep the int and
 * float conversions and spacing ratios defined for NaN, infinite or out-of-range input.
 */
#ifndef kelvix_sliceview_itkSliceView_hxx
#define kelvix_sliceview_itkSliceView_hxx

#include "sliceview/DataRange.h"
#include "sliceview/itkSliceView.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <type_traits>

namespace itk
{

namespace sliceview_detail
{

// Spacing ratio of an axis to the x axis. A zero or non-finite spacing would make the geometry
// divide by zero: such an axis is drawn with square pixels instead.
inline double
AxisRatio(float spacing, float spacingX)
{
  // Example: a spacing of 2.5 against an x spacing of 0.5 gives 5; a zero or NaN spacing on either
  // side gives 1.
  const double s = std::fabs(static_cast<double>(spacing));
  const double r = std::fabs(static_cast<double>(spacingX));
  if (!(s > 0) || !(r > 0) || !std::isfinite(s) || !std::isfinite(r))
  {
    return 1.0;
  }
  const double q = s / r;
  return std::isfinite(q) && q > 0 ? q : 1.0;
}

// Truncation toward zero of a double into an int without undefined behaviour.
inline int
TruncToInt(double v)
{
  // Only NaN compares unequal to itself, so NaN truncates to 0.
  if (!(v == v))
  {
    return 0;
  }
  // Values beyond int's range saturate instead of overflowing in the cast.
  if (v >= static_cast<double>(std::numeric_limits<int>::max()))
  {
    return std::numeric_limits<int>::max();
  }
  if (v <= static_cast<double>(std::numeric_limits<int>::min()))
  {
    return std::numeric_limits<int>::min();
  }
  return static_cast<int>(v);
}

// Narrowing of a double to float without undefined behaviour for values beyond float's range.
inline float
ToFloat(double v)
{
  // Beyond float's range the result becomes a signed infinity instead of overflowing in the cast.
  if (v > static_cast<double>(std::numeric_limits<float>::max()))
  {
    return std::numeric_limits<float>::infinity();
  }
  if (v < -static_cast<double>(std::numeric_limits<float>::max()))
  {
    return -std::numeric_limits<float>::infinity();
  }
  return static_cast<float>(v);
}

} // namespace sliceview_detail

// The label is accepted but not stored.
template<class ImagePixelType>
SliceView<ImagePixelType>::SliceView(int x, int y, int w, int h, const char *)
    : m_X(x)
    , m_Y(y)
    , m_Width(w)
    , m_Height(h)
{}

template<class ImagePixelType>
void
SliceView<ImagePixelType>::flipX(bool f)
{
  // Flips are stored per orientation, so each orientation keeps its own; nothing is redrawn until
  // update().
  m_FlipX[m_Orientation] = f;
}

template<class ImagePixelType>
void
SliceView<ImagePixelType>::flipY(bool f)
{
  m_FlipY[m_Orientation] = f;
}

template<class ImagePixelType>
void
SliceView<ImagePixelType>::flipZ(bool f)
{
  m_FlipZ[m_Orientation] = f;
}

template<class ImagePixelType>
void
SliceView<ImagePixelType>::Transpose(bool t)
{
  // Swap only when the flag actually changes, so calling Transpose(true) twice does not undo the
  // swap.
  if (m_Transpose[m_Orientation] != t)
  {
    std::swap(m_AxisOrder[0], m_AxisOrder[1]);
  }
  m_Transpose[m_Orientation] = t;
}

template<class ImagePixelType>
void
SliceView<ImagePixelType>::orientation(unsigned int o)
{
  m_Orientation = o;
  // Orientation 0 puts z horizontal and y vertical and slices through x; orientation 1 puts x
  // horizontal and z vertical and slices through y.
  switch (o)
  {
    case 0:
      m_AxisOrder[0] = 2, m_AxisOrder[1] = 1, m_AxisOrder[2] = 0;
      break;
    case 1:
      m_AxisOrder[0] = 0, m_AxisOrder[1] = 2, m_AxisOrder[2] = 1;
      break;
    default:
      // Any other value is normalised to 2, which keeps the per-orientation arrays of three in
      // range.
      m_Orientation = 2;
      m_AxisOrder[0] = 0, m_AxisOrder[1] = 1, m_AxisOrder[2] = 2;
      break;
  }
  // The switch has just reset the axis order, so the new orientation's own transpose is applied
  // again.
  if (m_Transpose[m_Orientation])
  {
    std::swap(m_AxisOrder[0], m_AxisOrder[1]);
  }
  const unsigned int d = m_AxisOrder[2];
  // Example: a clicked index of 130.7 on an axis of 128 truncates to 130 and is clamped to 127; a
  // negative index gives slice 0.
  int                slice = sliceview_detail::TruncToInt(m_ClickedIndex[d]);
  if (m_Size[d] > 0 && slice >= static_cast<int>(m_Size[d]))
  {
    slice = static_cast<int>(m_Size[d]) - 1;
  }
  m_Center[d] = std::max(slice, 0);
  // Slice callbacks run before orientation callbacks.
  this->InvokeSliceCallBacks();
  this->InvokeOrientationCallBacks();
}

template<class ImagePixelType>
void
SliceView<ImagePixelType>::change_activeclass(int c)
{
  m_ActiveClass = c;
}

template<class ImagePixelType>
void
SliceView<ImagePixelType>::size(int w, int h)
{
  m_Width = w;
  m_Height = h;
}

template<class ImagePixelType>
void
SliceView<ImagePixelType>::resize(int x, int y, int w, int h)
{
  m_X = x;
  m_Y = y;
  m_Width = w;
  m_Height = h;
}

template<class ImagePixelType>
void
SliceView<ImagePixelType>::InvokeSliceCallBacks()
{
  // Each notification has a plain form and a form with a stored argument; both run when set, the
  // plain one first.
  if (m_SliceCallBack)
  {
    m_SliceCallBack();
  }
  if (m_SliceArgCallBack)
  {
    m_SliceArgCallBack(m_SliceCallBackArg);
  }
}

template<class ImagePixelType>
void
SliceView<ImagePixelType>::InvokeWindowCallBacks()
{
  if (m_WindowCallBack)
  {
    m_WindowCallBack();
  }
  if (m_WindowArgCallBack)
  {
    m_WindowArgCallBack(m_WindowCallBackArg);
  }
}

template<class ImagePixelType>
void
SliceView<ImagePixelType>::InvokeCenterCallBacks()
{
  if (m_CenterCallBack)
  {
    m_CenterCallBack();
  }
  if (m_CenterArgCallBack)
  {
    m_CenterArgCallBack(m_CenterCallBackArg);
  }
}

template<class ImagePixelType>
void
SliceView<ImagePixelType>::InvokeOrientationCallBacks()
{
  if (m_OrientationCallBack)
  {
    m_OrientationCallBack();
  }
  if (m_OrientationArgCallBack)
  {
    m_OrientationArgCallBack(m_OrientationCallBackArg);
  }
}

template<class ImagePixelType>
void
SliceView<ImagePixelType>::ZoomBy(double factor)
{
  const double z = factor * m_Zoom;
  // A zoom that would fall to 0.1 or below, or reach the horizontal axis size, is dropped and
  // m_Zoom stays unchanged. Example: with 256 columns, zooming by 2 from 1 gives 2.
  if (z > 0.1 && z < static_cast<double>(m_Size[m_AxisOrder[0]]))
  {
    m_Zoom = static_cast<float>(z);
  }
}

template<class ImagePixelType>
void
SliceView<ImagePixelType>::ClampCenter()
{
  for (unsigned int i = 0; i < 3; ++i)
  {
    // An empty axis clamps its centre to 0.
    const int last = m_Size[i] > 0 ? static_cast<int>(m_Size[i]) - 1 : 0;
    m_Center[i] = std::min(std::max(m_Center[i], 0), last);
  }
}

template<class ImagePixelType>
void
SliceView<ImagePixelType>::ShiftCenter(unsigned int axis, int delta)
{
  // The centre is clamped on every axis before the centre callbacks see it.
  m_Center[axis] += delta;
  this->ClampCenter();
  this->InvokeCenterCallBacks();
}

template<class ImagePixelType>
void
SliceView<ImagePixelType>::CenterView()
{
  // Integer halving: an axis of 255 voxels centres at 127. The slice axis keeps its centre.
  m_Center[m_AxisOrder[0]] = static_cast<int>(m_Size[m_AxisOrder[0]] / 2);
  m_Center[m_AxisOrder[1]] = static_cast<int>(m_Size[m_AxisOrder[1]] / 2);
  this->InvokeCenterCallBacks();
}

template<class ImagePixelType>
void
SliceView<ImagePixelType>::SelectSliceIndex(unsigned int slice)
{
  const unsigned int d = m_AxisOrder[2];
  // An axis of size 0 leaves the slice unclamped; the cap keeps a huge unsigned value from turning
  // negative as int.
  if (m_Size[d] > 0 && slice >= m_Size[d])
  {
    slice = m_Size[d] - 1;
  }
  m_Center[d] = static_cast<int>(std::min<unsigned int>(slice, std::numeric_limits<int>::max()));
  this->InvokeSliceCallBacks();
}

template<class ImagePixelType>
void
SliceView<ImagePixelType>::ComputeScale(double & rHor, double & rVer, double & scale) const
{
  const unsigned int hor = m_AxisOrder[0];
  const unsigned int ver = m_AxisOrder[1];
  rHor = sliceview_detail::AxisRatio(m_Spacing[hor], m_Spacing[0]);
  rVer = sliceview_detail::AxisRatio(m_Spacing[ver], m_Spacing[0]);
  // Example: width 512 over 256 columns with ratio 1 gives 2; height 400 over 100 rows with ratio
  // 2 gives 2; so scale is 2 times the zoom. An empty axis makes its fit 0, and so the scale 0.
  const double fitX = m_Size[hor] > 0 ? m_Width / (m_Size[hor] * rHor) : 0.0;
  const double fitY = m_Size[ver] > 0 ? m_Height / (m_Size[ver] * rVer) : 0.0;
  scale = m_Zoom * std::min(fitX, fitY);
}

template<class ImagePixelType>
void
SliceView<ImagePixelType>::ComputeVisibleWindow(bool keepMaxAtImageEnd)
{
  double rHor, rVer, scale;
  this->ComputeScale(rHor, rVer, scale);

  auto axis = [&](unsigned int a, double ratio, int extent, int & vmin, int & vmax, int & vsize) {
    const int  size = static_cast<int>(m_Size[a]);
    // Zoomed in, the view covers extent/(ratio*scale) voxels around the centre. Example: width
    // 512, ratio 1, scale 4 gives 128 voxels; with centre 100 that is 36 to 164.
    const bool zoomed = m_Zoom > 1 && scale > 0 && std::isfinite(scale);
    if (zoomed)
    {
      vsize = sliceview_detail::TruncToInt(extent / (ratio * scale));
      vmin = m_Center[a] - vsize / 2;
      vmax = m_Center[a] + vsize / 2;
    }
    else
    {
      vsize = size;
      vmin = 0;
      vmax = size - 1;
      // Without zoom the whole axis is shown and the centre is reset to its middle.
      m_Center[a] = size / 2;
    }
    // The lower bound is kept strictly between -size and size, and the upper bound never passes
    // the last voxel.
    if (vmin <= -size)
    {
      vmin = 1 - size;
    }
    else if (vmin >= size)
    {
      vmin = size - 1;
    }
    if (vmax >= size || keepMaxAtImageEnd)
    {
      vmax = size - 1;
    }
  };
  axis(m_AxisOrder[0], rHor, m_Width, m_ViewMinX, m_ViewMaxX, m_ViewSizeX);
  axis(m_AxisOrder[1], rVer, m_Height, m_ViewMinY, m_ViewMaxY, m_ViewSizeY);
}

template<class ImagePixelType>
void
SliceView<ImagePixelType>::WindowToVoxel(int ex, int ey, float p[3]) const
{
  const unsigned int h = m_AxisOrder[0];
  const unsigned int v = m_AxisOrder[1];
  const unsigned int d = m_AxisOrder[2];
  double             rHor, rVer, scale;
  this->ComputeScale(rHor, rVer, scale);
  const double px = rHor * scale;
  const double py = rVer * scale;
  const double W = m_Width;
  const double H = m_Height;

  double ox = 0, oy = 0;
  // At zoom 1 or less the image is centred in the window. Example: W 512, 200 columns and px 2
  // leave 112 spare pixels, so the offset is 56.
  if (m_Zoom <= 1)
  {
    const double dx = W - m_Size[h] * px;
    const double dy = H - m_Size[v] * py;
    ox = dx > 0 ? std::trunc(0.5 * dx) : 0;
    oy = dy > 0 ? std::trunc(0.5 * dy) : 0;
  }
  // Window y grows downward, so rows are inverted unless flipY is set; flipX mirrors the window's
  // x instead.
  const double fx = m_FlipX[m_Orientation] ? 1 : 0;
  const double fy = m_FlipY[m_Orientation] ? 1 : 0;

  double ph = m_ViewMinX;
  double pv = m_ViewMinY;
  if (px > 0 && py > 0 && std::isfinite(px) && std::isfinite(py))
  {
    // Example: ex 156, offset 56, px 2, m_ViewMinX 0 and no flip give voxel 50.
    ph = m_ViewMinX + ((1 - fx) * (ex - ox) + fx * (W - ex - ox)) / px;
    pv = m_ViewMinY + (fy * (ey - oy) + (1 - fy) * (H - ey - oy)) / py;
  }
  ph = std::min(std::max(ph, static_cast<double>(m_ViewMinX)), static_cast<double>(m_ViewMaxX));
  pv = std::min(std::max(pv, static_cast<double>(m_ViewMinY)), static_cast<double>(m_ViewMaxY));
  p[h] = static_cast<float>(ph);
  p[v] = static_cast<float>(pv);
  p[d] = static_cast<float>(m_Center[d]);
  // In maximum-intensity mode the depth comes from the depth buffer cell under the pixel, in rows
  // of m_BufferSizeX. An index outside the buffer keeps the current slice.
  if (m_ImageMode == IMG_MIP)
  {
    const long long idx = (static_cast<long long>(std::trunc(ph)) - m_ViewMinX) +
                          (static_cast<long long>(std::trunc(pv)) - m_ViewMinY) * m_BufferSizeX;
    if (idx >= 0 && idx < static_cast<long long>(m_DepthBuffer.size()))
    {
      p[d] = m_DepthBuffer[static_cast<std::size_t>(idx)];
    }
  }
}

template<class ImagePixelType>
void
SliceView<ImagePixelType>::ClampClickedIndex(float x, float y, float z)
{
  const float q[3] = { x, y, z };
  for (unsigned int i = 0; i < 3; ++i)
  {
    float c = q[i];
    // NaN fails the comparison and so also becomes 0.
    if (!(c >= 0)) // negative or not a number
    {
      c = 0;
    }
    if (c >= static_cast<float>(m_Size[i]))
    {
      c = m_Size[i] > 0 ? static_cast<float>(m_Size[i] - 1) : 0.0f;
    }
    m_ClickedIndex[i] = c;
  }
}

template<class ImagePixelType>
float
SliceView<ImagePixelType>::ImageValueAt(float x, float y, float z) const
{
  if (!m_ImageValid || !m_Image)
  {
    return 0;
  }
  typename ImageType::IndexType idx;
  const float                   q[3] = { x, y, z };
  for (unsigned int i = 0; i < 3; ++i)
  {
    // The range check comes before the cast, so truncation only sees values in [0, size). Outside
    // the volume the value is 0.
    if (!(q[i] >= 0) || q[i] >= static_cast<float>(m_Size[i]))
    {
      return 0;
    }
    idx[i] = static_cast<IndexValueType>(q[i]);
  }
  return static_cast<float>(m_Image->GetPixel(idx));
}

template<class ImagePixelType>
void
SliceView<ImagePixelType>::ScanDataRange(const ImagePixelType * data, std::size_t count)
{
  // Voxels that are not finite take no part: one NaN or infinity would otherwise make the window,
  // and with it the whole image, meaningless.
  if constexpr (std::is_same_v<ImagePixelType, float>)
  {
    // Grey volumes: gigabytes, scanned in parts on several threads (sliceview/DataRange.h).
    float mn = 0, mx = 0;
    // A false return from FiniteDataRange gives the range 0..0.
    if (!FiniteDataRange(data, count, mn, mx))
    {
      mn = mx = 0;
    }
    m_DataMin = mn;
    m_DataMax = mx;
    return;
  }
  // The range is the same whatever the visiting order, so the buffer is read in memory order.
  // Eight independent minima and maxima keep the loop free of dependency chains, so that it
  // runs at the speed of memory.
  constexpr std::size_t lanes = 8;
  float                 mnl[lanes], mxl[lanes];
  for (std::size_t l = 0; l < lanes; ++l)
  {
    mnl[l] = std::numeric_limits<float>::infinity();
    mxl[l] = -std::numeric_limits<float>::infinity();
  }
  std::size_t i = 0;
  for (; i + lanes <= count; i += lanes)
  {
    for (std::size_t l = 0; l < lanes; ++l)
    {
      const float v = static_cast<float>(data[i + l]);
      // v - v is 0 for finite v and NaN for NaN or infinity, so non-finite voxels never win a
      // comparison.
      const bool  finite = (v - v) == 0.0f;
      mnl[l] = (finite && v < mnl[l]) ? v : mnl[l];
      mxl[l] = (finite && v > mxl[l]) ? v : mxl[l];
    }
  }
  // The last count mod 8 voxels go into lane 0.
  for (; i < count; ++i)
  {
    const float v = static_cast<float>(data[i]);
    const bool  finite = (v - v) == 0.0f;
    mnl[0] = (finite && v < mnl[0]) ? v : mnl[0];
    mxl[0] = (finite && v > mxl[0]) ? v : mxl[0];
  }
  float mn = mnl[0], mx = mxl[0];
  for (std::size_t l = 1; l < lanes; ++l)
  {
    mn = std::min(mn, mnl[l]);
    mx = std::max(mx, mxl[l]);
  }
  // The minimum can exceed the maximum only when no voxel was finite, because every lane is then
  // still at its starting infinity.
  if (mn > mx)
  {
    mn = mx = 0;
  }
  m_DataMin = mn;
  m_DataMax = mx;
}

template<class ImagePixelType>
void
SliceView<ImagePixelType>::AllocateBuffers(std::size_t bytesPerSlicePixel, bool withColorBuffer)
{
  // The buffers are square on the largest axis. Example: a 256×256×40 volume gives 65536 pixels,
  // whatever the orientation.
  const unsigned int n = std::max(m_Size[0], std::max(m_Size[1], m_Size[2]));
  m_ViewMinX = 0;
  m_ViewSizeX = static_cast<int>(n);
  m_ViewMaxX = static_cast<int>(n) - 1;
  m_ViewMinY = 0;
  m_ViewSizeY = static_cast<int>(n);
  m_ViewMaxY = static_cast<int>(n) - 1;
  m_BufferSizeX = static_cast<int>(n);
  m_BufferSizeY = static_cast<int>(n);
  const std::size_t pixels = static_cast<std::size_t>(n) * n;
  m_SliceBuffer.assign(bytesPerSlicePixel * pixels, 0);
  if (withColorBuffer)
  {
    m_ColorBuffer.assign(3 * pixels, 0);
  }
  else
  {
    // Without colour the buffer's memory is released, not only emptied.
    m_ColorBuffer.clear();
    m_ColorBuffer.shrink_to_fit();
  }
  // One depth per pixel; WindowToVoxel reads it in maximum-intensity mode.
  m_DepthBuffer.assign(pixels, 0);
}

} // namespace itk

// The members of the other concerns: mouse and keys, and the points file.
#include "sliceview/itkSliceViewInput.hxx"
#include "sliceview/itkSliceViewPointsFile.hxx"

#endif
