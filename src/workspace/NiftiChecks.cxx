// The checks of a NIfTI or Analyze file before the toolkit's plug-in reads it (see NiftiChecks.h).
#include "NiftiChecks.h"

#include "ProcessSetup.h"

#include "formats/itkKelvixDataFile.h"
#include "formats/itkKelvixGzipData.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <vector>

namespace kelvix
{
namespace detail
{
namespace
{
// Bytes a voxel of each NIfTI-1 data type takes; 0 for codes that are none, and for one-bit voxels
// (DT_BINARY), which the library cannot read.
std::uintmax_t
BytesPerVoxel(int datatype)
{
  switch (datatype)
  {
    case 2:   // unsigned char
    case 256: // signed char
      return 1;
    case 4:   // short
    case 512: // unsigned short
      return 2;
    case 128: // RGB
      return 3;
    case 8:    // int
    case 16:   // float
    case 768:  // unsigned int
    case 2304: // RGBA
      return 4;
    case 32:   // complex of floats
    case 64:   // double
    case 1024: // long long
    case 1280: // unsigned long long
      return 8;
    case 1536: // long double
    case 1792: // complex of doubles
      return 16;
    case 2048: // complex of long doubles
      return 32;
    default:
      return 0;
  }
}

bool
EndsWithNoCase(const std::string & text, const std::string & end)
{
  return text.size() >= end.size() && std::equal(end.rbegin(), end.rend(), text.rbegin(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
         });
}

// The files where the NIfTI library looks for the voxels of `fileName`, in its order: the name with
// its extension (.hdr, .nii, .img, with or without .gz) replaced by .nii, .nii.gz, .img, .img.gz for
// a single file, by .img, .img.gz, .nii, .nii.gz for a header beside its voxels, in capitals when the
// extension is in capitals.
std::vector<std::string>
DataFileCandidates(const std::string & fileName, bool singleFile)
{
  std::string stem = fileName, extension;
  for (const char * known : { ".nii.gz", ".hdr.gz", ".img.gz", ".nii", ".hdr", ".img", ".nia" })
    if (EndsWithNoCase(fileName, known))
    {
      extension = fileName.substr(fileName.size() - std::string(known).size());
      stem.resize(fileName.size() - extension.size());
      break;
    }
  const bool capitals =
    std::any_of(extension.begin(), extension.end(), [](unsigned char c) { return std::isupper(c); }) &&
    std::none_of(extension.begin(), extension.end(), [](unsigned char c) { return std::islower(c); });
  std::vector<std::string> candidates;
  if (extension.empty())
    return candidates; // the library finds no file under such a name, and the plug-in says so
  const char * const single[] = { ".nii", ".nii.gz", ".img", ".img.gz" };
  const char * const pair[] = { ".img", ".img.gz", ".nii", ".nii.gz" };
  for (std::string end : singleFile ? single : pair)
  {
    if (capitals)
      std::transform(end.begin(), end.end(), end.begin(), [](unsigned char c) { return std::toupper(c); });
    candidates.push_back(stem + end);
  }
  return candidates;
}

// The number a header gives, as the user reads it.
std::string
Number(double value)
{
  std::ostringstream text;
  text << value;
  return text.str();
}

void
CheckHeaderFields(const std::string & fileName, const NiftiHeader & header)
{
  if (header.version == 2)
    Refuse(fileName + " is a NIfTI-2 file: this workstation reads NIfTI-1 and Analyze 7.5 files only");
  const std::string damaged = fileName + " is damaged: its header gives ";
  if (!header.byteOrderKnown || header.dim[0] < 1 || header.dim[0] > 7)
    Refuse(damaged + "dim[0] = " + std::to_string(header.dim[0]) +
           " as its number of dimensions, which must be 1 to 7");
  for (int i = 1; i <= header.dim[0]; ++i)
    if (header.dim[i] < 1)
      Refuse(damaged + "dim[" + std::to_string(i) + "] = " + std::to_string(header.dim[i]) + " as the size of axis " +
             std::to_string(i) + ", which must be 1 or more");
  if (header.datatype == 1)
    Refuse(fileName + " holds voxels of one bit (NIfTI data type 1), which this workstation does not read");
  if (BytesPerVoxel(header.datatype) == 0)
    Refuse(damaged + "the data type " + std::to_string(header.datatype) + ", which is no NIfTI-1 data type");
  // The toolkit's plug-in inverts the sform with VNL in single precision, which aborts the whole
  // program when the matrix holds a number that is not finite, and never ends when one is so large
  // that twice it is not (an offset of 2e38 mm, say). No scanner places a voxel farther than 10^15 mm.
  if (header.nifti && header.sformCode > 0)
    for (const auto & row : header.srow)
      for (const double value : row)
      {
        if (!std::isfinite(value))
          Refuse(fileName + " cannot be placed in space: its sform (srow_x, srow_y, srow_z) holds numbers that are "
                            "not finite");
        if (std::fabs(value) > 1e15)
          Refuse(fileName + " cannot be placed in space: its sform (srow_x, srow_y, srow_z) holds " + Number(value) +
                 ", beyond the 1e+15 mm a transform of this workstation can take");
      }
  // The library takes vox_offset as an int.
  if (!(std::fabs(header.voxOffset) < 2147483648.0))
    Refuse(damaged + "vox_offset = " + Number(header.voxOffset) + ", which is no place in a file");
}

// The file holding the voxels, as the library finds it (for a single file, scan.nii.gz, that may be a
// scan.nii beside it); refused when it is missing or no regular file. Empty for a name without a NIfTI
// extension.
std::string
DataFileOf(const std::string & fileName, const NiftiHeader & header)
{
  const std::vector<std::string> candidates = DataFileCandidates(fileName, header.singleFile);
  if (candidates.empty())
    return std::string();
  for (const std::string & candidate : candidates)
  {
    // The library opens each name to see whether it is there: a pipe would block it.
    const std::string kind = itk::DataFileKindProblem(candidate, fileName);
    if (!kind.empty())
      Refuse(kind);
    std::error_code error;
    if (!std::filesystem::exists(candidate, error))
      continue;
    return candidate;
  }
  Refuse("The data file " + candidates.front() + " of " + fileName + " is missing");
}

// The library reads the header of the single file `fileName` and the voxels of `twin` beside it,
// which takes its place (scan.nii for scan.nii.gz): refused unless the two hold the same voxels, as
// they do when one was compressed from the other.
void
CheckTwinHoldsTheSameVoxels(const std::string & fileName,
                            const std::string & twin,
                            std::uintmax_t      offset,
                            std::uintmax_t      declared)
{
  std::ifstream     other(twin, std::ios::binary);
  std::vector<char> theirs;
  std::uintmax_t    seen = 0;
  bool              same = static_cast<bool>(other.seekg(static_cast<std::streamoff>(offset)));
  const auto        compare = [&](const char * bytes, std::size_t n) {
    // The part of these bytes that falls among the voxels.
    const std::uintmax_t from = seen, to = seen + n;
    seen = to;
    const std::uintmax_t first = std::max(from, offset), last = std::min(to, offset + declared);
    if (first < last)
    {
      theirs.resize(static_cast<std::size_t>(last - first));
      same = same && other.read(theirs.data(), static_cast<std::streamsize>(theirs.size())) &&
             std::memcmp(theirs.data(), bytes + (first - from), theirs.size()) == 0;
    }
    return same && seen < offset + declared;
  };
  if (itk::CountGzip(fileName, 0, offset + declared, compare).ending == itk::GzipCount::Ending::NotGzip)
  {
    std::ifstream     mine(fileName, std::ios::binary);
    std::vector<char> piece(std::size_t(1) << 18);
    while (mine.read(piece.data(), static_cast<std::streamsize>(piece.size())) || mine.gcount() > 0)
      if (!compare(piece.data(), static_cast<std::size_t>(mine.gcount())))
        break;
  }
  if (!same || seen < offset + declared)
    Refuse("The voxels of " + fileName + " cannot be read: the NIfTI library would take them from " + twin +
           ", which lies beside it under the same name and holds other voxels");
}

// A file whose header could not be read is left to the plug-in, unless it is gzip data that break off
// or are damaged before a header is whole.
void
CheckUnreadHeader(const std::string & fileName)
{
  std::uintmax_t taken = 0;
  const auto     count = itk::CountGzip(fileName, 0, 540, [&](const char *, std::size_t n) {
    taken += n;
    return taken < 540;
  });
  if (count.ending == itk::GzipCount::Ending::Cut)
    Refuse(fileName + " is cut short: the file ends inside its gzip data, before a NIfTI header is whole");
  if (count.ending == itk::GzipCount::Ending::Damaged)
    Refuse(fileName + " is damaged: in gzip member " + std::to_string(count.members) + ", " + count.damage);
}
} // namespace

void
CheckNiftiFile(const std::string & fileName, const std::optional<NiftiHeader> & found)
{
  if (!found)
    return CheckUnreadHeader(fileName);
  const NiftiHeader & header = *found;
  CheckHeaderFields(fileName, header);
  std::uintmax_t declared = BytesPerVoxel(header.datatype);
  for (int i = 1; i <= header.dim[0]; ++i)
  {
    const auto size = static_cast<std::uintmax_t>(header.dim[i]);
    if (declared > std::numeric_limits<std::uintmax_t>::max() / size)
      Refuse("The header of " + fileName + " declares more voxel data than can be addressed");
    declared *= size;
  }

  const std::string libraryFile = DataFileOf(fileName, header);
  if (libraryFile.empty())
    return;
  // A single file's own voxels are measured; that the library would take them from a twin beside it
  // is told afterwards.
  const std::string dataFile = header.singleFile ? fileName : libraryFile;
  // Where the library seeks: vox_offset truncated to an int, at least past the header in a single
  // file; a negative offset counts back from the end of the file.
  auto offset = static_cast<std::int64_t>(header.voxOffset);
  if (header.singleFile)
    offset = std::max<std::int64_t>(offset, 348);
  const bool  compressed = EndsWithNoCase(dataFile, ".gz");
  std::string problem;
  if (compressed && offset < 0)
    Refuse(fileName + " is damaged: its header gives vox_offset = " + Number(header.voxOffset) +
           ", which counts from the end of its data file, and the compressed " + dataFile +
           " has no end to count from");
  if (compressed)
    problem = itk::GzipDataProblem(dataFile, 0, static_cast<std::uintmax_t>(offset), declared, true);
  else
  {
    std::error_code      error;
    const std::uintmax_t size = std::filesystem::file_size(dataFile, error);
    const std::uintmax_t start =
      offset >= 0 ? static_cast<std::uintmax_t>(offset) : (size > declared ? size - declared : 0);
    const std::uintmax_t available = !error && size > start ? size - start : 0;
    if (available < declared)
      problem = "are shorter than its header declares (" + std::to_string(available) + " of " +
                std::to_string(declared) + " bytes)";
  }
  if (!problem.empty())
    Refuse("The voxel data of " + dataFile + " " + problem);
  if (libraryFile != dataFile)
    CheckTwinHoldsTheSameVoxels(fileName, libraryFile, static_cast<std::uintmax_t>(offset), declared);
}

std::string
NiftiReadFailure(const std::string & fileName,
                 const NiftiHeader & header,
                 itk::ImageIOBase *  plugin,
                 const std::string & formatName,
                 const std::string & toolkitDetail)
{
  // With no qform, the toolkit places the volume by the sform alone, and refuses an sform that it
  // cannot take apart into voxel sizes and a rotation.
  if (!header.nifti || header.sformCode <= 0 || header.qformCode > 0 ||
      toolkitDetail.find("orthonormal") == std::string::npos)
    return ReadFailure(fileName, plugin, formatName, toolkitDetail);
  double column[3][3], length[3];
  for (int c = 0; c < 3; ++c)
  {
    length[c] = std::sqrt(header.srow[0][c] * header.srow[0][c] + header.srow[1][c] * header.srow[1][c] +
                          header.srow[2][c] * header.srow[2][c]);
    for (int r = 0; r < 3; ++r)
      column[c][r] = length[c] > 0 ? header.srow[r][c] / length[c] : 0.0;
  }
  const double volume = column[0][0] * (column[1][1] * column[2][2] - column[1][2] * column[2][1]) -
                        column[1][0] * (column[0][1] * column[2][2] - column[0][2] * column[2][1]) +
                        column[2][0] * (column[0][1] * column[1][2] - column[0][2] * column[1][1]);
  double skew = 0;
  for (int a = 0; a < 3; ++a)
    for (int b = a + 1; b < 3; ++b)
      skew = std::max(
        skew, std::fabs(column[a][0] * column[b][0] + column[a][1] * column[b][1] + column[a][2] * column[b][2]));
  std::string what;
  if (*std::max_element(length, length + 3) == 0)
    what = "is all zeros";
  else if (std::fabs(volume) < 1e-6)
    what = "maps the voxels onto a plane, a line or a point";
  else if (skew > 1e-4)
    what = "has axes that are not at right angles to one another";
  else
    what = "cannot be taken apart by the toolkit into voxel sizes and a rotation";
  return fileName + " cannot be placed in space: it has no qform (qform_code " + std::to_string(header.qformCode) +
         "), and its sform (srow_x, srow_y, srow_z) " + what;
}
} // namespace detail
} // namespace kelvix
