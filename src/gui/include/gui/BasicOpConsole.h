#ifndef KELVIX_GUI_BASICOPCONSOLE_H
#define KELVIX_GUI_BASICOPCONSOLE_H

#include "gui/BasicOpGUI.h"
#include "gui/ModuleConsole.h"

// Basic-operations controller: each hook reads its parameter group, runs one operation on the
// "Input 1" volume (and "Input 2" for add and multiply) and stores the result at the "Output" row,
// or shows why it could not.
class BasicOpConsole : public ModuleConsole<BasicOpGUI>
{
public:
  using ModuleConsole<BasicOpGUI>::ModuleConsole;

  void
  ErodeFilter() override;
  void
  DilateFilter() override;
  void
  RelabelFilter() override;
  void
  RescaleFilter() override;
  void
  RelabelCompFilter() override;
  void
  MultiplyFilter() override;
  void
  AddFilter() override;
  void
  InvertFilter() override;
  void
  GradientFilter() override;

  // Progress (0 to 1) of the running filter, shown as a percentage in the main window's counter and
  // bar; reports from a worker thread do not touch the widgets.
  void
  OnProgress(float fraction);
};

#endif
