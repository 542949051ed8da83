// libFuzzer target: the DTI panel's "Load ROI", a label volume in the subject's space read through the
// format registry, given as files in the layout of kelvixfuzz::SplitInput (the first file is the one
// chosen: a MetaImage header, or either file of a NIfTI or Analyze pair, with the file beside it among
// the others). Selector 0 with no tensor volume
// selected, 1 with a 4 x 4 x 4 tensor volume selected, whose size the labels must have.
#include "FuzzReadingRoads.h"
#include "FuzzUtil.h"

#include "tractography/AtlasTracts.h"

extern "C" int
LLVMFuzzerTestOneInput(const std::uint8_t * data, std::size_t size)
{
  kelvixfuzz::Quiet();
  kelvixfuzz::ReadRoadsAsTheReaderProgramDoes();
  static const kelvix::TensorImageType::Pointer subject = [] {
    auto                              tensors = kelvix::TensorImageType::New();
    kelvix::TensorImageType::SizeType side;
    side.Fill(4);
    tensors->SetRegions(side);
    tensors->Allocate(true);
    return tensors;
  }();
  const kelvixfuzz::WrittenInput input = kelvixfuzz::WriteSplitInput(data, size, 2);
  kelvixfuzz::ReadOrRefuse([&] {
    kelvix::AtlasTracts atlas;
    atlas.LoadROIs(input.paths.front(), input.selector == 1 ? subject.GetPointer() : nullptr);
  });
  return 0;
}
