#ifndef KELVIX_GUI_IMAGEVIEWER_H
#define KELVIX_GUI_IMAGEVIEWER_H

#include "gui/ImageViewerGUI.h"

#include "sliceview/fltkSliceViewerFacade.h"
#include "sliceview/itkGLSliceView.h"

#include <FL/Fl.H>
#include <FL/Fl_Group.H>
#include <itkColorTable.h>
#include <itkImage.h>

#include <cmath>
#include <cstdio>
#include <string>

// The auxiliary window's slice view: the facade of the main window's viewers, with read access to the
// display flags and the overlay colour table that the window's buttons toggle.
template<class ImagePixelType, class OverlayPixelType>
class AuxSliceView : public fltk::SliceViewerFacade<itk::GLSliceView<ImagePixelType, OverlayPixelType>>
{
public:
  using Superclass = fltk::SliceViewerFacade<itk::GLSliceView<ImagePixelType, OverlayPixelType>>;
  using ColorTablePointer = itk::SmartPointer<itk::ColorTable<float>>;

  using Superclass::Superclass;

  bool
  viewDetails() const
  {
    return this->m_ShowDetails;
  }
  bool
  viewValue() const
  {
    return this->m_ShowValue;
  }
  bool
  viewCrosshairs() const
  {
    return this->m_ShowCrosshairs;
  }
  ColorTablePointer
  GetOverlayColorTable() const
  {
    return this->m_OverlayColorTable;
  }
  void
  SetOverlayColorTable(ColorTablePointer table)
  {
    this->m_OverlayColorTable = table;
  }
};

// A stand-alone viewer window around one grey slice view with a float overlay (packed RGBA).
template<class ImagePixelType, class OverlayPixelType>
class ImageViewer : public ImageViewerGUI
{
public:
  using SliceViewType = AuxSliceView<ImagePixelType, OverlayPixelType>;
  using ImageType = itk::Image<ImagePixelType, 3>;
  using OverlayType = itk::Image<OverlayPixelType, 3>;
  using ColorTablePointer = itk::SmartPointer<itk::ColorTable<float>>;

  ImageViewer() { CreateGUI(); }

  // The three windows are top-level windows whose callbacks reach this viewer, so they go with it
  // (their children, the view included, go with them).
  ~ImageViewer() override
  {
    delete opacityWindow;
    delete pointsWindow;
    delete viewerWindow;
  }

  ImageViewer(const ImageViewer &) = delete;
  ImageViewer &
  operator=(const ImageViewer &) = delete;

  void
  CreateGLSliceView(Fl_Group * group, Fl_Gl_Window * placeholder) override
  {
    sliceView =
      new SliceViewType(placeholder->x(), placeholder->y(), placeholder->w(), placeholder->h(), placeholder->label());
    sliceView->box(FL_EMBOSSED_BOX);
    group->remove(placeholder);
    delete placeholder;
    group->add(sliceView);
  }

  void
  SetImage(itk::ImageBase<3> * image) override
  {
    if (auto * volume = dynamic_cast<ImageType *>(image))
    {
      sliceView->SetInputImage(volume);
      sliceView->ViewDetails(false);
      sliceView->ViewValue(false);
      Synchronize();
    }
  }

  virtual void
  SetOverlay(itk::ImageBase<3> * overlay)
  {
    if (auto * o = dynamic_cast<OverlayType *>(overlay))
    {
      sliceView->SetInputOverlay(o);
      Synchronize();
    }
  }

  void
  Show() override
  {
    viewerWindow->show();
    sliceView->show();
    sliceView->update();
    if (firstTime)
    {
      // The first viewer window has to appear before its view can be drawn.
      firstTime = false;
      Fl::check();
      sliceView->redraw();
      Fl::check();
    }
  }

  void
  Hide() override
  {
    viewerWindow->hide();
    pointsWindow->hide();
    opacityWindow->hide();
  }

  void
  Update() override
  {
    sliceView->update();
  }

  // The window sliders keep about three significant digits of the data range.
  void
  Synchronize() override
  {
    const float lo = sliceView->m_WindowMin;
    const float hi = sliceView->m_WindowMax;
    float       a = lo;
    float       b = hi;
    float       g = 1.0f;
    if (hi > lo && std::isfinite(hi - lo))
    {
      const float f = std::pow(10.0f, 2.0f - std::trunc(std::log10(hi - lo)));
      a = std::trunc(lo * f) / f;
      b = std::trunc(hi * f) / f;
      g = (b - a) / 100.0f;
    }
    // A constant volume has no range to divide: the sliders span one unit on either side.
    for (Fl_Value_Slider * slider : { intensityWindowingMinSlider, intensityWindowingMaxSlider })
    {
      slider->range(a - g, b + g);
      slider->step(g);
    }
    intensityWindowingMinSlider->value(a);
    intensityWindowingMaxSlider->value(b);
  }

  void
  ImageMode(itk::ImageModeType mode) override
  {
    sliceView->ImageMode(mode);
  }

  // The slider is the source of the slice; the argument is its value as the callback read it.
  void
  SelectSlice(unsigned int /*slice*/) override
  {
    sliceView->SelectSlice(static_cast<unsigned int>(sliceNumberSlider->value()));
  }

  void
  SetIntensityWindowingMin(float /*value*/) override
  {
    sliceView->SetIntensityWindowingMin(static_cast<float>(intensityWindowingMinSlider->value()));
  }

  void
  SetIntensityWindowingMax(float /*value*/) override
  {
    sliceView->SetIntensityWindowingMax(static_cast<float>(intensityWindowingMaxSlider->value()));
  }

  void
  CenterWindow() override
  {
    sliceView->CenterWindow();
  }
  void
  ZoomIn() override
  {
    sliceView->ZoomIn();
  }
  void
  ZoomOut() override
  {
    sliceView->ZoomOut();
  }
  void
  ShiftUp() override
  {
    sliceView->ShiftUp();
  }
  void
  ShiftDown() override
  {
    sliceView->ShiftDown();
  }
  void
  ShiftLeft() override
  {
    sliceView->ShiftLeft();
  }
  void
  ShiftRight() override
  {
    sliceView->ShiftRight();
  }

  void
  SetOrientation() override
  {
    const int chosen = orientationChoice->value();
    sliceView->orientation(chosen >= 0 ? static_cast<unsigned int>(chosen) : 2u);
    sliceView->update();
  }

  void
  ShowClickedPointsWindow() override
  {
    pointsWindow->show();
  }

  void
  ClearClickedPoints() override
  {
    sliceView->ClearClickedPoints();
    pointsBrowser->clear();
  }

  void
  ShowOverlayOpacityControl() override
  {
    overlayOpacitySlider->value(GetOverlayOpacity());
    opacityWindow->show();
  }

  void
  SetOverlayOpacity(float opacity) override
  {
    sliceView->SetOverlayOpacity(opacity);
  }

  // Oldest point first; the view keeps its newest point at the front.
  void
  UpdateClickedPoints() override
  {
    pointsBrowser->clear();
    for (auto it = sliceView->m_ClickedPoints.rbegin(); it != sliceView->m_ClickedPoints.rend(); ++it)
    {
      char line[128];
      std::snprintf(line,
                    sizeof line,
                    "%3d %3d %3d %f",
                    static_cast<int>(it->x),
                    static_cast<int>(it->y),
                    static_cast<int>(it->z),
                    static_cast<double>(it->value));
      pointsBrowser->add(line);
    }
  }

  void
  ViewDetails(bool on) override
  {
    sliceView->ViewDetails(on);
  }
  void
  ViewValue(bool on) override
  {
    sliceView->ViewValue(on);
  }
  void
  ViewCrosshairs(bool on) override
  {
    sliceView->ViewCrosshairs(on);
  }
  bool
  viewDetails() override
  {
    return sliceView->viewDetails();
  }
  bool
  viewValue() override
  {
    return sliceView->viewValue();
  }
  bool
  viewCrosshairs() override
  {
    return sliceView->viewCrosshairs();
  }

  void
  flipX(bool on) override
  {
    sliceView->flipX(on);
  }
  void
  flipY(bool on) override
  {
    sliceView->flipY(on);
  }
  void
  flipZ(bool on) override
  {
    sliceView->flipZ(on);
  }
  bool
  flipX() override
  {
    return sliceView->m_FlipX[sliceView->m_Orientation];
  }
  bool
  flipY() override
  {
    return sliceView->m_FlipY[sliceView->m_Orientation];
  }
  bool
  flipZ() override
  {
    return sliceView->m_FlipZ[sliceView->m_Orientation];
  }

  // The window keeps its own copy of the title.
  virtual void
  SetLabel(const char * text)
  {
    viewerWindow->copy_label(text);
  }

  virtual void
  ClickSelectCallBack(void (*fn)(float, float, float, float, int, void *), void * arg)
  {
    sliceView->ClickSelectCallBack(fn, arg);
  }

  virtual SliceViewType *
  GetSliceViewPointer()
  {
    return sliceView;
  }
  virtual float
  GetOverlayOpacity() const
  {
    return sliceView->m_OverlayOpacity;
  }
  virtual ColorTablePointer
  GetOverlayColorTable()
  {
    return sliceView->GetOverlayColorTable();
  }
  virtual void
  SetOverlayColorTable(ColorTablePointer table)
  {
    sliceView->SetOverlayColorTable(table);
  }

  SliceViewType * sliceView = nullptr;

  // Shared by every auxiliary viewer: the first Show() waits for the window to appear.
  static inline bool firstTime = true;
};

// The auxiliary viewer windows show float volumes only: instantiated once, in the library.
extern template class AuxSliceView<float, float>;
extern template class ImageViewer<float, float>;

#endif
