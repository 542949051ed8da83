// The one NIfTI header reader of the file roads: both header versions, both byte orders, a single
// file or a header beside its voxels, plain or gzip-compressed; a header recognised and its byte
// order told as the NIfTI library the toolkit reads with tells them.
#include "formats/NiftiHeader.h"

#include <gtest/gtest.h>

#include "../../testing/GzipBytes.h"
#include "../../testing/NiftiFiles.h"
#include "../../testing/TestSupport.h"

#include <cstdint>
#include <string>

TEST(NiftiHeader, BothVersionsAreReadInEitherByteOrderFromEveryKindOfFile)
{
  // Every field the roads use holds a number of its own.
  kelvixtest::NiftiTransforms t;
  const float                 pixdim[4] = { -1, 2, 3, 4 };
  for (int i = 0; i < 4; ++i)
    t.pixdim[i] = pixdim[i];
  t.qformCode = 1;
  t.sformCode = 2;
  for (int i = 0; i < 3; ++i)
  {
    t.quatern[i] = 0.1f * static_cast<float>(i + 1);
    t.qoffset[i] = 5.0f + static_cast<float>(i);
    for (int col = 0; col < 4; ++col)
      t.srow[i][col] = 0.5f + static_cast<float>(4 * i + col);
  }
  const kelvixtest::ScratchDir scratch("kelvix-niftiheader");
  for (const int version : { 1, 2 })
    for (const bool bigEndian : { false, true })
      for (const std::string kind : { ".nii", ".nii.gz", ".hdr", ".hdr.gz" })
      {
        const std::string name = "v" + std::to_string(version) + (bigEndian ? "big" : "little") + kind;
        SCOPED_TRACE(name);
        t.bigEndian = bigEndian;
        kelvixtest::WriteNifti(scratch / name, t, version);
        const auto header = kelvix::ReadNiftiHeader(scratch / name);
        ASSERT_TRUE(header);
        const kelvix::NiftiHeader & h = *header;
        const bool                  single = kind.rfind(".nii", 0) == 0;
        EXPECT_EQ(h.version, version);
        EXPECT_EQ(h.swapped, bigEndian); // this machine is little-endian
        EXPECT_TRUE(h.byteOrderKnown);
        EXPECT_TRUE(h.nifti);
        EXPECT_EQ(h.singleFile, single);
        EXPECT_EQ(h.voxOffset, single ? (version == 1 ? 352 : 544) : 0);
        EXPECT_EQ(h.dim[0], 3);
        EXPECT_EQ(h.dim[1], 4);
        EXPECT_EQ(h.dim[3], 4);
        EXPECT_EQ(h.datatype, 16); // float
        EXPECT_EQ(h.qformCode, 1);
        EXPECT_EQ(h.sformCode, 2);
        EXPECT_EQ(h.qfac, -1.0);
        for (int i = 0; i < 3; ++i)
        {
          EXPECT_EQ(h.pixdim[i], pixdim[i + 1]);
          EXPECT_EQ(h.quatern[i], t.quatern[i]);
          EXPECT_EQ(h.qoffset[i], t.qoffset[i]);
          for (int col = 0; col < 4; ++col)
            EXPECT_EQ(h.srow[i][col], t.srow[i][col]);
        }
      }

  // An Analyze header has the NIfTI-1 layout without a magic; other files have no header at all.
  t.bigEndian = false;
  kelvixtest::WriteNifti(scratch / "analyze.hdr", t, 1);
  std::string bytes = kelvixtest::ReadFile(scratch / "analyze.hdr");
  bytes.replace(344, 4, std::string(4, '\0'));
  kelvixtest::WriteFile(scratch / "analyze.hdr", bytes);
  kelvixtest::WriteFile(scratch / "notes.txt", std::string(600, 'x'));
  const auto analyze = kelvix::ReadNiftiHeader(scratch / "analyze.hdr");
  ASSERT_TRUE(analyze);
  EXPECT_FALSE(analyze->nifti);
  EXPECT_FALSE(analyze->singleFile);
  EXPECT_FALSE(kelvix::ReadNiftiHeader(scratch / "notes.txt"));
  EXPECT_FALSE(kelvix::ReadNiftiHeader(scratch / "missing.nii"));
}

// Handed a file, the NIfTI library takes its header whatever its size field and magic say, and tells
// the byte order by dim[0] (by sizeof_hdr only when dim[0] is 0): a header the library reads must be
// read here the same way, or the checks made on it (a finite sform, the sizes) look at other numbers,
// or at none.
TEST(NiftiHeader, TheMagicAndTheNumberOfDimensionsDecideAsTheNiftiLibraryDecides)
{
  const kelvixtest::ScratchDir scratch("kelvix-niftiheader");
  kelvixtest::NiftiTransforms  t;
  t.srow[0][1] = 7.5f;
  for (const bool bigEndian : { false, true })
  {
    SCOPED_TRACE(bigEndian ? "big-endian" : "little-endian");
    t.bigEndian = bigEndian;
    kelvixtest::WriteNifti(scratch / "scan.nii", t, 1);
    const std::string written = kelvixtest::ReadFile(scratch / "scan.nii");
    const struct
    {
      const char * name;
      std::int32_t sizeofHdr;
      std::int16_t dim0;
      bool         magic;
      bool         read;  // a header is found
      bool         known; // its byte order is told
    } cases[] = {
      { "size field 0", 0, 3, true, true, true },
      { "size field 348, dim[0] 0", 348, 0, true, true, true },
      { "size field 0 and no magic", 0, 3, false, true, true },
      { "size field 0, no magic and no dimensions", 0, 0, false, false, false },
      { "dim[0] 9 and size field 0", 0, 9, true, true, false },
    };
    for (const auto & c : cases)
    {
      SCOPED_TRACE(c.name);
      std::string bytes = written;
      kelvixtest::PutValue(bytes, 0, c.sizeofHdr, bigEndian);
      kelvixtest::PutValue(bytes, 40, c.dim0, bigEndian);
      if (!c.magic)
        bytes.replace(344, 4, std::string(4, '\0'));
      for (const bool gz : { false, true })
      {
        const std::string name = scratch / (gz ? "case.nii.gz" : "case.nii");
        kelvixtest::WriteFile(name, gz ? kelvixtest::Gzip(bytes) : bytes);
        const auto h = kelvix::ReadNiftiHeader(name);
        ASSERT_EQ(static_cast<bool>(h), c.read);
        if (!h)
          continue;
        EXPECT_EQ(h->byteOrderKnown, c.known);
        if (c.known)
        {
          EXPECT_EQ(h->swapped, bigEndian);
          EXPECT_EQ(h->srow[0][1], 7.5);
          EXPECT_EQ(h->dim[1], 4);
        }
      }
    }
  }
  // A gzip-compressed header is read even when the check sum of its data is wrong: the data are told
  // damaged afterwards, by the checks that measure them.
  t.bigEndian = false;
  kelvixtest::WriteNifti(scratch / "scan.nii", t, 1);
  std::string packed = kelvixtest::Gzip(kelvixtest::ReadFile(scratch / "scan.nii"));
  packed[packed.size() - 8] ^= 0x01;
  kelvixtest::WriteFile(scratch / "sum.nii.gz", packed);
  const auto h = kelvix::ReadNiftiHeader(scratch / "sum.nii.gz");
  ASSERT_TRUE(h);
  EXPECT_EQ(h->srow[0][1], 7.5);
}
