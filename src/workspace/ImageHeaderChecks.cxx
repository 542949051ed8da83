// What the toolkit's VTK image plug-in takes on trust in a header, checked before they read
// it, and the toolkit's descriptions of a failed read put in the user's words.
#include "ProcessSetup.h"

#include "formats/itkKelvixTextLine.h"

#include <itkVTKImageIO.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <vector>

namespace kelvix
{
namespace detail
{
namespace
{
// The whole numbers after `keyword` at the start of a header line (in any case), as written: the
// plug-in keeps dimensions unsigned, so that -2 would pass for a large size, and skips POINT_DATA.
std::vector<long long>
NumbersAfter(const std::string & header, const std::string & keyword)
{
  std::istringstream lines(header);
  std::string        line;
  while (std::getline(lines, line))
  {
    std::istringstream words(line);
    std::string        word;
    words >> word;
    std::transform(word.begin(), word.end(), word.begin(), [](unsigned char c) { return std::toupper(c); });
    if (word != keyword)
      continue;
    std::vector<long long> numbers;
    long long              number = 0;
    while (words >> number)
      numbers.push_back(number);
    return numbers;
  }
  return {};
}

std::string
Listed(const std::vector<long long> & numbers)
{
  std::string text;
  for (const long long n : numbers)
    text += " " + std::to_string(n);
  return text;
}
} // namespace

void
CheckVTKImageHeader(const std::string & fileName, itk::VTKImageIO * io)
{
  // A spacing that is not a finite number makes the toolkit's matrix library abort the program when
  // the reader places the volume in space; a spacing of 0 stops the reader in the toolkit's words.
  const std::string  header = "The VTK header of " + fileName;
  std::ostringstream spacing, origin;
  bool               spacingUsable = true, originFinite = true;
  for (unsigned int i = 0; i < io->GetNumberOfDimensions(); ++i)
  {
    spacing << " " << io->GetSpacing(i);
    origin << " " << io->GetOrigin(i);
    spacingUsable = spacingUsable && std::isfinite(io->GetSpacing(i)) && io->GetSpacing(i) != 0;
    originFinite = originFinite && std::isfinite(io->GetOrigin(i));
  }
  if (!spacingUsable)
    Refuse(header + " gives SPACING" + spacing.str() + ": a spacing is a finite number other than 0");
  if (!originFinite)
    Refuse(header + " gives ORIGIN" + origin.str() + ": an origin is made of finite numbers");

  // The grid and the point data must count the same points: the plug-in reads as many as the grid
  // has, and drops the rest or reads past them.
  std::ifstream in(fileName, std::ios::binary);
  std::string   text(std::min<std::size_t>(io->GetHeaderSize(), 1 << 20), '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(in.gcount()));
  const std::vector<long long> dimensions = NumbersAfter(text, "DIMENSIONS");
  const std::vector<long long> pointData = NumbersAfter(text, "POINT_DATA");
  if (dimensions.empty())
    return;
  long long points = 1;
  bool      counted = true;
  for (const long long d : dimensions)
  {
    if (d < 1)
      Refuse(header + " gives DIMENSIONS" + Listed(dimensions) + ": each axis holds 1 point or more");
    counted = counted && !__builtin_mul_overflow(points, d, &points);
  }
  if (!pointData.empty() && (!counted || pointData.front() != points))
    Refuse(header + " gives DIMENSIONS" + Listed(dimensions) + " (" +
           (!counted      ? "more points"
            : points == 1 ? "1 point"
                          : std::to_string(points) + " points") +
           ") but POINT_DATA " + std::to_string(pointData.front()) +
           ": the grid and its point data must count the same points");
}

std::string
ToolkitDetail(std::string description)
{
  // "ITK ERROR: MetaImageIO(0x55...): " or "itk::ERROR: TensorVTKImageIO: ": the class and the
  // object's address tell the user nothing.
  static const std::regex prefix(R"(^(ITK ERROR|itk::ERROR): [A-Za-z0-9_:]+(\(0x[0-9a-fA-F]+\))?: )");
  static const std::regex address(R"( ?\(0x[0-9a-fA-F]+\))");
  // MetaIO tells why only on standard error; the toolkit adds the last error of the system, which is
  // any earlier one (often "Invalid argument").
  static const std::regex metaIO(R"(File cannot be read: [^\n]* for reading\.\s*Reason: [^\n]*)");
  description = std::regex_replace(description, prefix, "");
  description = std::regex_replace(description, metaIO, "the MetaImage reader cannot read its header or voxel data");
  return std::regex_replace(description, address, "");
}
} // namespace detail
} // namespace kelvix
