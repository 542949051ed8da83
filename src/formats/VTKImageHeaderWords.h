// The words of a legacy VTK image header (structured points) that lay out its grid: DIMENSIONS,
// SPACING, ORIGIN and POINT_DATA, each followed by its numbers on its line (internal to the library).
// Every reader of these headers here (the tensor plug-in, and the check made before the toolkit's own
// VTK image plug-in reads a volume, VTKImageFileCheck.cxx) takes the numbers in the same way, and
// refuses a grid and point data that count different points in the same words.
#ifndef KELVIX_FORMATS_VTKIMAGEHEADERWORDS_H
#define KELVIX_FORMATS_VTKIMAGEHEADERWORDS_H

#include <sstream>
#include <string>
#include <vector>

namespace itk
{

// The numbers after the word that `text` begins with ("DIMENSIONS 64 64 30"), read as a stream reads
// numbers of type T, up to the first word that is not one (a number out of T's range, "nan" or "inf"
// end them too).
template<typename T>
std::vector<T>
VTKHeaderNumbers(const std::string & text)
{
  std::istringstream words(text);
  std::string        keyword;
  words >> keyword;
  std::vector<T> numbers;
  T              number{};
  while (words >> number)
    numbers.push_back(number);
  return numbers;
}

// Empty when the first of `pointData`, the numbers of the POINT_DATA line, counts the points of the
// grid `dimensions` gives; otherwise the refusal of `fileName`, in the user's words. An axis of 0 points
// (the third of a single image) counts as one, as the readers take it.
inline std::string
VTKPointCountFault(const std::string &            fileName,
                   const std::vector<long long> & dimensions,
                   const std::vector<long long> & pointData)
{
  long long   points = 1;
  bool        counted = true;
  std::string listed;
  for (const long long d : dimensions)
  {
    listed += " " + std::to_string(d);
    counted = counted && !__builtin_mul_overflow(points, d < 1 ? 1 : d, &points);
  }
  if (!pointData.empty() && counted && pointData.front() == points)
    return std::string();
  return "The VTK header of " + fileName + " gives DIMENSIONS" + listed + " (" +
         (!counted      ? "more points"
          : points == 1 ? "1 point"
                        : std::to_string(points) + " points") +
         ") but " +
         (pointData.empty() ? "no number of points after POINT_DATA"
                            : "POINT_DATA " + std::to_string(pointData.front())) +
         ": the grid and its point data must count the same points";
}

} // namespace itk

#endif
