/*
 * Picks one b-value to describe a DWI set and says whether its weighted channels share it,
 * updating the caller's values in place.
 */
#include "dti/DWIDescription.h"

#include <cmath>

namespace itk
{
void
RepresentativeBValue(const Array<double> & bValues, double & b, bool & unique)
{
  const unsigned int n = bValues.GetSize();
  if (n == 0)
  {
    return;
  }
  b = bValues[0];
  unique = true;
  bool   first = true;
  double previous = 0.0;
  for (unsigned int i = 0; i < n; ++i)
  {
    const double v = bValues[i];
    if (!(v > 0.5)) // baselines, and b-values too small to weight anything
    {
      continue;
    }
    if (first)
    {
      if (n > 1)
      {
        b = v;
      }
      first = false;
    }
    else if (std::fabs(v - previous) > 1.0)
    {
      unique = false;
    }
    previous = v;
  }
}
} // namespace itk
