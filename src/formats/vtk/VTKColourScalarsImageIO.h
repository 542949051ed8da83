#ifndef KELVIX_FORMATS_VTKCOLOURSCALARSIMAGEIO_H
#define KELVIX_FORMATS_VTKCOLOURSCALARSIMAGEIO_H

// Colour scalars of an ASCII structured-points file (internal to the library). VTK's legacy writer
// stores 8-bit values there as fractions (value / 255, a label 33 as 0.129412), and its reader makes
// them 8-bit values again; the toolkit's VTK image plug-in hands out the fractions as they stand, 255
// times too small, and label roads refuse them as no labels. This plug-in reads them as VTK does.

#include "vtk/VTKStructuredPointsImageIO.h"

namespace itk
{
// The VTK image plug-in of the file roads (VTKStructuredPointsImageIO) for a file whose point data are
// ASCII COLOR_SCALARS: the same header, 8-bit components, each the value VTK's reader makes of the
// file's number f, 255 f + 0.5 truncated. A number outside what that makes an 8-bit value of (from 0 to 1, give or take
// half a step), or a word that is no number, stops the read naming the voxel.
class VTKColourScalarsImageIO : public VTKStructuredPointsImageIO
{
public:
  ITK_DISALLOW_COPY_AND_MOVE(VTKColourScalarsImageIO);
  using Self = VTKColourScalarsImageIO;
  using Superclass = VTKStructuredPointsImageIO;
  using Pointer = SmartPointer<Self>;
  using ConstPointer = SmartPointer<const Self>;
  itkNewMacro(Self);
  itkTypeMacro(VTKColourScalarsImageIO, VTKStructuredPointsImageIO);

  void
  ReadImageInformation() override;

  void
  Read(void * buffer) override;

protected:
  VTKColourScalarsImageIO() = default;
  ~VTKColourScalarsImageIO() override = default;
};
} // namespace itk

#endif
