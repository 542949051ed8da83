// libFuzzer target: a NIfTI or Analyze file through the scalar road with the toolkit's NIfTI plug-in,
// the checks made before the plug-in reads it included (the plug-in aborts the program on some
// headers the checks refuse). The input's first byte chooses the kind of file: a single file (.nii),
// a compressed one (.nii.gz: the rest of the input is taken as the gzip data), or a header beside its
// voxels (.hdr and .img: the first 348 bytes after it are the header).
#include "../../formats/fuzz/FuzzUtil.h"

#include "workspace/ImageFiles.h"

#include <itkNiftiImageIO.h>

extern "C" int
LLVMFuzzerTestOneInput(const std::uint8_t * data, std::size_t size)
{
  static const std::string nii = kelvixfuzz::ScratchFile("scan.nii");
  static const std::string gz = kelvixfuzz::ScratchFile("packed.nii.gz");
  static const std::string hdr = kelvixfuzz::ScratchFile("pair.hdr");
  static const std::string img = kelvixfuzz::ScratchFile("pair.img");
  if (size < 1)
  {
    return 0;
  }
  const std::string rest(reinterpret_cast<const char *>(data) + 1, size - 1);
  std::string       file;
  switch (data[0] % 3)
  {
    case 0:
      file = nii;
      kelvixfuzz::WriteFile(nii, rest);
      break;
    case 1:
      file = gz;
      kelvixfuzz::WriteFile(gz, rest);
      break;
    default:
      file = hdr;
      kelvixfuzz::WriteFile(hdr, rest.substr(0, 348));
      kelvixfuzz::WriteFile(img, rest.size() > 348 ? rest.substr(348) : std::string());
      break;
  }
  kelvixfuzz::ReadOrRefuse([&] { kelvix::ReadImage<ScalarImageType>(file, itk::NiftiImageIO::New(), 1, nullptr); });
  return 0;
}
