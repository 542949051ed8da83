#ifndef KELVIX_FORMATS_CLICKEDPOINTSFILE_H
#define KELVIX_FORMATS_CLICKEDPOINTSFILE_H

// The clicked-points file of the slice viewers: text, one point a line, "x y z value class", written
// in the C locale and read back whatever the process locale. No window is involved: the viewers' load
// and save (and the fuzz target of the points road) call these.

#include "formats/BlockReader.h"

#include <cstddef>
#include <list>
#include <string>

//! A point clicked in a slice view, in continuous voxel coordinates.
struct ClickedPoint
{
  float  x = 0;
  float  y = 0;
  float  z = 0;
  double value = 0;
  int    classValue = 0;

  ClickedPoint() = default;
  ClickedPoint(float px, float py, float pz, double v, int c)
      : x(px)
      , y(py)
      , z(pz)
      , value(v)
      , classValue(c)
  {}
};

namespace kelvix
{
// The most points a points file may give. A viewer keeps its points in a list (about 64 bytes a
// point) that it walks at every redraw; 2^24 points, the voxels of a 256 x 256 x 256 volume, take a
// gigabyte of it. A file with more was not saved from a viewer, and reading it whole would take the
// workstation's memory.
constexpr std::size_t MaximumClickedPoints = std::size_t{ 1 } << 24;

// What a points file gave.
struct ClickedPointsRead
{
  // The points, newest first as a viewer keeps them: the file's last point at the front.
  std::list<ClickedPoint> newestFirst;
  // Empty when a point was read; otherwise why none was, in the user's words (the file does not
  // exist, is a link to nothing or a loop of links, is empty, its first line is not a point).
  std::string nothingRead;
};

// Reads the points file. Per line four fields each ended by a single blank and a fifth ended by the
// line feed (or the end of the file); a field holds at most nine characters. The first four are
// decimal numbers (unparsable text reads as 0) kept as floats, the fifth a decimal integer. A field
// longer than nine characters, or the end of the file inside a line, ends reading: the points read
// before stay. The file is read a megabyte at a time, `goingOn` told after each (and before the
// first). Raises itk::ExceptionObject, naming the file, its size and the bound, when it holds more
// than `maximum` points (having read no more than that), and itk::ProcessAborted when `goingOn`
// stops it.
ClickedPointsRead
ReadClickedPoints(const std::string & fileName,
                  const ReadGoingOn & goingOn = nullptr,
                  std::size_t         maximum = MaximumClickedPoints);

// Writes one line per point in list order, numbers in the default notation with six significant
// digits and the class as a decimal integer; false when the file cannot be written.
bool
WriteClickedPoints(const std::string & fileName, const std::list<ClickedPoint> & points);
} // namespace kelvix

#endif
