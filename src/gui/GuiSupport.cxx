#include "gui/GuiSupport.h"

#include <FL/Fl_Browser.H>

namespace kelvix
{
void
SelectNeighbourLine(Fl_Browser * browser, int delta)
{
  if (!browser || browser->size() == 0)
    return;
  const int current = browser->value();
  int       next;
  if (current == 0)
    next = delta > 0 ? 1 : 0;
  else
    next = current + delta;
  if (next < 1 || next > browser->size())
    return;
  browser->select(next);
  browser->do_callback();
}
} // namespace kelvix
