#ifndef KELVIX_FORMATS_CLICKEDPOINTSFILE_H
#define KELVIX_FORMATS_CLICKEDPOINTSFILE_H

// The clicked-points file of the slice viewers: text, one point a line, "x y z value class", written
// in the C locale and read back whatever the process locale. No window is involved: the viewers' load
// and save (and the fuzz target of the points road) call these.

#include <list>
#include <string>
#include <vector>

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
// The points of the file, in file order; none when it cannot be opened. Per line four fields each
// ended by a single blank and a fifth ended by the line feed (or the end of the file); a field holds
// at most nine characters. The first four are decimal numbers (unparsable text reads as 0) kept as
// floats, the fifth a decimal integer. A field longer than nine characters, or the end of the file
// inside a line, ends reading: the points read before stay.
std::vector<ClickedPoint>
ReadClickedPoints(const std::string & fileName);

// Writes one line per point in list order, numbers in the default notation with six significant
// digits and the class as a decimal integer; false when the file cannot be written.
bool
WriteClickedPoints(const std::string & fileName, const std::list<ClickedPoint> & points);
} // namespace kelvix

#endif
