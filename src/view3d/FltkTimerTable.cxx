/*
 * Keeps the FLTK timeouts that stand for a VTK interactor's timers, one record per timer. Create
 * schedules a timeout under a new platform id, and Destroy cancels one. Fire, run by FLTK,
 * reschedules a repeating timer or drops a one-shot record, then raises the VTK timer event on the
 * owner. Each record is owned by the map, and its address is the data FLTK hands back to Fire.
 */
#include "view3d/FltkTimerTable.h"

#include <FL/Fl.H>
#include <vtkCommand.h>
#include <vtkRenderWindowInteractor.h>

FltkTimerTable::~FltkTimerTable() { Clear(); }

void
FltkTimerTable::Clear()
{
  // Each pending timeout is cancelled before its record is freed, because FLTK still holds the
  // record's address as the data it would pass to Fire.
  for (auto & entry : m_Timers)
    Fl::remove_timeout(Fire, entry.second.get());
  m_Timers.clear();
}

int
FltkTimerTable::Create(int vtkTimerId, bool repeating, unsigned long milliseconds)
{
  // Platform ids come from a counter that only increases, so an id is not reused while the table
  // lives. Milliseconds become seconds for FLTK: 250 becomes 0.25.
  auto timer = std::make_unique<Timer>();
  timer->Table = this;
  timer->VTKTimerId = vtkTimerId;
  timer->PlatformId = m_NextPlatformId++;
  timer->Repeating = repeating;
  timer->Seconds = static_cast<double>(milliseconds) / 1000.0;
  // The address is taken before the move empties timer. The map entry keeps the record alive until
  // Destroy, Clear or a one-shot Fire erases it.
  Timer * raw = timer.get();
  m_Timers[raw->PlatformId] = std::move(timer);
  Fl::add_timeout(raw->Seconds, Fire, raw);
  return raw->PlatformId;
}

// Returns 1 after cancelling and freeing a known timer. Returns 0 for an unknown id, including a
// one-shot timer that has already fired.
int
FltkTimerTable::Destroy(int platformId)
{
  auto found = m_Timers.find(platformId);
  if (found == m_Timers.end())
    return 0;
  Fl::remove_timeout(Fire, found->second.get());
  m_Timers.erase(found);
  return 1;
}

void
FltkTimerTable::Fire(void * data)
{
  // Owner and id are copied out first: erasing a one-shot record below frees timer, and the event
  // is then raised from these copies.
  auto *                      timer = static_cast<Timer *>(data);
  vtkRenderWindowInteractor * owner = timer->Table->m_Owner;
  int                         vtkTimerId = timer->VTKTimerId;
  if (timer->Repeating)
    Fl::repeat_timeout(timer->Seconds, Fire, timer);
  else
    timer->Table->m_Timers.erase(timer->PlatformId); // the record is gone from here on
  // Timer events reach VTK observers only while the interactor is enabled; a repeating timer keeps
  // being rescheduled meanwhile.
  if (owner->GetEnabled())
    owner->InvokeEvent(vtkCommand::TimerEvent, &vtkTimerId);
}
