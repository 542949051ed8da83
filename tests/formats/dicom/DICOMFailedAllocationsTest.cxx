// A sound DICOM file whose read meets a failed allocation, wherever in the read it fails (the checks,
// GDCM's description or values, the volume, a buffer of the values): the read is refused naming memory,
// never calling the file damaged or no DICOM. GDCM takes an allocation it cannot make for a file it cannot
// read. Each allocation of a size a file's values take is made to fail in turn, by this program's own
// operator new, in a reading process of its own.
#include "formats/itkReadingProcess.h"

#include "workspace/ImageFiles.h"

#include "../../testing/ChildText.h"
#include "../../testing/DicomEdits.h"
#include "../../testing/Sanitizer.h"
#include "../../testing/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <new>
#include <string>

#ifndef KELVIX_TEST_ASAN
namespace
{
// The ordinal, among allocations of kLarge bytes or more, of the one that fails (0: none), and how many
// were made since it was set.
constexpr std::size_t kLarge = std::size_t{ 256 } << 10;
std::atomic<long>     g_FailAt{ 0 };
std::atomic<long>     g_Large{ 0 };
std::atomic<bool>     g_Failed{ false };
} // namespace


// As the library's, whose operator delete frees what it takes: the new-handler is called until it
// throws, or the memory is found.
void *
operator new(std::size_t bytes)
{
  for (;;)
  {
    const bool fail = bytes >= kLarge && g_FailAt.load() > 0 && ++g_Large == g_FailAt.load();
    if (fail)
      g_Failed = true;
    if (void * p = fail ? nullptr : std::malloc(bytes == 0 ? 1 : bytes))
      return p;
    const std::new_handler handler = std::get_new_handler();
    if (!handler)
      throw std::bad_alloc();
    handler();
  }
}
#endif

namespace
{
namespace fs = std::filesystem;

// As the reader program's new-handler, which says that memory ran out, then raises: the read's own
// watch of failed allocations hands each failure on to it.
std::atomic<int> g_Told{ 0 };

void
TellMemoryRanOut()
{
  ++g_Told;
  throw std::bad_alloc();
}

double
Sum(const ScalarImageType::Pointer & image)
{
  double        sum = 0;
  const float * values = image->GetBufferPointer();
  for (std::size_t k = 0; k < image->GetBufferedRegion().GetNumberOfPixels(); ++k)
    sum += values[k];
  return sum;
}

TEST(DICOMFailedAllocations, EachAllocationOfTheReadThatFailsIsNamedAsMemory)
{
#ifdef KELVIX_TEST_ASAN
  GTEST_SKIP() << "the sanitizer's allocator stands in for this program's operator new";
#else
  kelvixtest::ScratchDir dir("kelvix-dicom-allocations");
  const std::string      data = KELVIX_DICOM_SERIES_DIR;
  // One frame of 512 x 512 16-bit samples: 512 KB of pixel data, and 2 MB with each sample decoded and
  // made a float. (GDCM's RLE decoder asserts where its stream cannot grow, ending the process: the reader
  // program, whose new-handler has said that memory ran out by then, is the one containment.)
  const fs::path folder = dir.path / "series";
  fs::create_directories(folder);
  const std::string file = (folder / "frame.dcm").string();
  kelvixtest::WriteZeroFrames(file, kelvixtest::ReadFile(data + "/ct/1.dcm"), 512, 512, 1);
  const std::string bound = " of memory a read may take, so the ";
  {
    const struct
    {
      const char *            name;
      std::function<double()> read; // the sum of the values
    } roads[] = {
      { "DICOM row",
        [&] {
          const kelvix::ScalarFormatReader reader = kelvix::ScalarFormatReaderOfRow(7);
          return Sum(kelvix::ReadImage<ScalarImageType>(file, reader.io, 1, nullptr, reader.formatName));
        } },
      { "registry", [&] { return Sum(kelvix::ReadImage<ScalarImageType>(file, nullptr, 1, nullptr)); } },
      { "series", [&] { return Sum(kelvix::ReadFirstDicomSeries(folder.string(), 1, nullptr)); } },
    };
    for (const auto & road : roads)
    {
      SCOPED_TRACE(road.name);
      const auto readIn = [&](long n) {
        return kelvixtest::TextOfAChild([&] {
          itk::ReadingProcess::Contain();
          std::set_new_handler(TellMemoryRanOut);
          g_FailAt = n;
          std::string text;
          try
          {
            text = "read " + std::to_string(road.read());
          }
          catch (const itk::ExceptionObject & e)
          {
            text = e.GetDescription();
          }
          catch (const std::bad_alloc &)
          {
            text = "std::bad_alloc";
          }
          return (g_Failed ? (g_Told > 0 ? "failed: " : "failed untold: ") : "none: ") + text;
        });
      };
      const std::string sound = readIn(0);
      ASSERT_EQ(sound.rfind("none: read ", 0), 0u) << sound;
      long refused = 0;
      bool toldBefore = false;
      for (long n = 1;; ++n)
      {
        SCOPED_TRACE("allocation " + std::to_string(n));
        ASSERT_LT(n, 200) << "the read makes allocations without end";
        const std::string said = readIn(n);
        if (said == sound)
          break;
        ASSERT_EQ(said.rfind("failed", 0), 0u) << said;
        // The checks, first, keep a failure to themselves under their own bound; every failure of the read
        // after them reaches the handler set before.
        const bool told = said.rfind("failed: ", 0) == 0;
        EXPECT_TRUE(told || !toldBefore) << said;
        toldBefore = toldBefore || told;
        const std::string words = said.substr(said.find(": ") + 2);
        if (words == sound.substr(6))
          continue; // a failure the read survived
        // The file's need as the checks count it, or the series' volume.
        const std::string needs =
          words.rfind(file, 0) == 0
            ? file + " could not be read: the DICOM reader needed 2 MB more for its volume, beyond the "
            : folder.string() + " could not be read: the DICOM reader needed 1 MB more for the volume of its "
                                "series, beyond the ";
        const std::string tail = bound + (words.rfind(file, 0) == 0 ? "file" : "series") + " is damaged or too large";
        EXPECT_EQ(words.substr(0, needs.size()), needs) << words;
        EXPECT_GE(words.size(), needs.size() + tail.size()) << words;
        EXPECT_EQ(words.substr(words.size() - std::min(words.size(), tail.size())), tail) << words;
        ++refused;
      }
      EXPECT_GT(refused, 0);
      EXPECT_TRUE(toldBefore);
    }
  }
#endif
}
} // namespace
