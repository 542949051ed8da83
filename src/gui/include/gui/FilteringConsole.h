#ifndef KELVIX_GUI_FILTERINGCONSOLE_H
#define KELVIX_GUI_FILTERINGCONSOLE_H

#include "gui/ModuleConsole.h"
#include "gui/FilteringGUI.h"

// Filtering controller.
class FilteringConsole : public ModuleConsole<FilteringGUI>
{
public:
  using ModuleConsole<FilteringGUI>::ModuleConsole;

  // The number of colour volumes at start-up, copied.
  void SetNImagesCargadas(unsigned int& v) { m_NImagesCargadas = v; }

  unsigned int m_NImagesCargadas = 0;
};

#endif
