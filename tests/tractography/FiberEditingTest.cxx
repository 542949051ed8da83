#include "BundleFixture.h"
#include "TractographyPhantom.h"

#include "tractography/FiberEditing.h"

#include <gtest/gtest.h>

#include <vtkPointData.h>
#include <vtkPolyData.h>

using fixture::Bundle;
using fixture::Fibres;
using fixture::Line;

namespace
{
kelvix::VolumeGeometry
Geometry(double spacing = 1.0, double origin = 0.0)
{
  kelvix::VolumeGeometry g;
  for (int a = 0; a < 3; ++a)
  {
    g.Spacing[a] = spacing;
    g.Origin[a] = origin;
    g.Size[a] = 50;
  }
  return g;
}

std::vector<std::size_t>
Sizes(vtkPolyData * bundle)
{
  std::vector<std::size_t> sizes;
  for (const auto & f : Fibres(bundle))
    sizes.push_back(f.size());
  return sizes;
}
} // namespace

TEST(FiberEditing, CutKeepsOnePolylinePerFibreAndTheSliceOnBothSides)
{
  // Along x with spacing 2 and origin -1: point x has voxel index (x + 1) / 2, rounded.
  auto       bundle = Bundle({ Line({ -1, 0, 0 }, { 2, 0, 0 }, 10), // voxels 0 .. 9
                               Line({ 3, 1, 0 }, { 2, 0, 0 }, 3),   // voxels 2 .. 4: wholly below 5
                               Line({ 8, 2, 0 }, { 0, 0, 0 }, 1) }, // x 8: (8 + 1) / 2 = 4.5, voxel 5
                       true);
  const auto g = Geometry(2.0, -1.0);
  auto       upper = kelvix::CutFibers(bundle, g, 0, 5, 0);
  EXPECT_EQ(Sizes(upper), (std::vector<std::size_t>{ 5, 0, 1 }));
  auto lower = kelvix::CutFibers(bundle, g, 0, 5, 1);
  EXPECT_EQ(Sizes(lower), (std::vector<std::size_t>{ 6, 3, 1 }));
  EXPECT_EQ(Sizes(kelvix::CutFibers(bundle, g, 0, 5, 2)), (std::vector<std::size_t>{ 0, 0, 0 }));
  EXPECT_EQ(upper->GetPointData()->GetScalars(), nullptr); // edits drop the colouring
  EXPECT_THROW(kelvix::CutFibers(bundle, g, 3, 5, 0), itk::ExceptionObject);
  EXPECT_THROW(kelvix::CutFibers(bundle, g, -1, 5, 0), itk::ExceptionObject);
}

TEST(FiberEditing, TakeOverKeepsTheModelObject)
{
  auto          model = Bundle({ Line({ 0, 0, 0 }, { 1, 0, 0 }, 10) }, true);
  vtkPolyData * same = model;
  auto          edited = kelvix::CutFibers(model, Geometry(), 0, 5, 0);
  kelvix::TakeOverBundle(model, edited);
  EXPECT_EQ(model.GetPointer(), same);
  EXPECT_EQ(model->GetNumberOfPoints(), 5);
  EXPECT_EQ(model->GetPointData()->GetScalars(), nullptr);
}

TEST(FiberEditing, LongFibresAreDroppedOrShortenedAtTheMeanSizeTimesTheFactor)
{
  struct Case
  {
    std::vector<int>         sizes;
    float                    factor;
    std::vector<std::size_t> removed, resized;
  };
  const Case cases[] = {
    { { 10, 10, 40 }, 1.2f, { 10, 10 }, { 10, 10, 24 } }, // limit 24
    { { 10, 15, 20 }, 1.0f, { 10 }, { 10, 15, 15 } },     // limit 15: a fibre of exactly 15 goes
  };
  for (const auto & c : cases)
  {
    std::vector<fixture::Points> fibres;
    for (int n : c.sizes)
      fibres.push_back(Line({ 0, double(fibres.size()), 0 }, { 1, 0, 0 }, n));
    auto bundle = Bundle(fibres);
    EXPECT_EQ(Sizes(kelvix::RemoveLargeFibers(bundle, c.factor)), c.removed);
    auto resized = kelvix::ResizeLargeFibers(bundle, c.factor);
    EXPECT_EQ(Sizes(resized), c.resized);
    EXPECT_EQ(Fibres(resized).back().front(), fibres.back().front()); // the first points stay
  }
}

TEST(FiberEditing, RetainNearbyKeepsPointsNearTheLabelLastPointFirst)
{
  // The overlay has its own geometry (origin 10, spacing 1): the label sits at world x 14..15.
  auto                               labels = kelvix::LabelImageType::New();
  kelvix::LabelImageType::RegionType region;
  region.SetSize({ { 30, 5, 5 } });
  labels->SetRegions(region);
  kelvix::LabelImageType::PointType origin;
  origin.Fill(10.0);
  origin[1] = origin[2] = 0.0;
  labels->SetOrigin(origin);
  labels->Allocate(true);
  labels->SetPixel({ { 4, 1, 1 } }, 6);
  labels->SetPixel({ { 5, 1, 1 } }, 6);

  // Three fibres of 11 points along x (mean size 11), at y 1: through the label; at y 3: never.
  auto bundle = Bundle({ Line({ 9, 1, 1 }, { 1, 0, 0 }, 11),
                         Line({ 9, 3, 1 }, { 1, 0, 0 }, 11),
                         Line({ 0, 1, 1 }, { 1, 0, 0 }, 11) }); // world x 0..10: outside the overlay
  // Limit 11 x 0.25 = 2.75 mm: points of world x 12 .. 17 stay, last first.
  auto kept = Fibres(kelvix::RetainNearbyFibers(bundle, 0.25f, labels, 6));
  ASSERT_EQ(kept.size(), 3u);
  ASSERT_EQ(kept[0].size(), 6u);
  EXPECT_EQ(kept[0].front()[0], 17.0);
  EXPECT_EQ(kept[0].back()[0], 12.0);
  EXPECT_TRUE(kept[1].empty());
  EXPECT_TRUE(kept[2].empty());
  EXPECT_THROW(kelvix::RetainNearbyFibers(bundle, 1.0f, nullptr, 6), itk::ExceptionObject);
}

TEST(FiberEditing, OrderingKeepsFibresCrossingTheSliceSortedAcrossIt)
{
  // Vertical fibres crossing axial slice 5 at coronal voxels 7, 3 and 3 (A, B, C); D misses it;
  // B runs upwards and comes out reversed.
  auto       bundle = Bundle({ Line({ 0, 7, 9 }, { 0, 0, -1 }, 10),  // A, downwards
                               Line({ 1, 3, 0 }, { 0, 0, 1 }, 10),   // B, upwards
                               Line({ 2, 3, 9 }, { 0, 0, -1 }, 10),  // C
                               Line({ 3, 1, 0 }, { 0, 0, 1 }, 3) }); // D: z 0..2
  const auto ordered = kelvix::OrderFibersCoronal(bundle, Geometry(), 5);
  EXPECT_EQ(ordered.NumberOfFibers, 3u);
  const auto fibres = Fibres(ordered.Bundle);
  ASSERT_EQ(fibres.size(), 3u);
  EXPECT_EQ(fibres[0].front()[0], 1.0); // B
  EXPECT_EQ(fibres[1].front()[0], 2.0); // C
  EXPECT_EQ(fibres[2].front()[0], 0.0); // A
  EXPECT_EQ(fibres[0].front()[2], 9.0); // B reversed: starts at its larger z
  auto * scalars = ordered.Bundle->GetPointData()->GetScalars();
  ASSERT_NE(scalars, nullptr);
  EXPECT_EQ(scalars->GetTuple1(0), 1.0); // B's input index
  EXPECT_EQ(scalars->GetTuple1(ordered.Bundle->GetNumberOfPoints() - 1), 0.0);

  // Sagittal: a fibre passing only through sagittal voxel slice + 1 is kept.
  auto       sideways = Bundle({ Line({ 6, 2, 0 }, { 0, 0, 1 }, 4), Line({ 9, 1, 0 }, { 0, 0, 1 }, 4) });
  const auto across = kelvix::OrderFibersCoronal2(sideways, Geometry(), 5);
  EXPECT_EQ(across.NumberOfFibers, 1u);
  EXPECT_EQ(kelvix::OrderFibersCoronal(sideways, Geometry(), 40).NumberOfFibers, 0u);
}

TEST(FiberEditing, ProjectionWritesOnlyInsideTheOverlay)
{
  auto tensors = phantom::Volume(6, 6, 6, [](long, long, long) { return phantom::Isotropic(); });
  auto labels = phantom::Labels(tensors);
  auto bundle = Bundle({ Line({ -3, 2, 2 }, { 1, 0, 0 }, 12) }); // x -3 .. 8: half outside
  kelvix::ProjectROIsFromFibers(bundle, labels, 3);
  for (long x = 0; x < 6; ++x)
    EXPECT_EQ(labels->GetPixel({ { x, 2, 2 } }), 3);
  EXPECT_EQ(labels->GetPixel({ { 0, 3, 2 } }), 0);
}

TEST(FiberEditing, BundlesWithoutFibresAreRefused)
{
  auto empty = Bundle({});
  auto labels = phantom::Labels(phantom::Volume(4, 4, 4, [](long, long, long) { return phantom::Isotropic(); }));
  EXPECT_THROW(kelvix::CutFibers(empty, Geometry(), 0, 1, 0), itk::ExceptionObject);
  EXPECT_THROW(kelvix::RemoveLargeFibers(empty, 1.2f), itk::ExceptionObject);
  EXPECT_THROW(kelvix::ResizeLargeFibers(empty, 1.2f), itk::ExceptionObject);
  EXPECT_THROW(kelvix::RetainNearbyFibers(empty, 1.2f, labels, 1), itk::ExceptionObject);
  EXPECT_THROW(kelvix::OrderFibersCoronal(empty, Geometry(), 1), itk::ExceptionObject);
  EXPECT_THROW(kelvix::ProjectROIsFromFibers(empty, labels, 1), itk::ExceptionObject);
  EXPECT_THROW(kelvix::RemoveLargeFibers(nullptr, 1.2f), itk::ExceptionObject);

  // Every fibre cut away: the polylines stay, empty, and the bundle counts as one without fibres.
  auto cutAway = kelvix::CutFibers(Bundle({ Line({ 0, 0, 0 }, { 1, 0, 0 }, 5) }), Geometry(), 0, 10, 0);
  ASSERT_EQ(cutAway->GetNumberOfLines(), 1);
  EXPECT_THROW(kelvix::RemoveLargeFibers(cutAway, 1.2f), itk::ExceptionObject);
  EXPECT_THROW(kelvix::CutFibers(cutAway, Geometry(), 0, 1, 0), itk::ExceptionObject);
}
