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
// whatever its buffer held. Compressed pixel data are left to GDCM.
//
// GDCM's data-set reader itself asserts on some damaged files (a meta information group or an element
// that ends before its length says). So the checks, and then the reading the toolkit will do of the
// files that pass them, run first in a child process of the program: a file that stops it is refused,
// named, and the program reads only files the child has read to the end.
#ifndef itkDICOMSliceCheck_h
#define itkDICOMSliceCheck_h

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

  // How the toolkit's series file-name generator will order the first series of a folder: by position
  // along the slice normal (a volume: slices that share a position are refused, naming them; a series
  // none of whose slices carries a position, as Secondary Capture images do not, by Instance Number,
  // and one slice without a position among slices with one is refused), or, as for a DWI series whose
  // channels share their positions, by Instance Number (0020,0013) (a file without one is refused).
  enum class SeriesOrder
  {
    ByPosition,
    ByInstanceNumber
  };

  // Before the series file-name generator reads `folder`: every DICOM file of it (not of its
  // sub-folders) checked as Examine checks one, and a file the generator would leave out of its series
  // without a word refused (one that bears the DICOM signature but that GDCM cannot read, one cut short
  // before its signature is whole: named .dcm or .ima, or holding the first letters of it); DICOM
  // objects without an image (a DICOMDIR, a structured report) are left out, as the generator leaves
  // them out. The series the generator takes first (by GDCM's series identifier, with the series
  // details or without) must be of one size (with every image of its Series Instance UID) and one
  // orientation, and is checked for the order it needs; it is then listed and read as the generator
  // and the plug-in (with private tags or without) will. Raises itk::ExceptionObject naming the file or
  // files and the cause.
  static void
  CheckFolder(const std::string & folder, bool seriesDetails, SeriesOrder order, bool privateTags);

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

  // For the first of `fileNames` the plug-in (with private tags or without) cannot read, ReadFailure's
  // words, or "Cannot read <file>: " and the toolkit's cause; an empty text when it reads them all. The
  // series reader says what failed, not in which file.
  static std::string
  FirstReadFailure(const std::vector<std::string> & fileNames, bool privateTags);

  DICOMSliceCheck() = delete;
};

} // namespace itk

#endif
