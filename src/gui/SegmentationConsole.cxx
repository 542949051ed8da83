/*
 * Drives the segmentation panel: threshold, Otsu, threshold level set, nearest-neighbour
 * classification and the kidney fit. Each run takes "Input 1" through Input1, which throws a
 * segmentation error when no row is chosen. It converts panel numbers with TruncatedInt or
 * ClampedUnsigned and passes the result image to Store, which writes it at the "Output" row and
 * zeroes the bar and counter. ITK filters report progress through a MemberCommand bound to
 * OnProgress. The level set instead calls UpdateViewerAfterIteration after each step, which
 * overlays the band and pumps events. The kidney fit is delegated to the owned KidneySegmentation,
 * using the file prefix that LoadME stores.
 */
#include "gui/SegmentationConsole.h"

#include "formats/PrototypesFile.h"
#include "segmentation/KidneySegmentation.h"
#include "segmentation/SegmentationError.h"
#include "sliceview/fltkMyImageViewer.h"
#include "widgets/OperationGuard.h"
#include "widgets/ProgressBar.h"
#include "widgets/ProgressDisplay.h"

#include <FL/Fl.H>
#include <FL/Fl_File_Chooser.H>
#include <itkProcessObject.h>

#include <cmath>
#include <iostream>
#include <limits>

namespace
{
// Panel values reach the core as the integer types it takes. A value input accepts any typed
// number, so out-of-range values saturate instead of overflowing the conversion.
int
TruncatedInt(double v)
{
  // NaN gives 0. Other values truncate toward zero, so 3.9 gives 3 and -3.9 gives -3, while 1e12
  // saturates at the int maximum.
  if (std::isnan(v))
    return 0;
  if (v <= static_cast<double>(std::numeric_limits<int>::min()))
    return std::numeric_limits<int>::min();
  if (v >= static_cast<double>(std::numeric_limits<int>::max()))
    return std::numeric_limits<int>::max();
  return static_cast<int>(v);
}

unsigned int
ClampedUnsigned(double v)
{
  // The negated test also catches NaN, so NaN, 0 and -5 all give 0.
  if (!(v > 0))
    return 0;
  // Values at or above 4294967295 saturate there; below it they truncate, so 12.7 gives 12.
  if (v >= 4294967295.0)
    return 4294967295u;
  return static_cast<unsigned int>(v);
}
} // namespace

// The kidney fitter is created with the console and owned by it for the console's lifetime.
SegmentationConsole::SegmentationConsole(int x, int y, int w, int h, const char * label)
    : ModuleConsole<SegmentationGUI>(x, y, w, h, label)
    , m_Kidney(std::make_unique<KidneySegmentation>())
{
  // The level set's working values; the panel's own stay for "Iterations", "Radius", the seed and
  // "Display Refresh".
  m_MaxRMSChange->value(0.02);
  m_Curvature->value(1);
  m_Propagation->value(1);
  m_EdgeWeight->value(1);
  m_IsoValue->value(1);
  m_LowerThreshold->value(0);
  m_UpperThreshold->value(100);
  m_ReverseExpansion->value(0);
  m_CurvatureTimeStep->value(0.25);
  m_PropagationTimeStep->value(0.25);
  m_SmoothIterations->value(0);
  m_SmoothConductance->value(1);
  m_SmoothTimeStep->value(0.125);
  m_LaplacianIterations->value(0);
  m_LaplacianConductance->value(0.5);
  m_LaplacianTimeStep->value(0.1);
}

SegmentationConsole::~SegmentationConsole() = default;

std::string
SegmentationConsole::DefaultFileChooser(const char * title, const char * pattern)
{
  // fl_file_chooser returns its own buffer, which the next call overwrites.
  const char * chosen = fl_file_chooser(title, pattern, "", 0);
  // The returned buffer is copied at once because the next call overwrites it. A cancelled dialog
  // gives null, which becomes an empty string that LoadKNN and LoadME treat as "keep the old
  // file".
  return chosen ? std::string(chosen) : std::string();
}

// ---- Operation frame

const ScalarImageType *
SegmentationConsole::Input1() const
{
  // A missing choice widget counts as no selection, so the error is thrown and the calling run
  // stops before anything is stored.
  const int row = m_Op1 ? m_Op1->value() : -1;
  if (!m_VectorData || row < 0 || static_cast<std::size_t>(row) >= m_VectorData->size())
    ThrowSegmentationError("SegmentationConsole", "Choose the input volume in \"Input 1\"");
  // Returns a raw pointer; the volume list keeps ownership of the image.
  return (*m_VectorData)[static_cast<std::size_t>(row)].image;
}

void
SegmentationConsole::Store(ScalarImageType::Pointer image)
{
  // "New" is row 0 and no selection is -1: both give an index past the list, which appends.
  const int row = m_Destino ? m_Destino->value() : 0;
  m_VectorData->copyData(static_cast<unsigned>(row - 1), image);
  // The bar and counter are zeroed only here, so a run that throws leaves them showing the last
  // progress.
  if (m_ProgressBar)
    m_ProgressBar->value(0);
  if (m_ProgressCounter)
    m_ProgressCounter->value(0);
}

void
SegmentationConsole::OnProgress(itk::Object * caller, const itk::EventObject & /*event*/)
{
  // Only process objects carry a progress value; other callers are ignored. A progress of 0.4
  // shows as 40.
  const auto * process = dynamic_cast<const itk::ProcessObject *>(caller);
  if (process)
    kelvix::ProgressDisplay(m_ProgressBar, m_ProgressCounter).Show(process->GetProgress() * 100.0f);
}

itk::MemberCommand<SegmentationConsole>::Pointer
SegmentationConsole::MakeProgressCommand()
{
  // Each run gets a fresh command whose events are routed to OnProgress on this console.
  auto command = itk::MemberCommand<SegmentationConsole>::New();
  command->SetCallbackFunction(this, &SegmentationConsole::OnProgress);
  return command;
}

// ---- Threshold and Otsu

void
SegmentationConsole::ThresholdFilter()
{
  const ScalarImageType * input = Input1();
  auto                    progress = MakeProgressCommand();
  // Input1 is called first, so with no input chosen the command is never built and the filter
  // never runs.
  Store(SegmentationOperations::ThresholdFilter(
    input, m_ThresholdAbove->value(), m_ThresholdBelow->value(), Threads(), progress));
}

void
SegmentationConsole::OtsuThresholdFilter()
{
  const ScalarImageType * input = Input1();
  auto                    progress = MakeProgressCommand();
  // The bin count is truncated, so 128.6 bins become 128.
  Store(SegmentationOperations::OtsuThresholdFilter(input, TruncatedInt(m_OtsuBins->value()), Threads(), progress));
}

// ---- Level set

SegmentationOperations::LevelSetParameters
SegmentationConsole::ResetAllParameters() const
{
  // Builds a fresh set from the panel on every call, so edits between runs take effect on the next
  // run. The smoothing entries are read from the Laplacian fields.
  SegmentationOperations::LevelSetParameters p;
  p.UpperThreshold = static_cast<float>(m_UpperThreshold->value());
  p.LowerThreshold = static_cast<float>(m_LowerThreshold->value());
  p.CurvatureScaling = static_cast<float>(m_Curvature->value());
  p.PropagationScaling = static_cast<float>(m_Propagation->value());
  p.EdgeWeight = static_cast<float>(m_EdgeWeight->value());
  p.MaximumRMSError = m_MaxRMSChange->value();
  // Negative, zero or NaN iterations all give 0.
  p.NumberOfIterations = ClampedUnsigned(m_LevelSetIterations->value());
  p.CurvatureTimeStep = m_CurvatureTimeStep->value();
  p.PropagationTimeStep = m_PropagationTimeStep->value();
  p.SmoothingIterations = ClampedUnsigned(m_LaplacianIterations->value());
  p.SmoothingConductance = static_cast<float>(m_LaplacianConductance->value());
  p.SmoothingTimeStep = static_cast<float>(m_LaplacianTimeStep->value());
  p.ReverseExpansion = m_ReverseExpansion->value() != 0;
  // The seed comes from the fields that GetClickPoints fills. Negative coordinates clamp to 0, and
  // 12.8 becomes 12.
  p.CenterX = ClampedUnsigned(m_CenterX->value());
  p.CenterY = ClampedUnsigned(m_CenterY->value());
  p.Radius = static_cast<float>(m_Radius->value());
  return p;
}

void
SegmentationConsole::ThresholdLevelSetSegmentation()
{
  const SegmentationOperations::LevelSetParameters parameters = ResetAllParameters();
  // Input1 is evaluated as an argument, after the parameters are read; if it throws, no level set
  // runs.
  Store(SegmentationOperations::ThresholdLevelSetSegmentation(
    Input1(), parameters, [this](const SegmentationOperations::LevelSetIteration & state) {
      // Runs once per level-set iteration, on the thread that called the segmentation.
      UpdateViewerAfterIteration(state);
    }));
}

// Static, so one count serves every console instance; nothing in this file resets it between runs.
unsigned int SegmentationConsole::iterationCounter = 0;

void
SegmentationConsole::UpdateViewerAfterIteration(const SegmentationOperations::LevelSetIteration & state)
{
  ++iterationCounter;
  const int refresh = TruncatedInt(m_DisplayRefresh->value());
  // With a refresh of 5, only counts 5, 10, 15 and so on go on. A refresh of 0 or less returns on
  // every iteration, so the overlay, the iteration fields, the progress and event handling are all
  // skipped.
  if (refresh <= 0 || iterationCounter % static_cast<unsigned int>(refresh) != 0)
    return;
  // The viewer is the one at the active input index; if there is no viewer array or no image, only
  // the fields and progress update.
  GreyViewerType * viewer = m_ImageViewers ? m_ImageViewers[m_ActiveInput] : nullptr;
  if (viewer && viewer->GetInputImage())
  {
    // The viewer overlays only a label volume of the size it shows: the band goes into its first
    // slice, the slice the level set runs on.
    const auto size = viewer->GetInputImage()->GetLargestPossibleRegion().GetSize();
    auto       band = SegmentationOperations::LevelSetDisplayBand(state.Phi, size);
    viewer->SetOverlay(band);
    viewer->SetOverlayOpacity(1);
    viewer->Update();
  }
  m_ElapsedIterations->value(static_cast<double>(state.ElapsedIterations));
  m_RMSChange->value(state.RMSChange);
  const double iterations = m_LevelSetIterations->value();
  if (iterations > 0)
    kelvix::ProgressDisplay(m_ProgressBar, m_ProgressCounter)
      .Show(static_cast<float>(100.0 * static_cast<double>(state.ElapsedIterations) / iterations));
  // Lets FLTK redraw and handle pending events in the middle of the run, including clicks on the
  // panel.
  Fl::check();
}

void
SegmentationConsole::ClickSelectCallback(float x, float y, float /*z*/, float /*value*/, int /*c*/, void * controller)
{
  // The opaque pointer has to be this console; a null one is ignored.
  if (controller)
    static_cast<SegmentationConsole *>(controller)->GetClickPoints(x, y);
}

void
SegmentationConsole::GetClickPoints(float x, float y)
{
  // The level set is built afresh from the panel at every run, so the new seed takes effect then.
  m_CenterX->value(x);
  m_CenterY->value(y);
}

// ---- Nearest-neighbour classification

void
SegmentationConsole::LoadKNN()
{
  std::cout << "En LoadKNN" << std::endl;
  const std::string chosen = fileChooser("Points Filename", "*.{txt,mhd}");
  // An empty path means the dialog was cancelled, so the previous prototypes file stays.
  if (chosen.empty())
    return;
  m_PrototypesFile = chosen;
  KNN_FilePageBrowser->value(chosen.c_str());
}

void
SegmentationConsole::KNNFileInputChange()
{
  const char * text = KNN_FilePageBrowser->value();
  // Clearing the text field does not clear the stored file; the last non-empty path is kept.
  if (text && *text)
    m_PrototypesFile = text;
}

void
SegmentationConsole::KnnFilter()
{
  const ScalarImageType * input = Input1();
  // The read of the prototypes file shows in the window with its "Cancel".
  auto read = [](const std::string & file, unsigned int levels) {
    kelvix::ShownFileRead shown(file);
    // The progress hook returns what GoingOn returns, which lets the window's "Cancel" decide
    // whether the read continues.
    return kelvix::ReadPrototypes(file, levels, [&shown](float progress) { return shown.GoingOn(progress); });
  };
  // k passes through ClampedUnsigned, so a negative k becomes 0. The read lambda is handed over,
  // so the file is read inside the operation.
  Store(SegmentationOperations::KnnFilter(input, m_PrototypesFile, ClampedUnsigned(m_KNNk->value()), Threads(), read));
}

// ---- Kidney fit

void
SegmentationConsole::LoadME()
{
  std::cout << "En LoadME" << std::endl;
  const std::string chosen = fileChooser("Image Filename", "*.{vtk,txt}");
  if (chosen.empty())
    return;
  m_KidneyPrefix = chosen;
  // The field shows the chosen path, which MarcacionElipseInit later uses as the prefix.
  ME_FilePageBrowser->value(chosen.c_str());
}

void
SegmentationConsole::MarcacionElipseInit()
{
  KidneySegmentation::Parameters p;
  // Integer fields are truncated and saturated by TruncatedInt; the maximum deformation is only
  // narrowed to float.
  p.J = TruncatedInt(m_NumberOfRays->value());
  p.K = TruncatedInt(m_DeformationRadii->value());
  p.drmax = static_cast<float>(m_MaxDeformation->value());
  p.Ng = TruncatedInt(m_GaussSmoothDiameter->value());
  // Passes the prefix last set by LoadME together with this parameter set.
  m_Kidney->MarcacionElipseInit(m_KidneyPrefix, p);
}

void
SegmentationConsole::CalculoModeloVerosimilitud()
{
  // Passes the active input index and the truncated file-load value along with the "Input 1"
  // image.
  m_Kidney->CalculoModeloVerosimilitud(Input1(), m_ActiveInput, TruncatedInt(m_FileLoad->value()));
}

void
SegmentationConsole::CalculoOptimizacionSA()
{
  // The fitted surface goes to "prueba_resultados.vtk" in the working folder; it does not join the
  // workspace's models.
  m_Kidney->CalculoOptimizacionSA();
}
