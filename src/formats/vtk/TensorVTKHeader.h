// The header of a legacy structured-points file as the tensor VTK plug-in reads it (internal to the
// library): its lines up to the point data into the plug-in's description. The version, title, file type
// and data set lines, the field data of the data set that VTK's writer puts before the grid, the grid
// (DIMENSIONS, SPACING, ORIGIN) and the arrays of the cell and point data before the one read: the arrays
// passed over are walked as VTK's reader walks them (VTKArrayPass.h). Its refusals are the plug-in's
// exceptions.
#ifndef KELVIX_FORMATS_TENSORVTKHEADER_H
#define KELVIX_FORMATS_TENSORVTKHEADER_H

#include "formats/VTKValueTypes.h"
#include "formats/itkKelvixTextLine.h"
#include "formats/itkTensorVTKImageIO.h"

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace itk
{
struct VTKDataArray;

// The plug-in's refusals keep the toolkit's "itk::ERROR: " and the class name, without the object's
// address (which tells the user nothing), and name the file and what in it is wrong.
extern const std::string kTensorVTKRefusalPrefix;

// The words of the grid are recognised anywhere in a line, in capitals or in small letters, not in mixed
// case; an array is declared by the first word of its line (VTKArrayPass.h).
std::size_t
FindVTKKeyword(const std::string & line, const char * upper, const char * lower);

inline bool
HasVTKKeyword(const std::string & line, const char * upper, const char * lower)
{
  return FindVTKKeyword(line, upper, lower) != std::string::npos;
}

// One array of the point data as its header line describes it.
struct TensorVTKAttribute
{
  IOComponentEnum      type = IOComponentEnum::UNKNOWNCOMPONENTTYPE;
  unsigned int         components = 0; // the values a pixel gets
  unsigned int         stored = 0;     // the values a point holds in the file: 6 of a symmetric tensor's 9
  bool                 tensors = false;
  std::string          name;
  std::string          typeWord;  // as the file names it
  kelvix::VTKValueType valueType; // as VTK's reader reads it
  std::streampos       data;      // where its values begin
};

class TensorVTKHeader
{
public:
  TensorVTKHeader(TensorVTKImageIO & io, std::ifstream & is)
      : m_IO(io)
      , m_Stream(is)
  {}

  // Version, title, file type, data set, field data and DIMENSIONS; spacing 1 and origin 0 on every axis.
  void
  ReadPreamble();
  // SPACING and ORIGIN lines, the cell data, and the arrays of the point data up to the one read, which
  // it returns: the first TENSORS or TENSORS6 array when `tensors` is asked and the point data hold
  // one, else the first SCALARS, COLOR_SCALARS or tensors. The file's spacing and origin along all three
  // axes, also the third of a single-slice file.
  TensorVTKAttribute
  ReadToPointData(std::vector<double> & fileSpacing, std::vector<double> & fileOrigin, bool tensors);

private:
  const char *
  File() const
  {
    return m_IO.GetFileName();
  }
  // " in <file>: <the current line>"
  std::string
  InLine() const;
  void
  NextLine(const char * missing);
  // The next line that holds more than blanks, in m_Line; false at the end of the file.
  bool
  NextFilledLine();
  // Reads the next line into m_Line, refusing one longer than a header line may be, naming it.
  TextLineResult
  ReadLine();
  // The line of the file that begins at `at`, counted from 1.
  std::uint64_t
  LineAt(std::streampos at) const;
  void
  ReadTriple(std::size_t at, const char * what, float values[3]) const;
  // Reads the SPACING or ORIGIN the line in m_Line gives (the keyword anywhere in it): false for another
  // line.
  bool
  GridSpacingOrOrigin(std::vector<double> & fileSpacing, std::vector<double> & fileOrigin);
  // The array `array` as the plug-in reads it, refusing a value type it cannot hold.
  TensorVTKAttribute
  AttributeOf(const VTKDataArray & array) const;
  std::uint64_t
  Points() const;
  // The cells of the grid: one fewer than the points along each axis of more than one.
  std::uint64_t
  Cells() const;
  // True when the DIMENSIONS line in m_Line gives the grid of the first again: VTK's reader takes the
  // last such line, this reader the first, and the same grid reads alike.
  bool
  SameDimensionsAgain() const;
  // Checks the POINT_DATA line in m_Line (its keyword at `at`) against the grid.
  void
  CheckPointData(std::size_t at) const;
  // Passes over the cell data that the CELL_DATA line in m_Line begins, to its POINT_DATA line, left
  // in m_Line.
  void
  PassCellData();

  TensorVTKImageIO &     m_IO;
  std::ifstream &        m_Stream;
  std::string            m_Line;
  std::streampos         m_LineStart;  // where m_Line begins in the file
  std::vector<long long> m_Dimensions; // as the DIMENSIONS line gives them
  bool                   m_Binary = false;
};
} // namespace itk

#endif
