#ifndef itkMLD_hxx
#define itkMLD_hxx

#include "registration/itkMLD.h"

#include "registration/ImageBufferPool.h"
#include "registration/itkDemonsStepFilter.h"
#include "registration/itkLocalMeanFilter.h"
#include "registration/itkModifiedLinearInterpolateImageFunction.h"

#include "formats/itkKelvixMacro.h"

#include "itkCastImageFilter.h"
#include "itkLinearInterpolateImageFunction.h"
#include "itkRecursiveMultiResolutionPyramidImageFilter.h"
#include "itkResampleImageFilter.h"
#include "itkSquareImageFilter.h"
#include "itkWarpImageFilter.h"

#include <cmath>

namespace itk
{
template<typename TFixedImage, typename TMovingImage>
MLD<TFixedImage, TMovingImage>::MLD()
    : m_Tau(std::exp(-0.0693147)) // lambda halves every 10 steps
{
  this->SetNumberOfRequiredInputs(2);
  this->SetNumberOfRequiredOutputs(1);
  m_SigmaElastic.Fill(2);
  m_SigmaFluid.Fill(9);
}


template<typename TFixedImage, typename TMovingImage>
void
MLD<TFixedImage, TMovingImage>::PrintSelf(std::ostream & os, Indent indent) const
{
  Superclass::PrintSelf(os, indent);
  os << indent << "m_NLevels:       " << m_NLevels << std::endl;
  os << indent << "m_Steps:         " << m_Steps << std::endl;
  os << indent << "m_Lambda:        " << m_Lambda << std::endl;
  os << indent << "m_Tau:           " << m_Tau << std::endl;
  os << indent << "m_SigmaElastic:  " << m_SigmaElastic << std::endl;
  os << indent << "m_SigmaFluid:    " << m_SigmaFluid << std::endl;
  os << indent << "m_SigmaStats:    " << m_SigmaStats << std::endl;
  os << indent << "m_SigmaGradient: " << m_SigmaGradient << std::endl;
}


template<typename TFixedImage, typename TMovingImage>
void
MLD<TFixedImage, TMovingImage>::Start()
{
  using DoubleImageType = Image<double, ImageDimension>;
  if (!m_FixedImage || !m_MovingImage)
  {
    kelvixExceptionMacro(<< "The fixed and the moving image must be set");
  }
  if (m_FixedImage->GetLargestPossibleRegion().GetNumberOfPixels() == 0 ||
      m_MovingImage->GetLargestPossibleRegion().GetNumberOfPixels() == 0)
  {
    kelvixExceptionMacro(<< "The fixed and the moving image must not be empty");
  }
  if (m_Field)
  {
    m_NLevels = 1;
  }

  double smallest = NumericTraits<double>::max();
  for (unsigned int d = 0; d < ImageDimension; ++d)
  {
    // The recursive Gaussians of the local statistics need four voxels along every axis.
    if (m_FixedImage->GetLargestPossibleRegion().GetSize(d) < 4)
    {
      kelvixExceptionMacro(<< "The demons registration needs at least 4 voxels along every axis, the fixed image has "
                           << m_FixedImage->GetLargestPossibleRegion().GetSize());
    }
    smallest = std::min(smallest, static_cast<double>(m_FixedImage->GetLargestPossibleRegion().GetSize(d)));
    if (m_FixedImage->GetRequestedRegion().GetSize(d) != m_MovingImage->GetRequestedRegion().GetSize(d))
    {
      kelvixExceptionMacro(<< "Requested regions of fixed and moving image should be the same size");
    }
  }

  // The coarsest level keeps at least 10 voxels on its smallest axis where it can; at least one
  // level always runs, so that a field exists for the final warp.
  if (m_NLevels < 1)
  {
    m_NLevels = 1;
  }
  double c = smallest * std::pow(0.5, static_cast<double>(m_NLevels - 1));
  while (c < 10.0 && m_NLevels > 1)
  {
    --m_NLevels;
    c *= 2.0;
  }

  const ThreadIdType workUnits = this->GetNumberOfWorkUnits();
  // Every step re-creates the same intermediate volumes: their buffers are reused, not re-mapped.
  kelvix::registration::ImageBufferPool pool;

  using FixedCastType = CastImageFilter<FixedImageType, DoubleImageType>;
  using MovingCastType = CastImageFilter<MovingImageType, DoubleImageType>;
  using PyramidType = RecursiveMultiResolutionPyramidImageFilter<DoubleImageType, DoubleImageType>;
  auto fixedCast = FixedCastType::New();
  auto movingCast = MovingCastType::New();
  fixedCast->SetInput(m_FixedImage);
  movingCast->SetInput(m_MovingImage);
  auto fixedPyramid = PyramidType::New();
  auto movingPyramid = PyramidType::New();
  fixedPyramid->SetInput(fixedCast->GetOutput());
  movingPyramid->SetInput(movingCast->GetOutput());
  fixedPyramid->SetNumberOfLevels(m_NLevels);
  movingPyramid->SetNumberOfLevels(m_NLevels);
  for (ProcessObject * filter :
       std::initializer_list<ProcessObject *>{ fixedCast, movingCast, fixedPyramid, movingPyramid })
  {
    filter->SetNumberOfWorkUnits(workUnits);
  }
  fixedCast->ReleaseDataFlagOn();
  movingCast->ReleaseDataFlagOn();
  fixedPyramid->Update();
  movingPyramid->Update();

  using StepType = DemonsStepFilter<ImageDimension>;
  using MeanType = LocalMeanFilter<double, ImageDimension>;
  using SquareType = SquareImageFilter<DoubleImageType, DoubleImageType>;
  using ResampleType = ResampleImageFilter<FieldType, FieldType, double>;

  typename FieldType::Pointer field = m_Field;
  for (unsigned int k = 0; k < m_NLevels; ++k)
  {
    this->InvokeEvent(IterationEvent());
    DoubleImageType * Fk = fixedPyramid->GetOutput(k);
    DoubleImageType * Mk = movingPyramid->GetOutput(k);

    auto square = SquareType::New();
    square->SetInput(Fk);
    auto meanF = MeanType::New();
    auto meanF2 = MeanType::New();
    meanF->SetSigma(m_SigmaStats);
    meanF2->SetSigma(m_SigmaStats);
    meanF->SetInput(Fk);
    meanF2->SetInput(square->GetOutput());
    for (ProcessObject * filter : std::initializer_list<ProcessObject *>{ square, meanF, meanF2 })
    {
      filter->SetNumberOfWorkUnits(workUnits);
    }
    square->ReleaseDataFlagOn();
    meanF->Update();
    meanF2->Update();

    double lambda = m_Lambda;
    if (k == 0 && !field)
    {
      // The field lies on F_0's grid: ITK 5's warp reads it by index only when the geometries agree.
      field = FieldType::New();
      field->SetRegions(Fk->GetLargestPossibleRegion());
      field->SetOrigin(Fk->GetOrigin());
      field->SetSpacing(Fk->GetSpacing());
      field->SetDirection(Fk->GetDirection());
      field->Allocate(true);
    }

    auto step = StepType::New();
    step->SetNumberOfWorkUnits(workUnits);
    for (unsigned int s = 0; s < m_Steps; ++s)
    {
      step->m_Elastic = m_Elastic;
      step->m_Fluid = m_Fluid;
      step->SetInput(0, Fk);
      step->SetInput(1, meanF->GetOutput());
      step->SetInput(2, meanF2->GetOutput());
      step->SetInput(3, Mk);
      step->SetSigmaElastic(m_SigmaElastic);
      step->SetSigmaFluid(m_SigmaFluid);
      step->SetSigmaStats(m_SigmaStats);
      step->SetSigmaGradient(m_SigmaGradient);
      step->SetLambda(lambda);
      step->m_Field = field;
      step->Modified();
      step->Update();
      field = step->GetOutput();
      field->DisconnectPipeline();
      lambda *= m_Tau;
    }

    if (k + 1 < m_NLevels)
    {
      // The vectors are physical displacements: they carry over unchanged to the finer grid.
      DoubleImageType * next = fixedPyramid->GetOutput(k + 1);
      auto              resample = ResampleType::New();
      resample->SetInput(field);
      resample->SetInterpolator(LinearInterpolateImageFunction<FieldType, double>::New());
      resample->SetOutputSpacing(next->GetSpacing());
      resample->SetOutputOrigin(next->GetOrigin());
      resample->SetOutputDirection(next->GetDirection());
      resample->SetSize(next->GetLargestPossibleRegion().GetSize());
      resample->SetOutputStartIndex(next->GetLargestPossibleRegion().GetIndex());
      typename FieldType::PixelType zero;
      zero.Fill(0.0);
      resample->SetDefaultPixelValue(zero);
      resample->SetNumberOfWorkUnits(workUnits);
      resample->UpdateLargestPossibleRegion();
      field = resample->GetOutput();
      field->DisconnectPipeline();
    }
  }

  using WarpType = WarpImageFilter<MovingImageType, OutputImageType, FieldType>;
  auto warp = WarpType::New();
  warp->SetInterpolator(ModifiedLinearInterpolateImageFunction<MovingImageType, double>::New());
  warp->SetInput(m_MovingImage);
  warp->SetOutputSpacing(m_FixedImage->GetSpacing());
  warp->SetOutputOrigin(m_FixedImage->GetOrigin());
  warp->SetOutputDirection(m_FixedImage->GetDirection());
  warp->SetDisplacementField(field);
  warp->SetNumberOfWorkUnits(workUnits);
  warp->Update();
  m_Output = warp->GetOutput();
  m_Output->DisconnectPipeline();
  m_Field = field;
}
} // namespace itk

#endif
