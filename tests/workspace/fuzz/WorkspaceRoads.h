// The file roads of the main controller as its controllers run them (src/frame), without windows:
// what the workspace's fuzz targets feed their files to.
#ifndef KELVIX_TESTS_WORKSPACE_FUZZ_WORKSPACEROADS_H
#define KELVIX_TESTS_WORKSPACE_FUZZ_WORKSPACEROADS_H

#include "FuzzReading.h"
#include "FuzzUtil.h"

#include "workspace/FileNames.h"
#include "workspace/ImageFiles.h"
#include "workspace/NiftiTransforms.h"

#include <string>

namespace kelvixfuzz
{
// "Open Scalar" with a format row of the input window (1 "MetaHeader" to 10 "Nifti").
inline void
OpenScalar(const std::string & path, int row)
{
  ReadOrRefuse([&] {
    const kelvix::ScalarFormatReader   format = kelvix::ScalarFormatReaderOfRow(row);
    kelvix::NiftiTransformDisagreement transforms;
    kelvix::ReadImage<ScalarImageType>(path, format.io, 1, nullptr, format.formatName, &transforms);
  });
}

// "Load ROIs": the format the label file's name shows (the registry's when it shows none), then the
// labels laid on a volume of the viewer row when the sizes agree.
inline void
LoadROIs(const std::string & path)
{
  ReadOrRefuse([&] {
    std::string rows[kelvix::NumberOfScalarFormatExtensions];
    for (unsigned int i = 0; i < kelvix::NumberOfScalarFormatExtensions; ++i)
      rows[i] = kelvix::ScalarFormatExtensions[i];
    const int row = kelvix::FormatRowFromFileName(path, rows, kelvix::NumberOfScalarFormatExtensions) + 1;
    const kelvix::ScalarFormatReader format = kelvix::ScalarFormatReaderOfRow(row);
    auto labels = kelvix::ReadImage<OverlayImageType>(path, format.io, 1, nullptr, format.formatName);
    auto shown = ScalarImageType::New();
    shown->SetRegions(labels->GetLargestPossibleRegion());
    shown->Allocate(true);
    auto overlay = OverlayImageType::New();
    kelvix::CopyLabelsIntoOverlay(overlay, shown, labels);
  });
}
// A target of the format family that "Open Scalar" reads with format row `row`: selector 0 that road,
// 1 "Load ROIs", both on the first file of the split input.
inline int
OpenScalarOrLoadROIs(const std::uint8_t * data, std::size_t size, int row)
{
  Quiet();
  ReadAsTheReaderProgramDoes();
  const WrittenInput input = WriteSplitInput(data, size, 2);
  if (input.selector == 0)
    OpenScalar(input.paths.front(), row);
  else
    LoadROIs(input.paths.front());
  return 0;
}
} // namespace kelvixfuzz

#endif
