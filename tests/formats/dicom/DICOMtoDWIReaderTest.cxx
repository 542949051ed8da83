#include "FormatsTestUtil.h"
#include "dicom/GEDicomSlice.h"

#include "../../testing/DicomEdits.h"

#include "formats/itkDICOMtoDWIReader.h"
#include "formats/itkKelvixImageFileReader.h"
#include "formats/itkKelvixImageIOFactory.h"

#include "itkGDCMImageIO.h"
#include "itkGDCMSeriesFileNames.h"
#include "itkImageSeriesReader.h"
#include "itkImageFileReader.h"
#include "itkImageFileWriter.h"
#include "itkMetaDataObject.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <sys/stat.h>

using namespace kelvixtest;

namespace
{

using DWISet = itk::DWImages<float, 3>;
using SliceImage = DicomSlice;

struct Channel
{
  std::string b; // "" leaves the tag out
  std::string gx, gy, gz;
};

struct SeriesLayout
{
  unsigned int         rows = 4;
  unsigned int         columns = 3;
  unsigned int         slices = 2;
  std::vector<Channel> channels;
  std::string          phase = "COL ";
  double               sliceStep = 2.5;    // step of Image Position along the slice normal, file to file
  double               lastSliceShift = 0; // moves the last slice further along the normal
  unsigned int         dropLastFiles = 0;
  double               direction[3][3] = { { 1, 0, 0 }, { 0, 1, 0 }, { 0, 0, 1 } }; // columns: row, column, normal
  std::string          imageType;                                                   // "" leaves the tag out
  DicomTags            extraTags;                                                   // every file's
  // Changes file f (at `path`) once it is written.
  std::function<void(unsigned f, const std::string & path)> damage;
  // The channel and slice of file f are those of file order(f) of the channel-by-channel order.
  std::function<unsigned(unsigned f)> order;
};

// Voxel value of file f at (x, y): identifies file and position.
short
Value(unsigned int f, unsigned int x, unsigned int y)
{
  return static_cast<short>(100 * f + 10 * y + x);
}

// Writes one DICOM file per slice and channel, channel by channel unless the layout orders them
// otherwise, instance numbers in that order.
std::string
WriteSeries(const std::string & name, const SeriesLayout & layout)
{
  const std::string dir = ScratchPath(name);
  ::mkdir(dir.c_str(), 0755);
  const unsigned int files = layout.slices * static_cast<unsigned int>(layout.channels.size()) - layout.dropLastFiles;
  for (unsigned int f = 0; f < files; ++f)
  {
    const unsigned int p = layout.order ? layout.order(f) : f;
    const unsigned int c = p / layout.slices;
    const unsigned int s = p % layout.slices;
    auto               image = SliceImage::New();
    image->SetRegions(SliceImage::SizeType{ { layout.columns, layout.rows, 1 } });
    image->Allocate();
    for (unsigned int y = 0; y < layout.rows; ++y)
      for (unsigned int x = 0; x < layout.columns; ++x)
        image->SetPixel({ { x, y, 0 } }, Value(f, x, y));
    const double spacing[3] = { 1.2, 0.9, 2.5 };
    image->SetSpacing(spacing);
    SliceImage::DirectionType direction;
    for (unsigned int i = 0; i < 3; ++i)
      for (unsigned int j = 0; j < 3; ++j)
        direction[i][j] = layout.direction[i][j];
    image->SetDirection(direction);
    double       origin[3] = { -20, 30, 5 };
    const double along = layout.sliceStep * s + (s + 1 == layout.slices ? layout.lastSliceShift : 0.0);
    for (unsigned int i = 0; i < 3; ++i)
      origin[i] += along * layout.direction[i][2];
    image->SetOrigin(origin);

    DicomTags tags = { { "0020|1041", std::to_string(layout.sliceStep * s) }, { "0018|1312", layout.phase } };
    if (!layout.imageType.empty())
      tags.push_back({ "0008|0008", layout.imageType });
    tags.insert(tags.end(), layout.extraTags.begin(), layout.extraTags.end());
    const Channel & ch = layout.channels[c];
    if (!ch.b.empty())
      tags.push_back({ "0043|1039", ch.b });
    if (!ch.gx.empty())
    {
      tags.push_back({ "0019|10bb", ch.gx });
      tags.push_back({ "0019|10bc", ch.gy });
      tags.push_back({ "0019|10bd", ch.gz });
    }
    char fileName[32];
    std::snprintf(fileName, sizeof(fileName), "/im%03u.dcm", f);
    WriteGEDicomSlice(image, f + 1, tags, dir + fileName);
    if (layout.damage)
      layout.damage(f, dir + fileName);
  }
  return dir;
}

DWISet::Pointer
ReadDWI(const std::string & dir)
{
  auto reader = itk::DICOMtoDWIReader<DWISet>::New();
  reader->SetDirectoryName(dir);
  reader->Update();
  return reader->GetOutput();
}

} // namespace

// A baseline; six weighted channels, two with special gradients; a channel with a b-value but no gradient
// tags (a baseline).
std::vector<Channel>
StandardChannels()
{
  return { { "0", "", "", "" },           { "1000", "0.6", "0.8", "0" }, { "1000", "0", "0", "0.5" },
           { "1000", "1", "0", "0" },     { "1000", "0", "1", "0" },     { "1000", "0.7", "0", "0.7" },
           { "1000", "0", "0.7", "0.7" }, { "1000", "", "", "" } };
}

DWISet::Pointer
ReadQuietly(const std::string & dir)
{
  testing::internal::CaptureStdout();
  auto set = ReadDWI(dir);
  testing::internal::GetCapturedStdout();
  return set;
}

TEST(DICOMtoDWIReader, AssignsFilesToChannelsAndReadsTheGradientTable)
{
  SeriesLayout layout;
  layout.channels = StandardChannels();
  const std::string dir = WriteSeries("standard", layout);
  // The read says on the terminal the phase encoding direction it found, once, and nothing else: no GDCM
  // warning on the private tags, no toolkit warning on the channels that share each slice position.
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  auto set = ReadDWI(dir);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "row or colCOL \n");

  const auto size = set->GetLargestPossibleRegion().GetSize();
  EXPECT_EQ(size[0], 3u);                       // Columns
  EXPECT_EQ(size[1], 4u);                       // Rows
  EXPECT_EQ(size[2], 2u);                       // slice locations
  EXPECT_NEAR(set->GetSpacing()[0], 1.2, 1e-6); // column spacing
  EXPECT_NEAR(set->GetSpacing()[1], 0.9, 1e-6); // row spacing
  EXPECT_NEAR(set->GetSpacing()[2], 2.5, 1e-6);
  EXPECT_EQ(set->GetNumImages(), 8u);
  EXPECT_EQ(set->GetNumberOfComponentsPerPixel(), 8u);
  EXPECT_EQ(std::vector<unsigned int>(set->GetBaselineIndexes().begin(), set->GetBaselineIndexes().end()),
            (std::vector<unsigned int>{ 0, 7 }));
  EXPECT_EQ(std::vector<unsigned int>(set->GetDWIndexes().begin(), set->GetDWIndexes().end()),
            (std::vector<unsigned int>{ 1, 2, 3, 4, 5, 6 }));
  const auto & d = set->GetDiffusionDirections();
  ASSERT_EQ(d.size(), 6u);
  EXPECT_NEAR(d[0][0], 0.6, 1e-6);
  EXPECT_NEAR(d[0][1], 0.8, 1e-6);
  EXPECT_EQ(d[0][2], 0.0);
  EXPECT_EQ(d[1][2], -1.0); // the slice component changes sign
  EXPECT_EQ(set->GetBValues()[7], 1000.0);
  EXPECT_DOUBLE_EQ(set->GetB_Value(), 1000.0);

  for (unsigned int c = 0; c < 8; ++c)
    for (unsigned int s = 0; s < 2; ++s)
      for (unsigned int y = 0; y < 4; ++y)
        for (unsigned int x = 0; x < 3; ++x)
        {
          const auto pixel = set->GetPixel({ { x, y, s } });
          ASSERT_EQ(pixel[c], Value(c * 2 + s, x, y)) << c << " " << s << " " << x << " " << y;
        }
}

// The same files through the registry's DICOM slot (GDCM) give the voxels the set holds.
TEST(DICOMtoDWIReader, SliceFilesReadThroughTheRegistryAgree)
{
  SeriesLayout layout;
  layout.channels = StandardChannels();
  const std::string dir = WriteSeries("registry", layout);
  const std::string file = dir + "/im005.dcm"; // channel 2, slice 1
  EXPECT_STREQ(
    itk::KelvixImageIOFactory::CreateImageIO(file.c_str(), itk::KelvixImageIOFactory::ReadMode)->GetNameOfClass(),
    "DICOMReadOnlyImageIO");
  auto reader = itk::KelvixImageFileReader<itk::Image<float, 3>>::New();
  reader->SetFileName(file);
  reader->Update();
  auto set = ReadQuietly(dir);
  for (unsigned int y = 0; y < 4; ++y)
    for (unsigned int x = 0; x < 3; ++x)
    {
      EXPECT_EQ(reader->GetOutput()->GetPixel({ { x, y, 0 } }), set->GetPixel({ { x, y, 1 } })[2]);
    }
}

// Every file's slice sits where its Image Position (Patient) puts it, whatever order the files come in,
// and the set's geometry is the one the toolkit's own series reader gives the first volume's files.
TEST(DICOMtoDWIReader, SlicesArePlacedWhereTheirFilesSay)
{
  const double c = std::cos(0.5), s = std::sin(0.5);
  const struct
  {
    const char * name;
    double       step;
    double       direction[3][3];
  } cases[] = {
    { "axial, ascending", 2.5, { { 1, 0, 0 }, { 0, 1, 0 }, { 0, 0, 1 } } },
    { "axial, descending", -2.5, { { 1, 0, 0 }, { 0, 1, 0 }, { 0, 0, 1 } } },
    // Turned about x: rows along x, columns and normal in the y-z plane.
    { "oblique, descending", -2.5, { { 1, 0, 0 }, { 0, c, -s }, { 0, s, c } } },
    { "oblique, ascending", 2.5, { { c, 0, s }, { 0, 1, 0 }, { -s, 0, c } } },
  };
  for (const auto & k : cases)
  {
    SCOPED_TRACE(k.name);
    SeriesLayout layout;
    layout.channels = StandardChannels();
    layout.slices = 3;
    layout.sliceStep = k.step;
    std::copy(&k.direction[0][0], &k.direction[0][0] + 9, &layout.direction[0][0]);
    const std::string dir = WriteSeries("placed", layout);
    auto              set = ReadQuietly(dir);
    ASSERT_EQ(set->GetLargestPossibleRegion().GetSize()[2], 3u);

    std::vector<std::string> firstVolume;
    for (unsigned int f = 0; f < 8 * 3; ++f)
    {
      char name[32];
      std::snprintf(name, sizeof(name), "/im%03u.dcm", f);
      // The file's own position, as the toolkit reads it.
      auto slice = itk::ImageFileReader<itk::Image<float, 3>>::New();
      slice->SetImageIO(itk::GDCMImageIO::New());
      slice->SetFileName(dir + name);
      slice->Update();
      const auto position = slice->GetOutput()->GetOrigin();
      // Find the set's slice holding this file's voxels (channel f div 3).
      unsigned int found = 3;
      for (unsigned int z = 0; z < 3; ++z)
      {
        if (set->GetPixel({ { 2, 1, z } })[f / 3] == slice->GetOutput()->GetPixel({ { 2, 1, 0 } }))
          found = z;
      }
      ASSERT_LT(found, 3u) << "file " << f;
      itk::Point<double, 3> placed;
      set->TransformIndexToPhysicalPoint(itk::Index<3>{ { 0, 0, found } }, placed);
      for (unsigned int i = 0; i < 3; ++i)
      {
        EXPECT_NEAR(placed[i], position[i], 1e-4) << "file " << f << " coordinate " << i;
      }
      if (f < 3)
        firstVolume.push_back(dir + name);
    }

    // The toolkit orders one volume's files by position; it needs them without the other channels.
    auto series = itk::ImageSeriesReader<itk::Image<float, 3>>::New();
    series->SetImageIO(itk::GDCMImageIO::New());
    auto names = itk::GDCMSeriesFileNames::New();
    names->SetUseSeriesDetails(false);
    const std::string volumeDir = ScratchPath("volume");
    std::filesystem::create_directories(volumeDir);
    for (const auto & file : firstVolume)
      std::filesystem::copy_file(file,
                                 volumeDir + "/" + std::filesystem::path(file).filename().string(),
                                 std::filesystem::copy_options::overwrite_existing);
    names->SetDirectory(volumeDir);
    series->SetFileNames(names->GetInputFileNames());
    series->Update();
    const auto * reference = series->GetOutput();
    for (unsigned int i = 0; i < 3; ++i)
    {
      EXPECT_NEAR(set->GetOrigin()[i], reference->GetOrigin()[i], 1e-4) << i;
      EXPECT_NEAR(set->GetSpacing()[i], reference->GetSpacing()[i], 1e-4) << i;
      for (unsigned int j = 0; j < 3; ++j)
        EXPECT_NEAR(set->GetDirection()[i][j], reference->GetDirection()[i][j], 1e-5) << i << "," << j;
    }
    std::filesystem::remove_all(volumeDir);
  }
}

TEST(DICOMtoDWIReader, RowPhaseEncodingSwapsXAndY)
{
  SeriesLayout layout;
  layout.channels = StandardChannels();
  layout.phase = "ROW ";
  const std::string dir = WriteSeries("row", layout);
  auto              set = ReadQuietly(dir);
  const auto &      d = set->GetDiffusionDirections();
  ASSERT_EQ(d.size(), 6u);
  EXPECT_NEAR(d[0][0], 0.8, 1e-6);
  EXPECT_NEAR(d[0][1], 0.6, 1e-6);
  EXPECT_NEAR(d[2][1], 1.0, 1e-6); // tags (1, 0, 0)
}

// Folders that cannot make a usable set raise the toolkit's exception, so that nothing enters the
// workspace: unfilled sets, partial volumes, slices unevenly spaced, files in another order than channel by
// channel (said so, not taken for uneven slices), mosaics, too few weighted channels, no baseline, no b-value.
TEST(DICOMtoDWIReader, FoldersThatCannotMakeASetAreRefused)
{
  auto noBaseline = StandardChannels();
  noBaseline.front() = { "1000", "0.6", "0", "0.8" };
  noBaseline.back() = { "1000", "0", "0.6", "0.8" };
  auto fiveWeighted = StandardChannels();
  fiveWeighted[6] = { "0", "", "", "" };
  auto negativeB = StandardChannels();
  negativeB[3].b = "-1000";
  auto nanGradient = StandardChannels();
  nanGradient[4] = { "1000", "0", "nan", "0" };
  SeriesLayout partial;
  partial.channels = StandardChannels();
  partial.dropLastFiles = 1;
  SeriesLayout mosaic;
  mosaic.channels = { { "0", "", "", "" }, { "0", "", "", "" } };
  mosaic.slices = 1;
  mosaic.imageType = "ORIGINAL\\PRIMARY\\DIFFUSION\\NONE\\ND\\MOSAIC";
  SeriesLayout unmarkedMosaic = mosaic; // what the reader sees of a mosaic: two channels, none weighted
  unmarkedMosaic.imageType.clear();
  // Siemens gives the b-value and the direction in tags of its own (0019,100C), (0019,100E), not GE's.
  SeriesLayout siemensMosaic = mosaic;
  siemensMosaic.channels = { Channel(), Channel() };
  siemensMosaic.extraTags = {
    { "0019|0010", "SIEMENS MR HEADER" }, { "0019|100a", "2" }, { "0019|100c", "1000" }, { "0019|100e", "0.6\\0.8\\0" }
  };
  const auto withoutSliceLocation = [](unsigned slices, std::function<bool(unsigned)> inFile) {
    SeriesLayout l;
    l.channels = StandardChannels();
    l.slices = slices;
    l.damage = [inFile](unsigned f, const std::string & path) {
      if (inFile(f))
        EditDicom(path, path, { { gdcm::Tag(0x0020, 0x1041), std::nullopt } });
    };
    return l;
  };
  // The second file of channel 4 (two slices a channel) giving `value` for `tag`, where its channel's
  // first file gives a sound one: it was refused as a file out of its channel's order.
  const auto laterFile = [](std::uint16_t group, std::uint16_t element, const char * value, gdcm::VR::VRType vr) {
    SeriesLayout l;
    l.channels = StandardChannels();
    l.damage = [=](unsigned f, const std::string & path) {
      if (f == 9)
        EditDicom(path, path, { { gdcm::Tag(group, element), DicomText(value), vr } });
    };
    return l;
  };
  auto withChannels = [](std::vector<Channel> channels) {
    SeriesLayout l;
    l.channels = std::move(channels);
    return l;
  };
  // Three slices 2.5 mm apart, or with the last 1 mm further; the files channel by channel, slice by
  // slice (every channel of a slice before the next), or in neither order (the second and third files
  // swapped, so that the first channel's two files share the first slice; or the fourth and fifth, so
  // that the second channel's two share it, where the first channel's slices are sound: the fourth file
  // was said not to lie on a slice of the first volume).
  const auto slicesAndOrder = [](double lastShift, std::function<unsigned(unsigned)> order, unsigned slices = 3) {
    SeriesLayout l;
    l.channels = StandardChannels();
    l.slices = slices;
    l.lastSliceShift = lastShift;
    l.order = std::move(order);
    return l;
  };
  const auto sliceBySlice = [](unsigned f) { return (f % 8) * 3 + f / 8; };
  const auto secondAndThirdSwapped = [](unsigned f) { return f == 1 ? 2 : f == 2 ? 1 : f; };
  const auto fourthAndFifthSwapped = [](unsigned f) { return f == 3 ? 4 : f == 4 ? 3 : f; };
  const struct
  {
    const char * name;
    SeriesLayout layout;
    std::string  message;
  } cases[] = {
    { "partial volume", partial, "are not a whole number of volumes of 2 slice locations" },
    { "slices unevenly spaced",
      slicesAndOrder(1.0, nullptr),
      " are not evenly spaced along their normal (Image Position (0020,0032))" },
    { "files slice by slice",
      slicesAndOrder(0.0, sliceBySlice),
      " go slice by slice, every channel of a slice before the next slice (8 files at each of 3 slices 2.5 mm apart "
      "along their normal), where the reader takes them channel by channel, its first 3 files the first channel's "
      "slices: they are in another order than it reads (Image Position (0020,0032))" },
    { "files slice by slice, slices unevenly spaced",
      slicesAndOrder(1.0, sliceBySlice),
      " are not evenly spaced along their normal (Image Position (0020,0032))" },
    { "files in neither order",
      slicesAndOrder(0.0, secondAndThirdSwapped, 2),
      " hold 8 files at each of 2 slices 2.5 mm apart along their normal, but not channel by channel, as the reader "
      "takes them: its first 2 files, the first channel's slices, are not one at each slice (Image Position "
      "(0020,0032))" },
    { "files of two channels swapped",
      slicesAndOrder(0.0, fourthAndFifthSwapped, 2),
      " hold 8 files at each of 2 slices 2.5 mm apart along their normal, but not channel by channel, as the reader "
      "takes them: the files of its channel 2 are not one at each slice (@/im003.dcm lies on the slice of "
      "@/im002.dcm) (Image Position (0020,0032))" },
    { "mosaic",
      mosaic,
      "/im000.dcm is a mosaic (several slices tiled in one image: its Image Type (0008,0008) says MOSAIC)" },
    { "Siemens mosaic",
      siemensMosaic,
      "/im000.dcm is a mosaic (several slices tiled in one image: its Image Type (0008,0008) says MOSAIC)" },
    { "no Slice Location",
      withoutSliceLocation(2, [](unsigned) { return true; }),
      "/im000.dcm has no Slice Location (0020,1041) (or not a number), which sorts the files of a DWI series into "
      "its slices" },
    { "one file without Slice Location",
      withoutSliceLocation(2, [](unsigned f) { return f == 3; }),
      "/im003.dcm has no Slice Location (0020,1041) (or not a number), which sorts the files of a DWI series into "
      "its slices" },
    { "unmarked mosaic", unmarkedMosaic, "less than 6 gradient directions!!! (0 in " },
    { "five weighted channels",
      withChannels(fiveWeighted),
      "This DWI volume contains less than 6 gradient directions!!!" },
    { "no baseline", withChannels(noBaseline), "No T2 baselines were found in " },
    { "negative b-value", withChannels(negativeB), "The b-value (0043,1039) of channel 3 in " },
    { "a gradient that is not a number",
      withChannels(nanGradient),
      "The gradient (0019,10bb), (0019,10bc), (0019,10bd) of channel 4 in " },
    { "a gradient that is not a number in a later file of its channel",
      laterFile(0x0019, 0x10bc, "nan", gdcm::VR::DS),
      "The gradient (0019,10bb), (0019,10bc), (0019,10bd) of channel 4 in @ is (0, nan, 0) in @/im009.dcm, which is "
      "not made of finite numbers" },
    { "a gradient beyond single precision in a later file of its channel",
      laterFile(0x0019, 0x10bd, "1e40", gdcm::VR::DS),
      "The gradient (0019,10bb), (0019,10bc), (0019,10bd) of channel 4 in @ is (0, 1, 1e40) in @/im009.dcm, which is "
      "not made of finite numbers" },
    { "an infinite b-value in a later file of its channel",
      laterFile(0x0043, 0x1039, "inf", gdcm::VR::IS),
      "The b-value (0043,1039) of channel 4 in @ is inf in @/im009.dcm, which is not a finite number" },
    { "no diffusion tags",
      withChannels(std::vector<Channel>(8)),
      " carry no diffusion directions: none has GE's b-value (0043,1039) or gradient (0019,10bb), (0019,10bc), "
      "(0019,10bd) tags" },
  };
  for (const auto & c : cases)
  {
    SCOPED_TRACE(c.name);
    const std::string dir = WriteSeries("refused", c.layout);
    testing::internal::CaptureStdout();
    const std::string text = ExceptionText([&] { ReadDWI(dir); });
    testing::internal::GetCapturedStdout();
    std::string message = c.message; // "@": the folder
    for (std::size_t at = message.find('@'); at != std::string::npos; at = message.find('@', at + dir.size()))
      message.replace(at, 1, dir);
    EXPECT_NE(text.find(message), std::string::npos) << text;
    EXPECT_EQ(text.rfind("itk::ERROR: ImageFileReader(", 0), 0u) << text;
    std::filesystem::remove_all(dir);
  }

  SeriesLayout layout;
  layout.channels = { { "0", "", "", "" } };
  layout.slices = 1;
  const std::string single = WriteSeries("single", layout);
  // A folder of fewer than two files is said to be so on the terminal, and refused.
  testing::internal::CaptureStdout();
  std::string text = ExceptionText([&] { ReadDWI(single); });
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "gdcm returned just one file. \n");
  EXPECT_NE(text.find("two or more DICOM files of one series, and " + single + " holds one"), std::string::npos)
    << text;

  const std::string empty = ScratchPath("empty");
  ::mkdir(empty.c_str(), 0755);
  testing::internal::CaptureStdout();
  EXPECT_NE(ExceptionText([&] { ReadDWI(empty); }).find(", and " + empty + " holds none"), std::string::npos);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "gdcm returned just one file. \n");
}

// Two files of neighbouring channels at one slice swapped, in a folder otherwise channel by channel: each
// channel still has one file at each slice, and the set was read without a word, each of the two volumes
// holding a slice of the other (and, at the first slice, the two channels each other's gradient). A file
// whose b-value and gradient are not those of its channel's first file is refused naming it, its channel
// and the file at its slice that gives the channel's, at the first slice and at another, with the b = 0
// channel and without.
TEST(DICOMtoDWIReader, FilesOfOneSliceInAnotherChannelsPlaceAreRefusedNamingThem)
{
  const std::string diffusion = ", gives the b-value (0043,1039) and gradient (0019,10bb), (0019,10bc), (0019,10bd) ";
  const struct
  {
    const char * name;
    unsigned     slices, swapped[2];
    const char * file, *channel, *gives, *first, *firstGives, *holder;
  } cases[] = {
    { "channels 1 and 2 at the first slice",
      2,
      { 2, 4 },
      "im003",
      "1",
      "1000 and (0.6, 0.8, 0)",
      "im002",
      "1000 and (0, 0, 0.5)",
      "im005" },
    { "channels 1 and 2 at the last slice",
      3,
      { 5, 8 },
      "im005",
      "1",
      "1000 and (0, 0, 0.5)",
      "im003",
      "1000 and (0.6, 0.8, 0)",
      "im008" },
    { "the b = 0 channel and channel 1 at the first slice",
      2,
      { 0, 2 },
      "im001",
      "0",
      "0 and no gradient",
      "im000",
      "1000 and (0.6, 0.8, 0)",
      "im003" },
    { "the b = 0 channel and channel 1 at the second slice",
      3,
      { 1, 4 },
      "im001",
      "0",
      "1000 and (0.6, 0.8, 0)",
      "im000",
      "0 and no gradient",
      "im004" },
  };
  for (const auto & c : cases)
  {
    SCOPED_TRACE(c.name);
    SeriesLayout layout;
    layout.channels = StandardChannels();
    layout.slices = c.slices;
    layout.order = [a = c.swapped[0], b = c.swapped[1]](unsigned f) { return f == a ? b : f == b ? a : f; };
    const std::string dir = WriteSeries("swapped", layout);
    testing::internal::CaptureStdout();
    const std::string text = ExceptionText([&] { ReadDWI(dir); });
    testing::internal::GetCapturedStdout();
    const std::string channel = c.channel;
    EXPECT_EQ(text.rfind("itk::ERROR: ImageFileReader(", 0), 0u) << text;
    EXPECT_NE(
      text.find("The files in " + dir + " are not channel by channel, as the reader takes them (every " +
                std::to_string(c.slices) + " files one channel, its b-value and gradient those of its first file): " +
                dir + "/" + c.file + ".dcm, among the files of channel " + channel + diffusion + c.gives +
                ", where channel " + channel + "'s first file " + dir + "/" + c.first + ".dcm gives " + c.firstGives +
                "; the file at its slice that gives channel " + channel + "'s is " + dir + "/" + c.holder + ".dcm"),
      std::string::npos)
      << text;
    std::filesystem::remove_all(dir);
  }
}

// A read of the series that fails (here a slice removed after the folder was listed, once the read has
// begun) is told on standard error with the toolkit's own printout of the failure, and the set is
// refused naming the slice.
TEST(DICOMtoDWIReader, AFailedReadOfTheSeriesIsToldOnStandardError)
{
  SeriesLayout layout;
  layout.channels = StandardChannels();
  const std::string dir = WriteSeries("vanishing", layout);
  const std::string last = dir + "/im015.dcm";
  auto              reader = itk::DICOMtoDWIReader<DWISet>::New();
  reader->SetDirectoryName(dir);
  reader->AddObserver(itk::ProgressEvent(), [&](const itk::EventObject &) { std::filesystem::remove(last); });
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const std::string text = ExceptionText([&] { reader->Update(); });
  const std::string errors = testing::internal::GetCapturedStderr();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  const std::string gone = last + " is gone: the slice was removed or renamed after its folder was listed, while the "
                                  "series was read";
  EXPECT_NE(text.find(gone), std::string::npos) << text;
  const std::string heading = "Exception thrown while reading the series\n";
  EXPECT_EQ(errors.rfind(heading, 0), 0u) << errors;
  EXPECT_NE(errors.find("Description: " + gone + "\n"), std::string::npos) << errors;
  EXPECT_EQ(errors.substr(errors.size() - 2), "\n\n") << errors;
  std::filesystem::remove_all(dir);
}

// The channels of a set read with each file's rescale (value = slope * stored + intercept), as the
// scalar DICOM road reads them.
TEST(DICOMtoDWIReader, ChannelsAreReadWithTheirRescale)
{
  SeriesLayout layout;
  layout.channels = StandardChannels();
  const auto slope = [&](unsigned f) { return 0.5 + 0.25 * (f / layout.slices); };
  layout.damage = [&](unsigned f, const std::string & path) {
    EditDicom(path,
              path,
              { { gdcm::Tag(0x0028, 0x1052), DicomText("10") },
                { gdcm::Tag(0x0028, 0x1053), DicomText(std::to_string(slope(f))) } });
  };
  const std::string dir = WriteSeries("rescaled", layout);
  auto              set = ReadQuietly(dir);
  for (unsigned c = 0; c < 8; ++c)
    for (unsigned s = 0; s < 2; ++s)
      for (unsigned y = 0; y < 4; ++y)
        for (unsigned x = 0; x < 3; ++x)
        {
          const unsigned f = c * 2 + s;
          ASSERT_EQ(set->GetPixel({ { x, y, s } })[c], static_cast<float>(slope(f) * Value(f, x, y) + 10))
            << c << " " << s << " " << x << " " << y;
        }
}

// One file of a DWI folder that GDCM would end the program on (an intercept without a slope, a file cut
// in its meta information, a slice without Instance Number, which GDCM's instance-number sort reads
// past its list for) or read with values no file holds (an infinite spacing, pixel data cut short) is
// refused before GDCM reads the folder, naming the file.
TEST(DICOMtoDWIReader, FilesGdcmCannotReadAreRefusedBeforeItReadsThem)
{
  const auto edit = [](unsigned file, std::vector<DicomEdit> edits) {
    return [file, edits](unsigned f, const std::string & path) {
      if (f == file)
        EditDicom(path, path, edits);
    };
  };
  const auto keep = [](unsigned file, std::size_t cut) {
    return [file, cut](unsigned f, const std::string & path) {
      if (f == file)
      {
        const std::string bytes = ReadFile(path);
        WriteFile(path, cut ? bytes.substr(0, cut) : bytes.substr(0, bytes.size() - 2));
      }
    };
  };
  const std::vector<Channel> eightAtOnePosition(8, { "0", "", "", "" });
  const struct
  {
    const char *                                              name;
    std::function<void(unsigned f, const std::string & path)> damage;
    std::string                                               message; // "@" stands for the damaged file
    unsigned                                                  file;
    unsigned                                                  slices = 2;
  } cases[] = {
    // The toolkit's writer adds a slope of 1 to every slice once its DICOM plug-in has read a file in
    // the program (it sets GDCM's rescale for all modalities): removed here.
    { "intercept without slope",
      edit(3, { { gdcm::Tag(0x0028, 0x1052), DicomText("-1024") }, { gdcm::Tag(0x0028, 0x1053), std::nullopt } }),
      "@ has a Rescale Intercept (0028,1052) (-1024) but no Rescale Slope (0028,1053)",
      3 },
    { "infinite pixel spacing",
      edit(0, { { gdcm::Tag(0x0028, 0x0030), DicomText("2.5\\inf") } }),
      "The Pixel Spacing (0028,0030) of @ is \"2.5\\inf\", which is not a finite number",
      0 },
    { "no Instance Number",
      edit(5, { { gdcm::Tag(0x0020, 0x0013), std::nullopt } }),
      "@ has no Instance Number (0020,0013) (or not a number), which orders the files of a DWI series",
      5 },
    { "no Instance Number, eight slices at one position",
      edit(3, { { gdcm::Tag(0x0020, 0x0013), std::nullopt } }),
      "@ has no Instance Number (0020,0013) (or not a number), which orders the files of a DWI series",
      3,
      1 },
    { "pixel data cut short",
      keep(4, 0),
      "The voxel data of @ are shorter than its header declares (22 of 24 bytes)",
      4 },
    { "cut in its meta information",
      keep(6, 200),
      "@ is damaged: its Media Storage SOP Instance UID (0002,0003) declares 30 bytes, and the file holds 0 after it "
      "(it is cut short, or its header is damaged)",
      6 },
  };
  for (const auto & c : cases)
  {
    SCOPED_TRACE(c.name);
    SeriesLayout layout;
    layout.slices = c.slices;
    layout.channels = c.slices == 1 ? eightAtOnePosition : StandardChannels();
    layout.damage = c.damage;
    const std::string dir = WriteSeries("damaged", layout);
    const std::string number = std::to_string(c.file);
    std::string       expected = c.message;
    expected.replace(expected.find('@'), 1, dir + "/im" + std::string(3 - number.size(), '0') + number + ".dcm");
    testing::internal::CaptureStdout();
    EXPECT_EQ(ExceptionText([&] { ReadDWI(dir); }), expected);
    testing::internal::GetCapturedStdout();
    std::filesystem::remove_all(dir);
  }
}

// A folder may hold, beside a DWI set, DICOM objects without an image: a DICOMDIR (dcmtk's dcmmkdir)
// and a structured report (pydicom), from the image-file tests' data, are left out, as the toolkit's
// series file list leaves them out, and the set reads whole.
TEST(DICOMtoDWIReader, DicomObjectsWithoutAnImageBesideTheSetAreLeftOut)
{
  for (const char * object : { "DICOMDIR", "report.dcm" })
  {
    SCOPED_TRACE(object);
    SeriesLayout layout;
    layout.channels = StandardChannels();
    const std::string           dir = WriteSeries("beside", layout);
    const std::filesystem::path tests = std::filesystem::path(KELVIX_TEST_DATA_DIR).parent_path().parent_path();
    std::filesystem::copy_file(tests / "workspace/data/dicom/other" / object, dir + "/" + object);
    DWISet::Pointer set;
    testing::internal::CaptureStdout();
    const std::string failure = ExceptionText([&] { set = ReadDWI(dir); });
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(failure, "");
    ASSERT_EQ(set->GetNumImages(), 8u);
    for (unsigned int c = 0; c < 8; ++c)
      for (unsigned int s = 0; s < 2; ++s)
        EXPECT_EQ(set->GetPixel({ { 2, 3, s } })[c], Value(c * 2 + s, 2, 3)) << c << " " << s;
    std::filesystem::remove_all(dir);
  }
}

TEST(DICOMtoDWIReader, DirectoryNameAccessors)
{
  auto reader = itk::DICOMtoDWIReader<DWISet>::New();
  EXPECT_STREQ(reader->GetDirectoryName(), "");
  EXPECT_STREQ(reader->GetNameOfClass(), "ImageFileReader");
  const auto time = reader->GetMTime();
  reader->SetDirectoryName(std::string("a"));
  EXPECT_GT(reader->GetMTime(), time);
  const auto after = reader->GetMTime();
  reader->SetDirectoryName("a");
  EXPECT_EQ(reader->GetMTime(), after);
  reader->SetDirectoryName(nullptr);
  EXPECT_STREQ(reader->GetDirectoryName(), "");
}

// Folders the toolkit reads are read: slices of one pixel or of one row (the toolkit's series reader
// would stack them along an axis of the slice, and the files would not match their Rows and Columns),
// files without any Instance Number (taken in the order of their names, as the toolkit takes them), and
// a set of one slice a channel whose files carry no Slice Location (each file its own channel).
TEST(DICOMtoDWIReader, FoldersTheToolkitReadsAreRead)
{
  const auto withoutTag = [](gdcm::Tag tag) {
    return [tag](unsigned, const std::string & path) { EditDicom(path, path, { { tag, std::nullopt } }); };
  };
  const struct
  {
    const char *                                              name;
    unsigned                                                  columns, rows, slices;
    std::function<void(unsigned f, const std::string & path)> damage;
  } cases[] = {
    { "slices of one pixel", 1, 1, 2, nullptr },
    { "slices of one row", 5, 1, 2, nullptr },
    { "no Instance Number", 3, 4, 2, withoutTag(gdcm::Tag(0x0020, 0x0013)) },
    { "one slice, no Slice Location", 3, 4, 1, withoutTag(gdcm::Tag(0x0020, 0x1041)) },
  };
  for (const auto & c : cases)
  {
    SCOPED_TRACE(c.name);
    SeriesLayout layout;
    layout.channels = StandardChannels();
    layout.columns = c.columns;
    layout.rows = c.rows;
    layout.slices = c.slices;
    layout.damage = c.damage;
    const std::string dir = WriteSeries("read", layout);
    DWISet::Pointer   set;
    testing::internal::CaptureStdout();
    const std::string failure = ExceptionText([&] { set = ReadDWI(dir); });
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(failure, "");
    ASSERT_EQ(set->GetLargestPossibleRegion().GetSize(), (itk::Size<3>{ { c.columns, c.rows, c.slices } }));
    ASSERT_EQ(set->GetNumImages(), 8u);
    EXPECT_EQ(set->GetDiffusionDirections().size(), 6u);
    EXPECT_NEAR(set->GetSpacing()[2], 2.5, 1e-6);
    for (unsigned ch = 0; ch < 8; ++ch)
      for (unsigned s = 0; s < c.slices; ++s)
        for (unsigned y = 0; y < c.rows; ++y)
          for (unsigned x = 0; x < c.columns; ++x)
            ASSERT_EQ(set->GetPixel({ { x, y, s } })[ch], Value(ch * c.slices + s, x, y)) << ch << " " << s;
    std::filesystem::remove_all(dir);
  }
}
