// The slice views exist for float volumes only: every template is instantiated once, here.
#include "sliceview/itkGLColorSliceView.hxx"
#include "sliceview/fltkMyColorImageViewer.h"
#include "sliceview/fltkMyImageViewer.h"

namespace itk
{
template class SliceView<float>;
template class GLSliceView<float, unsigned char>;
template class GLSliceView<float, float>;
template class GLColorSliceView<float, float>;
} // namespace itk

namespace fltk
{
template class SliceViewerFacade<itk::GLSliceView<float, unsigned char>>;
template class SliceViewerFacade<itk::GLColorSliceView<float, float>>;
template class MyImageViewer<float, unsigned char>;
template class MyColorImageViewer<float, float>;
} // namespace fltk
