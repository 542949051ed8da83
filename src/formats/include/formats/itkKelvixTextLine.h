// Bounded line reading for the text headers of the workstation's file formats: a header line is
// never longer than this, and a file that claims otherwise is refused instead of being slurped.
#ifndef itkKelvixTextLine_h
#define itkKelvixTextLine_h

#include <cctype>
#include <cstddef>
#include <istream>
#include <string>

namespace itk
{

enum class TextLineResult
{
  Ok,     // a line was read (the last line of a file may lack its line feed)
  End,    // nothing left
  TooLong // the line exceeds the limit
};

constexpr std::size_t kMaxTextHeaderLine = 64 * 1024;

namespace TextLineDetail
{
// Reads up to the next line feed, or also up to a carriage return (and a line feed right after it)
// when `carriageReturnEnds`; the end is consumed and not stored.
inline TextLineResult
ReadUpToLineEnd(std::istream & is, std::string & line, bool * hadEnd, std::size_t limit, bool carriageReturnEnds)
{
  line.clear();
  if (hadEnd)
  {
    *hadEnd = false;
  }
  std::streambuf * buffer = is.rdbuf();
  for (;;)
  {
    const auto c = buffer->sbumpc();
    if (c == std::char_traits<char>::eof())
    {
      is.setstate(std::ios::eofbit);
      return line.empty() ? TextLineResult::End : TextLineResult::Ok;
    }
    if (c == '\n' || (carriageReturnEnds && c == '\r'))
    {
      if (c == '\r' && buffer->sgetc() == '\n')
      {
        buffer->sbumpc();
      }
      if (hadEnd)
      {
        *hadEnd = true;
      }
      return TextLineResult::Ok;
    }
    if (line.size() >= limit)
    {
      return TextLineResult::TooLong;
    }
    line.push_back(static_cast<char>(c));
  }
}
} // namespace TextLineDetail

// Reads up to the next line feed, which is consumed and not stored. `hadLineFeed` tells whether the
// line ended with one.
inline TextLineResult
ReadTextLine(std::istream & is,
             std::string &  line,
             bool *         hadLineFeed = nullptr,
             std::size_t    limit = kMaxTextHeaderLine)
{
  return TextLineDetail::ReadUpToLineEnd(is, line, hadLineFeed, limit, false);
}

// Reads a line of a NRRD header as Teem splits them: up to a line feed, a carriage return, or a
// carriage return and a line feed, which are consumed and not stored. `hadLineEnd` tells whether the
// line ended with one.
inline TextLineResult
ReadNrrdHeaderLine(std::istream & is,
                   std::string &  line,
                   bool *         hadLineEnd = nullptr,
                   std::size_t    limit = kMaxTextHeaderLine)
{
  return TextLineDetail::ReadUpToLineEnd(is, line, hadLineEnd, limit, true);
}

// Text from a file as a message may show it: its first `most` characters, each one that is not
// printable shown as '?', and "..." when there was more.
inline std::string
PrintableExcerpt(const std::string & text, std::size_t most = 60)
{
  std::string shown;
  for (const char c : text.substr(0, most))
  {
    shown += std::isprint(static_cast<unsigned char>(c)) ? c : '?';
  }
  return text.size() > most ? shown + "..." : shown;
}

} // namespace itk

#endif
