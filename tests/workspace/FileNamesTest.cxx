// File names without any window: directory and name parts, chooser patterns, the format row a name
// selects in the input windows, and the DWI window's NRRD rule.
#include "workspace/FileNames.h"

#include <gtest/gtest.h>

#include <string>

// Each case pairs a path with the directory and name parts it should split into: a bare name gets
// "." as its directory, a name straight under the root gets "", and a trailing slash leaves the
// name empty.
TEST(FileNames, PathsSplitIntoDirectoryAndName)
{
  struct Case
  {
    const char * path;
    const char * directory;
    const char * name;
  } cases[] = {
    { "/a/b/c.mhd", "/a/b", "c.mhd" }, { "a/b", "a", "b" },     { "/c.mhd", "", "c.mhd" },
    { "c.mhd", ".", "c.mhd" },         { "/a/b/", "/a/b", "" }, { "", ".", "" },
  };
  for (const Case & c : cases)
  {
    EXPECT_EQ(kelvix::DirectoryPart(c.path), c.directory) << c.path;
    EXPECT_EQ(kelvix::FileNamePart(c.path), c.name) << c.path;
  }
  // Long names need no buffer of the caller's size.
  EXPECT_EQ(kelvix::FileNamePart("/d/" + std::string(500, 'x') + ".nrrd").size(), 505u);
}

// The cases expect braces to hold alternatives split by a comma or a bar and to match ignoring
// case ("scan.MHD" against "*.{mha,mhd}"), while a bracket class keeps case ("aBc" fails
// "a[a-c]c"); "x" fails "*.{x}" for want of a dot.
TEST(FileNames, ChooserPatternsMatchAsTheChooserFiltersDo)
{
  struct Case
  {
    const char * name;
    const char * pattern;
    bool         matches;
  } cases[] = {
    { "scan.MHD", "*.{mha,mhd}", true },
    { "scan.mhd", "*.{MHA,MHD}", true },
    { "x.vols", "*.{VOL}", false },
    { "x.raw.gz", "*.{raw*}", true },
    { "x.nii.gz", "*.{nii,nii.gz}", true },
    { "x.nii.gz", "*.{nii}", false },
    { "a.b/c", "*.{b}", false },
    { "x", "*.{x}", false },
    { ".x", "*.{x}", true },
    { "a.y", "*.{x|y}", true },
    { "a.", "*.{b,}", true },
    { "a", "*", true },
    { "abc", "a[a-c]c", true },
    { "aBc", "a[a-c]c", false },
    { "a-b", "a[!x]b", true },
    { "axb", "a[^x]b", false },
    { "a]c", "a[]]c", true },
    { "a*b", "a\\*b", true },
    { "acb", "a\\*b", false },
    { "ab", "a?", true },
    { "a", "a?", false },
    { "ab", "{a,ab}b", true },
    { "abab", "{a{b,c}}*", true },
    { "a.vtk", "*.{vtk}", true },
  };
  // The name and pattern go into the failure message so that a failing case can be told apart from
  // the many others.
  for (const Case & c : cases)
    EXPECT_EQ(kelvix::FileNameMatches(c.name, c.pattern), c.matches) << c.name << " ~ " << c.pattern;
}

TEST(FileNames, FormatRowsFollowTheExtensionLists)
{
  // The extension lists are copied into arrays of std::string, the form FormatRowFromFileName is
  // given here together with a count.
  std::string scalar[kelvix::NumberOfScalarFormatExtensions];
  for (unsigned i = 0; i < kelvix::NumberOfScalarFormatExtensions; ++i)
    scalar[i] = kelvix::ScalarFormatExtensions[i];
  std::string tensor[kelvix::NumberOfTensorFormatExtensions];
  for (unsigned i = 0; i < kelvix::NumberOfTensorFormatExtensions; ++i)
    tensor[i] = kelvix::TensorFormatExtensions[i];
  struct Case
  {
    const char * name;
    bool         tensorWindow;
    int          row; // -1 none
  };
  // The expected row is the index of the matching extension entry, or -1 when none matches;
  // "x.raw.mhd" takes row 0, the same row as "scan.MHD".
  const Case cases[] = {
    { "/data/scan.MHD", false, 0 },  { "/data/x.vol", false, 1 },    { "/data/x.nii.gz", false, 9 },
    { "/data/x.rawdata", false, 2 }, { "/data/x.raw.gz", false, 2 }, { "/data/x.raw.mhd", false, 0 },
    { "/data/x.vols", false, -1 },   { "/data/x.flt", false, -1 },   { "/data/x.ush", false, -1 },
    { "/a.b/c.jpeg", false, 3 },     { "c.TIF", false, 5 },          { "d.ima", false, 6 },
    { "e.png", false, 4 },           { "f.vtk", false, 7 },          { "g.nhdr", false, 8 },
    { "/data/t.nrrd", true, 1 },     { "/data/t.vtk", true, 0 },     { "/data/t.mhd", true, -1 },
  };
  for (const Case & c : cases)
    EXPECT_EQ(c.tensorWindow ? kelvix::FormatRowFromFileName(c.name, tensor, 2)
                             : kelvix::FormatRowFromFileName(c.name, scalar, kelvix::NumberOfScalarFormatExtensions),
              c.row)
      << c.name;
}

// The cases expect "/d/set.nrrd/IM1" to count as NRRD though its own name has no dot, as "a.nhdrx"
// and ".nrrd" do, while "a.NHDR" and "x.nrrd.gz" do not.
TEST(FileNames, DWINamesAreNrrdByTheirLastExtension)
{
  struct Case
  {
    const char * name;
    bool         nrrd;
  } cases[] = {
    { "/d/a.nhdr", true },  { "/d/a.nrrd", true },       { "/d/a.NHDR", false }, { "/d/IM0001.dcm", false },
    { "/d/a.nhdrx", true }, { "/d/set.nrrd/IM1", true }, { "/d/IM1", false },    { ".nrrd", true },
    { "", false },          { "x.nrrd.gz", false },
  };
  for (const Case & c : cases)
    EXPECT_EQ(kelvix::IsNrrdDWIFileName(c.name), c.nrrd) << c.name;
}
