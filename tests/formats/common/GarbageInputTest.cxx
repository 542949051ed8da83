// Hostile input, table-driven: deterministic mutations of valid files for each of the workstation's own
// parsers. Every mutant must either read or raise the toolkit's exception; anything else (a crash, a
// foreign exception, an over-read caught by the sanitizers) fails.
#include "FormatsTestUtil.h"

#include "formats/itkKelvixImageFileReader.h"
#include "formats/itkNrrdToDWIReader.h"
#include "formats/itkTensorVTKImageIO.h"
#include "formats/itkVOLImageIO.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

using namespace kelvixtest;

namespace
{

std::string
Mutate(const std::string & original, std::mt19937 & random, std::size_t from = 0)
{
  std::string bytes = original;
  auto        pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n)(random); };
  const int   edits = 1 + static_cast<int>(pick(3));
  for (int e = 0; e < edits && bytes.size() > from; ++e)
  {
    const std::size_t at = from + pick(bytes.size() - from - 1);
    switch (pick(5))
    {
      case 0: // flip a byte
        bytes[at] = static_cast<char>(pick(255));
        break;
      case 1: // truncate
        bytes.resize(at);
        break;
      case 2: // insert random bytes
        bytes.insert(at, std::string(1 + pick(8), static_cast<char>(pick(255))));
        break;
      case 3: // delete a run
        bytes.erase(at, 1 + pick(8));
        break;
      case 4: // a large little-endian number
        bytes.replace(
          at, std::min<std::size_t>(4, bytes.size() - at), LE32(0xFFFFFFF0u + static_cast<std::uint32_t>(pick(15))));
        break;
      default: // duplicate a run
        bytes.insert(at, bytes.substr(at, 1 + pick(16)));
        break;
    }
  }
  return bytes;
}

// Writes 400 mutants of `valid` (its first `from` bytes kept), each shaped by `shape` into a file, and
// reads each with `read`: every mutant is read or refused with a toolkit error, and both happen.
void
ExpectReadOrToolkitError(const std::string &                                     valid,
                         std::size_t                                             from,
                         const std::function<void(const std::string &)> &        read,
                         unsigned int                                            seed = 20261212,
                         const std::string &                                     name = "mutant",
                         const std::function<std::string(const std::string &)> & shape = nullptr)
{
  std::mt19937      random(seed);
  const std::string path = ScratchPath(name);
  int               reads = 0, errors = 0;
  for (int i = 0; i < 400; ++i)
  {
    const std::string mutant = Mutate(valid, random, from);
    WriteFile(path, shape ? shape(mutant) : mutant);
    try
    {
      read(path);
      ++reads;
    }
    catch (const itk::ExceptionObject &)
    {
      ++errors;
    }
    catch (const std::exception & e)
    {
      ADD_FAILURE() << "mutant " << i << " raised a foreign exception: " << e.what();
    }
  }
  // The mutations reach both sides of the parser.
  EXPECT_GT(reads, 0);
  EXPECT_GT(errors, 0);
}

} // namespace

TEST(GarbageInput, VOLFiles)
{
  std::string valid = std::string("KRETZFILE 1.0   ", 16);
  auto        item = [&](std::uint16_t g, std::uint16_t e, const std::string & data) {
    valid += LE16(g) + LE16(e) + LE32(static_cast<std::uint32_t>(data.size())) + data;
  };
  item(0x0001, 0x0100, LE32(1));
  item(0xC000, 0x0001, LE16(4));
  item(0xC000, 0x0002, LE16(3));
  item(0xC000, 0x0003, LE16(2));
  item(0xC100, 0x0000, LE64F(0.5));
  item(0xD000, 0x0000, std::string(24, 'v'));
  item(0xFFFF, 0xFFFF, "");
  ExpectReadOrToolkitError(valid, 16, [](const std::string & path) {
    auto reader = itk::KelvixImageFileReader<itk::Image<float, 3>>::New();
    reader->SetImageIO(itk::VOLImageIO::New());
    reader->SetFileName(path);
    reader->Update();
  });
}

TEST(GarbageInput, TensorVTKFiles)
{
  std::string binary = "# vtk DataFile Version 3.0\nt\nBINARY\nDATASET STRUCTURED_POINTS\nDIMENSIONS 2 2 2\n"
                       "SPACING 1 1 1\nORIGIN 0 0 0\nPOINT_DATA 8\nTENSORS t float\n" +
                       std::string(8 * 9 * 4, '\0');
  std::string ascii =
    "# vtk DataFile Version 3.0\nt\nASCII\nDATASET STRUCTURED_POINTS\nDIMENSIONS 2 1 1\n"
    "SPACING 1 1 1\nORIGIN 0 0 0\nPOINT_DATA 2\nTENSORS t double\n1 2 3 4 5 6 7 8 9\n9 8 7 6 5 4 3 2 1\n";
  auto read = [](const std::string & path) {
    auto reader = itk::KelvixImageFileReader<itk::DTITensorImageType>::New();
    reader->SetImageIO(itk::TensorVTKImageIO::New());
    reader->SetFileName(path);
    reader->Update();
  };
  testing::internal::CaptureStdout();
  ExpectReadOrToolkitError(binary, 0, read);
  ExpectReadOrToolkitError(ascii, 0, read);
  testing::internal::GetCapturedStdout();
}

TEST(GarbageInput, NrrdDWIHeaderKeys)
{
  std::string       header = "NRRD0005\ntype: float\ndimension: 4\nsizes: 1 1 1 7\nkinds: domain domain domain list\n"
                             "encoding: raw\nendian: little\n";
  const std::size_t keys = header.size();
  header += "DWMRI_b-value:=1000\nDWMRI_gradient_0000:= 0 0 0\nDWMRI_gradient_0001:= 1 0 0\n"
            "DWMRI_gradient_0002:= 0 1 0\nDWMRI_gradient_0003:= 0 0 1\nDWMRI_gradient_0004:= 1 1 0\n"
            "DWMRI_gradient_0005:= 0 1 1\nDWMRI_gradient_0006:= 1 0 1\n";
  const std::string data(7 * sizeof(float), '\0');
  // Only the key lines are mutated: the voxels and the geometry are the toolkit's NRRD reader's business.
  const auto keyLinesOnly = [&](const std::string & mutant) {
    std::string keyText = mutant.substr(keys);
    for (char & c : keyText)
    {
      c = (c == '\0') ? ' ' : c;
    }
    std::string lines;
    for (std::size_t start = 0; start < keyText.size();)
    {
      std::size_t end = keyText.find('\n', start);
      end = end == std::string::npos ? keyText.size() : end;
      const std::string line = keyText.substr(start, end - start);
      // Lines that the NRRD format itself would refuse are dropped; an empty line would end the header.
      if (!line.empty() && line.find(":=") != std::string::npos)
      {
        lines += line + "\n";
      }
      start = end + 1;
    }
    return mutant.substr(0, keys) + lines + "\n" + data;
  };
  ExpectReadOrToolkitError(
    header,
    keys,
    [](const std::string & path) {
      auto reader = itk::NrrdToDWIReader<itk::DWImages<float, 3>>::New();
      reader->SetFileName(path);
      reader->Update();
    },
    7,
    "mutant.nrrd",
    keyLinesOnly);
}
