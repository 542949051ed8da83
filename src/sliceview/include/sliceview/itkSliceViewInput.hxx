/*
 * Turns FLTK events into SliceView actions in voxel coordinates. handle sorts mouse events by
 * click mode: in box mode a left press stores the press voxel in m_BoxMin and the release calls
 * boxMax, which orders the two corners; in paint and track modes pointer motion goes to clickMove.
 * Keys go through HandleKey, which steps slices itself and otherwise tries HandleViewKey,
 * HandleWindowKey and HandleToggleKey in turn. clickSelect records clicked voxels newest first in
 * m_ClickedPoints. Each change is reported to the plain and the argument-carrying callbacks, each
 * only when set.
 */
#ifndef kelvix_sliceview_itkSliceViewInput_hxx
#define kelvix_sliceview_itkSliceViewInput_hxx

// SliceView's input: clicks, moves and boxes in voxel coordinates, and the mouse and key events
// that make them. Part of itkSliceView.hxx, which includes it.
#include "sliceview/itkSliceView.hxx"

#include "widgets/ifuDialogs.h"

#include <FL/Enumerations.H>
#include <FL/Fl.H>

#include <algorithm>

namespace itk
{

template<class ImagePixelType>
void
SliceView<ImagePixelType>::clickSelect(float x, float y, float z)
{
  // Without a valid image nothing is recorded and no callback runs.
  if (!m_ImageValid)
  {
    return;
  }
  this->ClampClickedIndex(x, y, z);
  m_ClickedValue = this->ImageValueAt(m_ClickedIndex[0], m_ClickedIndex[1], m_ClickedIndex[2]);

  // A nonzero m_MaxClickedPoints caps the list: when it is full, the oldest point, at the back, is
  // dropped before new ones go to the front. Zero means no cap.
  if (m_MaxClickedPoints != 0 && m_ClickedPoints.size() == m_MaxClickedPoints)
  {
    m_ClickedPoints.pop_back();
  }

  // Pushes to the front, so the list runs newest first, and hands the same position, value and
  // class to both callbacks.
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
        // Keeps only integer offsets inside the sphere: radius 1 gives the centre and its six face
        // neighbours, 7 points, since an edge neighbour has 1+1 = 2 > 1.
        if (i * i + j * j + k * k > m_ClickRadius * m_ClickRadius)
        {
          continue;
        }
        const float c[3] = { m_ClickedIndex[0] + i, m_ClickedIndex[1] + j, m_ClickedIndex[2] + k };
        bool        inside = true;
        for (unsigned int a = 0; a < 3; ++a)
        {
          // An offset that leaves the volume on any axis is skipped, so near a border fewer points
          // are recorded.
          inside = inside && c[a] >= 0 && c[a] < static_cast<float>(m_Size[a]);
        }
        if (!inside)
        {
          continue;
        }
        // Each point reads its own value, so after the loop m_ClickedValue holds the last recorded
        // point's value.
        m_ClickedValue = this->ImageValueAt(c[0], c[1], c[2]);
        record(c[0], c[1], c[2]);
      }
    }
  }
}

template<class ImagePixelType>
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
  // Refreshed only after the callbacks, so a callback that reads m_ClickedValue gets the value
  // from before this move.
  m_ClickedValue = this->ImageValueAt(m_ClickedIndex[0], m_ClickedIndex[1], m_ClickedIndex[2]);
}

template<class ImagePixelType>
void
SliceView<ImagePixelType>::boxMax(float x, float y, float z)
{
  // m_BoxMin holds the press voxel stored on FL_PUSH; ordering each axis makes the box the same
  // whichever corner was pressed: press x 10, release x 4 gives min 4, max 10.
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

template<class ImagePixelType>
int
SliceView<ImagePixelType>::handle(int event)
{
  // Mouse events set the key code to FL_Button plus the button number, so a middle or right button
  // exceeds this bound.
  const bool leftButtonOnly = Fl::event_key() <= FL_Button + FL_LEFT_MOUSE;
  switch (event)
  {
    case FL_PUSH:
      if (!leftButtonOnly || m_ClickMode != CLICK_BOX)
      {
        return 0;
      }
      // Returning 1 claims the push, which FLTK needs before it sends this widget the drag and the
      // release.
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
      // In paint and track modes pointer motion feeds clickMove; box mode claims the motion and
      // does nothing with it.
      if (m_ClickMode == CLICK_PAINT || m_ClickMode == CLICK_TRACK)
      {
        float p[3];
        this->WindowToVoxel(Fl::event_x(), Fl::event_y(), p);
        this->clickMove(p[0], p[1], p[2]);
        return 1;
      }
      return m_ClickMode == CLICK_BOX ? 1 : 0;
    case FL_ENTER:
      // FLTK sends FL_MOVE only to a widget that returned 1 on FL_ENTER.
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

template<class ImagePixelType>
int
SliceView<ImagePixelType>::HandleKey(int event)
{
  // One counter for all views: a held slice key steps singly for its first repeats.
  static int fastMov = 0;
  // Releasing any key resets the count, so the next held slice key starts with single steps again.
  if (event == FL_KEYUP)
  {
    fastMov = 0;
    return 1;
  }
  const char * text = Fl::event_text();
  const char   key = text ? text[0] : '\0';
  // Only keys from '+' to 'z' are handled; an event without text gives '\0' and is refused.
  if (key < '+' || key > 'z')
  {
    return 0;
  }
  if (key == '.' || key == '>' || key == ',' || key == '<')
  {
    // The first m_FastStepAfter key-downs step by 1, later ones by m_FastStep: with 3 and 5 the
    // steps are 1, 1, 1, 5, 5… until a key up.
    int step = m_FastStep;
    if (fastMov < m_FastStepAfter)
    {
      ++fastMov;
      step = 1;
    }
    this->StepSliceByKey(key == '.' || key == '>', step);
    return 1;
  }
  // The first handler that claims the key ends the chain.
  return this->HandleViewKey(key) || this->HandleWindowKey(key) || this->HandleToggleKey(key) ? 1 : 0;
}

template<class ImagePixelType>
void
SliceView<ImagePixelType>::StepSliceByKey(bool forward, int step)
{
  // The third axis of m_AxisOrder is the one the slices are taken across.
  const unsigned int d = m_AxisOrder[2];
  if (m_Size[d] == 0)
  {
    return;
  }
  const int last = static_cast<int>(m_Size[d]) - 1;
  if (forward)
  {
    // A step past the end stops at the last slice: size 10, centre 7, step 5 gives 9; at 9 already
    // it returns with no callback or redraw.
    if (m_Center[d] + step > last)
    {
      if (m_Center[d] >= last)
      {
        return;
      }
      m_Center[d] = last;
    }
    else
    {
      m_Center[d] += step;
    }
  }
  else
  {
    if (m_Center[d] - step < 0)
    {
      if (m_Center[d] == 0)
      {
        return;
      }
      m_Center[d] = 0;
    }
    else
    {
      // The min pulls a centre beyond the last slice back inside: size 10, centre 12, step 1 gives
      // 9.
      m_Center[d] = std::min(m_Center[d] - step, last);
    }
  }
  this->InvokeSliceCallBacks();
  this->update();
}

template<class ImagePixelType>
bool
SliceView<ImagePixelType>::HandleViewKey(char key)
{
  const unsigned int h = m_AxisOrder[0];
  const unsigned int v = m_AxisOrder[1];
  const unsigned int o = m_Orientation;
  auto               panStep = [this]() {
    // A pan is a tenth of the view width in voxels at the current zoom, at least 1: width 500 at
    // zoom 2 gives 50 / 2 = 25.
    const int k = sliceview_detail::TruncToInt((m_ViewSizeX / 10) / static_cast<double>(m_Zoom));
    return k > 0 ? k : 1;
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
      return true;
    }
    case '+':
    case '=':
      this->ZoomBy(2.0);
      this->update();
      return true;
    case '-':
    case '_':
      this->ZoomBy(0.5);
      this->update();
      return true;
    case 'r':
      // The zoom is reset only when the horizontal axis has more than one voxel.
      if (m_Size[h] > 1)
      {
        m_Zoom = 1;
      }
      // Centres the two in-plane axes on their middle voxel (size 9 gives 4); the slice position
      // is kept.
      m_Center[h] = static_cast<int>(m_Size[h] / 2);
      m_Center[v] = static_cast<int>(m_Size[v] / 2);
      this->InvokeCenterCallBacks();
      // Mode, window maximum and minimum are reset one after another, with the window callbacks
      // run after each, three calls in all.
      m_ImageMode = IMG_VAL;
      this->InvokeWindowCallBacks();
      m_WindowMax = static_cast<float>(m_DataMax);
      this->InvokeWindowCallBacks();
      m_WindowMin = static_cast<float>(m_DataMin);
      this->InvokeWindowCallBacks();
      this->update();
      return true;
    case 'x':
      this->flipX(!m_FlipX[o]);
      this->update();
      return true;
    case 'y':
      this->flipY(!m_FlipY[o]);
      this->update();
      return true;
    case 'z':
      this->flipZ(!m_FlipZ[o]);
      this->update();
      return true;
    case 't':
      this->Transpose(!m_Transpose[o]);
      this->update();
      return true;
    case 'i':
      // The sign is reversed on a flipped axis: 'i' adds the step to the centre on v, or subtracts
      // it when y is flipped.
      pan(v, m_FlipY[o] ? -panStep() : panStep());
      return true;
    case 'm':
      pan(v, m_FlipY[o] ? panStep() : -panStep());
      return true;
    case 'k':
      pan(h, m_FlipX[o] ? -panStep() : panStep());
      return true;
    case 'j':
      pan(h, m_FlipX[o] ? panStep() : -panStep());
      return true;
    default:
      return false;
  }
}

template<class ImagePixelType>
bool
SliceView<ImagePixelType>::HandleWindowKey(char key)
{
  // Each bound key moves a bound by 2% of the data range: data from 0 to 1000 moves it by 20.
  const double range = m_DataMax - m_DataMin;
  switch (key)
  {
    case 'q':
      m_WindowMax = static_cast<float>(m_WindowMax - 0.02 * range);
      break;
    case 'w':
      m_WindowMax = static_cast<float>(m_WindowMax + 0.02 * range);
      break;
    case 'a':
      m_WindowMin = static_cast<float>(m_WindowMin - 0.02 * range);
      break;
    case 's':
      m_WindowMin = static_cast<float>(m_WindowMin + 0.02 * range);
      break;
    case 'e':
      // Toggles between CLIP_FLIP and CLIP_MAX; any other mode becomes CLIP_FLIP.
      m_WindowMaxMode = m_WindowMaxMode == CLIP_FLIP ? CLIP_MAX : CLIP_FLIP;
      break;
    case 'd':
      m_WindowMinMode = m_WindowMinMode == CLIP_FLIP ? CLIP_MIN : CLIP_FLIP;
      break;
    case 'l':
    {
      // Modes from 0 below IMG_COLOR advance by one, IMG_COLOR wraps to IMG_VAL, and any other
      // value becomes IMG_INV.
      const int mode = static_cast<int>(m_ImageMode);
      m_ImageMode =
        mode >= 0 && mode < IMG_COLOR ? static_cast<ImageModeType>(mode + 1) : (mode == IMG_COLOR ? IMG_VAL : IMG_INV);
      break;
    }
    default:
      return false;
  }
  // Every handled key reports through the window callbacks and redraws; an unknown key returns
  // earlier with no callback.
  this->InvokeWindowCallBacks();
  this->update();
  return true;
}

template<class ImagePixelType>
bool
SliceView<ImagePixelType>::HandleToggleKey(char key)
{
  // Toggle keys point flag at the bool they invert; the action keys 'h', 'p' and 'L' return early,
  // without a redraw.
  bool * flag = nullptr;
  switch (key)
  {
    case 'A':
      flag = &m_ShowAxisLabels;
      break;
    case 'C':
      flag = &m_ShowCrosshairs;
      break;
    case 'D':
      flag = &m_ShowDetails;
      break;
    case 'O':
      flag = &m_ShowOverlay;
      break;
    case 'P':
      flag = &m_PhysicalUnits;
      break;
    case 'T':
      flag = &m_ShowClickedPoints;
      break;
    case 'V':
      flag = &m_ShowValue;
      break;
    case 'h':
      ifuShowText(SliceViewHelpText.c_str());
      return true;
    case 'p':
      this->saveClickedPointsStored();
      return true;
    case 'L':
      this->loadClickedPoints();
      return true;
    default:
      return false;
  }
  *flag = !*flag;
  this->update();
  return true;
}

} // namespace itk

#endif
