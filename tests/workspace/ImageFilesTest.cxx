// The image file roads without any window: the MetaImage size check, reading with the workstation's
// reader, raw volumes, reorientation, writing, overlays and the image description.
#include "workspace/ImageFiles.h"

#include <itkCommand.h>
#include <itkImageFileWriter.h>
#include <itkImageRegionIteratorWithIndex.h>
#include <itkMetaImageIO.h>
#include <itkNrrdImageIO.h>
#include <itkProcessObject.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;

struct ScratchDir
{
  fs::path path;
  ScratchDir()
  {
    std::string pattern = (fs::temp_directory_path() / "kelvix-files-XXXXXX").string();
    path = mkdtemp(&pattern[0]);
  }
  ~ScratchDir()
  {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  std::string operator/(const std::string& name) const { return (path / name).string(); }
};

void WriteText(const std::string& path, const std::string& text)
{
  std::ofstream(path, std::ios::binary) << text;
}

std::string FailureOf(const std::function<void()>& work)
{
  try
  {
    work();
  }
  catch (const itk::ExceptionObject& e)
  {
    return e.GetDescription();
  }
  return "";
}

// Voxel (x, y, z) holds x + 10 y + 100 z.
template <typename TImage = ScalarImageType>
typename TImage::Pointer Ramp(itk::Size<3> size)
{
  auto image = TImage::New();
  image->SetRegions(typename TImage::RegionType(size));
  image->Allocate();
  itk::ImageRegionIteratorWithIndex<TImage> it(image, image->GetLargestPossibleRegion());
  for (; !it.IsAtEnd(); ++it)
    it.Set(static_cast<typename TImage::PixelType>(it.GetIndex()[0] + 10 * it.GetIndex()[1] + 100 * it.GetIndex()[2]));
  return image;
}

// The last progress value reported to the command.
struct ProgressLog
{
  itk::MemberCommand<ProgressLog>::Pointer command = itk::MemberCommand<ProgressLog>::New();
  float                                    last = -1;
  int                                      calls = 0;
  ProgressLog() { command->SetCallbackFunction(this, &ProgressLog::Record); }
  void Record(itk::Object* caller, const itk::EventObject&)
  {
    last = static_cast<itk::ProcessObject*>(caller)->GetProgress();
    ++calls;
  }
};
} // namespace

TEST(ImageFiles, MetaImageDataShorterThanTheHeaderDeclaresAreRefusedBeforeReading)
{
  ScratchDir        dir;
  const std::string header = "ObjectType = Image\nNDims = 3\nDimSize = 4 4 4\nElementType = MET_FLOAT\n";
  WriteText(dir / "local.mha", header + "ElementDataFile = LOCAL\n" + std::string(255, '\0'));
  WriteText(dir / "whole.mha", header + "ElementDataFile = LOCAL\n" + std::string(256, '\0'));
  WriteText(dir / "short.mhd", header + "ElementDataFile = short.dat\n");
  WriteText(dir / "short.dat", std::string(255, '\0'));
  WriteText(dir / "exact.mhd", header + "ElementDataFile = exact.dat\n");
  WriteText(dir / "exact.dat", std::string(256, '\0'));
  WriteText(dir / "lost.mhd", header + "ElementDataFile = lost.dat\n");
  WriteText(dir / "packed.mha", header + "CompressedData = True\nElementDataFile = LOCAL\nxx");
  WriteText(dir / "local.raw", header + "ElementDataFile = LOCAL\n");
  struct Case
  {
    const char* file;
    bool        metaPlugin;
    bool        refused;
  } cases[] = {
    { "local.mha", false, true },   { "short.mhd", false, true }, { "short.mhd", true, true },
    { "whole.mha", false, false },  { "exact.mhd", false, false },
    { "lost.mhd", false, false },   // the toolkit reports the missing data file itself
    { "packed.mha", false, false }, // compressed data are left to the toolkit
    { "local.raw", false, false },  // not a MetaImage name, and no MetaImage plug-in given
  };
  for (const Case& c : cases)
  {
    itk::ImageIOBase::Pointer io = c.metaPlugin ? itk::MetaImageIO::New().GetPointer() : nullptr;
    const std::string failure = FailureOf([&] { kelvix::CheckMetaImageDataSize(dir / c.file, io); });
    if (c.refused)
      EXPECT_NE(failure.find("are shorter than its header declares (255 of 256 bytes)"), std::string::npos)
        << c.file << ": " << failure;
    else
      EXPECT_EQ(failure, "") << c.file;
  }
  // A plug-in of another format is not checked, whatever the name.
  EXPECT_EQ(FailureOf([&] { kelvix::CheckMetaImageDataSize(dir / "local.mha", itk::NrrdImageIO::New()); }), "");
  // Reading refuses the short file before any voxel is allocated.
  EXPECT_NE(FailureOf([&] { kelvix::ReadImage<ScalarImageType>(dir / "local.mha", nullptr, 1, nullptr); }), "");
}

TEST(ImageFiles, ReadVolumesLeaveNoPipelineBehindAndReportTheirProgress)
{
  ScratchDir dir;
  auto       ramp = Ramp({ { 6, 5, 4 } });
  kelvix::WriteImage<ScalarImageType>(ramp, dir / "ramp.mha");
  ProgressLog progress;
  const auto  one = kelvix::ReadImage<ScalarImageType>(dir / "ramp.mha", nullptr, 1, progress.command);
  const auto  three = kelvix::ReadImage<ScalarImageType>(dir / "ramp.mha", nullptr, 3, nullptr);
  EXPECT_EQ(one->GetSource(), nullptr);
  EXPECT_GT(progress.calls, 0);
  EXPECT_FLOAT_EQ(progress.last, 1.0f);
  ASSERT_EQ(one->GetLargestPossibleRegion().GetSize(), ramp->GetLargestPossibleRegion().GetSize());
  for (std::size_t k = 0; k < 120; ++k)
  {
    ASSERT_EQ(one->GetBufferPointer()[k], ramp->GetBufferPointer()[k]) << k;
    ASSERT_EQ(three->GetBufferPointer()[k], ramp->GetBufferPointer()[k]) << k;
  }
  EXPECT_NE(FailureOf([&] { kelvix::ReadImage<ScalarImageType>(dir / "missing.mha", nullptr, 1, nullptr); }), "");
}

TEST(ImageFiles, RawVolumesAreReadFromTheEndOfTheFileInEitherByteOrder)
{
  using C = itk::IOComponentEnum;
  const std::vector<std::pair<int, C>> rows = { { 1, C::UCHAR }, { 2, C::CHAR },  { 3, C::USHORT },
                                                { 4, C::SHORT }, { 5, C::FLOAT }, { 6, C::DOUBLE } };
  for (const auto& [row, type] : rows)
    EXPECT_EQ(kelvix::RawComponentTypeOfRow(row), type) << row;
  EXPECT_FALSE(kelvix::RawComponentTypeOfRow(0));
  EXPECT_FALSE(kelvix::RawComponentTypeOfRow(7));

  ScratchDir  dir;
  std::string bytes = "any header";
  for (std::uint16_t v = 0; v < 24; ++v)
  {
    bytes += static_cast<char>(v & 0xff); // little endian
    bytes += static_cast<char>(v >> 8);
  }
  WriteText(dir / "ramp.raw", bytes);
  kelvix::RawParameters raw;
  raw.dimensions[0] = 4.7; // fractions are dropped
  raw.dimensions[1] = 3;
  raw.dimensions[2] = 2;
  raw.spacing[0] = 0.5;
  raw.spacing[1] = -1; // not positive: 1
  raw.spacing[2] = 2;
  raw.componentType = C::USHORT;
  raw.byteOrderRow = 1;
  const auto little = kelvix::ReadImage<ScalarImageType>(dir / "ramp.raw", kelvix::MakeRawImageIO(raw), 1, nullptr);
  ASSERT_EQ(little->GetLargestPossibleRegion().GetSize(), (itk::Size<3>{ { 4, 3, 2 } }));
  EXPECT_EQ(little->GetPixel({ { 3, 2, 1 } }), 23.0f);
  EXPECT_EQ(little->GetSpacing()[0], 0.5);
  EXPECT_EQ(little->GetSpacing()[1], 1.0);
  raw.byteOrderRow = 2;
  const auto big = kelvix::ReadImage<ScalarImageType>(dir / "ramp.raw", kelvix::MakeRawImageIO(raw), 1, nullptr);
  EXPECT_EQ(big->GetPixel({ { 1, 0, 0 } }), 256.0f);
}

TEST(ImageFiles, OrientationCodesReorderTheVoxels)
{
  auto ramp = Ramp({ { 3, 4, 5 } });
  // The identity direction is RAI: RPI turns the second axis round.
  const auto rpi = kelvix::OrientImage(ramp, 2);
  ASSERT_EQ(rpi->GetLargestPossibleRegion().GetSize(), (itk::Size<3>{ { 3, 4, 5 } }));
  EXPECT_EQ(rpi->GetPixel({ { 1, 0, 2 } }), ramp->GetPixel({ { 1, 3, 2 } }));
  // AIL puts the second axis first, the third second and the first, turned round, last.
  const auto ail = kelvix::OrientImage(ramp, 0);
  ASSERT_EQ(ail->GetLargestPossibleRegion().GetSize(), (itk::Size<3>{ { 4, 5, 3 } }));
  EXPECT_EQ(ail->GetPixel({ { 1, 2, 0 } }), ramp->GetPixel({ { 2, 1, 2 } }));
}

TEST(ImageFiles, WrittenVolumesReadBackAndAWriterWithoutInputRaises)
{
  ScratchDir dir;
  auto       labels = Ramp<OverlayImageType>({ { 5, 4, 2 } });
  kelvix::WriteImage<OverlayImageType>(labels, dir / "labels.nrrd");
  const auto read = kelvix::ReadImage<OverlayImageType>(dir / "labels.nrrd", nullptr, 1, nullptr);
  EXPECT_EQ(read->GetPixel({ { 4, 3, 1 } }), labels->GetPixel({ { 4, 3, 1 } }));
  EXPECT_NE(FailureOf([&] { kelvix::WriteImage<OverlayImageType>(nullptr, dir / "none.nrrd"); }), "");
  EXPECT_NE(FailureOf([&] { kelvix::WriteImage<OverlayImageType>(labels, dir / "labels.unknown"); }), "");
  EXPECT_FALSE(fs::exists(dir / "none.nrrd"));
}

TEST(ImageFiles, LabelsJoinTheOverlayOnlyWhenTheSizesMatch)
{
  auto overlay = OverlayImageType::New();
  auto shown = Ramp({ { 5, 4, 2 } });
  auto labels = Ramp<OverlayImageType>({ { 5, 4, 2 } });
  auto other = Ramp<OverlayImageType>({ { 4, 5, 2 } });
  EXPECT_FALSE(kelvix::CopyLabelsIntoOverlay(overlay, shown, other));
  EXPECT_EQ(overlay->GetBufferedRegion().GetNumberOfPixels(), 0u);
  ASSERT_TRUE(kelvix::CopyLabelsIntoOverlay(overlay, shown, labels));
  EXPECT_EQ(overlay->GetLargestPossibleRegion(), shown->GetLargestPossibleRegion());
  EXPECT_EQ(overlay->GetPixel({ { 4, 3, 1 } }), labels->GetPixel({ { 4, 3, 1 } }));
  EXPECT_FALSE(kelvix::CopyLabelsIntoOverlay(overlay, nullptr, labels));
}

TEST(ImageFiles, DescriptionGivesDirectionOriginAndRangeInSinglePrecision)
{
  auto image = Ramp({ { 2, 2, 2 } });
  image->FillBuffer(-3.0f);
  image->SetPixel({ { 1, 1, 1 } }, 7.25f);
  itk::Point<double, 3> origin;
  origin[0] = 1.5;
  origin[1] = -2;
  origin[2] = 0.1; // 0.100000001490116 in single precision
  image->SetOrigin(origin);
  ScalarImageType::DirectionType direction;
  direction.Fill(0);
  direction[0][1] = 1;
  direction[1][0] = -1;
  direction[2][2] = 1;
  image->SetDirection(direction);
  const auto d = kelvix::DescribeImage(image);
  EXPECT_EQ(d.orientation, "Orientation \n 0.000000, 1.000000, 0.000000 \n -1.000000 0.000000 0.000000 \n "
                           "0.000000 0.000000 1.000000");
  EXPECT_EQ(d.origin, "Origin 1.500000, -2.000000, 0.100000");
  EXPECT_EQ(d.range, "Min -3.000000, Max 7.250000");
  EXPECT_EQ(d.minimum, -3.0f);
  EXPECT_EQ(d.maximum, 7.25f);
}
