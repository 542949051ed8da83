// Test programs share one X server and their windows overlap: a window covered by another one is not
// exposed, its pixels on screen are the other one's, and another program's window that appears or goes
// over it makes it draw again. With the server keeping every top-level window's contents off screen
// (the Composite extension's automatic redirection, for as long as the program runs), each window always
// holds all of its own pixels and is exposed only when it appears.
#ifndef KELVIX_TESTS_TESTING_OFFSCREENWINDOWS_H
#define KELVIX_TESTS_TESTING_OFFSCREENWINDOWS_H

#include <gtest/gtest.h>

#include <FL/x.H>
#include <dlfcn.h>

#include <string>

namespace kelvixtest
{
//! Redirects every top-level window off screen, once per program. Without libXcomposite or the
//! server's Composite extension the protection cannot be had: every test that asks for it fails,
//! saying what is missing, rather than reading pixels another program's window may cover.
inline void
KeepWindowContentsOffScreen()
{
  static bool        done = false;
  static std::string missing;
  if (!done)
  {
    done = true;
    fl_open_display();
    using Redirect = void (*)(Display *, Window, int);
    void * library = dlopen("libXcomposite.so.1", RTLD_NOW | RTLD_LOCAL);
    auto   redirect = library ? reinterpret_cast<Redirect>(dlsym(library, "XCompositeRedirectSubwindows")) : nullptr;
    int    event = 0, error = 0, opcode = 0;
    if (redirect == nullptr)
    {
      const char * reason = dlerror();
      missing = std::string("libXcomposite.so.1 cannot be used (") + (reason ? reason : "no reason given") +
                "): install libxcomposite1 (scripts/install-deps.sh lists it)";
    }
    else if (!XQueryExtension(fl_display, "Composite", &opcode, &event, &error))
    {
      missing = "the X server has no Composite extension: run the tests under a server that offers it "
                "(Xvfb does unless started with -extension Composite)";
    }
    else
    {
      redirect(fl_display, RootWindow(fl_display, fl_screen), 0 /* CompositeRedirectAutomatic */);
    }
    XSync(fl_display, False);
  }
  if (!missing.empty())
  {
    ADD_FAILURE() << "window contents cannot be kept off screen: " << missing;
  }
}
} // namespace kelvixtest

#endif
