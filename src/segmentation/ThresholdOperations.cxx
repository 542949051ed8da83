#include "segmentation/SegmentationError.h"
#include "segmentation/SegmentationOperations.h"

#include <itkBinaryThresholdImageFilter.h>
#include <itkImageToHistogramFilter.h>
#include <itkOtsuThresholdCalculator.h>

#include <algorithm>
#include <sstream>

namespace
{
using ImageType = SegmentationOperations::ImageType;

void
RequireInput(const ImageType * input, const char * where)
{
  if (!input || input->GetLargestPossibleRegion().GetNumberOfPixels() == 0)
    ThrowSegmentationError(where, "There is no input volume.");
}

template<typename TFilter>
void
Prepare(TFilter * filter, const ImageType * input, unsigned int threads, itk::Command * progress)
{
  if (progress)
    filter->AddObserver(itk::ProgressEvent(), progress);
  filter->SetNumberOfWorkUnits(threads > 0 ? threads : 1);
  filter->SetInput(input);
}

// Runs a thresholding filter with inside 1 and outside 0, its output detached from the pipeline.
template<typename TFilter>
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
SegmentationOperations::ThresholdFilter(const ImageType * input,
                                        double            above,
                                        double            below,
                                        unsigned int      threads,
                                        itk::Command *    progress)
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
SegmentationOperations::OtsuThresholdFilter(const ImageType * input,
                                            int               bins,
                                            unsigned int      threads,
                                            itk::Command *    progress)
{
  RequireInput(input, "OtsuThresholdFilter");
  // The toolkit's Otsu search reads past a histogram of a single bin, and a split needs two. The
  // toolkit keeps a histogram per work unit, some 24 bytes a bin: 65536 bins give every level of
  // 16-bit data a bin of its own; 2e9 would ask for more memory than the machine has.
  constexpr int MaximumBins = 65536;
  if (bins < 2 || bins > MaximumBins)
    ThrowSegmentationError("OtsuThresholdFilter",
                           "The number of histogram bins must be from 2 to " + std::to_string(MaximumBins) +
                             " (\"Bins\" is " + std::to_string(bins) + ").");
  const float * voxels = input->GetBufferPointer();
  const float   first = voxels[0];
  if (std::all_of(
        voxels, voxels + input->GetBufferedRegion().GetNumberOfPixels(), [first](float v) { return v == first; }))
  {
    std::ostringstream message;
    message << "Every voxel of the input volume holds " << first
            << ": Otsu's threshold splits a volume into two classes of grey values, and one value leaves "
               "nothing to split. Choose a volume of more than one grey value.";
    ThrowSegmentationError("OtsuThresholdFilter", message.str());
  }
  // The toolkit's Otsu filter, built from its parts: the filter gives the histogram it makes its work
  // units, but the histogram's minimum-maximum pass splits by its threader's own count, which then
  // used every thread of the machine. Here that threader gets the operation's count too.
  const unsigned int units = threads > 0 ? threads : 1;
  using HistogramFilterType = itk::Statistics::ImageToHistogramFilter<ImageType>;
  auto histogram = HistogramFilterType::New();
  histogram->SetInput(input);
  histogram->SetNumberOfWorkUnits(units);
  histogram->GetMultiThreader()->SetNumberOfWorkUnits(units);
  HistogramFilterType::HistogramSizeType size(1);
  size.Fill(static_cast<unsigned int>(bins));
  histogram->SetHistogramSize(size);
  histogram->SetAutoMinimumMaximum(true);
  using CalculatorType = itk::OtsuThresholdCalculator<HistogramFilterType::HistogramType, ImageType::PixelType>;
  auto calculator = CalculatorType::New();
  calculator->SetInput(histogram->GetOutput());
  calculator->SetNumberOfWorkUnits(units);
  calculator->Update();

  using FilterType = itk::BinaryThresholdImageFilter<ImageType, ImageType>;
  auto filter = FilterType::New();
  Prepare(filter.GetPointer(), input, threads, progress);
  filter->SetLowerThreshold(itk::NumericTraits<ImageType::PixelType>::NonpositiveMin());
  filter->SetUpperThreshold(calculator->GetThreshold());
  return Binarised(filter.GetPointer());
}
