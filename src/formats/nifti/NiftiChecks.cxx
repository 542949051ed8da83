// The checks of a NIfTI or Analyze file before the toolkit's plug-in reads it (see NiftiChecks.h).
#include "formats/NiftiChecks.h"

#include "common/DetailRefusal.h"

#include "formats/LabelValues.h"

#include "formats/itkKelvixDataFile.h"
#include "formats/itkKelvixGzipData.h"
#include "formats/itkKelvixNiftiImageIO.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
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

// The number a header gives, as the user reads it ("nan" whatever the sign bit of a NaN).
std::string
Number(double value)
{
  if (std::isnan(value))
    return "nan";
  std::ostringstream text;
  text << value;
  return text.str();
}

// The shortest text that reads back as `value`, in single precision when `single`.
std::string
Shortest(double value, bool single = false)
{
  if (std::isnan(value))
    return "nan";
  std::string text(32, '\0');
  const auto  end = single ? std::to_chars(&text[0], &text[0] + text.size(), static_cast<float>(value))
                           : std::to_chars(&text[0], &text[0] + text.size(), value);
  text.resize(static_cast<std::size_t>(end.ptr - text.data()));
  return text;
}

// How messages about a header name it: the file opened, or the header beside the data file opened.
std::string
HeaderSubject(const std::string & fileName, const std::string & headerFile)
{
  return headerFile == fileName ? fileName : headerFile + ", the header of " + fileName + ",";
}

bool
IsSingleFileName(const std::string & fileName)
{
  return EndsWithNoCase(fileName, ".nii") || EndsWithNoCase(fileName, ".nii.gz");
}

// The bytes of a magic as the user reads them: letters and digits as they are, a NUL as \0, any other
// byte by its hexadecimal code.
std::string
MagicText(const char (&magic)[4])
{
  static const char digits[] = "0123456789abcdef";
  std::string       text;
  for (const char c : magic)
  {
    const auto byte = static_cast<unsigned char>(c);
    if (byte == 0)
      text += "\\0";
    else if (byte > 32 && byte < 127 && byte != '"' && byte != '\\')
      text += c;
    else
      text += std::string("\\x") + digits[byte >> 4] + digits[byte & 15];
  }
  return text;
}

[[noreturn]] void
RefuseVersion2(const std::string & subject)
{
  Refuse(subject + " is a NIfTI-2 file: this workstation reads NIfTI-1 and Analyze 7.5 files only");
}

// `fileName` names the header in messages; `singleFileName`: the name is a single file's (.nii).
void
CheckHeaderFields(const std::string & fileName, const NiftiHeader & header, bool singleFileName)
{
  if (header.version == 2)
    RefuseVersion2(fileName);
  // The library reads a single file whose magic is not a NIfTI one as an Analyze header, which has
  // no place in space: the volume would lose its orientation and origin with a warning on the
  // terminal only. Four NULs are what an Analyze header holds there, and such a file is read so.
  if (singleFileName && !header.nifti &&
      std::any_of(std::begin(header.magic), std::end(header.magic), [](char c) { return c != '\0'; }))
    Refuse(fileName + " is damaged: its magic (bytes 344 to 347) is \"" + MagicText(header.magic) +
           "\", where a NIfTI-1 file holds \"n+1\\0\"");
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
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 4; ++c)
      {
        const double value = header.srow[r][c];
        if (!std::isfinite(value))
          Refuse(fileName + " cannot be placed in space: its sform holds " + Number(value) + " in srow_" + "xyz"[r] +
                 "[" + std::to_string(c) + "], where a transform has finite numbers");
        if (std::fabs(value) > 1e15)
          Refuse(fileName + " cannot be placed in space: its sform (srow_x, srow_y, srow_z) holds " + Number(value) +
                 ", beyond the 1e+15 mm a transform of this workstation can take");
        // VNL's single-precision decomposition of the transform never ends on a subnormal number.
        if (value != 0 && std::fabs(value) < std::numeric_limits<float>::min())
          Refuse(fileName + " cannot be placed in space: its sform holds " + Number(value) + " in srow_" + "xyz"[r] +
                 "[" + std::to_string(c) + "], a number closer to 0 than single precision holds whole (" +
                 Number(std::numeric_limits<float>::min()) + "), on which the toolkit's arithmetic never ends");
      }
  // The library sets an intercept that is not a finite number to 0; nibabel refuses it wherever the slope
  // scales (a slope of 0 or one that is not finite leaves both unused).
  if (header.nifti && std::isfinite(header.sclSlope) && header.sclSlope != 0 && !std::isfinite(header.sclInter))
    Refuse(damaged + "scl_inter = " + Number(header.sclInter) + " beside scl_slope = " + Number(header.sclSlope) +
           ", where the intercept of a scale factor is a finite number");
  // The library takes vox_offset as an int.
  if (!(std::fabs(header.voxOffset) < 2147483648.0))
    Refuse(damaged + "vox_offset = " + Number(header.voxOffset) + ", which is no place in a file");
  // The library would read a single file's voxels from its extension flags and on, or from inside its
  // header; nibabel refuses such an offset.
  constexpr std::size_t firstVoxel = kNifti1HeaderBytes + 4; // after the 4 bytes of extension flags
  if (header.singleFile && header.voxOffset < firstVoxel)
    Refuse(damaged + "vox_offset = " + Number(header.voxOffset) +
           ": the voxels of a single NIfTI-1 file begin at byte " + std::to_string(firstVoxel) +
           " or later, after its " + std::to_string(kNifti1HeaderBytes) +
           "-byte header and 4 bytes of extension flags");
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
  const auto     count = itk::CountGzip(fileName, 0, kNifti2HeaderBytes, [&](const char *, std::size_t n) {
    taken += n;
    return taken < kNifti2HeaderBytes;
  });
  if (count.ending == itk::GzipCount::Ending::Cut)
    Refuse(fileName + " is cut short: the file ends inside its gzip data, before a NIfTI header is whole");
  if (count.ending == itk::GzipCount::Ending::Damaged)
    Refuse(fileName + " is damaged: in gzip member " + std::to_string(count.members) + ", " + count.damage);
}

// The names the library gives the header of the voxels `fileName` of a pair (scan.img, scan.img.gz),
// in the order it looks for them; none for other names, whose header is the file itself.
std::vector<std::string>
HeaderFileCandidates(const std::string & fileName)
{
  std::string extension;
  for (const char * known : { ".img.gz", ".img" })
    if (EndsWithNoCase(fileName, known))
    {
      extension = fileName.substr(fileName.size() - std::string(known).size());
      break;
    }
  if (extension.empty())
    return {};
  const std::string stem = fileName.substr(0, fileName.size() - extension.size());
  const bool        capitals =
    std::none_of(extension.begin(), extension.end(), [](unsigned char c) { return std::islower(c); });
  std::vector<std::string> candidates;
  for (std::string end : { ".hdr", ".hdr.gz", ".nii", ".nii.gz" })
  {
    if (capitals)
      std::transform(end.begin(), end.end(), end.begin(), [](unsigned char c) { return std::toupper(c); });
    candidates.push_back(stem + end);
  }
  return candidates;
}

// The voxel data of `data` handed to `take` in order, piece by piece, until it returns false or they
// end: inflated when they are gzip data (their soundness was checked before), read as they stand
// otherwise.
void
ReadVoxelBytes(const NiftiVoxelData & data, const itk::GzipSink & take)
{
  if (data.offset >= 0)
  {
    const auto     start = static_cast<std::uintmax_t>(data.offset);
    std::uintmax_t seen = 0;
    const auto     voxels = [&](const char * bytes, std::size_t n) {
      // The part of these bytes that falls among the voxels.
      const std::uintmax_t from = seen, to = seen + n;
      seen = to;
      const std::uintmax_t first = std::max(from, start), last = std::min(to, start + data.bytes);
      if (first < last && !take(bytes + (first - from), static_cast<std::size_t>(last - first)))
        return false;
      return seen < start + data.bytes;
    };
    if (itk::CountGzip(data.file, 0, start + data.bytes, voxels).ending != itk::GzipCount::Ending::NotGzip)
      return;
  }
  // Plain data; a negative offset takes the last bytes of the file.
  std::error_code      error;
  const std::uintmax_t size = std::filesystem::file_size(data.file, error);
  const std::uintmax_t start =
    data.offset >= 0 ? static_cast<std::uintmax_t>(data.offset) : (!error && size > data.bytes ? size - data.bytes : 0);
  std::ifstream in(data.file, std::ios::binary);
  if (!in.seekg(static_cast<std::streamoff>(start)))
    return;
  std::vector<char> piece(std::size_t(1) << 18);
  for (std::uintmax_t left = data.bytes; left > 0;)
  {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uintmax_t>(left, piece.size()));
    in.read(piece.data(), static_cast<std::streamsize>(want));
    const auto got = static_cast<std::size_t>(in.gcount());
    if (got == 0 || !take(piece.data(), got))
      return;
    left -= got;
  }
}

// A stored value of type T, in the file's byte order, as a double.
template<typename T>
double
StoredValue(const char * bytes, bool swap)
{
  std::array<char, sizeof(T)> b;
  std::memcpy(b.data(), bytes, sizeof(T));
  if (swap)
    std::reverse(b.begin(), b.end());
  T value;
  std::memcpy(&value, b.data(), sizeof(T));
  return static_cast<double>(value);
}

using ValueDecoder = double (*)(const char *, bool);

// The decoder of the scalar NIfTI-1 data types; none for the others (RGB, complex, long double).
ValueDecoder
DecoderOf(int datatype)
{
  switch (datatype)
  {
    case 2:
      return &StoredValue<std::uint8_t>;
    case 256:
      return &StoredValue<std::int8_t>;
    case 4:
      return &StoredValue<std::int16_t>;
    case 512:
      return &StoredValue<std::uint16_t>;
    case 8:
      return &StoredValue<std::int32_t>;
    case 768:
      return &StoredValue<std::uint32_t>;
    case 1024:
      return &StoredValue<std::int64_t>;
    case 1280:
      return &StoredValue<std::uint64_t>;
    case 16:
      return &StoredValue<float>;
    case 64:
      return &StoredValue<double>;
    default:
      return nullptr;
  }
}

// The scale factor the reader applies (formats/itkKelvixNiftiImageIO.h): the library sets a scl_slope
// that is not finite to 0 (an intercept that is not finite beside a slope that scales is refused), a
// slope of 0 means no scaling, and any other slope scales when
// the pair differs from (1, 0) (an intercept within the precision of a double of 0 counts as 0, as the
// toolkit's plug-in takes it). An Analyze header has no scale factor.
struct Scaling
{
  bool   applied = false;
  double slope = 1, intercept = 0;
};

Scaling
ScalingOf(const NiftiHeader & header)
{
  Scaling s;
  if (!header.nifti)
    return s;
  constexpr double epsilon = std::numeric_limits<double>::epsilon();
  s.slope = std::isfinite(header.sclSlope) && header.sclSlope != 0 ? header.sclSlope : 1.0;
  s.intercept = std::isfinite(header.sclInter) ? header.sclInter : 0.0;
  s.applied = std::fabs(s.slope - 1.0) > epsilon || std::fabs(s.intercept) > epsilon;
  return s;
}

// "(i, j, k)" of the voxel of value `n`, x fastest; of a file of several values a voxel (on its fifth
// axis, the slowest of a volume's), followed by ", its value c of m".
std::string
VoxelText(const NiftiHeader & header, std::uintmax_t n)
{
  std::string    value;
  std::uintmax_t voxels = 1;
  for (int axis = 1; axis <= 4 && axis <= header.dim[0]; ++axis)
    voxels *= static_cast<std::uintmax_t>(std::max<std::int64_t>(header.dim[axis], 1));
  if (header.dim[0] >= 5 && header.dim[5] > 1)
  {
    value = ", its value " + std::to_string(n / voxels % static_cast<std::uintmax_t>(header.dim[5]) + 1) + " of " +
            std::to_string(header.dim[5]);
    n %= voxels;
  }
  std::uintmax_t index[3];
  for (int axis = 0; axis < 3; ++axis)
  {
    const auto size = axis < header.dim[0] ? static_cast<std::uintmax_t>(header.dim[axis + 1]) : 1;
    index[axis] = axis < 2 ? n % size : n;
    n /= size;
  }
  return "(" + std::to_string(index[0]) + ", " + std::to_string(index[1]) + ", " + std::to_string(index[2]) + ")" +
         value;
}
} // namespace

std::string
NiftiHeaderFile(const std::string & fileName, bool required)
{
  const std::vector<std::string> candidates = HeaderFileCandidates(fileName);
  if (candidates.empty())
    return fileName;
  for (const std::string & candidate : candidates)
  {
    // The library opens each name to see whether it is there: a pipe would block it.
    if (const std::string kind = itk::NonRegularFileKind(candidate); !kind.empty())
      Refuse("The header file " + candidate + " of " + fileName + " is " + kind + ", not a file");
    std::error_code error;
    if (std::filesystem::exists(candidate, error))
      return candidate;
  }
  if (required)
    Refuse("The header file " + candidates.front() + " of " + fileName + " is missing");
  return std::string();
}

std::optional<NiftiVoxelData>
CheckNiftiFile(const std::string & fileName, const std::string & headerFile, const std::optional<NiftiHeader> & found)
{
  if (!found)
  {
    CheckUnreadHeader(headerFile);
    return std::nullopt;
  }
  const NiftiHeader & header = *found;
  const std::string   subject = HeaderSubject(fileName, headerFile);
  CheckHeaderFields(subject, header, IsSingleFileName(headerFile));
  std::uintmax_t declared = BytesPerVoxel(header.datatype);
  for (int i = 1; i <= header.dim[0]; ++i)
  {
    const auto size = static_cast<std::uintmax_t>(header.dim[i]);
    if (declared > std::numeric_limits<std::uintmax_t>::max() / size)
      Refuse("The header of " + headerFile + " declares more voxel data than can be addressed");
    declared *= size;
  }

  const std::string libraryFile = DataFileOf(headerFile, header);
  if (libraryFile.empty())
    return std::nullopt;
  // A single file's own voxels are measured; that the library would take them from a twin beside it
  // is told afterwards.
  const std::string dataFile = header.singleFile ? headerFile : libraryFile;
  // Where the library seeks: vox_offset truncated to an int, at least past the header in a single
  // file; a negative offset counts back from the end of the file.
  auto offset = static_cast<std::int64_t>(header.voxOffset);
  if (header.singleFile)
    offset = std::max<std::int64_t>(offset, kNifti1HeaderBytes);
  const bool  compressed = EndsWithNoCase(dataFile, ".gz");
  std::string problem;
  if (compressed && offset < 0)
    Refuse(subject + " is damaged: its header gives vox_offset = " + Number(header.voxOffset) +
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
    CheckTwinHoldsTheSameVoxels(headerFile, libraryFile, static_cast<std::uintmax_t>(offset), declared);
  return NiftiVoxelData{ dataFile, offset, declared };
}

void
RefuseNifti2(const std::string & fileName)
{
  if (!EndsWithNoCase(fileName, ".hdr") && !EndsWithNoCase(fileName, ".img") && !EndsWithNoCase(fileName, ".img.gz"))
    return;
  const std::string headerFile = NiftiHeaderFile(fileName, false);
  if (headerFile.empty())
    return;
  const std::optional<NiftiHeader> header = ReadNiftiHeader(headerFile);
  if (header && header->version == 2)
    RefuseVersion2(HeaderSubject(fileName, headerFile));
}

void
CheckNiftiVoxelValues(const std::string &    fileName,
                      const NiftiHeader &    header,
                      const NiftiVoxelData & data,
                      NiftiValues            use)
{
  const ValueDecoder decode = DecoderOf(header.datatype);
  const bool         floating = header.datatype == 16 || header.datatype == 64;
  const Scaling      scaling = ScalingOf(header);
  // Integers are labels or fit a float as they stand: only floats (labels) and scaled or
  // double-precision values (floats) need a look.
  if (!decode || (use == NiftiValues::Labels ? !floating : !scaling.applied && header.datatype != 64))
    return;

  // Past these magnitudes a double rounds to a float's infinity, and below them to 0 (round to
  // nearest, ties to even: FLT_MAX + half its last step, and half the least subnormal).
  const double               tooLarge = static_cast<double>(std::numeric_limits<float>::max()) + std::ldexp(1.0, 103);
  const double               tooSmall = std::ldexp(1.0, -150);
  const auto                 size = static_cast<std::size_t>(BytesPerVoxel(header.datatype));
  std::string                carry; // the first bytes of a voxel split between two pieces
  std::uintmax_t             n = 0;
  std::optional<std::string> refusal;
  // False, with the refusal, at the first value that cannot be taken.
  const auto take = [&](double stored) {
    if (use == NiftiValues::Labels)
    {
      if (!std::isfinite(stored))
        refusal = NoLabelDescription(fileName,
                                     stored,
                                     header.datatype == 16 ? itk::IOComponentEnum::FLOAT : itk::IOComponentEnum::DOUBLE,
                                     VoxelText(header, n));
      return !refusal;
    }
    // As the library and the plug-in compute it: a value that is not finite becomes 0, integers
    // become floats before they are scaled, and the scaled value is a double made a float.
    double value = std::isfinite(stored) ? stored : 0.0;
    if (scaling.applied && !floating)
      value = static_cast<float>(value);
    if (scaling.applied)
      value = value * scaling.slope + scaling.intercept;
    const double magnitude = std::fabs(value);
    if (magnitude < tooLarge && (magnitude > tooSmall || value == 0))
      return true;
    // A stored value as the file gives it; a scaled one to six digits, after the numbers it comes
    // from (the header's, single-precision numbers in a NIfTI-1 header).
    std::string text =
      fileName + " holds " + (scaling.applied ? Number(value) : Shortest(value)) + " at voxel " + VoxelText(header, n);
    if (scaling.applied)
      text += " (" + Shortest(stored, header.datatype == 16) + " scaled by scl_slope " + Shortest(scaling.slope, true) +
              " and scl_inter " + Shortest(scaling.intercept, true) + ")";
    refusal =
      text + (magnitude >= tooLarge ? ", beyond the largest magnitude a volume of 32-bit floats holds (3.40282e+38)"
                                    : ", closer to 0 than a volume of 32-bit floats holds: it would read as 0");
    return false;
  };
  ReadVoxelBytes(data, [&](const char * bytes, std::size_t count) {
    if (!carry.empty())
    {
      const std::size_t more = std::min(count, size - carry.size());
      carry.append(bytes, more);
      bytes += more;
      count -= more;
      if (carry.size() < size)
        return true;
      if (!take(decode(carry.data(), header.swapped)))
        return false;
      ++n;
      carry.clear();
    }
    for (; count >= size; bytes += size, count -= size, ++n)
      if (!take(decode(bytes, header.swapped)))
        return false;
    carry.assign(bytes, count);
    return true;
  });
  if (refusal)
    Refuse(*refusal);
}

std::string
NiftiReadFailure(const std::string &                fileName,
                 const std::string &                headerFile,
                 const std::optional<NiftiHeader> & found,
                 const std::string &                toolkitDetail)
{
  const std::string subject = HeaderSubject(fileName, headerFile);
  // Without a header the plug-in says only that the file is not recognized: the bytes tell why.
  if (!found)
  {
    const std::size_t bytes = NiftiHeaderBytes(headerFile).size();
    return subject + " is not a NIfTI file, or it is damaged: " +
           (bytes < kNifti1HeaderBytes
              ? "it is too short for a NIfTI header (" + std::to_string(bytes) + " of " +
                  std::to_string(kNifti1HeaderBytes) + " bytes)"
              : "its first " + std::to_string(kNifti1HeaderBytes) + " bytes are no NIfTI-1 or Analyze 7.5 header");
  }
  const NiftiHeader & header = *found;
  // With no qform, the volume is placed by the sform alone (KelvixNiftiImageIO), and an sform that
  // cannot place it is refused.
  const std::string sformFault =
    header.nifti && header.sformCode > 0 && header.qformCode <= 0 ? itk::NiftiSFormFault(header.srow) : std::string();
  if (sformFault.empty() || toolkitDetail.find("orthonormal") == std::string::npos)
  {
    if (toolkitDetail.find("is not recognized as a NIFTI file") != std::string::npos)
      return subject + " is not a NIfTI file, or it is damaged";
    return std::string();
  }
  return subject + " cannot be placed in space: it has no qform (qform_code " + std::to_string(header.qformCode) +
         "), and its sform (srow_x, srow_y, srow_z) " + sformFault;
}
} // namespace detail
} // namespace kelvix
