#ifndef kelvix_sliceview_fltkMyImageViewer_h
#define kelvix_sliceview_fltkMyImageViewer_h

#include "sliceview/fltkSliceViewerFacade.h"
#include "sliceview/itkGLSliceView.h"

namespace fltk
{

/** \class MyImageViewer
 * \brief The grey viewers: a float volume with an unsigned 8-bit label overlay.
 */
template<class ImagePixelType, class OverlayPixelType>
class MyImageViewer : public SliceViewerFacade<itk::GLSliceView<ImagePixelType, OverlayPixelType>>
{
public:
  using Superclass = SliceViewerFacade<itk::GLSliceView<ImagePixelType, OverlayPixelType>>;
  using ImageType = typename Superclass::ImageType;

  MyImageViewer(int x, int y, int w, int h, const char * label = nullptr)
      : Superclass(x, y, w, h, label)
  {}
  ~MyImageViewer() override = default;

  //! A volume of the view's pixel type; any other image, null included, is ignored. No update.
  virtual void
  SetImage(itk::ImageBase<3> * image)
  {
    if (auto * i = dynamic_cast<ImageType *>(image))
    {
      this->SetInputImage(i);
      this->Synchronize();
    }
  }

  virtual void
  ClickMode(itk::ClickModeType mode)
  {
    this->m_ClickMode = mode;
    this->update();
  }

  //! Whether the slice is shown through the colour table; the caller updates.
  virtual void
  UseColorTable(bool on)
  {
    this->m_UseColorTable = on;
  }

  //! Image colour table of the colour mode; the caller updates.
  virtual void
  ChangeColorMode(int mode)
  {
    this->ChangeColorTable(mode);
  }

  virtual void
  SetColorMax(double v)
  {
    this->m_ColorMax = v;
    this->update();
  }

  virtual void
  SetColorMin(double v)
  {
    this->m_ColorMin = v;
    this->update();
  }
};

// Instantiated once, in the library.
extern template class SliceViewerFacade<itk::GLSliceView<float, unsigned char>>;
extern template class MyImageViewer<float, unsigned char>;

} // namespace fltk

#endif
