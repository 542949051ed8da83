/*
 * Estimates the noise of one DWI channel from the air around the object, and judges whether that
 * air is there at all. AssessDWIBackground runs four steps in order: local box means of the
 * channel, their Otsu threshold, the mode of the means between 2 and that threshold, and one pass
 * over the voxels measuring the lower class and its scatter. Each step throws when it leaves
 * nothing to estimate from. The report it fills is also what NoBackgroundError carries and turns
 * into its description.
 */
#include "dti/DWIBackground.h"

#include "dti/itkComputeRestrictedHistogram.h"
#include "dti/itkOtsuStatistics.h"
#include "dti/itkOtsuThreshold.h"

#include <cmath>
#include <iomanip>
#include <sstream>

namespace itk
{
namespace
{
// A Rayleigh variable of scale sigma has mean sigma sqrt(pi/2) and standard deviation sigma sqrt(2 - pi/2).
constexpr double MeanToSigma = 0.7978845608028654;       // sqrt(2/pi)
constexpr double RayleighDeviation = 0.6551363775620336; // sqrt(2 - pi/2)

void
Throw(const char * file, unsigned int line, const std::string & message)
{
  // Every refusal of this file goes through here, so each carries the location
  // "AssessDWIBackground".
  throw ExceptionObject(file, line, message, "AssessDWIBackground");
}


using FloatImageType = Image<float, 3>;
using StatisticsType = OtsuStatistics<DWImageType, FloatImageType>;

// Work units, and at most `maxThreads` threads when it is not 0.
void
SetThreads(ProcessObject * filter, unsigned int units, unsigned int maxThreads)
{
  filter->SetNumberOfWorkUnits(units);
  if (maxThreads > 0)
  {
    filter->GetMultiThreader()->SetMaximumNumberOfThreads(maxThreads);
  }
}

// The local means of the channel over boxes of `radius` (OtsuStatistics' mode 2), with their range.
StatisticsType::Pointer
LocalMeans(const DWImageType * set,
           unsigned int        channel,
           const Size<3> &     radius,
           unsigned int        units,
           unsigned int        maxThreads)
{
  auto statistics = StatisticsType::New();
  SetThreads(statistics, units, maxThreads);
  statistics->SetInput(set);
  // A one-entry indicator keeps the statistics to the single channel being assessed.
  typename StatisticsType::IndicatorType indicator(1);
  indicator[0] = channel;
  statistics->SetIndicator(indicator);
  statistics->SetRadius(radius);
  statistics->SetMode(2);
  statistics->Update();
  // A maximum below the minimum is the case the message names: no local mean of 2 or more.
  if (statistics->GetMax() < statistics->GetMin())
  {
    std::ostringstream m;
    m << "Cannot estimate the noise: no local mean of channel " << channel << " reaches 2";
    Throw(__FILE__, __LINE__, m.str());
  }
  // A single value gives the Otsu threshold nothing to split.
  if (statistics->GetMax() == statistics->GetMin())
  {
    std::ostringstream m;
    m << "Cannot estimate the noise: every local mean of channel " << channel << " that reaches 2 is "
      << statistics->GetMin()
      << ", so no threshold splits a background (air) from the object and there is no noise to read; the set "
         "cannot be denoised: use it as it is (\"Open\", then \"Estimate tensor\" of the \"DWI\" menu)";
    Throw(__FILE__, __LINE__, m.str());
  }
  return statistics;
}

// The Otsu threshold between background and object over the local means; refused unless above 2.
double
BackgroundThreshold(StatisticsType * statistics, unsigned int units, unsigned int maxThreads)
{
  auto threshold = OtsuThreshold<FloatImageType, FloatImageType>::New();
  SetThreads(threshold, units, maxThreads);
  threshold->SetMin(statistics->GetMin());
  threshold->SetMax(statistics->GetMax());
  threshold->SetW(2.0);
  threshold->SetBins(2048);
  threshold->SetInput(statistics->GetOutput());
  threshold->Update();
  const double value = threshold->GetThreshold();
  // The negated test also refuses a NaN threshold. A threshold of 2 or less would give the mode's
  // histogram, which starts at 2, an empty or inverted range.
  if (!(value > 2.0))
  {
    std::ostringstream m;
    m << "Cannot estimate the noise: the background threshold " << value << " is not above 2";
    Throw(__FILE__, __LINE__, m.str());
  }
  return value;
}

// The mode of the local means between 2 and the threshold (256 bins).
double
LowerClassMode(const FloatImageType * means, double threshold, unsigned int units, unsigned int maxThreads)
{
  auto histogram = ComputeRestrictedHistogram<FloatImageType, FloatImageType>::New();
  SetThreads(histogram, units, maxThreads);
  histogram->SetInput(means);
  // Means below 2 are dark air and are left out, so the mode reads noisy air only; a threshold of
  // 50 gives bins of about 0.19.
  histogram->SetMin(2.0);
  histogram->SetMax(threshold);
  histogram->SetBins(256);
  histogram->Update();
  return histogram->GetMode();
}

// One pass over the local means and the channel: the lower class's share, and the scatter of the
// channel around its local means where these lie near the mode (the core of the background), into
// the report's fractions and SpreadSigma.
void
MeasureLowerClass(const DWImageType *    set,
                  unsigned int           channel,
                  const FloatImageType * means,
                  double                 mode,
                  const Size<3> &        radius,
                  DWIBackgroundReport &  report)
{
  const unsigned int  length = set->GetNumberOfComponentsPerPixel();
  const float *       m = means->GetBufferPointer();
  // Starting at the channel's offset and stepping by the vector length visits that channel of each
  // voxel in the interleaved buffer. The means image is indexed by the same voxel number, so both
  // images must share one voxel order.
  const float *       pixel = set->GetBufferPointer() + channel;
  const SizeValueType voxels = set->GetLargestPossibleRegion().GetNumberOfPixels();
  // The band keeps means within a quarter of the mode: mode 10 gives 7.5 to 12.5.
  const double        bandLow = 0.75 * mode;
  const double        bandHigh = 1.25 * mode;
  SizeValueType       finite = 0;
  SizeValueType       lower = 0;
  SizeValueType       dark = 0;
  double              squares = 0.0;
  for (SizeValueType v = 0; v < voxels; ++v, pixel += length)
  {
    const double mean = m[v];
    if (!std::isfinite(mean))
    {
      continue; // a voxel with a non-finite channel has no local mean
    }
    ++finite;
    // Means at or above the threshold are the object and count only toward the finite total.
    if (mean >= report.Threshold)
    {
      continue;
    }
    ++lower;
    // Dark air counts in the lower class but not in the scatter, since it carries no noise.
    if (mean < 2.0)
    {
      ++dark;
    }
    else if (mean >= bandLow && mean <= bandHigh)
    {
      // The deviation of the voxel from its own box mean; under Rayleigh noise its spread is fixed
      // by sigma.
      const double d = *pixel - mean;
      squares += d * d;
      ++report.SpreadVoxels;
    }
  }
  // With no finite voxel both fractions are 0, which the caller's 2% tests then refuse.
  report.LowerClassFraction = finite > 0 ? double(lower) / double(finite) : 0.0;
  report.DarkFraction = finite > 0 ? double(dark) / double(finite) : 0.0;
  if (report.SpreadVoxels > 0)
  {
    // The centre voxel is one of the box's N values: its deviation from the box mean has the variance
    // of one value times (1 - 1/N).
    double boxVoxels = 1.0;
    for (unsigned int i = 0; i < 3; ++i)
    {
      // A radius of 1 on each axis gives 3 x 3 x 3 = 27 voxels.
      boxVoxels *= 2.0 * radius[i] + 1.0;
    }
    const double deviation = std::sqrt(squares / double(report.SpreadVoxels));
    // Example: radius 1 gives N = 27 and a divisor of 0.6551 x sqrt(26/27), about 0.643, so a
    // measured deviation of 1 gives SpreadSigma of about 1.56. With no voxel in the band,
    // SpreadSigma stays 0 and NoiseFound then fails on MinimumSpreadVoxels.
    report.SpreadSigma = deviation / (RayleighDeviation * std::sqrt(1.0 - 1.0 / boxVoxels));
  }
}
} // namespace

// Checks its input, then runs the steps in the order each needs: the threshold needs the means'
// range, the mode needs the threshold, and the final pass needs both.
DWIBackgroundReport
AssessDWIBackground(const DWImageType * set,
                    unsigned int        channel,
                    const Size<3> &     radius,
                    unsigned int        workUnits,
                    unsigned int        maxThreads)
{
  if (set == nullptr)
  {
    Throw(__FILE__, __LINE__, "No DWI set to estimate the noise of");
  }
  const unsigned int length = set->GetNumberOfComponentsPerPixel();
  if (channel >= length)
  {
    std::ostringstream m;
    m << "Cannot estimate the noise from channel " << channel << " of a set of " << length << " channels";
    Throw(__FILE__, __LINE__, m.str());
  }
  // Zero work units become 1, so every filter gets at least one.
  const unsigned int units = workUnits > 0 ? workUnits : 1;

  const auto          statistics = LocalMeans(set, channel, radius, units, maxThreads);
  DWIBackgroundReport report;
  report.Threshold = BackgroundThreshold(statistics, units, maxThreads);
  const double mode = LowerClassMode(statistics->GetOutput(), report.Threshold, units, maxThreads);
  // A mode of 10 gives Sigma of about 7.98.
  report.Sigma = MeanToSigma * mode;
  MeasureLowerClass(set, channel, statistics->GetOutput(), mode, radius, report);
  // Noise needs all three tests: a lower class of at least 2% of the finite voxels, at least 20
  // voxels near the mode, and Sigma at most twice SpreadSigma. Sigma 8 with SpreadSigma 3 fails,
  // as a tissue level sits far above its scatter.
  report.NoiseFound = report.LowerClassFraction >= DWIBackgroundReport::MinimumLowerClassFraction &&
                      report.SpreadVoxels >= DWIBackgroundReport::MinimumSpreadVoxels &&
                      report.Sigma <= DWIBackgroundReport::MaximumSigmaToSpread * report.SpreadSigma;
  // Dark air alone is enough for Found, so a zero-filled background still counts for the mask
  // while NoiseFound stays false.
  report.Found = report.NoiseFound || report.DarkFraction >= DWIBackgroundReport::MinimumLowerClassFraction;
  return report;
}


namespace
{
// Picks the reason in order: Found first (air without noise), then too small a lower class,
// otherwise the mismatch between Sigma and SpreadSigma.
std::string
Describe(const DWIBackgroundReport & r, unsigned int channel)
{
  std::ostringstream m;
  m << std::setprecision(4)
    << (r.Found ? "No noise in the background of channel " : "No background (air) around the object in channel ")
    << channel << ": ";
  if (r.Found)
  {
    m << "its dark part carries no noise to estimate (sigma = " << r.Sigma << " from the little there is)";
  }
  else if (r.LowerClassFraction < DWIBackgroundReport::MinimumLowerClassFraction)
  {
    m << "only " << 100.0 * r.LowerClassFraction << "% of the volume lies below the background threshold "
      << r.Threshold;
  }
  else
  {
    m << "the noise level read from the dark part of the volume, sigma = " << r.Sigma
      << ", is far above its scatter, which gives sigma = " << r.SpreadSigma << ": that part is tissue, not noise";
  }
  return m.str();
}
} // namespace

// The description is built from the report before the base is constructed, and the report is kept
// whole for GetReport.
NoBackgroundError::NoBackgroundError(const char *                file,
                                     unsigned int                line,
                                     const DWIBackgroundReport & report,
                                     unsigned int                channel)
    : ExceptionObject(file, line, Describe(report, channel), "NoBackgroundError")
    , m_Report(report)
{}

NoBackgroundError::~NoBackgroundError() = default;
} // namespace itk
