#ifndef KELVIX_WIDGETS_LITERALLABEL_H
#define KELVIX_WIDGETS_LITERALLABEL_H

#include <string>

class Fl_Browser;

namespace kelvix
{
// Workspace names come from file names, so they may hold characters FLTK gives a meaning to.

// For a label that FLTK draws with symbols and shortcuts ('@' symbol codes, '&' underlines):
// the label then draws exactly `text`.
std::string
EscapeDrawnLabel(const std::string & text);

// For Fl_Menu_::add(), which also parses '/' (submenus), '\\' (escapes) and a leading '_' (divider):
// the new item then carries and draws exactly `text`.
std::string
EscapeMenuPath(const std::string & text);

// Makes a browser show its lines literally (no '@' format codes).
void
MakeLiteral(Fl_Browser * browser);
} // namespace kelvix

#endif
