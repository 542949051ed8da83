/*
 * Reads a Kretz VOL file: the 16-byte identifier is checked, the rest of the file, a list of items
 * each with an 8-byte little-endian header (group, element, data length) followed by its data, is
 * loaded into one heap block, and WalkItems visits those items for both opening and loading.
 * pstOpenVolumeFile accepts a file once a walk finds a Cartesian, uncompressed file type.
 * iLoadVolumeFile then fills the three volume records with pointers into that block, so they stay
 * valid only until vCloseVolumeFile. Every failure stores its text in the shared error string, and
 * VOLFileFault turns the exact texts back into messages, so any change to a SetError text must be
 * matched there.
 */
#include "formats/itkVOLFile.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

namespace itk
{
namespace
{

const char       kFileId[16] = { 'K', 'R', 'E', 'T', 'Z', 'F', 'I', 'L', 'E', ' ', '1', '.', '0', ' ', ' ', ' ' };
// Last error text, shared by all open files; each failure overwrites it and nothing clears it on
// success.
std::string      pchErrorMsg;
// Called by iLoadVolumeFile for each volume whose data match its size; null means no volume is
// handed on.
PutVolumeHandler pvPutVolume = nullptr;

void
SetError(const std::string & text)
{
  pchErrorMsg = text;
}

std::uint16_t
ReadU16(const std::uint8_t * p)
{
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

std::uint32_t
ReadU32(const std::uint8_t * p)
{
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// The eight bytes are gathered from the last to the first, so p[0] lands in the lowest bits,
// giving a little-endian double whatever the host order.
double
ReadF64(const std::uint8_t * p)
{
  std::uint64_t bits = 0;
  for (int i = 7; i >= 0; --i)
  {
    bits = (bits << 8) | p[i];
  }
  double value;
  std::memcpy(&value, &bits, sizeof(value));
  return value;
}

struct Item
{
  std::uint16_t        group;
  std::uint16_t        element;
  std::uint32_t        length;
  const std::uint8_t * data;
};

enum class WalkResult
{
  Continue,
  Stop,
  Fail
};

// Walks the item list, handing each item to the visitor until it stops or fails. Before each item 8
// header bytes must remain and the item's data must fit in what follows them; both comparisons are
// made on remaining byte counts, so offsets never overflow.
template<typename TVisitor>
bool
WalkItems(const stVOLUMEFILE * file, TVisitor && visit)
{
  std::size_t offset = 0;
  for (;;)
  {
    const std::size_t remaining = file->dwListLength - offset;
    if (remaining < 8)
    {
      SetError("unexpected EOF");
      return false;
    }
    const std::uint8_t * p = file->pbList + offset;
    Item                 item{ ReadU16(p), ReadU16(p + 2), ReadU32(p + 4), p + 8 };
    if (item.length > remaining - 8)
    {
      SetError("unexpected EOF");
      return false;
    }
    switch (visit(item))
    {
      case WalkResult::Stop:
        return true;
      case WalkResult::Fail:
        return false;
      case WalkResult::Continue:
        break;
    }
    // The length check above guarantees offset + 8 + length ≤ dwListLength; with 20 bytes left and
    // a 12-byte item, offset moves to the list's end and the next pass fails on fewer than 8
    // bytes.
    offset += 8 + static_cast<std::size_t>(item.length);
  }
}

bool
IsEndItem(const Item & item)
{
  return item.group == 0xFFFF && item.element == 0xFFFF;
}

const char *
VolumeOrdinal(unsigned int volume)
{
  // The index must be below 3; iLoadVolumeFile skips every volume above 2 before calling this.
  static const char * const ordinals[3] = { "first", "second", "third" };
  return ordinals[volume];
}

// An item whose data are shorter than the value it carries: "<item> holds 1 byte, too few for its
// 2-byte value".
WalkResult
ShortItem(const std::string & item, std::uint32_t length, unsigned int valueBytes)
{
  SetError(item + " holds " + std::to_string(length) + (length == 1 ? " byte" : " bytes") + ", too few for its " +
           std::to_string(valueBytes) + "-byte value");
  return WalkResult::Fail;
}

std::string
Format(const char * format, unsigned int a, unsigned int b, unsigned int c)
{
  // The first call only measures; the string is then sized so the second call writes exactly n
  // characters, with the terminator going into the string's own final null.
  const int   n = std::snprintf(nullptr, 0, format, a, b, c);
  std::string text(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
  if (n > 0)
  {
    std::snprintf(&text[0], text.size() + 1, format, a, b, c);
  }
  return text;
}

// The item list of the file (what follows the identifier) in a heap block of `length` bytes and
// one more, or null with the error set when the file cannot be read or is not a VOL file.
std::uint8_t *
ReadItemList(const char * path, std::size_t & length)
{
  std::FILE * fp = path ? std::fopen(path, "rb") : nullptr;
  if (!fp)
  {
    SetError("cannot open file");
    return nullptr;
  }
  long long fileSize = -1;
  if (fseeko(fp, 0, SEEK_END) == 0)
  {
    fileSize = static_cast<long long>(ftello(fp));
  }
  std::rewind(fp);
  char id[16];
  // fileSize is checked against 16 only after the read, but a short file has already failed the
  // read by then.
  if (fileSize < 0 || std::fread(id, 1, sizeof(id), fp) != sizeof(id) || fileSize < 16)
  {
    std::fclose(fp);
    SetError("read error");
    return nullptr;
  }
  if (std::memcmp(id, kFileId, sizeof(id)) != 0)
  {
    std::fclose(fp);
    SetError("incorrect file ID");
    return nullptr;
  }
  // fileSize ≥ 16 here, so the subtraction cannot go negative.
  const auto listLength = static_cast<unsigned long long>(fileSize - 16);
  if (listLength > std::numeric_limits<std::size_t>::max())
  {
    std::fclose(fp);
    SetError("memory allocation error");
    return nullptr;
  }
  // One extra byte keeps malloc(0) from returning null for a file that is exactly the identifier.
  auto * list = static_cast<std::uint8_t *>(std::malloc(static_cast<std::size_t>(listLength) + 1));
  if (!list)
  {
    std::fclose(fp);
    SetError("memory allocation error");
    return nullptr;
  }
  if (std::fread(list, 1, static_cast<std::size_t>(listLength), fp) != static_cast<std::size_t>(listLength))
  {
    std::free(list);
    std::fclose(fp);
    SetError("read error");
    return nullptr;
  }
  std::fclose(fp);
  length = static_cast<std::size_t>(listLength);
  return list;
}

// Walks the item list up to its end item: true for a Cartesian, uncompressed file (its type then in
// dwFileType), else false with the error set.
bool
AcceptFileType(stVOLUMEFILE * file)
{
  bool       accepted = false;
  const bool walked = WalkItems(file, [&](const Item & item) {
    // The last file-type item before the end item wins, since each one overwrites dwFileType.
    if (item.group == 0x0001 && item.element == 0x0100)
    {
      if (item.length < 4)
      {
        return ShortItem("the file-type item", item.length, 4);
      }
      const std::uint32_t type = ReadU32(item.data);
      if ((type & VOL_CARTESIAN) == 0)
      {
        SetError(
          Format("unsupported filetype (line 118): dwFileType = %i; eCARTESIAN = %i; dwFileType & eCARTESIAN = %i",
                 type,
                 VOL_CARTESIAN,
                 type & VOL_CARTESIAN));
        return WalkResult::Fail;
      }
      file->dwFileType = type;
    }
    else if (item.group == 0x0002 && (item.element == 0x1000 || item.element == 0x1100 || item.element == 0x1200))
    {
      SetError("reading of compressed files not supported");
      return WalkResult::Fail;
    }
    else if (IsEndItem(item))
    {
      // dwFileType starts as VOL_NO_FILE_TYPE (set in pstOpenVolumeFile), so this catches a list
      // that reaches its end item without a file-type item.
      if (file->dwFileType == VOL_NO_FILE_TYPE)
      {
        SetError("unsupported filetype (line 130)");
        return WalkResult::Fail;
      }
      accepted = true;
      return WalkResult::Stop;
    }
    return WalkResult::Continue;
  });
  return walked && accepted;
}

} // namespace

stVOLUMEFILE *
pstOpenVolumeFile(const char * path)
{
  std::size_t    listLength = 0;
  std::uint8_t * list = ReadItemList(path, listLength);
  if (!list)
  {
    return nullptr;
  }
  // calloc leaves every volume record zeroed, so pbData stays null and sizes zero until
  // iLoadVolumeFile finds their items.
  auto * file = static_cast<stVOLUMEFILE *>(std::calloc(1, sizeof(stVOLUMEFILE)));
  if (!file)
  {
    std::free(list);
    SetError("memory allocation error");
    return nullptr;
  }
  file->dwListLength = listLength;
  file->pbList = list;
  // Has to be set before AcceptFileType, whose end-item test compares against this value.
  file->dwFileType = VOL_NO_FILE_TYPE;

  if (!AcceptFileType(file))
  {
    vCloseVolumeFile(file);
    return nullptr;
  }
  return file;
}

int
iLoadVolumeFile(stVOLUMEFILE * file)
{
  if (!file)
  {
    SetError("file not opened");
    return 0;
  }
  if (file->dwFileType == VOL_NO_FILE_TYPE)
  {
    SetError("unsupported filetype (line 170)");
    return 0;
  }
  const bool walked = WalkItems(file, [&](const Item & item) {
    if (IsEndItem(item))
    {
      return WalkResult::Stop;
    }
    // Bits 8–11 of the element pick the volume: element 0x0102 gives volume 1 and, in group
    // 0xC000, axis 2; volumes 3 to 15 are skipped.
    const unsigned int volume = (item.element & 0x0F00u) >> 8;
    if (volume > 2)
    {
      return WalkResult::Continue;
    }
    stVOLUME & record = file->astVolume[volume];
    if (item.group == 0xC000)
    {
      const unsigned int axis = item.element & 0x000Fu;
      // Axis numbers are 1 to 3 and stored at 0 to 2; axis 0 or above 3 is ignored without error.
      if (axis >= 1 && axis <= 3)
      {
        if (item.length < 2)
        {
          return ShortItem("the voxel-count item of axis " + std::to_string(axis) + " of the " + VolumeOrdinal(volume) +
                             " volume",
                           item.length,
                           2);
        }
        record.awSize[axis - 1] = ReadU16(item.data);
      }
    }
    else if (item.group == 0xC100)
    {
      if (item.length < 8)
      {
        return ShortItem(
          std::string("the voxel-size item of the ") + VolumeOrdinal(volume) + " volume", item.length, 8);
      }
      record.dVoxelSize = ReadF64(item.data);
    }
    else if (item.group == 0xD000)
    {
      // The data are not copied: the record points into pbList, and only its byte count is kept.
      record.pbData = item.data;
      record.dwDataLength = item.length;
    }
    return WalkResult::Continue;
  });
  if (!walked)
  {
    return 0;
  }
  if (pvPutVolume && (file->dwFileType & VOL_CARTESIAN))
  {
    const eVOLUMETYPE types[3] = { eVOLUME1, eVOLUME2, eVOLUME3 };
    for (int i = 0; i < 3; ++i)
    {
      stVOLUME &          v = file->astVolume[i];
      // Each size is 16-bit, so the product stays below 2^48 and cannot overflow 64 bits.
      const std::uint64_t product =
        static_cast<std::uint64_t>(v.awSize[0]) * v.awSize[1] * static_cast<std::uint64_t>(v.awSize[2]);
      // A volume is handed to the handler only when its type bit is set and its byte count equals
      // its voxel count, e.g. 4 × 5 × 6 sizes with 120 data bytes.
      if ((file->dwFileType & types[i]) && product == v.dwDataLength)
      {
        pvPutVolume(&v, types[i]);
      }
    }
  }
  return 1;
}

void
vCloseVolumeFile(stVOLUMEFILE * file)
{
  if (!file)
  {
    return;
  }
  // This frees the item list that every volume's pbData points into, so no volume data may be used
  // after closing.
  std::free(file->pbList);
  std::free(file);
}

std::uint32_t
eVolumeType(const stVOLUMEFILE * file)
{
  return file ? file->dwFileType : VOL_NO_FILE_TYPE;
}

void
vSetPutVolumeHandler(PutVolumeHandler handler)
{
  pvPutVolume = handler;
}

const char *
pchImportVolErrorMsg()
{
  return pchErrorMsg.c_str();
}

// Why the Kretz VOL plug-in refuses a file, in words for its file layer's message; empty when the layer
// opens it.
std::string
VOLFileFault(const std::string & fileName)
{
  // A successful open only means the item list is sound; the file is closed again at once, and no
  // volume is loaded.
  if (itk::stVOLUMEFILE * file = itk::pstOpenVolumeFile(fileName.c_str()))
  {
    itk::vCloseVolumeFile(file);
    return std::string();
  }
  const std::string layer = itk::pchImportVolErrorMsg();
  const std::string notVOL = fileName + " is not a Kretz VOL file, or it is damaged: ";
  const std::string damaged = fileName + " is a damaged Kretz VOL file: ";
  unsigned int      type = 0;
  // These tests match the texts set in this file word for word; a text with no match falls through
  // to the last return unchanged.
  if (layer == "read error")
    return notVOL + "it is shorter than the 16 bytes of the Kretz identifier";
  if (layer == "incorrect file ID")
    return notVOL + "it does not begin with the Kretz identifier \"KRETZFILE 1.0\"";
  if (layer == "unexpected EOF")
    return damaged + "its item list ends inside an item, or before its end item (the file is cut short)";
  // Only the type value is parsed from the formatted message; its prefix must match the Format
  // text in AcceptFileType.
  if (std::sscanf(layer.c_str(), "unsupported filetype (line 118): dwFileType = %u", &type) == 1)
    return damaged + "its file-type item gives " + std::to_string(type) +
           ", which names no Cartesian volume (none of its lowest four bits is set)";
  if (layer == "unsupported filetype (line 130)")
    return damaged + "it holds no file-type item before its end item";
  if (layer == "reading of compressed files not supported")
    return damaged + "its volume is compressed, which this workstation does not read";
  if (layer == "memory allocation error")
    return damaged + "it is too large to be held in memory";
  // The layer names a short item and what it lacks in words of its own.
  return damaged + layer;
}

} // namespace itk
