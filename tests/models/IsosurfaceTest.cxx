// Isosurfaces of a distance volume: the surfaces lie where the volume takes the chosen values, in
// physical coordinates, carry normals, and the decimation keeps the chosen share of the triangles.
#include "models/Isosurface.h"

#include <itkImageRegionIteratorWithIndex.h>
#include <itkVTKImageExport.h>
#include <vtkPointData.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
using ImageType = kelvix::IsosurfaceImageType;

// 40 voxels a side, spacing 0.5 mm, shifted origin; each voxel holds its distance in mm from the
// physical centre `centre`.
struct DistanceVolume
{
  // Each voxel holds a distance in millimetres, so the surfaces' level values are distances.
  ImageType::Pointer    image = ImageType::New();
  itk::Point<double, 3> centre;
  // Starts at 0, which works because every distance is non-negative. It ends as the distance to
  // the farthest voxel.
  float                 maximum = 0;
  DistanceVolume()
  {
    image->SetRegions(ImageType::RegionType(itk::Size<3>{ { 40, 40, 40 } }));
    image->SetSpacing(itk::Vector<double, 3>(0.5));
    itk::Point<double, 3> origin;
    origin[0] = 10;
    origin[1] = -5;
    origin[2] = 2;
    image->SetOrigin(origin);
    image->Allocate();
    // Voxel (20,20,20) lies 20 × 0.5 = 10 mm from the origin on each axis, so the centre is at
    // (20, 5, 12).
    image->TransformIndexToPhysicalPoint({ { 20, 20, 20 } }, centre);
    itk::ImageRegionIteratorWithIndex<ImageType> it(image, image->GetLargestPossibleRegion());
    for (; !it.IsAtEnd(); ++it)
    {
      itk::Point<double, 3> p;
      image->TransformIndexToPhysicalPoint(it.GetIndex(), p);
      it.Set(static_cast<float>(p.EuclideanDistanceTo(centre)));
      // The farthest voxel is index 0, 10 mm off on each axis: maximum = sqrt(300) ≈ 17.32 mm.
      maximum = std::max(maximum, it.Get());
    }
  }
  // Measures each point of the surface from `centre` in double precision, so point coordinates can
  // be checked against the shell radii.
  std::vector<double>
  Distances(vtkPolyData * surface) const
  {
    std::vector<double> d(static_cast<std::size_t>(surface->GetNumberOfPoints()));
    for (vtkIdType i = 0; i < surface->GetNumberOfPoints(); ++i)
    {
      double p[3];
      surface->GetPoint(i, p);
      d[static_cast<std::size_t>(i)] =
        std::sqrt((p[0] - centre[0]) * (p[0] - centre[0]) + (p[1] - centre[1]) * (p[1] - centre[1]) +
                  (p[2] - centre[2]) * (p[2] - centre[2]));
    }
    return d;
  }
};

// Packs the four settings into one struct. `kept` goes to reductionPercent, which the tests read
// as the share of triangles to keep, so 100 keeps them all.
kelvix::IsosurfaceParameters
Parameters(double count, double minPercent, double maxPercent, double kept)
{
  kelvix::IsosurfaceParameters p;
  p.count = count;
  p.minPercent = minPercent;
  p.maxPercent = maxPercent;
  p.reductionPercent = kept;
  return p;
}
} // namespace

TEST(Isosurface, OneValueGivesASphereAtThatDistanceWithNormals)
{
  DistanceVolume volume;
  auto           exporter = kelvix::IsosurfaceExporterType::New();
  // The percent is taken over the range 0 .. maximum, so 100 × 4 / 17.32 ≈ 23.1 % puts the level
  // at 4 mm.
  const double   percent = 100.0 * 4.0 / volume.maximum; // the shell 4 mm from the centre
  const auto     surface = kelvix::MakeIsosurface(exporter, volume.image, Parameters(1, percent, percent, 100));
  ASSERT_GT(surface->GetNumberOfPoints(), 200);
  EXPECT_GT(surface->GetNumberOfPolys(), 400);
  for (double d : volume.Distances(surface))
    ASSERT_NEAR(d, 4.0, 0.25); // the smoothing pulls a sampled sphere in by a fraction of a voxel
  ASSERT_NE(surface->GetPointData()->GetNormals(), nullptr);
}

TEST(Isosurface, SeveralValuesSpreadEvenlyOverThePercentRange)
{
  DistanceVolume volume;
  auto           exporter = kelvix::IsosurfaceExporterType::New();
  // Three shells at 20, 30 and 40 % of the range 0 .. maximum.
  const auto   surface = kelvix::MakeIsosurface(exporter, volume.image, Parameters(3, 20, 40, 100));
  // The three shells lie at about 3.46, 5.20 and 6.93 mm.
  const double shells[3] = { 0.2 * volume.maximum, 0.3 * volume.maximum, 0.4 * volume.maximum };
  int          near[3] = { 0, 0, 0 };
  for (double d : volume.Distances(surface))
  {
    // Assigns each point to its nearest shell, then checks that it lies within half a voxel of
    // that shell.
    int k = 0;
    for (int s = 1; s < 3; ++s)
      if (std::abs(d - shells[s]) < std::abs(d - shells[k]))
        k = s;
    ASSERT_NEAR(d, shells[k], 0.25);
    ++near[k];
  }
  // Each shell must claim over 100 points, so a missing shell fails even when the points of the
  // other shells all fit.
  for (int s = 0; s < 3; ++s)
    EXPECT_GT(near[s], 100) << "shell " << s;
}

TEST(Isosurface, DecimationKeepsTheChosenShareOfTriangles)
{
  DistanceVolume volume;
  auto           exporter = kelvix::IsosurfaceExporterType::New();
  // A 6 mm shell, about 34.6 % of the range, gives enough triangles for the halving to be
  // measured.
  const double   percent = 100.0 * 6.0 / volume.maximum;
  const auto     all = kelvix::MakeIsosurface(exporter, volume.image, Parameters(1, percent, percent, 100));
  const auto     half = kelvix::MakeIsosurface(exporter, volume.image, Parameters(1, percent, percent, 50));
  // The same exporter serves both runs, so the two surfaces differ only in their reduction
  // setting.
  const double   ratio = static_cast<double>(half->GetNumberOfPolys()) / all->GetNumberOfPolys();
  EXPECT_NEAR(ratio, 0.5, 0.05);
}

TEST(Isosurface, ImportedCopyOutlivesTheVolume)
{
  // The exporter is created outside the block so that it outlives the volume.
  auto                          exporter = kelvix::IsosurfaceExporterType::New();
  vtkSmartPointer<vtkImageData> copy;
  itk::Point<double, 3>         origin;
  {
    DistanceVolume volume;
    origin = volume.image->GetOrigin();
    copy = kelvix::ImportImageCopy(exporter, volume.image);
    // Giving the exporter a fresh image drops its hold on the volume's image. The volume is then
    // destroyed at the closing brace, so the checks below only pass if the copy owns its own data.
    exporter->SetInput(ImageType::New()); // the exporter lets go of the volume, which then goes
  }
  int dims[3];
  copy->GetDimensions(dims);
  EXPECT_EQ(dims[0], 40);
  EXPECT_EQ(dims[2], 40);
  EXPECT_DOUBLE_EQ(copy->GetSpacing()[1], 0.5);
  EXPECT_DOUBLE_EQ(copy->GetOrigin()[0], origin[0]);
  // Voxel (20,20,20) is the centre, at distance 0, and voxel (24,20,20) lies 4 × 0.5 = 2 mm away.
  EXPECT_FLOAT_EQ(copy->GetScalarComponentAsFloat(20, 20, 20, 0), 0.0f);
  EXPECT_FLOAT_EQ(copy->GetScalarComponentAsFloat(24, 20, 20, 0), 2.0f);
}
