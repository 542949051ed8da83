// Mouse clicks sent through the X server to a window on screen, as the server sends the user's: they
// wait in the window's event queue until something reads the events (Fl::check()), so a test can make
// a click arrive while an operation runs. Include after the VTK headers: FL/x.H brings X11's macros
// (None, Success, Bool, Status).
#ifndef KELVIX_TESTS_TESTING_SERVERCLICKS_H
#define KELVIX_TESTS_TESTING_SERVERCLICKS_H

#include <FL/Fl.H>
#include <FL/Fl_Widget.H>
#include <FL/Fl_Window.H>
#include <FL/x.H>

namespace kelvixtest
{
// A press (ButtonPress) or release (ButtonRelease) of the left button over the middle of `widget`,
// which must be shown; back from the server and queued when this returns.
inline void
SendButtonEvent(Fl_Widget * widget, int type)
{
  Fl_Window * window = widget->top_window();
  XEvent      event{};
  event.xbutton.type = type;
  event.xbutton.display = fl_display;
  event.xbutton.window = fl_xid(window);
  event.xbutton.root = RootWindow(fl_display, fl_screen);
  // FLTK's widget coordinates are those of their window.
  event.xbutton.x = widget->x() + widget->w() / 2;
  event.xbutton.y = widget->y() + widget->h() / 2;
  event.xbutton.x_root = window->x_root() + event.xbutton.x;
  event.xbutton.y_root = window->y_root() + event.xbutton.y;
  event.xbutton.state = type == ButtonRelease ? Button1Mask : 0;
  event.xbutton.button = Button1;
  event.xbutton.same_screen = True;
  XSendEvent(
    fl_display, event.xbutton.window, False, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &event);
  XSync(fl_display, False);
}

// A press and its release over `widget`.
inline void
SendClick(Fl_Widget * widget)
{
  SendButtonEvent(widget, ButtonPress);
  SendButtonEvent(widget, ButtonRelease);
}

// Reads and handles every event the server has sent so far.
inline void
HandleSentEvents()
{
  for (int i = 0; i < 3; ++i)
  {
    XSync(fl_display, False);
    Fl::check();
  }
}
} // namespace kelvixtest

#endif
