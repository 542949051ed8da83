#ifndef KELVIX_VIEW3D_FLTKTIMERTABLE_H
#define KELVIX_VIEW3D_FLTKTIMERTABLE_H

#include <map>
#include <memory>

class vtkRenderWindowInteractor;

// VTK's interactor timers as FLTK timeouts: each VTK timer becomes one timeout that fires a
// TimerEvent (with the VTK timer id) on its interactor while the interactor is enabled. One-shot
// timers forget themselves when they fire; the table removes every pending timeout when it goes.
class FltkTimerTable
{
public:
  explicit FltkTimerTable(vtkRenderWindowInteractor * owner)
      : m_Owner(owner)
  {}
  ~FltkTimerTable();

  FltkTimerTable(const FltkTimerTable &) = delete;
  FltkTimerTable &
  operator=(const FltkTimerTable &) = delete;

  // Returns the platform id VTK keeps for the timer.
  int
  Create(int vtkTimerId, bool repeating, unsigned long milliseconds);
  // 1 when the timer existed, 0 otherwise.
  int
  Destroy(int platformId);
  void
  Clear();
  int
  Size() const
  {
    return static_cast<int>(m_Timers.size());
  }

private:
  struct Timer
  {
    FltkTimerTable * Table;
    int              VTKTimerId;
    int              PlatformId;
    bool             Repeating;
    double           Seconds;
  };
  static void
  Fire(void * timer);

  vtkRenderWindowInteractor *           m_Owner;
  std::map<int, std::unique_ptr<Timer>> m_Timers;
  int                                   m_NextPlatformId = 1;
};

#endif
