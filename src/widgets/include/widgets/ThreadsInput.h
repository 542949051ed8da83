#ifndef KELVIX_WIDGETS_THREADSINPUT_H
#define KELVIX_WIDGETS_THREADSINPUT_H

#include <FL/Fl_Valuator.H>

#include <algorithm>

namespace kelvix
{
// The value of a "Threads" box as a thread count: the fraction dropped, at least 1 (a box emptied or
// set below 1 by hand still runs the operation).
inline unsigned int
ThreadCountOf(const Fl_Valuator & box)
{
  const double v = box.value();
  return v >= 1.0 ? static_cast<unsigned int>(std::min(v, 4294967295.0)) : 1u;
}
} // namespace kelvix

#endif
