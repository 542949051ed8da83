// The one reader of NIfTI headers in the file roads (see NiftiHeader.h).
#include "workspace/NiftiHeader.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <limits>
#include <vector>

namespace kelvix
{
namespace
{
constexpr std::size_t Nifti1Size = 348;
constexpr std::size_t Nifti2Size = 540;

// The header's bytes and their byte order.
struct Bytes
{
  const char * data;
  bool         swap;

  template<typename T>
  T
  At(std::size_t offset) const
  {
    std::array<char, sizeof(T)> b;
    std::memcpy(b.data(), data + offset, sizeof(T));
    if (swap)
      std::reverse(b.begin(), b.end());
    T value;
    std::memcpy(&value, b.data(), sizeof(T));
    return value;
  }
};

// A file offset from a number the header gives, 0 when it is not a usable one.
std::uintmax_t
Offset(double value)
{
  if (!(value > 0))
    return 0;
  if (value >= static_cast<double>(std::numeric_limits<std::intmax_t>::max()))
    return static_cast<std::uintmax_t>(std::numeric_limits<std::intmax_t>::max());
  return static_cast<std::uintmax_t>(value);
}

// Both layouts, as the NIfTI-1 and NIfTI-2 standards place their fields: the second has 64-bit
// numbers where the first has 32-bit ones, and its magic at the start.
template<typename TOffset, typename TCode, typename TReal>
void
ReadFields(const Bytes & b, NiftiHeader & h, const std::size_t at[6])
{
  const std::size_t pixdimAt = at[0], voxOffsetAt = at[1], codesAt = at[2], quaternAt = at[3], srowAt = at[4];
  h.qfac = b.At<TReal>(pixdimAt);
  for (std::size_t i = 0; i < 3; ++i)
  {
    h.pixdim[i] = b.At<TReal>(pixdimAt + sizeof(TReal) * (i + 1));
    h.quatern[i] = b.At<TReal>(quaternAt + sizeof(TReal) * i);
    h.qoffset[i] = b.At<TReal>(quaternAt + sizeof(TReal) * (i + 3));
    for (std::size_t col = 0; col < 4; ++col)
      h.srow[i][col] = b.At<TReal>(srowAt + sizeof(TReal) * (4 * i + col));
  }
  h.voxOffset = Offset(static_cast<double>(b.At<TOffset>(voxOffsetAt)));
  h.qformCode = b.At<TCode>(codesAt);
  h.sformCode = b.At<TCode>(codesAt + sizeof(TCode));
  const char * magic = b.data + at[5];
  const char   v = h.version == 1 ? '1' : '2';
  h.singleFile = magic[0] == 'n' && magic[1] == '+' && magic[2] == v && magic[3] == '\0';
  h.nifti = h.singleFile || (magic[0] == 'n' && magic[1] == 'i' && magic[2] == v && magic[3] == '\0');
}

std::optional<NiftiHeader>
Parse(const char * data, std::size_t size)
{
  if (size < Nifti1Size)
    return std::nullopt;
  for (const bool swap : { false, true })
  {
    const Bytes        b{ data, swap };
    const std::int32_t headerSize = b.At<std::int32_t>(0);
    NiftiHeader        h;
    h.swapped = swap;
    if (headerSize == static_cast<std::int32_t>(Nifti1Size))
    {
      // pixdim, vox_offset, qform_code, quatern_b, srow_x, magic. vox_offset is a float here.
      const std::size_t at[6] = { 76, 108, 252, 256, 280, 344 };
      ReadFields<float, std::int16_t, float>(b, h, at);
      return h;
    }
    if (headerSize == static_cast<std::int32_t>(Nifti2Size) && size >= Nifti2Size)
    {
      h.version = 2;
      const std::size_t at[6] = { 104, 168, 344, 352, 400, 4 };
      ReadFields<std::int64_t, std::int32_t, double>(b, h, at);
      return h;
    }
  }
  return std::nullopt;
}
} // namespace

NiftiFile::NiftiFile(const std::string & fileName)
    : m_FileName(fileName)
    , m_File(gzopen(fileName.c_str(), "rb"))
{
  if (!m_File)
    return;
  std::array<char, Nifti2Size> head{};
  while (m_Read < head.size())
  {
    const int n = gzread(m_File, head.data() + m_Read, static_cast<unsigned>(head.size() - m_Read));
    if (n <= 0)
      break;
    m_Read += static_cast<std::uintmax_t>(n);
  }
  m_Header = Parse(head.data(), static_cast<std::size_t>(m_Read));
}

NiftiFile::~NiftiFile()
{
  if (m_File)
    gzclose(m_File);
}

std::uintmax_t
NiftiFile::CountBytes(std::uintmax_t from, std::uintmax_t wanted)
{
  if (!m_File)
    return 0;
  if (gzdirect(m_File))
  {
    std::error_code      error;
    const std::uintmax_t size = std::filesystem::file_size(m_FileName, error);
    return error || size <= from ? 0 : std::min(size - from, wanted);
  }
  const std::uintmax_t most = std::numeric_limits<std::uintmax_t>::max();
  const std::uintmax_t end = from > most - wanted ? most : from + wanted;
  std::vector<char>    sink(1 << 20);
  while (m_Read < end)
  {
    const auto piece = static_cast<unsigned>(std::min<std::uintmax_t>(sink.size(), end - m_Read));
    const int  n = gzread(m_File, sink.data(), piece);
    if (n <= 0)
      break;
    m_Read += static_cast<std::uintmax_t>(n);
  }
  return m_Read > from ? std::min(m_Read - from, wanted) : 0;
}
} // namespace kelvix
