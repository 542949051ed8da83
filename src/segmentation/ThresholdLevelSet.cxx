// GCC 12 reports a false out-of-bounds read inside the toolkit's neighbourhood operators when it
// inlines them for 2-D images (the read is guarded by the dimension loop); the toolkit's own code.
#pragma GCC diagnostic ignored "-Warray-bounds"

#include "segmentation/SegmentationError.h"
#include "segmentation/SegmentationOperations.h"

#include <itkBinaryThresholdImageFilter.h>
#include <itkExtractImageFilter.h>
#include <itkFastMarchingImageFilter.h>
#include <itkImageRegionConstIterator.h>
#include <itkImageRegionIterator.h>
#include <itkThresholdSegmentationLevelSetImageFilter.h>

#include <algorithm>
#include <iostream>

using ImageType = SegmentationOperations::ImageType;

namespace
{
using SliceType = itk::Image<float, 2>;

//! The volume's first slice along z as a 2-D image of the first two axes, in index space (unit
//! spacing, origin 0, identity direction, region from 0) like the fast-marching output.
SliceType::Pointer
PrimeraRodaja(const ImageType * volume)
{
  // The first slice along z as a 2-D image of the first two axes.
  const ImageType::RegionType full = volume->GetLargestPossibleRegion();
  ImageType::RegionType       sliceRegion = full;
  sliceRegion.SetSize(2, 0);
  sliceRegion.SetIndex(2, full.GetIndex(2));
  using ExtractType = itk::ExtractImageFilter<ImageType, SliceType>;
  auto extract = ExtractType::New();
  extract->SetInput(volume);
  extract->SetExtractionRegion(sliceRegion);
  extract->SetDirectionCollapseToSubmatrix();
  extract->Update();
  SliceType::Pointer feature = extract->GetOutput();
  feature->DisconnectPipeline();
  // The level set works in index space: unit spacing, and the origin and direction of the fast
  // marching output, so that the two images occupy the same physical space.
  const double unit[2] = { 1.0, 1.0 };
  feature->SetSpacing(unit);
  SliceType::PointType origin;
  origin.Fill(0.0);
  feature->SetOrigin(origin);
  SliceType::DirectionType identity;
  identity.SetIdentity();
  feature->SetDirection(identity);
  SliceType::RegionType featureRegion = feature->GetBufferedRegion();
  featureRegion.SetIndex({ { 0, 0 } });
  feature->SetRegions(featureRegion);
  return feature;
}
} // namespace

ImageType::Pointer
SegmentationOperations::ThresholdLevelSetSegmentation(const ImageType *          volume,
                                                      const LevelSetParameters & p,
                                                      const LevelSetObserver &   observer)
{
  const char * where = "ThresholdLevelSetSegmentation";
  std::cout << "Doing Level Set 2D" << std::endl;
  if (!volume || volume->GetLargestPossibleRegion().GetNumberOfPixels() == 0)
    ThrowSegmentationError(where, "There is no input volume.");

  const SliceType::Pointer    feature = PrimeraRodaja(volume);
  const SliceType::RegionType featureRegion = feature->GetBufferedRegion();
  const SliceType::SizeType   size = featureRegion.GetSize();
  if (p.CenterX >= size[0] || p.CenterY >= size[1])
    ThrowSegmentationError(where,
                           "The seed (" + std::to_string(p.CenterX) + ", " + std::to_string(p.CenterY) +
                             ") lies outside the " + std::to_string(size[0]) + " x " + std::to_string(size[1]) +
                             " slice.");

  // Initial level set: distance from the seed minus the radius, negative inside the circle.
  using FastMarchingType = itk::FastMarchingImageFilter<SliceType, SliceType>;
  auto fastMarching = FastMarchingType::New();
  auto seeds = FastMarchingType::NodeContainer::New();
  seeds->Initialize();
  FastMarchingType::NodeType seed;
  seed.SetValue(static_cast<float>(-p.Radius));
  seed.SetIndex({ { static_cast<itk::IndexValueType>(p.CenterX), static_cast<itk::IndexValueType>(p.CenterY) } });
  seeds->InsertElement(0, seed);
  fastMarching->SetTrialPoints(seeds);
  fastMarching->SetOutputSize(size);

  using LevelSetType = itk::ThresholdSegmentationLevelSetImageFilter<SliceType, SliceType, float>;
  auto levelSet = LevelSetType::New();
  levelSet->SetFeatureImage(feature);
  levelSet->SetInput(fastMarching->GetOutput());
  levelSet->SetIsoSurfaceValue(0.0);
  levelSet->SetUpperThreshold(static_cast<float>(p.UpperThreshold));
  levelSet->SetLowerThreshold(static_cast<float>(p.LowerThreshold));
  levelSet->SetCurvatureScaling(static_cast<float>(p.CurvatureScaling));
  levelSet->SetPropagationScaling(static_cast<float>(p.PropagationScaling));
  levelSet->SetEdgeWeight(static_cast<float>(p.EdgeWeight));
  levelSet->SetMaximumRMSError(p.MaximumRMSError);
  levelSet->SetNumberOfIterations(p.NumberOfIterations);
  // The toolkit keeps these two time steps per image type, not per filter.
  auto * function = levelSet->GetSegmentationFunction();
  if (function->GetMaximumCurvatureTimeStep() != p.CurvatureTimeStep)
    function->SetMaximumCurvatureTimeStep(p.CurvatureTimeStep);
  if (function->GetMaximumPropagationTimeStep() != p.PropagationTimeStep)
    function->SetMaximumPropagationTimeStep(p.PropagationTimeStep);
  levelSet->SetSmoothingIterations(p.SmoothingIterations);
  levelSet->SetSmoothingConductance(static_cast<float>(p.SmoothingConductance));
  levelSet->SetSmoothingTimeStep(static_cast<float>(p.SmoothingTimeStep));
  levelSet->SetReverseExpansionDirection(p.ReverseExpansion);
  if (observer)
  {
    const LevelSetType * filter = levelSet;
    levelSet->AddObserver(itk::IterationEvent(), [filter, &observer](const itk::EventObject &) {
      LevelSetIteration state;
      state.ElapsedIterations = filter->GetElapsedIterations();
      state.RMSChange = filter->GetRMSChange();
      state.Phi = filter->GetOutput();
      observer(state);
    });
  }
  try
  {
    levelSet->UpdateLargestPossibleRegion();
  }
  catch (const itk::ExceptionObject & e)
  {
    std::cerr << "Caught ITK exception: " << e << std::endl;
    // A failed level set leaves an output in an unknown state: nothing of it is returned.
    ThrowSegmentationError(where, std::string("The level set failed: ") + e.GetDescription());
  }

  // The level-set function as a one-slice volume of spacing 1.
  const SliceType *   phi = levelSet->GetOutput();
  auto                result = ImageType::New();
  ImageType::SizeType outSize = { { size[0], size[1], 1 } };
  result->SetRegions(outSize);
  result->Allocate();
  itk::ImageRegionConstIterator<SliceType> in(phi, phi->GetLargestPossibleRegion());
  itk::ImageRegionIterator<ImageType>      out(result, result->GetLargestPossibleRegion());
  for (; !in.IsAtEnd(); ++in, ++out)
    out.Set(in.Get());
  return result;
}

SegmentationOperations::LabelVolumeType::Pointer
SegmentationOperations::LevelSetDisplayBand(const itk::Image<float, 2> * phi, const ImageType::SizeType & size)
{
  using SliceType = itk::Image<float, 2>;
  using BandType = itk::Image<unsigned char, 2>;
  auto band = LabelVolumeType::New();
  band->SetRegions(size);
  band->Allocate();
  band->FillBuffer(0);
  if (!phi || phi->GetBufferedRegion().GetNumberOfPixels() == 0)
    return band;
  // The level set's buffer as it is now, shared, so that the band shows the running state.
  auto actual = SliceType::New();
  actual->SetRegions(phi->GetBufferedRegion());
  actual->GetPixelContainer()->SetImportPointer(
    const_cast<float *>(phi->GetBufferPointer()), phi->GetBufferedRegion().GetNumberOfPixels(), false);
  using ThresholdType = itk::BinaryThresholdImageFilter<SliceType, BandType>;
  auto umbral = ThresholdType::New();
  umbral->SetInput(actual);
  umbral->SetOutsideValue(0);
  umbral->SetInsideValue(1);
  umbral->SetUpperThreshold(0.5f);
  umbral->SetLowerThreshold(-0.5f);
  umbral->Update();
  const BandType *         b = umbral->GetOutput();
  const auto               bsize = b->GetBufferedRegion().GetSize();
  const auto               origen = b->GetBufferedRegion().GetIndex();
  const itk::SizeValueType w = std::min<itk::SizeValueType>(bsize[0], size[0]);
  const itk::SizeValueType h = std::min<itk::SizeValueType>(bsize[1], size[1]);
  if (size[2] == 0)
    return band;
  for (itk::SizeValueType y = 0; y < h; ++y)
    for (itk::SizeValueType x = 0; x < w; ++x)
      band->SetPixel({ { static_cast<itk::IndexValueType>(x), static_cast<itk::IndexValueType>(y), 0 } },
                     b->GetPixel({ { origen[0] + static_cast<itk::IndexValueType>(x),
                                     origen[1] + static_cast<itk::IndexValueType>(y) } }));
  return band;
}
