// A library that opens its file by name twice (GDCM; the toolkit's PNG and JPEG plug-ins) reads a copy in
// memory of what it reads of the file (itkFrozenFile.h), in place here (ReadFilesTest.cxx reads through the
// reader program). A file followed by gigabytes of zeros (a sparse file) is copied no further than the
// library reads; a file-size limit smaller than the file (ulimit -f) gives the values or the limit's words,
// never ends the read; without /proc the read is refused naming what is missing.
#include "formats/itkFilesOfARead.h"

#include "workspace/ImageFiles.h"

#include "../../testing/ChildText.h"
#include "../../testing/OtherSizesFiles.h"
#include "../../testing/TestSupport.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace
{
namespace fs = std::filesystem;
using kelvixtest::ExceptionText;

// The bytes of the memory files the process holds open now.
std::uintmax_t
MemoryFileBytes()
{
  std::uintmax_t bytes = 0;
  for (const auto & entry : fs::directory_iterator("/proc/self/fd"))
  {
    std::error_code error;
    const fs::path  target = fs::read_symlink(entry.path(), error);
    struct stat     info;
    if (!error && target.string().rfind("/memfd:", 0) == 0 && ::stat(entry.path().c_str(), &info) == 0)
      bytes += static_cast<std::uintmax_t>(info.st_size);
  }
  return bytes;
}

// A road of "Open Scalar" reading a file it hands to a library that reads it by name twice, and the
// file it reads (the folder for the series).
struct Road
{
  const char *                                                      name;
  std::string                                                       file; // the file copied
  std::string                                                       read; // what the road is given
  std::function<ScalarImageType::Pointer(const std::string & path)> road;
};

ScalarImageType::Pointer
OnRow(int row, const std::string & path)
{
  const kelvix::ScalarFormatReader reader = kelvix::ScalarFormatReaderOfRow(row);
  return kelvix::ReadImage<ScalarImageType>(path, reader.io, 1, nullptr, reader.formatName);
}

// The PNG and JPEG pictures of OtherSizesFiles.h, a CT slice on the DICOM row and the three slices of
// the CT series, written into `folder`.
std::vector<Road>
Roads(const fs::path & folder)
{
  const std::string ct = std::string(KELVIX_DICOM_SERIES_DIR) + "/ct";
  fs::create_directories(folder / "series");
  for (int slice = 1; slice <= 3; ++slice)
    fs::copy_file(ct + "/" + std::to_string(slice) + ".dcm", folder / "series" / (std::to_string(slice) + ".dcm"));
  fs::copy_file(ct + "/1.dcm", folder / "one.dcm");
  for (const kelvixtest::OtherSizesFormat & format : kelvixtest::OtherSizesFormats())
    if (format.picture)
      kelvixtest::WriteOtherSizesVersion(format, 0, folder);
  const std::string series = (folder / "series").string();
  return {
    { "PNG",
      (folder / "v.png").string(),
      (folder / "v.png").string(),
      [](const std::string & p) { return OnRow(5, p); } },
    { "JPEG",
      (folder / "v.jpg").string(),
      (folder / "v.jpg").string(),
      [](const std::string & p) { return OnRow(4, p); } },
    { "DICOM row",
      (folder / "one.dcm").string(),
      (folder / "one.dcm").string(),
      [](const std::string & p) { return OnRow(7, p); } },
    { "DICOM series",
      series + "/1.dcm",
      series,
      [](const std::string & p) { return kelvix::ReadFirstDicomSeries(p, 1, nullptr); } },
  };
}

bool
SameVoxels(const ScalarImageType & a, const ScalarImageType & b)
{
  const std::size_t n = a.GetBufferedRegion().GetNumberOfPixels();
  return a.GetBufferedRegion() == b.GetBufferedRegion() &&
         std::equal(a.GetBufferPointer(), a.GetBufferPointer() + n, b.GetBufferPointer());
}

// 2 GiB of zeros after the last byte of `file`, which holds none of them on the disk.
void
FollowWithZeros(const std::string & file)
{
  fs::resize_file(file, fs::file_size(file) + (std::uintmax_t{ 2 } << 30));
}
} // namespace

// The copy holds no more than the library reads of the file: the picture to its last chunk or marker,
// the DICOM file to the end of its data set. Measured as the memory files held where the read has its
// description and reads its values next; the values are those of the file without the zeros.
TEST(LibraryCopies, AFileFollowedByGigabytesOfZerosIsCopiedNoFurtherThanTheLibraryReads)
{
  kelvixtest::ScratchDir dir("kelvix-library-copies");
  for (const Road & road : Roads(dir.path))
  {
    SCOPED_TRACE(road.name);
    // What the road reads without the zeros: the file, or the series' slices (the series is described
    // from its first and last slices, and a copy of each is held to its values).
    std::uintmax_t bytes = 0;
    if (fs::is_directory(road.read))
      for (const auto & slice : fs::directory_iterator(road.read))
        bytes += fs::file_size(slice.path());
    else
      bytes = fs::file_size(road.read);
    ScalarImageType::Pointer plain, padded;
    ASSERT_EQ(ExceptionText([&] { plain = road.road(road.read); }), "");
    FollowWithZeros(road.file);
    std::uintmax_t copied = 0;
    int            heard = 0;
    {
      const itk::FilesOfARead::ChangeBeforeValues seam([&] {
        copied = std::max(copied, MemoryFileBytes());
        ++heard;
      });
      EXPECT_EQ(ExceptionText([&] { padded = road.road(road.read); }), "");
    }
    EXPECT_EQ(heard, 1);
    EXPECT_LE(copied, bytes);
    ASSERT_TRUE(padded);
    EXPECT_TRUE(SameVoxels(*plain, *padded));
  }
}

// Under a file-size limit (set in a child process, as `ulimit -f` sets it) smaller than the file: the
// values where what the library reads fits within the limit (a picture followed by gigabytes of zeros),
// the limit's words where it does not (a CT slice of 736 bytes under 512); the read never ends.
TEST(LibraryCopies, AFileSizeLimitSmallerThanTheFileGivesTheValuesOrTheLimitsWords)
{
  kelvixtest::ScratchDir dir("kelvix-library-copies");
  const auto             roads = Roads(dir.path);
  const struct
  {
    const Road & road;
    rlim_t       limit;
    bool         values; // or the limit's words
  } cases[] = { { roads[0], 512, true }, { roads[1], 4096, true }, { roads[2], 512, false }, { roads[3], 512, false } };
  for (const auto & limited : cases)
  {
    const Road & road = limited.road;
    SCOPED_TRACE(road.name);
    if (limited.values)
      FollowWithZeros(road.file);
    ASSERT_GT(fs::file_size(road.file), std::uintmax_t{ limited.limit });
    const std::string said = kelvixtest::TextOfAChild([&] {
      rlimit fileSize{};
      ::getrlimit(RLIMIT_FSIZE, &fileSize);
      fileSize.rlim_cur = limited.limit;
      if (::setrlimit(RLIMIT_FSIZE, &fileSize) != 0)
        return std::string("no limit set");
      ScalarImageType::Pointer volume;
      const std::string        refused = ExceptionText([&] { volume = road.road(road.read); });
      return !refused.empty() ? refused : volume ? std::string("values") : std::string("no volume");
    });
    EXPECT_EQ(said,
              limited.values ? std::string("values")
                             : "Cannot read " + road.file +
                                 ": the copy of it in memory that the DICOM library (GDCM) reads in its place could "
                                 "not be made (setting the copy's size: the file-size limit this program was started "
                                 "with, 512 bytes (ulimit -f), is smaller than the copy): read it where that limit is "
                                 "larger");
  }
}

// Without /proc (unmounted in a mount namespace of a thread of its own), through which a library opens
// the copy by name, the read is refused naming what is missing, not a path the user never gave.
TEST(LibraryCopies, WithoutProcAReadIsRefusedNamingWhatIsMissing)
{
  kelvixtest::ScratchDir   dir("kelvix-library-copies");
  const auto               roads = Roads(dir.path);
  std::vector<std::string> said;
  int                      failed = 0;
  std::thread([&] {
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::umount2("/proc", MNT_DETACH) != 0)
    {
      failed = errno;
      return;
    }
    for (const Road & road : roads)
      said.push_back(ExceptionText([&] { road.road(road.read); }));
  }).join();
  if (failed != 0)
    GTEST_SKIP() << "no mount namespace without /proc can be made here: " << std::strerror(failed);
  const std::string libraries[] = {
    "the PNG library (libpng)", "the JPEG library (libjpeg)", "the DICOM library (GDCM)", "the DICOM library (GDCM)"
  };
  for (std::size_t k = 0; k < roads.size(); ++k)
    EXPECT_EQ(said[k],
              "Cannot read " + roads[k].file + ": " + libraries[k] +
                " reads it from a copy in memory, which it opens by name through /proc, and /proc is not mounted "
                "here (no /proc/self/fd)")
      << roads[k].name;
}
