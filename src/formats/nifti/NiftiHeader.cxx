// The one reader of NIfTI headers in the file roads (see NiftiHeader.h).
#include "formats/NiftiHeader.h"

#include "formats/itkKelvixGzipData.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>

namespace kelvix
{
namespace
{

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

// Where the fields lie in each layout.
struct Layout
{
  std::size_t dim, datatype, pixdim, voxOffset, scaling, codes, quatern, srow, magic, units;
};
constexpr Layout Nifti1Layout{ 40, 70, 76, 108, 112, 252, 256, 280, 344, 123 };
constexpr Layout Nifti2Layout{ 16, 12, 104, 168, 176, 344, 352, 400, 4, 500 };

// A magic as the NIfTI library takes one: "n+" (one file) or "ni" (two files), a digit 1 to 9, a NUL.
bool
IsMagic(const char * magic, char first = '1', char last = '9')
{
  return magic[0] == 'n' && (magic[1] == '+' || magic[1] == 'i') && magic[2] >= first && magic[2] <= last &&
         magic[3] == '\0';
}

// Both layouts, as the NIfTI-1 and NIfTI-2 standards place their fields: the second has 64-bit
// numbers where the first has 32-bit ones (16-bit sizes and codes), and its magic at the start.
template<typename TDim, typename TOffset, typename TCode, typename TReal, typename TUnits>
void
ReadFields(const Bytes & b, NiftiHeader & h, const Layout & at)
{
  for (std::size_t i = 0; i < 8; ++i)
    h.dim[i] = b.At<TDim>(at.dim + sizeof(TDim) * i);
  h.datatype = b.At<std::int16_t>(at.datatype);
  h.qfac = b.At<TReal>(at.pixdim);
  for (std::size_t i = 0; i < 3; ++i)
  {
    h.pixdim[i] = b.At<TReal>(at.pixdim + sizeof(TReal) * (i + 1));
    h.quatern[i] = b.At<TReal>(at.quatern + sizeof(TReal) * i);
    h.qoffset[i] = b.At<TReal>(at.quatern + sizeof(TReal) * (i + 3));
    for (std::size_t col = 0; col < 4; ++col)
      h.srow[i][col] = b.At<TReal>(at.srow + sizeof(TReal) * (4 * i + col));
  }
  h.voxOffset = static_cast<double>(b.At<TOffset>(at.voxOffset));
  h.sclSlope = b.At<TReal>(at.scaling);
  h.sclInter = b.At<TReal>(at.scaling + sizeof(TReal));
  h.qformCode = b.At<TCode>(at.codes);
  h.sformCode = b.At<TCode>(at.codes + sizeof(TCode));
  h.xyztUnits = static_cast<int>(b.At<TUnits>(at.units)) & 0xff; // units of length and time, in its low byte
  const char * magic = b.data + at.magic;
  std::memcpy(h.magic, magic, sizeof(h.magic));
  h.nifti = IsMagic(magic);
  h.singleFile = h.nifti && magic[1] == '+';
}

template<typename T>
T
Swapped(T value)
{
  return Bytes{ reinterpret_cast<const char *>(&value), true }.At<T>(0);
}

// Whether the header was written in the other byte order, as the NIfTI library tells it: by the
// number of dimensions when there is one, else by the header's size. Empty when neither tells.
template<typename TDim>
std::optional<bool>
SwapOf(TDim dim0, std::int32_t headerSize, std::int32_t expectedSize)
{
  if (dim0 != 0)
  {
    if (dim0 > 0 && dim0 <= 7)
      return false;
    const TDim swapped = Swapped(dim0);
    if (swapped > 0 && swapped <= 7)
      return true;
    return std::nullopt;
  }
  if (headerSize == expectedSize)
    return false;
  if (Swapped(headerSize) == expectedSize)
    return true;
  return std::nullopt;
}

std::optional<NiftiHeader>
Parse(const char * data, std::size_t size)
{
  if (size < kNifti1HeaderBytes)
    return std::nullopt;
  const std::int32_t headerSize = Bytes{ data, false }.At<std::int32_t>(0);
  NiftiHeader        h;
  if (size >= kNifti2HeaderBytes &&
      (headerSize == static_cast<std::int32_t>(kNifti2HeaderBytes) ||
       Swapped(headerSize) == static_cast<std::int32_t>(kNifti2HeaderBytes) || IsMagic(data + 4, '2', '2')))
  {
    const std::optional<bool> swap =
      SwapOf(Bytes{ data, false }.At<std::int64_t>(Nifti2Layout.dim), headerSize, kNifti2HeaderBytes);
    h.version = 2;
    h.byteOrderKnown = swap.has_value();
    h.swapped = swap.value_or(Swapped(headerSize) == static_cast<std::int32_t>(kNifti2HeaderBytes));
    ReadFields<std::int64_t, std::int64_t, std::int32_t, double, std::int32_t>(
      Bytes{ data, h.swapped }, h, Nifti2Layout);
    return h;
  }
  // The library reads any 348 bytes whose dim[0] it can take, whatever their size field and magic.
  const std::optional<bool> swap =
    SwapOf(Bytes{ data, false }.At<std::int16_t>(Nifti1Layout.dim), headerSize, kNifti1HeaderBytes);
  if (!swap && !IsMagic(data + Nifti1Layout.magic) && headerSize != static_cast<std::int32_t>(kNifti1HeaderBytes) &&
      Swapped(headerSize) != static_cast<std::int32_t>(kNifti1HeaderBytes))
    return std::nullopt;
  h.byteOrderKnown = swap.has_value();
  h.swapped = swap.value_or(Swapped(headerSize) == static_cast<std::int32_t>(kNifti1HeaderBytes));
  // vox_offset is a float here.
  ReadFields<std::int16_t, float, std::int16_t, float, char>(Bytes{ data, h.swapped }, h, Nifti1Layout);
  return h;
}
} // namespace

std::string
NiftiHeaderBytes(const std::string & fileName)
{
  // Through the gzip counter rather than zlib's file reader, which keeps nothing of a small file whose
  // check sum is wrong: such a header is read, and its data are told damaged afterwards.
  std::string head;
  auto        take = [&](const char * bytes, std::size_t count) {
    head.append(bytes, std::min(count, kNifti2HeaderBytes - head.size()));
    return head.size() < kNifti2HeaderBytes;
  };
  if (itk::CountGzip(fileName, 0, kNifti2HeaderBytes, take).ending == itk::GzipCount::Ending::NotGzip)
  {
    std::ifstream in(fileName, std::ios::binary);
    head.resize(kNifti2HeaderBytes);
    in.read(&head[0], static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<std::size_t>(in.gcount()));
  }
  return head;
}

std::optional<NiftiHeader>
ReadNiftiHeader(const std::string & fileName)
{
  const std::string head = NiftiHeaderBytes(fileName);
  return Parse(head.data(), head.size());
}
} // namespace kelvix
