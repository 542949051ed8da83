// The operation frame the filtering and basic-operations controllers share: the volumes chosen in
// "Input 1" / "Input 2", one headless operation run under the operation guard with its progress on
// the main bar, and the result stored at the "Output" row.
#ifndef KELVIX_GUI_FILTERINGCONSOLEFRAME_H
#define KELVIX_GUI_FILTERINGCONSOLEFRAME_H

#include "filtering/FilteringOperations.h"
#include "gui/ViewerTypes.h"
#include "workspace/DataElements.h"
#include "workspace/VolumesContainer.h"

#include <functional>

class Fl_Choice;
class Fl_Value_Output;

namespace kelvix::gui
{
// What an operation needs of the main window; all plain pointers the main controller handed over.
struct OperationTargets
{
  VolumesContainer<DataElementType> * volumes = nullptr;
  Fl_Choice *                         output = nullptr; // "Output": "New" first, then the volumes
  fltk::ProgressBar *                 bar = nullptr;
  Fl_Value_Output *                   counter = nullptr;
  int                                 threads = 1;
};

// The image of the volume that `choice` ("Input 1" or "Input 2", named `name`) selects. When it
// selects none, or the volume holds no image, the user is told so and the result is null.
ScalarImageType::Pointer
ChosenVolume(const OperationTargets & targets, const Fl_Choice * choice, const char * name);

// Shows `fraction` (0 to 1) as a percentage in the counter and the bar. The toolkit may report from a
// worker thread; only a report on the user-interface thread touches the widgets (and lets FLTK
// handle pending events).
void
ShowProgress(const OperationTargets & targets, float fraction);

using ScalarOperation = std::function<ScalarImageType::Pointer(const kelvix::filtering::RunOptions &)>;

// Runs `operation` with the stored thread count and `progress` as its progress hook, under the
// operation guard (no second operation while one runs; an exception becomes one alert). A result is
// stored through the list's copyData at the "Output" row: "New" (or no selection) appends a volume,
// another row has its image replaced. Then the bar and the counter go back to 0. After a failure
// nothing is stored and both keep what they last showed. Returns whether a result was stored.
bool
RunInFrame(const OperationTargets &           targets,
           const std::function<void(float)> & progress,
           const ScalarOperation &            operation);

// The targets of a module controller (ModuleConsole over its panel), as the main controller wired it.
template<class TConsole>
OperationTargets
TargetsOf(const TConsole & console)
{
  return { console.m_VectorData,
           console.m_Destino,
           console.m_ProgressBar,
           console.m_ProgressCounter,
           static_cast<int>(console.Threads()) };
}

// `operation(input1, run)` on the "Input 1" volume, in the frame, with the console's OnProgress.
template<class TConsole, class TOperation>
void
RunOnInput1(TConsole & console, const TOperation & operation)
{
  const OperationTargets   targets = TargetsOf(console);
  ScalarImageType::Pointer input = ChosenVolume(targets, console.m_Op1, "Input 1");
  if (!input)
    return;
  RunInFrame(
    targets,
    [&console](float f) { console.OnProgress(f); },
    [&](const kelvix::filtering::RunOptions & run) { return operation(input.GetPointer(), run); });
}

// `operation(input1, input2, run)` on the "Input 1" and "Input 2" volumes, in the frame.
template<class TConsole, class TOperation>
void
RunOnInputs12(TConsole & console, const TOperation & operation)
{
  const OperationTargets   targets = TargetsOf(console);
  ScalarImageType::Pointer input1 = ChosenVolume(targets, console.m_Op1, "Input 1");
  if (!input1)
    return;
  ScalarImageType::Pointer input2 = ChosenVolume(targets, console.m_Op2, "Input 2");
  if (!input2)
    return;
  RunInFrame(
    targets,
    [&console](float f) { console.OnProgress(f); },
    [&](const kelvix::filtering::RunOptions & run) {
      return operation(input1.GetPointer(), input2.GetPointer(), run);
    });
}
} // namespace kelvix::gui

#endif
