/*
 * Turns a DTI tensor volume into a VTK image and runs one of two glyph filters on it.
 * SetTensorVolume fills a single long-lived image object, which the probe filter and the glyph
 * filters read. Update builds the glyph geometry for the shape code, picks the ordinary or the
 * superquadric filter, and feeds it either the probe's output or the whole image. It then copies
 * the settings across and runs that filter. m_Active records the filter last run, so GetOutput and
 * GetActiveFilter report the result of the latest Update.
 */
#include "glyphs/GlyphPipeline.h"

#include "glyphs/DTGlyph.h"
#include "glyphs/DTSqGlyph.h"

#include <vtkArrowSource.h>
#include <vtkConeSource.h>
#include <vtkCylinderSource.h>
#include <vtkFloatArray.h>
#include <vtkImageData.h>
#include <vtkNew.h>
#include <vtkPointData.h>
#include <vtkPolyData.h>
#include <vtkProbeFilter.h>
#include <vtkSphereSource.h>
#include <vtkTransform.h>
#include <vtkTransformPolyDataFilter.h>

#include <iostream>

namespace
{
//! The glyph of a shape code and the elevation direction that goes with it; null for the
//! superquadrics, which DTSqGlyph makes itself.
vtkSmartPointer<vtkPolyData>
MakeSource(int shape, int resolution, double diff[3])
{
  // Shapes default to an elevation direction of 0.5 along x. The arrow overrides this with 1.0
  // along x, and the fallback sphere with 0.5 along z.
  diff[0] = 0.5;
  diff[1] = 0.0;
  diff[2] = 0.0;
  vtkSmartPointer<vtkPolyDataAlgorithm> source;
  switch (shape)
  {
    case 0:
    {
      std::cout << "Cone Glyph\t";
      vtkNew<vtkConeSource> cone;
      cone->SetResolution(resolution);
      source = cone;
      break;
    }
    case 1:
    {
      std::cout << "Box Glyph\t";
      // A four-sided cylinder turned so that its faces lie across the axes, its axis along x.
      vtkNew<vtkCylinderSource> cylinder;
      cylinder->SetResolution(4);
      vtkNew<vtkTransform> turn;
      turn->RotateZ(90.0);
      turn->RotateY(45.0); // applied first: the transform pre-multiplies
      vtkNew<vtkTransformPolyDataFilter> box;
      box->SetTransform(turn);
      box->SetInputConnection(cylinder->GetOutputPort());
      source = box;
      break;
    }
    case 2:
    {
      std::cout << "Sphere Glyph\t";
      vtkNew<vtkSphereSource> sphere;
      sphere->SetThetaResolution(resolution);
      sphere->SetPhiResolution(resolution);
      source = sphere;
      break;
    }
    case 3:
    {
      std::cout << "Cylinder Glyph\t";
      vtkNew<vtkCylinderSource> cylinder;
      cylinder->SetResolution(resolution);
      source = cylinder;
      break;
    }
    case 4:
    {
      std::cout << "Arrow Glyph\t";
      vtkNew<vtkArrowSource> arrow;
      arrow->SetTipResolution(resolution);
      arrow->SetShaftResolution(resolution);
      source = arrow;
      diff[0] = 1.0;
      break;
    }
    case 5:
    case 6:
      // Codes 5 and 6 return null before diff is used further, and Update keeps this null out of
      // m_Glyph by checking the same two codes.
      return nullptr;
    default:
    {
      std::cout << "else - Sphere Glyph";
      vtkNew<vtkSphereSource> sphere;
      sphere->SetThetaResolution(7);
      sphere->SetPhiResolution(7);
      source = sphere;
      diff[0] = 0.0;
      diff[2] = 0.5;
      break;
    }
  }
  // Running the source here means the returned polydata already holds its geometry when it is
  // handed to the glyph filter.
  source->Update();
  // The filter keeps the output; the source object goes.
  vtkSmartPointer<vtkPolyData> output = source->GetOutput();
  return output;
}
} // namespace

GlyphPipeline::GlyphPipeline()
    : m_ImageData(vtkSmartPointer<vtkImageData>::New())
    , m_Glyph(vtkSmartPointer<DTGlyph>::New())
    , m_SqGlyph(vtkSmartPointer<DTSqGlyph>::New())
    , m_ProbeInput(vtkSmartPointer<vtkPolyData>::New())
    , m_Probe(vtkSmartPointer<vtkProbeFilter>::New())
    , m_Active(m_Glyph)
{
  // The probe samples m_ImageData at the points of m_ProbeInput, so probing yields only what
  // m_ProbeInput's points cover.
  m_Probe->SetInputData(m_ProbeInput);
  m_Probe->SetSourceData(m_ImageData);
}

GlyphPipeline::~GlyphPipeline() = default;

void
GlyphPipeline::SetTensorVolume(const TensorImageType * volume)
{
  // A fresh image is filled and then copied in. With a null volume the empty image replaces the
  // old content, so HasTensors becomes false.
  auto image = vtkSmartPointer<vtkImageData>::New();
  if (volume != nullptr)
  {
    const auto region = volume->GetBufferedRegion();
    int        extent[6];
    for (int k = 0; k < 3; ++k)
    {
      extent[2 * k] = static_cast<int>(region.GetIndex(k));
      // The extent end is inclusive: index 2 and size 10 give 2..11.
      extent[2 * k + 1] = static_cast<int>(region.GetIndex(k) + region.GetSize(k)) - 1;
    }
    image->SetExtent(extent);
    image->SetOrigin(volume->GetOrigin().GetDataPointer());
    image->SetSpacing(volume->GetSpacing().GetDataPointer());
    double direction[9];
    for (int r = 0; r < 3; ++r)
    {
      for (int c = 0; c < 3; ++c)
      {
        direction[3 * r + c] = volume->GetDirection()(r, c);
      }
    }
    image->SetDirectionMatrix(direction);

    // Both arrays get one tuple per buffered pixel, in buffer order.
    const vtkIdType       count = static_cast<vtkIdType>(region.GetNumberOfPixels());
    vtkNew<vtkFloatArray> components;
    components->SetName("scalars");
    components->SetNumberOfComponents(6);
    components->SetNumberOfTuples(count);
    vtkNew<vtkFloatArray> tensors;
    tensors->SetName("tensors");
    tensors->SetNumberOfComponents(9);
    tensors->SetNumberOfTuples(count);
    // The buffer runs x fastest, as VTK numbers the points of an extent.
    const itk::DTITensor<float> * in = volume->GetBufferPointer();
    float *                       six = components->GetPointer(0);
    float *                       nine = tensors->GetPointer(0);
    for (vtkIdType id = 0; id < count; ++id, six += 6, nine += 9)
    {
      const itk::DTITensor<float> & t = in[id];
      for (int c = 0; c < 6; ++c)
      {
        six[c] = t[c];
      }
      // The six components fill a symmetric 3x3 row by row. t[0..2] form the first row, t[1],
      // t[3], t[4] the second and t[2], t[4], t[5] the third, so each off-diagonal value appears
      // twice.
      nine[0] = t[0];
      nine[1] = t[1];
      nine[2] = t[2];
      nine[3] = t[1];
      nine[4] = t[3];
      nine[5] = t[4];
      nine[6] = t[2];
      nine[7] = t[4];
      nine[8] = t[5];
    }
    image->GetPointData()->SetScalars(components);
    image->GetPointData()->SetTensors(tensors);
  }
  // The same image object stays (the probe and any observer hold it); its content is replaced.
  m_ImageData->ShallowCopy(image);
}

vtkImageData *
GlyphPipeline::GetImageData() const
{
  return m_ImageData;
}

bool
GlyphPipeline::HasTensors() const
{
  // An image with points but no tensor array, or an empty one, reports false.
  return m_ImageData->GetNumberOfPoints() > 0 && m_ImageData->GetPointData()->GetTensors() != nullptr;
}

bool
GlyphPipeline::IsProbing(const GlyphProperties & p)
{
  return p.m_ProbePlaneWidgetX || p.m_ProbePlaneWidgetY || p.m_ProbePlaneWidgetZ;
}

int
GlyphPipeline::ProbeAxis(const GlyphProperties & p)
{
  // When several flags are set, X wins over Y and Y over Z. -1 means no plane is probing.
  return p.m_ProbePlaneWidgetX ? 0 : p.m_ProbePlaneWidgetY ? 1 : p.m_ProbePlaneWidgetZ ? 2 : -1;
}

void
GlyphPipeline::PlaneResolution(const GlyphProperties & p, const int d[3], int resolution[2])
{
  // A non-zero m_SetWidgetResolution takes the two stored resolutions as they are, whatever the
  // axis.
  if (p.m_SetWidgetResolution != 0)
  {
    resolution[0] = p.m_PlaneWidgetResolution0;
    resolution[1] = p.m_PlaneWidgetResolution1;
    return;
  }
  // The X plane takes the x and y dimensions and the Z plane the y and z ones, not the pair
  // lying in each plane: the resolutions the glyph planes have always had.
  switch (ProbeAxis(p))
  {
    case 0:
      resolution[0] = d[0] - 1;
      resolution[1] = d[1] - 1;
      break;
    case 1:
      resolution[0] = d[0] - 1;
      resolution[1] = d[2] - 1;
      break;
    // This branch serves the Z plane and also the no-plane case (-1). With dimensions {64, 64, 30}
    // it gives 63 and 29.
    default:
      resolution[0] = d[1] - 1;
      resolution[1] = d[2] - 1;
      break;
  }
}

bool
GlyphPipeline::SliceCenter(const GlyphProperties & p, int axis, int slice, double center[3]) const
{
  const bool flags[3] = { p.m_ProbePlaneWidgetX, p.m_ProbePlaneWidgetY, p.m_ProbePlaneWidgetZ };
  // Refuses an axis outside 0..2 or one whose plane flag is off. Only center[axis] is written, and
  // the other two entries keep what the caller passed.
  if (axis < 0 || axis > 2 || !flags[axis])
  {
    return false;
  }
  double origin[3], spacing[3];
  m_ImageData->GetOrigin(origin);
  m_ImageData->GetSpacing(spacing);
  // For example, origin 0, spacing 2 and slice 5 put the centre at 10 on that axis.
  center[axis] = origin[axis] + slice * spacing[axis];
  return true;
}

vtkPolyData *
GlyphPipeline::Update(const GlyphProperties & p)
{
  double                       diff[3];
  vtkSmartPointer<vtkPolyData> source = MakeSource(p.m_SourceType, p.m_GlyphResolution, diff);
  const bool                   superquadric = (p.m_SourceType == 5 || p.m_SourceType == 6);
  if (!superquadric)
  {
    // Only the ordinary filter takes a source and elevation direction from here, because the
    // superquadric filter builds its own shapes.
    m_Glyph->SetSourceData(0, source);
    m_Glyph->SetDiffVector(diff);
  }

  vtkPolyDataAlgorithm * filter =
    superquadric ? static_cast<vtkPolyDataAlgorithm *>(m_SqGlyph) : static_cast<vtkPolyDataAlgorithm *>(m_Glyph);
  // Any probing plane switches the input to the probe's output; otherwise the filter reads the
  // whole image.
  if (IsProbing(p))
  {
    filter->SetInputConnection(m_Probe->GetOutputPort());
  }
  else
  {
    filter->SetInputData(m_ImageData);
  }

  // The glyphs are always extracted with the Jacobi solver, whatever the block's extraction
  // field says.
  const double threshold = (p.m_AnimateFilterPoints != 0 && p.m_FilterOnOff) ? 1.0 / p.m_AnimateNumFrames : -1.0;
  if (superquadric)
  {
    m_SqGlyph->SetThetaResolution(p.m_GlyphResolution);
    m_SqGlyph->SetPhiResolution(p.m_GlyphResolution);
    // Code 5 maps to superquadric shape type 0 and code 6 to type 1.
    m_SqGlyph->SetSuperquadricShapeType(p.m_SourceType == 5 ? 0 : 1);
    m_SqGlyph->SetSuperquadricToroidalThickness(p.m_SqThickness);
    m_SqGlyph->SetOrient(p.m_OrientMode);
    m_SqGlyph->SetExtractionMode(2);
    m_SqGlyph->SetScaleMode(p.m_ScaleMode);
    m_SqGlyph->SetScaleFactor(p.m_ScaleFactor);
    m_SqGlyph->ClampingOn();
    m_SqGlyph->SetRange(1e-6, p.m_MaxScale);
    m_SqGlyph->SetColorMode(p.m_ColorMode);
    m_SqGlyph->SetFilterOnOff(p.m_FilterOnOff);
    m_SqGlyph->SetFilterMode(p.m_FilterDataPointsType);
    m_SqGlyph->SetFilterMarginValue(p.m_FilterDataPointsMarginValue);
    // Only the X probe flag sets this filter's plane-widget value, and the ordinary filter
    // receives no such setting here.
    m_SqGlyph->SetFilterPlaneWidget(p.m_ProbePlaneWidgetX);
    // threshold is non-negative only when animation and filtering are both on: 10 frames give 0.1.
    // Otherwise the filter keeps whatever threshold it already had.
    if (threshold >= 0.0)
    {
      m_SqGlyph->SetFilterThresholdValue(threshold);
    }
  }
  else
  {
    m_Glyph->SetOrient(p.m_OrientMode);
    m_Glyph->SetColorMode(p.m_ColorMode);
    m_Glyph->SetScaleMode(p.m_ScaleMode);
    m_Glyph->SetScaleFactor(p.m_ScaleFactor);
    m_Glyph->ClampingOn();
    m_Glyph->SetRange(1e-6, p.m_MaxScale);
    m_Glyph->SetExtractionMode(2);
    m_Glyph->SetFilterOnOff(p.m_FilterOnOff);
    m_Glyph->SetFilterMode(p.m_FilterDataPointsType);
    m_Glyph->SetFilterMarginValue(p.m_FilterDataPointsMarginValue);
    if (threshold >= 0.0)
    {
      m_Glyph->SetFilterThresholdValue(threshold);
    }
  }
  // The filter chosen here stays the one GetOutput reports until the next Update, and starts as
  // m_Glyph.
  m_Active = filter;
  filter->Update();
  return filter->GetOutput();
}

vtkPolyData *
GlyphPipeline::GetOutput() const
{
  return m_Active->GetOutput();
}

vtkPolyDataAlgorithm *
GlyphPipeline::GetActiveFilter() const
{
  return m_Active;
}

DTGlyph *
GlyphPipeline::GetGlyphFilter() const
{
  return m_Glyph;
}

DTSqGlyph *
GlyphPipeline::GetSuperquadricFilter() const
{
  return m_SqGlyph;
}

vtkPolyData *
GlyphPipeline::GetProbeInput() const
{
  return m_ProbeInput;
}

void
GlyphPipeline::SetFilterValue(int sourceType, int on, int mode, float threshold)
{
  // Any value of on other than 1 leaves both filters untouched. Otherwise only the threshold and
  // mode change, and the chosen filter reruns on the input Update last connected.
  if (on != 1)
  {
    return;
  }
  if (sourceType == 5 || sourceType == 6)
  {
    m_SqGlyph->SetFilterThresholdValue(threshold);
    m_SqGlyph->SetFilterMode(mode);
    m_SqGlyph->Update();
  }
  else
  {
    m_Glyph->SetFilterThresholdValue(threshold);
    m_Glyph->SetFilterMode(mode);
    m_Glyph->Update();
  }
}
