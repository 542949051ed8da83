#ifndef view3d_vtkFLTKRenderWindowInteractor_h
#define view3d_vtkFLTKRenderWindowInteractor_h

#include <vtkCommand.h>
#include <vtkRenderWindowInteractor.h>

#include "view3d/FltkTimerTable.h"

class Fl_VTK_Window;
class Fl_Window;

//! Ends the interactor's event loop when the interactor raises VTK's exit event: hides every
//! shown FLTK window, so that Fl::run() returns.
class vtkFLTKBreakLoop : public vtkCommand
{
public:
  static vtkFLTKBreakLoop *
  New()
  {
    return new vtkFLTKBreakLoop;
  }
  void
  Execute(vtkObject * caller, unsigned long eventId, void * callData) override;
};

//! The VTK render-window interactor paired with an Fl_VTK_Window and vtkFLTKOpenGLRenderWindow.
//!
//! The window translates FLTK events and raises them on this interactor. Timers are FLTK
//! timeouts, delivered by FLTK's event loop on the user-interface thread.
class vtkFLTKRenderWindowInteractor : public vtkRenderWindowInteractor
{
public:
  static vtkFLTKRenderWindowInteractor *
  New();
  vtkTypeMacro(vtkFLTKRenderWindowInteractor, vtkRenderWindowInteractor);
  void
  PrintSelf(ostream & os, vtkIndent indent) override;

  //! Binds the render window and the FLTK window and enables the interactor. Runs from the
  //! window's first draw(), or from the render window's first render.
  void
  Initialize() override;
  //! Runs FLTK's event loop until no window is shown (the system runs Fl::run() itself).
  void
  Start() override;

  //! The legacy timer pair: one 0.01 s FLTK timeout per call.
  int
  CreateTimer(int timerType) override;
  int
  DestroyTimer() override;
  using vtkRenderWindowInteractor::DestroyTimer;
  void
  GetMousePosition(int * x, int * y) override;

  virtual void
  SetWidget(Fl_VTK_Window * window);
  Fl_VTK_Window *
  GetWidget() const
  {
    return Top;
  }
  virtual void
  SetTopLevelShell(Fl_Window * window);
  Fl_Window *
  GetTopLevelShell() const
  {
    return TopLevelShell;
  }
  vtkGetMacro(OwnTop, int);

  void
  SetExitObserver(vtkCommand * observer);
  vtkCommand *
  GetExitObserver() const
  {
    return ExitObserver;
  }
  void
  SetExitObserverToDefault();

  //! The FLTK timeout callback of the legacy timers.
  static void
  TimerCallback(void * interactor);
  void
  Timer(void * interactor);
  void
  OnTimer();

  //! Number of FLTK timeouts armed for VTK timers and not yet expired or destroyed.
  int
  GetNumberOfPendingTimers() const
  {
    return m_Timers.Size();
  }

protected:
  vtkFLTKRenderWindowInteractor();
  ~vtkFLTKRenderWindowInteractor() override;

  int
  InternalCreateTimer(int timerId, int timerType, unsigned long duration) override;
  int
  InternalDestroyTimer(int platformTimerId) override;

  Fl_VTK_Window * Top = nullptr;
  Fl_Window *     TopLevelShell = nullptr;
  int             OwnTop = 0;
  vtkCommand *    ExitObserver = nullptr;

private:
  vtkFLTKRenderWindowInteractor(const vtkFLTKRenderWindowInteractor &) = delete;
  void
  operator=(const vtkFLTKRenderWindowInteractor &) = delete;

  FltkTimerTable m_Timers{ this };
};

#endif
