/*
 * Turns a DWI set into denoised data, tensors, T2 and an FA map, in that order. Each step
 * configures one toolkit filter, runs it once and detaches its output so the output outlives it.
 * DWIToTensor passes one result through the steps: Denoise may fill the denoised set, Fit works on
 * that set or on the original, and Maps runs only when a tensor exists. A missing background is
 * recorded in the result rather than raised. RunStep wraps every other failure into
 * DWIToTensorError, with the step and the result so far.
 */
#include "dti/DWIToTensor.h"

#include "dti/DWIDescription.h"
#include "dti/itkDTIEstimateTensorFilter.h"
#include "dti/itkLMMSEVectorImageFilter.h"
#include "formats/itkComputeFAFilter.h"

#include "itkCommand.h"
#include "itkMultiThreaderBase.h"

#include <algorithm>
#include <iostream>

namespace kelvix
{
namespace dti
{
// Copies the cause's description and location and a snapshot of the result, so the partial images
// stay held by the error after the road unwinds.
DWIToTensorError::DWIToTensorError(const itk::ExceptionObject & cause,
                                   DWIToTensorStep              step,
                                   const DWIToTensorResult &    partial)
    : itk::ExceptionObject(cause)
    , m_Step(step)
    , m_Partial(partial)
{}

DWIToTensorError::~DWIToTensorError() = default;

void
UseThreads(itk::ProcessObject * filter, unsigned int threads)
{
  if (threads == 0)
  {
    return;
  }
  // A thread pool keeps all its threads whatever maximum it is given: only the work units bound how many
  // run at once. When the pool holds exactly the threads asked for, each thread takes eight smaller
  // pieces: voxels in the air cost far less than tissue, and with one slab per thread the threads that
  // get the air would wait for the others.
  itk::MultiThreaderBase * threader = filter->GetMultiThreader();
  threader->SetMaximumNumberOfThreads(threads);
  // The threader may settle on a different maximum than the one asked for; the work units then
  // simply match the request. Example: 4 threads accepted gives 32 work units, and 1 thread gives
  // 1.
  const bool exact = threader->GetMaximumNumberOfThreads() == threads;
  filter->SetNumberOfWorkUnits(exact && threads > 1 ? 8 * threads : threads);
}

namespace
{
using LMMSEFilterType = itk::LMMSEVectorImageFilter<DWImageType, DWImageType>;
using EstimatorType = itk::DTIEstimateTensorFilter<DWImageType, TensorImageType>;
using FAFilterType = itk::ComputeFAFilter<TensorImageType, ScalarImageType>;

void
Configure(itk::ProcessObject * filter, const DWIToTensorRun & run)
{
  UseThreads(filter, run.threads);
  if (run.progress)
  {
    auto                   command = itk::CStyleCommand::New();
    // The callback reaches the run only through this raw pointer, so the run must outlive the
    // filter's updates. Each filter lives inside one step of DWIToTensor, which holds the run. The
    // const_cast is needed because SetClientData takes a non-const pointer, and the callback casts
    // it back to const.
    const DWIToTensorRun * r = &run;
    command->SetClientData(const_cast<DWIToTensorRun *>(r));
    command->SetCallback([](itk::Object * caller, const itk::EventObject &, void * data) {
      const auto * process = dynamic_cast<const itk::ProcessObject *>(caller);
      if (process)
      {
        static_cast<const DWIToTensorRun *>(data)->progress(process->GetProgress());
      }
    });
    filter->AddObserver(itk::ProgressEvent(), command);
  }
}

unsigned int
ThreadsOf(itk::ProcessObject * filter)
{
  // Fewer work units than threads bound the count: 4 threads and 32 units report 4, while 8
  // threads and 1 unit report 1.
  return std::min(filter->GetMultiThreader()->GetMaximumNumberOfThreads(), filter->GetNumberOfWorkUnits());
}

// Denoises `set` into result.denoised; leaves it null when the set is not to be (or cannot be) denoised.
void
Denoise(const DWImageType *           set,
        const DWIToTensorParameters & p,
        const DWIToTensorRun &        run,
        DWIToTensorResult &           result)
{
  auto filter = LMMSEFilterType::New();
  Configure(filter, run);
  LMMSEFilterType::SizeType estimation;
  estimation.Fill(p.estimationRadius);
  LMMSEFilterType::SizeType filtering;
  // The filtering neighbourhood has no depth across slices: radius 2 gives 5 x 5 x 1.
  filtering[0] = filtering[1] = p.filteringRadius;
  filtering[2] = 0;
  filter->SetInput(set);
  filter->SetRadiusEstimation(estimation);
  filter->SetRadiusFiltering(filtering);
  filter->SetIterations(p.denoisingIterations);
  filter->SetUseAbsoluteValue(false);
  filter->SetKeepValue(true);
  filter->SetMinimumNumberOfUsedVoxelsFiltering(5);
  filter->SetMinimumNoiseSTD(0.0);
  filter->SetMaximumNoiseSTD(32000.0);
  // The noise is read from the set's first baseline, wherever the file puts it.
  const auto & baselines = set->GetBaselineIndexes();
  // This check comes before the early return below, so a set without a baseline is refused even
  // when nothing will be denoised.
  if (baselines.GetSize() == 0)
  {
    throw itk::ExceptionObject(
      __FILE__, __LINE__, "The DWI set has no baseline image to estimate its noise from", "FilterDWI");
  }
  filter->SetFirstBaseline(baselines[0]);
  filter->SetChannels(set->GetVectorLength());
  filter->RequireBackgroundOn();
  // Returning here leaves result.denoised null, so the original set is fitted.
  if (p.denoisingIterations == 0 || p.withoutBackground)
  {
    return;
  }

  std::cerr << "Filtering..." << std::endl;
  try
  {
    filter->Update();
  }
  catch (const itk::NoBackgroundError & e)
  {
    result.noBackground = true;
    result.background = e.GetReport();
    return;
  }
  std::cerr << "Done!" << std::endl;
  result.threads = ThreadsOf(filter);

  // The denoised set leaves the filter, which lets go of the input too.
  DWImageType::Pointer denoised = filter->GetOutput();
  denoised->DisconnectPipeline();
  filter->SetInput(nullptr);
  // Starts from the set's stored b-value and flag, which RepresentativeBValue leaves as they are
  // when the list is empty.
  double b = denoised->GetB_Value();
  bool   unique = denoised->GetUniqueB();
  itk::RepresentativeBValue(denoised->GetBValues(), b, unique);
  denoised->SetB_Value(b);
  denoised->SetUniqueB(unique);

  // Clamped to the same bounds that were given to the filter.
  result.noiseSigma = std::max(0.0, std::min(32000.0, filter->GetEstimatedNoiseSTD()));
  result.noiseChannel = baselines[0];
  result.denoised = denoised;
}

void
Fit(const DWImageType * set, const DWIToTensorParameters & p, const DWIToTensorRun & run, DWIToTensorResult & result)
{
  auto estimator = EstimatorType::New();
  Configure(estimator, run);
  estimator->SetInput(set);
  estimator->SetIterations(p.weightedPasses);
  std::cerr << "Configuring DTI estimator..." << std::endl;
  estimator->Configure();
  std::cerr << "Done." << std::endl;
  std::cerr << "Computing the tensor..." << std::endl;
  estimator->SetComputeT2(true);
  // A set already known to lack air skips the mask, and the fit covers the whole volume.
  if (p.automaticMask && (p.withoutBackground || result.noBackground))
  {
    std::cout << "No automatic mask: the set has no background" << std::endl;
  }
  else if (p.automaticMask)
  {
    estimator->RequireBackgroundOn();
    try
    {
      // When the mask finds no air it throws NoBackgroundError; masked stays false and the fit
      // below covers every voxel.
      estimator->ComputeMask();
      result.masked = true;
    }
    catch (const itk::NoBackgroundError & e)
    {
      result.noBackground = true;
      result.background = e.GetReport();
    }
  }
  // Runs after the mask decision, so it fits either the masked voxels or all of them.
  estimator->Update();
  std::cout << "Done" << std::endl;
  TensorImageType::Pointer tensor = estimator->GetOutput();
  tensor->DisconnectPipeline();
  estimator->SetInput(nullptr);
  result.threads = ThreadsOf(estimator);
  result.tensor = tensor;
  // T2 is read after Update, which computes it because SetComputeT2(true) was set.
  result.t2 = estimator->GetT2();
}

void
Maps(const DWIToTensorRun & run, DWIToTensorResult & result)
{
  auto fa = FAFilterType::New();
  Configure(fa, run);
  fa->SetInput(result.tensor);
  fa->Update();
  ScalarImageType::Pointer image = fa->GetOutput();
  image->DisconnectPipeline();
  // Each step overwrites result.threads, so it ends as the count of the last step that ran.
  result.threads = ThreadsOf(fa);
  result.fa = image;
}

template<typename TStep>
void
RunStep(DWIToTensorStep step, DWIToTensorResult & result, TStep && work)
{
  try
  {
    work();
  }
  catch (const DWIToTensorError &)
  {
    throw;
  }
  catch (const itk::ExceptionObject & e)
  {
    // The result is copied when this is thrown, so Partial holds what the earlier steps finished.
    throw DWIToTensorError(e, step, result);
  }
  catch (const std::exception & e)
  {
    // Other standard exceptions keep only their what() text.
    throw DWIToTensorError(itk::ExceptionObject(__FILE__, __LINE__, e.what(), "DWIToTensor"), step, result);
  }
}
} // namespace

DWIToTensorResult
DWIToTensor(const DWImageType * set, const DWIToTensorParameters & parameters, const DWIToTensorRun & run)
{
  DWIToTensorResult result;
  if (set == nullptr)
  {
    // The step reported is the first one the parameters would have run.
    throw DWIToTensorError(itk::ExceptionObject(__FILE__, __LINE__, "No DWI set to process", "DWIToTensor"),
                           parameters.denoise ? DWIToTensorStep::Denoising : DWIToTensorStep::Fitting,
                           result);
  }
  if (parameters.denoise)
  {
    RunStep(DWIToTensorStep::Denoising, result, [&] { Denoise(set, parameters, run, result); });
  }
  // The fit uses the denoised set only when denoising produced one; otherwise it uses the
  // untouched input.
  const DWImageType * fitted = result.denoised ? result.denoised.GetPointer() : set;
  if (parameters.fit)
  {
    RunStep(DWIToTensorStep::Fitting, result, [&] { Fit(fitted, parameters, run, result); });
  }
  // Maps need a tensor, so they are skipped when fit is off, even with fa set.
  if (parameters.fa && result.tensor)
  {
    RunStep(DWIToTensorStep::Maps, result, [&] { Maps(run, result); });
  }
  return result;
}
} // namespace dti
} // namespace kelvix
