#ifndef kelvix_sliceview_itkGLColorSliceView_h
#define kelvix_sliceview_itkGLColorSliceView_h

#include "sliceview/itkGLSliceView.h"

#include "itkRGBPixel.h"

namespace itk
{

/** \class GLColorSliceView
 * \brief Slice view of a volume of RGB floats: each channel goes through the display mode and
 * the intensity window on its own; the packed-RGBA float overlay is composited on top.
 */
template<class ImagePixelType, class OverlayPixelType>
class GLColorSliceView : public GLSliceView<ImagePixelType, OverlayPixelType>
{
public:
  using Superclass = GLSliceView<ImagePixelType, OverlayPixelType>;
  using ColorPixelType = RGBPixel<ImagePixelType>;
  using ColorImageType = Image<ColorPixelType, 3>;
  using ColorImagePointer = typename ColorImageType::Pointer;

  GLColorSliceView(int x, int y, int w, int h, const char * label = nullptr)
      : Superclass(x, y, w, h, label)
  {}

  // The grey input of the base stays reachable beside the colour one.
  using Superclass::GetInputImage;
  using Superclass::SetInputImage;

  /** Takes the RGB volume, scans the range over all channels, resets the view and updates. An
   * empty or unallocated volume is ignored. */
  virtual void
  SetInputImage(ColorImageType * image);
  //! The RGB volume shown (the non-const view of the object gives the colour volume).
  virtual const ColorImagePointer &
  GetInputImage();

  void
  clickSelect(float x, float y, float z) override;
  void
  size(int w, int h) override;
  void
  resize(int x, int y, int w, int h) override;
  int
  handle(int event) override;
  void
  update() override;
  void
  draw() override;

  //! Cursor tracking: the colour under the cursor, then a full update.
  void
  clickMoveRGB(float x, float y, float z);

protected:
  bool
  ColorImageMatchesSize() const;
  void
  ReadColor(float x, float y, float z, float rgb[3]) const;

  float             m_ClickedColor[3] = { 0, 0, 0 };
  ColorImagePointer m_ColorImage;
};

extern template class GLColorSliceView<float, float>;

} // namespace itk

#endif
