#ifndef KELVIX_GUI_SEGMENTATIONCONSOLE_H
#define KELVIX_GUI_SEGMENTATIONCONSOLE_H

#include "gui/SegmentationGUI.h"

// Segmentation controller.
// The frame wires it once at start-up; it keeps plain, non-owning pointers and copies of the values
// it is given (the active row, the colour count and the thread count do not follow later changes).
class SegmentationConsole : public SegmentationGUI
{
public:
  SegmentationConsole(int x, int y, int w, int h, const char* label = nullptr)
    : SegmentationGUI(x, y, w, h, label)
  {}

  void SetNImagesCargadas(unsigned int& v) { m_NImagesCargadas = v; }
  void SetModelDataBrowser(Fl_Browser* p) { m_ModelDataBrowser = p; }
  void SetSliders(Fl_Value_Slider** p) { m_Sliders = p; }
  void SetImageViewer3D(Viewer3D* p) { m_ImageViewer3D = p; }
  void SetVectorData(VolumesContainer<DataElementType>* p) { m_VectorData = p; }
  void SetVectorModelData(VolumesContainer<DataModelElementType>* p) { m_VectorModelData = p; }
  void SetImageColorViewer(ColorViewerType* p) { m_ImageColorViewer = p; }
  void SetProgressSliders(fltk::ProgressBar* p) { m_ProgressSliders = p; }
  void SetProgressCounter(Fl_Value_Output* p) { m_ProgressCounter = p; }
  void SetThreads(int v) { m_Threads = v; }

  unsigned int m_NImagesCargadas = 0;
  Fl_Browser* m_ModelDataBrowser = nullptr;
  Fl_Value_Slider** m_Sliders = nullptr;
  Viewer3D* m_ImageViewer3D = nullptr;
  VolumesContainer<DataElementType>* m_VectorData = nullptr;
  VolumesContainer<DataModelElementType>* m_VectorModelData = nullptr;
  ColorViewerType* m_ImageColorViewer = nullptr;
  fltk::ProgressBar* m_ProgressSliders = nullptr;
  Fl_Value_Output* m_ProgressCounter = nullptr;
  int m_Threads = 1;
};

#endif
