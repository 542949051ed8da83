#ifndef itkFaDTIRegistration_hxx
#define itkFaDTIRegistration_hxx

#include "registration/itkFaDTIRegistration.h"

#include "registration/itkD3BSplineMaskTransform.h"
#include "registration/itkMaskBayesianRegularizationFilter.h"
#include "registration/itkMaskCCBlockMatchingFilter.h"
#include "registration/itkMaskResampleImageFilter.h"
#include "registration/itkModifiedLinearInterpolateImageFunction.h"
#include "registration/itkSmoothFieldFilter.h"

#include "dti/itkComputeDTIScalars.h"
#include "formats/itkKelvixMacro.h"

#include "itkImageRegionIteratorWithIndex.h"
#include "itkNearestNeighborInterpolateImageFunction.h"
#include "itkRecursiveMultiResolutionPyramidImageFilter.h"

#include <iostream>

namespace itk
{
namespace fadti_detail
{
// The same voxels as `image`, seen with another origin and spacing (no copy, the caller's image
// keeps its own geometry).
template<typename TImage>
typename TImage::Pointer
GeometryView(const TImage *                       image,
             const typename TImage::PointType &   origin,
             const typename TImage::SpacingType & spacing)
{
  auto view = TImage::New();
  view->SetRegions(image->GetBufferedRegion());
  view->SetPixelContainer(const_cast<typename TImage::PixelContainer *>(image->GetPixelContainer()));
  view->SetOrigin(origin);
  view->SetSpacing(spacing);
  view->SetDirection(image->GetDirection());
  return view;
}
} // namespace fadti_detail


template<typename TFixedImage, typename TMovingImage, typename TLabelImage>
FaDTIRegistration<TFixedImage, TMovingImage, TLabelImage>::FaDTIRegistration()
    : m_Sigma(3)
{
  this->SetNumberOfRequiredInputs(3);
  this->SetNumberOfRequiredOutputs(1);
  m_Sample.Fill(2);
  m_BlockSize.Fill(1);
  m_SearchSize.Fill(1);
  m_Sigma.Fill(16.0);
  m_GaussianRadius.Fill(2);
}


template<typename TFixedImage, typename TMovingImage, typename TLabelImage>
void
FaDTIRegistration<TFixedImage, TMovingImage, TLabelImage>::SetSigma(Array<double> sigma)
{
  if (sigma.Size() == m_Sigma.Size() && sigma == m_Sigma)
  {
    return;
  }
  m_Sigma = sigma;
  this->Modified();
}


template<typename TFixedImage, typename TMovingImage, typename TLabelImage>
void
FaDTIRegistration<TFixedImage, TMovingImage, TLabelImage>::SetParameters(ParametersType parameters)
{
  if (parameters.Size() == m_Parameters.Size() && parameters == m_Parameters)
  {
    return;
  }
  m_Parameters = parameters;
  this->Modified();
}


template<typename TFixedImage, typename TMovingImage, typename TLabelImage>
void
FaDTIRegistration<TFixedImage, TMovingImage, TLabelImage>::Start()
{
  using FAImageType = Image<float, 3>;
  using MaskImageType = Image<bool, 3>;
  using FAFilterType = ComputeDTIScalars<TFixedImage, FAImageType>;
  using PyramidType = RecursiveMultiResolutionPyramidImageFilter<FAImageType, FAImageType>;
  using TransformType = D3BSplineMaskTransform<double, 3>;
  using WarpType = MaskResampleImageFilter<FAImageType, FAImageType, MaskImageType, double>;
  using MatchType = MaskCCBlockMatchingFilter<FAImageType, FAImageType, MaskImageType>;
  using RegularisationType = MaskBayesianRegularizationFilter<MaskImageType, 3>;
  using MAPType = MAPDisplacementFilter<Point<double, 3>, 3>;
  using SmoothType = GaussianSmoothFilter<double, 3>;
  using LabelResampleType = MaskResampleImageFilter<TLabelImage, TLabelImage, MaskImageType, double>;

  std::cout << "Start registration" << std::endl;
  if (!m_FixedImage || !m_MovingImage || !m_LabelImage)
  {
    kelvixExceptionMacro(<< "The fixed and moving tensor volumes and the label volume must be set");
  }
  if (m_FixedImage->GetBufferedRegion().GetNumberOfPixels() == 0 ||
      m_MovingImage->GetBufferedRegion().GetNumberOfPixels() == 0 ||
      m_LabelImage->GetBufferedRegion().GetNumberOfPixels() == 0)
  {
    kelvixExceptionMacro(<< "The fixed and moving tensor volumes and the label volume must not be empty");
  }
  if (m_NLevels < 1)
  {
    kelvixExceptionMacro(<< "The registration needs at least one pyramid level");
  }
  const auto movingSize = m_MovingImage->GetBufferedRegion().GetSize();
  const auto labelSize = m_LabelImage->GetBufferedRegion().GetSize();
  if (movingSize != labelSize)
  {
    kelvixExceptionMacro(<< "The label volume " << labelSize << " must have the size of the moving tensor volume "
                         << movingSize);
  }

  // Shrink factors of the coarsest level, from the fixed size, for both pyramids: an axis of s voxels
  // doubles its factor while the factor is below s / 8.
  unsigned int factors[3] = { 1, 1, 1 };
  const auto   fixedSize = m_FixedImage->GetLargestPossibleRegion().GetSize();
  for (unsigned int level = 1; level < m_NLevels; ++level)
  {
    for (unsigned int d = 0; d < 3; ++d)
    {
      if (factors[d] < fixedSize[d] / 8)
      {
        factors[d] *= 2;
      }
    }
  }
  // A volume too thin along an axis leaves the coarsest level without room: the fixed level needs a
  // block-matching block and its search around the first grid point (which lies Sample voxels in), the
  // moving pyramid two voxels to shrink to. Refused before anything runs, naming the axis.
  const auto checkThickness = [&](const char * which, const typename TFixedImage::SizeType & size, bool fixed) {
    for (unsigned int d = 0; d < 3; ++d)
    {
      const SizeValueType needed = fixed ? m_Sample[d] + m_BlockSize[d] + m_SearchSize[d] + 1 : SizeValueType{ 2 };
      if (size[d] / factors[d] < needed)
      {
        const char axis = "xyz"[d];
        kelvixExceptionMacro(<< "The " << which << " tensor volume " << size
                             << " is too thin for the registration's pyramid: it has " << size[d]
                             << (size[d] == 1 ? " voxel along " : " voxels along ") << axis << " and needs at least "
                             << needed * factors[d] << " there (its coarsest level, shrunk " << factors[d]
                             << " times along " << axis << ", has to keep " << needed << ")");
      }
    }
  };
  checkThickness("fixed", fixedSize, true);
  checkThickness("moving", movingSize, false);
  const ThreadIdType workUnits = this->GetNumberOfWorkUnits();

  // The atlas is laid on the subject's grid: its first voxel at the subject's origin, stepping by the
  // subject's spacing.
  const auto & origin = m_FixedImage->GetOrigin();
  const auto & spacing = m_FixedImage->GetSpacing();
  auto         moving = fadti_detail::GeometryView<TMovingImage>(m_MovingImage, origin, spacing);
  auto         labels = fadti_detail::GeometryView<TLabelImage>(m_LabelImage, origin, spacing);

  auto fixedFA = FAFilterType::New();
  auto movingFA = FAFilterType::New();
  fixedFA->SetInput(m_FixedImage);
  movingFA->SetInput(moving);
  fixedFA->SetScalarMeasure(0);
  movingFA->SetScalarMeasure(0);
  fixedFA->SetNumberOfWorkUnits(workUnits);
  movingFA->SetNumberOfWorkUnits(workUnits);
  std::cout << "Fixing filters" << std::endl;
  fixedFA->Update();
  movingFA->Update();
  std::cout << fixedFA->GetOutput()->GetOrigin() << std::endl << fixedFA->GetOutput()->GetSpacing() << std::endl;
  std::cout << movingFA->GetOutput()->GetOrigin() << std::endl << movingFA->GetOutput()->GetSpacing() << std::endl;
  std::cout << labels->GetOrigin() << std::endl << labels->GetSpacing() << std::endl;

  auto fixedPyramid = PyramidType::New();
  auto movingPyramid = PyramidType::New();
  fixedPyramid->SetInput(fixedFA->GetOutput());
  movingPyramid->SetInput(movingFA->GetOutput());
  fixedPyramid->SetNumberOfLevels(m_NLevels);
  movingPyramid->SetNumberOfLevels(m_NLevels);
  fixedPyramid->SetNumberOfWorkUnits(workUnits);
  movingPyramid->SetNumberOfWorkUnits(workUnits);

  std::cout << "Get shrinking factors" << std::endl;
  fixedPyramid->SetStartingShrinkFactors(factors);
  movingPyramid->SetStartingShrinkFactors(factors);
  fixedPyramid->Update();
  movingPyramid->Update();
  std::cout << "Refining interpolation" << std::endl;

  // The main transform accumulates the levels on 32 cells per axis over the moving FA box; the level
  // transform is fitted afresh at each level and refined up to the same lattice.
  const FAImageType * movingMap = movingFA->GetOutput();
  auto                mainTransform = TransformType::New();
  auto                levelTransform = TransformType::New();
  const auto          setBox = [&](TransformType * t) {
    for (unsigned int d = 0; d < 3; ++d)
    {
      t->m_Origin[d] = movingMap->GetOrigin()[d];
      t->m_Extent[d] = movingMap->GetSpacing()[d] * movingMap->GetLargestPossibleRegion().GetSize(d);
    }
  };
  setBox(mainTransform);
  setBox(levelTransform);
  mainTransform->SetNumberOfPoints(32, 32, 32);
  levelTransform->SetNumberOfPoints(1, 1, 1);

  typename MaskImageType::Pointer levelMask;
  std::cout << "Iterating through " << m_NLevels << " levels" << std::endl;
  for (unsigned int k = 0; k < m_NLevels; ++k)
  {
    this->InvokeEvent(IterationEvent());
    FAImageType * fixedLevel = fixedPyramid->GetOutput(k);
    FAImageType * movingLevel = movingPyramid->GetOutput(k);

    // Level mask on the moving level's grid; true marks background at the last level, where both
    // FA maps are exactly 0 (a NaN counts as not 0). Voxels are paired by index, and where the fixed
    // level has no voxel of that index only the moving value decides.
    levelMask = MaskImageType::New();
    levelMask->SetRegions(movingLevel->GetRequestedRegion());
    levelMask->SetOrigin(movingLevel->GetOrigin());
    levelMask->SetSpacing(movingLevel->GetSpacing());
    levelMask->SetDirection(movingLevel->GetDirection());
    levelMask->Allocate();
    if (m_NLevels >= 2 && k == m_NLevels - 1)
    {
      std::cout << "Setting masks at " << k << std::endl;
      const auto &                                fixedRegion = fixedLevel->GetBufferedRegion();
      ImageRegionIteratorWithIndex<MaskImageType> it(levelMask, levelMask->GetBufferedRegion());
      for (; !it.IsAtEnd(); ++it)
      {
        const auto & index = it.GetIndex();
        bool         background = !(movingLevel->GetPixel(index) != 0.0f);
        if (background && fixedRegion.IsInside(index))
        {
          background = !(fixedLevel->GetPixel(index) != 0.0f);
        }
        it.Set(background);
      }
    }
    else
    {
      levelMask->FillBuffer(false);
    }

    auto warp = WarpType::New();
    warp->SetInterpolator(ModifiedLinearInterpolateImageFunction<FAImageType, double>::New());
    warp->Mask = levelMask;
    warp->SetSize(movingLevel->GetLargestPossibleRegion().GetSize());
    warp->SetOutputStartIndex(movingLevel->GetLargestPossibleRegion().GetIndex());
    warp->SetOutputOrigin(movingLevel->GetOrigin());
    warp->SetOutputSpacing(movingLevel->GetSpacing());
    warp->SetOutputDirection(movingLevel->GetDirection());
    warp->SetTransform(mainTransform);
    warp->SetInput(movingLevel);
    warp->SetNumberOfWorkUnits(workUnits);
    warp->Update();

    auto match = MatchType::New();
    match->SetSample(m_Sample);
    match->SetBlockSize(m_BlockSize);
    match->SetSearchSize(m_SearchSize);
    match->SetInput(fixedLevel);
    match->SetInput1(warp->GetOutput());
    match->SetNumberOfWorkUnits(workUnits);
    match->UpdateOutputInformation();

    // The grid mask: grid point g carries the level mask at voxel (g + 1) Sample; a point whose voxel
    // lies beyond the level mask (fixed level larger than the moving one) is matched.
    const auto & grid = match->GetOutput()->GetLargestPossibleRegion();
    auto         gridMask = MaskImageType::New();
    gridMask->SetRegions(grid);
    gridMask->SetOrigin(match->GetOutput()->GetOrigin());
    gridMask->SetSpacing(match->GetOutput()->GetSpacing());
    gridMask->SetDirection(match->GetOutput()->GetDirection());
    gridMask->Allocate();
    {
      const auto &                                maskRegion = levelMask->GetBufferedRegion();
      ImageRegionIteratorWithIndex<MaskImageType> it(gridMask, grid);
      for (; !it.IsAtEnd(); ++it)
      {
        typename MaskImageType::IndexType voxel;
        for (unsigned int d = 0; d < 3; ++d)
        {
          voxel[d] = maskRegion.GetIndex(d) + (it.GetIndex()[d] + 1) * static_cast<IndexValueType>(m_Sample[d]);
        }
        it.Set(maskRegion.IsInside(voxel) ? levelMask->GetPixel(voxel) : false);
      }
    }
    match->Mask = gridMask;
    match->Update();

    typename RegularisationType::Pointer passes[2] = { RegularisationType::New(), RegularisationType::New() };
    for (auto & pass : passes)
    {
      pass->SetSearchSize(match->GetSearchSize());
      pass->Mask = gridMask;
      pass->SetSigma(m_Sigma);
      pass->SetNumberOfWorkUnits(workUnits);
      pass->Initialize();
    }
    // Ping-pong: A reads the matcher first, then B's output; B reads A's. Each result is taken out
    // of its filter before it feeds the other, so the two never form a pipeline loop.
    typename RegProbabilityImageType::Pointer distributions = match->GetOutput();
    for (unsigned int i = 0; i < m_NIter; ++i)
    {
      RegularisationType * pass = passes[i % 2];
      pass->SetInput(distributions);
      pass->Update();
      distributions = pass->GetOutput();
      distributions->DisconnectPipeline();
    }

    auto map = MAPType::New();
    map->SetInput(distributions);
    map->Initialize(fixedLevel->GetSpacing(), match->GetSearchSize());
    map->SetNumberOfWorkUnits(workUnits);
    auto smooth = SmoothType::New();
    smooth->SetSigma(m_GaussianRadius);
    smooth->SetInput(map->GetOutput());
    smooth->SetNumberOfWorkUnits(workUnits);
    smooth->Update();

    // The matcher reports where the fixed map shows the warped atlas block; the transform has to move
    // by the opposite there: InterpolateImage fits the negated field.
    levelTransform->SetNumberOfPoints(1, 1, 1);
    setBox(levelTransform);
    for (unsigned int refinement = 0; refinement < 5; ++refinement)
    {
      levelTransform->InterpolateImage(smooth->GetOutput());
      levelTransform->RefineGrid();
    }
    levelTransform->InterpolateImage(smooth->GetOutput());

    std::cout << "Update parameters" << std::endl;
    const auto &   levelParameters = levelTransform->GetParameters();
    ParametersType sum = mainTransform->GetParameters();
    for (unsigned int i = 0; i < mainTransform->GetNumberOfParameters(); ++i)
    {
      sum[i] += levelParameters[i];
    }
    mainTransform->SetParameters(sum);
  }

  auto resample = LabelResampleType::New();
  resample->SetInterpolator(NearestNeighborInterpolateImageFunction<TLabelImage, double>::New());
  resample->SetSize(labels->GetLargestPossibleRegion().GetSize());
  resample->SetOutputStartIndex(labels->GetLargestPossibleRegion().GetIndex());
  resample->SetOutputOrigin(labels->GetOrigin());
  resample->SetOutputSpacing(labels->GetSpacing());
  resample->SetOutputDirection(labels->GetDirection());
  resample->SetTransform(mainTransform);
  resample->Mask = levelMask;
  resample->SetInput(labels);
  resample->SetNumberOfWorkUnits(workUnits);
  resample->Update();

  m_OutputImage = resample->GetOutput();
  m_OutputImage->DisconnectPipeline();
  m_Parameters = mainTransform->GetParameters();
}
} // namespace itk

#endif
