// libFuzzer target: the atlas folder of the automatic tracts ("Normalize", "Do Tract", "Do Connect"
// read it before they register): "modelo.vtk" and "ROIs.mhd" with its data file, given as the files of
// the folder in the layout of kelvixfuzz::SplitInput. The folder is the scratch folder, named by
// KELVIX_APPDATA_DIR as the workstation finds it.
#include "FuzzReadingRoads.h"
#include "FuzzUtil.h"

#include "registration/AtlasRegistration.h"

#include <cstdlib>

extern "C" int
LLVMFuzzerTestOneInput(const std::uint8_t * data, std::size_t size)
{
  kelvixfuzz::Quiet();
  kelvixfuzz::ReadRoadsAsTheReaderProgramDoes();
  static const bool folderNamed = [] {
    const std::string folder = kelvixfuzz::ScratchFolder::Path().string() + "/";
    return setenv(kelvix::registration::AtlasFolderVariable, folder.c_str(), 1) == 0;
  }();
  (void)folderNamed;
  kelvixfuzz::WriteFiles(kelvixfuzz::SplitInput(data, size, 1).files);
  kelvixfuzz::ReadOrRefuse([] { kelvix::registration::LoadAtlas(); });
  return 0;
}
