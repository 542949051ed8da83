#ifndef DWIToTensor_h
#define DWIToTensor_h

#include "dti/DTITypes.h"
#include "dti/DWIBackground.h"

#include "itkImage.h"
#include "itkProcessObject.h"

#include <functional>

// The workstation's road from a DWI set to its tensors, free of any window: LMMSE denoising of the set,
// the log-linear tensor fit with one weighted pass inside the automatic mask, the fitted baseline (T2)
// and the FA map. The input set stays untouched; every image of the result is new and disconnected
// from the filters that made it. The parameter structure holds the "Filter DWI" panel's initial values.
namespace kelvix
{
namespace dti
{
using DWImageType = itk::DWImageType;
using TensorImageType = itk::DTITensorImageType;
using ScalarImageType = itk::Image<float, 3>;

/** Makes `filter` run on `threads` threads at most (0 leaves it as it is), in pieces that keep the
 * threads busy when tissue and air cost differently. */
void
UseThreads(itk::ProcessObject * filter, unsigned int threads);

/** Which steps run and with which settings. */
struct DWIToTensorParameters
{
  /** Denoise the set first (LMMSE, noise read from the background of its first baseline). */
  bool denoise = true;
  /** "Radius" of the noise estimation (a cube of this radius). */
  unsigned int estimationRadius = 1;
  /** "Radius" of the filtering, in-plane: the neighbourhood has no extent across slices. */
  unsigned int filteringRadius = 2;
  /** "Iterations" of the denoising; 0 leaves the set as it is. */
  unsigned int denoisingIterations = 1;
  /** Fit the tensors and the T2 volume. */
  bool fit = true;
  /** Fit only the voxels of the automatic (Otsu) mask. */
  bool automaticMask = true;
  /** Weighted passes after the plain log-linear fit. */
  unsigned int weightedPasses = 1;
  /** The FA map of the tensors. */
  bool fa = true;
  /** The set is already known to have no background (air) around the object: it is neither denoised
   * nor masked, and not assessed again. */
  bool withoutBackground = false;
};

/** How the road runs. */
struct DWIToTensorRun
{
  /** Threads of every filter (0 keeps the toolkit's default). With more than one, each thread takes
   * eight smaller pieces: voxels in the air cost far less than tissue, and with one slab per thread
   * the threads that get the air would wait for the others. */
  unsigned int threads = 0;
  /** Called with the running filter's progress (0 to 1). The toolkit may call it from a worker
   * thread: a window must hand it on to its own thread. */
  std::function<void(float)> progress;
};

struct DWIToTensorResult
{
  /** The denoised set; null when the set was not denoised. */
  DWImageType::Pointer denoised;
  /** The noise sigma the denoising ran with, clamped to [0, 32000], and the channel it was read from. */
  double       noiseSigma = 0.0;
  unsigned int noiseChannel = 0;
  /** Found during this run: the set has no background around the object (not denoised, or fitted
   * without the automatic mask). `background` holds what was measured. */
  bool                     noBackground = false;
  itk::DWIBackgroundReport background;
  /** True when the automatic mask was made and the fit kept to it. */
  bool masked = false;
  /** The threads the last filter of the road ran with. */
  unsigned int             threads = 0;
  TensorImageType::Pointer tensor;
  ScalarImageType::Pointer t2;
  ScalarImageType::Pointer fa;
};

/** The step at which the road stopped. */
enum class DWIToTensorStep
{
  Denoising,
  Fitting,
  Maps
};

/** A failure of the road: the toolkit's description, the step it stopped at and what the steps before
 * it gave. */
class DWIToTensorError : public itk::ExceptionObject
{
public:
  DWIToTensorError(const itk::ExceptionObject & cause, DWIToTensorStep step, const DWIToTensorResult & partial);
  DWIToTensorError(const DWIToTensorError &) = default;
  DWIToTensorError &
  operator=(const DWIToTensorError &) = default;
  ~DWIToTensorError() override;

  const char *
  GetNameOfClass() const override
  {
    return "DWIToTensorError";
  }
  DWIToTensorStep
  Step() const
  {
    return m_Step;
  }
  const DWIToTensorResult &
  Partial() const
  {
    return m_Partial;
  }

private:
  DWIToTensorStep   m_Step;
  DWIToTensorResult m_Partial;
};

/** Runs the steps of `parameters` on `set`. The denoising step refuses a set without a baseline (its
 * noise cannot be read), even when it has no iterations to run, and one holding values that are not finite
 * numbers whenever it denoises (the fit alone leaves such voxels out, with the zero tensor); a set
 * found without background during the denoising is
 * neither denoised nor masked, and one found so by the mask is fitted whole: both are reported in the result, not
 * raised. Any other failure raises DWIToTensorError. Writes the steps' progress texts to the standard outputs, as the
 * filters do. */
DWIToTensorResult
DWIToTensor(const DWImageType * set, const DWIToTensorParameters & parameters, const DWIToTensorRun & run = {});
} // namespace dti
} // namespace kelvix

#endif
