#ifndef KELVIX_GUI_LISTBINDING_H
#define KELVIX_GUI_LISTBINDING_H

#include "workspace/VolumesContainer.h"

#include <memory>

class Fl_Browser;
class Fl_Choice;

// Binding a workspace list to the browsers and choices that show it.
//
// Element j is shown on line (offset + j + 1) of a bound browser and at item (offset + j) of a bound
// choice, the offset being the rows the widget already held when it was bound (the "Output" choice
// keeps its "New" row there). An added element becomes the selected row of every bound widget. Names
// come from file names and are shown literally.

// The listeners behind addBrowser and addChoice; the widgets stay the main window's.
std::unique_ptr<ListListener>
MakeBrowserListener(Fl_Browser * browser);
std::unique_ptr<ListListener>
MakeChoiceListener(Fl_Choice * choice);

template<typename T>
void
addBrowser(VolumesContainer<T> & list, Fl_Browser * browser)
{
  list.addListener(MakeBrowserListener(browser));
}

template<typename T>
void
addChoice(VolumesContainer<T> & list, Fl_Choice * choice)
{
  list.addListener(MakeChoiceListener(choice));
}

#endif
