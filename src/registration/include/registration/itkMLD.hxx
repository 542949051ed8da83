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
#include <utility>

namespace itk
{
namespace mld_detail
{
// The local means of `image` and of its square (the fixed level's statistics for the demons force),
// taken out of the pipeline.
template<typename TImage>
void
LocalStatistics(TImage *                   image,
                double                     sigma,
                ThreadIdType               workUnits,
                typename TImage::Pointer & mean,
                typename TImage::Pointer & meanOfSquare)
{
  auto square = SquareImageFilter<TImage, TImage>::New();
  square->SetInput(image);
  auto meanF = LocalMeanFilter<double, TImage::ImageDimension>::New();
  auto meanF2 = LocalMeanFilter<double, TImage::ImageDimension>::New();
  meanF->SetSigma(sigma);
  meanF2->SetSigma(sigma);
  meanF->SetInput(image);
  meanF2->SetInput(square->GetOutput());
  for (ProcessObject * filter : std::initializer_list<ProcessObject *>{ square, meanF, meanF2 })
  {
    filter->SetNumberOfWorkUnits(workUnits);
  }
  square->ReleaseDataFlagOn();
  meanF->Update();
  meanF2->Update();
  mean = meanF->GetOutput();
  meanOfSquare = meanF2->GetOutput();
  mean->DisconnectPipeline();
  meanOfSquare->DisconnectPipeline();
}

// The field carried onto the grid of `next`, the following (finer) level.
template<typename TField, typename TImage>
typename TField::Pointer
ResampleField(TField * field, const TImage * next, ThreadIdType workUnits)
{
  auto resample = ResampleImageFilter<TField, TField, double>::New();
  resample->SetInput(field);
  resample->SetInterpolator(LinearInterpolateImageFunction<TField, double>::New());
  resample->SetOutputSpacing(next->GetSpacing());
  resample->SetOutputOrigin(next->GetOrigin());
  resample->SetOutputDirection(next->GetDirection());
  resample->SetSize(next->GetLargestPossibleRegion().GetSize());
  resample->SetOutputStartIndex(next->GetLargestPossibleRegion().GetIndex());
  typename TField::PixelType zero;
  zero.Fill(0.0);
  resample->SetDefaultPixelValue(zero);
  resample->SetNumberOfWorkUnits(workUnits);
  resample->UpdateLargestPossibleRegion();
  typename TField::Pointer resampled = resample->GetOutput();
  resampled->DisconnectPipeline();
  return resampled;
}

// The moving image warped by `field` onto the fixed image's geometry, taken out of the pipeline.
template<typename TOutputImage, typename TMovingImage, typename TFixedImage, typename TField>
typename TOutputImage::Pointer
Warp(const TMovingImage * moving, const TFixedImage * fixed, TField * field, ThreadIdType workUnits)
{
  auto warp = WarpImageFilter<TMovingImage, TOutputImage, TField>::New();
  warp->SetInterpolator(ModifiedLinearInterpolateImageFunction<TMovingImage, double>::New());
  warp->SetInput(moving);
  warp->SetOutputSpacing(fixed->GetSpacing());
  warp->SetOutputOrigin(fixed->GetOrigin());
  warp->SetOutputDirection(fixed->GetDirection());
  warp->SetDisplacementField(field);
  warp->SetNumberOfWorkUnits(workUnits);
  warp->Update();
  typename TOutputImage::Pointer output = warp->GetOutput();
  output->DisconnectPipeline();
  return output;
}
} // namespace mld_detail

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
MLD<TFixedImage, TMovingImage>::CheckInputsAndFitLevels()
{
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
}


// The demons steps of one level from `field`, lambda shrinking by Tau at every step; one step filter
// runs them all.
template<typename TFixedImage, typename TMovingImage>
typename MLD<TFixedImage, TMovingImage>::FieldType::Pointer
MLD<TFixedImage, TMovingImage>::RunSteps(Image<double, ImageDimension> * Fk,
                                         Image<double, ImageDimension> * Mk,
                                         Image<double, ImageDimension> * meanF,
                                         Image<double, ImageDimension> * meanF2,
                                         typename FieldType::Pointer     field,
                                         ThreadIdType                    workUnits)
{
  double lambda = m_Lambda;
  auto   step = DemonsStepFilter<ImageDimension>::New();
  step->SetNumberOfWorkUnits(workUnits);
  for (unsigned int s = 0; s < m_Steps; ++s)
  {
    step->m_Elastic = m_Elastic;
    step->m_Fluid = m_Fluid;
    step->SetInput(0, Fk);
    step->SetInput(1, meanF);
    step->SetInput(2, meanF2);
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
  return field;
}


template<typename TFixedImage, typename TMovingImage>
void
MLD<TFixedImage, TMovingImage>::Start()
{
  using DoubleImageType = Image<double, ImageDimension>;
  CheckInputsAndFitLevels();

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

  typename FieldType::Pointer field = m_Field;
  for (unsigned int k = 0; k < m_NLevels; ++k)
  {
    this->InvokeEvent(IterationEvent());
    DoubleImageType * Fk = fixedPyramid->GetOutput(k);
    DoubleImageType * Mk = movingPyramid->GetOutput(k);

    typename DoubleImageType::Pointer meanF, meanF2;
    mld_detail::LocalStatistics(Fk, m_SigmaStats, workUnits, meanF, meanF2);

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

    // Handed over, not copied: the steps' first field must go once the first step has replaced it,
    // not stay alive here through the whole level.
    field = RunSteps(Fk, Mk, meanF, meanF2, std::move(field), workUnits);

    if (k + 1 < m_NLevels)
    {
      // The vectors are physical displacements: they carry over unchanged to the finer grid.
      DoubleImageType * next = fixedPyramid->GetOutput(k + 1);
      field = mld_detail::ResampleField(field.GetPointer(), next, workUnits);
    }
  }

  m_Output = mld_detail::Warp<OutputImageType>(
    m_MovingImage.GetPointer(), m_FixedImage.GetPointer(), field.GetPointer(), workUnits);
  m_Field = field;
}
} // namespace itk

#endif
