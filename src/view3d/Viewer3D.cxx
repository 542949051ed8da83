#include "view3d/Viewer3D.h"

#include "reading/ReadFiles.h"
#include "widgets/OperationGuard.h"

#include <itkMacro.h>

#include <vtkActor.h>
#include <vtkAlgorithm.h>
#include <vtkAlgorithmOutput.h>
#include <vtkCamera.h>
#include <vtkFieldData.h>
#include <vtkImageData.h>
#include <vtkImagePlaneWidget.h>
#include <vtkLookupTable.h>
#include <vtkMath.h>
#include <vtkMaskPoints.h>
#include <vtkNew.h>
#include <vtkPolyData.h>
#include <vtkPolyDataMapper.h>
#include <vtkProperty.h>
#include <vtkRenderWindowInteractor.h>
#include <vtkRenderer.h>
#include <vtkSmartPointer.h>
#include <vtkTubeFilter.h>
#include <vtkUnsignedCharArray.h>

#include "models/vtkSimplifyPolylines.h"

#include <FL/Fl_File_Chooser.H>

#include <array>
#include <iostream>

Viewer3D::Viewer3D(int x, int y, int w, int h, const char * label)
    : Fl_VTK_Window(x, y, w, h, label)
{
  m_SliceWidgetX = vtkImagePlaneWidget::New();
  m_SliceWidgetY = vtkImagePlaneWidget::New();
  m_SliceWidgetZ = vtkImagePlaneWidget::New();
}

Viewer3D::~Viewer3D()
{
  for (vtkImagePlaneWidget * widget : { m_SliceWidgetX, m_SliceWidgetY, m_SliceWidgetZ })
  {
    // Disabling needs the interactor; only an enabled widget has one.
    if (widget->GetInteractor() != nullptr)
    {
      widget->SetEnabled(0);
      widget->SetInteractor(nullptr);
    }
    widget->Delete();
  }
  m_SliceWidgetX = m_SliceWidgetY = m_SliceWidgetZ = nullptr;
}

vtkImagePlaneWidget *
Viewer3D::SliceWidget(int axis) const
{
  switch (axis)
  {
    case 0:
      return m_SliceWidgetX;
    case 1:
      return m_SliceWidgetY;
    case 2:
      return m_SliceWidgetZ;
    default:
      return nullptr;
  }
}

void
Viewer3D::ResetView()
{
  if (vtkRenderer * renderer = GetDefaultRenderer())
  {
    renderer->ResetCamera();
  }
}

void
Viewer3D::SetView(unsigned int view)
{
  vtkRenderer * renderer = GetDefaultRenderer();
  if (view <= 5 && renderer != nullptr)
  {
    double b[6];
    renderer->ComputeVisiblePropBounds(b);
    vtkCamera * camera = renderer->GetActiveCamera();
    switch (view)
    {
      case 0: // "A"
        camera->SetPosition(0, 10 * b[2], 0);
        camera->SetViewUp(0, 0, 1);
        break;
      case 1: // "P"
        camera->SetPosition(0, 10 * b[3], 0);
        camera->SetViewUp(0, 0, 1);
        break;
      case 2: // "L"
        camera->SetPosition(10 * b[0], 0, 0);
        camera->SetViewUp(0, 0, 1);
        break;
      case 3: // "R"
        camera->SetPosition(10 * b[1], 0, 0);
        camera->SetViewUp(0, 0, 1);
        break;
      case 4: // "I"
        camera->SetPosition(0, 0, 10 * b[4]);
        camera->SetViewUp(0, 1, 0);
        break;
      case 5: // "S": minus ten times the minimum, as the system always placed it
        camera->SetPosition(0, 0, -10 * b[4]);
        camera->SetViewUp(0, 1, 0);
        break;
    }
    renderer->ResetCamera();
  }
  redraw();
}

void
Viewer3D::SetZoom(float factor)
{
  if (vtkCamera * camera = GetDefaultCamera())
  {
    camera->Zoom(factor);
  }
}

void
Viewer3D::Update()
{
  redraw();
}

void
Viewer3D::renderSlice(vtkImageData * image, int axis)
{
  vtkImagePlaneWidget * widget = SliceWidget(axis);
  if (widget == nullptr || image == nullptr)
  {
    return;
  }
  static const char keys[] = { 'x', 'y', 'z' };
  widget->DisplayTextOn();
  // VTK 9's widget refuses a slice index or an orientation before it has an input. The index
  // only ever moved the plane of the previous volume (a new input places the plane anew), and
  // the orientation is applied right after the input instead.
  if (widget->GetInput() != nullptr)
  {
    widget->SetSliceIndex(10);
  }
  widget->SetInteractor(GetInteractor());
  // The widget adds its plane to the renderer under the mouse; before the first event (or while
  // the pane's renderer waits for the first draw) there is none, so name the pane's renderer.
  widget->SetDefaultRenderer(GetDefaultRenderer());
  widget->SetCurrentRenderer(GetDefaultRenderer());
  widget->SetKeyPressActivationValue(keys[axis]);
  widget->SetInputData(image);
  widget->SetPlaneOrientation(axis);
  widget->SetResliceInterpolate(2); // cubic
  widget->SetEnabled(1);
}

void
Viewer3D::SelectSlice(int axis, unsigned int index)
{
  vtkImagePlaneWidget * widget = SliceWidget(axis);
  if (widget == nullptr)
  {
    return;
  }
  widget->SetSliceIndex(static_cast<int>(index));
  redraw();
}

void
Viewer3D::HideSlice(int axis)
{
  if (vtkImagePlaneWidget * widget = SliceWidget(axis))
  {
    if (widget->GetInteractor() != nullptr)
    {
      widget->SetEnabled(0);
    }
  }
}

void
Viewer3D::SetSliceOpacity(float opacity)
{
  for (vtkImagePlaneWidget * widget : { m_SliceWidgetX, m_SliceWidgetY, m_SliceWidgetZ })
  {
    widget->GetTexturePlaneProperty()->SetOpacity(opacity);
  }
}

void
Viewer3D::SetSliceColor()
{
  vtkNew<vtkLookupTable> table;
  table->SetTableRange(0, 1);
  table->SetHueRange(0.6, 0.0);
  table->SetSaturationRange(0.0, 1.0);
  table->SetValueRange(0.5, 1.0);
  table->Build();
  // The lowest entry is see-through, so the background of a slice does not hide the scene.
  table->SetTableValue(0, 0.9, 0.9, 0.9, 0.0);
  for (vtkImagePlaneWidget * widget : { m_SliceWidgetX, m_SliceWidgetY, m_SliceWidgetZ })
  {
    widget->SetLookupTable(table);
  }
  redraw();
}

void
Viewer3D::SetSliceColorDefault()
{
  for (vtkImagePlaneWidget * widget : { m_SliceWidgetX, m_SliceWidgetY, m_SliceWidgetZ })
  {
    widget->SetLookupTable(nullptr);
  }
  redraw();
}

void
Viewer3D::ShowModel(vtkActor * actor)
{
  if (actor == nullptr)
  {
    return; // nothing to show or change
  }
  actor->VisibilityOn();
}

void
Viewer3D::HideModel(vtkActor * actor)
{
  if (actor == nullptr)
  {
    return; // nothing to show or change
  }
  actor->VisibilityOff();
}

void
Viewer3D::ChangeColor(vtkActor * actor, double r, double g, double b)
{
  if (actor == nullptr)
  {
    return; // nothing to show or change
  }
  ShowPointValues(actor, false);
  actor->GetProperty()->SetDiffuseColor(r, g, b);
}

void
Viewer3D::ChangeOpacity(vtkActor * actor, float value)
{
  if (actor == nullptr)
  {
    return; // nothing to show or change
  }
  actor->GetProperty()->SetOpacity(value);
}

void
Viewer3D::ChangeAmbient(vtkActor * actor, float value)
{
  if (actor == nullptr)
  {
    return; // nothing to show or change
  }
  actor->GetProperty()->SetAmbient(value);
}

void
Viewer3D::ChangeDiffuse(vtkActor * actor, float value)
{
  if (actor == nullptr)
  {
    return; // nothing to show or change
  }
  actor->GetProperty()->SetDiffuse(value);
}

void
Viewer3D::ChangeSpecular(vtkActor * actor, float value)
{
  if (actor == nullptr)
  {
    return; // nothing to show or change
  }
  actor->GetProperty()->SetSpecular(value);
}

void
Viewer3D::ChangeSpecularPower(vtkActor * actor, float value)
{
  if (actor == nullptr)
  {
    return; // nothing to show or change
  }
  actor->GetProperty()->SetSpecularPower(value);
}

void
Viewer3D::SetScalarRange(vtkActor * actor, double min, double max)
{
  if (actor == nullptr)
  {
    return; // nothing to show or change
  }
  ShowPointValues(actor, true);
  if (vtkMapper * mapper = actor->GetMapper())
  {
    mapper->SetScalarRange(min, max);
  }
}

void
Viewer3D::DeleteModel(vtkPolyData *, vtkActor * actor)
{
  // Releasing the caller's references here, as once done, freed objects the workspace still
  // held while the renderer kept drawing the actor.
  RemovePropA(actor);
}

void
Viewer3D::DeleteAll()
{
  DeleteAllActors();
}

void
Viewer3D::AddModelProp(vtkActor * actor)
{
  AddViewProp(actor);
  vtkRenderer * renderer = GetDefaultRenderer();
  if (renderer == nullptr)
  {
    return;
  }
  // The bounds run the model's pipeline, as the next render would.
  const double * b = actor->GetBounds();
  if (b == nullptr || !vtkMath::AreBoundsInitialized(b))
  {
    return; // nothing to see, nothing to frame
  }
  // The renderer fills the pane, so the pane's shape is the frustum's aspect.
  const double aspect = w() > 0 && h() > 0 ? static_cast<double>(w()) / h() : 1.0;
  double       planes[24];
  renderer->GetActiveCamera()->GetFrustumPlanes(aspect, planes);
  bool inside = true;
  for (int corner = 0; corner < 8 && inside; ++corner)
  {
    const double p[3] = { b[corner & 1], b[2 + ((corner >> 1) & 1)], b[4 + ((corner >> 2) & 1)] };
    // The planes' normals point into the frustum.
    for (int k = 0; k < 6 && inside; ++k)
    {
      const double * e = planes + 4 * k;
      inside = e[0] * p[0] + e[1] * p[1] + e[2] * p[2] + e[3] >= 0.0;
    }
  }
  if (!inside)
  {
    renderer->ResetCamera();
  }
}

void
Viewer3D::AddTubeModelProp(vtkActor * actor)
{
  // Framing a new model runs its pipeline; its shape is all the framing needs, and a new bundle of
  // "Do Tract", whose points carry FA in voxel steps, is drawn in one colour: its lines are thinned by
  // shape alone until now, then keep the point values the mapper shows (the toolkit's default).
  AddModelProp(actor);
  ShowPointValues(actor, actor->GetMapper()->GetScalarVisibility() != 0);
}

void
Viewer3D::ConnectMapper(vtkPolyData * data, vtkActor * actor)
{
  if (data == nullptr || actor == nullptr)
  {
    return; // nothing to show or change
  }
  double range[2] = { 0.0, 1.0 };
  data->GetScalarRange(range);
  vtkNew<vtkLookupTable> table;
  table->Allocate(128, 256);
  table->SetNumberOfTableValues(128);
  // Truncated toward zero, as the system always built this table.
  table->SetTableRange(static_cast<int>(range[0]), static_cast<int>(range[1]));
  table->SetHueRange(0.0, 0.99);
  table->SetSaturationRange(0.8, 1.0);
  table->SetValueRange(0.9, 1.0);
  table->Build();

  vtkNew<vtkPolyDataMapper> mapper;
  mapper->SetInputData(data);
  mapper->SetLookupTable(table);
  mapper->SetColorModeToMapScalars();
  mapper->ScalarVisibilityOn();
  actor->SetMapper(mapper);
  actor->GetProperty()->SetSpecular(0.3);
  actor->GetProperty()->SetSpecularPower(20);
  AddModelProp(actor);
}

namespace
{
void
TubeActor(vtkAlgorithmOutput * lines, vtkPolyData * data, vtkActor * actor, double radius, int sides)
{
  // The tubes pass through the points that a straighter line cannot stand for within an eighth of
  // their radius: the same picture from a fraction of the triangles (a bundle of 3 million points
  // drawn as 18 million triangles kept a software renderer busy for seconds at each frame).
  vtkNew<vtkSimplifyPolylines> simplified;
  if (lines != nullptr)
  {
    simplified->SetInputConnection(lines);
  }
  else
  {
    simplified->SetInputData(data);
  }
  simplified->SetTolerance(radius / 8.0);
  vtkNew<vtkTubeFilter> tubes;
  tubes->SetInputConnection(simplified->GetOutputPort());
  tubes->SetRadius(radius);
  tubes->SetNumberOfSides(sides);
  vtkNew<vtkPolyDataMapper> mapper;
  mapper->SetInputConnection(tubes->GetOutputPort());
  // The values are blended along the tubes and only then given their colours (through a colour
  // texture): the table's colour of each point's own value shows at that point, and between two kept
  // points the colour of the blend the thinning left there. Blending the colours of the two ends
  // instead would show red, purple, blue where the table runs red, yellow, green, cyan, blue.
  mapper->InterpolateScalarsBeforeMappingOn();
  actor->SetMapper(mapper);
  // Shape alone until the model is framed (AddTubeModelProp).
  simplified->KeepPointValuesOff();
}

// The thinning of the lines behind a tube actor's mapper (mapper, tube filter, thinning); null for the
// mapper of any other actor.
vtkSimplifyPolylines *
TubeThinning(vtkMapper * mapper)
{
  vtkAlgorithm * algorithm = mapper;
  for (int step = 0; step < 2 && algorithm != nullptr; ++step)
  {
    algorithm = algorithm->GetNumberOfInputPorts() > 0 && algorithm->GetNumberOfInputConnections(0) > 0
                  ? algorithm->GetInputAlgorithm()
                  : nullptr;
  }
  return vtkSimplifyPolylines::SafeDownCast(algorithm);
}

void
AttachFibreColour(vtkPolyData * data)
{
  vtkNew<vtkUnsignedCharArray> colour;
  colour->SetName("Color");
  colour->SetNumberOfComponents(4);
  colour->SetNumberOfTuples(2);
  for (vtkIdType i = 0; i < 2; ++i)
  {
    colour->SetTypedTuple(i, std::array<unsigned char, 4>{ 25, 127, 25, 255 }.data());
  }
  vtkNew<vtkFieldData> field;
  field->AddArray(colour);
  data->SetFieldData(field);
}
} // namespace

void
Viewer3D::ShowPointValues(vtkActor * actor, bool shown)
{
  vtkMapper * mapper = actor != nullptr ? actor->GetMapper() : nullptr;
  if (mapper == nullptr)
  {
    return; // nothing drawn yet
  }
  mapper->SetScalarVisibility(shown);
  // The tubes of a bundle drawn in one colour need only its shape: its points' values would keep many
  // more points (values sampled from voxels change at every voxel), and a new bundle of "Do Tract" is
  // drawn in its region's colour.
  if (vtkSimplifyPolylines * thinning = TubeThinning(mapper))
  {
    thinning->SetKeepPointValues(shown);
  }
}

void
Viewer3D::ConnectMapperFiber(vtkPolyData * data, vtkActor * actor)
{
  if (data == nullptr || actor == nullptr)
  {
    return; // nothing to show or change
  }
  TubeActor(nullptr, data, actor, 0.2, 3);
  actor->GetProperty()->SetColor(0, 1, 1);
  AddTubeModelProp(actor);
}

void
Viewer3D::renderTracts(vtkPolyData * data, vtkActor * actor, double * rgb, double radius)
{
  if (data == nullptr || actor == nullptr || rgb == nullptr)
  {
    return; // nothing to show or change
  }
  AttachFibreColour(data);
  TubeActor(nullptr, data, actor, radius, 3);
  actor->GetProperty()->SetColor(rgb[0], rgb[1], rgb[2]);
  AddTubeModelProp(actor);
}

void
Viewer3D::renderTractsTube(vtkPolyData * data, vtkActor * actor)
{
  if (data == nullptr || actor == nullptr)
  {
    return; // nothing to show or change
  }
  AttachFibreColour(data);
  TubeActor(nullptr, data, actor, 0.2, 3);
  actor->GetProperty()->SetColor(0, 1, 1);
  AddTubeModelProp(actor);
}

void
Viewer3D::renderTractsNew(vtkAlgorithm * streamer, vtkActor * actor)
{
  if (streamer == nullptr || actor == nullptr)
  {
    return; // nothing to show or change
  }
  // One side asked for; the tube filter raises anything below 3 to 3.
  TubeActor(streamer->GetOutputPort(), nullptr, actor, 0.2, 1);
  actor->GetProperty()->SetColor(1, 0, 1);
  AddTubeModelProp(actor);
}

void
Viewer3D::ConnectMapperGlyph(vtkPolyData * data, vtkActor * actor, int colorMode)
{
  if (data == nullptr || actor == nullptr)
  {
    return; // nothing to show or change
  }
  vtkNew<vtkLookupTable> table;
  if (colorMode == 12)
  {
    table->SetTableRange(-0.1, 1.1);
    table->SetHueRange(0.8, 0.0);
    table->SetSaturationRange(0.9, 1.0);
  }
  else
  {
    table->SetTableRange(0, 1);
    table->SetHueRange(0.6, 0.0);
    table->SetSaturationRange(0.0, 1.0);
    table->SetValueRange(0.5, 1.0);
  }
  table->Build();
  vtkNew<vtkPolyDataMapper> mapper;
  mapper->SetInputData(data);
  mapper->ScalarVisibilityOn();
  mapper->SetLookupTable(table);
  actor->SetMapper(mapper);
  actor->GetProperty()->SetInterpolation(VTK_FLAT);
  AddModelProp(actor);
}

void
Viewer3D::renderPoints(vtkPolyData * data, vtkActor * actor)
{
  if (data == nullptr || actor == nullptr)
  {
    return; // nothing to show or change
  }
  vtkNew<vtkMaskPoints> mask;
  mask->SetInputData(data);
  mask->GenerateVerticesOn();
  vtkNew<vtkPolyDataMapper> mapper;
  mapper->SetInputConnection(mask->GetOutputPort());
  actor->SetMapper(mapper);
  actor->GetProperty()->SetColor(1, 0.5, 1);
  AddModelProp(actor);
}

std::string
Viewer3D::DefaultFileChooser(const char * title, const char * pattern)
{
  const char * chosen = fl_file_chooser(title, pattern, "", 0);
  return chosen ? std::string(chosen) : std::string();
}

void
Viewer3D::Load()
{
  std::cout << "Leyendo " << std::endl;
  const std::string chosen = fileChooser("Image VTK Filename ", "*.{vtk}");
  if (chosen.empty())
  {
    return; // cancelled: nothing to read
  }
  try
  {
    LoadFile(chosen);
  }
  catch (const itk::ExceptionObject & e)
  {
    kelvix::ShowAlert(e.GetDescription());
  }
}

void
Viewer3D::LoadFile(const std::string & fileName)
{
  m_LoadFileName = fileName;
  // Read once, by the reader program: VTK's own legacy reader crashes on some damaged files.
  const vtkSmartPointer<vtkPolyData> data = kelvix::reading::ReadPolyDataThroughReader(fileName);
  vtkNew<vtkPolyDataMapper>          mapper;
  mapper->SetInputData(data);
  vtkNew<vtkActor> actor;
  actor->SetMapper(mapper);
  AddModelProp(actor);
}
