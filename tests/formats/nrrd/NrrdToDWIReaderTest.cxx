#include "FormatsTestUtil.h"
#include "../../testing/GzipBytes.h"

#include "formats/itkNrrdToDWIReader.h"

#include "itkImageFileReader.h"
#include "itkNrrdImageIO.h"
#include "itkVectorImage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <random>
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
  std::string text = "NRRD0005\ntype: float\ndimension: 4\nsizes: 2 1 1 " + std::to_string(channels) +
                     "\nkinds: domain domain domain list\nencoding: raw\nendian: little\nmodality:=DWMRI\n";
  for (const auto & line : keyLines)
  {
    text += line + "\n";
  }
  text += "\n";
  std::vector<float> data;
  for (unsigned int c = 0; c < channels; ++c)
  {
    data.push_back(10.0f * c);
    data.push_back(10.0f * c + 1);
  }
  return text + std::string(reinterpret_cast<const char *>(data.data()), data.size() * sizeof(float));
}

std::vector<std::string>
StandardKeys()
{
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
  return std::vector<unsigned int>(a.begin(), a.end());
}

} // namespace

// Directions come out as unit vectors; the gradient's length gives the channel its own b-value,
// b |g|^2, as the NRRD convention has it.
TEST(NrrdToDWIReader, ReadsGradientsInFileOrderAsUnitDirectionsWithTheirOwnBValues)
{
  auto keys = StandardKeys();
  // The numbers in the keys are not interpreted: file order decides.
  keys[1] = "DWMRI_gradient_0003:= 0 0 0";
  keys[2] = "DWMRI_gradient_0001:=\t0.2   0 0 trailing words";
  keys.push_back("DWMRI_b-value:=2000"); // a later b-value line is ignored
  const std::string path = ScratchPath("dwi.nrrd");
  WriteFile(path, DWIFile(keys, 7));
  auto set = ReadDWI(path);
  EXPECT_EQ(set->GetNumImages(), 7u);
  EXPECT_EQ(set->GetNumBaselines(), 1u);
  EXPECT_EQ(set->GetNumDWImages(), 6u);
  EXPECT_EQ(ToVector(set->GetBaselineIndexes()), (std::vector<unsigned int>{ 0 }));
  EXPECT_EQ(ToVector(set->GetDWIndexes()), (std::vector<unsigned int>{ 1, 2, 3, 4, 5, 6 }));
  const auto & d = set->GetDiffusionDirections();
  ASSERT_EQ(d.size(), 6u);
  EXPECT_DOUBLE_EQ(d[0][0], 1.0);
  EXPECT_DOUBLE_EQ(d[1][1], 1.0);
  EXPECT_NEAR(d[3][0], 0.6, 1e-12);
  EXPECT_NEAR(d[3][1], 0.8, 1e-12);
  EXPECT_DOUBLE_EQ(set->GetB_Value(), 1000.0);
  // (0.2, 0, 0) is weighted with 0.04 b, (0, 2, 0) with 4 b, the unit gradients with b.
  const std::vector<double> expected = { 0, 40, 4000, 1000, 1000, 1000, 1000 };
  for (unsigned int c = 0; c < 7; ++c)
  {
    EXPECT_NEAR(set->GetBValues()[c], expected[c], 1e-9) << "channel " << c;
  }
  EXPECT_FALSE(set->GetUniqueB());
  // Voxel x of channel c holds 10c + x.
  EXPECT_EQ(set->GetBufferPointer()[1 * 7 + 5], 51.0f);
}

// The gradients of a header are in its measurement frame; the set keeps them along its own voxel axes.
// Each case turns the voxel axes and the frame so that the answer can be read off by hand.
TEST(NrrdToDWIReader, GradientsAreTakenFromTheMeasurementFrameIntoTheIndexFrame)
{
  const struct
  {
    const char * name;
    const char * space;
    const char * directions;
    const char * frame;
    double       expected[3]; // index-frame direction of the gradient (1, 0, 0)
  } cases[] = {
    { "identity", "right-anterior-superior", "(1,0,0) (0,1,0) (0,0,1)", "(1,0,0) (0,1,0) (0,0,1)", { 1, 0, 0 } },
    // The frame's x is world y, which is the second voxel axis.
    { "frame turned", "right-anterior-superior", "(1,0,0) (0,1,0) (0,0,1)", "(0,1,0) (-1,0,0) (0,0,1)", { 0, 1, 0 } },
    // World x runs against the first voxel axis.
    { "axis flipped", "right-anterior-superior", "(-2,0,0) (0,1,0) (0,0,1)", "(1,0,0) (0,1,0) (0,0,1)", { -1, 0, 0 } },
    // The third voxel axis is world x; the frame is the world's.
    { "axes permuted", "left-posterior-superior", "(0,1.5,0) (0,0,3) (4,0,0)", "(1,0,0) (0,1,0) (0,0,1)", { 0, 0, 1 } },
    // Frame and axes turned alike: a gradient along the frame's x is along the first voxel axis.
    { "frame is the axes",
      "right-anterior-superior",
      "(0,0.6,0.8) (0,-0.8,0.6) (1,0,0)",
      "(0,0.6,0.8) (0,-0.8,0.6) (1,0,0)",
      { 1, 0, 0 } },
  };
  for (const auto & c : cases)
  {
    SCOPED_TRACE(c.name);
    auto keys = StandardKeys();
    keys.insert(keys.begin(),
                std::string("space: ") + c.space + "\nspace directions: " + c.directions +
                  " none\nmeasurement frame: " + c.frame);
    std::string file = DWIFile(keys, 7);
    file.replace(file.find("kinds: domain domain domain list"), 32, "kinds: space space space list");
    const std::string path = ScratchPath("frame.nrrd");
    WriteFile(path, file);
    auto         set = ReadDWI(path);
    const auto & d = set->GetDiffusionDirections()[0]; // channel 1: gradient (1, 0, 0)
    for (unsigned int i = 0; i < 3; ++i)
    {
      EXPECT_NEAR(d[i], c.expected[i], 1e-12) << "component " << i;
    }
  }

  // A frame that collapses the gradients is refused.
  auto keys = StandardKeys();
  keys.insert(keys.begin(), "space: right-anterior-superior\nmeasurement frame: (1,0,0) (1,0,0) (0,0,1)");
  const std::string path = ScratchPath("singular.nrrd");
  WriteFile(path, DWIFile(keys, 7));
  const std::string text = ExceptionText([&] { ReadDWI(path); });
  EXPECT_NE(text.find(" is not an invertible 3 x 3 matrix"), std::string::npos) << text;
}

TEST(NrrdToDWIReader, ChannelRuleAndSeveralBaselines)
{
  std::vector<std::string> keys = { "DWMRI_b-value:= 800" };
  for (unsigned int c = 0; c < 32; ++c)
  {
    std::string g = (c == 0 || c == 7) ? "0 0 0" : (c == 3 ? "0.2 0 0" : "0 0.5 0.5");
    if (c == 9)
      g = "0.05 0.05 0.05"; // norm 0.087: a baseline
    if (c == 11)
      g = "0.1 0 0"; // norm exactly 0.1: a baseline
    keys.push_back("DWMRI_gradient_" + std::to_string(c) + ":= " + g);
  }
  const std::string path = ScratchPath("baselines.nrrd");
  WriteFile(path, DWIFile(keys, 32));
  auto set = ReadDWI(path);
  EXPECT_EQ(ToVector(set->GetBaselineIndexes()), (std::vector<unsigned int>{ 0, 7, 9, 11 }));
  EXPECT_EQ(set->GetNumImages(), 32u);
  EXPECT_EQ(set->GetNumDWImages(), 28u);
  EXPECT_DOUBLE_EQ(set->GetB_Value(), 800.0);
  EXPECT_DOUBLE_EQ(set->GetDiffusionDirections()[2][0], 1.0); // channel 3
}

// Every check of the header against the data, with its message, in the order they are made.
TEST(NrrdToDWIReader, BrokenHeadersAreRefusedWithTheirMessage)
{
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
    unsigned int             channels;
    std::string              message;
  } cases[] = {
    { "two numbers",
      with(2, "DWMRI_gradient_0001:= 1 0"),
      7,
      "Corrupt header; check for line: DWMRI_gradient_0001:= 1 0\n" },
    { "two numbers and a blank",
      with(2, "DWMRI_gradient_0001:= 1 0 "),
      7,
      "Corrupt header; check for line: DWMRI_gradient_0001:= 1 0 \n" },
    { "commas",
      with(2, "DWMRI_gradient_0001:= 1,0,0"),
      7,
      "Corrupt header; check for line: DWMRI_gradient_0001:= 1,0,0\n" },
    { "letters",
      with(2, "DWMRI_gradient_0001:= x y z"),
      7,
      "Corrupt header; check for line: DWMRI_gradient_0001:= x y z\n" },
    // Numbers whose first characters alone are numbers would give another direction: a locale's decimal
    // commas would make the channel a baseline.
    { "decimal commas",
      with(5, "DWMRI_gradient_0004:= 0,6 0,8 0"),
      7,
      "): The NRRD header of <file> gives DWMRI_gradient_0004 \"0,6 0,8 0\": \"0,6\" is not a number (NRRD numbers "
      "are written with a decimal point, not a comma)" },
    { "a number with a letter after it",
      with(3, "DWMRI_gradient_0002:= 0 2 0x"),
      7,
      "): The NRRD header of <file> gives DWMRI_gradient_0002 \"0 2 0x\": \"0x\" is not a number" },
    { "a NaN component", with(4, "DWMRI_gradient_0003:= 0 nan 1"), 7, "The gradient of channel 3 in " },
    { "an infinite component",
      with(6, "DWMRI_gradient_0005:= 0 -inf 0.8"),
      7,
      " is not made of finite numbers (NaN, infinite or too large); check for line: DWMRI_gradient_0005:= 0 -inf "
      "0.8\n" },
    { "a length beyond double precision",
      with(2, "DWMRI_gradient_0001:= 1e200 1e200 0"),
      7,
      "The gradient of channel 1 in " },
    { "no baseline", with(1, "DWMRI_gradient_0000:= 1 1 0"), 7, "): No T2 baselines were found in " },
    { "five directions", without(7), 6, "This DWI volume contains less than 6 gradient directions!!! (5 in " },
    { "no baseline comes first", with(1, "DWMRI_gradient_0000:= 1 1 0"), 7, "No T2 baselines" },
    { "more channels than gradients",
      standard,
      8,
      " is different from the number of gradients and baselines described in its header" },
    { "fewer channels than gradients",
      plus("DWMRI_gradient_0007:= 1 1 1"),
      7,
      " is different from the number of gradients and baselines described in its header" },
    { "b-value letters",
      with(0, "DWMRI_b-value:=thousand"),
      7,
      "Corrupt header; check for line: DWMRI_b-value:=thousand\n" },
    { "b-value with a thousands separator",
      with(0, "DWMRI_b-value:=1,000"),
      7,
      "): The NRRD header of <file> gives DWMRI_b-value \"1,000\": \"1,000\" is not a number (NRRD numbers are "
      "written with a decimal point, not a comma)" },
    { "no b-value", without(0), 7, "Cannot determine the value of b in " },
    { "zero b-value", with(0, "DWMRI_b-value:=0"), 7, " is 0: it must be a positive number" },
    { "negative b-value", with(0, "DWMRI_b-value:= -1000"), 7, " is -1000: it must be a positive number" },
    { "b-value not a number", with(0, "DWMRI_b-value:=nan"), 7, "The DWMRI_b-value of " },
  };
  for (const auto & c : cases)
  {
    SCOPED_TRACE(c.name);
    const std::string path = ScratchPath("broken.nrrd");
    WriteFile(path, DWIFile(c.keys, c.channels));
    const std::string text = ExceptionText([&] { ReadDWI(path); });
    std::string       message = c.message;
    for (std::size_t at; (at = message.find("<file>")) != std::string::npos;)
      message.replace(at, 6, path);
    EXPECT_EQ(text.rfind("itk::ERROR: NrrdToDWIReader(", 0), 0u) << text;
    EXPECT_NE(text.find(message), std::string::npos) << text;
  }
  EXPECT_EQ(ExceptionText([&] { ReadDWI(""); }), "FileName must be specified");
}


// The reader takes raw data straight from the file, on several threads, and leaves other encodings to the
// toolkit's NRRD plug-in: every layout gives the toolkit's own voxels.
// Data that cannot hold the set are refused before the toolkit's plug-in allocates it: gzip data
// that inflate to less than the header declares, and a detached data file that is a folder.
TEST(NrrdToDWIReader, DataThatCannotHoldTheSetAreRefusedBeforeTheyAreRead)
{
  std::string header = "NRRD0005\ntype: float\ndimension: 4\nsizes: 64 64 64 7\nkinds: domain domain domain list\n"
                       "endian: little\nmodality:=DWMRI\n";
  for (const auto & line : StandardKeys())
    header += line + "\n";
  // 10000 bytes that deflate cannot shrink: more compressed bytes than the bound of the most deflate
  // gives needs for the 7340032 declared.
  std::mt19937 random(7);
  std::string  noise(10000, '\0');
  for (char & c : noise)
    c = static_cast<char>(random());
  const std::string packed = Gzip(noise);
  const std::string deflated = ScratchPath("deflated.nrrd");
  WriteFile(deflated, header + "encoding: gzip\n\n" + packed);
  EXPECT_NE(ExceptionText([&] { ReadDWI(deflated); })
              .find("The voxel data of " + deflated + " are shorter than its header declares (its " +
                    std::to_string(packed.size()) + " compressed bytes hold 10000 of the 7340032 bytes declared)"),
            std::string::npos);

  const std::string detached = ScratchPath("detached.nhdr");
  const std::string folder = ScratchPath("detached.data");
  std::filesystem::create_directory(folder);
  WriteFile(detached, header + "encoding: raw\ndata file: " + std::filesystem::path(folder).filename().string() + "\n");
  const std::string text = ExceptionText([&] { ReadDWI(detached); });
  std::filesystem::remove(folder);
  EXPECT_NE(text.find("The data file " + folder + " of " + detached + " is a folder, not a file"), std::string::npos)
    << text;
}

TEST(NrrdToDWIReader, VoxelsAreTheToolkitsWhateverTheLayout)
{
  // 40 x 30 x 9 voxels (more than one block of the direct path) of 7 channels.
  const unsigned int nx = 40, ny = 30, nz = 9, channels = 7;
  const std::size_t  voxels = std::size_t(nx) * ny * nz;
  auto value = [](unsigned int c, std::size_t v) { return static_cast<float>(1000 * c + (v * 37) % 997) - 3.5f; };
  std::string keys;
  for (const auto & line : StandardKeys())
  {
    keys += line + "\n";
  }
  auto header = [&](const std::string & fields, bool channelsFirst) {
    const std::string sizes = channelsFirst ? "7 40 30 9" : "40 30 9 7";
    const std::string kinds = channelsFirst ? "list space space space" : "space space space list";
    return "NRRD0005\ndimension: 4\nsizes: " + sizes + "\nkinds: " + kinds + "\n" + fields + "modality:=DWMRI\n" + keys;
  };
  // Values in file order for either layout, converted by `put`.
  auto data = [&](bool channelsFirst, const std::function<void(std::string &, float)> & put) {
    std::string bytes;
    for (std::size_t i = 0; i < voxels * channels; ++i)
    {
      const unsigned int c = channelsFirst ? i % channels : static_cast<unsigned int>(i / voxels);
      const std::size_t  v = channelsFirst ? i / channels : i % voxels;
      put(bytes, value(c, v));
    }
    return bytes;
  };
  auto littleFloat = [](std::string & s, float f) { s.append(reinterpret_cast<const char *>(&f), 4); };
  auto bigShort = [](std::string & s, float f) {
    const auto v = static_cast<std::uint16_t>(static_cast<std::int16_t>(f));
    s.push_back(static_cast<char>(v >> 8));
    s.push_back(static_cast<char>(v & 0xFF));
  };
  auto text = [](std::string & s, float f) {
    std::ostringstream os;
    os << f << "\n";
    s += os.str();
  };

  const std::string dir = ScratchPath("layouts");
  std::filesystem::create_directories(dir);
  const struct
  {
    const char * name;
    std::string  header;
    std::string  dataFile; // "" for attached data
    std::string  data;
    bool         integers = false;
  } cases[] = {
    { "attached, channels last",
      header("type: float\nencoding: raw\nendian: little\n", false),
      "",
      data(false, littleFloat) },
    { "detached, byte skip -1 after other bytes",
      header("type: float\nencoding: raw\nendian: little\nbyte skip: -1\ndata file: a.raw\n", false),
      "a.raw",
      "some other header\n" + data(false, littleFloat) },
    { "attached, channels first",
      header("type: float\nencoding: raw\nendian: little\n", true),
      "",
      data(true, littleFloat) },
    { "detached, big-endian shorts, line and byte skips",
      header("type: short\nencoding: raw\nendian: big\nline skip: 2\nbyte skip: 3\ndata file: b.raw\n", false),
      "b.raw",
      "line one\nline two\nxyz" + data(false, bigShort),
      true },
    { "ascii (the toolkit's plug-in)", header("type: float\nencoding: ascii\n", false), "", data(false, text) },
  };
  for (const auto & c : cases)
  {
    SCOPED_TRACE(c.name);
    const std::string path = dir + "/set.nhdr";
    if (c.dataFile.empty())
    {
      WriteFile(path, c.header + "\n" + c.data);
    }
    else
    {
      WriteFile(path, c.header);
      WriteFile(dir + "/" + c.dataFile, c.data);
    }
    auto toolkit = itk::ImageFileReader<itk::VectorImage<float, 3>>::New();
    toolkit->SetImageIO(itk::NrrdImageIO::New());
    toolkit->SetFileName(path);
    toolkit->Update();
    const float * expected = toolkit->GetOutput()->GetBufferPointer();
    for (unsigned int threads : { 1u, 3u })
    {
      auto reader = itk::NrrdToDWIReader<DWISet>::New();
      reader->SetNumberOfWorkUnits(threads);
      reader->SetFileName(path);
      reader->Update();
      ASSERT_EQ(reader->GetOutput()->GetNumberOfComponentsPerPixel(), channels);
      ASSERT_EQ(reader->GetOutput()->GetLargestPossibleRegion().GetNumberOfPixels(), voxels);
      EXPECT_EQ(std::vector<float>(reader->GetOutput()->GetBufferPointer(),
                                   reader->GetOutput()->GetBufferPointer() + voxels * channels),
                std::vector<float>(expected, expected + voxels * channels))
        << threads << " threads";
    }
    // Channel 2 of voxel 5 as written.
    EXPECT_EQ(expected[5 * channels + 2], c.integers ? std::trunc(value(2, 5)) : value(2, 5));
  }

  // Raw data that end early are refused before anything is made of them.
  const std::string path = dir + "/short.nhdr";
  WriteFile(path, header("type: float\nencoding: raw\nendian: little\ndata file: short.raw\n", false));
  std::string shortData = data(false, littleFloat);
  shortData.resize(shortData.size() - 4);
  WriteFile(dir + "/short.raw", shortData);
  const std::string message = ExceptionText([&] { ReadDWI(path); });
  EXPECT_NE(message.find("The data of " + path + " end early: "), std::string::npos) << message;
}
