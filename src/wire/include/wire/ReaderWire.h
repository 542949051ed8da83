// What the reader program and the workstation say to each other (both sides include it).
//
// The reader program writes records on descriptor 3, a pipe: a kind byte, a 32-bit length and the
// payload. Bulk data (voxels, poly data) go once into descriptor 4, a memory file the workstation made
// and maps when the read is done; the final record says what they are. Numbers travel in the byte
// order of the machine: both ends are the same build on the same machine.
#ifndef KELVIX_READING_READERWIRE_H
#define KELVIX_READING_READERWIRE_H

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

namespace kelvix
{
namespace reading
{
namespace wire
{
constexpr int RecordDescriptor = 3;
constexpr int DataDescriptor = 4;

// Record kinds.
constexpr char Progress = 'P';  // a float from 0 to 1
constexpr char Reading = 'F';   // the file the reader opens now
constexpr char Noted = 'S';     // a file of the read as the read first asked about it: its state (an
                                // itk::FileState, 7 64-bit numbers), then its name
constexpr char Output = 'O';    // text the reader wrote on standard output
constexpr char ErrorText = 'E'; // text the reader wrote on standard error
constexpr char Refused = 'R';   // the road's refusal, in the user's words
constexpr char NoMemory = 'M';  // an allocation passed the reader's memory bound: its bytes (0 when not
                                // known) and the bound on the reader's address space (0: none), two
                                // 64-bit numbers
constexpr char Done = 'D';      // the result's description; the last record of a read that succeeded

// The longest payload of a record. The largest is a result's description (geometry, meta data, a DWI
// set's bookkeeping, poly data's lists of names): kilobytes, where bulk data go into the memory file.
// Text is sent in pieces no longer; a reader that sends a longer record is broken.
constexpr std::uint32_t RecordMost = std::uint32_t{ 16 } << 20;

// a * b when it is at most `most`; none when it is larger (or the product overflows).
inline bool
ProductWithin(std::uint64_t a, std::uint64_t b, std::uint64_t most, std::uint64_t & product)
{
  if (a != 0 && b > most / a)
    return false;
  product = a * b;
  return product <= most;
}

// Appends numbers and texts to a byte string.
class Writer
{
public:
  template<typename T>
  Writer &
  Put(const T & value)
  {
    static_assert(std::is_trivially_copyable_v<T>, "numbers only");
    m_Bytes.append(reinterpret_cast<const char *>(&value), sizeof(T));
    return *this;
  }
  Writer &
  PutText(const std::string & text)
  {
    Put<std::uint64_t>(text.size());
    m_Bytes += text;
    return *this;
  }
  Writer &
  PutBytes(const void * data, std::size_t size)
  {
    Put<std::uint64_t>(size);
    m_Bytes.append(static_cast<const char *>(data), size);
    return *this;
  }
  // Overwrites a number put at byte `at` (its place known only later).
  template<typename T>
  void
  Patch(std::size_t at, const T & value)
  {
    static_assert(std::is_trivially_copyable_v<T>, "numbers only");
    std::memcpy(&m_Bytes[at], &value, sizeof(T));
  }
  std::size_t
  Size() const
  {
    return m_Bytes.size();
  }
  const std::string &
  Bytes() const
  {
    return m_Bytes;
  }

private:
  std::string m_Bytes;
};

// Reads what a Writer wrote, never past the end: a description that does not hold what it declares
// raises std::runtime_error.
class Reader
{
public:
  Reader(const char * data, std::size_t size)
      : m_Data(data)
      , m_Size(size)
  {}
  template<typename T>
  T
  Get()
  {
    static_assert(std::is_trivially_copyable_v<T>, "numbers only");
    T value;
    std::memcpy(&value, Take(sizeof(T)), sizeof(T));
    return value;
  }
  std::string
  GetText()
  {
    const auto   size = Get<std::uint64_t>();
    const char * at = Take(size);
    return std::string(at, static_cast<std::size_t>(size));
  }
  // A block of `size` bytes, where it lies.
  const char *
  Take(std::uint64_t size)
  {
    if (size > m_Size - m_At)
      throw std::runtime_error("the reader's result is cut short");
    const char * at = m_Data + m_At;
    m_At += static_cast<std::size_t>(size);
    return at;
  }
  // A count of items of at least `itemBytes` each, which the rest could hold.
  std::uint64_t
  GetCount(std::uint64_t itemBytes)
  {
    const auto count = Get<std::uint64_t>();
    if (itemBytes > 0 && count > (m_Size - m_At) / itemBytes)
      throw std::runtime_error("the reader's result declares more than it holds");
    return count;
  }
  bool
  AtEnd() const
  {
    return m_At == m_Size;
  }
  std::size_t
  Remaining() const
  {
    return m_Size - m_At;
  }

private:
  const char * m_Data;
  std::size_t  m_Size;
  std::size_t  m_At = 0;
};
} // namespace wire
} // namespace reading
} // namespace kelvix

#endif
