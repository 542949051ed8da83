#include "gui/ResizeNotifyingWindow.h"

#include <FL/x.H>

#include <algorithm>

void
ResizeNotifyingWindow::SetMinimumSize(int w, int h)
{
  m_MinimumWidth = w;
  m_MinimumHeight = h;
  size_range(w, h);
  if (this->w() < w || this->h() < h)
    resize(x(), y(), this->w(), this->h());
}

void
ResizeNotifyingWindow::resize(int x, int y, int w, int h)
{
  const int  W = std::max(w, m_MinimumWidth);
  const int  H = std::max(h, m_MinimumHeight);
  const bool newSize = W != this->w() || H != this->h();
  Fl_Double_Window::resize(x, y, W, H);
  // FLTK resizes the X window itself only for the program's own calls; when the display reports a
  // size below the minimum (a manager or another client shrank it), the window asks for its size back.
  if ((W != w || H != h) && shown())
    XResizeWindow(fl_display, fl_xid(this), W, H);
  if (newSize && resized)
    resized();
}
