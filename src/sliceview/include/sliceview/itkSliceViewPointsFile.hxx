#ifndef kelvix_sliceview_itkSliceViewPointsFile_hxx
#define kelvix_sliceview_itkSliceViewPointsFile_hxx

// SliceView's points file: one clicked point a line, "x y z value class", written in the C locale
// and read back whatever the process locale. Part of itkSliceView.hxx, which includes it.
#include "sliceview/itkSliceView.hxx"

#include <FL/Fl_File_Chooser.H>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <locale.h>
#include <locale>

namespace itk
{
namespace sliceview_detail
{
// Decimal numbers of the points file are read the same whatever the process locale.
inline locale_t
CLocale()
{
  static locale_t loc = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(nullptr));
  return loc;
}

} // namespace sliceview_detail

template<class ImagePixelType>
void
SliceView<ImagePixelType>::saveClickedPointsStored()
{
  const char * name = fl_file_chooser("Please select a file name", "*.*", "");
  if (name == nullptr)
  {
    return;
  }
  this->saveClickedPointsStored(std::string(name));
}

template<class ImagePixelType>
void
SliceView<ImagePixelType>::loadClickedPoints()
{
  const char * name = fl_file_chooser("Please select a file name", "*.*", "");
  if (name == nullptr)
  {
    m_ClickedPoints.clear();
    return;
  }
  this->loadClickedPoints(std::string(name));
}

template<class ImagePixelType>
bool
SliceView<ImagePixelType>::saveClickedPointsStored(const std::string & fileName) const
{
  std::ofstream out(fileName.c_str(), std::ios::out | std::ios::trunc);
  if (!out)
  {
    return false;
  }
  out.imbue(std::locale::classic());
  // Default notation with six significant digits; the class as a decimal integer.
  for (const ClickedPoint & p : m_ClickedPoints)
  {
    out << p.x << ' ' << p.y << ' ' << p.z << ' ' << p.value << ' ' << p.classValue << '\n';
  }
  out.flush();
  return static_cast<bool>(out);
}

template<class ImagePixelType>
void
SliceView<ImagePixelType>::loadClickedPoints(const std::string & fileName)
{
  m_ClickedPoints.clear();
  std::ifstream in(fileName.c_str(), std::ios::in | std::ios::binary);
  if (!in)
  {
    return;
  }
  // A field holds at most nine characters: a longer one ends reading, as does the end of file
  // before a line is complete. The points read before stay.
  constexpr std::size_t maxField = 9;
  auto                  readField = [&in](char delimiter, bool endOfFileEnds, std::string & field) {
    field.clear();
    for (;;)
    {
      const int c = in.get();
      if (c == std::char_traits<char>::eof())
      {
        return endOfFileEnds && !field.empty();
      }
      if (static_cast<char>(c) == delimiter)
      {
        return true;
      }
      if (field.size() == maxField)
      {
        return false;
      }
      field.push_back(static_cast<char>(c));
    }
  };

  std::string field;
  for (;;)
  {
    float numbers[4];
    bool  complete = true;
    for (int f = 0; f < 4 && complete; ++f)
    {
      complete = readField(' ', false, field);
      numbers[f] =
        complete ? sliceview_detail::ToFloat(strtod_l(field.c_str(), nullptr, sliceview_detail::CLocale())) : 0.0f;
    }
    if (!complete || !readField('\n', true, field))
    {
      return;
    }
    const long cls = std::strtol(field.c_str(), nullptr, 10);
    const int  classValue = static_cast<int>(
      std::min<long>(std::max<long>(cls, std::numeric_limits<int>::min()), std::numeric_limits<int>::max()));
    m_ClickedPoints.push_front(ClickedPoint(numbers[0], numbers[1], numbers[2], numbers[3], classValue));
  }
}

} // namespace itk

#endif
