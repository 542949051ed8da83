// libFuzzer target: "Open model..." and "Open fibers...", legacy VTK files of any data-set kind,
// given as one file in the layout of kelvixfuzz::SplitInput. Selector 0 "Open model..." (any data
// set, through the geometry filter), 1 "Open fibers..." (poly data as read).
#include "FuzzUtil.h"

#include "models/PolyDataFiles.h"

#include <vtkObject.h>

extern "C" int
LLVMFuzzerTestOneInput(const std::uint8_t * data, std::size_t size)
{
  kelvixfuzz::Quiet();
  vtkObject::GlobalWarningDisplayOff();
  const kelvixfuzz::WrittenInput input = kelvixfuzz::WriteSplitInput(data, size, 2);
  kelvixfuzz::ReadOrRefuse([&] {
    if (input.selector == 0)
      kelvix::ReadSurface(input.paths.front());
    else
      kelvix::ReadPolyData(input.paths.front());
  });
  return 0;
}
