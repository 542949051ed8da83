#ifndef KELVIX_TESTS_VIEW3D_WAITFOR_H
#define KELVIX_TESTS_VIEW3D_WAITFOR_H

#include <FL/Fl.H>

#include <chrono>

// Runs FLTK's loop until `done()` holds or `seconds` of wall time have passed; returns `done()`.
// A wall-clock deadline, not a number of waits: under a loaded X server and software OpenGL a first
// frame can take seconds, and a bounded count of short waits then fails a correct test.
template<typename Predicate>
bool
WaitFor(Predicate done, double seconds = 30.0)
{
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!done())
  {
    if (std::chrono::steady_clock::now() > deadline)
      return false;
    Fl::wait(0.01);
  }
  return true;
}

namespace waitfor_detail
{
inline void
MarkFired(void * fired)
{
  *static_cast<bool *>(fired) = true;
}
} // namespace waitfor_detail

// Runs FLTK's loop until a timeout armed now for `seconds` has fired; false if it did not within the
// deadline. FLTK calls due timeouts in the order of their times, so every timeout due before this
// one has run by then: a check that something did NOT happen, made afterwards, has had a fair
// chance to fail, however slow the machine.
inline bool
SettleFor(double seconds)
{
  bool fired = false;
  Fl::add_timeout(seconds, &waitfor_detail::MarkFired, &fired);
  const bool settled = WaitFor([&] { return fired; });
  if (!settled)
    Fl::remove_timeout(&waitfor_detail::MarkFired, &fired);
  return settled;
}

#endif
