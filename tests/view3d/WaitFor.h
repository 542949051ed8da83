#ifndef KELVIX_TESTS_VIEW3D_WAITFOR_H
#define KELVIX_TESTS_VIEW3D_WAITFOR_H

#include <FL/Fl.H>

#include <chrono>

// Runs FLTK's loop until `done()` holds or `seconds` of wall time have passed; returns `done()`.
// A wall-clock deadline, not a number of waits: under a loaded X server and software OpenGL a first
// frame can take seconds, and a bounded count of short waits then fails a correct test.
template <typename Predicate>
bool WaitFor(Predicate done, double seconds = 30.0)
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

#endif
