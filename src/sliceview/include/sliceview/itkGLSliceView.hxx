/*
 * Grey slice view. The constructor sets up the image and overlay colour tables. SetInputImage
 * records a volume and resets the view without updating, and SetInputOverlay attaches an overlay
 * of the same size. SetBuble paints label discs into that overlay. handle routes left-button
 * pushes and drags to painting or selecting, depending on the click mode, and passes window life
 * events and everything else on to the bases. Before any read, the volume and the overlay are
 * checked against the size recorded in m_Size. The included files fill and draw the buffers.
 */
#ifndef kelvix_sliceview_itkGLSliceView_hxx
#define kelvix_sliceview_itkGLSliceView_hxx

#include "sliceview/itkGLSliceView.h"
#include "sliceview/itkSliceView.hxx"

#include "itkRGBPixel.h"

#include <FL/Fl.H>
#include <FL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <type_traits>

namespace itk
{

template<class ImagePixelType, class OverlayPixelType>
GLSliceView<ImagePixelType, OverlayPixelType>::GLSliceView(int x, int y, int w, int h, const char * label)
    : Superclass(x, y, w, h, label)
    , Fl_Gl_Window(x, y, w, h, label)
{
  // A window begins a group: close it, or the widgets made after the view would land inside.
  this->end();
  // The overlay stays hidden until SetInputOverlay accepts one.
  this->m_ShowOverlay = false;
  m_ColorTable = ColorTableType::New();
  m_OverlayColorTable = ColorTableType::New();
  m_OverlayMaxColorIndex = 33;
  // The overlay table gets 33 heat colours and the image table 62. Then the image table goes to
  // the FA fill and the overlay table to the ROIS fill.
  m_OverlayColorTable->UseHeatColors(33);
  m_ColorTable->UseHeatColors(62);
  this->SetFAColorTable(m_ColorTable);
  this->SetROISColorTable(m_OverlayColorTable);
}

template<class ImagePixelType, class OverlayPixelType>
void
GLSliceView<ImagePixelType, OverlayPixelType>::SetFAColorTable(ColorTablePointer table)
{
  FillFAColorTable(table.GetPointer());
}

template<class ImagePixelType, class OverlayPixelType>
void
GLSliceView<ImagePixelType, OverlayPixelType>::SetROISColorTable(ColorTablePointer table)
{
  FillROISColorTable(table.GetPointer());
}

template<class ImagePixelType, class OverlayPixelType>
void
GLSliceView<ImagePixelType, OverlayPixelType>::SetQWERTYColorTable(ColorTablePointer table)
{
  FillQWERTYColorTable(table.GetPointer());
}

template<class ImagePixelType, class OverlayPixelType>
void
GLSliceView<ImagePixelType, OverlayPixelType>::ChangeColorTable(int table)
{
  // Each case resizes the image table before any refill. Case 1 uses 32 entries, case 2 keeps the
  // plain heat colours, and 0 or any unknown value takes the FA fill. Nothing is updated here.
  switch (table)
  {
    case 1:
      m_ColorTable->UseHeatColors(32);
      this->SetROISColorTable(m_ColorTable);
      break;
    case 2:
      m_ColorTable->UseHeatColors(62);
      break;
    case 3:
      m_ColorTable->UseHeatColors(62);
      this->SetQWERTYColorTable(m_ColorTable);
      break;
    default:
      m_ColorTable->UseHeatColors(62);
      this->SetFAColorTable(m_ColorTable);
      break;
  }
}

template<class ImagePixelType, class OverlayPixelType>
auto
GLSliceView<ImagePixelType, OverlayPixelType>::GetInputImage() const -> const ImagePointer &
{
  return this->m_Image;
}

template<class ImagePixelType, class OverlayPixelType>
void
GLSliceView<ImagePixelType, OverlayPixelType>::SetInputImage(ImageType * image)
{
  // A null volume, or one with an empty axis, changes nothing.
  if (image == nullptr)
  {
    return;
  }
  const auto size = image->GetLargestPossibleRegion().GetSize();
  if (size[0] == 0 || size[1] == 0 || size[2] == 0)
  {
    return;
  }
  // A volume whose pixels are not all in memory cannot be shown; reading it would over-run.
  if (image->GetBufferPointer() == nullptr || image->GetBufferedRegion() != image->GetLargestPossibleRegion())
  {
    return;
  }
  // First, while the view is still the one it was: the window may be repainted during the scan of a
  // large volume.
  this->ScanDataRange(image->GetBufferPointer(), image->GetBufferedRegion().GetNumberOfPixels());
  // An overlay of another size is dropped and its buffer freed, since reading it with the new
  // geometry would run past its end.
  if (m_OverlayValid && m_Overlay)
  {
    const auto osize = m_Overlay->GetLargestPossibleRegion().GetSize();
    if (osize[0] != size[0] || osize[1] != size[1] || osize[2] != size[2])
    {
      m_OverlayBuffer.clear();
      m_OverlayBuffer.shrink_to_fit();
      m_OverlayValid = false;
    }
  }
  // Setting the same volume again keeps the pointer, but its range, size and view are still reset
  // below.
  if (this->m_Image.GetPointer() != image)
  {
    this->m_Image = image;
  }
  for (unsigned int i = 0; i < 3; ++i)
  {
    this->m_Size[i] = static_cast<unsigned int>(size[i]);
    this->m_Spacing[i] = static_cast<float>(image->GetSpacing()[i]);
    this->m_Origin[i] = static_cast<float>(image->GetOrigin()[i]);
  }

  // The window and the colour range both open on the whole data range; for data from -100 to 900,
  // both span -100 to 900, clipped below and above.
  this->m_WindowMin = static_cast<float>(this->m_DataMin);
  this->m_WindowMax = static_cast<float>(this->m_DataMax);
  this->m_WindowMinMode = CLIP_MIN;
  this->m_WindowMaxMode = CLIP_MAX;
  this->m_ColorMax = this->m_DataMax;
  this->m_ColorMin = this->m_DataMin;
  this->m_ImageMode = IMG_VAL;
  this->m_Zoom = 1;
  this->m_Orientation = 2;
  this->m_AxisOrder[0] = 0, this->m_AxisOrder[1] = 1, this->m_AxisOrder[2] = 2;
  // The view starts at zoom 1 in orientation 2, at the middle of the first two axes on slice 0,
  // for example (64, 64, 0) for a 128 x 128 x 30 volume.
  this->m_Center[0] = static_cast<int>(this->m_Size[0] / 2);
  this->m_Center[1] = static_cast<int>(this->m_Size[1] / 2);
  this->m_Center[2] = 0;

  this->AllocateBuffers(1, true);
  if (m_OverlayValid)
  {
    // A kept overlay gets four bytes for each byte of the slice buffer, cleared until an update
    // fills it.
    m_OverlayBuffer.assign(4 * this->m_SliceBuffer.size(), 0);
  }
  // The caller must call update(); nothing is filled or drawn here.
  this->m_ShowImage = true;
  this->m_ImageValid = true;
}

template<class ImagePixelType, class OverlayPixelType>
void
GLSliceView<ImagePixelType, OverlayPixelType>::SetInputOverlay(OverlayType * overlay)
{
  // The overlay is checked against m_Size, which only an accepted volume sets, so the volume must
  // come first.
  if (!this->m_ImageValid)
  {
    std::cout << "GLSliceView: Please set the input image before overlay" << std::endl;
    std::cout << "GLSliceView: Overlay not set." << std::endl;
    return;
  }
  // A null overlay counts as a size mismatch; both cases print a message and leave the previous
  // overlay in place.
  bool sameSize = overlay != nullptr;
  if (sameSize)
  {
    const auto osize = overlay->GetLargestPossibleRegion().GetSize();
    for (unsigned int i = 0; i < 3; ++i)
    {
      sameSize = sameSize && osize[i] == this->m_Size[i];
    }
  }
  if (!sameSize)
  {
    std::cout << "GLSliceView: Error: overlay and input images should be the same size" << std::endl;
    std::cout << "GLSliceView: Overlay not set." << std::endl;
    return;
  }
  if (m_Overlay.GetPointer() != overlay)
  {
    m_Overlay = overlay;
  }
  this->m_ShowOverlay = true;
  m_OverlayValid = true;
  // A newly accepted overlay is shown at full opacity, with a cleared RGBA buffer of the current
  // buffer size.
  m_OverlayOpacity = 1.0f;
  m_OverlayBuffer.assign(4 * static_cast<std::size_t>(this->m_BufferSizeX) * this->m_BufferSizeY, 0);
}

template<class ImagePixelType, class OverlayPixelType>
bool
GLSliceView<ImagePixelType, OverlayPixelType>::ImageMatchesSize() const
{
  // The buffered size, not the largest possible region, is compared with the size recorded when
  // the volume was set.
  if (!this->m_Image || this->m_Image->GetBufferPointer() == nullptr)
  {
    return false;
  }
  const auto size = this->m_Image->GetBufferedRegion().GetSize();
  return size[0] == this->m_Size[0] && size[1] == this->m_Size[1] && size[2] == this->m_Size[2];
}

template<class ImagePixelType, class OverlayPixelType>
bool
GLSliceView<ImagePixelType, OverlayPixelType>::OverlayMatchesSize() const
{
  // The overlay is shared with the controller, which may reallocate it for another volume.
  if (!m_OverlayValid || !m_Overlay || m_Overlay->GetBufferPointer() == nullptr)
  {
    return false;
  }
  const auto size = m_Overlay->GetBufferedRegion().GetSize();
  // The RGBA buffer must also hold a whole slice at four bytes per pixel before the overlay is
  // filled into it.
  return size[0] == this->m_Size[0] && size[1] == this->m_Size[1] && size[2] == this->m_Size[2] &&
         m_OverlayBuffer.size() >= 4 * static_cast<std::size_t>(this->m_BufferSizeX) * this->m_BufferSizeY;
}

template<class ImagePixelType, class OverlayPixelType>
void
GLSliceView<ImagePixelType, OverlayPixelType>::SetBuble(float x, float y, float z, int radius, float value)
{
  // Non-finite input, a negative radius, or a value too large for an int skips the painting, but
  // the update still runs.
  if (m_OverlayValid && m_Overlay && m_Overlay->GetBufferPointer() != nullptr && radius >= 0 && std::isfinite(x) &&
      std::isfinite(y) && std::isfinite(z) && std::isfinite(value) && std::fabs(value) < 2147483647.0f)
  {
    OverlayPixelType label;
    // With label overlays, a class value of 300 becomes label 44; a float overlay takes the value
    // as it is.
    if constexpr (std::is_same<OverlayPixelType, unsigned char>::value)
    {
      // The overlay keeps the low eight bits of the class value.
      label = static_cast<unsigned char>(static_cast<int>(value) & 0xFF);
    }
    else
    {
      label = static_cast<OverlayPixelType>(value);
    }
    const auto         osize = m_Overlay->GetBufferedRegion().GetSize();
    // Coordinates truncate toward zero, so -0.5 lands on index 0 and 5.9 on index 5.
    const long long    cx = static_cast<long long>(std::trunc(static_cast<double>(x)));
    const long long    cy = static_cast<long long>(std::trunc(static_cast<double>(y)));
    const long long    cz = static_cast<long long>(std::trunc(static_cast<double>(z)));
    OverlayPixelType * data = m_Overlay->GetBufferPointer();
    const long long    sx = static_cast<long long>(osize[0]);
    const long long    sy = static_cast<long long>(osize[1]);
    const long long    sz = static_cast<long long>(osize[2]);
    bool               painted = false;
    // A slice outside the volume paints nothing.
    if (cz >= 0 && cz < sz)
    {
      // The disc lies in the plane of the first two axes whatever the orientation.
      for (long long i = -radius; i <= radius; ++i)
      {
        for (long long j = -radius; j <= radius; ++j)
        {
          const long long px = cx + i;
          const long long py = cy + j;
          // Only offsets inside the circle and inside the first two axes are written; radius 1 at
          // (5, 2) paints (5, 2) and its four neighbours, and radius 0 paints one voxel.
          if (i * i + j * j > static_cast<long long>(radius) * radius || px < 0 || px >= sx || py < 0 || py >= sy)
          {
            continue;
          }
          // In the buffer, x varies fastest, then y, then z.
          data[px + sx * (py + sy * cz)] = label;
          painted = true;
        }
      }
    }
    // Modified is signalled only when a voxel was written, so a disc that misses the volume
    // triggers nothing downstream.
    if (painted)
    {
      m_Overlay->Modified();
    }
  }
  // The update runs even when nothing was painted.
  this->update();
}

template<class ImagePixelType, class OverlayPixelType>
void
GLSliceView<ImagePixelType, OverlayPixelType>::clickMove(float x, float y, float z)
{
  Superclass::clickMove(x, y, z);
  // The window needs repainting only when the value text or the crosshairs are shown.
  if (this->m_ShowValue || this->m_ShowCrosshairs)
  {
    this->redraw();
  }
}

template<class ImagePixelType, class OverlayPixelType>
void
GLSliceView<ImagePixelType, OverlayPixelType>::clickSelect(float x, float y, float z)
{
  Superclass::clickSelect(x, y, z);
  if (this->m_ShowValue || this->m_ShowCrosshairs)
  {
    this->redraw();
  }
}

template<class ImagePixelType, class OverlayPixelType>
void
GLSliceView<ImagePixelType, OverlayPixelType>::size(int w, int h)
{
  // The base records the new size, then the virtual resize moves the toolkit window, updates and
  // redraws before the update and redraw here.
  Superclass::size(w, h);
  this->resize(this->x(), this->y(), w, h);
  this->update();
  this->redraw();
}

template<class ImagePixelType, class OverlayPixelType>
void
GLSliceView<ImagePixelType, OverlayPixelType>::resize(int x, int y, int w, int h)
{
  // Both bases take the new geometry before the buffers are refilled for it.
  Superclass::resize(x, y, w, h);
  Fl_Gl_Window::resize(x, y, w, h);
  this->update();
  this->redraw();
}

template<class ImagePixelType, class OverlayPixelType>
int
GLSliceView<ImagePixelType, OverlayPixelType>::handle(int event)
{
  switch (event)
  {
    case FL_SHOW:
    case FL_HIDE:
    case FL_ACTIVATE:
    case FL_DEACTIVATE:
    case FL_CLOSE:
      // Window life events belong to the OpenGL window: without them a view placed inside
      // another window would never be mapped.
      return Fl_Gl_Window::handle(event);
    default:
      break;
  }
  // In paint mode a left-button push or drag paints, and in select mode it picks; either way the
  // event is consumed. In any other mode it falls through to the base.
  if ((event == FL_PUSH || event == FL_DRAG) && Fl::event_key() <= FL_Button + FL_LEFT_MOUSE)
  {
    if (this->m_ClickMode == CLICK_PAINT)
    {
      float p[3];
      this->WindowToVoxel(Fl::event_x(), Fl::event_y(), p);
      // The disc takes the current click radius as its size and the active class as its value.
      this->SetBuble(p[0], p[1], p[2], this->m_ClickRadius, static_cast<float>(this->m_ActiveClass));
      return 1;
    }
    if (this->m_ClickMode == CLICK_SELECT)
    {
      float p[3];
      this->WindowToVoxel(Fl::event_x(), Fl::event_y(), p);
      this->clickSelect(p[0], p[1], p[2]);
      return 1;
    }
  }
  // All other events go to the slice base.
  return Superclass::handle(event);
}

} // namespace itk

// The members of the other concerns: filling the display buffers, and drawing them.
#include "sliceview/itkGLSliceViewUpdate.hxx"
#include "sliceview/itkGLSliceViewDraw.hxx"

#endif
