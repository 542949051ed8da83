#ifndef KELVIX_GUI_TENSORCONSOLE_H
#define KELVIX_GUI_TENSORCONSOLE_H

#include "gui/ConsoleWiring.h"
#include "gui/TensorGUI.h"

#include "dti/DWIToTensor.h"

// ---- Tractography: includes
#include "tractography/FiberBundle.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kelvix
{
class WholeVolumeTractography;
struct FiberMeasuresResult;
struct TractographyParameters;
} // namespace kelvix
class vtkActor;
class vtkPolyData;
// ---- end of the tractography includes

// ---- Atlas tracts and back-trace: declarations
namespace kelvix
{
class AtlasTracts;
class AtlasTractsError;
struct AutoTractOptions;
struct AutoTractsResult;
namespace tractography
{
class BackTraceRoad;
}
} // namespace kelvix
// ---- end of the atlas declarations

#include <itkSmartPointer.h>

namespace itk
{
class EventObject;
class Object;
class ProcessObject;
} // namespace itk
class GlyphCalculation;
struct GlyphProperties;

// DTI controller: the DTI panel with the code behind its buttons, and the DTI operations that the main
// window calls directly (DWI denoising, tensor estimation, DWI channels, the tensor mask).
// The frame wires it once at start-up, with what every module controller takes (ConsoleWiring) and the
// DTI's own lists and windows; it keeps plain, non-owning pointers and a copy of the active row (which
// does not follow later changes). Operations run inside the caller's operation guard; their exceptions
// reach the caller, which alerts them once.
class TensorConsole
    : public TensorGUI
    , public ConsoleWiring
{
public:
  TensorConsole(int x, int y, int w, int h, const char * label = nullptr);
  ~TensorConsole() override;

  // ---- Wiring (TensorConsole.cxx)

  void
  SetDWIDataBrowser(Fl_Browser * p)
  {
    m_DWIDataBrowser = p;
  }
  void
  SetVectorTensorData(VolumesContainer<DataTensorElementType> * p)
  {
    m_VectorTensorData = p;
  }
  void
  SetVectorDWIData(VolumesContainer<DataDWIElementType> * p)
  {
    m_VectorDWIData = p;
  }
  void
  SetObjectIndex(unsigned int * p)
  {
    m_ObjectIndex = p;
  }
  // The workspace's overlay, which the user paints; "Load ROI" and the automatic tracts put their
  // labels in its place until the next study.
  void
  SetImageOverlay(OverlayImageType * p)
  {
    m_ImageOverlay = m_PaintedOverlay = p;
  }
  void
  SetPanelMessage(Fl_Double_Window * p)
  {
    m_PanelMessage = p;
  }
  void
  SetOrientationText(Fl_Text_Display * p)
  {
    m_OrientationText = p;
  }
  void
  SetOriginText(Fl_Text_Display * p)
  {
    m_OriginText = p;
  }
  void
  SetMinScalarRange(Fl_Value_Slider * p)
  {
    m_MinScalarRange = p;
  }
  void
  SetMaxScalarRange(Fl_Value_Slider * p)
  {
    m_MaxScalarRange = p;
  }
  // The "Message" window's third display, where the noise level of the last denoising is written.
  void
  SetNoiseText(Fl_Text_Display * p)
  {
    m_NoiseText = p;
  }

  Fl_Browser *                              m_DWIDataBrowser = nullptr;
  VolumesContainer<DataTensorElementType> * m_VectorTensorData = nullptr;
  VolumesContainer<DataDWIElementType> *    m_VectorDWIData = nullptr;
  unsigned int *                            m_ObjectIndex = nullptr;
  OverlayImageType *                        m_ImageOverlay = nullptr;
  OverlayImageType *                        m_PaintedOverlay = nullptr;
  Fl_Double_Window *                        m_PanelMessage = nullptr;
  Fl_Text_Display *                         m_OrientationText = nullptr;
  Fl_Text_Display *                         m_OriginText = nullptr;
  Fl_Value_Slider *                         m_MinScalarRange = nullptr;
  Fl_Value_Slider *                         m_MaxScalarRange = nullptr;
  Fl_Text_Display *                         m_NoiseText = nullptr;

  // Progress observer of the DTI filters: the filter's progress in percent into the progress bar and
  // the "%" output, then a round of pending events (from the user-interface thread only).
  void
  OnProgress(itk::Object * caller, const itk::EventObject & event);
  // The orientation and origin of the selected tensor volume in the "Message" window; an exception
  // "No tensor volume selected" when none is.
  void
  InfoImagen();
  // A load cleared the workspace: what was made for the volumes it held goes with them (the atlas
  // labels and their registration, the whole-volume run, the seeds, the fibre marks, the back-trace
  // paths, the glyph plane, the texts of the measure windows), and the fibre operations read the
  // painted overlay again.
  void
  ForgetStudy();

  // ==== DWI sets, tensors, maps and masks (TensorConsoleDTI.cxx)

  // Denoises `dwi` with the "Filter DWI" values and makes `dwi` refer to the denoised set; the set it
  // referred to before is left as it was. A set without air around the object is not denoised: the
  // user is told once (see WithoutBackground) and `dwi` stays.
  void
  FilterDWI(DWImagesType::Pointer & dwi);
  // The tensor volume and the T2 volume of `dwi`; with `mask` only the voxels of the automatic mask
  // are fitted (every voxel of a set without air around the object).
  void
  EstimateTensor(DWImagesType::Pointer      dwi,
                 TensorImageType::Pointer & tensor,
                 ScalarImageType::Pointer & t2,
                 bool                       mask);
  // Channel `channel` of the DWI set selected in the DWI browser (the first argument is not read) as a
  // new scalar volume "Component_%02d", shown in the panel's grey row.
  void
  GetComponentFromDWI(DWImagesType::Pointer dwi, unsigned int channel);
  // Measure `type` (0 FA, 1 RA, 2-4 eigenvalues, 5 MD, 6-11 components, 12-14 Cl, Cp, Cs) of the
  // selected tensor volume as the scalar volume "<tensor>_<name>", shown in grey row `viewer`.
  void
  ComputeScalarValue(unsigned int type, const char * name, unsigned int viewer) override;
  // The principal direction weighted by FA of the selected tensor volume, in the colour row, on the
  // slice a grey row shows of the tensor's maps (else the middle slice), with the colour row brought
  // on screen.
  void
  ColorOrientation() override;
  // Brings the colour row on screen when the layout hides it; the frame sets it.
  std::function<void()> showColorRow;
  // Masks `tensor` in place with the scalar volume selected in the scalar browser.
  void
  ApplyMask(TensorImageType::Pointer & tensor);
  void
  Mascara(TensorImageType::Pointer tensor, ScalarImageType::Pointer mask) override;
  // True for a set found without air around the object: its noise and mask cannot be read from it.
  static bool
  WithoutBackground(const DWImagesType * set);

  // The road's settings from the "Filter DWI" values, for `set` (a set known to have no background is
  // neither denoised nor masked).
  kelvix::dti::DWIToTensorParameters
  DWIParameters(const DWImagesType * set) const;
  // The road on `set` with the thread count and the progress bar; the noise text and the alert of a set
  // without background are shown, also when a later step fails (its error then reaches the caller).
  kelvix::dti::DWIToTensorResult
  RunDWIToTensor(DWImagesType * set, const kelvix::dti::DWIToTensorParameters & parameters);

  // The noise sigma with which the last denoising ran (0 before any) and the channel it was read from.
  double       lastNoiseSigma = 0.0;
  unsigned int lastNoiseChannel = 0;
  // The threads the last step of the last road ran with.
  unsigned int lastThreads = 0;

  // ==== Colour-orientation index (TensorConsoleColorIndex.cxx)

  // The colour orientation of the selected tensor volume as a grey volume of hue indices
  // (RGBToIndex), shown in grey row 0; it joins no list.
  void
  ColorOrientation2();
  // The hue index of a colour triple in 0 .. 252/256 (0 for grey), and a coarser code r 16 + g 4 + b.
  void
  RGBToIndex(double r, double g, double b, double & index) const;
  double
  RGBToIndex2(double r, double g, double b) const;

  // ==== Glyphs (TensorConsoleGlyphs.cxx)

  void
  DoGlyphs() override;
  void
  UpdateGlyphs() override;
  void
  SetGlyphSlice(int axis, int slice) override;
  void
  SetFilterValue(int on, int mode, float threshold) override;
  // Before the frame erases the selected model: releases the glyph plane when that model is the glyph
  // set of the current glyph calculation.
  void
  DeleteGlyphCalc();
  // The glyph calculation of the newest glyph set (identifiers -1 before any).
  std::unique_ptr<GlyphCalculation> glyphCalculation;

  // ==== Fibre operations (tractography)

  bool seedsRegistered = false; // atlas seeds registered to the current tensor volume
  bool bruteForceDone = false;  // whole-volume tractography done for it

  // ---- Tractography: seeded and whole-volume runs, region selections, bundle editing, colours and
  // measures (TensorConsoleFibers*.cxx). Each operation throws itk::ExceptionObject with a clear
  // message on bad input (no tensor volume, no labelled voxel, an overlay of another size, a bundle
  // without fibres) before it changes anything; the panels' callbacks show it in an alert.

  // Seeded and whole-volume tractography, region selections (TensorConsoleFibers.cxx).
  void
  RungeKuttaTractography() override;
  void
  BruteForceTractography() override;
  void
  SelectFiberTracts(int label) override;
  void
  SelectFiberTractsConnection(int roi1, int roi2, std::vector<int> excluded) override;
  // The connection mode: a fibre from every voxel of the overlay's regions, kept in place of the
  // whole-volume run as the fibres the region selections read; the automatic tracts track anew.
  void
  RungeKuttaTractographyWithConnection() override;
  // The fixed colour of a seed label into the "R", "G", "B" sliders; other labels leave them.
  void
  GetColorFromSeed(unsigned int label);
  // An exception "No tensor volume selected" when none is.
  void
  RequireTensorVolume() override;

  // Colours of the selected model (TensorConsoleFibersColor.cxx).
  void
  SetFibersColor(int mode) override;

  // Editing in place: the model's own poly data takes over the edited bundle, so its actor shows the
  // edit at the next redraw (TensorConsoleFibersEdit.cxx). `kind` is the model's kind: fibre
  // bundles are cut by voxel index, other models clipped by the 3-D view's slice plane of the axis.
  void
  CutFibers(vtkPolyData * bundle, int axis, int slice, int side, int kind);
  void
  RemoveLargeFibers(vtkPolyData * bundle, float factor);
  void
  ResizeLargeFibers(vtkPolyData * bundle, float factor);
  void
  RetainNearbyFibers(vtkPolyData * bundle, float factor, int label);
  void
  OrderFibersCoronal(vtkPolyData * bundle, int slice);
  void
  OrderFibersCoronal2(vtkPolyData * bundle, int slice);
  void
  ProjectROIsFromFibers(vtkPolyData * bundle);

  // Measures of the selected bundle (TensorConsoleFibersMeasures.cxx). With `save`, the measures
  // file named by m_FileName is written (emptied once per save); an empty name writes nothing.
  void
  ComputeFiberMeasures(bool save) override;
  // "Save file": without a selected bundle it says so before the chooser asks for a name.
  void
  SaveFiberMeasures() override;
  // FA statistics into the "FA" and "Number of Fibers" displays; with `profile`, "Profile.txt".
  void
  ComputeFibersFA(vtkPolyData * bundle, bool profile, bool save);
  // Distance to the sagittal plane of `slice` and extent across the axial `slice`, in the tensor
  // volume's geometry; both write their lines to standard output, and with `save` their one-line
  // files "sagital_dist.txt" and "extension.txt" in the working folder.
  void
  ComputeSagitalDistance(vtkPolyData * bundle, int slice, bool save);
  void
  ComputeFibersExtension(vtkPolyData * bundle, int slice, bool save);
  // The turning angle of the fibres (standard output, in degrees).
  void
  ComputeFibersAngle(vtkPolyData * bundle);
  // The FA of the bundle's points summed per (y, z) column of the selected tensor volume, written to
  // "fibrasProjected.mhd" in the working folder, and the fibres' mean FA on standard output.
  void
  ComputeFibersFAandProject(vtkPolyData * bundle);
  // The "Fibers" group's checks of the measures sub-panel as kelvix::FiberMeasureFlags.
  unsigned int
  FiberMeasureSelection() const;

  // The last whole-volume run; it belongs to the tensor volume it was computed on, and seeded runs
  // leave it alone.
  std::shared_ptr<const kelvix::WholeVolumeTractography> tractography;
  kelvix::SeedList                                       seedPoints; // the seeds of the last seeded run
  OverlayImageType::Pointer fiberVisitImage;                 // marks of the fibres' voxels (bundle number or label)
  std::string               profileFileName = "Profile.txt"; // in the working folder

private:
  // The tensor element selected in the tensor browser, or null.
  DataTensorElementType *
  SelectedTensorElement() const;
  // The same, or an exception "No tensor volume selected".
  DataTensorElementType &
  RequireSelectedTensor() const;
  DataModelElementType *
  SelectedModelElement() const;
  kelvix::TractographyParameters
  PanelTractographyParameters() const;
  // Appends a bundle to the model list as "Streamline <n> <tensor name>" and shows it as tubes in the
  // colour of the "R", "G", "B" sliders (after GetColorFromSeed(colorLabel) when `colorFromSeed`);
  // the view draws it with ShowNewModels.
  void
  PublishBundle(vtkPolyData * bundle, const std::string & tensorName, bool colorFromSeed, unsigned int colorLabel);
  // Appends a bundle to the model list under `name` with a new actor (not yet rendered); returns the actor.
  vtkActor *
  AppendBundleModel(vtkPolyData * bundle, const std::string & name);
  // The 3-D view shows the models added since it was last drawn: drawn once when the running operation
  // ends, however many it added (at once, outside an operation). DrawNewModels draws them now.
  void
  ShowNewModels();
  void
  DrawNewModels();
  // Models added that the view has not drawn yet.
  bool newModelsToDraw = false;
  // The text buffers of the measures window, from a computed result.
  void
  ShowFiberMeasureTexts(const kelvix::FiberMeasuresResult & result);

public:
  // ---- end of the tractography block

  // ==== Atlas tracts, back-trace paths and region measures (TensorConsoleAtlas.cxx)
  // The automatic tracts use the atlas labels carried onto the selected tensor volume ("Normalize")
  // or loaded for it ("Load ROI") as the overlay, and select from the shared whole-volume run
  // `tractography`. Labels and run belong to the volume they were made on: another volume, or the
  // same one changed since, is registered and tracked anew. A failed step changes nothing and is
  // alerted with its cause, then with the fixed message of the step.

  // "Load ROI": a label volume in the subject's space, chosen with the panel's chooser, becomes the
  // overlay of the controller and of the active grey viewer. A cancelled chooser changes nothing.
  void
  LoadROIS() override;
  // "Normalize": registers the atlas of KELVIX_APPDATA_DIR onto the selected tensor volume; the
  // carried labels are shown in the active grey viewer (the controller's overlay stays as it is).
  void
  RegisterSeedsToData() override;
  // "Do Tract": one bundle per 0-based tract index, selected from the region of label index + 1.
  void
  CreateAutomaticFiberTract(std::vector<unsigned int> tracts) override;
  // "Do Connect": writes the labels to "ROIs_deform.mhd" and builds the left and right corticospinal
  // tracts between their regions and targets; the tract list is not read.
  void
  CreateAutomaticFiberTractQuendal(std::vector<unsigned int> tracts) override;
  // "Auto Select": the fixed rule of tract 1 to 31 applied to the controller's overlay.
  void
  SelectAutoFiberTracts(int tract) override;
  // The "ROIs Measures" text of the region means into its buffer (the panel shows the window).
  void
  EvaluateTractRegion(std::vector<unsigned int> tracts, std::vector<unsigned int> measures, bool coherence) override;
  // The correlation of each measure between the subject and the atlas over the fibre-visit region of
  // each tract, written to "CorrelacionMedidas.txt" in the working folder (the second argument is
  // not read).
  void
  CorrelateTractRegion(std::vector<unsigned int> tracts, unsigned int unused) override;
  // The angle coherence of each tract's fibre-visit region, written to "Coherencia.txt" in the
  // working folder and to standard output (the second argument is not read).
  void
  ComputeAngleCoherenceTractRegion(std::vector<unsigned int> tracts, unsigned int unused);

  // Back-trace ("Back trace" panel): paths from the overlay's labelled voxels down the scalar volume
  // selected in the scalar browser, read as a distance map; the builders publish the stored paths
  // as "New streamline" bundles.
  void
  geodesicPath3D() override;
  void
  CreateStreamLineFloat() override; // world points, in the "R", "G", "B" colour
  void
  CreateStreamLine() override; // splines through every third voxel, voxel coordinates, magenta
  void
  CreateStreamLineStraight() override; // first to last voxel, voxel coordinates, blue
  // Streamlines down the gradient of the selected scalar volume from the same seeds ("tract vtk").
  void
  CreateStreamLineNew() override;

  std::shared_ptr<kelvix::AtlasTracts>                 atlasTracts; // made at first use
  std::shared_ptr<kelvix::tractography::BackTraceRoad> backTrace;   // made at first use
  // Keeps the labels that the controller's overlay points at after "Load ROI", "Do Tract" or
  // "Do Connect" alive while a later "Normalize" replaces the atlas labels.
  OverlayImageType::Pointer atlasOverlay;

private:
  kelvix::AtlasTracts &
  Atlas();
  kelvix::tractography::BackTraceRoad &
  BackTrace();
  kelvix::AutoTractOptions
  PanelAutoTractOptions() const;
  // The automatic tracts' labels become the controller's overlay and the active viewer's.
  void
  UseAtlasLabelsAsOverlay();
  void
  ShowAtlasLabels();
  // Publishes the bundles of an automatic operation in order, then alerts each tract that failed.
  void
  PublishAutoTracts(const kelvix::AutoTractsResult & result, const std::string & tensorName);
  // The step's own error, then the step's fixed message when it has one.
  static void
  AlertAtlasError(const kelvix::AtlasTractsError & error);
  // The scalar volume selected in the scalar browser, or null.
  ScalarImageType *
  SelectedScalarVolume() const;
  // A back-trace bundle as "New streamline", drawn as tubes of the "Radius" value in `rgb`.
  void
  PublishStreamline(vtkPolyData * bundle, const double rgb[3]);

public:
  // ---- end of the atlas block

private:
  // DTI
  void
  ConfigureThreads(itk::ProcessObject * filter) const;
  kelvix::dti::DWIToTensorRun
  DWIRun();
  void
  ShowDWINotes(DWImagesType * set, const kelvix::dti::DWIToTensorResult & result);
  void
  ObserveProgress(itk::ProcessObject * filter);
  // Tells the user once per set that it has no background. The set itself carries the finding (in its
  // metadata): an address remembered here would be taken by the next set allocated there.
  static void
  NoteWithoutBackground(DWImagesType * set, double sigma);
  void
  ShowInGreyRow(const ScalarImageType::Pointer & image, unsigned int row);
  TensorImageType *
  SelectedTensor(std::string * name = nullptr, int * objectIndex = nullptr) const;

  // Glyphs
  // The model selected in the model browser is the current glyph set (and, with `glyphKind`, a glyph set).
  bool
  CurrentGlyphSetSelected(bool glyphKind) const;
  // The panel's values into `p`; the extraction mode and the third plane resolution are left.
  void
  FillGlyphProperties(GlyphProperties & p) const;
  // The frame series of the animation: `frames` recomputations, each captured to "<base>_<i>".
  void
  WriteGlyphFrames(bool newSet);
};

#endif
