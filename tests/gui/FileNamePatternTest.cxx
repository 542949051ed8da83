// The workspace's headless chooser-pattern matcher agrees with FLTK's own on the patterns and names
// the file windows meet.
#include "workspace/FileNames.h"

#include <FL/filename.H>
#include <gtest/gtest.h>

#include <string>

TEST(FileNamePattern, AgreesWithFltkOnChooserPatterns)
{
  // The patterns cover brace alternatives, including nested ones and dotted members such as
  // nii.gz, a character range, a negated class, an escaped star and a bare star.
  const char * patterns[] = {
    "*.{mha,mhd}",
    "*.{raw*}",
    "*.{nii,nii.gz}",
    "*.{VOL}",
    "*.{vtk}",
    "*.{raw,mhd,mha,VOL,jpeg,jpg,tif,tiff,png,vtk,nhdr,flt,vol,vols,volf,ush,chr,char,nii,nii.gz}",
    "*.{raw,mhd,mha,vtk,nhdr,flt}",
    "*",
    "a[a-c]?",
    "[!x]*",
    "x\\*y",
    "{a,b{c|d}}e",
  };
  // The names mix letter case, dots in folder names, the empty name and two-part suffixes, so each
  // pattern feature meets both matching and non-matching names.
  const char * names[] = { "scan.MHD", "scan.mha", "x.raw.gz", "x.rawdata", "brain.nii.gz", "brain.nii",
                           "x.vol",    "x.vols",   "/a.b/c",   "/d/t.vtk",  "acz",          "aBz",
                           "xa",       "ya",       "x*y",      "xzy",       "ae",           "bde",
                           "bce",      "be",       "",         "nii.gz",    "IM0001" };
  // Every pattern is tried with every name, 12 x 23 = 276 checks; the FLTK result is an int, so it
  // is turned into a bool with != 0 before comparing.
  for (const char * pattern : patterns)
    for (const char * name : names)
      EXPECT_EQ(kelvix::FileNameMatches(name, pattern), fl_filename_match(name, pattern) != 0)
        << '"' << name << "\" ~ " << pattern;
}
