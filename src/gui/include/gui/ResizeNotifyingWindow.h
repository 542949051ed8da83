#ifndef KELVIX_GUI_RESIZENOTIFYINGWINDOW_H
#define KELVIX_GUI_RESIZENOTIFYINGWINDOW_H

#include <FL/Fl_Double_Window.H>

#include <functional>

// A double-buffered window that calls `resized` after the toolkit has laid its children out for a new
// size: FLTK scales every child that straddles the window's resizable widget, and the controller
// puts back what must keep its size (the layout buttons, the logo) and fits labels to what shrank.
//
// It also keeps a smallest size of its own. FLTK only hands its size range to the window manager as a
// hint: a manager that ignores hints (many tiling ones), a session without one, another client's
// resize request or a call of resize() from the program would still squeeze every control over the
// others. This window takes no size below its minimum, whoever asks, and gives the display back its
// own size when the display had shrunk it.
class ResizeNotifyingWindow : public Fl_Double_Window
{
public:
  ResizeNotifyingWindow(int w, int h, const char * label = nullptr)
      : Fl_Double_Window(w, h, label)
  {}
  ResizeNotifyingWindow(int x, int y, int w, int h, const char * label = nullptr)
      : Fl_Double_Window(x, y, w, h, label)
  {}

  // The smallest size, also given to the window manager as the window's size range.
  void
  SetMinimumSize(int w, int h);
  int
  MinimumWidth() const
  {
    return m_MinimumWidth;
  }
  int
  MinimumHeight() const
  {
    return m_MinimumHeight;
  }

  void
  resize(int x, int y, int w, int h) override;

  std::function<void()> resized;

private:
  int m_MinimumWidth = 0;
  int m_MinimumHeight = 0;
};

#endif
