/*
 * Builds small Kretz VOL files byte by byte with VolBuilder, writes them to scratch paths and
 * reads them back in two ways: through the VOLImageIO plug-in, alone or inside an ITK reader, and
 * through the lower file layer (pstOpenVolumeFile, iLoadVolumeFile, pchImportVolErrorMsg). Sound
 * files check the size, spacing, origin and voxel order of the delivered volume. Broken files
 * check that the file layer returns null with a fixed message and that the plug-in repeats that
 * message inside its exception. The file layer keeps its last error and its volume handler in
 * global state, so each check reads the message right after the failing call, and the handler test
 * sets the handler back to null.
 */
#include "vol/VolFileBuilder.h"

#include "formats/itkVOLFile.h"
#include "formats/itkVOLImageIO.h"

#include "itkImage.h"
#include "itkImageFileReader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace kelvixtest;

namespace
{

// The 16-byte identifier with its trailing blanks; the length argument keeps it exactly 16 bytes,
// matching the bytes VolBuilder starts with.
const std::string kId("KRETZFILE 1.0   ", 16);

std::string
Ramp(std::size_t n, int offset = 0)
{
  std::string data(n, '\0');
  for (std::size_t i = 0; i < n; ++i)
  {
    // Byte i is (i * 7 + offset) mod 256; for example, i = 37 gives 259 & 0xFF = 3. Because 7 is
    // odd, any 256 consecutive bytes are all different, so a voxel read from the wrong place shows
    // up as a wrong value.
    data[i] = static_cast<char>((i * 7 + static_cast<std::size_t>(offset)) & 0xFF);
  }
  return data;
}

using UCharImage = itk::Image<unsigned char, 3>;

UCharImage::Pointer
ReadWithPlugin(const std::string & path)
{
  auto reader = itk::ImageFileReader<UCharImage>::New();
  // Setting the IO directly skips the factory search, so only VOLImageIO reads the file; a refusal
  // reaches the caller as the exception thrown by Update.
  reader->SetImageIO(itk::VOLImageIO::New());
  reader->SetFileName(path);
  reader->Update();
  return reader->GetOutput();
}

} // namespace

TEST(VOLImageIO, ReadsFirstVolumeWithIsotropicSpacingAndFileAxisOrder)
{
  const std::string path = ScratchPath("ok.vol");
  const std::string data = Ramp(9 * 5 * 4);
  // Type 0x01 flags only volume 0, so the unknown 0x1234 item, the items of volume 3 (elements
  // 0x03xx) and the bytes after the end item must all be passed over without error.
  WriteFile(path,
            VolBuilder()
              .Type(0x01)
              .Item(0x1234, 0x0001, "skipped")
              .Volume(0, 9, 5, 4, 0.25, data)
              .Volume(3, 2, 2, 2, 9.0, Ramp(8)) // volume 3 does not exist: skipped
              .End()
              .Raw("trailing bytes are ignored")
              .bytes);
  auto       image = ReadWithPlugin(path);
  const auto size = image->GetLargestPossibleRegion().GetSize();
  EXPECT_EQ(size[0], 9u);
  EXPECT_EQ(size[1], 5u);
  EXPECT_EQ(size[2], 4u);
  for (unsigned int i = 0; i < 3; ++i)
  {
    // The single voxel size becomes the spacing of all three axes, and the origin stays at zero.
    EXPECT_DOUBLE_EQ(image->GetSpacing()[i], 0.25);
    EXPECT_DOUBLE_EQ(image->GetOrigin()[i], 0.0);
  }
  for (unsigned int z = 0; z < 4; ++z)
    for (unsigned int y = 0; y < 5; ++y)
      for (unsigned int x = 0; x < 9; ++x)
      {
        const UCharImage::IndexType index{ { x, y, z } };
        // The first axis runs fastest: voxel (1, 2, 3) is byte 1 + 9 * (2 + 5 * 3) = 154.
        ASSERT_EQ(image->GetPixel(index), static_cast<unsigned char>(data[x + 9 * (y + 5 * z)]));
      }
}

TEST(VOLImageIO, SeveralVolumesPrintTheNoticeAndDeliverTheFirst)
{
  const std::string path = ScratchPath("two.vol");
  // Type 0x03 flags volumes 0 and 1. Volume 1 comes first in the file, yet the checks below expect
  // volume 0 (3 x 2 x 1, voxel size 0.5), so "first" follows the volume number, not file order.
  // Offset 100 keeps the two data blocks different.
  WriteFile(path,
            VolBuilder().Type(0x03).Volume(1, 2, 2, 2, 1.0, Ramp(8, 100)).Volume(0, 3, 2, 1, 0.5, Ramp(6)).End().bytes);
  // The notice is printed during CanReadFile, so capturing starts before that call.
  testing::internal::CaptureStderr();
  auto io = itk::VOLImageIO::New();
  EXPECT_TRUE(io->CanReadFile(path.c_str()));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Hay mas de un volumen en el fichero; se devolvera solo el primero de ellos\n");
  io->ReadImageInformation();
  EXPECT_EQ(io->GetDimensions(0), 3u);
  EXPECT_EQ(io->GetDimensions(2), 1u);
  EXPECT_DOUBLE_EQ(io->GetSpacing(1), 0.5);
  // Read fills a buffer owned by the caller, sized exactly 3 * 2 * 1 bytes.
  std::vector<unsigned char> buffer(6);
  io->Read(buffer.data());
  EXPECT_EQ(std::string(buffer.begin(), buffer.end()), Ramp(6));
}

TEST(VOLImageIO, KeepsReadingTheExaminedFileAndNeverWrites)
{
  const std::string a = ScratchPath("a.vol");
  const std::string b = ScratchPath("b.vol");
  WriteFile(a, VolBuilder().Type(1).Volume(0, 4, 1, 1, 1.0, Ramp(4)).End().bytes);
  WriteFile(b, VolBuilder().Type(1).Volume(0, 2, 1, 1, 1.0, Ramp(2)).End().bytes);
  auto io = itk::VOLImageIO::New();
  ASSERT_TRUE(io->CanReadFile(a.c_str()));
  // After the name changes, ReadImageInformation still reports a's size of 4: the plug-in reads
  // the file that CanReadFile last examined until another CanReadFile call replaces it.
  io->SetFileName(b);
  io->ReadImageInformation();
  EXPECT_EQ(io->GetDimensions(0), 4u);
  ASSERT_TRUE(io->CanReadFile(b.c_str()));
  io->ReadImageInformation();
  EXPECT_EQ(io->GetDimensions(0), 2u);
  // Writing is refused for any name, existing or not, and only three dimensions are supported.
  EXPECT_FALSE(io->CanWriteFile(a.c_str()));
  EXPECT_FALSE(io->CanWriteFile("x.vol"));
  EXPECT_TRUE(io->SupportsDimension(3));
  EXPECT_FALSE(io->SupportsDimension(2));
}

// Every broken file is refused by the file layer with its message, and the plug-in says it cannot read it.
TEST(VOLFile, BrokenFilesAreRefusedWithTheirMessage)
{
  std::string badId = kId;
  // Only the last trailing blank changes, so the first 15 bytes still match.
  badId[15] = 'x';
  // substr(16) strips the builder's identifier, leaving only the volume-0 items to splice into
  // another file.
  const std::string volume = VolBuilder().Volume(0, 2, 2, 2, 1.0, Ramp(8)).bytes.substr(16);
  // A length of 3 with two bytes left, and a length of 0xFFFFFFFF, must both end as unexpected
  // EOF. Type 0x10 & 15 = 0 gives the not-cartesian refusal. An end item placed before the type
  // item leaves the file with no type.
  const struct
  {
    const char * name;
    std::string  bytes;
    std::string  message;
  } cases[] = {
    { "short id", "KRETZ", "read error" },
    { "wrong trailing blank", badId + VolBuilder().Type(1).End().bytes.substr(16), "incorrect file ID" },
    { "identifier only", kId, "unexpected EOF" },
    { "no end item", VolBuilder().Type(1).bytes, "unexpected EOF" },
    { "truncated item header", VolBuilder().Type(1).Raw("\x01\x00\x00").bytes, "unexpected EOF" },
    { "length past end of file",
      VolBuilder().Type(1).Raw(LE16(0x1234) + LE16(1) + LE32(0xFFFFFFFFu) + "ab").bytes,
      "unexpected EOF" },
    { "length one past end",
      VolBuilder().Type(1).Raw(LE16(0x1234) + LE16(1) + LE32(3) + "ab").bytes,
      "unexpected EOF" },
    { "end item first", VolBuilder().End().Type(1).bytes, "unsupported filetype (line 130)" },
    { "not cartesian",
      VolBuilder().Type(0x10).End().bytes,
      "unsupported filetype (line 118): dwFileType = 16; eCARTESIAN = 15; dwFileType & eCARTESIAN = 0" },
    { "compressed",
      VolBuilder().Type(1).Raw(volume).Item(0x0002, 0x1100, "zz").End().bytes,
      "reading of compressed files not supported" },
    { "type item too short",
      VolBuilder().Item(0x0001, 0x0100, "ab").End().bytes,
      "the file-type item holds 2 bytes, too few for its 4-byte value" },
  };
  for (const auto & c : cases)
  {
    SCOPED_TRACE(c.name);
    const std::string path = ScratchPath("broken.vol");
    WriteFile(path, c.bytes);
    // The file layer returns null and leaves its message for pchImportVolErrorMsg, which is read
    // at once, before another file call sets a new one.
    EXPECT_EQ(itk::pstOpenVolumeFile(path.c_str()), nullptr);
    EXPECT_EQ(std::string(itk::pchImportVolErrorMsg()), c.message);
    auto io = itk::VOLImageIO::New();
    EXPECT_FALSE(io->CanReadFile(path.c_str()));
    io->SetFileName(path);
    const std::string text = ExceptionText([&] { io->ReadImageInformation(); });
    // The plug-in's text carries its own prefix before the file layer's message, so a search is
    // used, not equality.
    EXPECT_NE(text.find("): No se pudo leer el fichero: " + c.message), std::string::npos) << text;
  }
  // A path with no file behind it fails earlier, at opening, with its own message.
  EXPECT_EQ(itk::pstOpenVolumeFile(ScratchPath("missing.vol").c_str()), nullptr);
  EXPECT_STREQ(itk::pchImportVolErrorMsg(), "cannot open file");
}

// Files whose item list is sound but whose first volume cannot make an image: the plug-in raises before
// anyone allocates, whatever sizes the file claims, and says why after its own words.
TEST(VOLImageIO, AFirstVolumeThatCannotMakeAnImageIsRefusedBeforeAllocationNamingTheCause)
{
  ScratchDir scratch("kelvix-vol");
  // Builds a well-formed 2 x 1 x 1 volume with data "ab" whose only fault is the voxel size passed
  // in.
  const auto withVoxelSize = [](double size) {
    return VolBuilder().Type(1).Volume(0, 2, 1, 1, size, "ab").End().bytes;
  };
  // Element 0x0203 addresses axis 3 of volume 2, the third, because the builder puts the volume
  // number in the element's high byte. The case 65535 cubed is 281462092005375 voxels, beyond 32
  // bits, against 3 bytes of data, and it must be refused before anything is allocated.
  const struct
  {
    const char * name;
    std::string  bytes;
    std::string  reason; // after "No se pudo cargar el volumen: "
  } cases[] = {
    { "size item too short",
      VolBuilder().Type(1).Item(0xC000, 0x0001, "a").Volume(0, 1, 1, 1, 1, "x").End().bytes,
      "the voxel-count item of axis 1 of the first volume holds 1 byte, too few for its 2-byte value" },
    { "size item of the third volume too short",
      VolBuilder().Type(1).Volume(0, 1, 1, 1, 1, "x").Item(0xC000, 0x0203, "").End().bytes,
      "the voxel-count item of axis 3 of the third volume holds 0 bytes, too few for its 2-byte value" },
    { "voxel size item too short",
      VolBuilder().Type(1).Item(0xC100, 0x0000, "abc").End().bytes,
      "the voxel-size item of the first volume holds 3 bytes, too few for its 8-byte value" },
    { "no voxel data", VolBuilder().Type(1).End().bytes, "the first volume has no voxel data" },
    { "zero size", VolBuilder().Type(1).Volume(0, 4, 0, 4, 1.0, "").End().bytes, "the first volume has a zero size" },
    { "no voxel size", withVoxelSize(0.0), "the voxel size of the first volume is 0, not a positive number" },
    { "negative voxel size", withVoxelSize(-0.5), "the voxel size of the first volume is -0.5, not a positive number" },
    { "voxel size not a number",
      withVoxelSize(std::nan("")),
      "the voxel size of the first volume is nan, not a positive number" },
    // The toolkit would invert a matrix whose determinant, the voxel size cubed, is 0 or infinite.
    { "voxel size too small for space",
      withVoxelSize(1e-300),
      "the voxel size of the first volume is 1e-300, too small to place its voxels in space" },
    { "voxel size too large for space",
      withVoxelSize(1e300),
      "the voxel size of the first volume is 1e+300, too large to place its voxels in space" },
    { "huge sizes, short data",
      VolBuilder().Type(1).Volume(0, 65535, 65535, 65535, 1.0, "abc").End().bytes,
      "the voxel data of the first volume hold 3 bytes, fewer than the 281462092005375 of its size 65535 x 65535 x "
      "65535" },
    { "data longer than the size",
      VolBuilder().Type(1).Volume(0, 2, 2, 2, 1.0, Ramp(9)).End().bytes,
      "the voxel data of the first volume hold 9 bytes, more than the 8 of its size 2 x 2 x 2" },
  };
  for (const auto & c : cases)
  {
    SCOPED_TRACE(c.name);
    const std::string path = scratch / "refused.vol";
    WriteFile(path, c.bytes);
    const std::string text = ExceptionText([&] { ReadWithPlugin(path); });
    // rfind at position 0 tests that the text starts with the plug-in's ITK error prefix; the
    // plug-in's own words follow the first "): ".
    EXPECT_EQ(text.rfind("itk::ERROR: VOLImageIO(", 0), 0u) << text;
    const std::size_t words = text.find("): ");
    ASSERT_NE(words, std::string::npos) << text;
    EXPECT_EQ(text.substr(words + 3), "No se pudo cargar el volumen: " + c.reason);
  }
  // Tiny and huge voxel sizes whose cube is still an ordinary number place the volume.
  for (const double size : { 1e-100, 1e100 })
  {
    const std::string path = scratch / "placed.vol";
    // 1e-100 cubed is 1e-300 and 1e100 cubed is 1e300, both ordinary doubles, whereas 1e-300 and
    // 1e300 in the cases above cube to 0 and to infinity.
    WriteFile(path, withVoxelSize(size));
    EXPECT_EQ(ReadWithPlugin(path)->GetSpacing()[2], size);
  }
}

namespace
{
// Holds one (volume type, first voxel count) pair per handler call. It is a global because the
// handler is a bare function pointer with no user data.
std::vector<std::pair<int, int>> g_delivered;
void
CollectVolume(itk::stVOLUME * volume, itk::eVOLUMETYPE type)
{
  g_delivered.emplace_back(static_cast<int>(type), volume->awSize[0]);
}
} // namespace

TEST(VOLFile, HandlerReceivesOnlyCompleteVolumesOfTheTypeWord)
{
  const std::string path = ScratchPath("handler.vol");
  // Volume 0 complete, volume 1 complete but not in the type word, volume 2 shorter than its size.
  WriteFile(path,
            VolBuilder()
              .Type(0x05)
              .Volume(0, 2, 1, 1, 1, "ab")
              .Volume(1, 3, 1, 1, 1, "abc")
              .Volume(2, 4, 1, 1, 1, "abc")
              .End()
              .bytes);
  // A null file gets an answer instead of a crash: the load returns 0 with its own message, and
  // the type query gives VOL_NO_FILE_TYPE.
  EXPECT_EQ(itk::iLoadVolumeFile(nullptr), 0);
  EXPECT_STREQ(itk::pchImportVolErrorMsg(), "file not opened");
  EXPECT_EQ(itk::eVolumeType(nullptr), itk::VOL_NO_FILE_TYPE);
  itk::stVOLUMEFILE * file = itk::pstOpenVolumeFile(path.c_str());
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(itk::eVolumeType(file), 0x05u);
  g_delivered.clear();
  itk::vSetPutVolumeHandler(&CollectVolume);
  // Type 0x05 flags volumes 0 and 2. Volume 1 is outside the word, and volume 2 has 3 bytes for
  // its 4 voxels, so only volume 0 (type 1, size 2) reaches the handler.
  EXPECT_EQ(itk::iLoadVolumeFile(file), 1);
  // Set back to null so that a later load in the same process does not call this test's collector.
  itk::vSetPutVolumeHandler(nullptr);
  EXPECT_EQ(g_delivered, (std::vector<std::pair<int, int>>{ { 1, 2 } }));
  // The incomplete volume still records the 3 bytes it actually holds.
  EXPECT_EQ(file->astVolume[2].dwDataLength, 3u);
  itk::vCloseVolumeFile(file);
  itk::vCloseVolumeFile(nullptr);
}
