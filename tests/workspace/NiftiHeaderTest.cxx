// The one NIfTI header reader of the file roads: both header versions, both byte orders, a single
// file or a header beside its voxels, plain or gzip-compressed; and the length of what follows.
#include "workspace/NiftiHeader.h"

#include <gtest/gtest.h>

#include "../testing/NiftiFiles.h"
#include "../testing/TestSupport.h"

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
        kelvix::NiftiFile file(scratch / name);
        ASSERT_TRUE(file.Header());
        const kelvix::NiftiHeader & h = *file.Header();
        const bool                  single = kind.rfind(".nii", 0) == 0;
        EXPECT_EQ(h.version, version);
        EXPECT_EQ(h.swapped, bigEndian); // this machine is little-endian
        EXPECT_TRUE(h.nifti);
        EXPECT_EQ(h.singleFile, single);
        EXPECT_EQ(h.voxOffset, single ? (version == 1 ? 352u : 544u) : 0u);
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
        // The 256 voxel bytes, counted on from the header in the pass that read it, or in the .img;
        // no further than asked.
        const std::string gz = kind.size() > 4 ? ".gz" : "";
        const std::string data =
          single ? scratch / name
                 : scratch / ("v" + std::to_string(version) + (bigEndian ? "big" : "little")) + ".img" + gz;
        EXPECT_EQ(single ? file.CountBytes(h.voxOffset, 1000) : kelvix::NiftiFile(data).CountBytes(0, 1000), 256u);
        EXPECT_EQ(kelvix::NiftiFile(data).CountBytes(h.voxOffset, 100), 100u);
      }

  // An Analyze header has the NIfTI-1 layout without a magic; other files have no header at all.
  t.bigEndian = false;
  kelvixtest::WriteNifti(scratch / "analyze.hdr", t, 1);
  std::string bytes = kelvixtest::ReadFile(scratch / "analyze.hdr");
  bytes.replace(344, 4, std::string(4, '\0'));
  kelvixtest::WriteFile(scratch / "analyze.hdr", bytes);
  kelvixtest::WriteFile(scratch / "notes.txt", std::string(600, 'x'));
  kelvix::NiftiFile analyze(scratch / "analyze.hdr");
  ASSERT_TRUE(analyze.Header());
  EXPECT_FALSE(analyze.Header()->nifti);
  EXPECT_FALSE(analyze.Header()->singleFile);
  EXPECT_FALSE(kelvix::NiftiFile(scratch / "notes.txt").Header());
  EXPECT_FALSE(kelvix::NiftiFile(scratch / "missing.nii").Header());
}
