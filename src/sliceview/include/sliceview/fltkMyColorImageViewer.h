#ifndef kelvix_sliceview_fltkMyColorImageViewer_h
#define kelvix_sliceview_fltkMyColorImageViewer_h

#include "sliceview/fltkSliceViewerFacade.h"
#include "sliceview/itkGLColorSliceView.h"

namespace fltk
{

/** \class MyColorImageViewer
 * \brief The colour viewer: an RGB float volume with a packed-RGBA float overlay. The volume
 * is given with the inherited SetInputImage.
 */
template<class ImagePixelType, class OverlayPixelType>
class MyColorImageViewer : public SliceViewerFacade<itk::GLColorSliceView<ImagePixelType, OverlayPixelType>>
{
public:
  using Superclass = SliceViewerFacade<itk::GLColorSliceView<ImagePixelType, OverlayPixelType>>;

  MyColorImageViewer(int x, int y, int w, int h, const char * label = nullptr)
      : Superclass(x, y, w, h, label)
  {}
  ~MyColorImageViewer() override = default;

protected:
  //! Every Show() recentres on the middle of the slice, seen from the next update on.
  void
  AfterShow() override
  {
    this->m_Center[this->m_AxisOrder[0]] = static_cast<int>(this->m_Size[this->m_AxisOrder[0]] / 2);
    this->m_Center[this->m_AxisOrder[1]] = static_cast<int>(this->m_Size[this->m_AxisOrder[1]] / 2);
    this->InvokeCenterCallBacks();
  }
};

// Instantiated once, in the library.
extern template class SliceViewerFacade<itk::GLColorSliceView<float, float>>;
extern template class MyColorImageViewer<float, float>;

} // namespace fltk

#endif
