// What a DICOM file must hold before GDCM's image reader sees it.
//
// GDCM, as the toolkit links it, keeps its assertions: a slice with Samples per Pixel 2, a Bits
// Allocated of 12, a palette without its tables, a Rescale Intercept without a Rescale Slope (in an
// MR image) or a tag stored with a value representation that is not its own ends the whole program
// inside GDCM, and a series whose files cannot be ordered by position and lack an Instance Number
// makes GDCM's instance-number sort read past its list. Its image reader is reached from the
// toolkit's DICOM plug-in (reading, and asking whether it can read a file) and from the series
// file-name generator, which hands every file of the folder to it. These checks read the header with
// GDCM's data-set reader alone, which interprets nothing, and refuse what GDCM's image reader does
// not support, naming the file, the tag and its value.
//
// They also measure the pixel data against what the header declares as stored (rows, columns,
// frames, samples and bits allocated): GDCM hands out the missing voxels of a file cut short as
// whatever its buffer held. Each frame of compressed pixel data is held against the header before
// GDCM's codecs decode it (DICOMFrames.h).
//
// GDCM's data-set reader itself asserts on some damaged files (a meta information group or an element
// that ends before its length says: the element walk names those first), and it sets aside the length
// an element declares before it finds the file shorter. The checks read the headers in the process that
// asks for them, naming each file as they open it (ReadingProcess::NoteFile); in a reading process each
// under an address-space bound that turns a damaged length into a failed allocation at once (not under
// AddressSanitizer, whose allocator would end the process; nor in a process that is not a reading
// process, whose other threads the bound would fail). What they do not foresee ends the process:
// the reading process (formats/itkReadingProcess.h), which that ends for one read alone, is the one
// containment.
#ifndef itkDICOMSliceCheck_h
#define itkDICOMSliceCheck_h

#include <cstddef>
#include <string>
#include <vector>

namespace itk
{
class DICOMSliceCheck
{
public:
  enum class Verdict
  {
    NotDICOM, // GDCM's data-set reader cannot read the file: the plug-in reports it as it does
    Readable, // GDCM's image reader may have it
    Refused   // `problem` says why
  };

  // The verdict on one file.
  static Verdict
  Examine(const std::string & fileName, std::string & problem);

  // Raises itk::ExceptionObject with the description of a refused file, and "<file> is not a DICOM
  // file, or it is damaged" for one GDCM cannot read; readable files pass.
  static void
  CheckFile(const std::string & fileName);

  // What the toolkit's plug-in looks for before it hands a file to GDCM: "DICM" at byte 128 (or 0), or
  // a file that starts with an element of group 0002 or 0008.
  static bool
  HasDICOMSignature(const std::string & fileName);

  // How the toolkit's series file-name generator orders the first series of a folder, and so how the
  // checks take it: by position along the slice normal (a volume: slices that share a position are
  // refused, naming them; a series none of whose slices carries a position, as Secondary Capture images
  // do not, by Instance Number, and one slice without a position among slices with one is refused), or,
  // as for a DWI series whose channels share their positions, by Instance Number (0020,0013). A volume's
  // slices are stacked along their normal: a series stacked at a tilt (a CT gantry tilt) is refused,
  // naming the tilt. Where the
  // order falls to Instance Number, a series in which some files carry one and others do not is refused
  // (GDCM's sort would read a number the file does not hold); one in which none does is taken in the
  // order of the file names, as the generator takes it.
  enum class SeriesOrder
  {
    ByPosition,
    ByInstanceNumber
  };

  // One series of a folder, as the generator groups the files (by GDCM's series identifier).
  struct Series
  {
    std::string identifier;  // GDCM's series identifier, as the generator lists it
    std::string number;      // Series Number (0020,0011) of its first file, "" when it has none
    std::string description; // Series Description (0008,103E) of its first file, "" when it has none
    std::size_t files = 0;
  };

  // A DICOM folder as the checks found it. The folder is listed once: the read reads the files named
  // here, and a file gone by then is named, not left out.
  struct Folder
  {
    std::string              folder;
    std::vector<Series>      series;    // in the generator's order; the first is the one read
    std::vector<std::string> fileNames; // the first series' files, in the order the generator gives them
    // What a DICOMDIR of the folder lists: the sub-folders of its images, or, when they lie in the folder
    // itself, their files.
    std::vector<std::string> dicomdirFolders, dicomdirFiles;

    // "The DICOM folder <folder> holds 3 series; the first (series 1 \"Localizer\", 3 files) is the one
    // read": empty for a folder of one series.
    std::string
    SeriesNote() const;

    // `refusal` of the series read, with SeriesNote before it when the folder holds several series.
    std::string
    Refusal(const std::string & refusal) const;

    // "No DICOM series in <folder>", and what a DICOMDIR in it lists.
    std::string
    NoSeries() const;
  };

  // Before the first series of `folder` is read: every file of it (not of its sub-folders) listed once,
  // each opened (a file that cannot be read is refused: it may be a slice) and checked as Examine checks
  // one, and a file the generator would leave out of its series without a word refused (one that bears
  // the DICOM signature but that GDCM cannot read, one cut short before its signature is whole: named
  // .dcm or .ima, or holding the first letters of it); DICOM objects without an image (a DICOMDIR, a
  // structured report) are left out, as the generator leaves them out. Images without a Series Instance
  // UID beside images with one are refused, naming both (the generator would read them first, in place
  // of the series they may belong to). The series the generator takes first (by GDCM's series
  // identifier, with the series details or without) must be of one size (with every image of its Series
  // Instance UID), one orientation and one pixel spacing, and is checked for the order it needs
  // (SeriesOrder). Slices of one Series Instance UID that GDCM's series details set apart for a detail
  // written otherwise (a Slice Thickness of "2.50" and "2.5", a Series Number of "09" and "9", or none)
  // are taken as one series, and checked as one. Raises itk::ExceptionObject
  // naming the file or files and the cause (with Folder::SeriesNote before it when the folder holds
  // several series). In a reading process, says each file it opens (ReadingProcess::NoteFile) and how
  // far it has come (ReadingProcess::NoteProgress).
  static Folder
  CheckFolder(const std::string & folder, bool seriesDetails, SeriesOrder order);

  // The words for the toolkit's DICOM plug-in failing to read a file the checks passed, from the
  // plug-in's `description`: "<file> is a damaged DICOM file: its pixel data cannot be decoded" for
  // compressed pixel data GDCM's codecs stop on; for a file its image reader refuses, "<file> holds no
  // image: it is a DICOM object of the kind \"Basic Text SR Storage\"" (a DICOMDIR, a report...) or
  // "<file> is a damaged DICOM file: GDCM cannot read its image"; an empty text for any other failure.
  static std::string
  ReadFailure(const std::string & fileName, const std::string & description);

  // A description of the toolkit without its class and object address ("ITK ERROR: GDCMImageIO(0x...): ").
  static std::string
  ToolkitCause(const std::string & description);

  DICOMSliceCheck() = delete;
};

} // namespace itk

#endif
