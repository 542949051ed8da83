#ifndef KELVIX_WORKSPACE_LISTLISTENER_H
#define KELVIX_WORKSPACE_LISTLISTENER_H

#include <cstddef>
#include <string>
#include <vector>

// What a workspace list tells the widgets that show it. The lists know no widget toolkit: the window
// layer implements this interface for its browsers and choices (gui/ListBinding.h) and hands each
// list one listener per bound widget.
class ListListener
{
public:
  virtual ~ListListener() = default;

  // Once, when the listener joins the list: the names already listed, in list order.
  virtual void
  Bound(const std::vector<std::string> & names) = 0;
  // A new last element; it becomes the selected row.
  virtual void
  Appended(const std::string & name) = 0;
  // Element `index` is gone and the later ones moved up by one.
  virtual void
  Erased(std::size_t index) = 0;
  // The names of every element, in list order, after some of them changed.
  virtual void
  Renamed(const std::vector<std::string> & names) = 0;
};

#endif
