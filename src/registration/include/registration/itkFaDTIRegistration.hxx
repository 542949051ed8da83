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

// Shrink factors of the coarsest level, from the fixed size, for both pyramids: an axis of s voxels
// doubles its factor while the factor is below s / 8.
inline void
CoarsestShrinkFactors(const Size<3> & fixedSize, unsigned int levels, unsigned int factors[3])
{
  factors[0] = factors[1] = factors[2] = 1;
  for (unsigned int level = 1; level < levels; ++level)
  {
    for (unsigned int d = 0; d < 3; ++d)
    {
      if (factors[d] < fixedSize[d] / 8)
      {
        factors[d] *= 2;
      }
    }
  }
}

// The tensors' FA map (ComputeDTIScalars' measure 0), with the tensors' geometry.
template<typename TTensorImage>
typename Image<float, 3>::Pointer
FAMap(const TTensorImage * tensors, ThreadIdType workUnits)
{
  auto fa = ComputeDTIScalars<TTensorImage, Image<float, 3>>::New();
  fa->SetInput(tensors);
  fa->SetScalarMeasure(0);
  fa->SetNumberOfWorkUnits(workUnits);
  fa->Update();
  typename Image<float, 3>::Pointer map = fa->GetOutput();
  return map;
}

// Level mask on the moving level's grid; true marks background at the last level, where both FA maps
// are exactly 0 (a NaN counts as not 0). Voxels are paired by index, and where the fixed level has no
// voxel of that index only the moving value decides. Every other level is matched whole.
template<typename TMaskImage, typename TFAImage>
typename TMaskImage::Pointer
LevelMask(const TFAImage * fixedLevel, const TFAImage * movingLevel, bool maskBackground)
{
  auto levelMask = TMaskImage::New();
  levelMask->SetRegions(movingLevel->GetRequestedRegion());
  levelMask->SetOrigin(movingLevel->GetOrigin());
  levelMask->SetSpacing(movingLevel->GetSpacing());
  levelMask->SetDirection(movingLevel->GetDirection());
  levelMask->Allocate();
  if (!maskBackground)
  {
    levelMask->FillBuffer(false);
    return levelMask;
  }
  const auto &                             fixedRegion = fixedLevel->GetBufferedRegion();
  ImageRegionIteratorWithIndex<TMaskImage> it(levelMask, levelMask->GetBufferedRegion());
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
  return levelMask;
}

// The grid mask, on the block-matching grid `grid` (geometry from `gridImage`): grid point g carries
// the level mask at voxel (g + 1) Sample; a point whose voxel lies beyond the level mask (fixed level
// larger than the moving one) is matched.
template<typename TMaskImage, typename TGridImage>
typename TMaskImage::Pointer
GridMask(const TMaskImage * levelMask, const TGridImage * gridImage, const Size<3> & sample)
{
  const auto & grid = gridImage->GetLargestPossibleRegion();
  auto         gridMask = TMaskImage::New();
  gridMask->SetRegions(grid);
  gridMask->SetOrigin(gridImage->GetOrigin());
  gridMask->SetSpacing(gridImage->GetSpacing());
  gridMask->SetDirection(gridImage->GetDirection());
  gridMask->Allocate();
  const auto &                             maskRegion = levelMask->GetBufferedRegion();
  ImageRegionIteratorWithIndex<TMaskImage> it(gridMask, grid);
  for (; !it.IsAtEnd(); ++it)
  {
    typename TMaskImage::IndexType voxel;
    for (unsigned int d = 0; d < 3; ++d)
    {
      voxel[d] = maskRegion.GetIndex(d) + (it.GetIndex()[d] + 1) * static_cast<IndexValueType>(sample[d]);
    }
    it.Set(maskRegion.IsInside(voxel) ? levelMask->GetPixel(voxel) : false);
  }
  return gridMask;
}

// `iterations` Bayesian regularisation passes over the matcher's distributions, ping-pong between two
// filters: A reads the matcher first, then B's output; B reads A's. Each result is taken out of its
// filter before it feeds the other, so the two never form a pipeline loop.
template<typename TMaskImage>
RegProbabilityImageType::Pointer
Regularise(RegProbabilityImageType::Pointer distributions,
           TMaskImage *                     gridMask,
           const Size<3> &                  searchSize,
           const Array<double> &            sigma,
           unsigned int                     iterations,
           ThreadIdType                     workUnits)
{
  using RegularisationType = MaskBayesianRegularizationFilter<TMaskImage, 3>;
  typename RegularisationType::Pointer passes[2] = { RegularisationType::New(), RegularisationType::New() };
  for (auto & pass : passes)
  {
    pass->SetSearchSize(searchSize);
    pass->Mask = gridMask;
    pass->SetSigma(sigma);
    pass->SetNumberOfWorkUnits(workUnits);
    pass->Initialize();
  }
  for (unsigned int i = 0; i < iterations; ++i)
  {
    RegularisationType * pass = passes[i % 2];
    pass->SetInput(distributions);
    pass->Update();
    distributions = pass->GetOutput();
    distributions->DisconnectPipeline();
  }
  return distributions;
}

// `image` resampled through `transform` onto its own grid, skipping the voxels `mask` marks; the result
// is taken out of the pipeline.
template<typename TImage, typename TMaskImage, typename TInterpolator, typename TTransform>
typename TImage::Pointer
ResampleOnOwnGrid(TImage *        image,
                  TInterpolator * interpolator,
                  TTransform *    transform,
                  TMaskImage *    mask,
                  ThreadIdType    workUnits)
{
  auto resample = MaskResampleImageFilter<TImage, TImage, TMaskImage, double>::New();
  resample->SetInterpolator(interpolator);
  resample->SetSize(image->GetLargestPossibleRegion().GetSize());
  resample->SetOutputStartIndex(image->GetLargestPossibleRegion().GetIndex());
  resample->SetOutputOrigin(image->GetOrigin());
  resample->SetOutputSpacing(image->GetSpacing());
  resample->SetOutputDirection(image->GetDirection());
  resample->SetTransform(transform);
  resample->Mask = mask;
  resample->SetInput(image);
  resample->SetNumberOfWorkUnits(workUnits);
  resample->Update();
  typename TImage::Pointer output = resample->GetOutput();
  output->DisconnectPipeline();
  return output;
}

// The level's displacement field: each grid point's most probable displacement, smoothed.
inline Image<Point<double, 3>, 3>::Pointer
LevelField(RegProbabilityImageType * distributions,
           const Vector<double, 3> & spacing,
           const Size<3> &           searchSize,
           const Size<3> &           gaussianRadius,
           ThreadIdType              workUnits)
{
  auto map = MAPDisplacementFilter<Point<double, 3>, 3>::New();
  map->SetInput(distributions);
  map->Initialize(spacing, searchSize);
  map->SetNumberOfWorkUnits(workUnits);
  auto smooth = GaussianSmoothFilter<double, 3>::New();
  smooth->SetSigma(gaussianRadius);
  smooth->SetInput(map->GetOutput());
  smooth->SetNumberOfWorkUnits(workUnits);
  smooth->Update();
  Image<Point<double, 3>, 3>::Pointer field = smooth->GetOutput();
  field->DisconnectPipeline();
  return field;
}

// A transform's box: the moving FA map's origin and extent.
template<typename TTransform, typename TFAImage>
void
SetBox(TTransform * transform, const TFAImage * movingMap)
{
  for (unsigned int d = 0; d < 3; ++d)
  {
    transform->m_Origin[d] = movingMap->GetOrigin()[d];
    transform->m_Extent[d] = movingMap->GetSpacing()[d] * movingMap->GetLargestPossibleRegion().GetSize(d);
  }
}

// An FA map's pyramid of `levels` levels, the coarsest shrunk by `factors`.
template<typename TFAImage>
typename RecursiveMultiResolutionPyramidImageFilter<TFAImage, TFAImage>::Pointer
Pyramid(TFAImage * fa, unsigned int levels, unsigned int factors[3], ThreadIdType workUnits)
{
  auto pyramid = RecursiveMultiResolutionPyramidImageFilter<TFAImage, TFAImage>::New();
  pyramid->SetInput(fa);
  pyramid->SetNumberOfLevels(levels);
  pyramid->SetNumberOfWorkUnits(workUnits);
  pyramid->SetStartingShrinkFactors(factors);
  pyramid->Update();
  return pyramid;
}

// Adds a level's field to the main transform: the level transform is fitted afresh on one cell, refined
// five times up to the main transform's lattice, and its coefficients added. The matcher reports where
// the fixed map shows the warped atlas block; the transform has to move by the opposite there:
// InterpolateImage fits the negated field.
template<typename TTransform, typename TFAImage, typename TField>
void
AddLevelField(TTransform * mainTransform, TTransform * levelTransform, const TFAImage * movingMap, TField * field)
{
  levelTransform->SetNumberOfPoints(1, 1, 1);
  SetBox(levelTransform, movingMap);
  for (unsigned int refinement = 0; refinement < 5; ++refinement)
  {
    levelTransform->InterpolateImage(field);
    levelTransform->RefineGrid();
  }
  levelTransform->InterpolateImage(field);

  std::cout << "Update parameters" << std::endl;
  const auto &                        levelParameters = levelTransform->GetParameters();
  typename TTransform::ParametersType sum = mainTransform->GetParameters();
  for (unsigned int i = 0; i < mainTransform->GetNumberOfParameters(); ++i)
  {
    sum[i] += levelParameters[i];
  }
  mainTransform->SetParameters(sum);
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
FaDTIRegistration<TFixedImage, TMovingImage, TLabelImage>::CheckInputs() const
{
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
}


// A volume too thin along an axis leaves the coarsest level without room: the fixed level needs a
// block-matching block and its search around the first grid point (which lies Sample voxels in), the
// moving pyramid two voxels to shrink to. Refused before anything runs, naming the axis.
template<typename TFixedImage, typename TMovingImage, typename TLabelImage>
void
FaDTIRegistration<TFixedImage, TMovingImage, TLabelImage>::CheckThickness(const char *         which,
                                                                          const SizeType &     size,
                                                                          bool                 fixed,
                                                                          const unsigned int * factors) const
{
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
}


template<typename TFixedImage, typename TMovingImage, typename TLabelImage>
void
FaDTIRegistration<TFixedImage, TMovingImage, TLabelImage>::Start()
{
  using FAImageType = Image<float, 3>;
  using MaskImageType = Image<bool, 3>;
  using TransformType = D3BSplineMaskTransform<double, 3>;
  using MatchType = MaskCCBlockMatchingFilter<FAImageType, FAImageType, MaskImageType>;

  std::cout << "Start registration" << std::endl;
  CheckInputs();
  unsigned int factors[3];
  fadti_detail::CoarsestShrinkFactors(m_FixedImage->GetLargestPossibleRegion().GetSize(), m_NLevels, factors);
  CheckThickness("fixed", m_FixedImage->GetLargestPossibleRegion().GetSize(), true, factors);
  CheckThickness("moving", m_MovingImage->GetBufferedRegion().GetSize(), false, factors);
  const ThreadIdType workUnits = this->GetNumberOfWorkUnits();

  // The atlas is laid on the subject's grid: its first voxel at the subject's origin, stepping by the
  // subject's spacing.
  const auto & origin = m_FixedImage->GetOrigin();
  const auto & spacing = m_FixedImage->GetSpacing();
  auto         moving = fadti_detail::GeometryView<TMovingImage>(m_MovingImage, origin, spacing);
  auto         labels = fadti_detail::GeometryView<TLabelImage>(m_LabelImage, origin, spacing);

  std::cout << "Fixing filters" << std::endl;
  const auto fixedFA = fadti_detail::FAMap<TFixedImage>(m_FixedImage, workUnits);
  const auto movingFA = fadti_detail::FAMap<TMovingImage>(moving, workUnits);
  std::cout << fixedFA->GetOrigin() << std::endl << fixedFA->GetSpacing() << std::endl;
  std::cout << movingFA->GetOrigin() << std::endl << movingFA->GetSpacing() << std::endl;
  std::cout << labels->GetOrigin() << std::endl << labels->GetSpacing() << std::endl;

  std::cout << "Get shrinking factors" << std::endl;
  const auto fixedPyramid = fadti_detail::Pyramid(fixedFA.GetPointer(), m_NLevels, factors, workUnits);
  const auto movingPyramid = fadti_detail::Pyramid(movingFA.GetPointer(), m_NLevels, factors, workUnits);
  std::cout << "Refining interpolation" << std::endl;

  // The main transform accumulates the levels on 32 cells per axis over the moving FA box; the level
  // transform is fitted afresh at each level and refined up to the same lattice.
  auto mainTransform = TransformType::New();
  auto levelTransform = TransformType::New();
  fadti_detail::SetBox(mainTransform.GetPointer(), movingFA.GetPointer());
  fadti_detail::SetBox(levelTransform.GetPointer(), movingFA.GetPointer());
  mainTransform->SetNumberOfPoints(32, 32, 32);
  levelTransform->SetNumberOfPoints(1, 1, 1);

  typename MaskImageType::Pointer levelMask;
  std::cout << "Iterating through " << m_NLevels << " levels" << std::endl;
  for (unsigned int k = 0; k < m_NLevels; ++k)
  {
    this->InvokeEvent(IterationEvent());
    FAImageType * fixedLevel = fixedPyramid->GetOutput(k);
    FAImageType * movingLevel = movingPyramid->GetOutput(k);

    // The background is left out at the last level only, and only when there is a coarser one.
    const bool maskBackground = m_NLevels >= 2 && k == m_NLevels - 1;
    if (maskBackground)
    {
      std::cout << "Setting masks at " << k << std::endl;
    }
    levelMask = fadti_detail::LevelMask<MaskImageType>(fixedLevel, movingLevel, maskBackground);

    const auto warped =
      fadti_detail::ResampleOnOwnGrid(movingLevel,
                                      ModifiedLinearInterpolateImageFunction<FAImageType, double>::New().GetPointer(),
                                      mainTransform.GetPointer(),
                                      levelMask.GetPointer(),
                                      workUnits);

    auto match = MatchType::New();
    match->SetSample(m_Sample);
    match->SetBlockSize(m_BlockSize);
    match->SetSearchSize(m_SearchSize);
    match->SetInput(fixedLevel);
    match->SetInput1(warped);
    match->SetNumberOfWorkUnits(workUnits);
    match->UpdateOutputInformation();

    const auto gridMask = fadti_detail::GridMask(levelMask.GetPointer(), match->GetOutput(), m_Sample);
    match->Mask = gridMask;
    match->Update();

    const auto distributions = fadti_detail::Regularise<MaskImageType>(
      match->GetOutput(), gridMask, match->GetSearchSize(), m_Sigma, m_NIter, workUnits);

    const auto field = fadti_detail::LevelField(
      distributions, fixedLevel->GetSpacing(), match->GetSearchSize(), m_GaussianRadius, workUnits);

    fadti_detail::AddLevelField(
      mainTransform.GetPointer(), levelTransform.GetPointer(), movingFA.GetPointer(), field.GetPointer());
  }

  m_OutputImage =
    fadti_detail::ResampleOnOwnGrid(labels.GetPointer(),
                                    NearestNeighborInterpolateImageFunction<TLabelImage, double>::New().GetPointer(),
                                    mainTransform.GetPointer(),
                                    levelMask.GetPointer(),
                                    workUnits);
  m_Parameters = mainTransform->GetParameters();
}
} // namespace itk

#endif
