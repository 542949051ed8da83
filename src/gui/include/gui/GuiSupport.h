#ifndef KELVIX_GUI_GUISUPPORT_H
#define KELVIX_GUI_GUISUPPORT_H

class Fl_Browser;

// What a panel switch does with the "Select input-output:" group after showing its target.
enum SelectorVariant
{
  SelectorHidden,                 // hide the group
  SelectorInput2Hidden,           // hide "Input 2" only
  SelectorInput2HiddenThenHidden, // hide "Input 2", then the group
  SelectorShownInput2Hidden,      // show the group, hide "Input 2"
  SelectorShown,                  // show the group, leave "Input 2" as it is
  SelectorUnchanged               // touch neither
};

namespace kelvix
{
// The "@2<" / "@2>" buttons of the data panels: the line above (delta -1) or below (+1) the selected
// one; nothing on the first or last line; "below" without a selection selects the first line.
void
SelectNeighbourLine(Fl_Browser * browser, int delta);
} // namespace kelvix

#endif
