#include "FilteringPhantoms.h"
#include "filtering/itkWienerFilter.h"

#include "itkMeanImageFilter.h"
#include "itkNoiseImageFilter.h"

#include <gtest/gtest.h>

#include "../testing/HeldFifo.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <optional>
#include <string>
#include <vector>

using namespace phantoms;

namespace
{
using Wiener = itk::WienerFilter<Volume, Volume>;

Volume::Pointer
RunWiener(const Volume * input,
          unsigned int   mode,
          unsigned int   iterations,
          float          lambda,
          bool           noise = false,
          bool           bias = false,
          unsigned int   units = 0)
{
  auto filter = Wiener::New();
  filter->SetInput(input);
  filter->Setopcion(mode);
  filter->Setiterations(iterations);
  filter->Setlambda(lambda);
  filter->SetNoise(noise);
  filter->SetBias(bias);
  if (units > 0)
  {
    filter->SetNumberOfWorkUnits(units);
  }
  filter->Update();
  return filter->GetOutput();
}

// Writes floats as "SNR.dat" stores them: little-endian, no header.
void
WriteTable(const std::filesystem::path & path, const std::vector<float> & values, std::size_t extraBytes = 0)
{
  std::ofstream file(path, std::ios::binary);
  for (const float v : values)
  {
    std::uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    const char bytes[4] = { char(bits & 0xff), char((bits >> 8) & 0xff), char((bits >> 16) & 0xff), char(bits >> 24) };
    file.write(bytes, 4);
  }
  for (std::size_t i = 0; i < extraBytes; ++i)
  {
    file.put(0);
  }
}

// A valid table: the ratio of mean to spread grows with the underlying ratio k / 1000.
std::vector<float>
IncreasingTable()
{
  std::vector<float> table(Wiener::SNRTableSize);
  for (unsigned int k = 0; k < table.size(); ++k)
  {
    table[k] = 0.5f + k / 1000.0f;
  }
  return table;
}

// A scratch working folder for the tests that read "SNR.dat" from it.
class WorkingFolder
{
public:
  WorkingFolder()
      : m_Saved(std::filesystem::current_path())
      , m_Folder(std::filesystem::temp_directory_path() /
                 ("kelvix-wiener-" + std::to_string(reinterpret_cast<std::uintptr_t>(this))))
  {
    std::filesystem::create_directories(m_Folder);
    std::filesystem::current_path(m_Folder);
  }
  ~WorkingFolder()
  {
    std::filesystem::current_path(m_Saved);
    std::filesystem::remove_all(m_Folder);
  }
  std::filesystem::path
  Table() const
  {
    return m_Folder / "SNR.dat";
  }

private:
  std::filesystem::path m_Saved;
  std::filesystem::path m_Folder;
};
} // namespace

TEST(WienerFilter, ConstantVolumeStaysConstantInEveryMode)
{
  // Zero spread everywhere: the gain would be 0/0; the local mean, the constant, is the answer.
  auto volume = Filled(8, 7, 6, 25.0f);
  for (unsigned int mode = 0; mode < 3; ++mode)
  {
    for (bool noise : { false, true })
    {
      EXPECT_EQ(MaxDifference<Volume>(RunWiener(volume, mode, 3, 1.0f, noise), volume), 0.0)
        << "mode " << mode << (noise ? " with" : " without") << " noise subtraction";
    }
  }
}

TEST(WienerFilter, ZeroIterationsGiveZeros)
{
  auto volume = Filled(5, 5, 5, 3.0f);
  EXPECT_EQ(MaxDifference<Volume>(RunWiener(volume, 1, 0, 1.0f), Filled(5, 5, 5, 0.0f)), 0.0);
}

TEST(WienerFilter, RefusesAnUnknownFilterType)
{
  auto volume = Filled(5, 5, 5, 3.0f);
  for (unsigned int mode : { 3u, 4294967295u })
  {
    EXPECT_NE(DescriptionOf([&] { RunWiener(volume, mode, 1, 1.0f); }).find("Unknown filter type"), std::string::npos)
      << mode;
  }
}

TEST(WienerFilter, HomogeneousModeMatchesTheLocalMeanAndSpreadOfTheToolkit)
{
  // Mode 0's statistics are the 27-voxel mean and the spread with divisor 26, as the toolkit's
  // mean and noise filters of radius 1 give them (both with the zero-flux border).
  auto noisy = Filled(12, 11, 10, 50.0f);
  AddNoise(noisy.GetPointer(), 5.0f);
  auto mean = itk::MeanImageFilter<Volume, Volume>::New();
  mean->SetInput(noisy);
  mean->SetRadius(1);
  mean->Update();
  auto spread = itk::NoiseImageFilter<Volume, Volume>::New();
  spread->SetInput(noisy);
  spread->SetRadius(1);
  spread->Update();
  const float *     M = mean->GetOutput()->GetBufferPointer();
  const float *     S = spread->GetOutput()->GetBufferPointer();
  const float *     W = noisy->GetBufferPointer();
  const std::size_t n = noisy->GetPixelContainer()->Size();
  double            smallest = std::numeric_limits<double>::max(), total = 0.0;
  for (std::size_t i = 0; i < n; ++i)
  {
    smallest = std::min<double>(smallest, S[i]);
    total += S[i];
  }
  for (float lambda : { 0.5f, 1.0f })
  {
    const double nv = (1.0 - lambda) * smallest + lambda * total / n;
    for (bool noise : { false, true })
    {
      const auto result = RunWiener(noisy, 0, 1, lambda, noise);
      double     worst = 0.0;
      for (std::size_t i = 0; i < n; ++i)
      {
        const double s = noise ? std::max(0.0, S[i] - nv) : S[i];
        const double expected = M[i] + (W[i] - M[i]) * s / (s + nv);
        worst = std::max(worst, std::fabs(result->GetBufferPointer()[i] - expected));
      }
      EXPECT_LT(worst, 1e-3) << "lambda " << lambda << (noise ? " with" : " without") << " noise subtraction";
    }
  }
}

TEST(WienerFilter, NoiseLevelTakesTheRunningMinimumThatRestartsAfterAFlatSpread)
{
  // With lambda 0 the noise level is the running minimum of the spreads in buffer order, which a
  // spread of 0 (a flat neighbourhood) restarts at the next voxel: the smallest spread after the
  // last flat one. A flat block in the middle slices, weak noise before it (the smallest spreads,
  // which the restart forgets), strong noise after it; checked against the rule run voxel by
  // voxel on the toolkit's spreads, for 1 and 8 work units.
  auto volume = Filled(10, 9, 14, 20.0f);
  AddNoise(volume.GetPointer(), 3.0f);
  for (long z = 0; z < 9; ++z)
  {
    for (long y = 0; y < 9; ++y)
    {
      for (long x = 0; x < 10; ++x)
      {
        const float v = volume->GetPixel({ { x, y, z } });
        volume->SetPixel({ { x, y, z } }, z < 3 ? 20.0f + (v - 20.0f) / 100.0f : 20.0f);
      }
    }
  }
  auto spread = itk::NoiseImageFilter<Volume, Volume>::New();
  spread->SetInput(volume);
  spread->SetRadius(1);
  spread->Update();
  float expected = 0.0f;
  float smallestNonZero = std::numeric_limits<float>::max();
  for (std::size_t i = 0; i < volume->GetPixelContainer()->Size(); ++i)
  {
    const float s =
      spread->GetOutput()->GetBufferPointer()[i] < 1e-6f ? 0.0f : spread->GetOutput()->GetBufferPointer()[i];
    if (expected == 0.0f || s < expected)
    {
      expected = s;
    }
    if (s > 0.0f)
    {
      smallestNonZero = std::min(smallestNonZero, s);
    }
  }
  ASSERT_GT(expected, 0.0f);
  ASSERT_LT(smallestNonZero, 0.5f * expected); // the restart matters here
  for (unsigned int units : { 1u, 8u })
  {
    testing::internal::CaptureStdout();
    RunWiener(volume, 0, 1, 0.0f, false, false, units);
    const std::string printed = testing::internal::GetCapturedStdout();
    ASSERT_EQ(printed.rfind("noiseVariance ", 0), 0u) << printed;
    EXPECT_NEAR(std::stod(printed.substr(14)), expected, 1e-4 * expected) << units << " work units";
  }
}

TEST(WienerFilter, KeepsAStepEdgeSharperThanAGaussianOfEqualNoiseReduction)
{
  auto noisy = StepEdge(40, 24, 24, 40.0f, 80.0f);
  AddNoise(noisy.GetPointer(), 4.0f);
  for (unsigned int mode = 0; mode < 3; ++mode)
  {
    const EdgeMeasures wiener = MeasureEdge(RunWiener(noisy, mode, 5, 1.0f), 40.0f, 80.0f);
    ASSERT_LT(wiener.flatNoise, 0.25 * 4.0) << "mode " << mode;
    const double gaussian = GaussianContrastAtEqualNoise(noisy, 40.0f, 80.0f, wiener.flatNoise);
    EXPECT_GT(wiener.contrast, gaussian + 0.1)
      << "mode " << mode << ": " << wiener.contrast << ", Gaussian " << gaussian;
  }
}

TEST(WienerFilter, GivesTheSameBitsForOneAndEightWorkUnits)
{
  auto noisy = StepEdge(33, 21, 17, 40.0f, 80.0f);
  AddNoise(noisy.GetPointer(), 4.0f);
  for (unsigned int mode = 0; mode < 3; ++mode)
  {
    EXPECT_TRUE(BitIdentical<Volume>(RunWiener(noisy, mode, 2, 0.5f, true, false, 1),
                                     RunWiener(noisy, mode, 2, 0.5f, true, false, 8)))
      << "mode " << mode;
  }
}

TEST(WienerFilter, ReadsOnlyAWellFormedNoiseTable)
{
  WorkingFolder folder;
  const auto    wiener = Wiener::New();
  const auto    valid = IncreasingTable();
  // A file of /proc gives its size as 0 whatever it holds; its text, read to its end, is what it holds.
  const char * const procFile = "/proc/version";
  std::ifstream      proc(procFile, std::ios::binary);
  const std::string  procText{ std::istreambuf_iterator<char>(proc), std::istreambuf_iterator<char>() };
  ASSERT_FALSE(procText.empty()) << procFile;
  ASSERT_EQ(std::filesystem::file_size(procFile), 0u);
  struct Case
  {
    const char *          what;
    std::function<void()> write;
    std::string           message; // empty: accepted
  };
  const std::vector<Case> cases = {
    { "missing", [&] { std::filesystem::remove(folder.Table()); }, "is missing: there is no file " },
    { "short",
      [&] { WriteTable(folder.Table(), std::vector<float>(valid.begin(), valid.end() - 1)); },
      "must hold 40004" },
    { "long", [&] { WriteTable(folder.Table(), valid, 4); }, "must hold 40004" },
    // Two gigabytes, measured and refused before a byte of it is read.
    { "huge",
      [&] {
        WriteTable(folder.Table(), valid);
        std::filesystem::resize_file(folder.Table(), std::uintmax_t{ 2 } << 30);
      },
      "holds 2147483648 bytes; it must hold 40004 (10001 little-endian floats)" },
    { "a link to nothing",
      [&] {
        std::filesystem::remove(folder.Table());
        std::filesystem::create_symlink("gone.dat", folder.Table());
      },
      "cannot be used: " + folder.Table().string() + " is a link to gone.dat, which does not exist" },
    { "a loop of links",
      [&] {
        std::filesystem::remove(folder.Table());
        std::filesystem::create_symlink(folder.Table().filename(), folder.Table());
      },
      "is a loop of symbolic links" },
    { "a link to a file of /proc, which gives its size as 0",
      [&] {
        std::filesystem::remove(folder.Table());
        std::filesystem::create_symlink(procFile, folder.Table());
      },
      "SNR.dat\" holds " + std::to_string(procText.size()) +
        " bytes; it must hold 40004 (10001 little-endian floats)" },
    { "after the refusals",
      [&] {
        std::filesystem::remove(folder.Table());
        WriteTable(folder.Table(), valid);
      },
      "" },
    { "not a number",
      [&] {
        auto              table = valid;
        table[17] = std::numeric_limits<float>::quiet_NaN();
        WriteTable(folder.Table(), table);
      },
      "not a finite number at entry 17" },
    { "infinite",
      [&] {
        auto              table = valid;
        table.back() = std::numeric_limits<float>::infinity();
        WriteTable(folder.Table(), table);
      },
      "not a finite number at entry 10000" },
    { "decreasing",
      [&] {
        auto              table = valid;
        table[500] = table[499] - 0.25f;
        WriteTable(folder.Table(), table);
      },
      "decreases at entry 500" },
    { "flat steps", [&] { WriteTable(folder.Table(), std::vector<float>(valid.size(), 2.0f)); }, "" },
    { "valid", [&] { WriteTable(folder.Table(), valid); }, "" },
  };
  for (const auto & c : cases)
  {
    c.write();
    const std::string description = DescriptionOf([&] { wiener->ReadSNRTable(folder.Table().string()); });
    if (std::string(c.message).empty())
    {
      EXPECT_EQ(description, "") << c.what;
    }
    else
    {
      EXPECT_NE(description.find(c.message), std::string::npos) << c.what << ": " << description;
    }
  }
  // Little-endian floats, decoded whatever the machine.
  EXPECT_EQ(wiener->ReadSNRTable(folder.Table().string())[1234], valid[1234]);
  // Named for what they are without being opened: a pipe of that name would wait for good (or let a
  // writer waiting at it go on), a folder pass for an empty file, a device feed the read without end.
  // The pipe holds a writer and a table's bytes, so that a read that opened it in blocking mode or read
  // it would find them, not hang.
  std::optional<kelvixtest::HeldFifo> pipe;
  struct Kind
  {
    const char *          what;
    std::function<void()> make;
  };
  const Kind kinds[] = {
    { "a pipe", [&] { pipe.emplace(folder.Table().string(), std::string(4 * Wiener::SNRTableSize, '\0')); } },
    { "a folder", [&] { std::filesystem::create_directory(folder.Table()); } },
    { "a device", [&] { std::filesystem::create_symlink("/dev/zero", folder.Table()); } },
  };
  for (const Kind & kind : kinds)
  {
    SCOPED_TRACE(kind.what);
    std::filesystem::remove_all(folder.Table());
    kind.make();
    const std::string description = DescriptionOf([&] { wiener->ReadSNRTable(folder.Table().string()); });
    EXPECT_NE(description.find(folder.Table().string() + " is " + kind.what + ", not a noise table"), std::string::npos)
      << description;
    if (pipe)
    {
      EXPECT_EQ(pipe->Waiting(), 4u * Wiener::SNRTableSize);
      EXPECT_FALSE(pipe->Opened());
    }
    pipe.reset();
  }
  std::filesystem::remove_all(folder.Table());
}

TEST(WienerFilter, BiasPrePassRefusesABadTableAndLeavesFlatRegionsAlone)
{
  WorkingFolder folder;
  // Half flat (zero spread inside it), half noisy.
  auto volume = Filled(16, 10, 10, 30.0f);
  for (long z = 0; z < 10; ++z)
  {
    for (long y = 0; y < 10; ++y)
    {
      for (long x = 8; x < 16; ++x)
      {
        volume->SetPixel({ { x, y, z } }, 30.0f + ((x * 7 + y * 13 + z * 5) % 11) - 5.0f);
      }
    }
  }
  auto table = IncreasingTable();
  table[3000] = table[2999] - 1.0f;
  WriteTable(folder.Table(), table);
  EXPECT_NE(DescriptionOf([&] { RunWiener(volume, 1, 1, 1.0f, false, true); }).find("SNR.dat"), std::string::npos);

  WriteTable(folder.Table(), IncreasingTable());
  const auto result = RunWiener(volume, 0, 1, 1.0f, false, true);
  for (std::size_t i = 0; i < result->GetPixelContainer()->Size(); ++i)
  {
    ASSERT_TRUE(std::isfinite(result->GetBufferPointer()[i])) << "voxel " << i;
  }
  EXPECT_EQ(result->GetPixel({ { 3, 5, 5 } }), 30.0f);
}
