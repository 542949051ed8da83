// Reads the slices of one DICOM series, in the order given, into one volume: what the "DICOM Series"
// road and the DICOM DWI reader stack. The files come from the folder's check
// (formats/itkDICOMSliceCheck.h), which lists the folder once; the read opens each file again and names
// one that has gone since, or that the toolkit's plug-in fails on, instead of leaving it out.
//
// The toolkit's series reader stacks slices along the first axis after their last one wider than a
// pixel: slices of one row would be laid along their columns' direction, slices of one pixel along
// their rows'. This reader lays every series' slices along the slice axis, as it lays slices of
// 2 x 2 pixels or more: size (columns, rows, files), the first slice's origin, spacing and direction,
// and the step between the first and the last slice as the slice spacing. GDCM's warnings on the slices
// stay quiet.
#ifndef itkDICOMSeriesReader_h
#define itkDICOMSeriesReader_h

#include "itkGDCMImageIO.h"
#include "itkImage.h"
#include "itkImageSeriesReader.h"

namespace itk
{

// The toolkit's GDCM plug-in, which says each file it opens (ReadingProcess::NoteFile: a reading process
// that dies is said to have died on that slice) and raises, for a file it cannot read, the words of
// DICOMSliceCheck::ReadFailure, or "Cannot read <file>: " and the toolkit's cause: the series reader
// says what failed, not in which file. A file gone since the folder was listed is named as gone.
class DICOMSliceImageIO : public GDCMImageIO
{
public:
  ITK_DISALLOW_COPY_AND_MOVE(DICOMSliceImageIO);
  using Self = DICOMSliceImageIO;
  using Superclass = GDCMImageIO;
  using Pointer = SmartPointer<Self>;
  using ConstPointer = SmartPointer<const Self>;
  itkNewMacro(Self);
  itkTypeMacro(DICOMSliceImageIO, GDCMImageIO);

  void
  ReadImageInformation() override;
  void
  Read(void * buffer) override;

protected:
  DICOMSliceImageIO() = default;
  ~DICOMSliceImageIO() override = default;

private:
  // Names the file the read opens now; raises when it has gone.
  void
  Opening() const;
};

class DICOMSeriesReader : public ImageSeriesReader<Image<float, 3>>
{
public:
  ITK_DISALLOW_COPY_AND_MOVE(DICOMSeriesReader);
  using Self = DICOMSeriesReader;
  using Superclass = ImageSeriesReader<Image<float, 3>>;
  using Pointer = SmartPointer<Self>;
  using ConstPointer = SmartPointer<const Self>;
  itkNewMacro(Self);
  itkTypeMacro(DICOMSeriesReader, ImageSeriesReader);

  // Whether the plug-in puts GDCM's private tags into each slice's meta data (the DWI reader's
  // diffusion tags are private).
  void
  SetLoadPrivateTags(bool load);

protected:
  DICOMSeriesReader();
  ~DICOMSeriesReader() override = default;

  void
  GenerateOutputInformation() override;
  void
  GenerateData() override;

private:
  DICOMSliceImageIO::Pointer m_SliceIO;
};

} // namespace itk

#endif
