#include "formats/ClickedPointsFile.h"
#include "formats/itkKelvixDataFile.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <locale.h>
#include <locale>

namespace kelvix
{
namespace
{
// Decimal numbers of the points file are read the same whatever the process locale.
locale_t
CLocale()
{
  static locale_t loc = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(nullptr));
  return loc;
}
} // namespace

std::vector<ClickedPoint>
ReadClickedPoints(const std::string & fileName)
{
  std::vector<ClickedPoint> points;
  // Only a regular file is opened: a pipe would block the window that asked until something writes.
  if (!itk::NonRegularFileKind(fileName).empty())
    return points;
  std::ifstream in(fileName.c_str(), std::ios::in | std::ios::binary);
  if (!in)
    return points;
  constexpr std::size_t maxField = 9;
  auto                  readField = [&in](char delimiter, bool endOfFileEnds, std::string & field) {
    field.clear();
    for (;;)
    {
      const int c = in.get();
      if (c == std::char_traits<char>::eof())
        return endOfFileEnds && !field.empty();
      if (static_cast<char>(c) == delimiter)
        return true;
      if (field.size() == maxField)
        return false;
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
      numbers[f] = complete ? strtof_l(field.c_str(), nullptr, CLocale()) : 0.0f;
    }
    if (!complete || !readField('\n', true, field))
      return points;
    const long cls = std::strtol(field.c_str(), nullptr, 10);
    const int  classValue = static_cast<int>(
      std::min<long>(std::max<long>(cls, std::numeric_limits<int>::min()), std::numeric_limits<int>::max()));
    points.emplace_back(numbers[0], numbers[1], numbers[2], numbers[3], classValue);
  }
}

bool
WriteClickedPoints(const std::string & fileName, const std::list<ClickedPoint> & points)
{
  std::ofstream out(fileName.c_str(), std::ios::out | std::ios::trunc);
  if (!out)
    return false;
  out.imbue(std::locale::classic());
  for (const ClickedPoint & p : points)
    out << p.x << ' ' << p.y << ' ' << p.z << ' ' << p.value << ' ' << p.classValue << '\n';
  out.flush();
  return static_cast<bool>(out);
}
} // namespace kelvix
