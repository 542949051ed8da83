#ifndef view3d_Fl_VTK_Window_h
#define view3d_Fl_VTK_Window_h

#include <FL/Fl_Gl_Window.H>

class vtkCamera;
class vtkObjectFactory;
class vtkProp;
class vtkRenderWindow;
class vtkRenderWindowInteractor;
class vtkRenderer;
class vtkRendererCollection;

//! An FLTK OpenGL window that hosts one VTK render window and its interactor.
//!
//! FLTK owns the OpenGL context; VTK draws into it only from draw(), which flush() calls with the
//! context current, and the render window swaps the buffers when its frame is finished. Everything
//! else that asks VTK to render (interactor styles, widgets, the scene operations) ends up as a
//! redraw() request.
//! FLTK events are translated into the interactor's VTK events by handle().
class Fl_VTK_Window : public Fl_Gl_Window
{
public:
  //! One file-static instance per translation unit that includes this header; the first one
  //! registers vtkFLTKObjectFactory, the last one releases the class's reference at exit.
  class Init
  {
  public:
    Init();
    ~Init();
    static int TranslationUnits;
  };

  //! The registered vtkFLTKObjectFactory, on which the window class holds one reference.
  static vtkObjectFactory * Factory;

  Fl_VTK_Window(int x, int y, int w, int h, const char * label = nullptr);
  Fl_VTK_Window(int w, int h, const char * label = nullptr);
  Fl_VTK_Window(vtkRenderWindowInteractor * interactor, int x, int y, int w, int h, const char * label = nullptr);
  Fl_VTK_Window(vtkRenderWindowInteractor * interactor, int w, int h, const char * label = nullptr);
  Fl_VTK_Window(vtkRenderWindow * renderWindow, int x, int y, int w, int h, const char * label = nullptr);
  Fl_VTK_Window(vtkRenderWindow * renderWindow, int w, int h, const char * label = nullptr);
  ~Fl_VTK_Window() override;

  Fl_VTK_Window(const Fl_VTK_Window &) = delete;
  Fl_VTK_Window &
  operator=(const Fl_VTK_Window &) = delete;

  void
  draw() override;
  int
  handle(int event) override;
  void
  resize(int x, int y, int w, int h) override;
  void
  flush() override;
  //! Releases VTK's graphics resources while the context still exists: FLTK destroys it.
  void
  hide() override;

  //! Resizes the OpenGL window alone, without telling the interactor.
  virtual void
  resize_(int x, int y, int w, int h);

  virtual void
  SetInteractor(vtkRenderWindowInteractor * interactor);
  virtual vtkRenderWindowInteractor *
  GetInteractor();
  virtual void
  SetRenderWindow(vtkRenderWindow * renderWindow);
  virtual vtkRenderWindow *
  GetRenderWindow();
  virtual vtkRendererCollection *
  GetRenderers();
  virtual vtkRenderer *
  GetDefaultRenderer();
  virtual vtkCamera *
  GetDefaultCamera();
  virtual void
  AddViewProp(vtkProp * prop);
  virtual void
  RemovePropA(vtkProp * prop);
  virtual void
  DeleteAllActors();
  virtual const char *
  GetClassName();

  //! Forces the next make-current, then schedules a redraw.
  void
  Update();

  //! Traces through VTK's debug output when set and VTK's global warning display is on.
  void
  SetDebug(int debug)
  {
    Debug = debug;
  }
  int
  GetDebug() const
  {
    return Debug;
  }

  //! Finds an OpenGL mode FLTK can provide: the double-buffer, stereo and multisample wishes
  //! are tried from the richest down; the first two may be changed to what was found.
  static int
  desired_mode(int & doubleBuffer, int & stereo, int & multiSample);
  static const char *
  GetEventAsString(int event);
  static void
  ClassInitialize();
  static void
  ClassFinalize();

protected:
  //! A window that a render window makes for itself is owned by that render window: the window
  //! then holds its render window and interactor without references (or the two would keep
  //! each other alive), and the render window detaches it before deleting it.
  friend class vtkFLTKOpenGLRenderWindow;
  void
  BorrowReferences();
  void
  Detach();

private:
  void
  Fl_VTK_Window_(vtkRenderWindowInteractor * interactor);
  void
  Fl_VTK_Window_(vtkRenderWindow * renderWindow);
  //! GetDefaultRenderer's work, without its trace.
  vtkRenderer *
  DefaultRenderer();
  void
  SetEventInformation(int keyCode, int repeatCount, const char * keySym);
  //! handle()'s steps for an enabled interactor: `event` as the interactor's events; what handle()
  //! returns, or -1 when the interactor does not take the event and the window handles it as any.
  int
  PassToInteractor(int event);
  void
  PassButton(bool press);
  void
  PassKey(bool down);

  vtkRenderWindowInteractor * Interactor = nullptr;
  vtkRenderWindow *           RenderWindow = nullptr;
  vtkRenderer *               QueuedRenderer = nullptr;
  int                         Debug = 0;
  bool                        m_OwnsReferences = true;
};

static Fl_VTK_Window::Init FlVtkWindowInitInstance;

#endif
