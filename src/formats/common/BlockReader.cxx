#include "formats/BlockReader.h"

#include <itkMacro.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include <unistd.h>

namespace kelvix
{
namespace
{
// A megabyte: few enough reads, and the window is told how far the read has come often enough.
constexpr std::size_t BlockBytes = std::size_t{ 1 } << 20;
} // namespace

BlockReader::BlockReader(const std::string & fileName, const std::string & kind, ReadGoingOn goingOn)
    : m_FileName(fileName)
    , m_GoingOn(std::move(goingOn))
    , m_File(fileName, kind)
{}

void
BlockReader::Tell(float progress) const
{
  if (m_GoingOn && !m_GoingOn(progress))
  {
    itk::ProcessAborted cancel(__FILE__, __LINE__);
    cancel.SetDescription("The read of " + m_FileName + " was cancelled");
    throw cancel;
  }
}

BlockReader::Passed
BlockReader::Pass(float from, float to, std::uint64_t total, const Block & block)
{
  m_Buffer.resize(BlockBytes);
  m_PassBytes = 0;
  m_PassEnded = false;
  m_PassShort = false;
  Passed passed;
  while (!passed.stopped)
  {
    const ssize_t got = ::read(m_File.Descriptor(), m_Buffer.data(), m_Buffer.size());
    if (got < 0 && errno == EINTR)
      continue;
    if (got <= 0)
    {
      passed.error = got < 0 ? errno : 0;
      m_PassEnded = got == 0;
      break;
    }
    // Known before the block is walked: its walk may refuse the file, naming what was read.
    m_PassBytes += static_cast<std::uint64_t>(got);
    m_PassShort = m_PassShort || static_cast<std::size_t>(got) < m_Buffer.size();
    passed.stopped = !block(m_Buffer.data(), m_Buffer.data() + got);
    passed.bytes += static_cast<std::uint64_t>(got);
    const double part = total > 0 ? std::min(1.0, double(passed.bytes) / double(total)) : 1.0;
    Tell(from + (to - from) * static_cast<float>(part));
  }
  return passed;
}

std::string
BlockReader::Extent() const
{
  const std::string read = std::to_string(m_PassBytes) + " bytes";
  if (m_PassEnded || m_PassBytes == Size())
    return read;
  if (!m_PassShort && m_PassBytes < Size())
    return std::to_string(Size()) + " bytes";
  return read + " read; the file gives no size";
}

int
BlockReader::Rewind()
{
  return ::lseek(m_File.Descriptor(), 0, SEEK_SET) == 0 ? 0 : errno;
}
} // namespace kelvix
