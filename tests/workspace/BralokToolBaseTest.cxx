// The frame's data model without any window: its start-up state and the workspace changes the file
// roads and the modules share.
#include "workspace/BralokToolBase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

TEST(BralokToolBase, StartsWithBlankRowsAnEmptyOverlayAndEmptyLists)
{
  BralokToolBase base;
  for (const auto & blank : base.displayImage)
  {
    ASSERT_NE(blank.GetPointer(), nullptr);
    EXPECT_EQ(blank->GetLargestPossibleRegion().GetSize(), (itk::Size<3>{ { 128, 128, 1 } }));
    const float * voxels = blank->GetBufferPointer();
    // The size is 128 × 128 × 1, so 128 × 128 floats cover every voxel.
    EXPECT_TRUE(std::all_of(voxels, voxels + 128 * 128, [](float v) { return v == 0.0f; }));
  }
  // Distinct pointers mean that writing into one row's image leaves the other rows blank.
  EXPECT_NE(base.displayImage[0], base.displayImage[1]) << "every row has its own blank volume";
  EXPECT_EQ(base.colorDisplayImage->GetLargestPossibleRegion().GetSize(), (itk::Size<3>{ { 128, 128, 1 } }));
  EXPECT_EQ(base.colorDisplayImage->GetPixel({ { 127, 127, 0 } }), itk::RGBPixel<float>(0.0f));
  ASSERT_NE(base.imageOverlay.GetPointer(), nullptr);
  // The overlay object exists but has no pixels until something is loaded.
  EXPECT_EQ(base.imageOverlay->GetLargestPossibleRegion().GetNumberOfPixels(), 0u);
  EXPECT_NE(base.imageExporter.GetPointer(), nullptr);
  EXPECT_TRUE(base.m_VectorData.empty() && base.m_VectorTensorData.empty() && base.m_VectorDWIData.empty() &&
              base.m_VectorModelData.empty());
  EXPECT_EQ(base.objectIndex, 0u);
  EXPECT_EQ(base.activeInput, 0u);
  EXPECT_EQ(base.viewMode, 0);
  EXPECT_EQ(base.enlargedRow, -1);
  EXPECT_EQ(base.dimensions[0], 256u);
  EXPECT_EQ(base.dimensions[2], 1u);
  EXPECT_EQ(base.spacing[1], 1.0);
}

// Tensors and models draw from one objectIndex counter: T gets 0, M gets 1 and the second T gets
// 2, leaving 3. Scalars and DWI sets do not advance it. Each id is the item's position in its own
// list.
TEST(BralokToolBase, TensorsAndModelsShareTheObjectNumbersAndIdsAreListPositions)
{
  BralokToolBase base;
  base.AppendTensor(TensorImageType::New(), "T");
  base.AppendModel(vtkSmartPointer<vtkPolyData>::New(), "M", MODEL_FIBERS, nullptr);
  base.AppendTensor(TensorImageType::New(), "T");
  base.AppendScalar(ScalarImageType::New(), "S");
  base.AppendDWI(DWImagesType::New(), "DWI");

  ASSERT_EQ(base.m_VectorTensorData.size(), 2u);
  EXPECT_EQ(base.m_VectorTensorData[0].objectIndex, 0);
  EXPECT_EQ(base.m_VectorTensorData[1].objectIndex, 2);
  EXPECT_EQ(base.m_VectorTensorData[1].id, 1);
  // Appending a second "T" renames the earlier one to "T_old".
  EXPECT_EQ(base.m_VectorTensorData.names(), (std::vector<std::string>{ "T_old", "T" }));
  ASSERT_EQ(base.m_VectorModelData.size(), 1u);
  EXPECT_EQ(base.m_VectorModelData[0].objectIndex, 1);
  EXPECT_EQ(base.m_VectorModelData[0].kind, MODEL_FIBERS);
  EXPECT_NE(base.m_VectorModelData[0].polyData.GetPointer(), nullptr);
  EXPECT_EQ(base.objectIndex, 3u);
  EXPECT_EQ(base.m_VectorData[0].id, 0);
  EXPECT_EQ(base.m_VectorDWIData[0].name, "DWI");
}

TEST(BralokToolBase, ClearingTheVolumeListsKeepsTheDWISets)
{
  BralokToolBase base;
  for (const char * name : { "a", "b", "c" })
    base.AppendScalar(ScalarImageType::New(), name);
  base.AppendTensor(TensorImageType::New(), "T");
  base.AppendModel(vtkSmartPointer<vtkPolyData>::New(), "M", MODEL_SURFACE, nullptr);
  base.AppendDWI(DWImagesType::New(), "DWI");
  // Three scalars, one tensor (object 0) and one model (object 1) are appended, and then every
  // list but the DWI list is emptied.
  base.ClearVolumeLists();
  EXPECT_TRUE(base.m_VectorData.empty());
  EXPECT_TRUE(base.m_VectorTensorData.empty());
  EXPECT_TRUE(base.m_VectorModelData.empty());
  EXPECT_EQ(base.m_VectorDWIData.size(), 1u);
  // The counter stays at 2 after clearing, so later tensors and models start at 2.
  EXPECT_EQ(base.objectIndex, 2u) << "object numbers are never reused";
}
