#ifndef KELVIX_FORMATS_PROTOTYPESFILE_H
#define KELVIX_FORMATS_PROTOTYPESFILE_H

// The prototypes file of the nearest-neighbour classification ("KNN" of the segmentation panel): text,
// one prototype "x y z grey label" a line, the lines of a viewer's points file. No window is involved:
// the classification, its panel (which shows the read) and the fuzz target of the road call this.

#include "formats/BlockReader.h"
#include "formats/ClickedPointsFile.h"

#include <cstddef>
#include <string>
#include <vector>

namespace kelvix
{
// One line of a prototypes file: grey value and class label (x, y, z are not used).
struct Prototype
{
  int Grey;
  int Label;
};

// The most prototypes a file may give. A prototypes file is one saved from a viewer: it holds no more
// than a viewer keeps. Only one prototype of a grey level takes part in the vote; more would only take
// memory.
constexpr std::size_t MaximumPrototypes = MaximumClickedPoints;

// Reads a prototypes file, one "x y z grey label" line per prototype (blank lines skipped); lines end in
// LF, CR LF or CR alike. Raises itk::ExceptionObject, naming the line, on a missing file, a line longer
// than 2047 characters, a line that does not hold four numbers and an integer or that holds more than
// these five fields, a label that is not a whole number or lies beyond an int, a grey value outside
// 0..levels-1 or a label outside 0..(number of prototypes), and on a file without prototypes. A grey
// value closer to 0 than a double holds ("1e-400") is 0, as the points file reads it. The file
// is read a megabyte at a time, `goingOn` told how far after each (and before the first);
// itk::ProcessAborted when it stops the read. A file of more than `maximum` prototypes is refused,
// naming its size and the bound, once that many are counted, and a line longer than 2047 characters
// as the count meets it, within the megabyte that passes the bound (a file of zeros is one line).
std::vector<Prototype>
ReadPrototypes(const std::string & fileName,
               unsigned int        levels,
               const ReadGoingOn & goingOn = nullptr,
               std::size_t         maximum = MaximumPrototypes);
} // namespace kelvix

#endif
