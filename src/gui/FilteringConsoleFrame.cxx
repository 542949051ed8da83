#include "FilteringConsoleFrame.h"

#include "widgets/OperationGuard.h"
#include "widgets/ProgressBar.h"
#include "widgets/ProgressDisplay.h"

#include <FL/Fl_Choice.H>
#include <FL/Fl_Value_Output.H>

#include <string>

namespace kelvix::gui
{
ScalarImageType::Pointer
ChosenVolume(const OperationTargets & targets, const Fl_Choice * choice, const char * name)
{
  const int row = choice ? choice->value() : -1;
  if (!targets.volumes || row < 0 || static_cast<std::size_t>(row) >= targets.volumes->size())
  {
    kelvix::ShowAlert(std::string("Choose the input volume in \"") + name + "\"");
    return nullptr;
  }
  ScalarImageType::Pointer image = (*targets.volumes)[static_cast<std::size_t>(row)].image;
  if (!image || !image->GetBufferPointer())
  {
    kelvix::ShowAlert(std::string("The \"") + name + "\" volume holds no image");
    return nullptr;
  }
  return image;
}

void
ShowProgress(const OperationTargets & targets, float fraction)
{
  // The product in single precision, as the filters report it.
  kelvix::ProgressDisplay(targets.bar, targets.counter).Show(100.0f * fraction);
}

bool
RunInFrame(const OperationTargets &           targets,
           const std::function<void(float)> & progress,
           const ScalarOperation &            operation)
{
  bool stored = false;
  kelvix::RunOperation([&] {
    kelvix::filtering::RunOptions run;
    run.workUnits = targets.threads > 0 ? static_cast<unsigned>(targets.threads) : 1u;
    run.progress = progress;
    ScalarImageType::Pointer result = operation(run);
    if (!result || !targets.volumes)
      return;
    // The row is read now, not before the run: progress reports let the user act meanwhile. "New"
    // (row 0) gives an index past any list, and so does no selection: both append.
    const int row = targets.output ? targets.output->value() : -1;
    targets.volumes->copyData(static_cast<unsigned>(row - 1), result);
    stored = true;
    if (targets.bar)
      targets.bar->value(0);
    if (targets.counter)
      targets.counter->value(0);
  });
  return stored;
}
} // namespace kelvix::gui
