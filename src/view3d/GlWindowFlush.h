#ifndef view3d_GlWindowFlush_h
#define view3d_GlWindowFlush_h

#include <functional>

class Fl_Gl_Window;
class vtkRenderWindow;

namespace kelvix
{
//! The flush of an FLTK OpenGL window that a VTK render window draws into, in place of
//! Fl_Gl_Window::flush, which swaps the buffers after draw() whatever was drawn: here the render
//! window's Frame() swaps the frame it finished, once. A shown window's context is made current and
//! `draw` (the window's draw()) runs; when it finished no frame of a vtkFLTKOpenGLRenderWindow (no
//! such render window, an interactor not enabled yet, a render already under way), the flush ends as
//! FLTK's would, with the back buffer swapped onto the screen (flushed in a single-buffered window),
//! so that an exposed window still shows its picture. A frame that VTK aborted or kept off the screen
//! (buffer swapping off) is not swapped here either. The window is valid() afterwards, as FLTK
//! leaves it. These windows draw no overlay: damage to the overlay alone renders the frame again.
void
FlushGlWindow(Fl_Gl_Window & window, vtkRenderWindow * renderWindow, const std::function<void()> & draw);
} // namespace kelvix

#endif
