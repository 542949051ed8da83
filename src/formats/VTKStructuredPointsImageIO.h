#ifndef KELVIX_FORMATS_VTKSTRUCTUREDPOINTSIMAGEIO_H
#define KELVIX_FORMATS_VTKSTRUCTUREDPOINTSIMAGEIO_H

// Legacy VTK images (structured points) as the file roads read them (internal to the library): the
// toolkit's VTK image plug-in, the grid's spacing and origin read whole from the header
// (VTKImageHeaderWords.h) on every axis the file names. The plug-in describes a file of one slice
// (DIMENSIONS 3 2 1) as a two-dimensional image and drops its third spacing and origin, so that the
// slice became a volume at z 0, 1 mm thick, where the same slice as NRRD or MetaImage keeps them: they
// are kept for the workstation's reader (KelvixFileSpacingKey, KelvixFileOriginKey), as the tensor
// plug-in keeps them.
//
// The plug-in takes the first array of the file for its point data, also one of its cell data, which
// VTK's writer may put first: the values are then read from the point data, where the header walk
// found them (VTKImageHeader::pointDataOffset), described by the line that declares them.

#include "VTKImageHeaderWords.h"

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

  // Refuses (itk::Refuse) a header whose lines the plug-in would stop on or misread
  // (VTKImageFileCheck::HeaderFault); otherwise the plug-in's description with the header's spacing
  // and origin.
  void
  ReadImageInformation() override;

  // Where the values read begin: after the line that declares the point data (and its LOOKUP_TABLE).
  SizeType
  GetHeaderSize() const override
  {
    return m_PointDataOffset != 0 ? m_PointDataOffset : Superclass::GetHeaderSize();
  }

  // Whether the values read are the file's colour scalars (COLOR_SCALARS), a picture's channels.
  bool
  HoldsColourScalars() const
  {
    return m_ColourScalars;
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
  // Describes the values as the plug-in describes those of the array that `line` (in lower case)
  // declares.
  void
  DescribeValues(const std::string & line);

  bool           m_ColourScalars = false;
  SizeType       m_PointDataOffset = 0;
  VTKImageHeader m_Header;
};
} // namespace itk

#endif
