#ifndef KELVIX_FRAME_CONSOLEROWSSUPPORT_H
#define KELVIX_FRAME_CONSOLEROWSSUPPORT_H

// Helpers of the controller's viewer-row code (internal to the frame library).

#include "gui/ViewerAccess.h"
#include "sliceview/itkSliceView.h"

namespace kelvix
{
namespace rows
{
using SliceViewType = itk::SliceView<float>;

inline bool SameSize(const SliceViewType& a, const SliceViewType& b)
{
  return a.m_Size[0] == b.m_Size[0] && a.m_Size[1] == b.m_Size[1] && a.m_Size[2] == b.m_Size[2];
}

template <typename TImage>
void SetViewerDirection(SliceViewType& view, const TImage* image)
{
  const auto& d = image->GetDirection();
  for (unsigned i = 0; i < 3; ++i)
    for (unsigned j = 0; j < 3; ++j)
      view.m_Direction[i][j] = static_cast<float>(d(i, j));
}

inline bool IsGreyRow(int row)
{
  return row >= 0 && row < 3;
}

// The last slice index of a view along its slice axis (0 for a view without slices).
inline unsigned int LastSlice(const SliceViewType& view)
{
  const unsigned int n = SliceCount(view);
  return n > 0 ? n - 1 : 0;
}
} // namespace rows
} // namespace kelvix

#endif
