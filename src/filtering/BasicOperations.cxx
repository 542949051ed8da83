#include "filtering/BasicOperations.h"

#include "OperationSupport.h"

#include "itkAddImageFilter.h"
#include "itkBinaryBallStructuringElement.h"
#include "itkChangeLabelImageFilter.h"
#include "itkDilateObjectMorphologyImageFilter.h"
#include "itkErodeObjectMorphologyImageFilter.h"
#include "itkGradientMagnitudeImageFilter.h"
#include "itkInvertIntensityImageFilter.h"
#include "itkMultiplyImageFilter.h"
#include "itkRelabelComponentImageFilter.h"
#include "itkRescaleIntensityImageFilter.h"

#include <iostream>

namespace kelvix
{
namespace filtering
{
using namespace detail;

namespace
{
using KernelType = itk::BinaryBallStructuringElement<float, 3>;

KernelType
Ball(unsigned int rx, unsigned int ry, unsigned int rz)
{
  KernelType           kernel;
  KernelType::SizeType radius;
  radius[0] = rx;
  radius[1] = ry;
  radius[2] = rz;
  kernel.SetRadius(radius);
  kernel.CreateStructuringElement();
  return kernel;
}

} // namespace


ScalarImagePointer
Add(const ScalarImageType * input1, const ScalarImageType * input2, const RunOptions & run)
{
  return RunWithDefaults<itk::AddImageFilter>(input1, input2, run);
}


ScalarImagePointer
Multiply(const ScalarImageType * input1, const ScalarImageType * input2, const RunOptions & run)
{
  return RunWithDefaults<itk::MultiplyImageFilter>(input1, input2, run);
}


ScalarImagePointer
GradientMagnitude(const ScalarImageType * input, const RunOptions & run)
{
  return RunWithDefaults<itk::GradientMagnitudeImageFilter>(input, run);
}


ScalarImagePointer
Rescale(const ScalarImageType * input, const RescaleParameters & parameters, const RunOptions & run)
{
  auto filter = itk::RescaleIntensityImageFilter<ScalarImageType, ScalarImageType>::New();
  filter->SetOutputMaximum(parameters.maximum);
  filter->SetOutputMinimum(parameters.minimum);
  return RunOn(filter.GetPointer(), input, run);
}


ScalarImagePointer
Relabel(const ScalarImageType * input, const RelabelParameters & parameters, const RunOptions & run)
{
  auto filter = itk::ChangeLabelImageFilter<ScalarImageType, ScalarImageType>::New();
  filter->SetChange(parameters.from, parameters.to);
  return RunOn(filter.GetPointer(), input, run);
}


ScalarImagePointer
RelabelComponents(const ScalarImageType * input, const RunOptions & run)
{
  return RunWithDefaults<itk::RelabelComponentImageFilter>(input, run);
}


ScalarImagePointer
Invert(const ScalarImageType * input, const InvertParameters & parameters, const RunOptions & run)
{
  auto filter = itk::InvertIntensityImageFilter<ScalarImageType, ScalarImageType>::New();
  filter->SetMaximum(parameters.maximum);
  return RunOn(filter.GetPointer(), input, run);
}


ScalarImagePointer
Erode(const ScalarImageType * input, const MorphologyParameters & parameters, const RunOptions & run)
{
  RequireInput(input);
  const KernelType kernel = Ball(1, 1, 0);
  std::cout << "size: " << kernel.Size() << " radius: " << kernel.GetRadius() << std::endl;
  auto filter = itk::ErodeObjectMorphologyImageFilter<ScalarImageType, ScalarImageType, KernelType>::New();
  filter->SetKernel(kernel);
  filter->SetObjectValue(parameters.objectValue);
  return RunOn(filter.GetPointer(), input, run);
}


ScalarImagePointer
Dilate(const ScalarImageType * input, const MorphologyParameters & parameters, const RunOptions & run)
{
  auto filter = itk::DilateObjectMorphologyImageFilter<ScalarImageType, ScalarImageType, KernelType>::New();
  filter->SetKernel(Ball(1, 1, 1));
  filter->SetObjectValue(parameters.objectValue);
  return RunOn(filter.GetPointer(), input, run);
}
} // namespace filtering
} // namespace kelvix
