// Label files written by hand as MetaImage files of any voxel type, and the damaged ones every road that
// reads labels ("Load ROIs", the DTI panel's "Load ROI", the atlas folder's labels) has to refuse with
// the same words.
#ifndef KELVIX_TESTS_TESTING_LABELFILES_H
#define KELVIX_TESTS_TESTING_LABELFILES_H

#include "NiftiFiles.h"
#include "TestSupport.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <limits>
#include <string>
#include <vector>

namespace kelvixtest
{
// `values` as numbers of type T, one after the other in the machine's byte order.
template<typename T>
std::string
ValueBytes(std::initializer_list<double> values)
{
  std::string bytes;
  for (const double value : values)
  {
    const T      v = static_cast<T>(value);
    const char * p = reinterpret_cast<const char *>(&v);
    bytes.append(p, sizeof(T));
  }
  return bytes;
}

// A MetaImage file `path` of a volume of `size` voxels of `elementType` (MET_UCHAR, MET_FLOAT, ...)
// whose voxel data are `data`, attached after the header, or with `dataFile` in that file beside it;
// `geometry` holds further header lines (ElementSpacing, Offset).
inline void
WriteMetaImage(const std::string &             path,
               const std::string &             elementType,
               const std::array<unsigned, 3> & size,
               const std::string &             data,
               const std::string &             dataFile = std::string(),
               const std::string &             geometry = std::string())
{
  const std::string header = "ObjectType = Image\nNDims = 3\nBinaryData = True\nBinaryDataByteOrderMSB = False\n" +
                             geometry + "DimSize = " + std::to_string(size[0]) + " " + std::to_string(size[1]) + " " +
                             std::to_string(size[2]) + "\nElementType = " + elementType +
                             "\nElementDataFile = " + (dataFile.empty() ? "LOCAL" : dataFile) + "\n";
  if (dataFile.empty())
    WriteFile(path, header + data);
  else
  {
    WriteFile(path, header);
    WriteFile((std::filesystem::path(path).parent_path() / dataFile).string(), data);
  }
}

// The words every label road uses for a value that is no label.
inline std::string
NoLabel(const std::string & path, const std::string & value, const std::string & voxel)
{
  return path + " holds " + value + " at voxel " + voxel +
         ", which is no label: labels are whole numbers from 0 to 255";
}

// A MetaImage header that declares 2^31 - 1 axes: MetaIO loops over them for good unless the file check
// refuses it first.
inline void
WriteHugeDimensionCount(const std::string & path)
{
  WriteFile(path,
            "ObjectType = Image\nNDims = 2147483647\nDimSize = 2 2 2\nElementType = MET_UCHAR\n"
            "ElementDataFile = LOCAL\n" +
              std::string(8, '\1'));
}
// A damaged label file: written at a MetaImage path (its detached data beside it), and the refusal
// that names it.
struct DamagedLabelFile
{
  const char *                                    what;
  std::function<void(const std::string & path)>   write;
  std::function<std::string(const std::string &)> says;
};

// 8 x 8 x 8 labels whose data stop after 100 of their 512 bytes, detached and attached; a header MetaIO
// would loop on, and compressed labels that are not there; labels that do not fit 8 bits in a file of
// short integers, and labels that are not whole numbers in a float file (the toolkit's conversion would
// keep 44 of 300, 255 of -1 and 1 of 1.7), and labels whose direction is 1e308 long.
inline std::vector<DamagedLabelFile>
DamagedLabelFiles()
{
  const auto cut = [](const std::string & path) {
    return "The voxel data of " + path + " are shorter than its header declares (100 of 512 bytes)";
  };
  return {
    { "detached data cut short",
      [](const std::string & path) {
        WriteMetaImage(
          path, "MET_UCHAR", { 8, 8, 8 }, std::string(100, '\1'), std::filesystem::path(path).stem().string() + ".raw");
      },
      cut },
    { "attached data cut short",
      [](const std::string & path) {
        WriteMetaImage(path, "MET_UCHAR", { 8, 8, 8 }, std::string(100, '\1'));
      },
      cut },
    { "a label of 300 in short integers",
      [](const std::string & path) {
        WriteMetaImage(path, "MET_SHORT", { 3, 2, 1 }, ValueBytes<std::int16_t>({ 0, 1, 2, 33, 300, -1 }));
      },
      [](const std::string & path) { return NoLabel(path, "300", "(1, 1, 0)"); } },
    { "a label of -1 in short integers",
      [](const std::string & path) {
        WriteMetaImage(path, "MET_SHORT", { 3, 2, 1 }, ValueBytes<std::int16_t>({ 0, -1, 2, 33, 300, 1 }));
      },
      [](const std::string & path) { return NoLabel(path, "-1", "(1, 0, 0)"); } },
    // MetaIO would loop over the axes for good, or hand out the labels its compressed data do not hold.
    { "a header declaring 2^31 - 1 axes",
      [](const std::string & path) { WriteHugeDimensionCount(path); },
      [](const std::string & path) {
        return "The MetaImage header of " + path + " gives NDims = 2147483647: a MetaImage volume has 1 to 10 axes";
      } },
    { "compressed labels missing",
      [](const std::string & path) {
        WriteMetaImage(path, "MET_UCHAR", { 8, 8, 8 }, "", "", "CompressedData = True\nCompressedDataSize = 40\n");
      },
      [](const std::string & path) {
        return "The MetaImage header of " + path + " gives CompressedDataSize = 40, but " + path +
               " holds 0 bytes from where the compressed data begin";
      } },
    // The toolkit's matrix library ends the program on the direction times the spacing, 2e308.
    { "a direction 1e308 long",
      [](const std::string & path) {
        WriteMetaImage(path,
                       "MET_UCHAR",
                       { 8, 8, 8 },
                       std::string(512, '\1'),
                       "",
                       "ElementSpacing = 1 1 2\nTransformMatrix = 1 0 0 0 1 0 0 0 1e308\n");
      },
      [](const std::string & path) {
        return path + ": its direction of axis 3 (0, 0, 1e+308) is not of unit length (1e+308)";
      } },
    { "float labels that are not whole numbers",
      [](const std::string & path) {
        WriteMetaImage(path, "MET_FLOAT", { 3, 2, 1 }, ValueBytes<float>({ 0, 1, 31, 32.9f, 1.7f, 2 }));
      },
      [](const std::string & path) { return NoLabel(path, "32.9", "(0, 1, 0)"); } },
  };
}

// Float labels in NIfTI files (4 x 4 x 4, voxel n holding n % 34) with one value that is not a number:
// the NIfTI library sets it to 0 as it reads, and 0 is a label. Written at a NIfTI path (scan.nii, or
// scan.hdr with its scan.img); the refusal names the file opened and is the same whichever file of a
// pair that is.
inline std::vector<DamagedLabelFile>
DamagedNiftiLabelFiles()
{
  const auto labels = [](std::int16_t datatype, std::size_t at, double value) {
    return [=](const std::string & path) {
      NiftiVoxels voxels;
      voxels.datatype = datatype;
      voxels.value = [=](std::size_t n) { return n == at ? value : static_cast<double>(n % 34); };
      WriteNifti(path, NiftiTransforms{}, 1, voxels);
    };
  };
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  return {
    { "a float NaN", labels(16, 5, nan), [](const std::string & path) { return NoLabel(path, "nan", "(1, 1, 0)"); } },
    { "a float infinity",
      labels(16, 0, inf),
      [](const std::string & path) { return NoLabel(path, "inf", "(0, 0, 0)"); } },
    { "a double minus infinity",
      labels(64, 63, -inf),
      [](const std::string & path) { return NoLabel(path, "-inf", "(3, 3, 3)"); } },
    { "a double NaN", labels(64, 17, nan), [](const std::string & path) { return NoLabel(path, "nan", "(1, 0, 1)"); } },
  };
}
} // namespace kelvixtest

#endif
