// The DTI controller as a whole: construction, progress, the image information of a tensor volume.
#include "gui/TensorConsole.h"

#include "TensorConsoleSupport.h"

#include "tractography/AtlasTracts.h"
#include "tractography/BackTraceRoad.h"
#include "tractography/WholeVolumeTractography.h"
#include "view3d/GlyphCalculation.h"
#include "widgets/ProgressBar.h"
#include "widgets/ProgressDisplay.h"

#include <FL/Fl_Spinner.H>
#include <itkCommand.h>
#include <itkProcessObject.h>

#include <string>

namespace
{
void
FillChoice(Fl_Choice * choice, std::initializer_list<const char *> rows, int initial)
{
  choice->clear();
  for (const char * row : rows)
    choice->add(row);
  choice->value(initial);
}

} // namespace

TensorConsole::TensorConsole(int x, int y, int w, int h, const char * label)
    : TensorGUI(x, y, w, h, label)
    , glyphCalculation(std::make_unique<GlyphCalculation>(-1, -1)) // matches no model until "Do glyphs"
{
  // The measure windows' texts, filled by the fibre and region measures. Like the windows that show
  // them, they live until the process ends.
  for (Fl_Text_Buffer *& buffer : m_MeasuresBuffer)
    buffer = new Fl_Text_Buffer();
  m_FibersBuffer = new Fl_Text_Buffer();
  m_ROIsBuffer = new Fl_Text_Buffer();

  FillChoice(
    m_GlyphShape, { "Cone", "Box", "Sphere", "Cylinder", "Arrow", "Superquadric Ellip.", "Superquadric Toroid" }, 0);
  FillChoice(m_GlyphFilterType, { "FA", "RA", "ADC", "Cl", "Cp", "Cs" }, 0);
  FillChoice(m_GlyphScaleMode,
             { "Scalar", "Vector Magn", "Vector Comps", "Tensor Eigvals", "Tensor Normal", "Tensor FA,Mode", "Off" },
             6);
  FillChoice(m_GlyphElevMode, { "FA", "RA", "ADC", "Cl", "Cp", "Cs", "Max Eig" }, 0);
  FillChoice(m_GlyphExtractMode, { "Teem extract", "Normalization", "Jacobi" }, 0);
  FillChoice(m_GlyphOrientMode, { "Vectors", "Eigenvectors", "Off" }, 1);
}

TensorConsole::~TensorConsole() = default;

void
TensorConsole::ConfigureThreads(itk::ProcessObject * filter) const
{
  kelvix::dti::UseThreads(filter, Threads());
}

void
TensorConsole::ObserveProgress(itk::ProcessObject * filter)
{
  auto command = itk::MemberCommand<TensorConsole>::New();
  command->SetCallbackFunction(this, &TensorConsole::OnProgress);
  filter->AddObserver(itk::ProgressEvent(), command);
}

void
TensorConsole::OnProgress(itk::Object * caller, const itk::EventObject & /*event*/)
{
  const auto * process = dynamic_cast<const itk::ProcessObject *>(caller);
  if (!process || (!m_ProgressBar && !m_ProgressCounter))
    return;
  kelvix::ProgressDisplay(m_ProgressBar, m_ProgressCounter).Show(100.0f * process->GetProgress());
}

void
TensorConsole::InfoImagen()
{
  const TensorImageType * tensor = RequireSelectedTensor().image;
  const auto &            d = tensor->GetDirection();
  const auto &            o = tensor->GetOrigin();
  using kelvix::dti::Format;
  using kelvix::dti::ShowText;
  ShowText(m_OrientationText,
           Format("Orientation \n %f, %f, %f \n %f %f %f \n %f %f %f",
                  d[0][0],
                  d[0][1],
                  d[0][2],
                  d[1][0],
                  d[1][1],
                  d[1][2],
                  d[2][0],
                  d[2][1],
                  d[2][2]));
  ShowText(m_OriginText, Format("Origin %f, %f, %f", o[0], o[1], o[2]));
  if (m_PanelMessage)
    m_PanelMessage->show();
}

void
TensorConsole::ForgetStudy()
{
  // Labels registered to a volume of the last study would otherwise stay the overlay of every fibre
  // operation, whatever size the new volumes have.
  m_ImageOverlay = m_PaintedOverlay;
  atlasOverlay = nullptr;
  atlasTracts.reset();
  tractography.reset();
  seedsRegistered = false;
  bruteForceDone = false;
  seedPoints.clear();
  // Marks of the last study's fibres would count in the region measures of a volume of the same size.
  fiberVisitImage = nullptr;
  backTrace.reset();
  // The glyph set left with the scene; its plane would still follow the mouse over the old tensors.
  if (glyphCalculation)
    glyphCalculation->ReleasePlaneWidget();
  glyphCalculation = std::make_unique<GlyphCalculation>(-1, -1);
  // The measure windows described bundles and regions that went with the study.
  for (Fl_Text_Buffer * buffer : m_MeasuresBuffer)
    if (buffer)
      buffer->text("");
  for (Fl_Text_Buffer * buffer : { m_FibersBuffer, m_ROIsBuffer })
    if (buffer)
      buffer->text("");
}

TensorImageType *
TensorConsole::SelectedTensor(std::string * name, int * objectIndex) const
{
  if (!m_TensorDataBrowser || !m_VectorTensorData)
    return nullptr;
  const int line = m_TensorDataBrowser->value();
  if (line <= 0 || static_cast<std::size_t>(line) > m_VectorTensorData->size())
    return nullptr;
  DataTensorElementType & element = (*m_VectorTensorData)[static_cast<std::size_t>(line - 1)];
  if (name)
    *name = element.name;
  if (objectIndex)
    *objectIndex = element.objectIndex;
  return element.image;
}
