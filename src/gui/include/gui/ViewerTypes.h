#ifndef KELVIX_GUI_VIEWERTYPES_H
#define KELVIX_GUI_VIEWERTYPES_H

// The viewers the panels are handed, by pointer only: panels need not see their definitions.
namespace fltk
{
template<class ImagePixelType, class OverlayPixelType>
class MyImageViewer;
template<class ImagePixelType, class OverlayPixelType>
class MyColorImageViewer;
class ProgressBar;
} // namespace fltk
class Viewer3D;

using GreyViewerType = fltk::MyImageViewer<float, unsigned char>;
using ColorViewerType = fltk::MyColorImageViewer<float, float>;

#endif
