#ifndef itkTADKernels_h
#define itkTADKernels_h

namespace itk
{
namespace FilteringDetail
{
/** Correction factor of the TAD tensors: max(0, 1 - Beta |reference - current|), the difference
 * and product in double precision. */
inline float
CorrectionFactor(float reference, float current, double beta)
{
  const double t = beta * (static_cast<double>(reference) - static_cast<double>(current));
  const double r = t < 0.0 ? 1.0 + t : 1.0 - t;
  return r < 0.0 ? 0.0f : static_cast<float>(r);
}

/** TAD tensor c (I + L n n^T) of the smoothed gradient g (m components) with correction c and
 * Difference F, written as the upper triangle row by row into T. G = |g|^2; L = -G^2 / F^2 while
 * F >= G, -1 beyond; below G = 1e-6 the tensor is c times the identity. Each component is
 * (unit + ((g_a g_b) L) / G) in double, rounded to float, then multiplied by c in float. */
template<unsigned int m>
inline void
TensorFromGradient(const float * g, float c, double F, double F2, float * T)
{
  double component[m];
  double G = 0.0;
  for (unsigned int a = 0; a < m; ++a)
  {
    component[a] = g[a];
    G = G + component[a] * component[a];
  }
  unsigned int k = 0;
  if (G >= 1e-6)
  {
    double L = F >= G ? 1.0 - G * G / F2 : 0.0;
    L = L - 1.0;
    for (unsigned int a = 0; a < m; ++a)
    {
      for (unsigned int b = a; b < m; ++b, ++k)
      {
        const float unit = a == b ? 1.0f : 0.0f;
        const auto  t = static_cast<float>(unit + component[a] * component[b] * L / G);
        T[k] = t * c;
      }
    }
    return;
  }
  for (unsigned int a = 0; a < m; ++a)
  {
    for (unsigned int b = a; b < m; ++b, ++k)
    {
      T[k] = a == b ? c : 0.0f;
    }
  }
}
} // namespace FilteringDetail
} // namespace itk

#endif
