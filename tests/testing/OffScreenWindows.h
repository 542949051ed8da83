// Test programs share one X server and their windows overlap: a window covered by another one is not
// exposed, its pixels on screen are the other one's, and another program's window that appears or goes
// over it makes it draw again. With the server keeping every top-level window's contents off screen
// (the Composite extension's automatic redirection, for as long as the program runs), each window always
// holds all of its own pixels and is exposed only when it appears.
#ifndef KELVIX_TESTS_TESTING_OFFSCREENWINDOWS_H
#define KELVIX_TESTS_TESTING_OFFSCREENWINDOWS_H

#include <FL/x.H>
#include <dlfcn.h>

namespace kelvixtest
{
inline void
KeepWindowContentsOffScreen()
{
  static bool done = false;
  if (done)
    return;
  done = true;
  fl_open_display();
  using Redirect = void (*)(Display *, Window, int);
  void * library = dlopen("libXcomposite.so.1", RTLD_NOW | RTLD_LOCAL);
  auto   redirect = library ? reinterpret_cast<Redirect>(dlsym(library, "XCompositeRedirectSubwindows")) : nullptr;
  int    event = 0, error = 0, opcode = 0;
  if (redirect && XQueryExtension(fl_display, "Composite", &opcode, &event, &error))
    redirect(fl_display, RootWindow(fl_display, fl_screen), 0 /* CompositeRedirectAutomatic */);
  XSync(fl_display, False);
}
} // namespace kelvixtest

#endif
