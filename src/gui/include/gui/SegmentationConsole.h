#ifndef KELVIX_GUI_SEGMENTATIONCONSOLE_H
#define KELVIX_GUI_SEGMENTATIONCONSOLE_H

#include "gui/ModuleConsole.h"
#include "gui/SegmentationGUI.h"

// Segmentation controller.
class SegmentationConsole : public ModuleConsole<SegmentationGUI>
{
public:
  using ModuleConsole<SegmentationGUI>::ModuleConsole;

  // The number of colour volumes at start-up, copied.
  void SetNImagesCargadas(unsigned int& v) { m_NImagesCargadas = v; }

  unsigned int m_NImagesCargadas = 0;
};

#endif
