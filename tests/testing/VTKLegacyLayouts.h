// Legacy VTK files in layouts VTK's reader reads and its writer does not write. The words after the value
// type of a SCALARS line, which VTK's reader takes one by one across line ends (a number of components
// unless the first is LOOKUP_TABLE, LOOKUP_TABLE, the table's name), as a hand or another writer lays them
// out, and files of 27 points whose point scalars are so declared: structured points of 3 x 3 x 3 (with
// tensors after the scalars, for "Open Tensor"), and poly data of one polyline through 27 points. And the
// INFORMATION key of a program's own, as VTK's writer writes it.
#ifndef KELVIX_TESTS_TESTING_VTKLEGACYLAYOUTS_H
#define KELVIX_TESTS_TESTING_VTKLEGACYLAYOUTS_H

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace kelvixtest
{
struct VTKScalarsLayout
{
  // What becomes of the file in VTK's reader and on the roads here.
  enum class Outcome
  {
    Read,      // VTK's reader reads the scalars, and so does every road
    NoTable,   // VTK's reader reads none; ASCII values from the line after SCALARS are read on the image and
               // tensor roads, as they always were, and binary ones refused
    NotAValue, // VTK's reader reads none; the word after SCALARS is taken for a value and refused
  };
  const char * what;
  const char * words; // what follows "SCALARS s float", up to the values
  Outcome      outcome;
};

inline const VTKScalarsLayout kVTKScalarsLayouts[] = {
  { "as VTK's writer writes them", " 1\nLOOKUP_TABLE default\n", VTKScalarsLayout::Outcome::Read },
  { "no number of components", "\nLOOKUP_TABLE default\n", VTKScalarsLayout::Outcome::Read },
  { "a blank line before LOOKUP_TABLE", " 1\n\nLOOKUP_TABLE default\n", VTKScalarsLayout::Outcome::Read },
  { "blank lines of spaces and tabs before LOOKUP_TABLE",
    " 1\n  \n\t\n\nLOOKUP_TABLE default\n",
    VTKScalarsLayout::Outcome::Read },
  { "the table's name on a line of its own", " 1\nLOOKUP_TABLE\ndefault\n", VTKScalarsLayout::Outcome::Read },
  { "the number of components on a line of its own", "\n1\nLOOKUP_TABLE default\n", VTKScalarsLayout::Outcome::Read },
  { "all on one line", " 1 LOOKUP_TABLE default\n", VTKScalarsLayout::Outcome::Read },
  { "all on one line without a number of components", " LOOKUP_TABLE default\n", VTKScalarsLayout::Outcome::Read },
  { "leading blanks", " 1\n   LOOKUP_TABLE default\n", VTKScalarsLayout::Outcome::Read },
  { "tabs and small letters", " 1\n\tlookup_table\tdefault\t\n", VTKScalarsLayout::Outcome::Read },
  { "lines ending in CR LF", " 1\r\nLOOKUP_TABLE default\r\n", VTKScalarsLayout::Outcome::Read },
  { "no LOOKUP_TABLE", " 1\n", VTKScalarsLayout::Outcome::NoTable },
  { "a word that begins with LOOKUP_TABLE", " 1\nLOOKUP_TABLES default\n", VTKScalarsLayout::Outcome::NotAValue },
};

// The points' values, 1 to 27, and the tensors' after them.
constexpr int kVTKScalarsPoints = 27;

// `values` as a legacy file holds them: big-endian floats and a line end (as VTK's writer ends binary
// values), or words on a line.
inline std::string
VTKFloats(const std::vector<float> & values, bool binary)
{
  std::string text;
  for (const float value : values)
  {
    if (!binary)
    {
      text += std::to_string(value) + " ";
      continue;
    }
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, 4);
    for (int shift = 24; shift >= 0; shift -= 8)
      text.push_back(static_cast<char>((bits >> shift) & 0xff));
  }
  return text + "\n";
}

inline std::vector<float>
VTKScalarsValues()
{
  std::vector<float> values;
  for (int k = 1; k <= kVTKScalarsPoints; ++k)
    values.push_back(static_cast<float>(k));
  return values;
}

inline std::string
VTKScalarsHead(bool binary, const std::string & dataSet)
{
  return std::string("# vtk DataFile Version 4.2\nlayouts\n") + (binary ? "BINARY" : "ASCII") + "\nDATASET " + dataSet +
         "\n";
}

// Structured points of 3 x 3 x 3 whose point scalars "s" follow "SCALARS s float" and `words`; with
// `tensors`, the tensors "t" after them, each point's nine values k / 8 for k from 9 p.
inline std::string
VTKImageWithScalars(const std::string & words, bool binary, bool tensors)
{
  std::string text = VTKScalarsHead(binary, "STRUCTURED_POINTS") +
                     "DIMENSIONS 3 3 3\nSPACING 1 1 1\nORIGIN 0 0 0\nPOINT_DATA 27\nSCALARS s float" + words +
                     VTKFloats(VTKScalarsValues(), binary);
  if (tensors)
  {
    std::vector<float> nine;
    for (int k = 0; k < 9 * kVTKScalarsPoints; ++k)
      nine.push_back(static_cast<float>(k) / 8);
    text += "TENSORS t float\n" + VTKFloats(nine, binary);
  }
  return text;
}

// Poly data of one polyline through 27 points whose point scalars "s" follow "SCALARS s float" and `words`.
inline std::string
VTKPolylineWithScalars(const std::string & words, bool binary)
{
  std::vector<float> points;
  for (int k = 0; k < 3 * kVTKScalarsPoints; ++k)
    points.push_back(static_cast<float>(k % 7));
  std::string cells;
  for (int k = -1; k < kVTKScalarsPoints; ++k)
  {
    const std::uint32_t index = k < 0 ? kVTKScalarsPoints : static_cast<std::uint32_t>(k);
    if (!binary)
      cells += std::to_string(index) + " ";
    else
      for (int shift = 24; shift >= 0; shift -= 8)
        cells.push_back(static_cast<char>((index >> shift) & 0xff));
  }
  return VTKScalarsHead(binary, "POLYDATA") + "POINTS 27 float\n" + VTKFloats(points, binary) + "LINES 1 28\n" + cells +
         "\nPOINT_DATA 27\nSCALARS s float" + words + VTKFloats(VTKScalarsValues(), binary);
}

// `text`, a file VTK's writer wrote with the string key UNITS_LABEL in the METADATA of its arrays, as the
// writer writes it for a key of a program's own, a string key K_STR of the location KLoc: VTK's reader
// does not know that key (defined in this program, it would be known to every reader here).
inline std::string
WithProgramDefinedKey(std::string text)
{
  const std::string known = "NAME UNITS_LABEL LOCATION vtkDataArray", own = "NAME K_STR LOCATION KLoc";
  for (std::size_t at = text.find(known); at != std::string::npos; at = text.find(known, at))
    text.replace(at, known.size(), own);
  return text;
}
} // namespace kelvixtest

#endif
