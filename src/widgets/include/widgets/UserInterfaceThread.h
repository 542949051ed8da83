#ifndef KELVIX_WIDGETS_USERINTERFACETHREAD_H
#define KELVIX_WIDGETS_USERINTERFACETHREAD_H

namespace kelvix
{
// FLTK may only be touched from the thread that runs its event loop. ITK 5 can report progress from
// a pool thread, so observers ask before they draw.

// Records the calling thread as the user-interface thread (the program entry calls it first).
void
MarkUserInterfaceThread();

// True on the recorded thread; false elsewhere and before any thread was recorded.
bool
OnUserInterfaceThread();
} // namespace kelvix

#endif
