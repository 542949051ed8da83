#ifndef KELVIX_GUI_FILTERINGCONSOLE_H
#define KELVIX_GUI_FILTERINGCONSOLE_H

#include "gui/FilteringGUI.h"
#include "gui/ModuleConsole.h"

// Filtering controller: each hook reads its parameter group, runs one filtering operation on the
// "Input 1" volume and stores the result at the "Output" row, or shows why it could not.
class FilteringConsole : public ModuleConsole<FilteringGUI>
{
public:
  FilteringConsole(int x, int y, int w, int h, const char * label = nullptr);

  // The number of colour volumes at start-up, copied.
  void
  SetNImagesCargadas(unsigned int & v)
  {
    m_NImagesCargadas = v;
  }

  void
  GaussianFilter() override;
  void
  MedianFilter() override;
  void
  CurvatureAnisotropicFilter() override;
  void
  GradientDiffusionFilter() override;
  void
  BilateralFilter() override;
  void
  MeanFilter() override;
  void
  WienerFilter() override;
  void
  ASRFilter() override;
  void
  SRADFilter() override;
  void
  ABSValDifFilter() override;
  void
  CannyFilter() override;
  void
  ZeroEdgeFilter() override;
  void
  DPADFilter() override;
  void
  OnTipoFiltroWienerChange() override;
  void
  OnTipoFiltradoChange() override;

  // |Input 1|; no widget calls it.
  void
  ABSFilter();

  // Progress (0 to 1) of the running filter, shown as a percentage in the main window's counter and
  // bar; reports from a worker thread do not touch the widgets.
  void
  OnProgress(float fraction);

  unsigned int m_NImagesCargadas = 0;
  // Index of the item last picked in the Wiener "Filter type" choice. Until the user picks one the
  // choice stands on its hidden "Choose..." and the filter runs in its own default mode, "Anisotropic".
  int m_TipoFiltroWiener = 2;
  // Index of the item last picked in the curvature group's "Filtering" choice (which offers none).
  int m_TipoFiltrado = 0;
};

#endif
