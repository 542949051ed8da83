/*
 * Tests NrrdToDWIReader on attached-data NRRD files built in memory, and tests SaveDWI by writing
 * sets and reading them back. DWIFile builds a header from key lines and appends float data whose
 * values record channel and x. MakeSet builds a voxel-major set whose values record channel and
 * voxel, giving b 0 to each zero-norm gradient. The SaveDWI tests compare the header text exactly,
 * then check that both the set's own reader and the toolkit's NRRD reader return the same voxels.
 * They also check that the reader restores the same bookkeeping. The broken-header cases list each
 * refusal with its message.
 */
#include "FormatsTestUtil.h"

#include "formats/itkNrrdToDWIReader.h"
#include "formats/itkSaveDWI.h"

#include "itkImageFileReader.h"
#include "itkNrrdImageIO.h"
#include "itkVectorImage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <vector>

using namespace kelvixtest;

namespace
{

using DWISet = itk::DWImages<float, 3>;

// An attached-data DWI NRRD: 2 x 1 x 1 voxels, `channels` channels (slowest axis), value = 10*channel + x.
std::string
DWIFile(const std::vector<std::string> & keyLines, unsigned int channels)
{
  // Four axes, with the channel list slowest: sizes 2 1 1 and then the channel count.
  std::string text = "NRRD0005\ntype: float\ndimension: 4\nsizes: 2 1 1 " + std::to_string(channels) +
                     "\nkinds: domain domain domain list\nencoding: raw\nendian: little\nmodality:=DWMRI\n";
  for (const auto & line : keyLines)
  {
    text += line + "\n";
  }
  // A blank line ends the header, and the data follows straight after it.
  text += "\n";
  std::vector<float> data;
  for (unsigned int c = 0; c < channels; ++c)
  {
    // The data is channel-major: for each channel, x 0 then x 1, holding 10c and 10c + 1.
    data.push_back(10.0f * c);
    data.push_back(10.0f * c + 1);
  }
  // The floats are appended in the machine's own byte order.
  return text + std::string(reinterpret_cast<const char *>(data.data()), data.size() * sizeof(float));
}

std::vector<std::string>
StandardKeys()
{
  // A b-value of 1000, one zero baseline and six weighted directions; 0 2 0 is not unit length, so
  // the reader's normalising shows.
  return { "DWMRI_b-value:=1000",
           "DWMRI_gradient_0000:= 0 0 0",
           "DWMRI_gradient_0001:= 1 0 0",
           "DWMRI_gradient_0002:= 0 2 0",
           "DWMRI_gradient_0003:= 0 0 1",
           "DWMRI_gradient_0004:= 0.6 0.8 0",
           "DWMRI_gradient_0005:= 0 0.6 0.8",
           "DWMRI_gradient_0006:= 0.8 0 0.6" };
}

DWISet::Pointer
ReadDWI(const std::string & path)
{
  auto reader = itk::NrrdToDWIReader<DWISet>::New();
  reader->SetFileName(path);
  reader->Update();
  return reader->GetOutput();
}

std::vector<unsigned int>
ToVector(const itk::Array<unsigned int> & a)
{
  // Copies an index array so gtest can compare and print it.
  return std::vector<unsigned int>(a.begin(), a.end());
}

// A set of 3 x 2 x 2 voxels whose channel c at voxel v holds 100*c + v + 0.5.
DWISet::Pointer
MakeSet(const std::vector<itk::Vector<double, 3>> & gradients, double b)
{
  // The set is voxel-major: the n channels of voxel v sit together from v * n, unlike the
  // channel-major raw file.
  auto               set = DWISet::New();
  const unsigned int n = static_cast<unsigned int>(gradients.size());
  set->SetRegions(DWISet::SizeType{ { 3, 2, 2 } });
  set->SetVectorLength(n);
  set->Allocate();
  const double spacing[3] = { 1.5, 2.0, 3.25 };
  const double origin[3] = { -10.5, 4, 7.25 };
  set->SetSpacing(spacing);
  set->SetOrigin(origin);
  float * buffer = set->GetBufferPointer();
  // 12 voxels, from 3 by 2 by 2.
  for (unsigned int v = 0; v < 12; ++v)
  {
    for (unsigned int c = 0; c < n; ++c)
    {
      // Example: channel 1 of voxel 5 holds 105.5.
      buffer[v * n + c] = 100.0f * c + v + 0.5f;
    }
  }
  // The count and the directions are set to match the gradients;
  // RefusesUnsoundSetsAndUnwritableFiles later changes the count so they disagree.
  set->SetNumImages(n);
  set->CreateDiffusionDirections(gradients);
  DWISet::BValuesType bValues(n);
  for (unsigned int c = 0; c < n; ++c)
  {
    // Only zero-norm gradients get b 0, so the b-values agree with the set's baselines.
    bValues[c] = gradients[c].GetNorm() > 0 ? b : 0.0;
  }
  set->SetBValues(bValues);
  return set;
}

std::vector<itk::Vector<double, 3>>
Gradients(const std::vector<std::array<double, 3>> & list)
{
  // Converts plain triples into toolkit vectors, keeping their order.
  std::vector<itk::Vector<double, 3>> out;
  for (const auto & g : list)
  {
    itk::Vector<double, 3> v;
    v[0] = g[0];
    v[1] = g[1];
    v[2] = g[2];
    out.push_back(v);
  }
  return out;
}

} // namespace

TEST(NrrdToDWIReader, ReadsGradientsInFileOrderWithNormalisedDirections)
{
  auto keys = StandardKeys();
  // The numbers in the keys are not interpreted: file order decides.
  keys[1] = "DWMRI_gradient_0003:= 0 0 0";
  // Tabs, runs of blanks and words after the third number are accepted; 0.2 0 0 becomes 1 0 0, as
  // checked below.
  keys[2] = "DWMRI_gradient_0001:=\t0.2   0 0 trailing words";
  keys.push_back("DWMRI_b-value:=2000"); // a later b-value line is ignored
  const std::string path = ScratchPath("dwi.nrrd");
  WriteFile(path, DWIFile(keys, 7));
  auto set = ReadDWI(path);
  EXPECT_EQ(set->GetNumImages(), 7u);
  EXPECT_EQ(set->GetNumBaselines(), 1u);
  // Seven channels, less the single zero baseline, leave six weighted ones.
  EXPECT_EQ(set->GetNumDWImages(), 6u);
  EXPECT_EQ(ToVector(set->GetBaselineIndexes()), (std::vector<unsigned int>{ 0 }));
  EXPECT_EQ(ToVector(set->GetDWIndexes()), (std::vector<unsigned int>{ 1, 2, 3, 4, 5, 6 }));
  const auto & d = set->GetDiffusionDirections();
  ASSERT_EQ(d.size(), 6u);
  EXPECT_DOUBLE_EQ(d[0][0], 1.0);
  EXPECT_DOUBLE_EQ(d[1][1], 1.0);
  // Channel 4's 0.6 0.8 0 is the fourth weighted direction and already has unit length.
  EXPECT_NEAR(d[3][0], 0.6, 1e-12);
  EXPECT_NEAR(d[3][1], 0.8, 1e-12);
  EXPECT_DOUBLE_EQ(set->GetB_Value(), 1000.0);
  EXPECT_TRUE(set->GetUniqueB());
  EXPECT_EQ(set->GetBValues()[0], 0.0);
  // The set is voxel-major, so index 1 * 7 + 5 below is voxel 1 of channel 5, which holds 10 * 5 +
  // 1.
  EXPECT_EQ(set->GetBValues()[6], 1000.0);
  // Voxel x of channel c holds 10c + x.
  EXPECT_EQ(set->GetBufferPointer()[1 * 7 + 5], 51.0f);
}

TEST(NrrdToDWIReader, ChannelRuleAndSeveralBaselines)
{
  std::vector<std::string> keys = { "DWMRI_b-value:= 800" };
  for (unsigned int c = 0; c < 32; ++c)
  {
    // Channels 0 and 7 are zero, channel 3 is 0.2 0 0, and the rest are 0 0.5 0.5.
    std::string g = (c == 0 || c == 7) ? "0 0 0" : (c == 3 ? "0.2 0 0" : "0 0.5 0.5");
    if (c == 9)
      g = "0.05 0.05 0.05"; // norm 0.087: a baseline
    if (c == 11)
      g = "0.1 0 0"; // norm exactly 0.1: a baseline
    // A NaN component also makes a baseline, as the expected index list shows.
    if (c == 13)
      g = "nan 0.5 0";
    // Indices are written without zero padding, as in DWMRI_gradient_9; file order still decides.
    keys.push_back("DWMRI_gradient_" + std::to_string(c) + ":= " + g);
  }
  const std::string path = ScratchPath("baselines.nrrd");
  WriteFile(path, DWIFile(keys, 32));
  auto set = ReadDWI(path);
  // Baselines are 0 and 7 (zero), 9 (norm below 0.1), 11 (norm of exactly 0.1) and 13 (NaN).
  EXPECT_EQ(ToVector(set->GetBaselineIndexes()), (std::vector<unsigned int>{ 0, 7, 9, 11, 13 }));
  EXPECT_EQ(set->GetNumImages(), 32u);
  // 32 channels less 5 baselines.
  EXPECT_EQ(set->GetNumDWImages(), 27u);
  EXPECT_DOUBLE_EQ(set->GetB_Value(), 800.0);
  // The weighted directions skip channel 0, so channel 3 is direction 2 and normalises to 1 0 0.
  EXPECT_DOUBLE_EQ(set->GetDiffusionDirections()[2][0], 1.0); // channel 3
}

// Every check of the header against the data, with its message, in the order they are made.
TEST(NrrdToDWIReader, BrokenHeadersAreRefusedWithTheirMessage)
{
  // Each case edits the standard keys; index 0 is the b-value line, so gradient k sits at index k
  // + 1.
  const auto standard = StandardKeys();
  auto       with = [&](std::size_t index, const std::string & line) {
    auto keys = standard;
    keys[index] = line;
    return keys;
  };
  auto without = [&](std::size_t index) {
    auto keys = standard;
    keys.erase(keys.begin() + static_cast<long>(index));
    return keys;
  };
  auto plus = [&](const std::string & line) {
    auto keys = standard;
    keys.push_back(line);
    return keys;
  };
  const struct
  {
    const char *             name;
    std::vector<std::string> keys;
    // The channel count DWIFile writes, which a case can set apart from what the header describes.
    unsigned int             channels;
    // A substring the exception text must contain.
    std::string              message;
  } cases[] = {
    { "two numbers", with(2, "DWMRI_gradient_0001:= 1 0"), 7,
      "Corrupt header; check for line: DWMRI_gradient_0001:= 1 0\n" },
    { "two numbers and a blank", with(2, "DWMRI_gradient_0001:= 1 0 "), 7,
      "Corrupt header; check for line: DWMRI_gradient_0001:= 1 0 \n" },
    { "commas", with(2, "DWMRI_gradient_0001:= 1,0,0"), 7, "Corrupt header; check for line: DWMRI_gradient_0001:= 1,0,0\n" },
    { "letters", with(2, "DWMRI_gradient_0001:= x y z"), 7, "Corrupt header; check for line: DWMRI_gradient_0001:= x y z\n" },
    { "no baseline", with(1, "DWMRI_gradient_0000:= 1 1 0"), 7, "): No T2 baselines were found in " },
    { "five directions", without(7), 6, "This DWI volume contains less than 6 gradient directions!!!" },
    { "no baseline comes first", with(1, "DWMRI_gradient_0000:= 1 1 0"), 7, "No T2 baselines" },
    { "more channels than gradients", standard, 8,
      " is different from the number of gradients and baselines described in its header" },
    { "fewer channels than gradients", plus("DWMRI_gradient_0007:= 1 1 1"), 7,
      " is different from the number of gradients and baselines described in its header" },
    { "b-value letters", with(0, "DWMRI_b-value:=thousand"), 7, "Corrupt header; check for line: DWMRI_b-value:=thousand\n" },
    { "no b-value", without(0), 7, "Cannot determine the value of b in " },
  };
  // The order follows the checks, so a case must not trip an earlier one.
  for (const auto & c : cases)
  {
    SCOPED_TRACE(c.name);
    // The same path is rewritten for every case.
    const std::string path = ScratchPath("broken.nrrd");
    WriteFile(path, DWIFile(c.keys, c.channels));
    const std::string text = ExceptionText([&] { ReadDWI(path); });
    // Every refusal is raised by the reader, under its own class name.
    EXPECT_EQ(text.rfind("itk::ERROR: NrrdToDWIReader(", 0), 0u) << text;
    EXPECT_NE(text.find(c.message), std::string::npos) << text;
  }
  // An empty name gives the bare message, without the class prefix.
  EXPECT_EQ(ExceptionText([&] { ReadDWI(""); }), "FileName must be specified");
}

TEST(SaveDWI, WritesTheHeaderTheDataAndTheSummary)
{
  auto set = MakeSet(Gradients({ { 0, 0, 0 }, { 1, 0, 0 }, { 0, 1, 0 }, { 0, 0, 1 }, { 0.6, 0.8, 0 }, { 0, 0.6, 0.8 },
                                 { 0.8, 0, 0.6 } }),
                     1000);
  const std::string  base = ScratchPath("saved");
  std::ostringstream summary;
  // Writes base.nhdr and base.raw and prints the summary to the given stream.
  itk::SaveDWI(set, base, summary);
  // Zero gradients are written as 0 0 0 and the others with six decimals; the data file is named
  // by its full path.
  const std::string expected = "NRRD0005\n"
                               "type: float\n"
                               "dimension: 4\n"
                               "space: right-anterior-superior\n"
                               "sizes: 3 2 2 7\n"
                               "thicknesses: NaN NaN 3.25 NaN \n"
                               "space directions: (1.5,0,0) (0,2,0) (0,0,3.25) none\n"
                               "centerings: cell cell cell none\n"
                               "kinds: space space space list\n"
                               "endian: little\n"
                               "encoding: raw\n"
                               "byte skip: -1\n"
                               "space origin: (-10.5,4,7.25)\n"
                               "measurement frame: (1,0,0) (0,1,0) (0,0,1)\n"
                               "data file: " +
                               base +
                               ".raw\n"
                               "modality:=DWMRI\n"
                               "DWMRI_b-value:=1000\n"
                               "DWMRI_gradient_0000:= 0 0 0\n"
                               "DWMRI_gradient_0001:= 1.000000 0.000000 0.000000\n"
                               "DWMRI_gradient_0002:= 0.000000 1.000000 0.000000\n"
                               "DWMRI_gradient_0003:= 0.000000 0.000000 1.000000\n"
                               "DWMRI_gradient_0004:= 0.600000 0.800000 0.000000\n"
                               "DWMRI_gradient_0005:= 0.000000 0.600000 0.800000\n"
                               "DWMRI_gradient_0006:= 0.800000 0.000000 0.600000\n";
  EXPECT_EQ(ReadFile(base + ".nhdr"), expected);
  const std::string data = ReadFile(base + ".raw");
  // Seven channels of 12 voxels each.
  ASSERT_EQ(data.size(), 7u * 12u * sizeof(float));
  const auto * values = reinterpret_cast<const float *>(data.data());
  // The raw file is channel-major, so channel 1 of voxel 5 is at 12 + 5, while the set holds it at
  // 5 * 7 + 1.
  EXPECT_EQ(values[0], 0.5f);        // channel 0, voxel 0
  EXPECT_EQ(values[12 + 5], 105.5f); // channel 1, voxel 5
  // The summary lists only the weighted directions.
  EXPECT_EQ(summary.str(),
            "NumImages (Ngrads+baseline): 7\nB_Value: 1000\nRegion size: [3, 2, 2]\nOrigin: [-10.5, 4, 7.25]\n"
            "Spacing: [1.5, 2, 3.25]\nDirections: 1 0 0\nDirections: 0 1 0\nDirections: 0 0 1\n"
            "Directions: 0.6 0.8 0\nDirections: 0 0.6 0.8\nDirections: 0.8 0 0.6\n");
}

// Sets with several baselines anywhere come back the same through the set's own reader, and the toolkit's
// NRRD reader sees the same voxels.
TEST(SaveDWI, OutputReadsBackThroughBothReaders)
{
  // The second table has baselines at 0, 3 and the end; the third starts with a weighted direction
  // and has its baselines at 1 and 6.
  const std::vector<std::vector<std::array<double, 3>>> tables = {
    { { 0, 0, 0 }, { 1, 0, 0 }, { 0, 1, 0 }, { 0, 0, 1 }, { 0.6, 0.8, 0 }, { 0, 0.6, 0.8 }, { 0.8, 0, 0.6 } },
    { { 0, 0, 0 }, { 1, 0, 0 }, { 0, 1, 0 }, { 0, 0, 0 }, { 0, 0, 1 }, { 0.6, 0.8, 0 }, { 0, 0.6, 0.8 },
      { 0.8, 0, 0.6 }, { 0, 0, 0 } },
    { { 0.267261, 0.534522, 0.801784 }, { 0, 0, 0 }, { 1, 0, 0 }, { 0, 1, 0 }, { 0, 0, 1 }, { 0.6, 0.8, 0 },
      { 0, 0, 0 }, { 0, 0.6, 0.8 } },
  };
  int index = 0;
  for (const auto & table : tables)
  {
    SCOPED_TRACE("table " + std::to_string(index));
    auto              set = MakeSet(Gradients(table), 700);
    const std::string base = ScratchPath("roundtrip" + std::to_string(index++));
    std::ostringstream summary;
    itk::SaveDWI(set, base, summary);

    // The set's own reader reads the header and the raw file that SaveDWI wrote.
    auto back = ReadDWI(base + ".nhdr");
    EXPECT_EQ(back->GetNumImages(), set->GetNumImages());
    EXPECT_EQ(back->GetNumBaselines(), set->GetNumBaselines());
    EXPECT_EQ(back->GetNumDWImages(), set->GetNumDWImages());
    EXPECT_EQ(ToVector(back->GetBaselineIndexes()), ToVector(set->GetBaselineIndexes()));
    EXPECT_EQ(ToVector(back->GetDWIndexes()), ToVector(set->GetDWIndexes()));
    ASSERT_EQ(back->GetDiffusionDirections().size(), set->GetDiffusionDirections().size());
    for (std::size_t k = 0; k < set->GetDiffusionDirections().size(); ++k)
    {
      const auto & a = set->GetDiffusionDirections()[k];
      for (unsigned int c = 0; c < 3; ++c)
      {
        // Directions come back at unit length, so each is compared with the saved one divided by
        // its norm.
        EXPECT_NEAR(back->GetDiffusionDirections()[k][c], a[c] / a.GetNorm(), 1e-6);
      }
    }
    EXPECT_DOUBLE_EQ(back->GetB_Value(), 700.0);
    EXPECT_EQ(back->GetLargestPossibleRegion(), set->GetLargestPossibleRegion());
    EXPECT_EQ(back->GetSpacing(), set->GetSpacing());
    // 12 voxels times the channel count.
    const std::size_t values = 12 * set->GetNumImages();
    // Both buffers are voxel-major, so they can be compared whole.
    EXPECT_EQ(std::vector<float>(back->GetBufferPointer(), back->GetBufferPointer() + values),
              std::vector<float>(set->GetBufferPointer(), set->GetBufferPointer() + values));
    // The header's frame is right-anterior-superior; the toolkit reads it into its left-posterior-superior
    // frame, so x and y of the origin change sign.
    EXPECT_DOUBLE_EQ(back->GetOrigin()[0], -set->GetOrigin()[0]);
    EXPECT_DOUBLE_EQ(back->GetOrigin()[2], set->GetOrigin()[2]);

    auto reader = itk::ImageFileReader<itk::VectorImage<float, 3>>::New();
    // Forcing NrrdImageIO shows that the toolkit can read the header as plain NRRD.
    reader->SetImageIO(itk::NrrdImageIO::New());
    reader->SetFileName(base + ".nhdr");
    reader->Update();
    auto plain = reader->GetOutput();
    ASSERT_EQ(plain->GetNumberOfComponentsPerPixel(), set->GetNumImages());
    EXPECT_EQ(std::vector<float>(plain->GetBufferPointer(), plain->GetBufferPointer() + values),
              std::vector<float>(set->GetBufferPointer(), set->GetBufferPointer() + values));
  }
}

TEST(SaveDWI, RefusesUnsoundSetsAndUnwritableFiles)
{
  auto set = MakeSet(Gradients({ { 0, 0, 0 }, { 1, 0, 0 }, { 0, 1, 0 }, { 0, 0, 1 }, { 0.6, 0.8, 0 }, { 0, 0.6, 0.8 },
                                 { 0.8, 0, 0.6 } }),
                     1000);
  std::ostringstream summary;
  const std::string  base = ScratchPath("unsound");
  set->SetNumImages(8); // the bookkeeping no longer matches the 7 channels
  EXPECT_NE(ExceptionText([&] { itk::SaveDWI(set, base, summary); }).find("does not match"), std::string::npos);
  // No header is left behind for a refused set.
  EXPECT_EQ(ReadFile(base + ".nhdr"), "");
  set->SetNumImages(7);
  // A folder that does not exist makes the header write fail, and the message carries the full
  // header name.
  EXPECT_NE(ExceptionText([&] { itk::SaveDWI(set, "/nonexistent/folder/x", summary); })
              .find("cannot write the header file /nonexistent/folder/x.nhdr"),
            std::string::npos);
  // A null set is refused with its own message.
  EXPECT_NE(ExceptionText([&] { itk::SaveDWI(nullptr, base, summary); }).find("no set"), std::string::npos);
}
