#ifndef KELVIX_GUI_CONSOLEWIRING_H
#define KELVIX_GUI_CONSOLEWIRING_H

#include "gui/ViewerTypes.h"
#include "workspace/DataElements.h"
#include "workspace/VolumesContainer.h"

#include "widgets/ThreadsInput.h"

#include <FL/Fl_Browser.H>
#include <FL/Fl_Value_Output.H>
#include <FL/Fl_Value_Slider.H>

// What the frame hands every module controller (DTI, segmentation, filtering, basic operations) on top
// of its panel: the scalar and model lists with the model browser, the grey rows' slice sliders, the
// colour viewer, the progress bar with its "%" output and the "Threads" box. The frame wires it once at
// start-up; the controller keeps plain, non-owning pointers, and reads the thread count from the
// "Threads" box at each operation.
class ConsoleWiring
{
public:
  void
  SetModelDataBrowser(Fl_Browser * p)
  {
    m_ModelDataBrowser = p;
  }
  void
  SetSliders(Fl_Value_Slider ** p)
  {
    m_Sliders = p;
  }
  void
  SetVectorData(VolumesContainer<DataElementType> * p)
  {
    m_VectorData = p;
  }
  void
  SetVectorModelData(VolumesContainer<DataModelElementType> * p)
  {
    m_VectorModelData = p;
  }
  void
  SetImageColorViewer(ColorViewerType * p)
  {
    m_ImageColorViewer = p;
  }
  // The main progress bar and its "%" output, into which the operations report.
  void
  SetProgressSliders(fltk::ProgressBar * p)
  {
    m_ProgressBar = p;
  }
  void
  SetProgressCounter(Fl_Value_Output * p)
  {
    m_ProgressCounter = p;
  }
  // The main window's "Threads" box, read at each operation.
  void
  SetThreadsInput(Fl_Valuator * p)
  {
    m_ThreadsInput = p;
  }
  // The thread count of a controller used without the main window.
  void
  SetThreads(int v)
  {
    m_Threads = v;
  }
  // The thread count of the next operation: the "Threads" box's value when one is wired, else the count
  // set; at least 1 either way.
  unsigned int
  Threads() const
  {
    if (m_ThreadsInput)
      return kelvix::ThreadCountOf(*m_ThreadsInput);
    return m_Threads > 0 ? static_cast<unsigned int>(m_Threads) : 1u;
  }

  Fl_Browser *                             m_ModelDataBrowser = nullptr;
  Fl_Value_Slider **                       m_Sliders = nullptr;
  VolumesContainer<DataElementType> *      m_VectorData = nullptr;
  VolumesContainer<DataModelElementType> * m_VectorModelData = nullptr;
  ColorViewerType *                        m_ImageColorViewer = nullptr;
  fltk::ProgressBar *                      m_ProgressBar = nullptr;
  Fl_Value_Output *                        m_ProgressCounter = nullptr;
  Fl_Valuator *                            m_ThreadsInput = nullptr;
  int                                      m_Threads = 1;
};

#endif
