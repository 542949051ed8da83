#ifndef KELVIX_GUI_FITTEDVALUEOUTPUT_H
#define KELVIX_GUI_FITTEDVALUEOUTPUT_H

#include <FL/Fl_Value_Output.H>

// A value output whose number always fits inside its box. FLTK draws a value output's text without
// clipping it, so a number wider than the box runs on past its right edge; the box repaints only its
// inside when the value changes, and the tail of a longer value drawn before stays beside it. This box
// shows its value as FLTK formats it when that fits, else with the most significant digits that fit.
class FittedValueOutput : public Fl_Value_Output
{
public:
  using Fl_Value_Output::Fl_Value_Output;

  int
  format(char * buffer) override;
};

#endif
