#include "segmentation/SegmentationError.h"
#include "segmentation/SegmentationOperations.h"

#include <itkBinaryThresholdImageFilter.h>
#include <itkOtsuThresholdImageFilter.h>

namespace
{
using ImageType = SegmentationOperations::ImageType;

void
RequireInput(const ImageType * input, const char * where)
{
  if (!input || input->GetLargestPossibleRegion().GetNumberOfPixels() == 0)
    ThrowSegmentationError(where, "There is no input volume.");
}

template <typename TFilter>
void
Prepare(TFilter * filter, const ImageType * input, unsigned int threads, itk::Command * progress)
{
  if (progress)
    filter->AddObserver(itk::ProgressEvent(), progress);
  filter->SetNumberOfWorkUnits(threads > 0 ? threads : 1);
  filter->SetInput(input);
}

// Runs a thresholding filter with inside 1 and outside 0, its output detached from the pipeline.
template <typename TFilter>
ImageType::Pointer
Binarised(TFilter * filter)
{
  filter->SetInsideValue(1);
  filter->SetOutsideValue(0);
  filter->Update();
  ImageType::Pointer output = filter->GetOutput();
  output->DisconnectPipeline();
  return output;
}
} // namespace

ImageType::Pointer
SegmentationOperations::ThresholdFilter(const ImageType * input, double above, double below, unsigned int threads,
                                        itk::Command * progress)
{
  RequireInput(input, "ThresholdFilter");
  const float upper = static_cast<float>(above), lower = static_cast<float>(below);
  if (upper < lower)
  {
    // No grey value lies in an empty interval: every voxel is outside.
    auto empty = ImageType::New();
    empty->CopyInformation(input);
    empty->SetRegions(input->GetLargestPossibleRegion());
    empty->Allocate(true);
    return empty;
  }
  using FilterType = itk::BinaryThresholdImageFilter<ImageType, ImageType>;
  auto filter = FilterType::New();
  Prepare(filter.GetPointer(), input, threads, progress);
  filter->SetUpperThreshold(upper);
  filter->SetLowerThreshold(lower);
  return Binarised(filter.GetPointer());
}

ImageType::Pointer
SegmentationOperations::OtsuThresholdFilter(const ImageType * input, int bins, unsigned int threads,
                                            itk::Command * progress)
{
  RequireInput(input, "OtsuThresholdFilter");
  // The toolkit's Otsu search reads past a histogram of a single bin, and a split needs two.
  if (bins < 2)
    ThrowSegmentationError("OtsuThresholdFilter",
                           "The number of histogram bins must be at least 2 (\"Bins\" is " + std::to_string(bins) + ").");
  using FilterType = itk::OtsuThresholdImageFilter<ImageType, ImageType>;
  auto filter = FilterType::New();
  Prepare(filter.GetPointer(), input, threads, progress);
  filter->SetNumberOfHistogramBins(static_cast<unsigned int>(bins));
  return Binarised(filter.GetPointer());
}
