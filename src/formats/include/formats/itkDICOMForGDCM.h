// A DICOM file handed to GDCM as one copy in memory, made once a read, read as the field's tools read
// it. Nothing here checks the file: the DICOM checks (itkDICOMSliceCheck.h) have passed it before GDCM
// is handed it.
#ifndef itkDICOMForGDCM_h
#define itkDICOMForGDCM_h

#include <memory>
#include <optional>
#include <string>

namespace itk
{
class FailedAllocations;
class ImageIOBase;

// GDCM reads a DICOM file whole twice in a read, for its description and then for its values, opening
// it by its name each time: a file saved over in between (another program's new copy renamed over the
// name) would have GDCM write the values of one version into a buffer the other's description sized.
// So GDCM is never handed a file by its name. The first time a read asks for it (the registry's question
// whether the plug-in reads it, or its description), the file is held by the descriptor the read opens
// it by, under a read lease that holds back another program's open of it to write to it, and watched for
// writes (itkFrozenFile.h): where GDCM reads it as it is, GDCM reads the file held,
// through /proc/self/fd, until its values are read (FilesOfARead: a read that ends lets go of what it
// held), so that the description and the values come from the one file the read began with; a write to
// it since it was held refuses the read in the rule's words before GDCM reads its values, and once it
// has. The rule of the read still compares the file at its name, and refuses it if it changed meanwhile.
//
// Where GDCM would not read the file as the field's tools read it, GDCM reads a copy of it in a memory
// file, made as the file is first held, that holds the file as they read it:
// - without the zeros that pad it after its data set. GDCM's image reader takes four zeros or more
//   after the last element for elements of tag (0000,0000), and stops on what is left when they are
//   not a whole number of such elements (4 to 7 zeros, 12 to 15, 20...): the program ends, or the file
//   is refused;
// - with each frame of its compressed pixel data in one fragment. DICOM lets a frame run over several
//   fragments; GDCM's JPEG codec stops on one whose header does (or asserts), and its JPEG-LS and RLE
//   codecs on an image of several frames whose frames do;
// - with samples of a stored-bits layout GDCM stops on or reads wrong as it reads them rightly
//   (DICOMStoredBits.h): all their bits stored, each sample narrowed to the bits the file stores (the
//   bits above cleared, or copies of the sign bit), and MONOCHROME1 samples already inverted, as
//   MONOCHROME2, in the file's own uncompressed samples (in the data set's byte order, a word of the
//   pixel data at a time) or RLE segments; 16-bit samples of a big-endian data set written as bytes (OB,
//   UN) marked as the words they are (OW). 8-bit samples of fewer bits stored in a JPEG or JPEG-LS stream,
//   which the copy cannot narrow, are declared of all 8 bits and narrowed once GDCM has decoded them
//   (Decoded).
// The copy is made from the bytes of the file GDCM reads, taken once (itkFrozenFile.h): up to the end of
// its data set, the zeros after it never copied, within the memory a read may take. It is walked and
// edited as it was taken. A copy is also what GDCM reads where no watch can be set. Either is taken only
// of the file the read began with, in the state the read first found it in (before its checks read it):
// a file changed since is refused then, in the rule's words. Where neither can be made (memory,
// descriptors or the file-size limit run out, no /proc to name it by, a layout the copy would have to
// change that it cannot, a file that no longer reads as the checks passed it), the read is refused,
// naming the file and the cause: GDCM never reads the file by its name.
class DICOMForGDCM
{
public:
  // For a file GDCM is to open by its name: FileName() is the name to give it. Raises in the rule's
  // words where the read has held the file since an earlier description, and it was written to since, or another
  // program opened it to write to it.
  explicit DICOMForGDCM(const std::string & fileName);
  // For the file of the GDCM plug-in `io`, whose file name is the copy's while this lives.
  explicit DICOMForGDCM(ImageIOBase & io);
  ~DICOMForGDCM();
  DICOMForGDCM(const DICOMForGDCM &) = delete;
  DICOMForGDCM &
  operator=(const DICOMForGDCM &) = delete;
  DICOMForGDCM(DICOMForGDCM &&) = delete;
  DICOMForGDCM &
  operator=(DICOMForGDCM &&) = delete;

  const std::string &
  FileName() const;

  // GDCM has decoded the file's values into `buffer` (as the plug-in given to the constructor describes
  // them): keeps the samples it decoded from a compressed stream to their bits stored where the copy could
  // not (DICOMStoredBits.h), through the rescale (Rescale Slope and Intercept) the plug-in applied.
  void
  Decoded(void * buffer) const;

  // Whether an allocation has failed since this was made: GDCM, asked whether it reads the file, says
  // it does not where it could not set memory aside to read it.
  bool
  AllocationFailed() const;

  // "<file> could not be read: the DICOM reader needed <needs> more for its volume, beyond the <bound> of
  // memory a read may take, so the file is damaged or too large", the reader program's words for a volume
  // beyond its bound, for the DICOM file `fileName` that the read under way has handed to GDCM: where an
  // allocation failed while GDCM read it (under a DICOMForGDCM of it), or where the caller `saw` one of the
  // read's own fail (its volume). GDCM's image reader takes an allocation it cannot make for a file it
  // cannot read, and says no more; the checks found the read within the bound, so the process held more
  // than they counted. The need is counted as the checks count it, from the pixel module and the pixel
  // data GDCM reads. Empty otherwise, and outside a read.
  static std::string
  BeyondTheReadsMemory(const std::string & fileName, bool saw);

  // GDCM has read the file's values: raises in the rule's words where the file it read, held, was written
  // to meanwhile; the read lets go of what GDCM read (a file described again after this is taken again).
  void
  ValuesRead();

  // One for the toolkit's own GDCM plug-in, which the callers of the workstation's readers may choose;
  // none for any other (the workstation's DICOM plug-ins see to it themselves).
  static std::optional<DICOMForGDCM>
  ForTheToolkitsPlugIn(ImageIOBase & io);

  class MemoryFile;

private:
  ImageIOBase *                      m_IO = nullptr;
  std::string                        m_FileName; // the file's own name
  std::shared_ptr<MemoryFile>        m_Copy;
  std::unique_ptr<FailedAllocations> m_Allocations; // failed while GDCM reads the file
};
} // namespace itk

#endif
