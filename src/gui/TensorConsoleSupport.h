// Helpers shared by the DTI controller's sources (internal to the window library).
#ifndef KELVIX_GUI_TENSORCONSOLESUPPORT_H
#define KELVIX_GUI_TENSORCONSOLESUPPORT_H

#include <FL/Fl_Text_Buffer.H>
#include <FL/Fl_Text_Display.H>

#include <cstdarg>
#include <cstdio>
#include <string>

namespace kelvix
{
namespace dti
{
// printf into a string of the length the text needs.
inline std::string
Format(const char * format, ...)
{
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  const int n = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string text(n > 0 ? static_cast<std::size_t>(n) : 0u, '\0');
  if (n > 0)
    std::vsnprintf(&text[0], text.size() + 1, format, again);
  va_end(again);
  return text;
}

// Puts `text` into the display, in the buffer it shows or, without one, in a new buffer that lives as
// long as the display (the windows of the main window live until the process ends).
inline void
ShowText(Fl_Text_Display * display, const std::string & text)
{
  if (!display)
    return;
  Fl_Text_Buffer * buffer = display->buffer();
  if (!buffer)
  {
    buffer = new Fl_Text_Buffer();
    display->buffer(buffer);
  }
  buffer->text(text.c_str());
}
} // namespace dti
} // namespace kelvix

#endif
