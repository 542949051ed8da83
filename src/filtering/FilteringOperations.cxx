// GCC 12 reports an array bound in the toolkit's 2-D neighbourhood operators that the code never
// reaches (NeighborhoodOperator::FillCenteredDirectional, instantiated for the 2-D curvature
// diffusion); it is the toolkit's code, not ours.
#pragma GCC diagnostic ignored "-Warray-bounds"

#include "filtering/FilteringOperations.h"

#include "OperationSupport.h"
#include "filtering/itkASRFilter.h"
#include "filtering/itkDPADFilter.h"
#include "filtering/itkSRADFilter.h"
#include "filtering/itkWienerFilter.h"

#include "itkAbsImageFilter.h"
#include "itkAbsoluteValueDifferenceImageFilter.h"
#include "itkBilateralImageFilter.h"
#include "itkCannyEdgeDetectionImageFilter.h"
#include "itkCastImageFilter.h"
#include "itkCurvatureAnisotropicDiffusionImageFilter.h"
#include "itkExtractImageFilter.h"
#include "itkGradientAnisotropicDiffusionImageFilter.h"
#include "itkMeanImageFilter.h"
#include "itkMedianImageFilter.h"
#include "itkRecursiveGaussianImageFilter.h"
#include "itkZeroCrossingBasedEdgeDetectionImageFilter.h"

#include <cmath>
#include <sstream>

namespace kelvix
{
namespace filtering
{
using namespace detail;

namespace
{
using SliceImageType = itk::Image<float, 2>;

// A volume of one slice through a 2-D filter: extract the slice (the toolkit's cast cannot lower
// the dimension), filter, cast back up. Both keep only the in-plane geometry, so the result takes
// the input's own: it is the same grid.
template<typename TFilter2D>
ScalarImagePointer
RunOnSlice(TFilter2D * filter, const ScalarImageType * input, const RunOptions & run)
{
  auto down = itk::ExtractImageFilter<ScalarImageType, SliceImageType>::New();
  auto up = itk::CastImageFilter<SliceImageType, ScalarImageType>::New();
  Prepare(filter, run);
  if (run.workUnits > 0)
  {
    down->SetNumberOfWorkUnits(run.workUnits);
    up->SetNumberOfWorkUnits(run.workUnits);
  }
  ScalarImageType::RegionType slice = input->GetLargestPossibleRegion();
  slice.SetSize(2, 0);
  down->SetExtractionRegion(slice);
  down->SetDirectionCollapseToSubmatrix();
  down->SetInput(input);
  filter->SetInput(down->GetOutput());
  up->SetInput(filter->GetOutput());
  up->Update();
  ScalarImagePointer result = Detach(up->GetOutput());
  result->SetOrigin(input->GetOrigin());
  result->SetSpacing(input->GetSpacing());
  result->SetDirection(input->GetDirection());
  return result;
}

// A volume of one slice through the 2-D instance of TFilter, any other through the 3-D one;
// configure(filter) sets the parameters on either.
template<template<typename, typename> class TFilter, typename TConfigure>
ScalarImagePointer
RunOnVolumeOrSlice(const ScalarImageType * input, const RunOptions & run, TConfigure && configure)
{
  RequireInput(input);
  if (input->GetLargestPossibleRegion().GetSize(2) == 1)
  {
    auto filter = TFilter<SliceImageType, SliceImageType>::New();
    configure(filter.GetPointer());
    return RunOnSlice(filter.GetPointer(), input, run);
  }
  auto filter = TFilter<ScalarImageType, ScalarImageType>::New();
  configure(filter.GetPointer());
  return RunOn(filter.GetPointer(), input, run);
}

// A box filter of the toolkit (median, mean) over the given radius.
template<template<typename...> class TFilter>
ScalarImagePointer
RunOnBox(const std::array<unsigned int, 3> & radius, const ScalarImageType * input, const RunOptions & run)
{
  using FilterType = TFilter<ScalarImageType, ScalarImageType>;
  auto                               filter = FilterType::New();
  typename FilterType::InputSizeType size;
  for (unsigned int d = 0; d < 3; ++d)
  {
    size[d] = radius[d];
  }
  filter->SetRadius(size);
  return RunOn(filter.GetPointer(), input, run);
}
} // namespace


unsigned int
FieldToUnsigned(double value)
{
  if (!(value > 0.0))
  {
    return 0;
  }
  if (value >= 4294967295.0)
  {
    return 4294967295u;
  }
  return static_cast<unsigned int>(value);
}


double
ZeroCrossingMaximumError(double field)
{
  if (std::isnan(field))
  {
    return 0.01;
  }
  if (field >= 1.0)
  {
    return 0.9999;
  }
  if (field <= 0.0)
  {
    return 0.0001;
  }
  return field;
}


ScalarImagePointer
Gaussian(const ScalarImageType * input, const GaussianParameters & parameters, const RunOptions & run)
{
  auto filter = itk::RecursiveGaussianImageFilter<ScalarImageType, ScalarImageType>::New();
  filter->SetSigma(parameters.sigma);
  return RunOn(filter.GetPointer(), input, run);
}


ScalarImagePointer
Median(const ScalarImageType * input, const MedianParameters & parameters, const RunOptions & run)
{
  return RunOnBox<itk::MedianImageFilter>(parameters.radius, input, run);
}


ScalarImagePointer
Mean(const ScalarImageType * input, const MeanParameters & parameters, const RunOptions & run)
{
  return RunOnBox<itk::MeanImageFilter>(parameters.radius, input, run);
}


ScalarImagePointer
Bilateral(const ScalarImageType * input, const BilateralParameters & parameters, const RunOptions & run)
{
  using FilterType = itk::BilateralImageFilter<ScalarImageType, ScalarImageType>;
  auto                  filter = FilterType::New();
  FilterType::ArrayType domain;
  for (unsigned int d = 0; d < 3; ++d)
  {
    domain[d] = parameters.domainSigma[d];
  }
  filter->SetRangeSigma(parameters.rangeSigma);
  filter->SetDomainSigma(domain);
  return RunOn(filter.GetPointer(), input, run);
}


ScalarImagePointer
CurvatureAnisotropicDiffusion(const ScalarImageType *              input,
                              const CurvatureDiffusionParameters & parameters,
                              const RunOptions &                   run)
{
  return RunOnVolumeOrSlice<itk::CurvatureAnisotropicDiffusionImageFilter>(input, run, [&](auto * filter) {
    filter->SetNumberOfIterations(parameters.iterations);
    filter->SetConductanceParameter(parameters.conductance);
    filter->SetTimeStep(parameters.timeStep);
    filter->UseImageSpacingOff();
  });
}


ScalarImagePointer
GradientAnisotropicDiffusion(const ScalarImageType *             input,
                             const GradientDiffusionParameters & parameters,
                             const RunOptions &                  run)
{
  auto filter = itk::GradientAnisotropicDiffusionImageFilter<ScalarImageType, ScalarImageType>::New();
  filter->SetNumberOfIterations(parameters.iterations);
  filter->SetConductanceParameter(parameters.conductance);
  filter->SetTimeStep(parameters.timeStep);
  filter->UseImageSpacingOff();
  return RunOn(filter.GetPointer(), input, run);
}


ScalarImagePointer
Wiener(const ScalarImageType * input, const WienerParameters & parameters, const RunOptions & run)
{
  RequireInput(input);
  // The panel gives no type while nothing, or its hidden "Choose...", is selected; the filter itself
  // would refuse the mode by a number the user never typed.
  if (parameters.mode > 2)
  {
    Fail("Choose the Wiener filter's \"Filter type\": Homogeneous, Anisotropic or Mixed");
  }
  auto filter = itk::WienerFilter<ScalarImageType, ScalarImageType>::New();
  filter->SetInputName(FirstInputName);
  filter->Setlambda(parameters.lambda);
  filter->Setiterations(parameters.iterations);
  filter->SetNoise(parameters.noise);
  filter->SetBias(parameters.bias);
  filter->Setgamma(parameters.gamma);
  filter->Setopcion(parameters.mode);
  return RunOn(filter.GetPointer(), input, run);
}


ScalarImagePointer
TAD(const ScalarImageType * input, const TADParameters & parameters, const RunOptions & run)
{
  return RunOnVolumeOrSlice<itk::ASRFilter>(input, run, [&](auto * filter) {
    filter->SetInputName(FirstInputName);
    filter->SetIter(parameters.iterations);
    filter->SetTimeStep(parameters.timeStep);
    filter->SetBeta(parameters.beta);
    filter->SetSigma(parameters.sigma);
    filter->SetDifference(parameters.difference);
  });
}


ScalarImagePointer
SRAD(const ScalarImageType * input, const SRADParameters & parameters, const RunOptions & run)
{
  auto filter = itk::SRADFilter<ScalarImageType, ScalarImageType>::New();
  filter->SetInputName(FirstInputName);
  filter->SetIter(parameters.iterations);
  filter->SetTimeStep(parameters.timeStep);
  filter->SetBeta(parameters.beta);
  filter->SetExpConstant(parameters.expConstant);
  return RunOn(filter.GetPointer(), input, run);
}


ScalarImagePointer
DPAD(const ScalarImageType * input, const DPADParameters & parameters, const RunOptions & run)
{
  auto filter = itk::DPADFilter<ScalarImageType, ScalarImageType>::New();
  filter->SetInputName(FirstInputName);
  filter->SetIter(parameters.iterations);
  filter->SetTimeStep(parameters.timeStep);
  return RunOn(filter.GetPointer(), input, run);
}


ScalarImagePointer
Canny(const ScalarImageType * input, const CannyParameters & parameters, const RunOptions & run)
{
  RequireInput(input);
  if (parameters.lowerThreshold > parameters.upperThreshold)
  {
    std::ostringstream message;
    message << "The lower threshold (" << parameters.lowerThreshold << ") is above the upper threshold ("
            << parameters.upperThreshold << ")";
    Fail(message.str());
  }
  auto filter = itk::CannyEdgeDetectionImageFilter<ScalarImageType, ScalarImageType>::New();
  filter->SetUpperThreshold(parameters.upperThreshold);
  filter->SetLowerThreshold(parameters.lowerThreshold);
  return RunOn(filter.GetPointer(), input, run);
}


ScalarImagePointer
ZeroCrossingEdges(const ScalarImageType * input, const ZeroCrossingParameters & parameters, const RunOptions & run)
{
  auto filter = itk::ZeroCrossingBasedEdgeDetectionImageFilter<ScalarImageType, ScalarImageType>::New();
  if (!std::isnan(parameters.maximumError))
  {
    filter->SetMaximumError(ZeroCrossingMaximumError(parameters.maximumError));
  }
  filter->SetVariance(parameters.variance);
  return RunOn(filter.GetPointer(), input, run);
}


ScalarImagePointer
AbsoluteDifference(const ScalarImageType * input1, const ScalarImageType * input2, const RunOptions & run)
{
  return RunWithDefaults<itk::AbsoluteValueDifferenceImageFilter>(input1, input2, run);
}


ScalarImagePointer
Absolute(const ScalarImageType * input, const RunOptions & run)
{
  return RunWithDefaults<itk::AbsImageFilter>(input, run);
}


void
RequireSamePhysicalSpace(const ScalarImageType * input1, const ScalarImageType * input2)
{
  RequireInput(input1);
  RequireInput(input2, "Input 2");
  std::ostringstream message;
  message << "\"Input 1\" and \"Input 2\" are not the same grid of voxels: ";
  const auto size1 = input1->GetLargestPossibleRegion().GetSize();
  const auto size2 = input2->GetLargestPossibleRegion().GetSize();
  if (size1 != size2)
  {
    message << "their sizes differ (" << size1 << " and " << size2 << ")";
    Fail(message.str());
  }
  // The toolkit's own tolerances for inputs of one filter: coordinates to a millionth of a voxel,
  // directions to a millionth.
  const double coordinateTolerance =
    itk::ImageToImageFilterCommon::GetGlobalDefaultCoordinateTolerance() * input1->GetSpacing()[0];
  const double directionTolerance = itk::ImageToImageFilterCommon::GetGlobalDefaultDirectionTolerance();
  const auto   differ = [](double a, double b, double tolerance) { return !(std::fabs(a - b) <= tolerance); };
  for (unsigned int d = 0; d < 3; ++d)
  {
    if (differ(input1->GetOrigin()[d], input2->GetOrigin()[d], coordinateTolerance))
    {
      message << "their origins differ (" << input1->GetOrigin() << " and " << input2->GetOrigin() << ")";
      Fail(message.str());
    }
  }
  for (unsigned int d = 0; d < 3; ++d)
  {
    if (differ(input1->GetSpacing()[d], input2->GetSpacing()[d], coordinateTolerance))
    {
      message << "their spacings differ (" << input1->GetSpacing() << " and " << input2->GetSpacing() << ")";
      Fail(message.str());
    }
  }
  for (unsigned int r = 0; r < 3; ++r)
  {
    for (unsigned int c = 0; c < 3; ++c)
    {
      if (differ(input1->GetDirection()[r][c], input2->GetDirection()[r][c], directionTolerance))
      {
        message << "their orientations differ";
        Fail(message.str());
      }
    }
  }
}
} // namespace filtering
} // namespace kelvix
