// The checks every road that reads a legacy VTK image file (structured points) with the toolkit's VTK
// image plug-in makes, in the three places the plug-in needs them.
//
// The plug-in reads the first lines of a .vtk file when the registry asks it whether it can read the
// file, and stops in words the user does not know ("Premature EOF in reading a line") on a file cut
// short, or on one whose lines end in carriage returns alone, which it reads as one line; a value type
// longer than its buffer of 256 bytes crashes it. It keeps the dimensions unsigned (-2 passes for a
// large size), skips POINT_DATA and reads as many points as the grid has, dropping the rest or
// reading past them; a spacing that is not a finite number makes the toolkit's matrix library abort
// the program when the reader places the volume. It takes what a number of the header begins with
// (2 of "2,5"), drops the third spacing and origin of a single slice, and hands out ASCII colour
// scalars as the fractions VTK's writer stores them as, 255 times too small.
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
  // Why the plug-in stops on the header of `fileName` up to its point data (read line by line as it
  // reads it), in the user's words, naming the file; empty when nothing in it stops the plug-in. For a
  // registry that failed asking about the file.
  static std::string
  HeaderFault(const std::string & fileName);

  // Before `plugin`, the toolkit's VTK image plug-in, reads the header of `fileName`: refuses
  // (itk::Refuse) what HeaderFault finds, and replaces `plugin` by the file roads' own, which keeps
  // the header's spacing and origin on every axis the file names and reads ASCII colour scalars as VTK
  // does when the file holds them. A plug-in of the file roads is left as it is.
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
