#include "workspace/ImageGeometry.h"

#include "formats/itkKelvixRefusal.h"

#include <itkMacro.h>

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <sstream>

namespace kelvix
{
namespace
{
// `value` with `digits` significant digits; -0 shown as 0.
std::string
Digits(double value, int digits)
{
  std::ostringstream text;
  text << std::setprecision(digits) << value + 0.0;
  return text.str();
}

// `value` with enough digits to tell its size from `bound`, which a refusal shows beside it: six, or
// more when six would show the two alike (a spacing of 9.99999e-07 beside its bound of 1e-06).
std::string
Beside(double value, double bound)
{
  int digits = 6;
  while (digits < 17 && Digits(std::abs(value), digits) == Digits(std::abs(bound), digits))
    ++digits;
  return Digits(value, digits);
}

// "(a, b, c)", each with enough digits to tell it from `bound` (none to tell: six digits).
std::string
Vector(const std::vector<double> & values, double bound = 0)
{
  std::ostringstream text;
  text << "(";
  for (std::size_t k = 0; k < values.size(); ++k)
    text << (k ? ", " : "") << (bound != 0 ? Beside(values[k], bound) : Digits(values[k], 6));
  text << ")";
  return text.str();
}

// Whether a magnitude passes `bound` by more than the rounding of a single-precision float: many formats
// (NIfTI, VTK, DICOM's decimal strings read by the toolkit) hold their numbers as floats, and a float
// holds no 1e-6, only 9.99999997e-07. Such a number is the bound as the file means it.
bool
Below(double magnitude, double bound)
{
  return magnitude < bound && static_cast<float>(magnitude) != static_cast<float>(bound);
}

bool
Above(double magnitude, double bound)
{
  return magnitude > bound && static_cast<float>(magnitude) != static_cast<float>(bound);
}

bool
AllFinite(const std::vector<double> & values)
{
  return std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); });
}

// The length of `v`, scaled so that no square overflows (a direction of length 1e300 is told as such).
double
Length(const std::vector<double> & v)
{
  double largest = 0;
  for (const double x : v)
    largest = std::max(largest, std::abs(x));
  if (largest == 0 || !std::isfinite(largest))
    return largest;
  double squared = 0;
  for (const double x : v)
    squared += (x / largest) * (x / largest);
  return largest * std::sqrt(squared);
}

// The world axes of the left-posterior-superior space the toolkit places volumes in.
std::string
WorldAxis(std::size_t j)
{
  return j < 3 ? std::string(1, "xyz"[j]) : std::to_string(j + 1);
}
} // namespace

std::string
ImageGeometryFault(const ImageGeometry & g)
{
  const std::size_t  n = g.spacing.size();
  std::ostringstream text;
  for (std::size_t i = 0; i < n; ++i)
  {
    const double s = std::abs(g.spacing[i]);
    if (!std::isfinite(s))
      text << "its spacing along axis " << i + 1 << " is " << g.spacing[i] << ", not a number of millimetres";
    else if (Below(s, SmallestSpacing))
      text << "its spacing " << Beside(g.spacing[i], SmallestSpacing) << " mm along axis " << i + 1
           << " is too small to place voxels (" << SmallestSpacing << " mm at least)";
    else if (Above(s, LargestSpacing))
      text << "its spacing " << Beside(g.spacing[i], LargestSpacing) << " mm along axis " << i + 1
           << " is too large to place voxels (" << LargestSpacing << " mm at most)";
    if (!text.str().empty())
      return text.str();
  }

  // Column i of the direction matrix is the direction of axis i.
  std::vector<std::vector<double>> columns(n, std::vector<double>(n, 0.0));
  for (std::size_t r = 0; r < n; ++r)
    for (std::size_t c = 0; c < n; ++c)
      columns[c][r] = r * n + c < g.direction.size() ? g.direction[r * n + c] : 0.0;
  for (std::size_t i = 0; i < n; ++i)
  {
    const double length = Length(columns[i]);
    if (!AllFinite(columns[i]))
      text << "its direction of axis " << i + 1 << " " << Vector(columns[i]) << " is not made of numbers";
    else if (!(std::abs(length - 1) <= DirectionTolerance))
      text << "its direction of axis " << i + 1 << " " << Vector(columns[i]) << " is not of unit length ("
           << Beside(length, length < 1 ? 1 - DirectionTolerance : 1 + DirectionTolerance) << ")";
    if (!text.str().empty())
      return text.str();
  }
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t k = i + 1; k < n; ++k)
    {
      double cosine = 0;
      for (std::size_t r = 0; r < n; ++r)
        cosine += columns[i][r] * columns[k][r];
      if (std::abs(cosine) > DirectionTolerance)
      {
        text << "its directions of axes " << i + 1 << " and " << k + 1 << ", " << Vector(columns[i]) << " and "
             << Vector(columns[k]) << ", are not at right angles (their cosine is "
             << Beside(cosine, DirectionTolerance) << ")";
        return text.str();
      }
    }

  if (!AllFinite(g.origin))
    return "its origin " + Vector(g.origin) + " is not made of numbers";
  for (std::size_t j = 0; j < g.origin.size(); ++j)
    if (Above(std::abs(g.origin[j]), FarthestCoordinate))
    {
      text << "its origin " << Vector(g.origin, FarthestCoordinate) << " mm lies too far out to place voxels (within "
           << FarthestCoordinate << " mm of 0 along each axis)";
      return text.str();
    }
  // The voxels' extent along each world axis: the corners of the grid.
  for (std::size_t j = 0; j < n && j < g.origin.size(); ++j)
  {
    double low = g.origin[j], high = g.origin[j];
    for (std::size_t i = 0; i < n && i < g.size.size(); ++i)
    {
      const double step = columns[i][j] * g.spacing[i] * static_cast<double>(g.size[i] > 0 ? g.size[i] - 1 : 0);
      (step < 0 ? low : high) += step;
    }
    const double farthest = std::max(std::abs(low), std::abs(high));
    if (Above(farthest, FarthestCoordinate))
    {
      text << "its voxels reach " << Beside(std::abs(low) > std::abs(high) ? low : high, FarthestCoordinate)
           << " mm along the " << WorldAxis(j) << " axis of space, too far out to place them (within "
           << FarthestCoordinate << " mm of 0)";
      return text.str();
    }
  }
  return std::string();
}

void
CheckImageGeometry(const std::string & name, const ImageGeometry & geometry)
{
  const std::string fault = ImageGeometryFault(geometry);
  if (!fault.empty())
    itk::Refuse(name + ": " + fault);
}
} // namespace kelvix
