#ifndef KELVIX_GUI_VIEWERACCESS_H
#define KELVIX_GUI_VIEWERACCESS_H

#include "sliceview/itkSliceView.h"

namespace kelvix
{
// The slice views keep their details and value flags and their data range protected, but the
// viewer toolbars toggle those flags and the viewer rows set their sliders from the range. A member
// pointer taken through a derived class reaches them on any slice view, grey or colour, without
// widening the views' interface.
struct SliceViewState : itk::SliceView<float>
{
  using itk::SliceView<float>::m_ShowDetails;
  using itk::SliceView<float>::m_ShowValue;
  using itk::SliceView<float>::m_DataMin;
  using itk::SliceView<float>::m_DataMax;
};

inline bool& DetailsFlag(itk::SliceView<float>& view)
{
  return view.*(&SliceViewState::m_ShowDetails);
}
inline bool& ValueFlag(itk::SliceView<float>& view)
{
  return view.*(&SliceViewState::m_ShowValue);
}
inline double DataMin(const itk::SliceView<float>& view)
{
  return view.*(&SliceViewState::m_DataMin);
}
inline double DataMax(const itk::SliceView<float>& view)
{
  return view.*(&SliceViewState::m_DataMax);
}

// The slice axis of a view is its orientation (0 x, 1 y, 2 z); the number of slices along it.
inline unsigned int SliceCount(const itk::SliceView<float>& view)
{
  return view.m_Size[view.m_Orientation % 3];
}
} // namespace kelvix

#endif
