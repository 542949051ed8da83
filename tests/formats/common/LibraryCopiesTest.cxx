// A library that opens its file by name twice (GDCM; the toolkit's PNG and JPEG plug-ins) reads the file
// held by the descriptor the read opened it by, or a copy in memory of what it reads of it where its
// layout needs an edit (itkFrozenFile.h), in place here (ReadFilesTest.cxx reads through the reader
// program). A file it reads as it is is not copied; a DICOM file followed by gigabytes of zeros (a sparse
// file) is copied no further than GDCM reads; a file-size limit smaller than the file (ulimit -f) gives
// the values or the limit's words, never ends the read; without /proc the read is refused naming what is
// missing; a file opened by another program to be written between its description and its values waits
// on the read's lease and is refused before the library reads its values; where no watch can be set, the
// library reads a copy.
#include "formats/itkFilesOfARead.h"
#include "formats/itkFrozenFile.h"
#include "formats/itkReadingProcess.h"

#include "workspace/ImageFiles.h"

#include "../../testing/ChildText.h"
#include "../../testing/DicomEdits.h"
#include "../../testing/InPlaceWrite.h"
#include "../../testing/OtherSizesFiles.h"
#include "../../testing/Sanitizer.h"
#include "../../testing/TestSupport.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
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
  bool                                                              dicom;
  std::string                                                       file; // the file followed by zeros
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
      false,
      (folder / "v.png").string(),
      (folder / "v.png").string(),
      [](const std::string & p) { return OnRow(5, p); } },
    { "JPEG",
      false,
      (folder / "v.jpg").string(),
      (folder / "v.jpg").string(),
      [](const std::string & p) { return OnRow(4, p); } },
    { "DICOM row",
      true,
      (folder / "one.dcm").string(),
      (folder / "one.dcm").string(),
      [](const std::string & p) { return OnRow(7, p); } },
    { "DICOM series",
      true,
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

// A picture followed by zeros is not copied: its library reads the file held. A DICOM file followed by
// zeros is copied, without them (GDCM stops on zeros after a data set), to the end of its data set.
// Measured as the memory files held where the read has its description and reads its values next; the
// values are those of the file without the zeros.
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
    EXPECT_EQ(copied > 0, road.dicom);
    ASSERT_TRUE(padded);
    EXPECT_TRUE(SameVoxels(*plain, *padded));
  }
}

// Under a file-size limit (set in a child process, as `ulimit -f` sets it) smaller than the file: the
// values where the library reads the file held (a picture followed by gigabytes of zeros, a CT slice of
// 736 bytes under 512), the limit's words where a copy of it larger than the limit is needed (the slice
// followed by zeros, which GDCM reads without them); the read never ends.
TEST(LibraryCopies, AFileSizeLimitSmallerThanTheFileGivesTheValuesOrTheLimitsWords)
{
  kelvixtest::ScratchDir dir("kelvix-library-copies");
  const auto             roads = Roads(dir.path);
  const struct
  {
    const Road & road;
    bool         zeros;
    rlim_t       limit;
    bool         values; // or the limit's words
  } cases[] = { { roads[0], true, 512, true },  { roads[1], true, 4096, true }, { roads[2], false, 512, true },
                { roads[3], false, 512, true }, { roads[2], true, 512, false }, { roads[3], true, 512, false } };
  for (const auto & limited : cases)
  {
    const Road & road = limited.road;
    SCOPED_TRACE(std::string(road.name) + (limited.zeros ? ", followed by zeros" : ""));
    if (limited.zeros && fs::file_size(road.file) < (std::uintmax_t{ 1 } << 30))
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
// the file held or the copy by name, the read is refused naming what is missing, not a path the user
// never gave.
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
                " opens what it reads of it by name through /proc, and /proc is not mounted here (no "
                "/proc/self/fd)")
      << roads[k].name;
}

namespace
{
// The bytes of the picture or DICOM file `bytes` of `road` with its rows and columns swapped: a file of
// the same size, which the library would read into a buffer of other sizes.
std::string
RowsAndColumnsSwapped(const Road & road, std::string bytes)
{
  if (road.dicom)
  {
    // Rows (0028,0010) and Columns (0028,0011), explicit VR little endian: their values swapped.
    const std::size_t rows = bytes.find(std::string("\x28\x00\x10\x00US\x02\x00", 8));
    const std::size_t columns = bytes.find(std::string("\x28\x00\x11\x00US\x02\x00", 8));
    for (std::size_t k = 8; k < 10; ++k)
      std::swap(bytes[rows + k], bytes[columns + k]);
    return bytes;
  }
  // A PNG file's IHDR chunk leads it, its width and height at 16 and 20, its CRC after its 13 bytes;
  // a JPEG file's frame header (SOF0) gives the height and then the width after the precision.
  std::size_t height = 0, width = 0;
  if (bytes.compare(1, 3, "PNG") == 0)
  {
    width = 16;
    height = 20;
  }
  else
  {
    const std::size_t sof = bytes.find("\xFF\xC0");
    height = sof + 5;
    width = sof + 7;
  }
  const std::size_t n = bytes.compare(1, 3, "PNG") == 0 ? 4 : 2;
  for (std::size_t k = 0; k < n; ++k)
    std::swap(bytes[height + k], bytes[width + k]);
  if (bytes.compare(1, 3, "PNG") == 0)
  {
    const uLong crc = ::crc32(0, reinterpret_cast<const Bytef *>(bytes.data() + 12), 17);
    for (int k = 0; k < 4; ++k)
      bytes[29 + k] = static_cast<char>((crc >> (24 - 8 * k)) & 0xFF);
  }
  return bytes;
}
} // namespace

// Other bytes of the same size written in place into the file between its description and its values by
// another program, which would give the file its times back: the file the library reads is held under a
// lease, so the program's open waits until the read lets go of it, and the read is refused before the
// library reads the values, in words that say the file was opened to be written (or, where the write
// landed before the read's last look at its files, that it changed). Then the write lands.
TEST(LibraryCopies, AFileOpenedToBeWrittenBeforeItsValuesIsRefusedAndWrittenOnceTheReadEnds)
{
  kelvixtest::ScratchDir dir("kelvix-library-copies");
  const auto             roads = Roads(dir.path);
  for (std::size_t k = 0; k < 3; ++k)
  {
    const Road & road = roads[k];
    SCOPED_TRACE(road.name);
    const std::string bytes = kelvixtest::ReadFile(road.file);
    const std::string other = RowsAndColumnsSwapped(road, bytes);
    ASSERT_EQ(other.size(), bytes.size());
    ASSERT_NE(other, bytes);
    std::optional<kelvixtest::InPlaceWrite> write;
    std::string                             said;
    {
      const itk::FilesOfARead::ChangeBeforeValues seam([&] { write.emplace(road.file, other, true); });
      said = ExceptionText([&] { road.road(road.read); });
    }
    ASSERT_TRUE(write);
    EXPECT_TRUE(write->HeldBack());
    EXPECT_TRUE(write->Finish());
    // Once the read let go of the file (its refusal on the way out), the write may land before the read's
    // last look at its files, which then says the file changed.
    EXPECT_TRUE(said == itk::HeldFile::OpenedToBeWrittenWords(road.file) ||
                said == itk::FilesOfARead::ChangedWords(road.file))
      << said;
    EXPECT_EQ(kelvixtest::ReadFile(road.file), other);
  }
}

namespace
{
const std::string kNoFilter = "no seccomp filter: ";

// From now on, this thread's calls for an inotify instance fail as they do where the system's instances are
// used up (EMFILE); false where no such filter can be set.
bool
NoInotifyInstances()
{
  sock_filter filter[] = {
    BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
    BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_inotify_init1, 0, 1),
    BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EMFILE & SECCOMP_RET_DATA)),
    BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog program{ static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter };
  return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}
} // namespace

// Where no watch can be set (the system's inotify instances used up by other programs; here a child's
// thread whose calls for one fail as they then do), the library reads a copy: a picture followed by
// gigabytes of zeros is copied to its last chunk or marker, no further, and reads as the picture; a DICOM
// file GDCM would read as it is is copied whole.
TEST(LibraryCopies, WithoutAWatchAFileIsCopiedNoFurtherThanItsLibraryReads)
{
  kelvixtest::ScratchDir dir("kelvix-library-copies");
  const auto             roads = Roads(dir.path);
  for (std::size_t k = 0; k < 3; ++k)
  {
    const Road & road = roads[k];
    SCOPED_TRACE(road.name);
    const std::uintmax_t     bytes = fs::file_size(road.file);
    ScalarImageType::Pointer plain;
    ASSERT_EQ(ExceptionText([&] { plain = road.road(road.read); }), "");
    if (!road.dicom)
      FollowWithZeros(road.file);
    const std::string said = kelvixtest::TextOfAChild([&] {
      std::string text;
      // A thread of its own: the watches a thread holds were made before the filter.
      std::thread([&] {
        if (!NoInotifyInstances())
        {
          text = kNoFilter + std::strerror(errno);
          return;
        }
        std::uintmax_t                              copied = 0;
        ScalarImageType::Pointer                    padded;
        const itk::FilesOfARead::ChangeBeforeValues seam([&] { copied = std::max(copied, MemoryFileBytes()); });
        if (const std::string refused = ExceptionText([&] { padded = road.road(road.read); }); !refused.empty())
          text = refused;
        else
          text = "copied " + std::to_string(copied) + (SameVoxels(*plain, *padded) ? ", the same voxels" : ", others");
      }).join();
      return text;
    });
    if (said.rfind(kNoFilter, 0) == 0)
      GTEST_SKIP() << "no seccomp filter can be set here to make inotify's instances run out (" << said << ")";
    EXPECT_EQ(said, "copied " + std::to_string(bytes) + ", the same voxels");
  }
}

// Sound DICOM images of 60 frames of 4096 x 4096 16-bit samples (1 G samples) read in place by a
// workstation whose address space is bounded (ulimit -v) 1 GiB above what it holds are refused in the
// reader program's words for a volume beyond the bound, naming what the read needs (the pixel data, and each
// sample decoded and made a float), on the DICOM row and the series road: uncompressed (2 GB of pixel data,
// which GDCM failed to set aside in the checks: "not a DICOM file, or it is damaged") and in RLE runs of
// zeros (30 MB of fragments, which GDCM failed to decode into: "GDCM cannot read its image").
TEST(LibraryCopies, ASoundDicomFileLargerThanAReadMayTakeIsRefusedNamingWhatItNeeds)
{
#ifdef KELVIX_TEST_ASAN
  GTEST_SKIP() << "the sanitizer's allocator reserves more than any bound would leave";
#endif
  kelvixtest::ScratchDir dir("kelvix-library-copies");
  const std::string      data = KELVIX_DICOM_SERIES_DIR;
  const struct
  {
    const char * name;
    std::string  needs;
  } cases[] = { { "uncompressed", "7.5 GB" }, { "RLE", "5.7 GB" } };
  for (const auto & c : cases)
  {
    SCOPED_TRACE(c.name);
    const fs::path folder = dir.path / c.name;
    fs::create_directories(folder);
    const std::string file = (folder / "frames.dcm").string();
    if (std::string(c.name) == "RLE")
      kelvixtest::WriteZeroRLEFrames(file, data + "/compressed/ct-1-rle.dcm", 4096, 4096, 60);
    else
      kelvixtest::WriteZeroFrames(file, kelvixtest::ReadFile(data + "/ct/1.dcm"), 4096, 4096, 60);
    const auto bounded = [](const std::function<void()> & read) {
      return kelvixtest::TextOfAChild([&] {
        std::ifstream statm("/proc/self/statm");
        std::uint64_t pages = 0;
        statm >> pages;
        const auto bytes =
          static_cast<rlim_t>(pages * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE))) + (rlim_t{ 1 } << 30);
        const rlimit limit{ bytes, bytes };
        return ::setrlimit(RLIMIT_AS, &limit) == 0 ? ExceptionText(read) : std::string("no limit");
      });
    };
    const std::string needs =
      file + " could not be read: the DICOM reader needed " + c.needs + " more for its volume, beyond the ";
    const std::string bound = " of memory a read may take, so the file is damaged or too large";
    for (const std::string & said : { bounded([&] { OnRow(7, file); }),
                                      bounded([&] { kelvix::ReadFirstDicomSeries(folder.string(), 1, nullptr); }) })
    {
      EXPECT_EQ(said.substr(0, needs.size()), needs) << said;
      EXPECT_GE(said.size(), needs.size() + bound.size()) << said;
      EXPECT_EQ(said.substr(said.size() - std::min(said.size(), bound.size())), bound) << said;
    }
  }

  // One frame (32 MB of pixel data: 128 MB with its samples decoded and made floats) read in a reading
  // process that holds all but 16 MB of its bound: the allocation that fails (in the checks, in GDCM's
  // reads or of the volume, as the allocator's room has it) is named as memory.
  const fs::path folder = dir.path / "held";
  fs::create_directories(folder);
  const std::string file = (folder / "frame.dcm").string();
  kelvixtest::WriteZeroFrames(file, kelvixtest::ReadFile(data + "/ct/1.dcm"), 4096, 4096, 1);
  const std::string said = kelvixtest::TextOfAChild([&] {
    itk::ReadingProcess::Contain();
    std::ifstream statm("/proc/self/statm");
    std::uint64_t pages = 0;
    statm >> pages;
    const auto bytes =
      static_cast<rlim_t>(pages * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE))) + (rlim_t{ 1 } << 30);
    const rlimit limit{ bytes, bytes };
    if (::setrlimit(RLIMIT_AS, &limit) != 0 || ::mmap(nullptr,
                                                      (std::size_t{ 1 } << 30) - (std::size_t{ 16 } << 20),
                                                      PROT_NONE,
                                                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                                                      -1,
                                                      0) == MAP_FAILED)
      return std::string("no limit");
    return ExceptionText([&] { OnRow(7, file); });
  });
  const std::string needs =
    file + " could not be read: the DICOM reader needed 128 MB more for its volume, beyond the ";
  EXPECT_EQ(said.substr(0, needs.size()), needs) << said;
}
