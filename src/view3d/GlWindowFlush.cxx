/*
 * Decides whether draw() produced a frame by comparing a vtkFLTKOpenGLRenderWindow's frame count
 * before and after it. Only when the count is unchanged does it finish the flush itself, swapping
 * or flushing in the window's own context.
 */
#include "GlWindowFlush.h"

#include "view3d/vtkFLTKOpenGLRenderWindow.h"

#include <vtk_glew.h>

#include <FL/Fl_Gl_Window.H>

namespace kelvix
{
void
FlushGlWindow(Fl_Gl_Window & window, vtkRenderWindow * renderWindow, const std::function<void()> & draw)
{
  if (!window.shown())
  {
    return;
  }
  window.make_current();
  auto *              fltkWindow = vtkFLTKOpenGLRenderWindow::SafeDownCast(renderWindow);
  // With no such render window the count stays 0, and the null test below takes the fallback.
  const unsigned long framesBefore = fltkWindow != nullptr ? fltkWindow->GetFrameCount() : 0;
  draw();
  // shown() is asked again after draw(), so a window hidden meanwhile gets no swap.
  if ((fltkWindow == nullptr || fltkWindow->GetFrameCount() == framesBefore) && window.shown())
  {
    // draw() may have left another window's context current.
    window.make_current();
    if ((window.mode() & FL_DOUBLE) != 0)
    {
      window.swap_buffers();
    }
    else
    {
      glFlush();
    }
  }
  window.valid(1);
  window.context_valid(1);
}
} // namespace kelvix
