#ifndef kelvix_sliceview_itkSliceView_hxx
#define kelvix_sliceview_itkSliceView_hxx

#include "sliceview/itkSliceView.h"

#include <FL/Enumerations.H>
#include <FL/Fl.H>
#include <FL/Fl_File_Chooser.H>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <locale.h>
#include <locale>

#include "widgets/ifuDialogs.h"

namespace itk
{

namespace sliceview_detail
{

// Spacing ratio of an axis to the x axis. A zero or non-finite spacing would make the geometry
// divide by zero: such an axis is drawn with square pixels instead.
inline double
AxisRatio(float spacing, float spacingX)
{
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
  if (!(v == v))
  {
    return 0;
  }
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

// Decimal numbers of the points file are read the same whatever the process locale.
inline locale_t
CLocale()
{
  static locale_t loc = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(nullptr));
  return loc;
}

} // namespace sliceview_detail

template <class ImagePixelType>
SliceView<ImagePixelType>::SliceView(int x, int y, int w, int h, const char *)
  : m_X(x)
  , m_Y(y)
  , m_Width(w)
  , m_Height(h)
{}

template <class ImagePixelType>
void
SliceView<ImagePixelType>::flipX(bool f)
{
  m_FlipX[m_Orientation] = f;
}

template <class ImagePixelType>
void
SliceView<ImagePixelType>::flipY(bool f)
{
  m_FlipY[m_Orientation] = f;
}

template <class ImagePixelType>
void
SliceView<ImagePixelType>::flipZ(bool f)
{
  m_FlipZ[m_Orientation] = f;
}

template <class ImagePixelType>
void
SliceView<ImagePixelType>::Transpose(bool t)
{
  if (m_Transpose[m_Orientation] != t)
  {
    std::swap(m_AxisOrder[0], m_AxisOrder[1]);
  }
  m_Transpose[m_Orientation] = t;
}

template <class ImagePixelType>
void
SliceView<ImagePixelType>::orientation(unsigned int o)
{
  m_Orientation = o;
  switch (o)
  {
    case 0:
      m_AxisOrder[0] = 2, m_AxisOrder[1] = 1, m_AxisOrder[2] = 0;
      break;
    case 1:
      m_AxisOrder[0] = 0, m_AxisOrder[1] = 2, m_AxisOrder[2] = 1;
      break;
    default:
      m_Orientation = 2;
      m_AxisOrder[0] = 0, m_AxisOrder[1] = 1, m_AxisOrder[2] = 2;
      break;
  }
  if (m_Transpose[m_Orientation])
  {
    std::swap(m_AxisOrder[0], m_AxisOrder[1]);
  }
  const unsigned int d = m_AxisOrder[2];
  int                slice = sliceview_detail::TruncToInt(m_ClickedIndex[d]);
  if (m_Size[d] > 0 && slice >= static_cast<int>(m_Size[d]))
  {
    slice = static_cast<int>(m_Size[d]) - 1;
  }
  m_Center[d] = std::max(slice, 0);
  this->InvokeSliceCallBacks();
  this->InvokeOrientationCallBacks();
}

template <class ImagePixelType>
void
SliceView<ImagePixelType>::change_activeclass(int c)
{
  m_ActiveClass = c;
}

template <class ImagePixelType>
void
SliceView<ImagePixelType>::size(int w, int h)
{
  m_Width = w;
  m_Height = h;
}

template <class ImagePixelType>
void
SliceView<ImagePixelType>::resize(int x, int y, int w, int h)
{
  m_X = x;
  m_Y = y;
  m_Width = w;
  m_Height = h;
}

template <class ImagePixelType>
void
SliceView<ImagePixelType>::InvokeSliceCallBacks()
{
  if (m_SliceCallBack)
  {
    m_SliceCallBack();
  }
  if (m_SliceArgCallBack)
  {
    m_SliceArgCallBack(m_SliceCallBackArg);
  }
}

template <class ImagePixelType>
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

template <class ImagePixelType>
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

template <class ImagePixelType>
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

template <class ImagePixelType>
void
SliceView<ImagePixelType>::ZoomBy(double factor)
{
  const double z = factor * m_Zoom;
  if (z > 0.1 && z < static_cast<double>(m_Size[m_AxisOrder[0]]))
  {
    m_Zoom = static_cast<float>(z);
  }
}

template <class ImagePixelType>
void
SliceView<ImagePixelType>::ClampCenter()
{
  for (unsigned int i = 0; i < 3; ++i)
  {
    const int last = m_Size[i] > 0 ? static_cast<int>(m_Size[i]) - 1 : 0;
    m_Center[i] = std::min(std::max(m_Center[i], 0), last);
  }
}

template <class ImagePixelType>
void
SliceView<ImagePixelType>::ShiftCenter(unsigned int axis, int delta)
{
  m_Center[axis] += delta;
  this->ClampCenter();
  this->InvokeCenterCallBacks();
}

template <class ImagePixelType>
void
SliceView<ImagePixelType>::CenterView()
{
  m_Center[m_AxisOrder[0]] = static_cast<int>(m_Size[m_AxisOrder[0]] / 2);
  m_Center[m_AxisOrder[1]] = static_cast<int>(m_Size[m_AxisOrder[1]] / 2);
  this->InvokeCenterCallBacks();
}

template <class ImagePixelType>
void
SliceView<ImagePixelType>::SelectSliceIndex(unsigned int slice)
{
  const unsigned int d = m_AxisOrder[2];
  if (m_Size[d] > 0 && slice >= m_Size[d])
  {
    slice = m_Size[d] - 1;
  }
  m_Center[d] = static_cast<int>(std::min<unsigned int>(slice, std::numeric_limits<int>::max()));
  this->InvokeSliceCallBacks();
}

template <class ImagePixelType>
void
SliceView<ImagePixelType>::ComputeScale(double & rHor, double & rVer, double & scale) const
{
  const unsigned int hor = m_AxisOrder[0];
  const unsigned int ver = m_AxisOrder[1];
  rHor = sliceview_detail::AxisRatio(m_Spacing[hor], m_Spacing[0]);
  rVer = sliceview_detail::AxisRatio(m_Spacing[ver], m_Spacing[0]);
  const double fitX = m_Size[hor] > 0 ? m_Width / (m_Size[hor] * rHor) : 0.0;
  const double fitY = m_Size[ver] > 0 ? m_Height / (m_Size[ver] * rVer) : 0.0;
  scale = m_Zoom * std::min(fitX, fitY);
}

template <class ImagePixelType>
void
SliceView<ImagePixelType>::ComputeVisibleWindow(bool keepMaxAtImageEnd)
{
  double rHor, rVer, scale;
  this->ComputeScale(rHor, rVer, scale);

  auto axis = [&](unsigned int a, double ratio, int extent, int & vmin, int & vmax, int & vsize) {
    const int size = static_cast<int>(m_Size[a]);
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
      m_Center[a] = size / 2;
    }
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

template <class ImagePixelType>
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
  if (m_Zoom <= 1)
  {
    const double dx = W - m_Size[h] * px;
    const double dy = H - m_Size[v] * py;
    ox = dx > 0 ? std::trunc(0.5 * dx) : 0;
    oy = dy > 0 ? std::trunc(0.5 * dy) : 0;
  }
  const double fx = m_FlipX[m_Orientation] ? 1 : 0;
  const double fy = m_FlipY[m_Orientation] ? 1 : 0;

  double ph = m_ViewMinX;
  double pv = m_ViewMinY;
  if (px > 0 && py > 0 && std::isfinite(px) && std::isfinite(py))
  {
    ph = m_ViewMinX + ((1 - fx) * (ex - ox) + fx * (W - ex - ox)) / px;
    pv = m_ViewMinY + (fy * (ey - oy) + (1 - fy) * (H - ey - oy)) / py;
  }
  ph = std::min(std::max(ph, static_cast<double>(m_ViewMinX)), static_cast<double>(m_ViewMaxX));
  pv = std::min(std::max(pv, static_cast<double>(m_ViewMinY)), static_cast<double>(m_ViewMaxY));
  p[h] = static_cast<float>(ph);
  p[v] = static_cast<float>(pv);
  p[d] = static_cast<float>(m_Center[d]);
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

template <class ImagePixelType>
void
SliceView<ImagePixelType>::ClampClickedIndex(float x, float y, float z)
{
  const float q[3] = { x, y, z };
  for (unsigned int i = 0; i < 3; ++i)
  {
    float c = q[i];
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

template <class ImagePixelType>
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
    if (!(q[i] >= 0) || q[i] >= static_cast<float>(m_Size[i]))
    {
      return 0;
    }
    idx[i] = static_cast<IndexValueType>(q[i]);
  }
  return static_cast<float>(m_Image->GetPixel(idx));
}

template <class ImagePixelType>
void
SliceView<ImagePixelType>::clickSelect(float x, float y, float z)
{
  if (!m_ImageValid)
  {
    return;
  }
  this->ClampClickedIndex(x, y, z);
  m_ClickedValue = this->ImageValueAt(m_ClickedIndex[0], m_ClickedIndex[1], m_ClickedIndex[2]);

  if (m_MaxClickedPoints != 0 && m_ClickedPoints.size() == m_MaxClickedPoints)
  {
    m_ClickedPoints.pop_back();
  }

  auto record = [this](float px, float py, float pz) {
    m_ClickedPoints.push_front(ClickedPoint(px, py, pz, m_ClickedValue, m_ActiveClass));
    if (m_ClickSelectCallBack)
    {
      m_ClickSelectCallBack(px, py, pz, m_ClickedValue, m_ActiveClass);
    }
    if (m_ClickSelectArgCallBack)
    {
      m_ClickSelectArgCallBack(px, py, pz, m_ClickedValue, m_ActiveClass, m_ClickSelectCallBackArg);
    }
  };

  if (m_ClickRadius == 0)
  {
    record(m_ClickedIndex[0], m_ClickedIndex[1], m_ClickedIndex[2]);
    return;
  }
  // The radius is read again after every recorded point: a callback may change it.
  for (int i = -m_ClickRadius; i <= m_ClickRadius; ++i)
  {
    for (int j = -m_ClickRadius; j <= m_ClickRadius; ++j)
    {
      for (int k = -m_ClickRadius; k <= m_ClickRadius; ++k)
      {
        if (i * i + j * j + k * k > m_ClickRadius * m_ClickRadius)
        {
          continue;
        }
        const float c[3] = { m_ClickedIndex[0] + i, m_ClickedIndex[1] + j, m_ClickedIndex[2] + k };
        bool        inside = true;
        for (unsigned int a = 0; a < 3; ++a)
        {
          inside = inside && c[a] >= 0 && c[a] < static_cast<float>(m_Size[a]);
        }
        if (!inside)
        {
          continue;
        }
        m_ClickedValue = this->ImageValueAt(c[0], c[1], c[2]);
        record(c[0], c[1], c[2]);
      }
    }
  }
}

template <class ImagePixelType>
void
SliceView<ImagePixelType>::clickMove(float x, float y, float z)
{
  if (!m_ImageValid)
  {
    return;
  }
  this->ClampClickedIndex(x, y, z);
  if (m_ClickMoveCallBack)
  {
    m_ClickMoveCallBack(m_ClickedIndex[0], m_ClickedIndex[1], m_ClickedIndex[2]);
  }
  if (m_ClickMoveArgCallBack)
  {
    m_ClickMoveArgCallBack(m_ClickedIndex[0], m_ClickedIndex[1], m_ClickedIndex[2], m_ClickMoveCallBackArg);
  }
  m_ClickedValue = this->ImageValueAt(m_ClickedIndex[0], m_ClickedIndex[1], m_ClickedIndex[2]);
}

template <class ImagePixelType>
void
SliceView<ImagePixelType>::boxMax(float x, float y, float z)
{
  const float q[3] = { x, y, z };
  for (unsigned int i = 0; i < 3; ++i)
  {
    const float press = m_BoxMin[i];
    m_BoxMin[i] = std::min(press, q[i]);
    m_BoxMax[i] = std::max(press, q[i]);
  }
  if (m_BoxCallBack)
  {
    m_BoxCallBack(m_BoxMin[0], m_BoxMin[1], m_BoxMin[2], m_BoxMax[0], m_BoxMax[1], m_BoxMax[2]);
  }
  if (m_BoxArgCallBack)
  {
    m_BoxArgCallBack(m_BoxMin[0], m_BoxMin[1], m_BoxMin[2], m_BoxMax[0], m_BoxMax[1], m_BoxMax[2], m_BoxCallBackArg);
  }
}

template <class ImagePixelType>
void
SliceView<ImagePixelType>::ScanDataRange(const ImagePixelType * data, std::size_t count)
{
  // The range is the same whatever the visiting order, so the buffer is read in memory order.
  // Voxels that are not finite take no part: one NaN or infinity would otherwise make the
  // window, and with it the whole image, meaningless.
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
      const bool  finite = (v - v) == 0.0f;
      mnl[l] = (finite && v < mnl[l]) ? v : mnl[l];
      mxl[l] = (finite && v > mxl[l]) ? v : mxl[l];
    }
  }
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
  if (mn > mx)
  {
    mn = mx = 0;
  }
  m_DataMin = mn;
  m_DataMax = mx;
}

template <class ImagePixelType>
void
SliceView<ImagePixelType>::AllocateBuffers(std::size_t bytesPerSlicePixel, bool withColorBuffer)
{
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
    m_ColorBuffer.clear();
    m_ColorBuffer.shrink_to_fit();
  }
  m_DepthBuffer.assign(pixels, 0);
}

template <class ImagePixelType>
int
SliceView<ImagePixelType>::handle(int event)
{
  const bool leftButtonOnly = Fl::event_key() <= FL_Button + FL_LEFT_MOUSE;
  switch (event)
  {
    case FL_PUSH:
      if (!leftButtonOnly || m_ClickMode != CLICK_BOX)
      {
        return 0;
      }
      this->WindowToVoxel(Fl::event_x(), Fl::event_y(), m_BoxMin);
      return 1;
    case FL_DRAG:
      return leftButtonOnly && m_ClickMode == CLICK_BOX ? 1 : 0;
    case FL_RELEASE:
      if (m_ClickMode != CLICK_BOX)
      {
        return 0;
      }
      {
        float p[3];
        this->WindowToVoxel(Fl::event_x(), Fl::event_y(), p);
        this->boxMax(p[0], p[1], p[2]);
      }
      return 1;
    case FL_MOVE:
      if (!leftButtonOnly)
      {
        return 0;
      }
      if (m_ClickMode == CLICK_PAINT || m_ClickMode == CLICK_TRACK)
      {
        float p[3];
        this->WindowToVoxel(Fl::event_x(), Fl::event_y(), p);
        this->clickMove(p[0], p[1], p[2]);
        return 1;
      }
      return m_ClickMode == CLICK_BOX ? 1 : 0;
    case FL_ENTER:
      m_ShowCrosshairs = true;
      this->update();
      return 1;
    case FL_LEAVE:
      m_ShowCrosshairs = false;
      this->update();
      return 1;
    case FL_KEYUP:
    case FL_KEYDOWN:
    case FL_SHORTCUT:
      return this->HandleKey(event);
    default:
      return 0;
  }
}

template <class ImagePixelType>
int
SliceView<ImagePixelType>::HandleKey(int event)
{
  // One counter for all views: a held slice key steps singly for its first repeats.
  static int fastMov = 0;
  if (event == FL_KEYUP)
  {
    fastMov = 0;
    return 1;
  }
  const char * text = Fl::event_text();
  const char   key = text ? text[0] : '\0';
  if (key < '+' || key > 'z')
  {
    return 0;
  }
  const unsigned int h = m_AxisOrder[0];
  const unsigned int v = m_AxisOrder[1];
  const unsigned int d = m_AxisOrder[2];
  const unsigned int o = m_Orientation;
  const double       range = m_DataMax - m_DataMin;

  auto sliceStep = [this]() {
    if (fastMov < m_FastStepAfter)
    {
      ++fastMov;
      return 1;
    }
    return m_FastStep;
  };
  auto panStep = [this]() {
    const int k = sliceview_detail::TruncToInt((m_ViewSizeX / 10) / static_cast<double>(m_Zoom));
    return k > 0 ? k : 1;
  };
  auto windowChanged = [this]() {
    this->InvokeWindowCallBacks();
    this->update();
  };
  auto pan = [this](unsigned int axis, int delta) {
    this->ShiftCenter(axis, delta);
    this->update();
  };

  switch (key)
  {
    case '0':
    case '1':
    case '2':
    {
      const unsigned int axis = static_cast<unsigned int>(key - '0');
      this->orientation(axis);
      // Written after the axis order was chosen: '0' transposes from the next orientation on.
      m_Transpose[axis] = (axis == 0);
      this->update();
      return 1;
    }
    case '.':
    case '>':
    {
      const int s = sliceStep();
      if (m_Size[d] == 0)
      {
        return 1;
      }
      const int last = static_cast<int>(m_Size[d]) - 1;
      if (m_Center[d] + s > last)
      {
        if (m_Center[d] >= last)
        {
          return 1;
        }
        m_Center[d] = last;
      }
      else
      {
        m_Center[d] += s;
      }
      this->InvokeSliceCallBacks();
      this->update();
      return 1;
    }
    case ',':
    case '<':
    {
      const int s = sliceStep();
      if (m_Size[d] == 0)
      {
        return 1;
      }
      if (m_Center[d] - s < 0)
      {
        if (m_Center[d] == 0)
        {
          return 1;
        }
        m_Center[d] = 0;
      }
      else
      {
        m_Center[d] = std::min(m_Center[d] - s, static_cast<int>(m_Size[d]) - 1);
      }
      this->InvokeSliceCallBacks();
      this->update();
      return 1;
    }
    case '+':
    case '=':
      this->ZoomBy(2.0);
      this->update();
      return 1;
    case '-':
    case '_':
      this->ZoomBy(0.5);
      this->update();
      return 1;
    case 'r':
      if (m_Size[h] > 1)
      {
        m_Zoom = 1;
      }
      m_Center[h] = static_cast<int>(m_Size[h] / 2);
      m_Center[v] = static_cast<int>(m_Size[v] / 2);
      this->InvokeCenterCallBacks();
      m_ImageMode = IMG_VAL;
      this->InvokeWindowCallBacks();
      m_WindowMax = static_cast<float>(m_DataMax);
      this->InvokeWindowCallBacks();
      m_WindowMin = static_cast<float>(m_DataMin);
      this->InvokeWindowCallBacks();
      this->update();
      return 1;
    case 'h':
      ifuShowText(SliceViewHelpText.c_str());
      return 1;
    case 'x':
      this->flipX(!m_FlipX[o]);
      this->update();
      return 1;
    case 'y':
      this->flipY(!m_FlipY[o]);
      this->update();
      return 1;
    case 'z':
      this->flipZ(!m_FlipZ[o]);
      this->update();
      return 1;
    case 't':
      this->Transpose(!m_Transpose[o]);
      this->update();
      return 1;
    case 'q':
      m_WindowMax = static_cast<float>(m_WindowMax - 0.02 * range);
      windowChanged();
      return 1;
    case 'w':
      m_WindowMax = static_cast<float>(m_WindowMax + 0.02 * range);
      windowChanged();
      return 1;
    case 'a':
      m_WindowMin = static_cast<float>(m_WindowMin - 0.02 * range);
      windowChanged();
      return 1;
    case 's':
      m_WindowMin = static_cast<float>(m_WindowMin + 0.02 * range);
      windowChanged();
      return 1;
    case 'e':
      m_WindowMaxMode = m_WindowMaxMode == CLIP_FLIP ? CLIP_MAX : CLIP_FLIP;
      windowChanged();
      return 1;
    case 'd':
      m_WindowMinMode = m_WindowMinMode == CLIP_FLIP ? CLIP_MIN : CLIP_FLIP;
      windowChanged();
      return 1;
    case 'l':
    {
      const int mode = static_cast<int>(m_ImageMode);
      m_ImageMode = mode >= 0 && mode < IMG_COLOR ? static_cast<ImageModeType>(mode + 1)
                                                  : (mode == IMG_COLOR ? IMG_VAL : IMG_INV);
      windowChanged();
      return 1;
    }
    case 'i':
      pan(v, m_FlipY[o] ? -panStep() : panStep());
      return 1;
    case 'm':
      pan(v, m_FlipY[o] ? panStep() : -panStep());
      return 1;
    case 'k':
      pan(h, m_FlipX[o] ? -panStep() : panStep());
      return 1;
    case 'j':
      pan(h, m_FlipX[o] ? panStep() : -panStep());
      return 1;
    case 'A':
      m_ShowAxisLabels = !m_ShowAxisLabels;
      this->update();
      return 1;
    case 'C':
      m_ShowCrosshairs = !m_ShowCrosshairs;
      this->update();
      return 1;
    case 'D':
      m_ShowDetails = !m_ShowDetails;
      this->update();
      return 1;
    case 'O':
      m_ShowOverlay = !m_ShowOverlay;
      this->update();
      return 1;
    case 'P':
      m_PhysicalUnits = !m_PhysicalUnits;
      this->update();
      return 1;
    case 'T':
      m_ShowClickedPoints = !m_ShowClickedPoints;
      this->update();
      return 1;
    case 'V':
      m_ShowValue = !m_ShowValue;
      this->update();
      return 1;
    case 'p':
      this->saveClickedPointsStored();
      return 1;
    case 'L':
      this->loadClickedPoints();
      return 1;
    default:
      return 0;
  }
}

template <class ImagePixelType>
void
SliceView<ImagePixelType>::saveClickedPointsStored()
{
  const char * name = fl_file_chooser("Please select a file name", "*.*", "");
  if (name == nullptr)
  {
    return;
  }
  this->saveClickedPointsStored(std::string(name));
}

template <class ImagePixelType>
void
SliceView<ImagePixelType>::loadClickedPoints()
{
  const char * name = fl_file_chooser("Please select a file name", "*.*", "");
  if (name == nullptr)
  {
    m_ClickedPoints.clear();
    return;
  }
  this->loadClickedPoints(std::string(name));
}

template <class ImagePixelType>
bool
SliceView<ImagePixelType>::saveClickedPointsStored(const std::string & fileName) const
{
  std::ofstream out(fileName.c_str(), std::ios::out | std::ios::trunc);
  if (!out)
  {
    return false;
  }
  out.imbue(std::locale::classic());
  // Default notation with six significant digits; the class as a decimal integer.
  for (const ClickedPoint & p : m_ClickedPoints)
  {
    out << p.x << ' ' << p.y << ' ' << p.z << ' ' << p.value << ' ' << p.classValue << '\n';
  }
  out.flush();
  return static_cast<bool>(out);
}

template <class ImagePixelType>
void
SliceView<ImagePixelType>::loadClickedPoints(const std::string & fileName)
{
  m_ClickedPoints.clear();
  std::ifstream in(fileName.c_str(), std::ios::in | std::ios::binary);
  if (!in)
  {
    return;
  }
  // A field holds at most nine characters: a longer one ends reading, as does the end of file
  // before a line is complete. The points read before stay.
  constexpr std::size_t maxField = 9;
  auto readField = [&in](char delimiter, bool endOfFileEnds, std::string & field) {
    field.clear();
    for (;;)
    {
      const int c = in.get();
      if (c == std::char_traits<char>::eof())
      {
        return endOfFileEnds && !field.empty();
      }
      if (static_cast<char>(c) == delimiter)
      {
        return true;
      }
      if (field.size() == maxField)
      {
        return false;
      }
      field.push_back(static_cast<char>(c));
    }
  };

  std::string field;
  for (;;)
  {
    float numbers[4];
    bool  complete = true;
    for (int f = 0; f < 4 && complete; ++f)
    {
      complete = readField(' ', false, field);
      numbers[f] = complete ? sliceview_detail::ToFloat(strtod_l(field.c_str(), nullptr, sliceview_detail::CLocale())) : 0.0f;
    }
    if (!complete || !readField('\n', true, field))
    {
      return;
    }
    const long cls = std::strtol(field.c_str(), nullptr, 10);
    const int  classValue = static_cast<int>(
      std::min<long>(std::max<long>(cls, std::numeric_limits<int>::min()), std::numeric_limits<int>::max()));
    m_ClickedPoints.push_front(ClickedPoint(numbers[0], numbers[1], numbers[2], numbers[3], classValue));
  }
}

} // namespace itk

#endif
