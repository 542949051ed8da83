// GDCM reads a DICOM file whole for its description and again for its values, opening it by its name each
// time: a file saved over in between by one of other rows, columns and bits allocated had GDCM write the
// new file's values into a buffer the old description sized (a heap overflow: 2400 bytes into 12). The
// read hands GDCM the file it held at its first description (or a copy of it), kept to its values, so
// that both come from the same bytes, and the rule of the read refuses the file that changed. A single file (the
// DICOM row of "Open Scalar", the registry's road) and a slice of a series, each replaced between its
// description and its values (FilesOfARead::ChangeBeforeValues) by a smaller and by a larger image, are
// refused in the rule's words; and nothing reads past a buffer (the sanitizer build runs this test too).
#include "formats/itkDICOMForGDCM.h"
#include "formats/itkFilesOfARead.h"

#include "workspace/ImageFiles.h"

#include "../../testing/DicomEdits.h"
#include "../../testing/TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>

namespace
{
namespace fs = std::filesystem;
using kelvixtest::DicomEdit;
using kelvixtest::DicomShorts;
using kelvixtest::ExceptionText;

// Slice `slice` (1 to 3) of the test data's CT series as an image of 4 x 3 pixels of 8 bits (small) or of
// 40 x 30 pixels of 16 bits (large).
void
WriteSlice(int slice, bool large, const std::string & file)
{
  const unsigned rows = large ? 30 : 3, columns = large ? 40 : 4, bits = large ? 16 : 8;
  std::string    pixels(std::size_t{ rows } * columns * bits / 8, '\0');
  for (std::size_t k = 0; k < pixels.size(); ++k)
    pixels[k] = static_cast<char>(k * 7 + slice);
  kelvixtest::EditDicom(std::string(KELVIX_DICOM_SERIES_DIR) + "/ct/" + std::to_string(slice) + ".dcm",
                        file,
                        { { gdcm::Tag(0x0028, 0x0010), DicomShorts({ rows }) },
                          { gdcm::Tag(0x0028, 0x0011), DicomShorts({ columns }) },
                          { gdcm::Tag(0x0028, 0x0100), DicomShorts({ bits }) },
                          { gdcm::Tag(0x0028, 0x0101), DicomShorts({ bits }) },
                          { gdcm::Tag(0x0028, 0x0102), DicomShorts({ bits - 1 }) },
                          { gdcm::Tag(0x0028, 0x0103), DicomShorts({ 0 }) },
                          { gdcm::Tag(0x7FE0, 0x0010), pixels, large ? gdcm::VR::OW : gdcm::VR::OB } });
}

// Returns once a change stamped now (of the file `probe`) is stamped later than the last change of `file`.
void
WaitForTheClockPast(const std::string & probe, const std::string & file)
{
  struct stat changed, now;
  ASSERT_EQ(::stat(file.c_str(), &changed), 0);
  kelvixtest::WriteFile(probe, "");
  do
  {
    ASSERT_EQ(::utimensat(AT_FDCWD, probe.c_str(), nullptr, 0), 0);
    ASSERT_EQ(::stat(probe.c_str(), &now), 0);
  } while (now.st_ctim.tv_sec < changed.st_ctim.tv_sec ||
           (now.st_ctim.tv_sec == changed.st_ctim.tv_sec && now.st_ctim.tv_nsec <= changed.st_ctim.tv_nsec));
}

// `file` renamed over by a new copy of the other size, as editors and pipelines save.
void
SaveOver(const std::string & file, int slice, bool large)
{
  WriteSlice(slice, large, file + ".saving");
  fs::rename(file + ".saving", file);
}
} // namespace

TEST(DICOMChangedBeforeValues, AFileSavedOverByAnotherSizeIsRefusedInTheRulesWordsWithoutReadingPastABuffer)
{
  kelvixtest::ScratchDir dir("kelvix-dicom-changed");
  for (const bool large : { false, true })
  {
    SCOPED_TRACE(large ? "larger, saved over by a smaller image" : "smaller, saved over by a larger image");
    const std::string series = dir / "series";
    fs::remove_all(series);
    fs::create_directory(series);
    for (int slice = 1; slice <= 3; ++slice)
      WriteSlice(slice, large, series + "/" + std::to_string(slice) + ".dcm");
    const std::string one = dir / "one.dcm", first = series + "/1.dcm";
    const struct
    {
      const char *          road;
      std::string           changed;
      std::function<void()> read;
    } roads[] = {
      { "DICOM row",
        one,
        [&] {
          const kelvix::ScalarFormatReader row = kelvix::ScalarFormatReaderOfRow(7);
          kelvix::ReadImage<ScalarImageType>(one, row.io, 1, nullptr, row.formatName);
        } },
      { "registry", one, [&] { kelvix::ReadImage<ScalarImageType>(one, nullptr, 1, nullptr); } },
      { "series, its first slice", first, [&] { kelvix::ReadFirstDicomSeries(series, 1, nullptr); } },
    };
    for (const auto & road : roads)
    {
      SCOPED_TRACE(road.road);
      SaveOver(one, 1, large);
      SaveOver(first, 1, large);
      testing::internal::CaptureStdout();
      EXPECT_EQ(ExceptionText(road.read), "");
      int         changes = 0;
      std::string said;
      {
        const itk::FilesOfARead::ChangeBeforeValues seam([&] {
          if (changes++ == 0)
            SaveOver(road.changed, 1, !large);
        });
        said = ExceptionText(road.read);
      }
      testing::internal::GetCapturedStdout();
      EXPECT_EQ(changes, 1);
      EXPECT_EQ(said, itk::FilesOfARead::ChangedWords(road.changed));
    }
  }
}

// The file is held (or copied) as the read began with it, which its checks read: a file changed after the
// read first named it (here before its first description) is not taken, and the read is refused at once
// in the rule's words for the change (a save, or its status alone); the file as it began is taken.
TEST(DICOMChangedBeforeValues, AFileChangedBeforeItsCopyIsTakenIsNotCopied)
{
  kelvixtest::ScratchDir dir("kelvix-dicom-changed");
  const std::string      file = dir / "one.dcm";
  const struct
  {
    const char *          change;
    std::function<void()> make;
    std::string           words;
  } changes[] = {
    { "none", [] {}, "" },
    { "saved over", [&] { SaveOver(file, 1, true); }, itk::FilesOfARead::ChangedWords(file) },
    { "its permissions",
      [&] {
        // Once the clock the kernel stamps changes with has passed the time noted.
        WaitForTheClockPast(dir / "clock", file);
        fs::permissions(file, fs::perms::owner_exec, fs::perm_options::add);
      },
      itk::FilesOfARead::StatusChangedWords(file) },
  };
  for (const auto & change : changes)
  {
    SCOPED_TRACE(change.change);
    WriteSlice(1, false, file);
    const itk::FilesOfARead read;
    struct stat             info;
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    itk::FilesOfARead::Note(file, info);
    change.make();
    EXPECT_EQ(ExceptionText([&] { itk::DICOMForGDCM copy(file); }), change.words);
  }
}
