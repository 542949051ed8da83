#include "gui/FittedValueOutput.h"

#include <FL/Fl.H>
#include <FL/fl_draw.H>

#include <cstdio>

int
FittedValueOutput::format(char * buffer)
{
  // The width Fl_Value_Output::draw gives the text: the box less its frame. The caller's buffer holds
  // 128 characters.
  const Fl_Boxtype frame = box() ? box() : FL_DOWN_BOX;
  const double     room = w() - Fl::box_dw(frame);
  fl_font(textfont(), textsize());
  int length = Fl_Value_Output::format(buffer);
  for (int digits = 5; digits >= 1 && fl_width(buffer) > room; --digits)
    length = std::snprintf(buffer, 128, "%.*g", digits, value());
  return length;
}
