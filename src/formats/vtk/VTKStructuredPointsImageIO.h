#ifndef KELVIX_FORMATS_VTKSTRUCTUREDPOINTSIMAGEIO_H
#define KELVIX_FORMATS_VTKSTRUCTUREDPOINTSIMAGEIO_H

// Legacy VTK images (structured points) as the file roads read them (internal to the library): the
// header walked as VTK's reader walks it (VTKImageHeaderWords.h) describes the volume, its grid, spacing
// and origin on every axis the file names, and the array whose values are read and where they begin; the
// toolkit's VTK image plug-in then reads the values from there, as the walk described them. The plug-in's
// own parse of the header is never run: it searched every line for its words anywhere in it (a FIELD
// array named "cell_scalars" stopped it, or moved it to other values), and on a line of one such word
// took its value type from memory it never wrote. A file of one slice (DIMENSIONS 3 2 1) is a
// two-dimensional image, as the toolkit describes one; its third spacing and origin are kept for the
// workstation's reader (KelvixFileSpacingKey, KelvixFileOriginKey), as the tensor plug-in keeps them.

#include "vtk/VTKImageHeaderWords.h"

#include <itkVTKImageIO.h>

namespace itk
{
class VTKStructuredPointsImageIO : public VTKImageIO
{
public:
  ITK_DISALLOW_COPY_AND_MOVE(VTKStructuredPointsImageIO);
  using Self = VTKStructuredPointsImageIO;
  using Superclass = VTKImageIO;
  using Pointer = SmartPointer<Self>;
  using ConstPointer = SmartPointer<const Self>;
  itkNewMacro(Self);
  itkTypeMacro(VTKStructuredPointsImageIO, VTKImageIO);

  // Refuses (itk::Refuse) a header VTK's reader stops on or whose values would be misread
  // (VTKImageFileCheck::HeaderFault); otherwise the walk's description of the file.
  void
  ReadImageInformation() override;

  // Where the values read begin: after the line that declares them (and its LOOKUP_TABLE).
  SizeType
  GetHeaderSize() const override
  {
    return m_PointDataOffset;
  }

  // Whether the values read are the file's colour scalars (COLOR_SCALARS), a picture's channels.
  bool
  HoldsColourScalars() const
  {
    return m_Header.ColourScalars();
  }

  // The header as the walk read it when the description was read (VTKImageHeaderWords.h).
  const VTKImageHeader &
  GetHeader() const
  {
    return m_Header;
  }

protected:
  VTKStructuredPointsImageIO() = default;
  ~VTKStructuredPointsImageIO() override = default;

private:
  // Describes the values as those of the array `values`.
  void
  DescribeValues(const VTKDataArray & values);

  SizeType       m_PointDataOffset = 0;
  VTKImageHeader m_Header;
};
} // namespace itk

#endif
