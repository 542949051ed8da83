#ifndef view3d_vtkFlRenderWindowInteractor_h
#define view3d_vtkFlRenderWindowInteractor_h

#include <vtkRenderWindowInteractor.h>

#include <FL/Fl_Gl_Window.H>

#include "view3d/FltkTimerTable.h"

//! An FLTK OpenGL widget that is at the same time a VTK render-window interactor: the frame of
//! the volume viewer's window.
//!
//! The widget belongs to FLTK's widget tree (its parent deletes it); its VTK reference count is
//! not what ends its life. Its render window draws into it from draw(), with the widget's context
//! current; FLTK's event loop is the program's loop, so Start() only reports an error.
class vtkFlRenderWindowInteractor
    : public Fl_Gl_Window
    , public vtkRenderWindowInteractor
{
public:
  //! Plain construction, no object-factory lookup.
  static vtkFlRenderWindowInteractor *
  New();
  vtkTypeMacro(vtkFlRenderWindowInteractor, vtkRenderWindowInteractor);

  vtkFlRenderWindowInteractor();
  vtkFlRenderWindowInteractor(int x, int y, int w, int h, const char * label = "");
  ~vtkFlRenderWindowInteractor() override;

  vtkFlRenderWindowInteractor(const vtkFlRenderWindowInteractor &) = delete;
  vtkFlRenderWindowInteractor &
  operator=(const vtkFlRenderWindowInteractor &) = delete;

  //! The interactor's render window, sized to the widget.
  void
  SetRenderWindow(vtkRenderWindow * renderWindow);

  void
  Initialize() override;
  void
  Enable() override;
  void
  Disable() override;
  void
  Start() override;
  void
  UpdateSize(int w, int h) override;
  int
  CreateTimer(int timerType) override;
  int
  DestroyTimer() override;
  using vtkRenderWindowInteractor::DestroyTimer;
  void
  TerminateApp() override
  {}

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

  void
  OnTimer();

  //! Number of FLTK timeouts armed for VTK timers and not yet expired or destroyed.
  int
  GetNumberOfPendingTimers() const
  {
    return m_Timers.Size();
  }

protected:
  int
  InternalCreateTimer(int timerId, int timerType, unsigned long duration) override;
  int
  InternalDestroyTimer(int platformTimerId) override;

private:
  FltkTimerTable m_Timers{ this };
};

//! The FLTK timeout callback of the widget's timers.
void
OnTimerGlobal(void * widget);

#endif
