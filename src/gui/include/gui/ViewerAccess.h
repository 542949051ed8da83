#ifndef KELVIX_GUI_VIEWERACCESS_H
#define KELVIX_GUI_VIEWERACCESS_H

#include "sliceview/itkSliceView.h"

namespace kelvix
{
// The slice axis of a view is its orientation (0 x, 1 y, 2 z); the number of slices along it.
inline unsigned int SliceCount(const itk::SliceView<float>& view)
{
  return view.m_Size[view.m_Orientation % 3];
}
} // namespace kelvix

#endif
