// The main window's 3-D view drawn on request: its render window's finished frames are counted, so
// that a test waits for the frame it asked for (and reads that frame's pixels) rather than sleeping.
#ifndef KELVIX_TESTS_FRAME_VIEW3DFRAMES_H
#define KELVIX_TESTS_FRAME_VIEW3DFRAMES_H

#include <gtest/gtest.h>

#include "frame/BralokToolConsole.h"

#include "../testing/OffScreenWindows.h"

#include <FL/Fl.H>
#include <vtkCallbackCommand.h>
#include <vtkNew.h>
#include <vtkRenderWindow.h>

#include <chrono>
#include <functional>

namespace roads
{
// A base of the test desks. It outlives the console when listed before the base or member that owns
// the console, so no frame is counted into a destroyed object.
class View3DFrames
{
public:
  // Counts the frames of `console`'s 3-D view from now on: only the frames it is asked for, since no
  // other program's window can make it draw again.
  void
  CountFrames(BralokToolConsole & console)
  {
    kelvixtest::KeepWindowContentsOffScreen();
    m_Console = &console;
    m_OnRender->SetClientData(&m_Renders);
    m_OnRender->SetCallback([](vtkObject *, unsigned long, void * count, void *) { ++*static_cast<int *>(count); });
    console.m_Viewer3D->GetRenderWindow()->AddObserver(vtkCommand::EndEvent, m_OnRender);
  }

  // The 3-D view beside the slices ("3+1"), drawn at its new size, then its camera reset to show
  // the scene and drawn again, so that world positions project where the picture shows them.
  void
  ShowView()
  {
    m_Console->ViewMode3_1();
    Draw();
    m_Console->On3DResetView();
    Draw();
  }

  // Redraws and waits for the render window's frame.
  void
  Draw()
  {
    const int before = m_Renders;
    m_Console->m_Viewer3D->redraw();
    ASSERT_TRUE(WaitUntil([&] { return m_Renders > before; })) << "the 3-D view did not draw";
    Fl::check();
  }

  static bool
  WaitUntil(const std::function<bool()> & done)
  {
    // Software OpenGL under a loaded X server can take seconds for a frame.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(300);
    while (!done())
    {
      if (std::chrono::steady_clock::now() > deadline)
        return false;
      Fl::wait(0.01);
    }
    return true;
  }

private:
  int                        m_Renders = 0;
  BralokToolConsole *        m_Console = nullptr;
  vtkNew<vtkCallbackCommand> m_OnRender;
};
} // namespace roads

#endif
