#ifndef KELVIX_FRAME_CONSOLEROWSSUPPORT_H
#define KELVIX_FRAME_CONSOLEROWSSUPPORT_H

// Helpers of the controller's viewer-row code (internal to the frame library).

#include "gui/ViewerAccess.h"
#include "sliceview/itkSliceView.h"
#include "workspace/BralokToolBase.h"

namespace kelvix
{
namespace rows
{
using SliceViewType = itk::SliceView<float>;

inline bool
SameSize(const SliceViewType & a, const SliceViewType & b)
{
  return a.SameSizeAs(b);
}

template<typename TImage>
void
SetViewerDirection(SliceViewType & view, const TImage * image)
{
  view.SetDirection(image->GetDirection());
}

inline bool
IsGreyRow(int row)
{
  return row >= 0 && row < BralokToolBase::NumberOfGreyRows;
}

// The last slice index of a view along its slice axis (0 for a view without slices).
inline unsigned int
LastSlice(const SliceViewType & view)
{
  const unsigned int n = SliceCount(view);
  return n > 0 ? n - 1 : 0;
}
} // namespace rows
} // namespace kelvix

#endif
