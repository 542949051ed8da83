/*
 * Builds small GE-style DWI DICOM series in scratch folders and checks what DICOMtoDWIReader makes
 * of them: the mapping of files to channels and slices, the gradient table, the geometry, the
 * phase-encoding swap, slice reversal and the refusals. WriteSeries writes one file per channel
 * and slice in channel-major order, with instance numbers following that order. Value stamps each
 * voxel with its file and position, so a test can work out which file any voxel of the set came
 * from. The reader prints to standard output, so the tests capture that output to check it or to
 * keep it quiet.
 */
#include "FormatsTestUtil.h"

#include "formats/itkDICOMtoDWIReader.h"
#include "formats/itkKelvixImageFileReader.h"
#include "formats/itkKelvixImageIOFactory.h"

#include "itkGDCMImageIO.h"
#include "itkImageFileReader.h"
#include "itkImageFileWriter.h"
#include "itkMetaDataObject.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sys/stat.h>

using namespace kelvixtest;

namespace
{

using DWISet = itk::DWImages<float, 3>;
using SliceImage = itk::Image<short, 3>;

// One channel of the series, as strings written into the private b-value and gradient tags.
struct Channel
{
  std::string b; // "" leaves the tag out
  // Only gx decides whether the three gradient tags are written; gy and gz are then written as
  // they stand.
  std::string gx, gy, gz;
};

// The defaults give 4 rows by 3 columns by 2 slice locations, with column phase encoding.
struct SeriesLayout
{
  unsigned int         rows = 4;
  unsigned int         columns = 3;
  unsigned int         slices = 2;
  std::vector<Channel> channels;
  // Written as is into the phase-encoding tag; the trailing blank is kept, and the reader's
  // printout echoes it.
  std::string          phase = "COL ";
  double               sliceStep = 2.5; // z step of Image Position from one slice location to the next
  // Files left off the end of the channel-major order, to make a series that is not a whole number
  // of volumes.
  unsigned int         dropLastFiles = 0;
};

// Voxel value of file f at (x, y): identifies file and position.
short
Value(unsigned int f, unsigned int x, unsigned int y)
{
  // Example: file 5 at x 2, y 1 holds 512; with fewer than 10 rows and columns, each file's values
  // stay inside its own hundred.
  return static_cast<short>(100 * f + 10 * y + x);
}

// Writes one DICOM file per slice and channel, channel by channel, instance numbers in that order.
std::string
WriteSeries(const std::string & name, const SeriesLayout & layout)
{
  // The result of mkdir is ignored, so a folder that already exists is used as it is.
  const std::string dir = ScratchPath(name);
  ::mkdir(dir.c_str(), 0755);
  // Example: 2 slices times 4 channels, less 1 dropped file, gives 7 files, im000 to im006.
  const unsigned int files = layout.slices * static_cast<unsigned int>(layout.channels.size()) - layout.dropLastFiles;
  for (unsigned int f = 0; f < files; ++f)
  {
    // With 2 slices, file 5 is channel 2, slice 1.
    const unsigned int c = f / layout.slices;
    const unsigned int s = f % layout.slices;
    auto               image = SliceImage::New();
    // Columns run along x and rows along y, so the set's size should come back as 3 by 4 by 2.
    image->SetRegions(SliceImage::SizeType{ { layout.columns, layout.rows, 1 } });
    image->Allocate();
    for (unsigned int y = 0; y < layout.rows; ++y)
      for (unsigned int x = 0; x < layout.columns; ++x)
        image->SetPixel({ { x, y, 0 } }, Value(f, x, y));
    // The z spacing agrees with the slice-thickness tag and with the default slice step.
    const double spacing[3] = { 1.2, 0.9, 2.5 };
    image->SetSpacing(spacing);
    // The origin moves along z by sliceStep per slice; a negative step puts each later slice
    // behind the one before it.
    const double origin[3] = { -20, 30, 5 + layout.sliceStep * s };
    image->SetOrigin(origin);

    itk::MetaDataDictionary dict;
    auto                    put = [&](const char * key, const std::string & value) {
      itk::EncapsulateMetaData<std::string>(dict, key, value);
    };
    put("0008|0060", "MR");
    put("0028|0004", "MONOCHROME2");
    put("0020|000d", "1.2.826.0.1.3680043.2.1125.1");
    put("0020|000e", "1.2.826.0.1.3680043.2.1125.2");
    put("0008|0018", "1.2.826.0.1.3680043.2.1125.3." + std::to_string(f + 1));
    put("0020|0013", std::to_string(f + 1));
    // The slice-location tag follows the same z as the origin.
    put("0020|1041", std::to_string(5 + layout.sliceStep * s));
    put("0018|0088", "2.5");
    put("0018|1312", layout.phase);
    put("0043|0010", "GEMS_PARM_01");
    put("0019|0010", "GEMS_ACQU_01");
    // c stays below the channel count because there are never more files than slices times
    // channels.
    const Channel & ch = layout.channels[c];
    if (!ch.b.empty())
      put("0043|1039", ch.b);
    if (!ch.gx.empty())
    {
      put("0019|10bb", ch.gx);
      put("0019|10bc", ch.gy);
      put("0019|10bd", ch.gz);
    }
    auto io = itk::GDCMImageIO::New();
    // Makes GDCM write the UIDs set above instead of generating new ones.
    io->KeepOriginalUIDOn();
    io->SetMetaDataDictionary(dict);
    auto writer = itk::ImageFileWriter<SliceImage>::New();
    writer->SetImageIO(io);
    // Off, so the writer uses the dictionary held by the IO and not the new image's empty one.
    writer->UseInputMetaDataDictionaryOff();
    writer->SetInput(image);
    char fileName[32];
    // Zero-padded three-digit names keep name order equal to file order.
    std::snprintf(fileName, sizeof(fileName), "/im%03u.dcm", f);
    writer->SetFileName(dir + fileName);
    writer->Update();
  }
  return dir;
}

DWISet::Pointer
ReadDWI(const std::string & dir)
{
  // Update runs the whole read, so any refusal is thrown from this call.
  auto reader = itk::DICOMtoDWIReader<DWISet>::New();
  reader->SetDirectoryName(dir);
  reader->Update();
  return reader->GetOutput();
}

} // namespace

// The last channel has a b-value but no gradient tags, so the baselines are channels 0 and 3.
std::vector<Channel>
FourChannels()
{
  // A baseline; two weighted channels; a channel with a b-value but no gradient tags (a baseline).
  return { { "0", "", "", "" }, { "1000", "0.6", "0.8", "0" }, { "1000", "0", "0", "0.5" }, { "1000", "", "", "" } };
}

TEST(DICOMtoDWIReader, AssignsFilesToChannelsAndReadsTheGradientTable)
{
  SeriesLayout layout;
  layout.channels = FourChannels();
  const std::string dir = WriteSeries("standard", layout);
  testing::internal::CaptureStdout();
  auto set = ReadDWI(dir);
  // The printout is the phase-encoding value, here "COL " with its blank.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "row or colCOL \n");

  const auto size = set->GetLargestPossibleRegion().GetSize();
  EXPECT_EQ(size[0], 3u); // Columns
  EXPECT_EQ(size[1], 4u); // Rows
  EXPECT_EQ(size[2], 2u); // slice locations
  EXPECT_NEAR(set->GetSpacing()[0], 1.2, 1e-6); // column spacing
  EXPECT_NEAR(set->GetSpacing()[1], 0.9, 1e-6); // row spacing
  EXPECT_NEAR(set->GetSpacing()[2], 2.5, 1e-6);
  // Four channels come from eight files over two slice locations.
  EXPECT_EQ(set->GetNumImages(), 4u);
  EXPECT_EQ(set->GetNumberOfComponentsPerPixel(), 4u);
  EXPECT_EQ(std::vector<unsigned int>(set->GetBaselineIndexes().begin(), set->GetBaselineIndexes().end()),
            (std::vector<unsigned int>{ 0, 3 }));
  EXPECT_EQ(std::vector<unsigned int>(set->GetDWIndexes().begin(), set->GetDWIndexes().end()),
            (std::vector<unsigned int>{ 1, 2 }));
  // Only the weighted channels 1 and 2 get directions, in channel order.
  const auto & d = set->GetDiffusionDirections();
  ASSERT_EQ(d.size(), 2u);
  EXPECT_NEAR(d[0][0], 0.6, 1e-6);
  EXPECT_NEAR(d[0][1], 0.8, 1e-6);
  EXPECT_EQ(d[0][2], 0.0);
  EXPECT_EQ(d[1][2], -1.0); // z is negated
  EXPECT_EQ(set->GetBValues()[3], 1000.0);
  EXPECT_DOUBLE_EQ(set->GetB_Value(), 1000.0);

  // Right-anterior-superior cosines, unit columns, origin from the first file.
  const auto & direction = set->GetDirection();
  EXPECT_NEAR(direction[0][0], -1, 1e-6);
  EXPECT_NEAR(direction[1][1], -1, 1e-6);
  EXPECT_NEAR(direction[2][2], 1, 1e-6);
  EXPECT_NEAR(set->GetOrigin()[0], -20, 1e-5);
  EXPECT_NEAR(set->GetOrigin()[2], 5, 1e-5);

  // Each voxel of channel c at slice s must come from file c * 2 + s, the order WriteSeries uses.
  for (unsigned int c = 0; c < 4; ++c)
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
  layout.channels = FourChannels();
  const std::string dir = WriteSeries("registry", layout);
  const std::string file = dir + "/im005.dcm"; // channel 2, slice 1
  // The registry chooses its read-only DICOM IO from the file itself.
  EXPECT_STREQ(itk::KelvixImageIOFactory::CreateImageIO(file.c_str(), itk::KelvixImageIOFactory::ReadMode)
                 ->GetNameOfClass(),
               "DICOMReadOnlyImageIO");
  auto reader = itk::KelvixImageFileReader<itk::Image<float, 3>>::New();
  reader->SetFileName(file);
  reader->Update();
  testing::internal::CaptureStdout();
  auto set = ReadDWI(dir);
  // Captured only to keep the reader's printout out of the test log.
  testing::internal::GetCapturedStdout();
  for (unsigned int y = 0; y < 4; ++y)
    for (unsigned int x = 0; x < 3; ++x)
    {
      // The single file's only slice is slice location 1 of channel 2 in the set.
      EXPECT_EQ(reader->GetOutput()->GetPixel({ { x, y, 0 } }), set->GetPixel({ { x, y, 1 } })[2]);
    }
}

TEST(DICOMtoDWIReader, RowPhaseEncodingSwapsXAndYAndReversedSlicesAreFlipped)
{
  SeriesLayout layout;
  layout.channels = FourChannels();
  // With row phase encoding, the reader swaps x and y of each gradient, so 0.6 0.8 0 comes back as
  // 0.8 0.6.
  layout.phase = "ROW ";
  layout.sliceStep = -2.5; // the second file lies behind the first along the normal
  const std::string dir = WriteSeries("reversed", layout);
  testing::internal::CaptureStdout();
  auto set = ReadDWI(dir);
  testing::internal::GetCapturedStdout();
  const auto & d = set->GetDiffusionDirections();
  ASSERT_EQ(d.size(), 2u);
  EXPECT_NEAR(d[0][0], 0.8, 1e-6);
  EXPECT_NEAR(d[0][1], 0.6, 1e-6);
  // The slice normal is flipped, so the third cosine is -1.
  EXPECT_NEAR(set->GetDirection()[2][2], -1, 1e-6);
  EXPECT_NEAR(set->GetOrigin()[2], 2 * 2.5 - 5, 1e-5);
  // Slice s of the file order is stored at nz - 1 - s.
  EXPECT_EQ(set->GetPixel({ { 1, 2, 1 } })[2], Value(2 * 2 + 0, 1, 2));
  // File 5 (channel 2, slice 1) ends up at z index 0 after the flip.
  EXPECT_EQ(set->GetPixel({ { 1, 2, 0 } })[2], Value(2 * 2 + 1, 1, 2));
}

// Folders that cannot make a set raise the toolkit's exception instead of yielding an unfilled set or
// writing past the last channel.
TEST(DICOMtoDWIReader, FoldersThatCannotMakeASetAreRefused)
{
  SeriesLayout layout;
  layout.channels = FourChannels();
  // Seven files do not divide into volumes of 2 slices.
  layout.dropLastFiles = 1;
  const std::string partial = WriteSeries("partial", layout);
  std::string       text = ExceptionText([&] { ReadDWI(partial); });
  EXPECT_NE(text.find("are not a whole number of volumes of 2 slice locations"), std::string::npos) << text;
  // The reader raises it under the class name ImageFileReader, the same name
  // DirectoryNameAccessors reads.
  EXPECT_EQ(text.rfind("itk::ERROR: ImageFileReader(", 0), 0u) << text;

  // One channel and one slice make a single file, which the reader prints about and then refuses.
  layout.channels = { { "0", "", "", "" } };
  layout.slices = 1;
  layout.dropLastFiles = 0;
  const std::string single = WriteSeries("single", layout);
  testing::internal::CaptureStdout();
  text = ExceptionText([&] { ReadDWI(single); });
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "gdcm returned just one file. \n");
  EXPECT_NE(text.find("gdcm returned just one file"), std::string::npos) << text;

  const std::string empty = ScratchPath("empty");
  ::mkdir(empty.c_str(), 0755);
  testing::internal::CaptureStdout();
  // An empty folder is refused with a count of 0 files found.
  EXPECT_NE(ExceptionText([&] { ReadDWI(empty); }).find("found 0"), std::string::npos);
  testing::internal::GetCapturedStdout();
}

TEST(DICOMtoDWIReader, DirectoryNameAccessors)
{
  auto reader = itk::DICOMtoDWIReader<DWISet>::New();
  EXPECT_STREQ(reader->GetDirectoryName(), "");
  EXPECT_STREQ(reader->GetNameOfClass(), "ImageFileReader");
  const auto time = reader->GetMTime();
  // The first name set is a change, so the modification time moves on.
  reader->SetDirectoryName(std::string("a"));
  EXPECT_GT(reader->GetMTime(), time);
  const auto after = reader->GetMTime();
  // The same text given as a C string is no change, so the time stays put.
  reader->SetDirectoryName("a");
  EXPECT_EQ(reader->GetMTime(), after);
  // A null name reads back as the empty string.
  reader->SetDirectoryName(nullptr);
  EXPECT_STREQ(reader->GetDirectoryName(), "");
}
