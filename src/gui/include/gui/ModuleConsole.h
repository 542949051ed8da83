#ifndef KELVIX_GUI_MODULECONSOLE_H
#define KELVIX_GUI_MODULECONSOLE_H

#include "gui/ConsoleWiring.h"

#include <vector>

class Fl_Widget;

// What the frame hands every image-module controller (segmentation, filtering, basic operations) on top
// of its panel `TGUI`: the wiring all module controllers share, and the 3-D view (the DTI panel holds
// its own).
template<class TGUI>
class ModuleConsole
    : public TGUI
    , public ConsoleWiring
{
public:
  ModuleConsole(int x, int y, int w, int h, const char * label = nullptr)
      : TGUI(x, y, w, h, label)
  {}

  void
  SetImageViewer3D(Viewer3D * p)
  {
    m_ImageViewer3D = p;
  }

  // The panel's controls that open a file window: while a file is read, the frame makes them inactive
  // (a name chosen meanwhile could not be read) and active again after. None, unless the panel says.
  virtual std::vector<Fl_Widget *>
  FileControls()
  {
    return {};
  }

  Viewer3D * m_ImageViewer3D = nullptr;
};

#endif
