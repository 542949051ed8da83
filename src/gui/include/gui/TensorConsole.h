#ifndef KELVIX_GUI_TENSORCONSOLE_H
#define KELVIX_GUI_TENSORCONSOLE_H

#include "gui/TensorGUI.h"

// DTI controller.
// The frame wires it once at start-up; it keeps plain, non-owning pointers and copies of the values
// it is given (the active row, the colour count and the thread count do not follow later changes).
class TensorConsole : public TensorGUI
{
public:
  TensorConsole(int x, int y, int w, int h, const char* label = nullptr)
    : TensorGUI(x, y, w, h, label)
  {}

  void SetModelDataBrowser(Fl_Browser* p) { m_ModelDataBrowser = p; }
  void SetDWIDataBrowser(Fl_Browser* p) { m_DWIDataBrowser = p; }
  void SetSliders(Fl_Value_Slider** p) { m_Sliders = p; }
  void SetVectorData(VolumesContainer<DataElementType>* p) { m_VectorData = p; }
  void SetVectorModelData(VolumesContainer<DataModelElementType>* p) { m_VectorModelData = p; }
  void SetVectorTensorData(VolumesContainer<DataTensorElementType>* p) { m_VectorTensorData = p; }
  void SetVectorDWIData(VolumesContainer<DataDWIElementType>* p) { m_VectorDWIData = p; }
  void SetObjectIndex(unsigned int* p) { m_ObjectIndex = p; }
  void SetImageColorViewer(ColorViewerType* p) { m_ImageColorViewer = p; }
  void SetImageOverlay(OverlayImageType* p) { m_ImageOverlay = p; }
  void SetPanelMessage(Fl_Double_Window* p) { m_PanelMessage = p; }
  void SetOrientationText(Fl_Text_Display* p) { m_OrientationText = p; }
  void SetOriginText(Fl_Text_Display* p) { m_OriginText = p; }
  void SetMinScalarRange(Fl_Value_Slider* p) { m_MinScalarRange = p; }
  void SetMaxScalarRange(Fl_Value_Slider* p) { m_MaxScalarRange = p; }

  Fl_Browser* m_ModelDataBrowser = nullptr;
  Fl_Browser* m_DWIDataBrowser = nullptr;
  Fl_Value_Slider** m_Sliders = nullptr;
  VolumesContainer<DataElementType>* m_VectorData = nullptr;
  VolumesContainer<DataModelElementType>* m_VectorModelData = nullptr;
  VolumesContainer<DataTensorElementType>* m_VectorTensorData = nullptr;
  VolumesContainer<DataDWIElementType>* m_VectorDWIData = nullptr;
  unsigned int* m_ObjectIndex = nullptr;
  ColorViewerType* m_ImageColorViewer = nullptr;
  OverlayImageType* m_ImageOverlay = nullptr;
  Fl_Double_Window* m_PanelMessage = nullptr;
  Fl_Text_Display* m_OrientationText = nullptr;
  Fl_Text_Display* m_OriginText = nullptr;
  Fl_Value_Slider* m_MinScalarRange = nullptr;
  Fl_Value_Slider* m_MaxScalarRange = nullptr;

  // Before the frame erases a model element: releases the glyph plane when the element selected in the
  // model browser is the glyph set of the current glyph calculation. No glyph calculation exists in
  // this build, so there is nothing to release.
  void DeleteGlyphCalc() {}

  // DTI operations the main window calls directly (menu actions, the DWI and tensor data panels).
  // Their bodies belong to the DTI module; until it is built they leave the workspace untouched and
  // EstimateTensor returns no volume, so that no caller adds an empty result.
  void FilterDWI(DWImagesType::Pointer& /*dwi*/) {}
  void EstimateTensor(DWImagesType::Pointer /*dwi*/, TensorImageType::Pointer& /*tensor*/,
                      ScalarImageType::Pointer& /*t2*/, bool /*mask*/)
  {}
  void ApplyMask(TensorImageType::Pointer& /*tensor*/) {}
  void InfoImagen() {}
  void GetComponentFromDWI(DWImagesType::Pointer /*dwi*/, unsigned int /*channel*/) {}
  void ProjectROIsFromFibers(vtkPolyData* /*fibers*/) {}

  bool seedsRegistered = false; // atlas seeds registered to the current tensor volume
  bool bruteForceDone = false;  // whole-volume tractography done for it
};

#endif
