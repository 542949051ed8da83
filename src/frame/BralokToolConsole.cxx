/*
 * Builds the main window's controller. The constructor binds the data lists to their choices and
 * browsers, hands the shared widgets, lists and counters to the tensor, segmentation, filtering
 * and basic-operation consoles, fills the menus built at run time, and hides the menus of modules
 * absent from this build. The destructor undoes the row links and frees the one buffer the
 * controller made. Progress from ITK process objects reaches the bar through a MemberCommand that
 * MakeProgressCommand creates for each read.
 */
#include "frame/BralokToolConsole.h"

#include "ConsoleReads.h"

#include "gui/BasicOpConsole.h"
#include "gui/FilteringConsole.h"
#include "gui/ImageViewer.h"
#include "gui/ListBinding.h"
#include "gui/SegmentationConsole.h"
#include "gui/TensorConsole.h"
#include "view3d/Viewer3D.h"
#include "view3d/fltkVTKImageViewer.h"
#include "view3d/vtkInteractorStyleTrackballCamera2.h"
#include "widgets/ProgressBar.h"
#include "widgets/ProgressDisplay.h"
#include "widgets/UserInterfaceThread.h"
#include "workspace/FileNames.h"

#include <FL/Fl_Text_Buffer.H>
#include <itkMultiThreaderBase.h>
#include <itkProcessObject.h>
#include <vtkRenderWindowInteractor.h>
#include <vtkSmartPointer.h>

namespace
{
const char * const kAboutText = "Kelvix ver 1.0\n"
                                "\n"
                                "A workstation for diffusion tensor imaging and\n"
                                "three-dimensional ultrasound volumes.\n"
                                "\n"
                                "Developed by the Kelvix developers of the\n"
                                "medical image processing laboratory.\n";

const char * const kScalarFormats[] = { "MetaHeader", "VOL",  "Raw",   "JPEG",         "PNG",   "TIFF", "DICOM",
                                        "VTK",        "Nrrd", "Nifti", "DICOM Series", "Color", "DWI" };
// Nine rows, added by FillRunTimeMenus; the constructor later removes rows 8 down to 4.
const char * const kDataKinds[] = { "    Scalar Data",  "    Tensor Data",      "    Model Data",
                                    "    DWI Data",     "    Basic Operations", "    Filtering",
                                    "    Segmentation", "    Registration",     "    Cameras Lights" };
const char * const kImageModes[] = { "IMG_VAL", "IMG_INV",   "IMG_LOG", "IMG_DX",   "IMG_DY",
                                     "IMG_DZ",  "IMG_BLEND", "IMG_MIP", "IMG_COLOR" };
// Row 0, "FA", is the colour mode that FillRunTimeMenus selects.
const char * const kColorModes[] = { "FA", "ROIs", "Heat", "Discrete" };
} // namespace

// The order of steps matters: m_CurrentPanel and nImagesCargadas get their values before
// WireModuleControllers hands them on, and the data-kind rows are trimmed only after
// FillRunTimeMenus has added them.
BralokToolConsole::BralokToolConsole()
    : volumeViewer(VolumeViewerType::New())
{
  kelvix::MarkUserInterfaceThread();

  // The format patterns start empty (std::string) and are filled with the format rows below.
  m_Destino->add("New");

  // The lists are still empty: binding only records where each widget's rows begin.
  addChoice(m_VectorData, m_Op1);
  addChoice(m_VectorData, m_Op2);
  // "New" was added before the binding, so it stays ahead of the data rows, and value(0) below
  // selects it.
  addChoice(m_VectorData, m_Destino);
  addBrowser(m_VectorData, m_dataBrowser);
  addBrowser(m_VectorModelData, m_modeldataBrowser);
  addBrowser(m_VectorTensorData, m_tensordataBrowser);
  addBrowser(m_VectorDWIData, m_DWIdataBrowser);

  m_ProgressBar->value(0);
  m_ReadDisplay = std::make_unique<ReadDisplay>(*this);
  // SetActiveGroup receives the value m_CurrentPanel holds at wiring time, so it must be set
  // before WireModuleControllers.
  m_CurrentPanel = m_PreferencesPanel;
  InitializeViewerRows();

  nImagesCargadas = 0;
  WireModuleControllers();
  FillRunTimeMenus();

  LinkRowControls();

  m_CurrentDataPanel = m_ScalarDataPanel;
  // The DTI controller holds the address of objectIndex, so zeroing it after the wiring still
  // reaches that controller.
  objectIndex = 0;

  // The controller owns this buffer; the destructor detaches it from the widget and deletes it.
  auto * about = new Fl_Text_Buffer();
  about->text(kAboutText);
  m_AboutText->buffer(about);

  m_Destino->value(0);
  m_NumPoints->value(0);

  // Only the menus of the modules in this build are offered.
  ImageSubMenu->hide();
  BasicOpSubMenu->hide();
  FilteringSubMenu->hide();
  SegmentationSubMenu->hide();
  RegistrationSubMenu->hide();
  HelpSubMenu->deactivate();
  DTIFilterDWIMenuItem->hide();
  DTIEstimateTensorMenuItem->hide();
  DTIApplyMask->hide();
  OpenRawMenuItem->deactivate();

  // Only the four data kinds remain in the "Type of data" choice.
  for (int row = 8; row >= 4; --row)
    m_tipoProcesado->remove(row);
  m_tipoProcesado->redraw();

  m_Threads->step(1);
  m_Threads->minimum(1);
  // The box starts at ITK's global default thread count and never goes below 1; the modules read
  // it at each operation.
  m_Threads->value(itk::MultiThreaderBase::GetGlobalDefaultNumberOfThreads());

  // Take adopts the reference that New returned without adding another, so the interactor's own
  // reference is the one that keeps the style alive.
  auto style = vtkSmartPointer<vtkInteractorStyleTrackballCamera2>::Take(vtkInteractorStyleTrackballCamera2::New());
  m_Viewer3D->GetInteractor()->SetInteractorStyle(style);

  RecordNominalLayout();
}

BralokToolConsole::~BralokToolConsole()
{
  m_MainWindow->resized = nullptr;
  // Undoes the links that the constructor's LinkRowControls() call made.
  LinkRowControls(false);
  // The about text's buffer is the one object the controller made for a widget.
  if (Fl_Text_Buffer * about = m_AboutText->buffer())
  {
    // The widget is detached before the delete, so it never holds the freed buffer.
    m_AboutText->buffer(nullptr);
    delete about;
  }
}

void
BralokToolConsole::WireModuleControllers()
{
  // The module controllers keep a copy of the active row (later changes do not reach them) and read
  // "Threads" at each operation, so that the box's value is always the one the modules run with.

  TensorConsole * dti = m_TensorConsole;
  dti->SetActiveInput(activeInput);
  dti->SetDataBrowser(m_dataBrowser);
  dti->SetModelDataBrowser(m_modeldataBrowser);
  dti->SetTensorDataBrowser(m_tensordataBrowser);
  dti->SetDWIDataBrowser(m_DWIdataBrowser);
  dti->SetDestino(m_Destino);
  dti->SetOp1(m_Op1);
  dti->SetOp2(m_Op2);
  dti->SetImageViewers(m_ImageViewer);
  dti->SetSliders(sliceNumberSlider);
  dti->SetImageViewer3D(m_Viewer3D);
  dti->SetVectorData(&m_VectorData);
  // The DTI controller gets addresses here, so it sees later changes to objectIndex and to the
  // data lists.
  dti->SetObjectIndex(&objectIndex);
  dti->SetVectorModelData(&m_VectorModelData);
  dti->SetVectorTensorData(&m_VectorTensorData);
  dti->SetVectorDWIData(&m_VectorDWIData);
  dti->SetActiveGroup(m_CurrentPanel);
  dti->SetConfigIO(m_SelectIOGroup);
  dti->SetImageColorViewer(m_ColorViewer);
  dti->SetImageOverlay(imageOverlay.GetPointer());
  dti->SetPanelMessage(m_MessageWindow);
  // The three message texts go, in index order, to orientation (0), origin (1) and noise (2
  // below).
  dti->SetOrientationText(m_MessageText[0]);
  dti->SetOriginText(m_MessageText[1]);
  dti->SetPanelMeasures(m_FiberMeasuresWindow);
  dti->SetMdisplay(m_Mdisplay);
  dti->SetFibersText(m_FibersText);
  dti->SetPanelROIsMeasures(m_ROIsMeasuresWindow);
  dti->SetROIsText(m_ROIsText);
  dti->SetMinScalarRange(m_FiberRangeMin);
  dti->SetMaxScalarRange(m_FiberRangeMax);
  dti->SetProgressSliders(m_ProgressBar);
  dti->SetProgressCounter(m_ProgressCounter);
  dti->SetThreadsInput(m_Threads);
  dti->SetNoiseText(m_MessageText[2]);
  // The lambda captures this, so the callback is valid only while this controller lives.
  dti->showColorRow = [this] { ShowColorRow(); };
  dti->Show();

  // Segmentation and filtering take the same wiring; basic operations all but the colour count
  // and the points widgets.
  auto wireCommon = [&](auto * gui, auto * console) {
    gui->SetActiveInput(activeInput);
    gui->SetDataBrowser(m_dataBrowser);
    console->SetModelDataBrowser(m_modeldataBrowser);
    gui->SetDestino(m_Destino);
    gui->SetOp1(m_Op1);
    gui->SetOp2(m_Op2);
    gui->SetImageViewers(m_ImageViewer);
    console->SetSliders(sliceNumberSlider);
    console->SetImageViewer3D(m_Viewer3D);
    console->SetVectorData(&m_VectorData);
    console->SetVectorModelData(&m_VectorModelData);
    gui->SetActiveGroup(m_CurrentPanel);
    gui->SetConfigIO(m_SelectIOGroup);
    console->SetThreadsInput(m_Threads);
  };
  auto wireRest = [&](auto * console) {
    console->SetImageColorViewer(m_ColorViewer);
    console->SetProgressSliders(m_ProgressBar);
    console->SetProgressCounter(m_ProgressCounter);
  };

  wireCommon(m_SegmentationConsole, m_SegmentationConsole);
  // Only segmentation and filtering receive the image count, the class value and the points box;
  // basic operations get just the common and rest wiring.
  m_SegmentationConsole->SetNImagesCargadas(nImagesCargadas);
  wireRest(m_SegmentationConsole);
  m_SegmentationConsole->SetClassValue(m_ClassValue);
  m_SegmentationConsole->SetNumPoints(m_NumPoints);
  m_SegmentationConsole->Show();

  wireCommon(m_FilteringConsole, m_FilteringConsole);
  m_FilteringConsole->SetNImagesCargadas(nImagesCargadas);
  wireRest(m_FilteringConsole);
  m_FilteringConsole->SetClassValue(m_ClassValue);
  m_FilteringConsole->SetNumPoints(m_NumPoints);
  m_FilteringConsole->Show();

  wireCommon(m_BasicOpConsole, m_BasicOpConsole);
  wireRest(m_BasicOpConsole);
  m_BasicOpConsole->Show();
}

void
BralokToolConsole::FillRunTimeMenus()
{
  for (const char * format : kScalarFormats)
    m_InFilePageFormat->add(format);
  // Copies NumberOfFormatPatterns entries of kelvix::ScalarFormatExtensions into
  // scalarFormatPatterns.
  for (unsigned i = 0; i < NumberOfFormatPatterns; ++i)
    scalarFormatPatterns[i] = kelvix::ScalarFormatExtensions[i];

  m_InFilePageTensorFormat->add("TensorVTK");
  m_InFilePageTensorFormat->add("TensorNrrd");
  for (unsigned i = 0; i < kelvix::NumberOfTensorFormatExtensions; ++i)
    tensorFormatPatterns[i] = kelvix::TensorFormatExtensions[i];

  m_InByteOrder->add("Little Endian");
  m_InByteOrder->add("Big Endian");
  // The pixel-type rows take this order, so row 0 is UCHAR and row 5 is DOUBLE.
  for (const char * type : { "UCHAR", "CHAR", "USHORT", "SHORT", "FLOAT", "DOUBLE" })
    m_InPixelType->add(type);

  for (const char * kind : kDataKinds)
    m_tipoProcesado->add(kind);
  m_tipoProcesado->value(0);

  // Each orientation choice gets the three axis rows, so row 0 is X, row 1 is Y and row 2 is Z.
  for (Fl_Choice * orientation : m_Orientation)
    for (const char * axis : { "X", "Y", "Z" })
      orientation->add(axis);

  for (const char * mode : kImageModes)
    m_ImageMode->add(mode);
  for (const char * mode : kColorModes)
    m_colorMode->add(mode);
  m_colorMode->value(0);
}

void
BralokToolConsole::ShowVTK()
{
  // Shows only the first display image in the volume viewer.
  volumeViewer->SetImage(displayImage[0]);
  volumeViewer->Show();
}

void
BralokToolConsole::Quit()
{
  // A read that runs ends at once, as its "Cancel" ends it: the session does not wait for it.
  CancelRead();
  m_MainWindow->hide();
}

void
BralokToolConsole::OnProgress(itk::Object * caller, const itk::EventObject & /*event*/)
{
  // Events from callers that are not process objects are ignored.
  const auto * process = dynamic_cast<const itk::ProcessObject *>(caller);
  if (!process)
    return;
  // The whole bar: a finished load stands at 100 %, not half way.
  kelvix::ProgressDisplay(m_ProgressBar, m_ProgressCounter).Show(process->GetProgress() * 100.0f);
}

// Each call makes a new command bound to OnProgress for this controller; the caller attaches it to
// the reader whose progress the bar should show.
itk::MemberCommand<BralokToolConsole>::Pointer
BralokToolConsole::MakeProgressCommand()
{
  auto command = itk::MemberCommand<BralokToolConsole>::New();
  command->SetCallbackFunction(this, &BralokToolConsole::OnProgress);
  return command;
}
