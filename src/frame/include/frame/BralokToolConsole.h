#ifndef KELVIX_FRAME_BRALOKTOOLCONSOLE_H
#define KELVIX_FRAME_BRALOKTOOLCONSOLE_H

#include "gui/BralokToolGUI.h"

#include <itkCommand.h>

#include <FL/Enumerations.H>
#include <FL/Fl_Image.H>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace itk
{
template<typename TInputImage, typename TOutputImage>
class ImageToImageFilter;
}
namespace fltk
{
template<typename TPixel>
class VTKImageViewer;
}
template<class ImagePixelType, class OverlayPixelType>
class ImageViewer;
class Fl_Valuator;
namespace kelvix
{
struct NiftiTransformDisagreement;
}

// The main controller: wires the main window to the workspace lists and the module controllers once,
// at construction, and gives the window's hooks their bodies: each reads its widgets, calls the
// workspace or a core library and shows the result.
class BralokToolConsole : public BralokToolGUI
{
public:
  static constexpr unsigned int NumberOfFormatPatterns = 10; // as kelvix::NumberOfScalarFormatExtensions

  BralokToolConsole();
  ~BralokToolConsole() override;

  // Hides the main window; a read that runs is cancelled and ends at once.
  void
  Quit() override;

  // The volume-rendering window; ShowVTK shows the first row's blank volume in it.
  using VolumeViewerType = fltk::VTKImageViewer<float>;
  void
                                      ShowVTK() override;
  itk::SmartPointer<VolumeViewerType> volumeViewer;

  // Progress observer of the readers and filters the controller runs: writes the percentage into
  // the "%" output and the progress bar and lets the window repaint. Reports from a worker thread are
  // only remembered (FLTK may only be touched from the user-interface thread).
  void
  OnProgress(itk::Object * caller, const itk::EventObject & event);

  // A command calling OnProgress, to attach to a reader or filter for one operation.
  itk::MemberCommand<BralokToolConsole>::Pointer
  MakeProgressCommand();

  // The "Threads" value as a thread count for a reader or filter (fraction dropped, at least 1).
  unsigned int
  ThreadCount() const;

  // File-name extension lists of the scalar and tensor format rows, for format detection.
  std::string scalarFormatPatterns[NumberOfFormatPatterns];
  std::string tensorFormatPatterns[NumberOfFormatPatterns];

  // ---- Viewer rows: distribution, overlays, delete and rename (ConsoleRows.cxx)

  // Clears the workspace, adds `image` to the scalar list under the file-name part of `fileName`
  // and shows it in grey row `row` (rows past 2 fall back to row 0).
  void
  Distribuir(ScalarImageType::Pointer image, int row, const char * fileName) override;
  // Clears the workspace before a load: blank volumes in the grey rows, empty 3-D scene, empty
  // scalar, tensor and model lists. The DWI list, the colour viewer and the overlay stay.
  void
  OneByOne();
  // The blank volumes back into the three grey viewers.
  void
  Limpiaventanas();
  // Prepares row `row` after its volume changed: middle slice, sliders from the data range, overlay.
  void
  ShowImageSrc(int row) override;
  // Gives the shared overlay the region of the volume shown in `row`, all zero, then SetOverlay.
  void
  InitializeOverlay(int row);
  void
  SetOverlay(int row) override;
  void
  ClearOverlay() override;
  // Shows a colour volume in the colour viewer, on the slice a grey row shows of a volume of its size
  // (else its middle slice); it joins no list.
  void
  DistribuirColor(ColorImageType::Pointer image, int row, const char * fileName);
  void
  ShowImageColor(int row) override;
  // The colour viewer has a place only in the four-view layout: from "3D", "3+1" or an enlarged row,
  // back to "4x2D".
  void
  ShowColorRow();
  void
  DeleteScalar(int index) override;
  void
  DeleteTensor(int index) override;
  void
  RenameScalar(int index, const char * name) override;
  void
  RenameTensor(int index, const char * name) override;
  void
  RenameModel(int index, const char * name) override;
  void
  ViewData(int row, int index) override;
  // Directory part of a path ("." without a '/'), and the part after the last '/'.
  static void
  directorio(const char * path, std::string & out);
  static void
  str_nombre(const char * path, std::string & out);
  // Start-up state of the rows: blank volumes in the grey viewers, the blank colour volume in the
  // colour viewer, click radius 2 in row 0.
  void
  InitializeViewerRows();

  // ---- Layouts (ConsoleLayouts.cxx)

  void
  ViewMode4x2D() override;
  void
  ViewMode3D() override;
  void
  ViewMode3_1() override;
  void
  OnAmplify(Fl_Group * split, int row) override;
  void
  OnMinimize(int row, int x, int y, int w, int h) override;
  // "Reduce" of a quadrant: back to the quadrant's home box.
  void
  OnReduce(int row) override;

  // ---- Viewer controls: slices, orientations, windows, toolbars, preferences (ConsoleViewerControls.cxx)

  void
  OnSliceChange(unsigned int slice, unsigned int row) override;
  void
  OnOrientationChange(unsigned int row) override;
  void
  OnCheckButtonChange(bool on, int row) override;
  void
  OnSliderMoved(int row) override;
  // One slice on from the row viewer's own slice, within the volume; the slider follows.
  void
  StepSlice(int row, int delta) override;
  void
  OnActiveWindowCheck(int row) override;
  // Shows the window sliders of `row` (the colour row has only the grey pair).
  void
  ShowSliderSet(int row);
  // The slice slider and the orientation choice of `row` show what its viewer shows: the range of
  // its slice axis, its slice and its orientation. The viewers call it after every slice or
  // orientation change, also those made with the keys.
  void
  SyncRowControls(int row);
  void
  ZoomIn() override;
  void
  ZoomOut() override;
  void
  UpdateIntensityW(int row, float value) override;
  void
  UpdateIntensityL(int row, float value) override;
  void
  ChangeViewerColorMode() override;
  void
  OnImageModeChange() override;
  void
  OnToggleDetails(int row) override;
  void
  OnToggleValue(int row) override;
  void
  OnFlipVertical(int row) override;
  void
  OnFlipHorizontal(int row) override;
  void
  OnTransposeRow(int row) override;
  void
  OnZoomInRow(int row) override;
  void
  OnZoomOutRow(int row) override;
  void
  OnUseColorTable(int row, bool on) override;
  void
  OnToggleAnatomicalLetters(int row) override;
  void
  OnColorMin(int row, double value) override;
  void
  OnColorMax(int row, double value) override;
  // The preferences panel addresses the active grey viewer; with the colour row active, nothing.
  GreyViewerType *
  ActiveGreyViewer();
  void
  OnPreferencesDetails(bool on) override;
  void
  OnPreferencesValue(bool on) override;
  void
  OnPreferencesCrosshairs(bool on) override;
  void
  OnPreferencesColorTable(bool on) override;
  void
  OnPreferencesCenter() override;
  void
  OnPreferencesShiftUp() override;
  void
  OnPreferencesShiftDown() override;
  void
  OnPreferencesShiftLeft() override;
  void
  OnPreferencesShiftRight() override;
  void
  OnPreferencesTranspose() override;
  void
  OnPreferencesFlip(int axis) override;

  // ---- Panels and secondary windows (ConsolePanels.cxx)

  // One configuration panel at a time: hides the current one, shows `target`, remembers it, then
  // shows or hides the "Select input-output:" group and "Input 2" as `selector` says.
  void
  SwitchPanel(Fl_Group * target, SelectorVariant selector, bool hideDTIActiveGroup = false) override;
  void
  OnTipoProcesadoChange() override;
  void
  PreferencesButton(int row) override;
  // The window manager's close and Escape; Escape while a file is read cancels the read.
  void
  OnMainWindowClose() override;
  // Asks the read that runs to stop (its "Cancel" button, Escape): its reader is ended at once and the
  // workspace stays as it was.
  void
  CancelRead() override;
  // The commands that open a file window, inactive while a file is read (ConsoleReads.cxx): the File
  // menu's open and save entries, and the controls of the main window (the points and ROIs buttons) and
  // of each module panel (ModuleConsole::FileControls) that open one.
  std::vector<Fl_Menu_Item *>
  FileMenuItems();
  std::vector<Fl_Widget *>
  FileControls();
  void
  OnShowScalarMagnitudes() override;
  // After a tensor or DWI load that was not refused: the tractography panel, and clicked points
  // shown in the active row.
  void
  AfterLoadSteps();
  void
  OnInputRowButton(bool on, int row) override;
  void
  OnExplore(int page) override;
  void
  OnOpenRaw() override;
  void
  OnScalarInputOk() override;
  void
  OnTensorInputOk() override;
  void
  OnDWIInputOk(bool process) override;
  void
  OnRawInputOk() override;
  void
  OnDemonsApply() override;
  void
  OnDemonsClose() override;
  // The "Demons" panel's registration of "Input 2" onto "Input 1" (ConsoleDemons.cxx).
  void
  RegisterMLDFilter() override;

  // ---- Data panels: browsers, the rename window, models and DWI sets (ConsoleDataPanels.cxx)

  // The selected element of a list, or null (no selection, or a volume-less element).
  DataElementType *
  SelectedScalar();
  DataModelElementType *
  SelectedModel();
  DataDWIElementType *
  SelectedDWI();
  void
  ReselectLine(Fl_Browser * browser) override;
  void
  ScalarBrowserClicked(Fl_Browser * browser) override;
  // Opens the volumes management window for the selected line of `browser`; `kind` tells the list.
  // Without a selected line it says which list needs one.
  void
  BeginRename(Fl_Browser * browser, const char * kind) override;
  void
  OnRenameOk() override;
  void
  OnViewSelectedScalar() override;
  void
  OnDeleteSelectedScalar() override;
  void
  OnViewSelectedInAuxViewer() override;
  // "Do model" of the scalar list: the isosurface panel, with a word when no volume is selected.
  void
  OnShowIsosurfacePanel() override;
  void
  OnMakeIsosurface() override;
  void
  OnDeleteSelectedTensor() override;
  void
  OnDeleteSelectedModel() override;
  void
  OnShowSelectedModel(bool shown) override;
  void
  OnHideAllModels() override;
  void
  OnSelectedDWIBaseline() override;
  void
  OnEstimateSelectedDWI() override;
  void
  OnFilterSelectedDWI() override;
  void
  PrintSelectedOrigin() override;
  void
  DWIFilterAction() override;
  void
  EstimateTensorAction() override;
  void
  TensorMaskAction() override;
  void
  ProjectAction() override;
  void
  GetComponentAction() override;
  // The DTI controller's tensor estimate of `dwi`, appended to the tensor list as "Tensor".
  void
  AppendEstimatedTensor(DWImagesType::Pointer dwi);

  // ---- 3-D toolbar (ConsoleView3D.cxx)

  void
  On3DResetView() override;
  void
  On3DSliceColor(bool colour) override;
  void
  On3DView(int view) override;
  void
  On3DSliceOpacity(double value) override;
  void
  On3DZoom(double factor) override;
  void
  On3DSliceSlider(int axis) override;
  void
  SliceToggle3D(int axis, Fl_Button * toggle) override;
  void
  Step3D(int axis, int delta) override;
  // A slice of the selected scalar volume in the 3-D view.
  void
  ViewSliceIn3DWindow(int axis) override;
  // The slice slider of axis 0 (sagittal), 1 (coronal) or 2 (axial); its value as a slice number.
  Fl_Slider *
  Slider3D(int axis);
  static unsigned int
  SliderSlice(const Fl_Valuator * slider);

  // ---- Fibre panels: editing, measures, colours and the look of models (ConsoleFibers.cxx)

  // Fibre operations act on the model selected in the model browser; those that only make sense for
  // a fibre bundle refuse other models with an alert. Each ends with a redraw of the 3-D view.
  void
  OnOrderFibers(int axis) override;
  void
  OnSaveFiberProfile() override;
  void
  OnRetainNearbyFibers(double factor, int label) override;
  void
  OnResizeLargeFibers(double factor) override;
  void
  OnRemoveLargeFibers(double factor) override;
  void
  OnFibersExtension() override;
  void
  OnSagitalDistance() override;
  // Cuts any model: fibre bundles at the 3-D view's slice of the axis, others by its slice plane.
  void
  OnCutFibers(int axis, int side) override;
  void
  OnFiberColorMode(int mode) override;
  // The look of the selected model of any kind; without a selection nothing happens.
  void
  OnModelColor(double r, double g, double b) override;
  void
  OnModelLook(int look, double value) override;
  // The range of the "3D FIBERS - Properties" sliders, which the colour modes keep up to date.
  void
  OnFiberScalarRange() override;

  // ---- Files: opening, saving, DWI sets, tensors, models and fibres (ConsoleFiles*.cxx)

  // The file chooser behind every "Explore...", open and save command: (title, pattern) -> the chosen
  // absolute file name, or "" when cancelled. Tests replace it so that no dialog blocks them.
  using FileChooserType = std::function<std::string(const char * title, const char * pattern)>;
  static std::string
                  DefaultFileChooser(const char * title, const char * pattern);
  FileChooserType fileChooser = &BralokToolConsole::DefaultFileChooser;

  // Scalar input window: choosers, format detection and the dispatch on the format row.
  void
  Load() override;
  void
  LoadTensor() override;
  void
  LoadDWI() override;
  void
  OnFileInputChange(int page) override;
  int
  DetermineFileFormatFromFileName(const char * fileName, int page);
  void
  OnFileFormatChange(int page) override;
  void
  Abrir(int format) override;

  // The one-file loaders; each reads currentFileName and touches the workspace only after a
  // successful read.
  void
  LoadMeta() override;
  void
  LoadVOL();
  void
  LoadJPEG();
  void
  LoadPNG();
  void
  LoadTIFF();
  void
  LoadDicom();
  void
  LoadVTK();
  void
  LoadNrrd();
  void
  LoadNifti();
  void
  LoadColor();

  // Raw volumes, DICOM series, reorientation.
  void
  LoadRaw() override;
  void
  LoadRaw(const char * fileName) override;
  void
  OnPixelTypeChange() override;
  void
  OnByteOrderChange() override;
  void
  LoadDicomSeries();
  void
  OrientarImagen(ScalarImageType::Pointer & image, int code);

  // Saving volumes and overlays; image information.
  void
  Save() override;
  void
  Save(const char * fileName);
  void
  SaveOverlay() override;
  void
  LoadOverlay(int viewer) override;
  void
  InfoImagen() override;

  // DWI sets.
  void
  LoadGenericDWI() override;
  void
  LoadNrrdDWI();
  void
  LoadDicomDWI() override;
  void
  SaveDWI() override;

  // Tensor volumes.
  void
  AbrirTensor(int format) override;
  void
  LoadTensorVTK();
  void
  LoadTensorNrrd();
  void
  DistribuirTensor(TensorImageType::Pointer image, int viewer, const char * fileName);
  void
  SaveTensorVTK() override;
  void
  SaveTensor() override;

  // Surface models and fibre bundles.
  void
  DoModel(ScalarImageType::Pointer image, const char * name) override;
  void
  LoadModel() override;
  void
  LoadFibers() override;
  void
  SaveModel() override;
  void
  WriteFibers(vtkPolyData * fibers) override;
  void
  DeleteModel(int index) override;
  // Models, fibre bundles and legacy VTK tensor volumes are written in their image's voxel frame
  // (origin + index x spacing, no direction). Saving one from an image whose direction is not the
  // identity says so in one alert, once a session; `image` may be null (nothing to say).
  void
       NoteVoxelFrame(const itk::ImageBase<3> * image, const std::string & name);
  bool voxelFrameNoted = false;
  // A NIfTI file whose qform and sform disagree, or whose qform is not usable: says what the volume
  // read from it follows (`found`, from the read), in one alert, once a session for each file.
  void
  NoteNiftiTransforms(const std::string & fileName, const kelvix::NiftiTransformDisagreement & found);
  std::set<std::string> niftiTransformsNoted; // the files told of, by absolute path

  // Runs `filter` (kept by the caller) on the volume chosen in "Input 1" and stores its output at the
  // "Output" row ("New" appends), as the modules store their results.
  using BralokToolGUI::GenericFilter;
  void
  GenericFilter(itk::ImageToImageFilter<ScalarImageType, ScalarImageType> * filter);

  // ---- Points management panels (ConsolePoints.cxx): every control acts on the active grey viewer;
  // with the colour row active they do nothing.

  void
  OnPointsLoad() override;
  void
  OnPointsSave() override;
  // Removes the newest point (the head of the list); an empty list stays empty.
  void
  OnPointsDeleteLast() override;
  void
  OnPointsClear() override;
  void
  OnPointsVisible(bool shown) override;
  // Both panels' "Class value" and "Radius" counters apply the second panel's values.
  void
  OnPointsClassValue() override;
  void
  OnPointsRadius() override;
  // `panel` 1 or 2; `action` 0 apply, 1 apply and close, 2 close.
  void
  OnPointsApply(int panel, int action) override;
  void
  OnROIsLoad() override;
  void
  OnROIsSave() override;
  void
  OnROIsClear() override;
  void
  OnROIsSetOverlay() override;
  void
  OnOverlayVisible(bool shown) override;
  void
  OnOverlayOpacity(double opacity) override;
  // "point mode" (true) or "ROI mode" (false) was clicked.
  void
  OnClickModeCheck(bool pointMode) override;

  // ---- DTI roads: a DWI file into tensor, T2 and FA volumes (ConsoleDTIRoads.cxx)

  // The "Open and process" button of the DWI window: the NRRD road for a name ending in ".nhdr" or
  // ".nrrd", the DICOM road (the file's folder) otherwise.
  void
  LoadGenericDWIandProcess() override;
  void
  LoadNrrdDWIandProcess();
  void
  LoadDicomDWIandProcess();
  // Denoises and fits a read set, then replaces the workspace with the tensor volume `baseName`, its
  // T2 volume (row 1) and its FA volume (row 0); a failure alerts `estimationFailure` or the filtering
  // text and leaves the workspace as it was.
  void
  ProcessDWI(DWImagesType::Pointer set, const std::string & baseName, const char * estimationFailure);

  // Auxiliary viewer windows "Aux 0" .. "Aux 9", built at their first use.
  using AuxViewerType = ImageViewer<float, float>;
  static constexpr unsigned int NumberOfAuxViewers = 10;
  void
                                              ShowImageOut(unsigned int index, ScalarImageType::Pointer image) override;
  std::vector<std::unique_ptr<AuxViewerType>> auxViewers;

private:
  // Shows every read of an outside file in the progress bar, with its "Cancel" button, and hears the
  // cancel (ConsoleReads.cxx).
  class ReadDisplay;
  std::unique_ptr<ReadDisplay> m_ReadDisplay;

  // What a viewer's slice and orientation callbacks need to find their row's controls.
  struct RowLink
  {
    BralokToolConsole * console = nullptr;
    int                 row = 0;
  };
  RowLink m_RowLinks[NumberOfRows];
  static void
  RowViewChanged(void * link);
  // Has every viewer tell its row's controls about its changes (or, with false, stop telling).
  void
  LinkRowControls(bool link = true);

  void
  WireModuleControllers();
  void
  FillRunTimeMenus();
  // False, with an alert, while an operation runs: the "Ok" of a file window then leaves the window
  // open with what was filled in, since the read would be refused.
  bool
  FileWindowMayRead();
  // Takes the name and format a file window shows as the ones to read; false, with an alert and the
  // window left open, when no format is chosen.
  bool
  TakeFileWindowChoice(Fl_Input * field, Fl_Choice * format);
  // The end of every layout change: pending events, new child geometry of "Views", redraw.
  void
  FinishLayoutChange();
  // After enlarging or reducing a quadrant: every group of the view area records its children anew.
  void
  RecordQuadrantSizes();
  // Redraws the 3-D view between two rounds of pending events.
  void
  Redraw3D();
  // The selected model as a fibre bundle, or an exception saying why there is none.
  DataModelElementType &
  RequireSelectedFiberBundle();
  // Whether the 3-D view shows nothing (no visible prop).
  bool
  SceneIsEmpty();
  // ---- Labels that fit at every window size and in every layout (ConsoleWindowSizes.cxx)

  // Records the label sizes, pictures and 3-D toolbar geometry as built, and watches the window's size.
  void
  RecordNominalLayout();
  // After the toolkit laid the window out anew: the layout buttons and the logo at their own size,
  // the 3-D toolbar laid out, and labels fitted to what shrank.
  void
  OnMainWindowResized();
  // The 3-D toolbar for the place "View 3D" has: as built across the view area, in four rows in the
  // "3+1" layout's quadrant; then its labels fitted.
  void
  LayOut3DToolbar();
  // The largest label size, up to the one built, or the largest copy of the picture that fits.
  void
  FitLabel(Fl_Widget * w);
  void
  FitLabels(Fl_Group * group);
  struct NominalLabel
  {
    Fl_Fontsize size = FL_NORMAL_SIZE;
    Fl_Image *  image = nullptr;
  };
  struct NominalBox
  {
    int x = 0, y = 0, w = 0, h = 0;
  };
  std::map<Fl_Widget *, NominalLabel>              m_NominalLabels;
  std::vector<std::pair<Fl_Widget *, NominalBox>>  m_Nominal3DToolbar;
  std::vector<std::pair<Fl_Widget *, NominalBox>>  m_NominalRowControls[NumberOfRows];
  std::map<Fl_Widget *, std::unique_ptr<Fl_Image>> m_ScaledPictures;

  // Appends a model element made now (next object number) and shows it: fibre bundles as tubes,
  // surfaces through the surface mapper.
  void
  AddModel(vtkSmartPointer<vtkPolyData> data, const std::string & name, int kind);
};

#endif
