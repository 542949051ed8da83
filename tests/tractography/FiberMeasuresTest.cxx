/*
 * Checks the fibre measure routines. ComputeFiberMeasures turns the requested tensor measures and
 * lengths into per-fibre means, then into statistics, text buffers and a file text, and the Write
 * functions save such results, replacing any earlier content. Sagittal distance, slice extension,
 * turning angle and FA projection each have their own compute and write pair. The phantom splits
 * at x = 10 into line tensors (FA 1) and isotropic ones (FA 0), so every fibre's mean is known
 * exactly. Files go to a scratch folder made in each test; bad paths and empty or out-of-volume
 * bundles must throw itk::ExceptionObject.
 */
#include "BundleFixture.h"
#include "TractographyPhantom.h"

#include "../testing/TestSupport.h"

#include "tractography/FiberMeasures.h"

#include "dti/itkComputeDTIScalars.h"
#include "formats/itkKelvixImageIOFactory.h"

#include "itkImageFileReader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>

#include <filesystem>
#include <fstream>
#include <sstream>

using fixture::Bundle;
using fixture::Line;

namespace
{
// x < 10: line tensors diag(1, 0, 0) (FA 1); x >= 10: isotropic diag(1, 1, 1) (FA 0).
kelvix::TensorImageType::Pointer
Tensors()
{
  return phantom::Volume(40, 4, 4, [](long x, long, long) {
    return x < 10 ? kelvix::TensorPixelType(1, 0, 0, 0, 0, 0) : kelvix::TensorPixelType(1, 0, 0, 1, 0, 1);
  });
}

// Fibre A: 10 points with FA 1, 9 mm; fibre B: 30 points with FA 0, 29 mm; and an empty fibre.
vtkSmartPointer<vtkPolyData>
TwoFibres()
{
  // Fibre A ends at x 9 and B starts at x 10, so each lies wholly in one half of the phantom.
  return Bundle({ Line({ 0, 1, 1 }, { 1, 0, 0 }, 10), {}, Line({ 10, 2, 2 }, { 1, 0, 0 }, 30) });
}

using kelvixtest::ReadFile;

struct TempFolder : kelvixtest::ScratchDir
{
  // Every test that writes files makes one of these and builds its paths from its path member.
  TempFolder()
      : kelvixtest::ScratchDir("kelvix_fiber_measures")
  {}
};
} // namespace

TEST(FiberMeasures, StatisticsOverFibreMeansSkippingEmptyFibres)
{
  auto       tensors = Tensors();
  // Measures are chosen by OR-ing flags; measures not asked for leave their buffers empty.
  const auto r = kelvix::ComputeFiberMeasures(TwoFibres(), tensors, kelvix::MeasureFA | kelvix::MeasureLength);
  // The empty fibre is not counted, so two of the three polylines remain.
  EXPECT_EQ(r.NumberOfFibers, 2u);
  EXPECT_EQ(r.FiberCountText, "2");
  // Means 1 and 0: Mean 0.5, Tot 10 over all points, I = Tot / N = 5.
  EXPECT_EQ(r.Buffers[kelvix::BufferFA], "Mean 0.500000\nMax 1.000000\nMin 0.000000\nTot 10.000000 \nI 5.000000");
  EXPECT_EQ(r.Buffers[kelvix::BufferLength], "Size \nMean 19.000000\nMax 29.000000\nMin 9.000000");
  EXPECT_TRUE(r.Buffers[kelvix::BufferRA].empty());
}

TEST(FiberMeasures, TensorMeasuresOfKnownTensors)
{
  // One fibre in the line tensors: RA sqrt(2), MD 1/3, eigenvalues 1, 0, 0, Cl 1, components.
  auto         bundle = Bundle({ Line({ 0, 1, 1 }, { 1, 0, 0 }, 5) });
  const auto   r = kelvix::ComputeFiberMeasures(bundle,
                                              Tensors(),
                                              kelvix::MeasureRA | kelvix::MeasureMD | kelvix::MeasureEigenvalues |
                                                kelvix::MeasureShape | kelvix::MeasureComponents);
  // Statistics is indexed by measure slot; only the listed slots are checked. Because all five
  // points share one tensor, each Tot is five times its mean.
  const double expected[16] = { 0, std::sqrt(2.0), 1.0 / 3, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0 };
  for (int s : { 1, 2, 4, 5, 6, 7, 8, 9, 10, 11, 15 })
  {
    EXPECT_NEAR(r.Statistics[s].Mean, expected[s], 1e-6) << s;
    EXPECT_NEAR(r.Statistics[s].Tot, 5 * expected[s], 1e-5) << s;
  }
  EXPECT_EQ(r.Buffers[kelvix::BufferEigenvalue1], "Mean 1.000000\nMax 1.000000\nMin 1.000000 \nTot 5.000000");
  EXPECT_FALSE(r.HasFiberCount); // only the FA measure writes the count
  // FA was not requested, so there is no count line and the text starts with the RA block.
  EXPECT_EQ(r.FileText.rfind("RA\n", 0), 0u);
}

TEST(FiberMeasures, MeasuresFileLayoutAndOneTruncationPerSave)
{
  TempFolder folder;
  const auto path = folder.path / "measures.txt";
  {
    std::ofstream old(path);
    // Stale, longer text checks that the save truncates the file instead of overwriting only its
    // start.
    old << "stale content of an earlier save\n";
  }
  auto tensors = Tensors();
  // Length alone: the file holds only its block, the stale content is gone.
  kelvix::WriteMeasuresFile(path.string(), kelvix::ComputeFiberMeasures(TwoFibres(), tensors, kelvix::MeasureLength));
  // Every block ends with a line of twelve dashes.
  EXPECT_EQ(ReadFile(path), "Size \nMean 19.000000\nMax 29.000000\nMin 9.000000\n------------\n");

  kelvix::WriteMeasuresFile(path.string(),
                            kelvix::ComputeFiberMeasures(TwoFibres(), tensors, kelvix::MeasureFA | kelvix::MeasureMD));
  // The FA count comes first. MD means are 1/3 for A and 1 for B, giving 0.666667; Tot is 10 x 1/3
  // + 30 x 1 = 33.333332 in float.
  EXPECT_EQ(ReadFile(path),
            "Number of fibers: 2\n------------\n"
            "FA\nMean 0.500000\nMax 1.000000\nMin 0.000000\nTot 10.000000 \nI 5.000000\n------------\n"
            "MD\nMean 0.666667\nMax 1.000000\nMin 0.333333\nTot 33.333332\n------------\n");

  const auto e = kelvix::ComputeFiberMeasures(TwoFibres(), tensors, kelvix::MeasureEigenvalues);
  EXPECT_EQ(e.FileText.substr(0, 13), "Eigenvalue 1\n");
  EXPECT_NE(e.FileText.find("\n------------\nEigenvalue 2\n"), std::string::npos);

  // An empty path, as from a cancelled chooser, throws instead of writing.
  EXPECT_THROW(kelvix::WriteMeasuresFile("", e), itk::ExceptionObject); // a cancelled chooser
  // A path in a folder that does not exist throws instead of failing silently.
  EXPECT_THROW(kelvix::WriteMeasuresFile((folder.path / "no" / "such" / "file.txt").string(), e), itk::ExceptionObject);
}

TEST(FiberMeasures, ProfileListsTheFaOfEachFibreFromItsLastPoint)
{
  TempFolder folder;
  // Two points in FA 1 voxels then one in FA 0: the profile runs from the last point.
  auto       bundle = Bundle({ Line({ 8, 1, 1 }, { 1, 0, 0 }, 3), {}, Line({ 12, 1, 1 }, { 1, 0, 0 }, 2) });
  // The last argument asks for the per-fibre FA profile that WriteProfileFile saves.
  const auto r = kelvix::ComputeFiberMeasures(bundle, Tensors(), kelvix::MeasureFA, true);
  const auto path = folder.path / "Profile.txt";
  kelvix::WriteProfileFile(path.string(), r);
  // Points at x 8, 9, 10 have FA 1, 1, 0 and are written last first as "0 1 1"; the empty fibre
  // gives a blank line and x 12, 13 give "0 0".
  EXPECT_EQ(ReadFile(path), "0 1 1 \n\n0 0 \n");
  // The count skips the empty fibre, as in the statistics.
  EXPECT_EQ(r.FiberCountText, "2");
  EXPECT_THROW(kelvix::WriteProfileFile((folder.path / "missing" / "Profile.txt").string(), r), itk::ExceptionObject);
}

TEST(FiberMeasures, BadInputIsRefused)
{
  EXPECT_THROW(kelvix::ComputeFiberMeasures(Bundle({}), Tensors(), kelvix::MeasureLength), itk::ExceptionObject);
  EXPECT_THROW(kelvix::ComputeFiberMeasures(Bundle({ {}, {} }), Tensors(), kelvix::MeasureLength),
               itk::ExceptionObject);
  EXPECT_THROW(kelvix::ComputeFiberMeasures(TwoFibres(), nullptr, kelvix::MeasureFA), itk::ExceptionObject);
  // Length needs no tensors, so a null tensor image is accepted for it alone.
  EXPECT_NO_THROW(kelvix::ComputeFiberMeasures(TwoFibres(), nullptr, kelvix::MeasureLength));
  // Every point outside the tensor volume: nothing to measure.
  EXPECT_THROW(
    kelvix::ComputeFiberMeasures(Bundle({ Line({ -50, 0, 0 }, { 1, 0, 0 }, 3) }), Tensors(), kelvix::MeasureFA),
    itk::ExceptionObject);
}

TEST(FiberMeasures, SagittalDistanceAndExtension)
{
  kelvix::VolumeGeometry g;
  g.Spacing[0] = 2.0;
  g.Origin[0] = 1.0;
  // Plane x = 3 x 2 + 1 = 7: points at x 5, 7, 9 and 11 lie 2, 0, 2 and 4 mm away.
  auto       bundle = Bundle({ { { 5, 0, 0 }, { 7, 0, 0 } }, { { 9, 0, 0 }, { 11, 0, 0 } } });
  // The plane is slice 3 x spacing 2 + origin 1 = 7. Distances 2, 0, 2, 4 give mean 2 and variance
  // (0 + 4 + 0 + 4) / 4 = 2, so the deviation is sqrt(2).
  const auto d = kelvix::ComputeSagitalDistance(bundle, g, 3);
  EXPECT_EQ(d.PlaneX, 7.0f);
  EXPECT_EQ(d.Max, 4.0f);
  EXPECT_EQ(d.Min, 0.0f);
  EXPECT_EQ(d.Mean, 2.0f);
  EXPECT_NEAR(d.Deviation, std::sqrt(2.0), 1e-6);

  // Axial slice 2 (whole-number part of z): two fibres cross it at y 3 and 8, one does not.
  auto       across = Bundle({ { { 0, 3, 1 }, { 0, 3, 2.9 }, { 0, 4, 2.2 } }, { { 0, 8, 2.5 } }, { { 0, 20, 5 } } });
  // Points at z 2.9 and 2.2 (y 3 and 4) and z 2.5 (y 8) fall in slice 2, giving extent 8 - 3 = 5;
  // density 0.4 is 2 crossing fibres over that extent.
  const auto e = kelvix::ComputeFibersExtension(across, kelvix::VolumeGeometry(), 2);
  EXPECT_EQ(e.NumberOfFibers, 3u);
  EXPECT_EQ(e.CrossingFibers, 2u);
  EXPECT_EQ(e.Extent, 5.0f);
  EXPECT_EQ(e.Density, 0.4f);
  // With no crossing point the extent stays at -10000.
  const auto none = kelvix::ComputeFibersExtension(across, kelvix::VolumeGeometry(), 7);
  EXPECT_EQ(none.Extent, -10000.0f);
}

TEST(FiberMeasures, EmptyBundleLengthIsRefusedWithItsCause)
{
  // Rather than "Max 0.000000" and "Min 10000000.000000" for a bundle without a fibre.
  for (auto bundle : { Bundle({}), Bundle({ {}, {} }) })
    kelvixtest::ExpectRefusal([&] { kelvix::ComputeFiberMeasures(bundle, nullptr, kelvix::MeasureLength); },
                              "The fibre bundle has no fibres");
}

TEST(FiberMeasures, SagittalDistanceAndExtensionFilesHoldOneLine)
{
  TempFolder             folder;
  kelvix::VolumeGeometry g;
  g.Spacing[0] = 2.0;
  g.Origin[0] = 1.0;
  const auto d =
    kelvix::ComputeSagitalDistance(Bundle({ { { 5, 0, 0 }, { 7, 0, 0 } }, { { 9, 0, 0 }, { 11, 0, 0 } } }), g, 3);
  const auto sagittal = folder.path / kelvix::SagitalDistanceFileName;
  // The older two-line text must be gone after one save.
  std::ofstream(sagittal) << "an older and longer text\nof two lines\n";
  kelvix::WriteSagitalDistanceFile(sagittal.string(), d);
  // One line: max, min, mean and deviation, the last with six significant digits.
  EXPECT_EQ(ReadFile(sagittal), "4 0 2 1.41421\n");

  auto       across = Bundle({ { { 0, 3, 1 }, { 0, 3, 2.9 }, { 0, 4, 2.2 } }, { { 0, 8, 2.5 } }, { { 0, 20, 5 } } });
  const auto extension = folder.path / kelvix::FibersExtensionFileName;
  kelvix::WriteFibersExtensionFile(extension.string(),
                                   kelvix::ComputeFibersExtension(across, kelvix::VolumeGeometry(), 2));
  // One line: extent, the number of fibres and the density.
  EXPECT_EQ(ReadFile(extension), "5 3 0.4\n");
  kelvix::WriteFibersExtensionFile(extension.string(),
                                   kelvix::ComputeFibersExtension(across, kelvix::VolumeGeometry(), 7));
  // The density prints as -0, which is 0 crossing fibres divided by the extent -10000.
  EXPECT_EQ(ReadFile(extension), "-10000 3 -0\n"); // no fibre crosses slice 7

  EXPECT_THROW(kelvix::WriteSagitalDistanceFile((folder.path / "missing" / "s.txt").string(), d), itk::ExceptionObject);
}

TEST(FiberMeasures, TurningAnglesOfBentFibres)
{
  const double h = std::sqrt(3.0) / 2.0;
  struct Case
  {
    const char *    name;
    fixture::Points fibre;
    double          meanDegrees;
  };
  const Case cases[] = {
    { "straight", Line({ 0, 0, 0 }, { 1, 0, 0 }, 6), 0.0 },
    { "two points", Line({ 0, 0, 0 }, { 0, 1, 0 }, 2), 0.0 },
    { "one right angle in two interior points", { { 0, 0, 0 }, { 1, 0, 0 }, { 2, 0, 0 }, { 2, 1, 0 } }, 45.0 },
    { "a turn of 60 degrees", { { 0, 0, 0 }, { 1, 0, 0 }, { 1.5, h, 0 } }, 60.0 },
    { "a turn of 120 degrees folds to 60", { { 0, 0, 0 }, { 1, 0, 0 }, { 0.5, h, 0 } }, 60.0 },
    { "a repeated point does not turn", { { 0, 0, 0 }, { 1, 0, 0 }, { 1, 0, 0 }, { 2, 0, 0 } }, 0.0 },
  };
  std::vector<fixture::Points> all;
  for (const auto & c : cases)
  {
    SCOPED_TRACE(c.name);
    const auto a = kelvix::ComputeFibersAngle(Bundle({ c.fibre }));
    ASSERT_EQ(a.FiberMeans.size(), 1u);
    EXPECT_NEAR(a.FiberMeans[0] * 180.0 / M_PI, c.meanDegrees, 1e-3);
    all.push_back(c.fibre);
  }
  // Over a bundle: the largest and smallest fibre mean and the mean of the means (in radians).
  const auto a = kelvix::ComputeFibersAngle(Bundle(all));
  EXPECT_EQ(a.NumberOfFibers, 6u);
  EXPECT_NEAR(a.Max, M_PI / 3.0, 1e-5);
  EXPECT_EQ(a.Min, 0.0f);
  // The six fibre means are 0, 0, pi/4, pi/3, pi/3 and 0, so their mean is (pi/4 + 2pi/3) / 6.
  EXPECT_NEAR(a.Mean, (M_PI / 4.0 + 2.0 * M_PI / 3.0) / 6.0, 1e-5);
  EXPECT_THROW(kelvix::ComputeFibersAngle(Bundle({})), itk::ExceptionObject);
}

TEST(FiberMeasures, FaOfAStraightBundleProjectedOntoTheSagittalPlane)
{
  // Straight fibres along x: 10 points through FA 1 voxels at (y 1, z 1), 30 points through FA 0
  // voxels at (y 2, z 2) and 6 at (y 3, z 1) of which 2 in FA 1 voxels (x 8, 9); one fibre
  // entirely outside the volume.
  TempFolder folder;
  auto       tensors = Tensors();
  auto       bundle = Bundle({ Line({ 0, 1, 1 }, { 1, 0, 0 }, 10),
                               Line({ 10, 2, 2 }, { 1, 0, 0 }, 30),
                               Line({ 8, 3, 1 }, { 1, 0, 0 }, 6),
                               Line({ -50, 0, 0 }, { 1, 0, 0 }, 3) });
  const auto p = kelvix::ComputeFibersFAandProject(bundle, tensors);
  // The fibre wholly outside the volume is left out, so three fibres remain.
  EXPECT_EQ(p.NumberOfFibers, 3u);
  EXPECT_FLOAT_EQ(p.Max, 1.0f);
  EXPECT_FLOAT_EQ(p.Min, 0.0f);
  // Fibre means are 1, 0 and 2/6, since the third fibre has 2 of its 6 points at FA 1.
  EXPECT_FLOAT_EQ(p.Tot, 1.0f + 0.0f + 2.0f / 6.0f);
  EXPECT_FLOAT_EQ(p.Mean, p.Tot / 3.0f);

  const auto path = folder.path / kelvix::FAProjectionFileName;
  kelvix::WriteFAProjection(path.string(), p);
  // The factories must be registered before the reader can open the projection file's format.
  itk::KelvixImageIOFactory::RegisterBuiltInFactories();
  auto reader = itk::ImageFileReader<kelvix::FAProjectionImageType>::New();
  reader->SetFileName(path.string());
  reader->Update();
  const auto * image = reader->GetOutput();
  ASSERT_EQ(image->GetLargestPossibleRegion().GetSize(), (itk::Size<2>{ { 4, 4 } })); // the volume's y and z
  for (long z = 0; z < 4; ++z)
    for (long y = 0; y < 4; ++y)
    {
      // Each sagittal pixel sums the FA of the points at its y and z: ten points of FA 1 give 10
      // at (1, 1), and two give 2 at (3, 1).
      const float expected = (y == 1 && z == 1) ? 10.0f : (y == 3 && z == 1) ? 2.0f : 0.0f;
      EXPECT_FLOAT_EQ(image->GetPixel({ { y, z } }), expected) << y << " " << z;
    }

  EXPECT_THROW(kelvix::ComputeFibersFAandProject(bundle, nullptr), itk::ExceptionObject);
  // With every point outside the volume there is nothing to project, so the call throws.
  EXPECT_THROW(kelvix::ComputeFibersFAandProject(Bundle({ Line({ -50, 0, 0 }, { 1, 0, 0 }, 3) }), tensors),
               itk::ExceptionObject);
}
