// Small synthetic volumes with known answers for the filtering tests, and the measures and checks
// they use.
#ifndef FilteringPhantoms_h
#define FilteringPhantoms_h

#include "itkImage.h"
#include "itkImageAlgorithm.h"
#include "itkMultiThreaderBase.h"
#include "itkSmoothingRecursiveGaussianImageFilter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <string>

namespace phantoms
{
using Volume = itk::Image<float, 3>;
using Slice = itk::Image<float, 2>;

template<typename TImage = Volume>
typename TImage::Pointer
Filled(const typename TImage::SizeType & size, float value)
{
  auto image = TImage::New();
  image->SetRegions(size);
  image->Allocate();
  image->FillBuffer(value);
  return image;
}

inline Volume::Pointer
Filled(unsigned int nx, unsigned int ny, unsigned int nz, float value)
{
  return Filled<Volume>(Volume::SizeType{ { nx, ny, nz } }, value);
}

template<typename TImage>
typename TImage::Pointer
Copy(const TImage * source)
{
  auto image = TImage::New();
  image->CopyInformation(source);
  image->SetRegions(source->GetLargestPossibleRegion());
  image->Allocate();
  itk::ImageAlgorithm::Copy(
    source, image.GetPointer(), source->GetLargestPossibleRegion(), source->GetLargestPossibleRegion());
  return image;
}

/** Adds Gaussian noise of the given standard deviation (fixed seed). */
template<typename TImage>
void
AddNoise(TImage * image, float sigma, unsigned int seed = 7)
{
  std::mt19937                    generator(seed);
  std::normal_distribution<float> noise(0.0f, sigma);
  float *                         p = image->GetBufferPointer();
  for (std::size_t i = 0; i < image->GetPixelContainer()->Size(); ++i)
  {
    p[i] += noise(generator);
  }
}

/** Low on x < nx/2, high from nx/2 on: a plane step edge across x. */
inline Volume::Pointer
StepEdge(unsigned int nx, unsigned int ny, unsigned int nz, float low, float high)
{
  auto image = Filled(nx, ny, nz, low);
  for (unsigned int z = 0; z < nz; ++z)
  {
    for (unsigned int y = 0; y < ny; ++y)
    {
      for (unsigned int x = nx / 2; x < nx; ++x)
      {
        image->SetPixel({ { x, y, z } }, high);
      }
    }
  }
  return image;
}

/** Ultrasound-like data: the StepEdge of reflectivities low and high times fully developed speckle
 * (Rayleigh, mean 1, fixed seed), log-compressed as a scanner displays it: scale * ln(envelope). */
inline Volume::Pointer
LogCompressedSpeckle(unsigned int nx, unsigned int ny, unsigned int nz, float low, float high, float scale)
{
  auto                                   image = StepEdge(nx, ny, nz, low, high);
  std::mt19937                           generator(11);
  std::uniform_real_distribution<double> uniform(1e-12, 1.0);
  const double                           rayleigh = std::sqrt(2.0 / 3.14159265358979323846);
  float *                                p = image->GetBufferPointer();
  for (std::size_t i = 0; i < image->GetPixelContainer()->Size(); ++i)
  {
    const double speckle = rayleigh * std::sqrt(-2.0 * std::log(uniform(generator)));
    p[i] = static_cast<float>(scale * std::log(p[i] * speckle));
  }
  return image;
}

/** An n^3 ultrasound volume as a scanner stores it: a dark sphere (a cyst, amplitude 40) in brighter
 * tissue (200) times fully developed speckle (Rayleigh, mean 1, fixed seed), log-compressed as
 * (levels / 255) 25 ln(amplitude speckle) and rounded to the grey levels 0 to `levels` (255 for an
 * 8-bit volume, 4095 for a 12-bit one). */
inline Volume::Pointer
StoredSpeckle(unsigned int n, float levels)
{
  auto                                   image = Filled(n, n, n, 0.0f);
  std::mt19937                           generator(11);
  std::uniform_real_distribution<double> uniform(1e-12, 1.0);
  const double                           rayleigh = std::sqrt(2.0 / 3.14159265358979323846);
  const double                           centre = (n - 1) / 2.0, radius = n / 3.0;
  float *                                p = image->GetBufferPointer();
  for (unsigned int z = 0; z < n; ++z)
  {
    for (unsigned int y = 0; y < n; ++y)
    {
      for (unsigned int x = 0; x < n; ++x)
      {
        const double r2 = (x - centre) * (x - centre) + (y - centre) * (y - centre) + (z - centre) * (z - centre);
        const double amplitude = r2 <= radius * radius ? 40.0 : 200.0;
        const double speckle = rayleigh * std::sqrt(-2.0 * std::log(uniform(generator)));
        const double level = levels / 255.0 * 25.0 * std::log(amplitude * speckle);
        *p++ = static_cast<float>(std::round(std::clamp(level, 0.0, static_cast<double>(levels))));
      }
    }
  }
  return image;
}

/** An n^3 volume of 0 below the plane x + y + z = 3 (n - 1) / 2 and `high` from it on: a sharp
 * edge slanted to every axis. */
inline Volume::Pointer
ObliqueEdge(unsigned int n, float high)
{
  auto    image = Filled(n, n, n, 0.0f);
  float * p = image->GetBufferPointer();
  for (unsigned int z = 0; z < n; ++z)
  {
    for (unsigned int y = 0; y < n; ++y)
    {
      for (unsigned int x = 0; x < n; ++x)
      {
        *p++ = 2 * (x + y + z) >= 3 * (n - 1) ? high : 0.0f;
      }
    }
  }
  return image;
}

/** Largest absolute difference between two images of the same grid. */
template<typename TImage>
double
MaxDifference(const TImage * a, const TImage * b)
{
  double       worst = 0.0;
  const float *pa = a->GetBufferPointer(), *pb = b->GetBufferPointer();
  for (std::size_t i = 0; i < a->GetPixelContainer()->Size(); ++i)
  {
    const double d = std::fabs(static_cast<double>(pa[i]) - pb[i]);
    worst = std::isnan(d) ? INFINITY : std::max(worst, d);
  }
  return worst;
}

/** True when the two buffers hold the same bits. */
template<typename TImage>
bool
BitIdentical(const TImage * a, const TImage * b)
{
  const std::size_t n = a->GetPixelContainer()->Size();
  return n == b->GetPixelContainer()->Size() &&
         std::memcmp(a->GetBufferPointer(), b->GetBufferPointer(), n * sizeof(typename TImage::PixelType)) == 0;
}

/** The description of the toolkit exception that f raises; empty when it raises none, so that a
 * search for the expected message fails then too. */
inline std::string
DescriptionOf(const std::function<void()> & f)
{
  try
  {
    f();
  }
  catch (const itk::ExceptionObject & e)
  {
    return e.GetDescription();
  }
  return "";
}

/** Runs f with the toolkit's default number of threads (and so of work units of newly created
 * filters) set to n, then restores it. */
template<typename TFunction>
auto
WithDefaultThreads(unsigned int n, TFunction && f)
{
  const auto saved = itk::MultiThreaderBase::GetGlobalDefaultNumberOfThreads();
  itk::MultiThreaderBase::SetGlobalDefaultNumberOfThreads(n);
  struct Restore
  {
    itk::ThreadIdType saved;
    ~Restore() { itk::MultiThreaderBase::SetGlobalDefaultNumberOfThreads(saved); }
  } restore{ saved };
  return f();
}

/** Edge measures of a filtered StepEdge volume. flatNoise: the noise left in the flat regions on
 * either side of the edge, away from it and from the border: the spread over (y, z) at each x,
 * so that what a filter does to the profile across x (a blurred edge, for one) is not counted as
 * noise. contrast: the mean jump between the two voxels next to the edge, over the step height. */
struct EdgeMeasures
{
  double flatNoise;
  double contrast;
};

inline EdgeMeasures
MeasureEdge(const Volume * image, float low, float high)
{
  const auto size = image->GetLargestPossibleRegion().GetSize();
  const long e = static_cast<long>(size[0] / 2);
  const long margin = 6;
  const long border = 2;
  double     variances = 0.0;
  long       columns = 0;
  for (long x = border; x < static_cast<long>(size[0]) - border; ++x)
  {
    if (x > e - margin && x < e + margin)
    {
      continue;
    }
    double sum = 0.0, sum2 = 0.0;
    long   n = 0;
    for (long z = border; z < static_cast<long>(size[2]) - border; ++z)
    {
      for (long y = border; y < static_cast<long>(size[1]) - border; ++y)
      {
        const double v = image->GetPixel({ { x, y, z } });
        sum += v;
        sum2 += v * v;
        ++n;
      }
    }
    variances += (sum2 - sum * sum / n) / (n - 1);
    ++columns;
  }
  double jump = 0.0;
  long   rows = 0;
  for (long z = border; z < static_cast<long>(size[2]) - border; ++z)
  {
    for (long y = border; y < static_cast<long>(size[1]) - border; ++y)
    {
      jump += image->GetPixel({ { e, y, z } }) - image->GetPixel({ { e - 1, y, z } });
      ++rows;
    }
  }
  return { std::sqrt(variances / columns), jump / rows / (high - low) };
}

/** The edge contrast that an isotropic Gaussian keeps when it leaves exactly `flatNoise` in the
 * flat regions of `noisy` (the Gaussian's width found by bisection: its flat noise falls
 * monotonically as it widens). A filter that keeps edges sharper than smoothing does must beat it
 * at the same noise reduction. */
inline double
GaussianContrastAtEqualNoise(const Volume * noisy, float low, float high, double flatNoise)
{
  auto measure = [&](double sigma) {
    auto gaussian = itk::SmoothingRecursiveGaussianImageFilter<Volume, Volume>::New();
    gaussian->SetInput(noisy);
    gaussian->SetSigma(sigma);
    gaussian->Update();
    return MeasureEdge(gaussian->GetOutput(), low, high);
  };
  double narrow = 0.05, wide = 8.0;
  for (int step = 0; step < 30; ++step)
  {
    const double middle = 0.5 * (narrow + wide);
    (measure(middle).flatNoise > flatNoise ? narrow : wide) = middle;
  }
  return measure(0.5 * (narrow + wide)).contrast;
}
} // namespace phantoms

#endif
