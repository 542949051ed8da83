#ifndef kelvix_sliceview_DataRange_h
#define kelvix_sliceview_DataRange_h

#include <cstddef>
#include <functional>

namespace itk
{
//! The smallest and largest finite values of `count` floats from `data`; false, and both left as
//! they were, when none is finite. Voxels that are not finite (NaN, infinities) take no part.
//!
//! A volume's range is scanned once whenever a viewer is given it, on the user-interface thread: a
//! volume of 128 MB or more is read in parts of 16 MB on as many threads as the machine runs at once,
//! eight values a step, so that gigabytes are scanned at the speed of memory, while the asking thread
//! runs the wait set by SetRangeScanWait. The range is the same whatever the order of the parts, but for
//! the sign of a zero: a bound that is zero is +0.
bool
FiniteDataRange(const float * data, std::size_t count, float & min, float & max);

//! What the thread that asked for the range of a large volume does while other threads scan it, a few
//! times a tenth of a second, with how far the scan has come (0 to 1): the main window shows the wait on
//! its progress bar and answers meanwhile. None: it waits. It runs before the viewer changes anything
//! of its own.
void
SetRangeScanWait(std::function<void(float done)> wait);
} // namespace itk

#endif
