// The file roads of the main controller as its controllers run them (src/frame), without windows:
// what the workspace's fuzz targets feed their files to.
#ifndef KELVIX_TESTS_WORKSPACE_FUZZ_WORKSPACEROADS_H
#define KELVIX_TESTS_WORKSPACE_FUZZ_WORKSPACEROADS_H

#include "FuzzReading.h"
#include "FuzzUtil.h"

#include "formats/itkKelvixRefusal.h"
#include "workspace/FileNames.h"
#include "workspace/ImageFiles.h"
#include "formats/NiftiTransforms.h"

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

// "Load ROIs": the format the label file's name shows (the registry's when it shows none), labels
// whose header gives another size than the viewer row's volume refused from their header, then the
// labels laid on a volume of the viewer row when the sizes agree. The row shows a volume of the labels'
// own size, so that their voxels are read and checked, unless they announce more voxels than a volume
// the fuzzing machine would show: then one of 256^3.
inline void
LoadROIs(const std::string & path)
{
  ReadOrRefuse([&] {
    std::string rows[kelvix::NumberOfScalarFormatExtensions];
    for (unsigned int i = 0; i < kelvix::NumberOfScalarFormatExtensions; ++i)
      rows[i] = kelvix::ScalarFormatExtensions[i];
    const int row = kelvix::FormatRowFromFileName(path, rows, kelvix::NumberOfScalarFormatExtensions) + 1;
    const kelvix::ScalarFormatReader format = kelvix::ScalarFormatReaderOfRow(row);
    const auto                       rowSize = [&](const itk::Size<3> & size) {
      const itk::Size<3> most{ { 256, 256, 256 } };
      if (static_cast<double>(size[0]) * static_cast<double>(size[1]) * static_cast<double>(size[2]) > 16777216.0)
        itk::Refuse(kelvix::LabelsOfAnotherSize(path, size, 0, most));
    };
    auto labels = kelvix::ReadImage<OverlayImageType>(path, format.io, 1, nullptr, format.formatName, nullptr, rowSize);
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
