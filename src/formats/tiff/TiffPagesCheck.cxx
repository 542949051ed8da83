// The page count a TIFF file's first directory gives, against the pages the plug-in found (see
// TiffFileChecks.h).
#include "formats/TiffFileChecks.h"

#include "common/DetailRefusal.h"

#include <array>
#include <cstdint>
#include <fstream>
#include <string>

namespace kelvix
{
namespace detail
{
// A page-number tag in the first directory says how many pages the file should hold.
void
CheckTiffPages(const std::string & fileName, unsigned long pagesRead)
{
  std::ifstream                in(fileName, std::ios::binary);
  std::array<unsigned char, 8> head{};
  if (!in.read(reinterpret_cast<char *>(head.data()), 8))
    return;
  const bool little = head[0] == 'I' && head[1] == 'I';
  if (!little && !(head[0] == 'M' && head[1] == 'M'))
    return;
  auto u16 = [&](const unsigned char * p) {
    return little ? static_cast<unsigned>(p[0] | p[1] << 8) : static_cast<unsigned>(p[0] << 8 | p[1]);
  };
  auto u32 = [&](const unsigned char * p) {
    return little ? static_cast<std::uint32_t>(p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24)
                  : static_cast<std::uint32_t>(static_cast<std::uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]);
  };
  if (u16(head.data() + 2) != 42)
    return; // BigTIFF and others: left to the plug-in
  in.seekg(u32(head.data() + 4));
  std::array<unsigned char, 2> count{};
  if (!in.read(reinterpret_cast<char *>(count.data()), 2))
    return;
  for (unsigned e = 0, n = u16(count.data()); e < n; ++e)
  {
    std::array<unsigned char, 12> entry{};
    if (!in.read(reinterpret_cast<char *>(entry.data()), 12))
      return;
    // PageNumber (297): two SHORT values, this page and the number of pages.
    if (u16(entry.data()) == 297 && u16(entry.data() + 2) == 3 && u32(entry.data() + 4) == 2)
    {
      const unsigned pages = u16(entry.data() + 10);
      if (pages > pagesRead)
        Refuse(fileName + " is cut short: its header declares " + std::to_string(pages) + " pages, the file holds " +
               std::to_string(pagesRead));
      return;
    }
  }
}
} // namespace detail
} // namespace kelvix
