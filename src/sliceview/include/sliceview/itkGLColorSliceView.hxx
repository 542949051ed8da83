/*
 * Shows an RGB float volume. SetInputImage records the volume and resets the view. update() turns
 * the visible part of the current slice into three bytes per pixel, either through the shared
 * windowed modes or through its own colour MIP. draw() transfers that buffer, blends the
 * packed-RGBA overlay over it, and writes the labels, the clicked colour and the details. Clicks
 * and hovering read the colour under the cursor through ReadColor, which reads nothing unless the
 * volume still has the size recorded when it was set. The grey base supplies the buffers, the
 * geometry, the text drawing and the overlay.
 */
#ifndef kelvix_sliceview_itkGLColorSliceView_hxx
#define kelvix_sliceview_itkGLColorSliceView_hxx

#include "sliceview/itkGLColorSliceView.h"
#include "sliceview/itkGLSliceView.hxx"

namespace itk
{

template<class ImagePixelType, class OverlayPixelType>
void
GLColorSliceView<ImagePixelType, OverlayPixelType>::SetInputImage(ColorImageType * image)
{
  // A null volume leaves the view as it was, with no update.
  if (image == nullptr)
  {
    return;
  }
  // A volume with an empty axis, no buffer, or only part of its pixels in memory is ignored too,
  // since the range scan and the fill read the whole buffer.
  const auto size = image->GetLargestPossibleRegion().GetSize();
  if (size[0] == 0 || size[1] == 0 || size[2] == 0 || image->GetBufferPointer() == nullptr ||
      image->GetBufferedRegion() != image->GetLargestPossibleRegion())
  {
    return;
  }
  // An overlay sized for the previous volume would be read out of bounds with the new geometry, so
  // it is dropped and its buffer freed before the new volume is recorded.
  if (this->m_OverlayValid && this->m_Overlay)
  {
    const auto osize = this->m_Overlay->GetLargestPossibleRegion().GetSize();
    if (osize[0] != size[0] || osize[1] != size[1] || osize[2] != size[2])
    {
      this->m_OverlayBuffer.clear();
      this->m_OverlayBuffer.shrink_to_fit();
      this->m_OverlayValid = false;
    }
  }
  if (m_ColorImage.GetPointer() != image)
  {
    m_ColorImage = image;
  }
  for (unsigned int i = 0; i < 3; ++i)
  {
    this->m_Size[i] = static_cast<unsigned int>(size[i]);
    this->m_Spacing[i] = static_cast<float>(image->GetSpacing()[i]);
  }
  // The three channels share one range.
  this->ScanDataRange(reinterpret_cast<const ImagePixelType *>(image->GetBufferPointer()),
                      3 * image->GetBufferedRegion().GetNumberOfPixels());

  // The window opens on the whole data range, clipping below and above, and the view returns to
  // plain values, zoom 1 and orientation 2 with the identity axis order; for a 256 x 200 x 40
  // volume the centre becomes (128, 100, 0), on the first slice.
  this->m_WindowMin = static_cast<float>(this->m_DataMin);
  this->m_WindowMax = static_cast<float>(this->m_DataMax);
  this->m_WindowMinMode = CLIP_MIN;
  this->m_WindowMaxMode = CLIP_MAX;
  this->m_ImageMode = IMG_VAL;
  this->m_Zoom = 1;
  this->m_Orientation = 2;
  this->m_AxisOrder[0] = 0, this->m_AxisOrder[1] = 1, this->m_AxisOrder[2] = 2;
  this->m_Center[0] = static_cast<int>(this->m_Size[0] / 2);
  this->m_Center[1] = static_cast<int>(this->m_Size[1] / 2);
  this->m_Center[2] = 0;

  // Sized from the largest axis like the grey buffers: sized from x and y alone, the slices
  // across x and y of a volume that is not cubic would be cut off or over-run the buffer.
  this->AllocateBuffers(3, false);
  // A kept overlay gets a cleared buffer of four bytes per pixel at the new buffer size, ready for
  // the update that follows.
  if (this->m_OverlayValid)
  {
    this->m_OverlayBuffer.assign(4 * static_cast<std::size_t>(this->m_BufferSizeX) * this->m_BufferSizeY, 0);
  }
  this->m_ShowImage = true;
  this->m_ImageValid = true;
  // The colour view updates here, so the slice appears without the caller asking.
  this->update();
}

template<class ImagePixelType, class OverlayPixelType>
auto
GLColorSliceView<ImagePixelType, OverlayPixelType>::GetInputImage() -> const ColorImagePointer &
{
  // The stored pointer stays null until a volume has been accepted.
  return m_ColorImage;
}

template<class ImagePixelType, class OverlayPixelType>
bool
GLColorSliceView<ImagePixelType, OverlayPixelType>::ColorImageMatchesSize() const
{
  // False with no volume or no buffer; otherwise the buffered size must equal m_Size as
  // SetInputImage recorded it, so a volume resized elsewhere since then is never read with the old
  // geometry.
  if (!m_ColorImage || m_ColorImage->GetBufferPointer() == nullptr)
  {
    return false;
  }
  const auto size = m_ColorImage->GetBufferedRegion().GetSize();
  return size[0] == this->m_Size[0] && size[1] == this->m_Size[1] && size[2] == this->m_Size[2];
}

template<class ImagePixelType, class OverlayPixelType>
void
GLColorSliceView<ImagePixelType, OverlayPixelType>::ReadColor(float x, float y, float z, float rgb[3]) const
{
  // Black is the answer for a stale volume and for any position outside it.
  rgb[0] = rgb[1] = rgb[2] = 0;
  if (!this->ColorImageMatchesSize())
  {
    return;
  }
  typename ColorImageType::IndexType idx;
  const float                        q[3] = { x, y, z };
  for (unsigned int i = 0; i < 3; ++i)
  {
    // The negated test also rejects NaN. Positions truncate toward zero, so (3.7, 0.2, 5.9) reads
    // voxel (3, 0, 5), while -0.2 on any axis gives black rather than voxel 0.
    if (!(q[i] >= 0) || q[i] >= static_cast<float>(this->m_Size[i]))
    {
      return;
    }
    idx[i] = static_cast<IndexValueType>(q[i]);
  }
  const ColorPixelType & c = m_ColorImage->GetPixel(idx);
  for (int i = 0; i < 3; ++i)
  {
    rgb[i] = static_cast<float>(c[i]);
  }
}

template<class ImagePixelType, class OverlayPixelType>
void
GLColorSliceView<ImagePixelType, OverlayPixelType>::clickSelect(float x, float y, float z)
{
  // Without a volume a click records nothing and no callback runs.
  if (!this->m_ImageValid)
  {
    return;
  }
  this->ClampClickedIndex(x, y, z);
  this->ReadColor(this->m_ClickedIndex[0], this->m_ClickedIndex[1], this->m_ClickedIndex[2], m_ClickedColor);
  // The red channel stands as the clicked value, both for the point list and for the callbacks.
  this->m_ClickedValue = m_ClickedColor[0];
  // With a limit set and the list full, the oldest point at the back is dropped so the newest can
  // go to the front; a limit of 0 keeps every point.
  if (this->m_MaxClickedPoints != 0 && this->m_ClickedPoints.size() == this->m_MaxClickedPoints)
  {
    this->m_ClickedPoints.pop_back();
  }
  const float * p = this->m_ClickedIndex;
  this->m_ClickedPoints.push_front(ClickedPoint(p[0], p[1], p[2], this->m_ClickedValue, 0));
  // The plain callback and the argument callback both receive the point, with class 0.
  if (this->m_ClickSelectCallBack)
  {
    this->m_ClickSelectCallBack(p[0], p[1], p[2], this->m_ClickedValue, 0);
  }
  if (this->m_ClickSelectArgCallBack)
  {
    this->m_ClickSelectArgCallBack(p[0], p[1], p[2], this->m_ClickedValue, 0, this->m_ClickSelectCallBackArg);
  }
  // Only the value text and the crosshairs show the click, so otherwise no redraw is asked for.
  if (this->m_ShowValue || this->m_ShowCrosshairs)
  {
    this->redraw();
  }
}

template<class ImagePixelType, class OverlayPixelType>
void
GLColorSliceView<ImagePixelType, OverlayPixelType>::clickMoveRGB(float x, float y, float z)
{
  if (!this->m_ImageValid)
  {
    return;
  }
  this->ClampClickedIndex(x, y, z);
  this->ReadColor(this->m_ClickedIndex[0], this->m_ClickedIndex[1], this->m_ClickedIndex[2], m_ClickedColor);
  this->update();
}

template<class ImagePixelType, class OverlayPixelType>
void
GLColorSliceView<ImagePixelType, OverlayPixelType>::size(int w, int h)
{
  // Forwarded to the grey view, whose size and resize update and redraw.
  Superclass::size(w, h);
}

template<class ImagePixelType, class OverlayPixelType>
void
GLColorSliceView<ImagePixelType, OverlayPixelType>::resize(int x, int y, int w, int h)
{
  Superclass::resize(x, y, w, h);
}

template<class ImagePixelType, class OverlayPixelType>
int
GLColorSliceView<ImagePixelType, OverlayPixelType>::handle(int event)
{
  // Returning 0 leaves the move event to other widgets, even when the colour was tracked.
  if (event == FL_MOVE)
  {
    // Hovering tracks the colour; the event is left for others.
    if (Fl::event_key() <= FL_Button + FL_LEFT_MOUSE &&
        (this->m_ClickMode == CLICK_PAINT || this->m_ClickMode == CLICK_TRACK))
    {
      float p[3];
      // Window coordinates become a voxel position before the colour is read.
      this->WindowToVoxel(Fl::event_x(), Fl::event_y(), p);
      this->clickMoveRGB(p[0], p[1], p[2]);
    }
    return 0;
  }
  return Superclass::handle(event);
}

template<class ImagePixelType, class OverlayPixelType>
void
GLColorSliceView<ImagePixelType, OverlayPixelType>::update()
{
  sliceview_detail::SliceWalk walk;
  // BeginUpdate clears the buffers and finds the visible region; with no volume, or one resized
  // since it was set, it returns false and the cleared buffers are what shows.
  if (!this->BeginUpdate(
        true, [this] { return this->ColorImageMatchesSize(); }, walk))
  {
    return;
  }
  const ColorPixelType * const      data = m_ColorImage->GetBufferPointer();
  unsigned char * const             out = this->m_SliceBuffer.data();
  const sliceview_detail::Windowing win(
    this->m_WindowMin, this->m_WindowMax, this->m_WindowMinMode, this->m_WindowMaxMode);
  // FillWindowedModes fills every mode it handles, channel by channel; a false answer leaves the
  // buffer for the colour MIP below.
  if (!sliceview_detail::FillWindowedModes(
        this->m_ImageMode, walk, data, win, this->m_WindowMin, this->m_WindowMax, out))
  {
    // IMG_MIP: the colour of the largest r + g + b along the depth axis; the first of equal sums wins.
    unsigned short * const depth = this->m_DepthBuffer.data();
    // A voxel wins only when its channel sum exceeds three times win.w0, so a column with no such
    // voxel keeps w0 in each channel and depth 0. With sums 0.2, 0.9, 0.9 and w0 = 0, depth 1 is
    // kept, because an equal sum does not replace the earlier one.
    const float            start = 3.0f * win.w0;
    const std::ptrdiff_t * stride = walk.stride;
    walk.ForEach(data, [&](const ColorPixelType *, std::size_t p, int x, int y) {
      const ColorPixelType * v = data + x * stride[walk.hor] + y * stride[walk.ver];
      float                  best = start;
      float                  kept[3] = { win.w0, win.w0, win.w0 };
      unsigned short         kd = 0;
      for (int k = 0; k < walk.depthSize; ++k, v += stride[walk.dep])
      {
        const float sum = static_cast<float>((*v)[0]) + static_cast<float>((*v)[1]) + static_cast<float>((*v)[2]);
        if (sum > best)
        {
          best = sum;
          kept[0] = (*v)[0], kept[1] = (*v)[1], kept[2] = (*v)[2];
          kd = static_cast<unsigned short>(k);
        }
      }
      // The depth of the winning voxel is recorded for each pixel of the slice.
      depth[p] = kd;
      // Each channel is normalised and windowed on its own, giving three bytes per pixel.
      for (int c = 0; c < 3; ++c)
        out[3 * p + c] = win.Byte(win.N(kept[c]));
    });
  }
  // The overlay goes on top of the filled buffer and a redraw is asked for.
  this->EndUpdate(walk);
}

template<class ImagePixelType, class OverlayPixelType>
void
GLColorSliceView<ImagePixelType, OverlayPixelType>::draw()
{
  // A new context is set up and then drawn in, as in the grey view.
  if (!this->valid())
  {
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  }
  // Every draw starts from a black window with the pixel projection set by ortho().
  glClearColor(0, 0, 0, 0);
  glShadeModel(GL_FLAT);
  glClear(GL_COLOR_BUFFER_BIT);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glMatrixMode(GL_PROJECTION);
  this->ortho();
  // With no colour volume, only the cleared window shows.
  if (!m_ColorImage)
  {
    return;
  }
  // RGB rows are packed with no padding, so a buffer whose width times 3 is not a multiple of 4
  // still transfers row by row.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);

  const unsigned int o = this->m_Orientation;
  const int          W = this->m_Width;
  const int          H = this->m_Height;
  double             zx, zy;
  int                ox, oy;
  // zx and zy are the pixel zoom; ox and oy are the offsets that centre a slice smaller than the
  // window.
  this->ComputeDrawGeometry(zx, zy, ox, oy);
  const bool        fx = this->m_FlipX[o];
  const bool        fy = this->m_FlipY[o];
  const std::size_t pixels = static_cast<std::size_t>(this->m_BufferSizeX) * this->m_BufferSizeY;

  // A flip moves the raster start to the opposite side and negates the zoom, so glDrawPixels draws
  // the buffer mirrored from there.
  glRasterPos2i(fx ? W - ox : ox, fy ? H - oy : oy);
  glPixelZoom(static_cast<float>(fx ? -zx : zx), static_cast<float>(fy ? -zy : zy));

  auto blendOn = []() {
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  };

  // Each layer is drawn only when its buffer holds a whole slice: three bytes per pixel for the
  // image and four for the overlay.
  if (this->m_ImageValid && this->m_ShowImage && this->m_SliceBuffer.size() >= 3 * pixels)
  {
    glDrawPixels(this->m_BufferSizeX, this->m_BufferSizeY, GL_RGB, GL_UNSIGNED_BYTE, this->m_SliceBuffer.data());
  }
  if (this->m_OverlayValid && this->m_ShowOverlay && this->m_OverlayBuffer.size() >= 4 * pixels)
  {
    // The overlay's alpha decides how much of the slice shows through it.
    blendOn();
    glDrawPixels(this->m_BufferSizeX, this->m_BufferSizeY, GL_RGBA, GL_UNSIGNED_BYTE, this->m_OverlayBuffer.data());
    glDisable(GL_BLEND);
  }
  if (this->m_ShowAxisLabels)
  {
    blendOn();
    glColor4f(0.2f, 0.2f, 0.78f, 0.75f);
    gl_font(FL_TIMES_BOLD, 12);
    this->ClearGLErrors();
    const std::string & L = this->m_HorizontalLabel[o];
    const std::string & V = this->m_VerticalLabel[o];
    const int           h = gl_height();
    const int           wl = static_cast<int>(this->TextWidth(L));
    // The horizontal label sits at the right edge, or at the left when x is flipped. The vertical
    // one sits at the top, or at the bottom when y is flipped. Each is placed 10 pixels in from
    // its edge.
    this->DrawText(L, fx ? wl + 10 : W - (wl + 10), H / 2 - h / 2);
    this->DrawText(V, W / 2 - 0.5 * this->TextWidth(V), fy ? h + 10 : H - h - 10);
    glDisable(GL_BLEND);
  }
  if (this->m_ShowValue)
  {
    blendOn();
    glColor4f(0.1f, 0.64f, 0.2f, 0.75f);
    gl_font(FL_TIMES_BOLD, 12);
    this->ClearGLErrors();
    const std::string text = sliceview_detail::Format("(%0.1f,  %0.1f,  %0.1f) = %0.3f,%0.3f,%0.3f",
                                                      this->m_ClickedIndex[0],
                                                      this->m_ClickedIndex[1],
                                                      this->m_ClickedIndex[2],
                                                      m_ClickedColor[0],
                                                      m_ClickedColor[1],
                                                      m_ClickedColor[2]);
    // The position and the colour under the last click are right-aligned at the bottom, 2 pixels
    // from the edges.
    this->DrawText(text, sliceview_detail::TruncToInt(W - (this->TextWidth(text) + 2)), 2);
    glDisable(GL_BLEND);
  }
  // The details and the crosshairs come last, so they sit over every other layer.
  this->DrawDetailsAndCrosshairs(zx, zy, ox, oy);
}

} // namespace itk

#endif
