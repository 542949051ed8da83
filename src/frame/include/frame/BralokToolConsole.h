#ifndef KELVIX_FRAME_BRALOKTOOLCONSOLE_H
#define KELVIX_FRAME_BRALOKTOOLCONSOLE_H

#include "gui/BralokToolGUI.h"

#include <itkCommand.h>

#include <string>

// The main controller: wires the main window to the workspace lists and the module controllers once,
// at construction, and gives the window's hooks their bodies.
class BralokToolConsole : public BralokToolGUI
{
public:
  static constexpr unsigned int NumberOfFormatPatterns = 10;

  BralokToolConsole();
  ~BralokToolConsole() override;

  void Quit() override;

  // Progress observer of the readers and filters the controller runs: writes the percentage into
  // the "%" output and the progress bar and lets the window repaint. Reports from a worker thread are
  // only remembered (FLTK may only be touched from the user-interface thread).
  void OnProgress(itk::Object* caller, const itk::EventObject& event);

  // A command calling OnProgress, to attach to a reader or filter for one operation.
  itk::MemberCommand<BralokToolConsole>::Pointer MakeProgressCommand();

  // File-name extension lists of the scalar and tensor format rows, for format detection.
  std::string scalarFormatPatterns[NumberOfFormatPatterns];
  std::string tensorFormatPatterns[NumberOfFormatPatterns];

  // ---- Viewer rows: distribution, layouts, viewer controls, delete and rename (ConsoleRows.cxx)

  // ---- Files: opening, saving, DWI sets, tensors, models and fibres (ConsoleFiles.cxx)

private:
  void WireModuleControllers();
  void FillRunTimeMenus();
};

#endif
