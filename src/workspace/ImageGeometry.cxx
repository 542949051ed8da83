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
// "(a, b, c)"
std::string
Vector(const std::vector<double> & values)
{
  std::ostringstream text;
  text << "(";
  for (std::size_t k = 0; k < values.size(); ++k)
    text << (k ? ", " : "") << values[k] + 0.0; // -0 shown as 0
  text << ")";
  return text.str();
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
    else if (s < SmallestSpacing)
      text << "its spacing " << g.spacing[i] << " mm along axis " << i + 1 << " is too small to place voxels ("
           << SmallestSpacing << " mm at least)";
    else if (s > LargestSpacing)
      text << "its spacing " << g.spacing[i] << " mm along axis " << i + 1 << " is too large to place voxels ("
           << LargestSpacing << " mm at most)";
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
      text << "its direction of axis " << i + 1 << " " << Vector(columns[i]) << " is not of unit length (" << length
           << ")";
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
             << Vector(columns[k]) << ", are not at right angles (their cosine is " << cosine << ")";
        return text.str();
      }
    }

  if (!AllFinite(g.origin))
    return "its origin " + Vector(g.origin) + " is not made of numbers";
  for (std::size_t j = 0; j < g.origin.size(); ++j)
    if (std::abs(g.origin[j]) > FarthestCoordinate)
    {
      text << "its origin " << Vector(g.origin) << " mm lies too far out to place voxels (within " << FarthestCoordinate
           << " mm of 0 along each axis)";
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
    if (farthest > FarthestCoordinate)
    {
      // Enough digits to tell a coordinate just past the limit from the limit.
      std::ostringstream reach;
      reach << std::setprecision(12) << (std::abs(low) > std::abs(high) ? low : high);
      text << "its voxels reach " << reach.str() << " mm along the " << WorldAxis(j)
           << " axis of space, too far out to place them (within " << FarthestCoordinate << " mm of 0)";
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
