// The headless glyph pipeline: the tensor volume as image data, glyphs on a plane's points or on
// every voxel, the shape codes, the filter window and the plane geometry helpers.

#include "glyphs/DTGlyph.h"
#include "glyphs/DTSqGlyph.h"
#include "glyphs/GlyphPipeline.h"

#include <vtkDataArray.h>
#include <vtkImageData.h>
#include <vtkPlaneSource.h>
#include <vtkPointData.h>
#include <vtkPolyData.h>
#include <vtkSphereSource.h>

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using TensorImage = GlyphPipeline::TensorImageType;

// A volume whose tensor at index (i, j, k) is (xx, xy, xz, yy, yz, zz) = (1 + k, 0.1 i, 0.01 j,
// 0.5, 0, 0.25): linear along z, so a probe between slices reads the interpolated xx.
TensorImage::Pointer
Volume(unsigned int nx, unsigned int ny, unsigned int nz)
{
  auto                    image = TensorImage::New();
  TensorImage::RegionType region;
  region.SetSize({ { nx, ny, nz } });
  image->SetRegions(region);
  const double origin[3] = { 1.0, 2.0, 3.0 };
  const double spacing[3] = { 0.5, 1.0, 2.0 };
  image->SetOrigin(origin);
  image->SetSpacing(spacing);
  image->Allocate();
  for (unsigned int k = 0; k < nz; ++k)
    for (unsigned int j = 0; j < ny; ++j)
      for (unsigned int i = 0; i < nx; ++i)
      {
        const TensorImage::IndexType index = { { i, j, k } };
        image->SetPixel(index, itk::DTITensor<float>(1.0f + k, 0.1f * i, 0.01f * j, 0.5f, 0.0f, 0.25f));
      }
  return image;
}

GlyphProperties
PlaneZ()
{
  GlyphProperties p;
  p.m_ProbePlaneWidgetX = false;
  p.m_ProbePlaneWidgetZ = true;
  return p;
}

// The plane z = z0 across the whole volume, 4 x 4 points.
void
ProbeAt(GlyphPipeline & pipeline, double z)
{
  double b[6];
  pipeline.GetImageData()->GetBounds(b);
  vtkNew<vtkPlaneSource> plane;
  plane->SetOrigin(b[0], b[2], z);
  plane->SetPoint1(b[1], b[2], z);
  plane->SetPoint2(b[0], b[3], z);
  plane->SetResolution(3, 3);
  plane->Update();
  pipeline.GetProbeInput()->DeepCopy(plane->GetOutput());
}
} // namespace

TEST(GlyphPipeline, TensorVolumeBecomesImageDataWithFullSymmetricTensors)
{
  GlyphPipeline pipeline;
  EXPECT_FALSE(pipeline.HasTensors());
  auto volume = Volume(3, 4, 5);
  // An oblique volume: a quarter turn about z.
  TensorImage::DirectionType direction;
  direction.Fill(0.0);
  direction(0, 1) = -1.0;
  direction(1, 0) = 1.0;
  direction(2, 2) = 1.0;
  volume->SetDirection(direction);
  pipeline.SetTensorVolume(volume);
  ASSERT_TRUE(pipeline.HasTensors());
  vtkImageData * image = pipeline.GetImageData();
  int            dims[3];
  image->GetDimensions(dims);
  EXPECT_EQ(dims[0], 3);
  EXPECT_EQ(dims[1], 4);
  EXPECT_EQ(dims[2], 5);
  EXPECT_EQ(image->GetOrigin()[2], 3.0);
  EXPECT_EQ(image->GetSpacing()[0], 0.5);

  vtkDataArray * tensors = image->GetPointData()->GetTensors();
  vtkDataArray * scalars = image->GetPointData()->GetScalars();
  ASSERT_EQ(tensors->GetNumberOfComponents(), 9);
  ASSERT_EQ(scalars->GetNumberOfComponents(), 6);
  int             ijk[3] = { 2, 3, 1 };
  const vtkIdType id = image->ComputePointId(ijk);
  double          t[9];
  tensors->GetTuple(id, t);
  const double xx = 2.0, xy = 0.2, xz = 0.03, yy = 0.5, yz = 0.0, zz = 0.25;
  const double expected[9] = { xx, xy, xz, xy, yy, yz, xz, yz, zz };
  for (int c = 0; c < 9; ++c)
    EXPECT_NEAR(t[c], expected[c], 1e-6) << "component " << c;
  EXPECT_NEAR(scalars->GetComponent(id, 0), xx, 1e-6);

  // The point is where ITK puts the voxel.
  TensorImage::PointType itkPoint;
  volume->TransformIndexToPhysicalPoint(TensorImage::IndexType{ { 2, 3, 1 } }, itkPoint);
  double vtkPoint[3];
  image->GetPoint(id, vtkPoint);
  for (int k = 0; k < 3; ++k)
    EXPECT_NEAR(vtkPoint[k], itkPoint[k], 1e-9);
}

TEST(GlyphPipeline, GlyphsSampleTheVolumeOnThePlanePoints)
{
  GlyphPipeline pipeline;
  pipeline.SetTensorVolume(Volume(6, 6, 8));
  GlyphProperties p = PlaneZ();
  p.m_SourceType = 0;
  p.m_GlyphResolution = 6;

  // On slice 4 (z = 3 + 4 x 2) and half-way between slices 5 and 6.
  for (double slice : { 4.0, 5.5 })
  {
    SCOPED_TRACE(::testing::Message() << "slice " << slice);
    ProbeAt(pipeline, 3.0 + 2.0 * slice);
    vtkPolyData *   glyphs = pipeline.Update(p);
    const vtkIdType planePoints = 16;
    const vtkIdType P = 7; // a cone of 6 sides: its apex and six base points
    EXPECT_EQ(glyphs->GetNumberOfPoints(), planePoints * P);
    vtkDataArray * tensors = glyphs->GetPointData()->GetTensors();
    ASSERT_EQ(tensors->GetNumberOfTuples(), planePoints);
    for (vtkIdType i = 0; i < planePoints; ++i)
      EXPECT_NEAR(tensors->GetComponent(i, 0), 1.0 + slice, 1e-5);
    // Every glyph sits on the plane: the cone's centre is the probe point.
    double b[6];
    glyphs->GetBounds(b);
    EXPECT_NEAR(0.5 * (b[4] + b[5]), 3.0 + 2.0 * slice, 0.5);
  }

  // No probe flag: a glyph at every voxel, whatever the probe input holds.
  p.m_ProbePlaneWidgetZ = false;
  EXPECT_EQ(pipeline.Update(p)->GetNumberOfPoints(), 6 * 6 * 8 * 7);
}

TEST(GlyphPipeline, ShapeCodesChooseSourceFilterAndElevationDirection)
{
  GlyphPipeline pipeline;
  pipeline.SetTensorVolume(Volume(2, 2, 2));
  struct Case
  {
    int       shape;
    bool      superquadric;
    vtkIdType pointsPerGlyph;
    double    diffX, diffZ;
  };
  vtkNew<vtkSphereSource> coarse;
  coarse->SetThetaResolution(7);
  coarse->SetPhiResolution(7);
  coarse->Update();
  const Case cases[] = {
    { 0, false, 5, 0.5, 0.0 },                                        // cone of 4 sides
    { 1, false, 8 * 2, 0.5, 0.0 },                                    // box: 4-sided cylinder, caps apart
    { 4, false, -1, 1.0, 0.0 },                                       // arrow
    { 5, true, -1, 0.0, 0.0 },                                        // superquadric ellipsoid
    { 6, true, -1, 0.0, 0.0 },                                        // superquadric toroid
    { 9, false, coarse->GetOutput()->GetNumberOfPoints(), 0.0, 0.5 }, // coarse sphere
  };
  for (const Case & c : cases)
  {
    SCOPED_TRACE(::testing::Message() << "shape " << c.shape);
    GlyphProperties p;
    p.m_ProbePlaneWidgetX = false;
    p.m_SourceType = c.shape;
    vtkPolyData * glyphs = pipeline.Update(p);
    EXPECT_EQ(pipeline.GetActiveFilter(),
              c.superquadric ? static_cast<vtkPolyDataAlgorithm *>(pipeline.GetSuperquadricFilter())
                             : pipeline.GetGlyphFilter());
    EXPECT_EQ(glyphs, pipeline.GetOutput());
    ASSERT_GT(glyphs->GetNumberOfPoints(), 0);
    if (c.pointsPerGlyph > 0)
    {
      EXPECT_EQ(glyphs->GetNumberOfPoints(), 8 * c.pointsPerGlyph);
    }
    if (!c.superquadric)
    {
      EXPECT_EQ(pipeline.GetGlyphFilter()->GetDiffVector()[0], c.diffX);
      EXPECT_EQ(pipeline.GetGlyphFilter()->GetDiffVector()[2], c.diffZ);
    }
    else
    {
      EXPECT_EQ(pipeline.GetSuperquadricFilter()->GetSuperquadricShapeType(), c.shape - 5);
    }
  }
}

TEST(GlyphPipeline, FilterValueRestylesOnlyWhenTheFilterIsOn)
{
  GlyphPipeline pipeline;
  // Slice k has the trace 0.1 (k + 1), inside the filter window's range [0, 1].
  auto volume = Volume(2, 2, 9);
  for (unsigned int k = 0; k < 9; ++k)
    for (unsigned int j = 0; j < 2; ++j)
      for (unsigned int i = 0; i < 2; ++i)
        volume->SetPixel({ { i, j, k } }, itk::DTITensor<float>(0.1f * (k + 1) - 0.02f, 0, 0, 0.01f, 0, 0.01f));
  pipeline.SetTensorVolume(volume);
  GlyphProperties p;
  p.m_ProbePlaneWidgetX = false;
  p.m_FilterOnOff = true;
  p.m_FilterDataPointsType = 2;
  p.m_FilterDataPointsMarginValue = 0.1;
  const vtkIdType P = 5;
  // The block carries no threshold: the filter's own (0.5) applies, the slice of trace 0.5.
  EXPECT_EQ(pipeline.Update(p)->GetNumberOfPoints(), 4 * P);

  pipeline.SetFilterValue(p.m_SourceType, 0, 2, 0.2f);
  EXPECT_EQ(pipeline.GetOutput()->GetNumberOfPoints(), 4 * P);
  pipeline.SetFilterValue(p.m_SourceType, 1, 2, 0.3f);
  EXPECT_EQ(pipeline.GetOutput()->GetNumberOfPoints(), 4 * P);
  EXPECT_EQ(pipeline.GetGlyphFilter()->GetFilterThresholdValue(), 0.3f);
  // The window (0.94, 1.0) holds no slice (the largest trace is 0.9).
  pipeline.SetFilterValue(p.m_SourceType, 1, 2, 0.99f);
  EXPECT_EQ(pipeline.GetOutput()->GetNumberOfPoints(), 0);

  // An animation sets the threshold from the frame count: 1 / 5 = 0.2, the second slice.
  p.m_AnimateFilterPoints = 1;
  p.m_AnimateNumFrames = 5;
  EXPECT_EQ(pipeline.Update(p)->GetNumberOfPoints(), 4 * P);
  EXPECT_DOUBLE_EQ(pipeline.GetGlyphFilter()->GetFilterThresholdValue(), 0.2);
}

TEST(GlyphPipeline, PlaneResolutionAndSliceFollowTheFlags)
{
  GlyphProperties p; // X flag only
  const int       dims[3] = { 10, 20, 30 };
  int             resolution[2];
  GlyphPipeline::PlaneResolution(p, dims, resolution);
  EXPECT_EQ(resolution[0], 9);
  EXPECT_EQ(resolution[1], 19);
  p.m_ProbePlaneWidgetX = false;
  p.m_ProbePlaneWidgetZ = true;
  GlyphPipeline::PlaneResolution(p, dims, resolution);
  EXPECT_EQ(resolution[0], 19);
  EXPECT_EQ(resolution[1], 29);
  p.m_SetWidgetResolution = 1;
  p.m_PlaneWidgetResolution0 = 40;
  p.m_PlaneWidgetResolution1 = 20;
  GlyphPipeline::PlaneResolution(p, dims, resolution);
  EXPECT_EQ(resolution[0], 40);
  EXPECT_EQ(resolution[1], 20);

  // Origin 0 and spacing 2: slice 5 along y is y = 10; axis 2 without the Z flag leaves it.
  GlyphPipeline pipeline;
  auto          volume = Volume(4, 4, 4);
  const double  origin[3] = { 0, 0, 0 }, spacing[3] = { 2, 2, 2 };
  volume->SetOrigin(origin);
  volume->SetSpacing(spacing);
  pipeline.SetTensorVolume(volume);
  GlyphProperties y;
  y.m_ProbePlaneWidgetX = false;
  y.m_ProbePlaneWidgetY = true;
  double centre[3] = { 1, 1, 1 };
  EXPECT_TRUE(pipeline.SliceCenter(y, 1, 5, centre));
  EXPECT_EQ(centre[1], 10.0);
  EXPECT_FALSE(pipeline.SliceCenter(y, 2, 5, centre));
  EXPECT_EQ(centre[2], 1.0);
  EXPECT_EQ(GlyphPipeline::ProbeAxis(y), 1);
}
