// What every operation of the module does around its filter: the work units, the progress hook,
// the input check, and handing out a result that belongs to nobody else.
#ifndef OperationSupport_h
#define OperationSupport_h

#include "filtering/FilteringOperations.h"

#include "itkCommand.h"
#include "itkMacro.h"

#include <string>

namespace kelvix
{
namespace filtering
{
namespace detail
{
[[noreturn]] inline void
Fail(const std::string & message)
{
  throw itk::ExceptionObject(__FILE__, __LINE__, message, ITK_LOCATION);
}

// How the panels name the volume an operation of one volume works on.
constexpr const char * FirstInputName = "Input 1";

inline void
RequireInput(const ScalarImageType * input, const char * name = FirstInputName)
{
  if (input == nullptr || input->GetBufferPointer() == nullptr)
  {
    Fail(std::string("The \"") + name + "\" volume holds no image");
  }
}

// A filter that may run in place would take over the input's buffer: the workspace's volume.
template<typename TFilter>
auto
NeverInPlace(TFilter * filter, int) -> decltype(filter->InPlaceOff(), void())
{
  filter->InPlaceOff();
}
template<typename TFilter>
void
NeverInPlace(TFilter *, long)
{}

template<typename TFilter>
void
Prepare(TFilter * filter, const RunOptions & run)
{
  NeverInPlace(filter, 0);
  if (run.workUnits > 0)
  {
    filter->SetNumberOfWorkUnits(run.workUnits);
  }
  if (run.progress)
  {
    const auto   callback = run.progress;
    const auto * source = filter;
    filter->AddObserver(itk::ProgressEvent(),
                        [source, callback](const itk::EventObject &) { callback(source->GetProgress()); });
  }
}

template<typename TImage>
typename TImage::Pointer
Detach(TImage * output)
{
  typename TImage::Pointer result = output;
  result->DisconnectPipeline();
  return result;
}

template<typename TFilter>
ScalarImagePointer
RunOn(TFilter * filter, const ScalarImageType * input, const RunOptions & run)
{
  RequireInput(input);
  Prepare(filter, run);
  filter->SetInput(input);
  filter->Update();
  return Detach(filter->GetOutput());
}

// Two volumes on the same grid of voxels through a filter of two inputs.
template<typename TFilter>
ScalarImagePointer
RunOnTwo(TFilter * filter, const ScalarImageType * input1, const ScalarImageType * input2, const RunOptions & run)
{
  RequireInput(input1);
  RequireInput(input2, "Input 2");
  RequireSamePhysicalSpace(input1, input2);
  Prepare(filter, run);
  filter->SetInput1(input1);
  filter->SetInput2(input2);
  filter->Update();
  return Detach(filter->GetOutput());
}
// A filter of the toolkit with its own defaults, on one volume or on two (its instance for the
// volume type as input and output, or as both inputs and output).
template<template<typename...> class TFilter>
ScalarImagePointer
RunWithDefaults(const ScalarImageType * input, const RunOptions & run)
{
  auto filter = TFilter<ScalarImageType, ScalarImageType>::New();
  return RunOn(filter.GetPointer(), input, run);
}
template<template<typename...> class TFilter>
ScalarImagePointer
RunWithDefaults(const ScalarImageType * input1, const ScalarImageType * input2, const RunOptions & run)
{
  auto filter = TFilter<ScalarImageType, ScalarImageType, ScalarImageType>::New();
  return RunOnTwo(filter.GetPointer(), input1, input2, run);
}
} // namespace detail
} // namespace filtering
} // namespace kelvix

#endif
