#ifndef kelvix_sliceview_fltkSliceViewerFacade_h
#define kelvix_sliceview_fltkSliceViewerFacade_h

#include "sliceview/itkGLSliceView.h"

#include <FL/Fl.H>

#include <iostream>

namespace fltk
{

/** \class SliceViewerFacade
 * \brief The operations through which the rest of the workstation drives a slice view: each
 * sets view state and, for most, updates. Shared by the grey and the colour viewers.
 */
template<class TView>
class SliceViewerFacade : public TView
{
public:
  using Superclass = TView;
  using OverlayType = typename TView::OverlayType;

  SliceViewerFacade(int x, int y, int w, int h, const char * label = nullptr)
      : TView(x, y, w, h, label)
  {}
  ~SliceViewerFacade() override = default;

  //! An overlay of the view's overlay pixel type; any other image, null included, is ignored.
  virtual void
  SetOverlay(itk::ImageBase<3> * overlay)
  {
    if (auto * o = dynamic_cast<OverlayType *>(overlay))
    {
      this->SetInputOverlay(o);
      this->Synchronize();
    }
  }

  virtual void
  Show()
  {
    this->show();
    this->update();
    this->AfterShow();
    if (firstTime)
    {
      // The first viewer shown lets the toolkit map its window, so the image appears at once.
      firstTime = false;
      Fl::check();
      this->redraw();
    }
  }

  virtual void
  Hide()
  {
    this->hide();
    this->update();
    Fl::check();
  }

  virtual void
  Update()
  {
    this->update();
  }

  //! Where a facade would align other widgets with the view; nothing to do here.
  virtual void
  Synchronize()
  {}

  virtual void
  ImageMode(itk::ImageModeType mode)
  {
    this->m_ImageMode = mode;
    this->InvokeWindowCallBacks();
    this->update();
  }

  virtual void
  SelectSlice(unsigned int slice)
  {
    this->SelectSliceIndex(slice);
    this->update();
  }

  virtual void
  SetIntensityWindowingMin(float v)
  {
    this->m_WindowMin = v;
    this->InvokeWindowCallBacks();
    this->update();
  }

  virtual void
  SetIntensityWindowingMax(float v)
  {
    this->m_WindowMax = v;
    this->InvokeWindowCallBacks();
    this->update();
  }

  virtual void
  CenterWindow()
  {
    this->CenterView();
    this->update();
  }

  virtual void
  ZoomIn()
  {
    this->ZoomBy(2.0);
    this->update();
  }

  virtual void
  ZoomOut()
  {
    this->ZoomBy(0.5);
    this->update();
  }

  virtual void
  ShiftUp()
  {
    this->ShiftCenter(this->m_AxisOrder[1], 1);
    this->update();
  }

  virtual void
  ShiftDown()
  {
    this->ShiftCenter(this->m_AxisOrder[1], -1);
    this->update();
  }

  virtual void
  ShiftLeft()
  {
    this->ShiftCenter(this->m_AxisOrder[0], -1);
    this->update();
  }

  virtual void
  ShiftRight()
  {
    this->ShiftCenter(this->m_AxisOrder[0], 1);
    this->update();
  }

  virtual void
  SetOrientation(int o)
  {
    this->orientation(static_cast<unsigned int>(o));
    this->update();
    this->Synchronize();
  }

  virtual void
  ClickSelectCallBack(void (*fn)(float, float, float, float, int, void *), void * arg)
  {
    this->m_ClickSelectArgCallBack = fn;
    this->m_ClickSelectCallBackArg = arg;
  }

  //! `fn(arg)` after every change of the slice shown, whoever makes it (the program, the keys).
  virtual void
  SliceCallBack(void (*fn)(void *), void * arg)
  {
    this->m_SliceArgCallBack = fn;
    this->m_SliceCallBackArg = arg;
  }

  //! `fn(arg)` after every change of the orientation, whoever makes it.
  virtual void
  OrientationCallBack(void (*fn)(void *), void * arg)
  {
    this->m_OrientationArgCallBack = fn;
    this->m_OrientationCallBackArg = arg;
  }

  virtual void
  ChangeActiveClass(int c)
  {
    this->change_activeclass(c);
  }

  virtual void
  ClearClickedPoints()
  {
    this->m_ClickedPoints.clear();
    this->update();
  }

  //! Removes the newest clicked point (the head of the list) and updates; with no point, nothing
  //! changes and the answer is false.
  virtual bool
  DeleteNewestClickedPoint()
  {
    if (this->m_ClickedPoints.empty())
    {
      return false;
    }
    this->m_ClickedPoints.pop_front();
    this->update();
    return true;
  }

  //! Radius of the disc a click paints or picks (0: one voxel).
  virtual void
  SetClickRadius(int radius)
  {
    this->m_ClickRadius = radius;
  }

  // The switches below take effect at the next update or redraw, which the caller asks for.

  virtual void
  ViewClickedPoints(bool on)
  {
    this->m_ShowClickedPoints = on;
  }

  virtual void
  ViewOverlay(bool on)
  {
    this->m_ShowOverlay = on;
  }

  virtual void
  ViewAnatomicalLetters(bool on)
  {
    this->m_ShowAnatomicalLetters = on;
  }

  void
  ToggleAnatomicalLetters()
  {
    this->ViewAnatomicalLetters(!this->m_ShowAnatomicalLetters);
  }

  void
  ToggleDetails()
  {
    this->ViewDetails(!this->m_ShowDetails);
  }

  void
  ToggleValue()
  {
    this->ViewValue(!this->m_ShowValue);
  }

  // The flips and the transpose of the current orientation, reversed.
  void
  ToggleFlipX()
  {
    this->flipX(!this->m_FlipX[this->m_Orientation % 3]);
  }

  void
  ToggleFlipY()
  {
    this->flipY(!this->m_FlipY[this->m_Orientation % 3]);
  }

  void
  ToggleFlipZ()
  {
    this->flipZ(!this->m_FlipZ[this->m_Orientation % 3]);
  }

  void
  ToggleTranspose()
  {
    this->Transpose(!this->m_Transpose[this->m_Orientation % 3]);
  }

  virtual void
  ViewDetails(bool on)
  {
    this->m_ShowDetails = on;
  }

  virtual void
  ViewValue(bool on)
  {
    this->m_ShowValue = on;
  }

  virtual void
  ViewCrosshairs(bool on)
  {
    this->m_ShowCrosshairs = on;
  }

  //! The index of the slice shown, not a count.
  virtual unsigned int
  GetNumSlices()
  {
    return static_cast<unsigned int>(this->m_Center[this->m_AxisOrder[2]]);
  }

  virtual void
  SetOverlayOpacity(float opacity)
  {
    this->m_OverlayOpacity = opacity;
    if (this->m_OverlayOpacityCallBack)
    {
      this->m_OverlayOpacityCallBack();
    }
    this->update();
  }

  int
  handle(int event) override
  {
    if (event == FL_SHORTCUT)
    {
      const int key = Fl::event_key();
      if (key == 'b')
      {
        this->ClearClickedPoints();
      }
      else if (key == 'n')
      {
        std::cout << "pressed n" << std::endl;
        if (!this->m_ClickedPoints.empty())
        {
          this->m_ClickedPoints.pop_front();
        }
        this->update();
      }
    }
    return TView::handle(event);
  }

  //! Shared by all viewers of one class: the first Show() waits for the window to appear.
  static bool firstTime;

protected:
  //! Runs in Show() after the update; the colour viewer recentres there.
  virtual void
  AfterShow()
  {}
};

template<class TView>
bool SliceViewerFacade<TView>::firstTime = true;

} // namespace fltk

#endif
