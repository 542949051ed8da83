#ifndef FilteringOperations_h
#define FilteringOperations_h

#include "itkImage.h"

#include <array>
#include <functional>

// The filtering operations of the workstation, free of any window: each takes the "Input 1"
// volume (and "Input 2" where it has one) and its parameters, runs one filter pipeline and returns
// a new volume that is disconnected from the pipeline and shares no buffer with the inputs, which
// stay untouched. Failures raise itk::ExceptionObject with a message meant for an alert; nothing
// is returned then. The parameter structures hold the panel's initial values.
namespace kelvix
{
namespace filtering
{
using ScalarImageType = itk::Image<float, 3>;
using ScalarImagePointer = ScalarImageType::Pointer;

/** How an operation runs. */
struct RunOptions
{
  /** Work units of the operation's filter (0 keeps the toolkit's default). The system's own
   * diffusion filters (SRAD, DPAD, TAD) hand no count to their inner filters, which run with the
   * toolkit's default (itk::MultiThreaderBase::SetGlobalDefaultNumberOfThreads). */
  unsigned int workUnits = 0;
  /** Called with the filter's progress (0 to 1) at each of its progress events. The toolkit may
   * call it from a worker thread: a window must hand it on to its own thread. SRAD, DPAD, TAD and
   * Wiener report only their start and end. */
  std::function<void(float)> progress;
};

/** A number field's value as an unsigned parameter: clamped to [0, 4294967295] and truncated
 * toward zero (NaN gives 0). */
unsigned int
FieldToUnsigned(double value);

/** The zero-crossing detector's maximum error from its field: the value when inside (0, 1),
 * 0.9999 from 1 up, 0.0001 from 0 down; NaN keeps the filter's default of 0.01. */
double
ZeroCrossingMaximumError(double field);

struct GaussianParameters
{
  double sigma = 3.0;
};
/** itk::RecursiveGaussianImageFilter, order 0, along the first axis (x) only. */
ScalarImagePointer
Gaussian(const ScalarImageType * input, const GaussianParameters & parameters, const RunOptions & run = {});

struct MedianParameters
{
  std::array<unsigned int, 3> radius{ { 1, 1, 1 } };
};
ScalarImagePointer
Median(const ScalarImageType * input, const MedianParameters & parameters, const RunOptions & run = {});

struct MeanParameters
{
  std::array<unsigned int, 3> radius{ { 1, 1, 1 } };
};
ScalarImagePointer
Mean(const ScalarImageType * input, const MeanParameters & parameters, const RunOptions & run = {});

struct BilateralParameters
{
  double                rangeSigma = 5.0;
  std::array<double, 3> domainSigma{ { 6.0, 6.0, 6.0 } };
};
ScalarImagePointer
Bilateral(const ScalarImageType * input, const BilateralParameters & parameters, const RunOptions & run = {});

/** The toolkit's anisotropic diffusion filters work in index space (image spacing not used): the
 * panel's time steps are those of the unit grid, and a volume of sub-millimetre spacing does not
 * turn them unstable. */
struct CurvatureDiffusionParameters
{
  unsigned int iterations = 1;
  double       conductance = 1.0;
  double       timeStep = 0.0625;
};
/** itk::CurvatureAnisotropicDiffusionImageFilter; a volume of one slice is filtered as a 2-D image
 * and comes back as a volume of one slice with the input's geometry. */
ScalarImagePointer
CurvatureAnisotropicDiffusion(const ScalarImageType *              input,
                              const CurvatureDiffusionParameters & parameters,
                              const RunOptions &                   run = {});

struct GradientDiffusionParameters
{
  unsigned int iterations = 1;
  double       conductance = 1.0;
  double       timeStep = 0.125;
};
ScalarImagePointer
GradientAnisotropicDiffusion(const ScalarImageType *             input,
                             const GradientDiffusionParameters & parameters,
                             const RunOptions &                  run = {});

struct WienerParameters
{
  float        lambda = 1.0f;
  unsigned int iterations = 5;
  float        gamma = 0.0f;
  /** 0 "Homogeneous", 1 "Anisotropic", 2 "Mixed" (the filter's own default is 1); others are
   * refused, asking for the panel's "Filter type". */
  unsigned int mode = 1;
  /** The filter's Noise (take the noise level off the local spread). The panel's "Bias" button
   * sets it: the panel's two labels are swapped with respect to the filter. */
  bool noise = false;
  /** The filter's Bias (the "SNR.dat" pre-pass), set by the panel's "Noise" button. */
  bool bias = false;
};
/** itk::WienerFilter; prints its "noiseVariance " lines. */
ScalarImagePointer
Wiener(const ScalarImageType * input, const WienerParameters & parameters, const RunOptions & run = {});

struct TADParameters
{
  unsigned int iterations = 3;
  float        timeStep = 1.0f;
  float        sigma = 2.0f;
  float        difference = 1.41f;
  float        beta = 0.01f;
};
/** itk::ASRFilter ("TAD"); a volume of one slice is filtered as a 2-D image and comes back as a
 * volume of one slice with the input's geometry. 0 iterations give a copy. Its cross step is
 * explicit: a Time step too long for the volume ends in an error that names it, not in voxels run
 * far outside the volume's range. */
ScalarImagePointer
TAD(const ScalarImageType * input, const TADParameters & parameters, const RunOptions & run = {});

struct SRADParameters
{
  unsigned int iterations = 10;
  float        timeStep = 0.05f;
  float        expConstant = 25.0f;
  float        beta = 0.02f;
};
/** itk::SRADFilter; needs at least one iteration and a Time step above 0. Its step is explicit: a
 * Time step too long for the volume ends in an error that names it, not in NaN voxels. */
ScalarImagePointer
SRAD(const ScalarImageType * input, const SRADParameters & parameters, const RunOptions & run = {});

struct DPADParameters
{
  unsigned int iterations = 10;
  float        timeStep = 0.05f;
};
/** itk::DPADFilter with its own Radius, UseMode and UseAOS; 0 iterations give a copy. */
ScalarImagePointer
DPAD(const ScalarImageType * input, const DPADParameters & parameters, const RunOptions & run = {});

struct CannyParameters
{
  float upperThreshold = 10.0f;
  float lowerThreshold = 0.05f;
};
/** itk::CannyEdgeDetectionImageFilter; a lower threshold above the upper one is refused before
 * the filter runs. */
ScalarImagePointer
Canny(const ScalarImageType * input, const CannyParameters & parameters, const RunOptions & run = {});

struct ZeroCrossingParameters
{
  /** The field's value; see ZeroCrossingMaximumError. */
  double maximumError = 0.5;
  double variance = 10.0;
};
ScalarImagePointer
ZeroCrossingEdges(const ScalarImageType *        input,
                  const ZeroCrossingParameters & parameters,
                  const RunOptions &             run = {});

/** |Input 1 - Input 2| (the "Difference" panel); volumes of different size, origin, spacing or
 * orientation are refused with a message that says which. */
ScalarImagePointer
AbsoluteDifference(const ScalarImageType * input1, const ScalarImageType * input2, const RunOptions & run = {});

/** |Input 1|. */
ScalarImagePointer
Absolute(const ScalarImageType * input, const RunOptions & run = {});

/** Raises itk::ExceptionObject naming the first difference when the two volumes do not occupy
 * the same voxels in space (size, origin, spacing, orientation; the toolkit's tolerances). */
void
RequireSamePhysicalSpace(const ScalarImageType * input1, const ScalarImageType * input2);
} // namespace filtering
} // namespace kelvix

#endif
