// The geometry a file gives the image the workstation's reader makes of it.
#ifndef itkKelvixFileGeometry_h
#define itkKelvixFileGeometry_h

#include "itkImageIOBase.h"

#include <vector>

namespace itk
{
// A plug-in that describes a file with fewer axes than the file itself names (a volume of one slice
// described as a two-dimensional image) keeps the file's spacing and origin along every axis it names,
// as std::vector<double>, under these keys of its dictionary. The workstation's reader gives those
// values to the image's extra axes instead of the toolkit's spacing 1 and origin 0.
constexpr const char * KelvixFileSpacingKey = "Kelvix_FileSpacing";
constexpr const char * KelvixFileOriginKey = "Kelvix_FileOrigin";

// An image's size, spacing and origin along each of its axes and its direction matrix, whose column c
// is the direction of axis c in world space, stored row by row (direction[row * axes + column]).
struct KelvixFileGeometry
{
  std::vector<SizeValueType> size;
  std::vector<double>        spacing;
  std::vector<double>        origin;
  std::vector<double>        direction;
};

// The geometry the workstation's reader gives an image of `dimension` axes read through `io`, whose
// image information has been read: the file's own along the axes it has, its spacing as written (the
// reader turns a negative spacing into a flipped direction). Axes the file does not have are one voxel
// deep, with the file's own spacing and origin for them when its plug-in kept those (the keys above),
// else spacing 1 and origin 0, and the identity direction; a file with more axes than the image keeps
// the toolkit's default directions.
KelvixFileGeometry
FileGeometryOf(const ImageIOBase & io, unsigned int dimension);
} // namespace itk

#endif
