#ifndef KELVIX_FORMATS_VTKSTRUCTUREDPOINTSIMAGEIO_H
#define KELVIX_FORMATS_VTKSTRUCTUREDPOINTSIMAGEIO_H

// Legacy VTK images (structured points) as the file roads read them (internal to the library): the
// toolkit's VTK image plug-in, the grid's spacing and origin read whole from the header
// (VTKImageHeaderWords.h) on every axis the file names. The plug-in describes a file of one slice
// (DIMENSIONS 3 2 1) as a two-dimensional image and drops its third spacing and origin, so that the
// slice became a volume at z 0, 1 mm thick, where the same slice as NRRD or MetaImage keeps them: they
// are kept for the workstation's reader (KelvixFileSpacingKey, KelvixFileOriginKey), as the tensor
// plug-in keeps them.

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

protected:
  VTKStructuredPointsImageIO() = default;
  ~VTKStructuredPointsImageIO() override = default;
};
} // namespace itk

#endif
