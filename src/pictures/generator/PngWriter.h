/*
 * Encodes an RGB image as a PNG file. WritePng checks the pixel count and filters each row with
 * the cheapest of four predictors. It puts a filter-type byte before each filtered row, then
 * passes the joined rows to Deflate. Deflate turns them into a zlib stream, using BitWriter to
 * pack Huffman codes and extra bits into a byte vector. PutChunk frames the header, the compressed
 * data and the end marker with their lengths and CRC-32 sums before the bytes go to disk.
 */
#ifndef KELVIX_PICTURES_GENERATOR_PNGWRITER_H
#define KELVIX_PICTURES_GENERATOR_PNGWRITER_H

// Writes an 8-bit RGB PNG file with nothing but the standard library: the zlib stream is one deflate
// block with the fixed Huffman codes and greedy LZ77 matches, which packs the flat grounds of a contact
// sheet well enough.

#include <array>
#include <cstdlib>
#include <cstdint>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace kelvix::draw
{
namespace png_detail
{
// Appends bits to a borrowed byte vector, keeping up to seven pending bits in an accumulator until
// Flush pads the last byte.
class BitWriter
{
public:
  explicit BitWriter(std::vector<std::uint8_t> & out)
      : m_Out(out)
  {}

  // Plain fields go least significant bit first.
  void
  Put(std::uint32_t bits, int count)
  {
    // Bits above count are not masked off, so callers must pass values that fit in count bits.
    m_Accumulator |= bits << m_Count;
    m_Count += count;
    while (m_Count >= 8)
    {
      m_Out.push_back(static_cast<std::uint8_t>(m_Accumulator & 0xff));
      m_Accumulator >>= 8;
      m_Count -= 8;
    }
  }

  // Huffman codes go most significant bit first.
  void
  PutCode(std::uint32_t code, int length)
  {
    // Reverses the code so that Put's LSB-first order sends its top bit first; code 0b110 of
    // length 3 becomes 0b011.
    std::uint32_t reversed = 0;
    for (int i = 0; i < length; ++i)
      reversed |= ((code >> i) & 1u) << (length - 1 - i);
    Put(reversed, length);
  }

  void
  Flush()
  {
    if (m_Count > 0)
      m_Out.push_back(static_cast<std::uint8_t>(m_Accumulator & 0xff));
    m_Accumulator = 0;
    m_Count = 0;
  }

private:
  std::vector<std::uint8_t> & m_Out;
  std::uint32_t               m_Accumulator = 0;
  int                         m_Count = 0;
};

inline void
PutLiteral(BitWriter & bits, int value)
{
  // Deflate's fixed literal/length table has four ranges. For example, 'A' (65) becomes code
  // 0x30+65=0x71 in 8 bits, and 256, the end-of-block symbol, becomes the 7-bit code 0.
  if (value < 144)
    bits.PutCode(0x30 + value, 8);
  else if (value < 256)
    bits.PutCode(0x190 + value - 144, 9);
  else if (value < 280)
    bits.PutCode(value - 256, 7);
  else
    bits.PutCode(0xc0 + value - 280, 8);
}

inline void
PutMatch(BitWriter & bits, int length, int distance)
{
  static const int lengthBase[] = { 3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                    31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258 };
  static const int lengthExtra[] = { 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                     2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0 };
  static const int distanceBase[] = { 1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                      33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                      1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577 };
  static const int distanceExtra[] = { 0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                       6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13 };
  // Steps down to the largest base not above the length. Length 20 stops at base 19 (l=12), giving
  // symbol 269 with 2 extra bits of value 1. Lengths must be 3..258 and distances 1..32768.
  int              l = 28;
  while (lengthBase[l] > length)
    --l;
  PutLiteral(bits, 257 + l);
  bits.Put(length - lengthBase[l], lengthExtra[l]);
  int d = 29;
  while (distanceBase[d] > distance)
    --d;
  // Fixed distance codes are the 5-bit index itself. Distance 100 gives d=13 (base 97) and 5 extra
  // bits of value 3.
  bits.PutCode(d, 5);
  bits.Put(distance - distanceBase[d], distanceExtra[d]);
}

inline std::vector<std::uint8_t>
Deflate(const std::vector<std::uint8_t> & data)
{
  constexpr int             kWindow = 32768;
  constexpr int             kHashBits = 15;
  constexpr int             kMaxChain = 64;
  // The two-byte zlib header goes before the deflate bits. The Adler-32 sum is added after them.
  std::vector<std::uint8_t> out{ 0x78, 0x01 };
  BitWriter                 bits(out);
  bits.Put(1, 1); // final block
  bits.Put(1, 2); // fixed Huffman codes
  // head maps each 15-bit hash of three bytes to the newest position with that hash, or -1.
  // previous links each position back to the earlier one in the same bucket.
  std::vector<int> head(1 << kHashBits, -1);
  std::vector<int> previous(data.size(), -1);
  const auto       hash = [&](std::size_t i) {
    return ((data[i] << 10) ^ (data[i + 1] << 5) ^ data[i + 2]) & ((1 << kHashBits) - 1);
  };
  // The last two positions have no full three-byte key, so they are never hashed.
  const auto insert = [&](std::size_t i) {
    if (i + 2 < data.size())
    {
      const int h = hash(i);
      previous[i] = head[h];
      head[h] = static_cast<int>(i);
    }
  };
  std::size_t i = 0;
  while (i < data.size())
  {
    int bestLength = 0;
    int bestDistance = 0;
    if (i + 2 < data.size())
    {
      int candidate = head[hash(i)];
      // Chains run newest first, so distances only grow and the window check can stop the walk. At
      // most 64 candidates are tried. Hash collisions can yield short lengths, which the
      // three-byte minimum below rejects.
      for (int chain = 0; candidate >= 0 && chain < kMaxChain; ++chain, candidate = previous[candidate])
      {
        const int distance = static_cast<int>(i) - candidate;
        if (distance > kWindow)
          break;
        int length = 0;
        // A match may run past position i into the bytes it is copying, which deflate allows for
        // repeated runs.
        while (length < 258 && i + length < data.size() && data[candidate + length] == data[i + length])
          ++length;
        // The strict comparison keeps the nearest candidate among equal lengths.
        if (length > bestLength)
        {
          bestLength = length;
          bestDistance = distance;
        }
      }
    }
    if (bestLength >= 3)
    {
      PutMatch(bits, bestLength, bestDistance);
      // Every covered position is hashed so that later searches can reach back into the match.
      for (int k = 0; k < bestLength; ++k)
        insert(i + k);
      i += bestLength;
    }
    else
    {
      PutLiteral(bits, data[i]);
      insert(i);
      ++i;
    }
  }
  PutLiteral(bits, 256);
  // Pads the final byte after the end-of-block code, because the checksum must start on a byte
  // boundary.
  bits.Flush();
  std::uint32_t a = 1;
  std::uint32_t b = 0;
  for (std::uint8_t v : data)
  {
    // Reducing at every byte keeps a and b below 65521, so nothing overflows. Empty data gives the
    // sum 1.
    a = (a + v) % 65521;
    b = (b + a) % 65521;
  }
  const std::uint32_t adler = (b << 16) | a;
  for (int shift = 24; shift >= 0; shift -= 8)
    out.push_back(static_cast<std::uint8_t>(adler >> shift));
  return out;
}

inline std::uint32_t
Crc32(const std::uint8_t * data, std::size_t size, std::uint32_t crc = 0)
{
  // Built once on the first call from the reflected CRC-32 polynomial.
  static const std::array<std::uint32_t, 256> table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t n = 0; n < 256; ++n)
    {
      std::uint32_t c = n;
      for (int k = 0; k < 8; ++k)
        c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  // Inverting on entry and exit lets a previous result be passed back in as crc to continue a
  // running sum.
  crc = ~crc;
  for (std::size_t i = 0; i < size; ++i)
    crc = table[(crc ^ data[i]) & 0xff] ^ (crc >> 8);
  return ~crc;
}

inline void
PutBigEndian(std::vector<std::uint8_t> & out, std::uint32_t v)
{
  for (int shift = 24; shift >= 0; shift -= 8)
    out.push_back(static_cast<std::uint8_t>(v >> shift));
}

inline void
PutChunk(std::vector<std::uint8_t> & file, const char * type, const std::vector<std::uint8_t> & payload)
{
  // The length counts only the payload. The CRC covers the four type bytes plus the payload, so
  // type must point to at least four characters.
  PutBigEndian(file, static_cast<std::uint32_t>(payload.size()));
  std::vector<std::uint8_t> body(type, type + 4);
  body.insert(body.end(), payload.begin(), payload.end());
  file.insert(file.end(), body.begin(), body.end());
  PutBigEndian(file, Crc32(body.data(), body.size()));
}
} // namespace png_detail

// rgb holds width * height * 3 bytes, rows top to bottom.
inline void
WritePng(const std::string & path, int width, int height, const std::vector<std::uint8_t> & rgb)
{
  using namespace png_detail;
  if (width <= 0 || height <= 0 || rgb.size() != static_cast<std::size_t>(width) * height * 3)
    throw std::invalid_argument("PNG writer: the pixels do not match the size");
  // Each row goes with the filter whose output looks smallest (least sum of signed bytes), the usual
  // heuristic: 0 none, 1 left, 2 up, 4 Paeth.
  const std::size_t         stride = static_cast<std::size_t>(width) * 3;
  std::vector<std::uint8_t> raw;
  raw.reserve(rgb.size() + height);
  // Row zero predicts from an all-zero row above.
  const std::vector<std::uint8_t> zeros(stride, 0);
  for (int y = 0; y < height; ++y)
  {
    const std::uint8_t * row = rgb.data() + y * stride;
    const std::uint8_t * up = y > 0 ? row - stride : zeros.data();
    const auto           predict = [&](int filter, std::size_t i) -> int {
      // a and c are the same channel of the previous pixel, three bytes back, taken as zero at the
      // left edge.
      const int a = i >= 3 ? row[i - 3] : 0;
      const int b = up[i];
      const int c = i >= 3 ? up[i - 3] : 0;
      if (filter == 1)
        return a;
      if (filter == 2)
        return b;
      if (filter == 4)
      {
        // These are the distances of a+b-c from b, a and c. Ties favour a, then b.
        const int pa = std::abs(b - c);
        const int pb = std::abs(a - c);
        const int pc = std::abs(a + b - 2 * c);
        return (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
      }
      return 0;
    };
    int  best = 0;
    long bestCost = -1;
    for (int filter : { 0, 1, 2, 4 })
    {
      long cost = 0;
      for (std::size_t i = 0; i < stride; ++i)
        cost += std::abs(static_cast<std::int8_t>(row[i] - predict(filter, i)));
      if (bestCost < 0 || cost < bestCost)
      {
        best = filter;
        bestCost = cost;
      }
    }
    // Each stored row is the filter byte followed by the residuals modulo 256.
    raw.push_back(static_cast<std::uint8_t>(best));
    for (std::size_t i = 0; i < stride; ++i)
      raw.push_back(static_cast<std::uint8_t>(row[i] - predict(best, i)));
  }
  std::vector<std::uint8_t> file{ 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' };
  std::vector<std::uint8_t> header;
  PutBigEndian(header, static_cast<std::uint32_t>(width));
  PutBigEndian(header, static_cast<std::uint32_t>(height));
  header.insert(header.end(), { 8, 2, 0, 0, 0 }); // 8 bits, RGB, deflate, no filter set, no interlace
  PutChunk(file, "IHDR", header);
  PutChunk(file, "IDAT", Deflate(raw));
  PutChunk(file, "IEND", {});
  // If the file cannot be opened, the write fails too, and the check below reports it.
  std::ofstream stream(path, std::ios::binary);
  stream.write(reinterpret_cast<const char *>(file.data()), static_cast<std::streamsize>(file.size()));
  if (!stream)
    throw std::runtime_error("cannot write " + path);
}
} // namespace kelvix::draw

#endif
