#ifndef view3d_vtkFLTKOpenGLRenderWindow_h
#define view3d_vtkFLTKOpenGLRenderWindow_h

#include <vtkGenericOpenGLRenderWindow.h>

#include <string>

class Fl_Gl_Window;
class Fl_Group;
class Fl_VTK_Window;

//! A VTK OpenGL render window whose window-system side is an FLTK OpenGL window.
//!
//! VTK 9 renders through an OpenGL >= 3.2 context that it does not create here: the FLTK window
//! owns the context and makes it current before its draw(), and Frame() swaps the window's buffers
//! (Fl_Gl_Window::swap_buffers) once a render has finished its frame. The window's draw() brackets
//! the render with BeginDraw()/EndDraw(); a Render() asked for anywhere else only schedules a
//! redraw of the window, so that FLTK knows the picture changed and every frame is drawn in draw().
//!
//! Besides its own Fl_VTK_Window, it adopts any FLTK OpenGL window whose native handle it is
//! given through SetWindowId(), and makes an Fl_VTK_Window of its own when it has to render with
//! none (such a window is deleted with the render window).
class vtkFLTKOpenGLRenderWindow : public vtkGenericOpenGLRenderWindow
{
public:
  static vtkFLTKOpenGLRenderWindow *
  New();
  vtkTypeMacro(vtkFLTKOpenGLRenderWindow, vtkGenericOpenGLRenderWindow);
  void
  PrintSelf(ostream & os, vtkIndent indent) override;

  //! Binding to FLTK.
  void
  SetFlWindow(Fl_VTK_Window * window);
  void
  SetFlWindow(void * window);
  Fl_VTK_Window *
  GetFlWindow();
  void
  SetFlParent(Fl_Group * parent);
  void
  SetFlParent(void * parent);
  Fl_Group *
  GetFlParent();
  //! The OpenGL window drawn into: the Fl_VTK_Window, or a window adopted by SetWindowId().
  Fl_Gl_Window *
  GetDrawable() const
  {
    return m_Drawable;
  }
  //! Draws into an FLTK OpenGL window that is not an Fl_VTK_Window (its draw() brackets the
  //! render with BeginDraw()/EndDraw()); null lets go of it.
  void
  AdoptWindow(Fl_Gl_Window * window);
  vtkGetMacro(OwnFlWindow, int);
  void
  PrefFullScreen();

  //! Called by the drawing window's draw() with its context current: (re)initialises VTK's
  //! OpenGL state for a new context, sizes the render window and lets Render() draw.
  void
  BeginDraw(Fl_Gl_Window * window);
  void
  EndDraw();
  bool
  IsDrawing() const
  {
    return m_Drawing;
  }
  //! Frames finished so far (Frame() calls, swapped or not): a window's flush compares the count
  //! around its draw() to learn whether a render ended in a frame.
  unsigned long
  GetFrameCount() const
  {
    return m_FrameCount;
  }
  //! Forgets the current context's resources: to be called while it is still current, before
  //! FLTK destroys it (hide, mode change).
  void
  ReleaseContext();

  void
  Render() override;
  void
  MakeCurrent() override;
  bool
  IsCurrent() override;
  void
  Frame() override;
  void
  Start() override;
  void
  Finalize() override;
  void
  WindowRemap() override;
  virtual void
  SetForceMakeCurrent();
  int
  SupportsOpenGL() override;
  vtkTypeBool
  IsDirect() override;
  const char *
  ReportCapabilities() override;
  vtkTypeBool
  GetEventPending() override;

  virtual void
  WindowInitialize();
  void
  Initialize() override;
  virtual int
  GetDesiredVisualMode();
  virtual void
  CheckDisplayConnection();

  void
  SetDisplayId(void * id) override;
  void
  SetWindowId(void * id) override;
  void
  SetParentId(void * id) override;
  void *
  GetGenericDisplayId() override;
  void *
  GetGenericWindowId() override;
  void *
  GetGenericParentId() override;
  void *
  GetGenericContext() override;
  void *
  GetGenericDrawable() override;
  void
  SetWindowInfo(const char * info) override;
  void
  SetParentInfo(const char * info) override;
  void
  SetNextWindowId(void * id) override;
  void
  SetNextWindowInfo(const char * info) override;

  //! Makes the toolkit's display connection, to the named X display when it is not open yet; a
  //! null or empty name keeps the display the environment names.
  void
  SetDisplayInfo(const char * name);

  //! The mapped flag is the shown state of the window drawn into. Setting it to 0 hides the FLTK
  //! window; setting it to 1 shows a hidden one again (through WindowRemap).
  vtkTypeBool
  GetMapped() override;
  void
  SetMapped(vtkTypeBool mapped) override;
  //! Only before the window is mapped; afterwards the visual is chosen and a warning says so.
  void
  SetStereoCapableWindow(vtkTypeBool capable) override;
  //! Off-screen rendering is not offered: VTK 9's SetOffScreenRendering, no longer virtual, sets
  //! these two, which only write their trace and keep the window on screen.
  void
  SetShowWindow(bool show) override;
  void
  SetUseOffScreenBuffers(bool offScreen) override;
  //! The FLTK window is made by WindowInitialize and its context released by Finalize: VTK's own
  //! window making and unmaking have nothing to do.
  void
  CreateAWindow() override;
  void
  DestroyWindow() override;

  using vtkGenericOpenGLRenderWindow::GetPosition;
  using vtkGenericOpenGLRenderWindow::GetSize;
  using vtkGenericOpenGLRenderWindow::SetPosition;
  using vtkGenericOpenGLRenderWindow::SetSize;
  int *
  GetPosition() VTK_SIZEHINT(2) override;
  void
  SetPosition(int x, int y) override;
  int *
  GetSize() VTK_SIZEHINT(2) override;
  void
  SetSize(int w, int h) override;
  int *
  GetScreenSize() VTK_SIZEHINT(2) override;
  void
  SetWindowName(const char * name) override;
  void
  HideCursor() override;
  void
  ShowCursor() override;
  void
  SetCurrentCursor(int shape) override;
  void
  SetFullScreen(vtkTypeBool fullScreen) override;
  void
  SetBorders(vtkTypeBool borders) override;

protected:
  vtkFLTKOpenGLRenderWindow();
  ~vtkFLTKOpenGLRenderWindow() override;

  Fl_Group *      FlParent = nullptr;
  Fl_VTK_Window * FlWindow = nullptr;
  int             Mode = -1;
  int             OwnFlWindow = 0;
  int             ScreenSize[2] = { 0, 0 };
  int             CursorHidden = 0;
  int             ForceMakeCurrent = 0;
  int             UsingHardware = 0;
  std::string     Capabilities;

private:
  vtkFLTKOpenGLRenderWindow(const vtkFLTKOpenGLRenderWindow &) = delete;
  void
  operator=(const vtkFLTKOpenGLRenderWindow &) = delete;

  void
  ApplyCursor();

  Fl_Gl_Window * m_Drawable = nullptr;
  //! The context VTK was last initialised in; null after its resources were released.
  void *        m_InitializedContext = nullptr;
  bool          m_Drawing = false;
  unsigned long m_FrameCount = 0;
};

#endif
