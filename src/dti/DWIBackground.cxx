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
  throw ExceptionObject(file, line, message, "AssessDWIBackground");
}
} // namespace

DWIBackgroundReport
AssessDWIBackground(const DWImageType * set,
                    unsigned int        channel,
                    const Size<3> &     radius,
                    unsigned int        workUnits,
                    unsigned int        maxThreads)
{
  using FloatImageType = Image<float, 3>;
  using StatisticsType = OtsuStatistics<DWImageType, FloatImageType>;
  using ThresholdType = OtsuThreshold<FloatImageType, FloatImageType>;
  using HistogramType = ComputeRestrictedHistogram<FloatImageType, FloatImageType>;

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
  const unsigned int units = workUnits > 0 ? workUnits : 1;

  auto statistics = StatisticsType::New();
  statistics->SetNumberOfWorkUnits(units);
  if (maxThreads > 0)
  {
    statistics->GetMultiThreader()->SetMaximumNumberOfThreads(maxThreads);
  }
  statistics->SetInput(set);
  typename StatisticsType::IndicatorType indicator(1);
  indicator[0] = channel;
  statistics->SetIndicator(indicator);
  statistics->SetRadius(radius);
  statistics->SetMode(2);
  statistics->Update();
  if (statistics->GetMax() < statistics->GetMin())
  {
    std::ostringstream m;
    m << "Cannot estimate the noise: no local mean of channel " << channel << " reaches 2";
    Throw(__FILE__, __LINE__, m.str());
  }

  auto threshold = ThresholdType::New();
  threshold->SetNumberOfWorkUnits(units);
  if (maxThreads > 0)
  {
    threshold->GetMultiThreader()->SetMaximumNumberOfThreads(maxThreads);
  }
  threshold->SetMin(statistics->GetMin());
  threshold->SetMax(statistics->GetMax());
  threshold->SetW(2.0);
  threshold->SetBins(2048);
  threshold->SetInput(statistics->GetOutput());
  threshold->Update();
  DWIBackgroundReport report;
  report.Threshold = threshold->GetThreshold();
  if (!(report.Threshold > 2.0))
  {
    std::ostringstream m;
    m << "Cannot estimate the noise: the background threshold " << report.Threshold << " is not above 2";
    Throw(__FILE__, __LINE__, m.str());
  }

  auto histogram = HistogramType::New();
  histogram->SetNumberOfWorkUnits(units);
  if (maxThreads > 0)
  {
    histogram->GetMultiThreader()->SetMaximumNumberOfThreads(maxThreads);
  }
  histogram->SetInput(statistics->GetOutput());
  histogram->SetMin(2.0);
  histogram->SetMax(report.Threshold);
  histogram->SetBins(256);
  histogram->Update();
  const double mode = histogram->GetMode();
  report.Sigma = MeanToSigma * mode;

  // One pass over the local means and the channel: the lower class's share, and the scatter of the
  // channel around its local means where these lie near the mode (the core of the background).
  const FloatImageType * means = statistics->GetOutput();
  const float *          m = means->GetBufferPointer();
  const float *          pixel = set->GetBufferPointer() + channel;
  const SizeValueType    voxels = set->GetLargestPossibleRegion().GetNumberOfPixels();
  const double           bandLow = 0.75 * mode;
  const double           bandHigh = 1.25 * mode;
  SizeValueType          finite = 0;
  SizeValueType          lower = 0;
  SizeValueType          dark = 0;
  double                 squares = 0.0;
  for (SizeValueType v = 0; v < voxels; ++v, pixel += length)
  {
    const double mean = m[v];
    if (!std::isfinite(mean))
    {
      continue; // a voxel with a non-finite channel has no local mean
    }
    ++finite;
    if (mean >= report.Threshold)
    {
      continue;
    }
    ++lower;
    if (mean < 2.0)
    {
      ++dark;
    }
    else if (mean >= bandLow && mean <= bandHigh)
    {
      const double d = *pixel - mean;
      squares += d * d;
      ++report.SpreadVoxels;
    }
  }
  report.LowerClassFraction = finite > 0 ? double(lower) / double(finite) : 0.0;
  report.DarkFraction = finite > 0 ? double(dark) / double(finite) : 0.0;
  if (report.SpreadVoxels > 0)
  {
    // The centre voxel is one of the box's N values: its deviation from the box mean has the variance
    // of one value times (1 - 1/N).
    double boxVoxels = 1.0;
    for (unsigned int i = 0; i < 3; ++i)
    {
      boxVoxels *= 2.0 * radius[i] + 1.0;
    }
    const double deviation = std::sqrt(squares / double(report.SpreadVoxels));
    report.SpreadSigma = deviation / (RayleighDeviation * std::sqrt(1.0 - 1.0 / boxVoxels));
  }
  report.NoiseFound = report.LowerClassFraction >= DWIBackgroundReport::MinimumLowerClassFraction &&
                      report.SpreadVoxels >= DWIBackgroundReport::MinimumSpreadVoxels &&
                      report.Sigma <= DWIBackgroundReport::MaximumSigmaToSpread * report.SpreadSigma;
  report.Found = report.NoiseFound || report.DarkFraction >= DWIBackgroundReport::MinimumLowerClassFraction;
  return report;
}


namespace
{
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

NoBackgroundError::NoBackgroundError(const char *                file,
                                     unsigned int                line,
                                     const DWIBackgroundReport & report,
                                     unsigned int                channel)
    : ExceptionObject(file, line, Describe(report, channel), "NoBackgroundError")
    , m_Report(report)
{}

NoBackgroundError::~NoBackgroundError() = default;
} // namespace itk
