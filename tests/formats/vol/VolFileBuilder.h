// Kretz VOL files assembled item by item, for the tests of the plug-in and of the roads that read it.
#ifndef VolFileBuilder_h
#define VolFileBuilder_h

#include "../FormatsTestUtil.h"

#include <cstdint>
#include <string>

namespace kelvixtest
{
struct VolBuilder
{
  std::string bytes = std::string("KRETZFILE 1.0   ", 16);

  VolBuilder &
  Item(std::uint16_t group, std::uint16_t element, const std::string & data)
  {
    bytes += LE16(group) + LE16(element) + LE32(static_cast<std::uint32_t>(data.size())) + data;
    return *this;
  }
  VolBuilder &
  Type(std::uint32_t word)
  {
    return Item(0x0001, 0x0100, LE32(word));
  }
  // Volume v (0, 1, 2): its three voxel counts, its voxel size and its voxel data.
  VolBuilder &
  Volume(unsigned int        v,
         std::uint16_t       n0,
         std::uint16_t       n1,
         std::uint16_t       n2,
         double              voxelSize,
         const std::string & data)
  {
    const std::uint16_t e = static_cast<std::uint16_t>(v << 8);
    Item(0xC000, e | 1, LE16(n0)).Item(0xC000, e | 2, LE16(n1)).Item(0xC000, e | 3, LE16(n2));
    Item(0xC100, e, LE64F(voxelSize));
    return Item(0xD000, e, data);
  }
  VolBuilder &
  End()
  {
    return Item(0xFFFF, 0xFFFF, "");
  }
  VolBuilder &
  Raw(const std::string & data)
  {
    bytes += data;
    return *this;
  }
};
} // namespace kelvixtest

#endif
