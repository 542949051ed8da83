#ifndef KELVIX_GUI_MODULECONSOLE_H
#define KELVIX_GUI_MODULECONSOLE_H

#include "gui/ViewerTypes.h"
#include "workspace/DataElements.h"
#include "workspace/VolumesContainer.h"

#include <FL/Fl_Browser.H>
#include <FL/Fl_Value_Output.H>
#include <FL/Fl_Value_Slider.H>

// What the frame hands every image-module controller (segmentation, filtering, basic operations) on top
// of its panel `TGUI`. The frame wires it once at start-up; the controller keeps plain, non-owning
// pointers and a copy of the thread count (later changes of the "Threads" input do not reach it).
template <class TGUI>
class ModuleConsole : public TGUI
{
public:
  ModuleConsole(int x, int y, int w, int h, const char* label = nullptr)
    : TGUI(x, y, w, h, label)
  {}

  void SetModelDataBrowser(Fl_Browser* p) { m_ModelDataBrowser = p; }
  void SetSliders(Fl_Value_Slider** p) { m_Sliders = p; }
  void SetImageViewer3D(Viewer3D* p) { m_ImageViewer3D = p; }
  void SetVectorData(VolumesContainer<DataElementType>* p) { m_VectorData = p; }
  void SetVectorModelData(VolumesContainer<DataModelElementType>* p) { m_VectorModelData = p; }
  void SetImageColorViewer(ColorViewerType* p) { m_ImageColorViewer = p; }
  void SetProgressSliders(fltk::ProgressBar* p) { m_ProgressSliders = p; }
  void SetProgressCounter(Fl_Value_Output* p) { m_ProgressCounter = p; }
  void SetThreads(int v) { m_Threads = v; }

  Fl_Browser*                              m_ModelDataBrowser = nullptr;
  Fl_Value_Slider**                        m_Sliders = nullptr;
  Viewer3D*                                m_ImageViewer3D = nullptr;
  VolumesContainer<DataElementType>*       m_VectorData = nullptr;
  VolumesContainer<DataModelElementType>*  m_VectorModelData = nullptr;
  ColorViewerType*                         m_ImageColorViewer = nullptr;
  fltk::ProgressBar*                       m_ProgressSliders = nullptr;
  Fl_Value_Output*                         m_ProgressCounter = nullptr;
  int                                      m_Threads = 1;
};

#endif
