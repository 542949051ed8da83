#include "ExceptionText.h"
#include "../testing/LabelFiles.h"
#include "../testing/ProgramScratch.h"

#include "registration/SyntheticAtlas.h"

#include "dti/itkComputeDTIScalars.h"

#include "itkImageFileWriter.h"
#include "itkMetaImageIO.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

using namespace kelvix::registration;

namespace
{
namespace fs = std::filesystem;

// Sets (or, with nullptr, unsets) the atlas variable for one scope.
class AtlasFolder
{
public:
  explicit AtlasFolder(const char * value)
  {
    if (const char * old = std::getenv(AtlasFolderVariable))
    {
      m_Old = old;
      m_HadOld = true;
    }
    if (value)
    {
      setenv(AtlasFolderVariable, value, 1);
    }
    else
    {
      unsetenv(AtlasFolderVariable);
    }
  }
  ~AtlasFolder()
  {
    if (m_HadOld)
    {
      setenv(AtlasFolderVariable, m_Old.c_str(), 1);
    }
    else
    {
      unsetenv(AtlasFolderVariable);
    }
  }

private:
  std::string m_Old;
  bool        m_HadOld{ false };
};

// A fresh folder `name` in the program's scratch folder, as the atlas folder variable wants it (with the
// final separator).
std::string
Scratch(const std::string & name)
{
  const fs::path folder = kelvixtest::ProgramScratch() / name;
  fs::remove_all(folder);
  fs::create_directories(folder);
  return folder.string() + "/";
}

Atlas
Small()
{
  itk::Vector<double, 3> spacing;
  spacing[0] = 7.0;
  spacing[1] = 7.0;
  spacing[2] = 9.0;
  return MakeSyntheticAtlas(itk::Size<3>{ { 32, 32, 18 } }, spacing);
}

using regtest::Failure;
} // namespace

TEST(AtlasFiles, PathIsTheVariableFollowedDirectlyByTheFileName)
{
  const struct
  {
    const char * value;
    const char * expected;
  } cases[] = {
    { "/data/atlas/", "/data/atlas/modelo.vtk" },
    { "", "modelo.vtk" },
    { "/data/atlas", "/data/atlasmodelo.vtk" },
  };
  for (const auto & c : cases)
  {
    AtlasFolder folder(c.value);
    EXPECT_EQ(AtlasFilePath(AtlasTensorFileName), c.expected);
  }
  AtlasFolder       unset(nullptr);
  const std::string text = Failure([] { AtlasFilePath(AtlasLabelFileName); });
  EXPECT_NE(text.find("KELVIX_APPDATA_DIR"), std::string::npos) << text;
  EXPECT_NE(Failure([] { LoadAtlas(); }).find("KELVIX_APPDATA_DIR"), std::string::npos);
}

TEST(AtlasFiles, WrittenAtlasReadsBackThroughTheRegistry)
{
  const Atlas       atlas = Small();
  const std::string folder = Scratch("roundtrip");
  WriteAtlas(atlas, folder);
  EXPECT_TRUE(fs::exists(folder + "ROIs.raw") || fs::exists(folder + "ROIs.zraw"));

  AtlasFolder variable(folder.c_str());
  testing::internal::CaptureStdout();
  const Atlas read = LoadAtlas();
  EXPECT_NE(testing::internal::GetCapturedStdout().find("modelo.vtk and ROIs.mhd found\n"), std::string::npos);
  ASSERT_EQ(read.tensors->GetLargestPossibleRegion(), atlas.tensors->GetLargestPossibleRegion());
  ASSERT_EQ(read.labels->GetLargestPossibleRegion(), atlas.labels->GetLargestPossibleRegion());
  EXPECT_EQ(read.tensors->GetSpacing(), atlas.tensors->GetSpacing());
  const std::size_t n = atlas.tensors->GetBufferedRegion().GetNumberOfPixels();
  for (std::size_t i = 0; i < n; ++i)
  {
    ASSERT_EQ(read.tensors->GetBufferPointer()[i], atlas.tensors->GetBufferPointer()[i]) << "voxel " << i;
    ASSERT_EQ(read.labels->GetBufferPointer()[i], atlas.labels->GetBufferPointer()[i]) << "voxel " << i;
  }
}

TEST(AtlasFiles, BrokenAtlasFoldersAreReportedClearly)
{
  const Atlas atlas = Small();
  // The atlas with `text` as its tensor file.
  const auto tensorFile = [&](std::string text) {
    return [&atlas, text](const std::string & folder) {
      WriteAtlas(atlas, folder);
      std::ofstream(folder + "modelo.vtk", std::ios::trunc) << text;
    };
  };
  const struct
  {
    const char *                             name;
    std::function<void(const std::string &)> prepare;
    const char *                             message;
  } cases[] = {
    { "empty folder", [](const std::string &) {}, "modelo.vtk\" not found" },
    { "labels missing",
      [&](const std::string & folder) { WriteTensorVTK(atlas.tensors, folder + "modelo.vtk"); },
      "ROIs.mhd\" not found" },
    { "labels of another size",
      [&](const std::string & folder) {
        WriteTensorVTK(atlas.tensors, folder + "modelo.vtk");
        auto other = LabelImageType::New();
        other->SetRegions(LabelImageType::SizeType{ { 32, 32, 17 } });
        other->Allocate(true);
        auto writer = itk::ImageFileWriter<LabelImageType>::New();
        writer->SetImageIO(itk::MetaImageIO::New());
        writer->SetInput(other);
        writer->SetFileName(folder + "ROIs.mhd");
        writer->Update();
      },
      "do not have the size of the atlas tensors" },
    { "a scalar volume in place of the tensors",
      tensorFile("# vtk DataFile Version 3.0\nscalar\nASCII\nDATASET STRUCTURED_POINTS\nDIMENSIONS 2 1 1\n"
                 "SPACING 1 1 1\nORIGIN 0 0 0\nPOINT_DATA 2\nSCALARS s float\nLOOKUP_TABLE default\n1 2\n"),
      "holds no tensors" },
    // The tensor file's damage is named with the file, as "Open tensor..." names it.
    { "a truncated tensor file",
      [&](const std::string & folder) {
        WriteAtlas(atlas, folder);
        fs::resize_file(folder + "modelo.vtk", 4000);
      },
      "modelo.vtk" },
    { "a file type that is neither ASCII nor BINARY",
      tensorFile("# vtk DataFile Version 3.0\ntensors\nTEXT\nDATASET STRUCTURED_POINTS\nDIMENSIONS 1 1 1\n"
                 "SPACING 1 1 1\nORIGIN 0 0 0\nPOINT_DATA 1\nTENSORS t float\n1 0 0 0 1 0 0 0 1\n"),
      "modelo.vtk" },
  };
  int k = 0;
  for (const auto & c : cases)
  {
    SCOPED_TRACE(c.name);
    const std::string folder = Scratch("broken" + std::to_string(k++));
    c.prepare(folder);
    AtlasFolder       variable(folder.c_str());
    const std::string text = Failure([] { LoadAtlas(); });
    EXPECT_FALSE(text.empty()) << "no error";
    EXPECT_NE(text.find(c.message), std::string::npos) << text;
  }
  // Damaged labels, and values that are no labels, are refused as "Load ROIs" refuses them.
  for (const kelvixtest::DamagedLabelFile & damaged : kelvixtest::DamagedLabelFiles())
  {
    SCOPED_TRACE(damaged.what);
    const std::string folder = Scratch("labels" + std::to_string(k++));
    WriteTensorVTK(atlas.tensors, folder + "modelo.vtk");
    damaged.write(folder + "ROIs.mhd");
    AtlasFolder variable(folder.c_str());
    EXPECT_EQ(Failure([] { LoadAtlas(); }), damaged.says(folder + "ROIs.mhd"));
  }
  AtlasFolder noSeparator(Scratch("glued").substr(0, Scratch("glued").size() - 1).c_str());
  EXPECT_NE(Failure([] { LoadAtlas(); }).find("gluedmodelo.vtk\" not found"), std::string::npos);
}

TEST(SyntheticAtlas, BundlesCarryTheLabelsAndTheAnisotropy)
{
  itk::Vector<double, 3> spacing;
  spacing[0] = spacing[1] = 230.0 / 96;
  spacing[2] = 150.0 / 48;
  const Atlas atlas = MakeSyntheticAtlas(itk::Size<3>{ { 96, 96, 48 } }, spacing);
  auto        fa = itk::ComputeDTIScalars<TensorImageType, itk::Image<float, 3>>::New();
  fa->SetInput(atlas.tensors);
  fa->SetScalarMeasure(0);
  fa->Update();
  const float *             map = fa->GetOutput()->GetBufferPointer();
  const auto *              labels = atlas.labels->GetBufferPointer();
  const std::size_t         n = atlas.labels->GetBufferedRegion().GetNumberOfPixels();
  std::vector<unsigned int> count(256, 0);
  double                    labelled = 0, labelledFA = 0, tissue = 0, tissueFA = 0, background = 0;
  for (std::size_t i = 0; i < n; ++i)
  {
    ++count[labels[i]];
    if (labels[i])
    {
      labelled += 1;
      labelledFA += map[i];
    }
    else if (map[i] > 0)
    {
      tissue += 1;
      tissueFA += map[i];
    }
    else
    {
      background += 1;
    }
  }
  for (unsigned int label = 1; label <= 33; ++label)
  {
    EXPECT_GE(count[label], 40u) << "label " << label;
  }
  for (unsigned int label = 34; label < 256; ++label)
  {
    EXPECT_EQ(count[label], 0u) << "label " << label;
  }
  EXPECT_GT(labelledFA / labelled, 0.7) << "labels sit on the bundles";
  EXPECT_LT(tissueFA / tissue, 0.4);
  EXPECT_GT(background, 0.2 * n) << "outside the brain the tensors are 0";
  EXPECT_EQ(SyntheticTracts().size(), 31u);
}
