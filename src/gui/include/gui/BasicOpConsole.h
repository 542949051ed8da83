#ifndef KELVIX_GUI_BASICOPCONSOLE_H
#define KELVIX_GUI_BASICOPCONSOLE_H

#include "gui/ModuleConsole.h"
#include "gui/BasicOpGUI.h"

// Basic-operations controller.
class BasicOpConsole : public ModuleConsole<BasicOpGUI>
{
public:
  using ModuleConsole<BasicOpGUI>::ModuleConsole;
};

#endif
