// The checks every road that reads a legacy VTK image file (structured points) with the toolkit's VTK
// image plug-in makes, in the three places the plug-in needs them.
//
// The plug-in reads the first lines of a .vtk file when the registry asks it whether it can read the
// file, and stops in words the user does not know ("Premature EOF in reading a line") on a file cut
// short, or on one whose lines end in carriage returns alone, which it reads as one line. Its own parse of
// the header is never run: the file roads' plug-in describes the volume from the header walk
// (VTKImageHeaderWords.h), which reads every number whole, keeps the third spacing and origin of a single
// slice and takes the array VTK's reader takes. The plug-in only reads the values, as many as the grid
// has: the grid and the point data must count the same points, and the values must be there. A spacing
// that is not a finite number makes the toolkit's matrix library abort the program when the reader
// places the volume. The plug-in hands out ASCII colour scalars as the fractions VTK's writer stores them
// as, 255 times too small.
#ifndef itkVTKImageFileCheck_h
#define itkVTKImageFileCheck_h

#include "itkImageIOBase.h"

#include <string>

namespace itk
{

class VTKImageIO;

class VTKImageFileCheck
{
public:
  // Why the header of `fileName` up to its point data is refused (walked line by line as VTK's reader
  // walks it), in the user's words, naming the file; empty when nothing in it is. For a registry that
  // failed asking about the file.
  static std::string
  HeaderFault(const std::string & fileName);

  // Before `plugin`, the toolkit's VTK image plug-in, describes `fileName`: refuses (itk::Refuse) what
  // HeaderFault finds, and replaces `plugin` by the file roads' own, which describes the file from the
  // header walk and reads ASCII colour scalars as VTK does when the file holds them. A plug-in of the
  // file roads is left as it is.
  static void
  CheckBeforeTheHeader(const std::string & fileName, ImageIOBase::Pointer & plugin);

  // For a legacy VTK file that no image plug-in takes: what kind of data set it holds, when its
  // DATASET line names one that is no image ("<file> is a VTK file of a rectilinear grid
  // (DATASET RECTILINEAR_GRID), not an image ..."). Empty when it is no legacy VTK file or names no
  // such kind.
  static std::string
  DataSetKindFault(const std::string & fileName);

  // After `io` read the header of `fileName`, before any voxel is read: the spacing is made of finite
  // numbers other than 0 and the origin of finite numbers (along every axis the file names), the header's DIMENSIONS
  // are positive and count the points its POINT_DATA gives, and the voxel data after the header are as long as it
  // declares (bytes in a binary file, one word a value in an ASCII one); the line after them is no second
  // POINT_DATA and no line of the grid, on which VTK's reader stops. Refuses (itk::Refuse) naming the file
  // and the cause.
  static void
  CheckAfterTheHeader(const std::string & fileName, VTKImageIO & io);
};

} // namespace itk

#endif
