// The ultrasound kidney fit against its stored result on a small synthetic kidney (see
// tests/testing/ReferenceResults.h; KELVIX_UPDATE_REFERENCES=1 rewrites it).
#include "KidneyPhantom.h"

#include "../testing/ReferenceResults.h"
#include "../testing/TestSupport.h"

#include "segmentation/KidneySegmentation.h"

#include <gtest/gtest.h>
#include <vtkPolyData.h>
#include <vtkSmartPointer.h>
#include <vtkStructuredPoints.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
// A 64 x 56 x 76 volume of 1 mm voxels (spacing in metres, as the Kretz reader gives it): a dark
// ellipsoid of semi-axes 30, 26 and 20 mm in brighter tissue, both with Rayleigh speckle drawn
// from a seeded generator of our own.
KidneyPhantom::ImageType::Pointer
SmallKidney(const KidneyPhantom::Ellipsoid & e)
{
  using ImageType = KidneyPhantom::ImageType;
  auto                image = ImageType::New();
  ImageType::SizeType size = { { 64, 56, 76 } };
  image->SetRegions(size);
  image->SetSpacing(0.001);
  image->Allocate();
  kelvixtest::SeededNoise                      noise(9);
  const double                                 mm[3] = { 1, 1, 1 };
  itk::ImageRegionIteratorWithIndex<ImageType> it(image, image->GetLargestPossibleRegion());
  for (; !it.IsAtEnd(); ++it)
  {
    const auto   p = KidneyPhantom::TemplateFromVoxel(it.GetIndex(), size, mm);
    const double f = p[0] * p[0] / (e.a * e.a) + p[1] * p[1] / (e.b * e.b) + p[2] * p[2] / (e.c * e.c);
    it.Set(static_cast<float>(std::min(255.0, (f <= 1 ? 40.0 : 120.0) * noise.Speckle())));
  }
  return image;
}
} // namespace

// The annealing accepts or refuses each move by comparing energies, a discrete choice that a
// last-bit difference changes only where a comparison ties; the surface's points are compared within
// 1e-4 of its largest coordinate.
TEST(SegmentationReferenceResults, KidneyFitOfASmallVolumeGivesTheStoredSurface)
{
  kelvixtest::ScratchDir         scratch("kelvix-kidney-reference");
  const KidneyPhantom::Ellipsoid truth{ 30, 26, 20 };
  const auto                     volume = SmallKidney(truth);
  const std::string              prefix = scratch / "kidney.vtk";
  KidneyPhantom::WriteMarks(prefix + ".Punt.vtk", KidneyPhantom::Marks(truth, 20, 0.75, 1.25));

  KidneySegmentation kidney;
  kidney.MarcacionElipseInit(prefix, {});
  kidney.CalculoModeloVerosimilitud(volume, 0, 1);
  vtkPolyData * surface = kidney.CalculoOptimizacionSA(scratch / "fitted.vtk");
  ASSERT_NE(surface, nullptr);
  std::vector<float> points;
  for (vtkIdType i = 0; i < surface->GetNumberOfPoints(); ++i)
    for (int c = 0; c < 3; ++c)
      points.push_back(static_cast<float>(surface->GetPoint(i)[c]));
  ASSERT_FALSE(points.empty());
  // A reference worth keeping: the fit lies near the true surface, well inside the template's
  // distance (the template rebuilds its model in place, so the fit is measured first).
  const KidneyPhantom::SurfaceDistance distance(truth);
  const auto                           meanDistance = [&](vtkPolyData * model) {
    double sum = 0;
    for (vtkIdType i = 0; i < model->GetNumberOfPoints(); ++i)
      sum += distance(model->GetPoint(i));
    return sum / model->GetNumberOfPoints();
  };
  const double                         fitted = meanDistance(surface);
  vtkSmartPointer<vtkStructuredPoints> neutral;
  neutral.TakeReference(kidney.GetPlantilla()->GeneraRhoNulo());
  const double initial = meanDistance(kidney.GetPlantilla()->ConstruyeModelo(neutral));
  EXPECT_LT(fitted, 1.0);
  EXPECT_LT(fitted, 0.5 * initial);
  kelvixtest::ExpectMatchesReference("segmentation/kidney_surface.f32", points, 1e-4);
}
