/*
 * Escapes text so that FLTK labels, menu items and browser lines show it literally. EscapeMenuPath
 * runs EscapeDrawnLabel first and then escapes the menu-path characters.
 */
#include "widgets/LiteralLabel.h"

#include <FL/Fl_Browser.H>

namespace kelvix
{
std::string
EscapeDrawnLabel(const std::string & text)
{
  std::string out;
  out.reserve(text.size() + 4);
  for (char c : text)
  {
    if (c == '@' || c == '&')
      out += c; // doubled: FLTK draws "@@" as '@' and "&&" as '&'
    out += c;
  }
  return out;
}

std::string
EscapeMenuPath(const std::string & text)
{
  // The doubling comes first, so "a/b@" becomes "a/b@@" and then "a\/b@@".
  const std::string drawn = EscapeDrawnLabel(text);
  std::string       out;
  out.reserve(drawn.size() + 4);
  for (char c : drawn)
  {
    if (c == '/' || c == '\\' || c == '_')
      out += '\\';
    out += c;
  }
  return out;
}

void
MakeLiteral(Fl_Browser * browser)
{
  if (browser)
    browser->format_char(0);
}
} // namespace kelvix
