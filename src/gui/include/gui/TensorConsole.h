#ifndef KELVIX_GUI_TENSORCONSOLE_H
#define KELVIX_GUI_TENSORCONSOLE_H

#include "gui/TensorGUI.h"

// ---- Tractography: includes
#include "tractography/FiberBundle.h"

#include <memory>
#include <string>
#include <vector>

namespace kelvix
{
class WholeVolumeTractography;
struct FiberMeasuresResult;
struct TractographyParameters;
} // namespace kelvix
class vtkPolyData;
// ---- end of the tractography includes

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

  bool seedsRegistered = false; // atlas seeds registered to the current tensor volume
  bool bruteForceDone = false;  // whole-volume tractography done for it

  // ---- Tractography: seeded and whole-volume runs, region selections, bundle editing, colours and
  // measures (TensorConsoleFibers*.cxx). Each operation throws itk::ExceptionObject with a clear
  // message on bad input (no tensor volume, no labelled voxel, an overlay of another size, a bundle
  // without fibres) before it changes anything; the panels' callbacks show it in an alert.

  // Seeded and whole-volume tractography, region selections (TensorConsoleFibers.cxx).
  void RungeKuttaTractography() override;
  void BruteForceTractography() override;
  void SelectFiberTracts(int label) override;
  void SelectFiberTractsConnection(int roi1, int roi2, std::vector<int> excluded) override;
  void SelectAutoFiberTracts(int tract) override;
  // The fixed colour of a seed label into the "R", "G", "B" sliders; other labels leave them.
  void GetColorFromSeed(unsigned int label);

  // Colours of the selected model (TensorConsoleFibersColor.cxx).
  void SetFibersColor(int mode) override;

  // Editing in place: the model's own poly data takes over the edited bundle, so its actor shows the
  // edit at the next redraw (TensorConsoleFibersEdit.cxx). `kind` is the model's kind: fibre
  // bundles are cut by voxel index, other models clipped by the 3-D view's slice plane of the axis.
  void CutFibers(vtkPolyData* bundle, int axis, int slice, int side, int kind);
  void RemoveLargeFibers(vtkPolyData* bundle, float factor);
  void ResizeLargeFibers(vtkPolyData* bundle, float factor);
  void RetainNearbyFibers(vtkPolyData* bundle, float factor, int label);
  void OrderFibersCoronal(vtkPolyData* bundle, int slice);
  void OrderFibersCoronal2(vtkPolyData* bundle, int slice);
  void ProjectROIsFromFibers(vtkPolyData* bundle);

  // Measures of the selected bundle (TensorConsoleFibersMeasures.cxx). With `save`, the measures
  // file named by m_FileName is written (emptied once per save); an empty name writes nothing.
  void ComputeFiberMeasures(bool save) override;
  // FA statistics into the "FA" and "Number of Fibers" displays; with `profile`, "Profile.txt".
  void ComputeFibersFA(vtkPolyData* bundle, bool profile, bool save);
  // Distance to the sagittal plane of `slice` and extent across the axial `slice`, in the tensor
  // volume's geometry; both write their lines to standard output.
  void ComputeSagitalDistance(vtkPolyData* bundle, int slice);
  void ComputeFibersExtension(vtkPolyData* bundle, int slice);
  // The "Fibers" group's checks of the measures sub-panel as kelvix::FiberMeasureFlags.
  unsigned int FiberMeasureSelection() const;

  // The last whole-volume run; it belongs to the tensor volume it was computed on, and seeded runs
  // leave it alone.
  std::shared_ptr<const kelvix::WholeVolumeTractography> tractography;
  kelvix::SeedList          seedPoints;      // the seeds of the last seeded run
  OverlayImageType::Pointer fiberVisitImage; // marks of the fibres' voxels (bundle number or label)
  std::string               profileFileName = "Profile.txt"; // in the working folder

private:
  // The tensor element selected in the tensor browser, or null.
  DataTensorElementType* SelectedTensorElement() const;
  // The same, or an exception "No tensor volume selected".
  DataTensorElementType& RequireSelectedTensor() const;
  DataModelElementType*  SelectedModelElement() const;
  kelvix::TractographyParameters PanelTractographyParameters() const;
  // Appends a bundle to the model list as "Streamline <n> <tensor name>" and shows it as tubes in the
  // colour of the "R", "G", "B" sliders (after GetColorFromSeed(colorLabel) when `colorFromSeed`).
  void PublishBundle(vtkPolyData* bundle, const std::string& tensorName, bool colorFromSeed, unsigned int colorLabel);
  // The text buffers of the measures window, from a computed result.
  void ShowFiberMeasureTexts(const kelvix::FiberMeasuresResult& result);

public:
  // ---- end of the tractography block
};

#endif
