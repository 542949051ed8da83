// The main window the frame benchmarks drive: made and shown once per program, so that its start-up
// is not part of any timing.
#ifndef KELVIX_BENCH_FRAME_SHOWNCONSOLE_H
#define KELVIX_BENCH_FRAME_SHOWNCONSOLE_H

#include "frame/BralokToolConsole.h"

#include <FL/Fl.H>

#include <memory>

namespace benchframe
{
inline BralokToolConsole &
ShownConsole()
{
  static std::unique_ptr<BralokToolConsole> console = [] {
    auto c = std::make_unique<BralokToolConsole>();
    c->Show();
    Fl::check();
    return c;
  }();
  return *console;
}
} // namespace benchframe

#endif
