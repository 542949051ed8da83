#ifndef KELVIX_GUI_VIEWERACCESS_H
#define KELVIX_GUI_VIEWERACCESS_H

#include "sliceview/itkSliceView.h"

namespace kelvix
{
// The slice axis of a view is its orientation (0 x, 1 y, 2 z); the number of slices along it.
inline unsigned int
SliceCount(const itk::SliceView<float> & view)
{
  return view.m_Size[view.m_Orientation % 3];
}

// The slice a volume just given to `view` opens on: the slice that one of `rows` (the grey views, the
// first that fits) shows of a volume of the same size along the same axis, so that the two rows show
// the same place; otherwise the middle slice, where a grey row opens a new volume.
template<typename TRows>
unsigned int
OpeningSlice(const itk::SliceView<float> & view, const TRows & rows)
{
  const unsigned int axis = view.m_Orientation % 3;
  for (const itk::SliceView<float> * row : rows)
    if (row && row->m_Orientation % 3 == axis && row->m_Size[0] == view.m_Size[0] && row->m_Size[1] == view.m_Size[1] &&
        row->m_Size[2] == view.m_Size[2] && row->m_Center[axis] >= 0)
      return static_cast<unsigned int>(row->m_Center[axis]);
  const unsigned int n = SliceCount(view);
  return n > 0 ? (n - 1) / 2 : 0;
}
} // namespace kelvix

#endif
