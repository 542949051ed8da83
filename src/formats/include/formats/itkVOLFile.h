// Kretz VOL file layer: loads a GE Kretz 3-D ultrasound file into memory and walks its item list.
//
// Plain structures and free functions, results by return value and the last error text in a
// process-wide message (not thread-safe: the workstation reads files on its user-interface thread).
// Every read of an item is bounded by the bytes that remain in the file, so a truncated or hostile
// file is refused with a message instead of being over-read.
#ifndef itkVOLFile_h
#define itkVOLFile_h

#include <cstddef>
#include <cstdint>
#include <string>

namespace itk
{

// One volume of the file. The voxel pointer points into the item list of its stVOLUMEFILE.
struct stVOLUME
{
  std::uint16_t        awSize[3];    // voxel counts along the first, second and third axis
  double               dVoxelSize;   // as stored in the file (no unit conversion)
  const std::uint8_t * pbData;       // not owned; valid while the file is loaded
  std::uint32_t        dwDataLength; // length of the voxel item in bytes
};

// One loaded file: the item list after the 16-byte identifier and what was found in it.
struct stVOLUMEFILE
{
  std::size_t    dwListLength; // file size - 16
  std::uint8_t * pbList;       // owned heap copy of the item list
  std::uint32_t  dwFileType;   // 0xFF00 until a type item was read
  stVOLUME       astVolume[3]; // volumes 0, 1 and 2
};

// Second argument of the put-volume handler: 1, 2 and 4 name the first, second and third volume.
enum eVOLUMETYPE
{
  eVOLUME1 = 1,
  eVOLUME2 = 2,
  eVOLUME3 = 4
};

using PutVolumeHandler = void (*)(stVOLUME *, eVOLUMETYPE);

// The file-type word of a file without a valid type item.
constexpr std::uint32_t VOL_NO_FILE_TYPE = 0xFF00u;
// Bits 0-3 of the file-type word: cartesian volumes.
constexpr std::uint32_t VOL_CARTESIAN = 15u;
// Any of these bits: the file holds more than one volume.
constexpr std::uint32_t VOL_SEVERAL_VOLUMES = 0x22u | 0x44u;

// Opens and checks a file; null with the reason in the message on failure.
stVOLUMEFILE *
pstOpenVolumeFile(const char * path);

// Fills the volume records from the item list; 1 on success, 0 with the reason in the message.
int
iLoadVolumeFile(stVOLUMEFILE * file);

// Frees the item list and the structure; null is ignored.
void
vCloseVolumeFile(stVOLUMEFILE * file);

// The file-type word; 0xFF00 for a null file.
std::uint32_t
eVolumeType(const stVOLUMEFILE * file);

// Installs the handler that iLoadVolumeFile calls once per complete volume (null removes it).
void
vSetPutVolumeHandler(PutVolumeHandler handler);

// The last error message of the layer.
const char *
pchImportVolErrorMsg();

// Why the Kretz VOL plug-in refuses `fileName`, in the user's words for the layer's message ("<path> is
// not a Kretz VOL file, or it is damaged: ...", "<path> is a damaged Kretz VOL file: ..."); empty when
// the layer opens it.
std::string
VOLFileFault(const std::string & fileName);

} // namespace itk

#endif
