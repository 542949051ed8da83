// kelvix-make-atlas: writes a synthetic atlas ("modelo.vtk" and "ROIs.mhd") into a folder, for the
// automatic tracts when no atlas of one's own is at hand.
#include "registration/SyntheticAtlas.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

namespace
{
int
Usage(const char * program)
{
  std::cerr << "Usage: " << program << " FOLDER [--size NX NY NZ] [--spacing SX SY SZ]\n"
            << "Writes FOLDER/modelo.vtk (tensor volume with 31 tract-like bundles) and FOLDER/ROIs.mhd\n"
            << "(labels 1 to 33 on those bundles). Default size 128 128 60, spacing 1.8 1.8 2.5 (mm).\n"
            << "Point KELVIX_APPDATA_DIR at FOLDER, with a final separator, to use it.\n";
  return 2;
}

bool
Numbers(int argc, char ** argv, int & i, double out[3])
{
  for (int k = 0; k < 3; ++k)
  {
    if (++i >= argc)
    {
      return false;
    }
    char * end = nullptr;
    out[k] = std::strtod(argv[i], &end);
    if (end == argv[i] || *end != '\0')
    {
      return false;
    }
  }
  return true;
}

int
Run(int argc, char ** argv)
{
  if (argc < 2 || std::string(argv[1]).rfind("-", 0) == 0)
  {
    return Usage(argv[0]);
  }
  const std::string folder = argv[1];
  double            size[3] = { 128, 128, 60 };
  double            spacing[3] = { 1.8, 1.8, 2.5 };
  for (int i = 2; i < argc; ++i)
  {
    const std::string option = argv[i];
    if (option == "--size" && Numbers(argc, argv, i, size))
    {
      continue;
    }
    if (option == "--spacing" && Numbers(argc, argv, i, spacing))
    {
      continue;
    }
    return Usage(argv[0]);
  }
  try
  {
    itk::Size<3>           atlasSize;
    itk::Vector<double, 3> atlasSpacing;
    for (unsigned int d = 0; d < 3; ++d)
    {
      if (!(size[d] >= 8 && size[d] <= 4096) || size[d] != static_cast<double>(static_cast<long>(size[d])))
      {
        std::cerr << "Sizes must be whole numbers from 8 to 4096\n";
        return 2;
      }
      atlasSize[d] = static_cast<itk::SizeValueType>(size[d]);
      atlasSpacing[d] = spacing[d];
    }
    const auto atlas = kelvix::registration::MakeSyntheticAtlas(atlasSize, atlasSpacing);
    kelvix::registration::WriteAtlas(atlas, folder);
    std::cout << "Wrote " << folder << "/modelo.vtk and " << folder << "/ROIs.mhd (" << atlasSize << " voxels of "
              << atlasSpacing << " mm)\n";
  }
  catch (const itk::ExceptionObject & e)
  {
    std::cerr << e.GetDescription() << "\n";
    return 1;
  }
  return 0;
}
} // namespace

int
main(int argc, char ** argv)
{
  const int result = Run(argc, argv);
  // The toolkit's thread pool leaves its workers to static destruction, where one still waking can
  // abort the program after the atlas is written; the files are closed by now.
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  std::_Exit(result);
}
