// What a unit writes to standard output or error, kept in a string for as long as a scope lasts. The
// stream gets its own buffer back when the scope ends, also when a failed assertion leaves it early:
// a stream left on a destroyed buffer makes every later write of the program undefined.
#ifndef KELVIX_TESTS_TESTING_STREAMCAPTURE_H
#define KELVIX_TESTS_TESTING_STREAMCAPTURE_H

#include <ostream>
#include <sstream>
#include <string>

namespace kelvixtest
{
class StreamCapture
{
public:
  explicit StreamCapture(std::ostream & stream)
      : m_Stream(stream)
      , m_Previous(stream.rdbuf(m_Text.rdbuf()))
  {}
  ~StreamCapture() { m_Stream.rdbuf(m_Previous); }
  StreamCapture(const StreamCapture &) = delete;
  StreamCapture &
  operator=(const StreamCapture &) = delete;

  // Everything written so far.
  std::string
  Text() const
  {
    return m_Text.str();
  }

private:
  std::ostream &     m_Stream;
  std::ostringstream m_Text; // constructed before m_Previous takes the stream's buffer
  std::streambuf *   m_Previous;
};
} // namespace kelvixtest

#endif
