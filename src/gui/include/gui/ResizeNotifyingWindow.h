#ifndef KELVIX_GUI_RESIZENOTIFYINGWINDOW_H
#define KELVIX_GUI_RESIZENOTIFYINGWINDOW_H

#include <FL/Fl_Double_Window.H>

#include <functional>

// A double-buffered window that calls `resized` after the toolkit has laid its children out for a new
// size: FLTK scales every child that straddles the window's resizable widget, and the controller
// puts back what must keep its size (the layout buttons, the logo) and fits labels to what shrank.
class ResizeNotifyingWindow : public Fl_Double_Window
{
public:
  ResizeNotifyingWindow(int w, int h, const char * label = nullptr)
      : Fl_Double_Window(w, h, label)
  {}
  ResizeNotifyingWindow(int x, int y, int w, int h, const char * label = nullptr)
      : Fl_Double_Window(x, y, w, h, label)
  {}

  void
  resize(int x, int y, int w, int h) override
  {
    const bool newSize = w != this->w() || h != this->h();
    Fl_Double_Window::resize(x, y, w, h);
    if (newSize && resized)
      resized();
  }

  std::function<void()> resized;
};

#endif
