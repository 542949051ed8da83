#ifndef KELVIX_WORKSPACE_VOLUMESCONTAINER_H
#define KELVIX_WORKSPACE_VOLUMESCONTAINER_H

#include "widgets/LiteralLabel.h"

#include <FL/Fl_Browser.H>
#include <FL/Fl_Choice.H>

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

// A named list of workspace items kept in step with any number of bound browsers and choices.
//
// Element j is shown on line (offset + j + 1) of every bound browser and at item (offset + j) of every
// bound choice, the offset being the rows the widget already held when it was bound (the "Output"
// choice keeps its "New" row there). Names stay unique: an insertion or rename that repeats a name
// renames the older element by appending "_old", in a chain (A -> A_old -> A_old_old).
// Names come from file names and are shown literally.
template <typename T>
class VolumesContainer
{
public:
  using value_type = T;

  VolumesContainer() = default;
  VolumesContainer(const VolumesContainer&) = delete;
  VolumesContainer& operator=(const VolumesContainer&) = delete;

  std::size_t size() const { return m_Items.size(); }
  bool        empty() const { return m_Items.empty(); }
  T&          operator[](std::size_t i) { return m_Items[i]; }
  const T&    operator[](std::size_t i) const { return m_Items[i]; }
  typename std::vector<T>::const_iterator begin() const { return m_Items.begin(); }
  typename std::vector<T>::const_iterator end() const { return m_Items.end(); }

  // Appends a copy of `element` under its own name, renaming older namesakes, and lists it in every
  // bound widget, where it becomes the selected row.
  void push_back(const T& element)
  {
    std::string name = element.name;
    for (int skip = -1; (skip = uniqueString(skip, name)) >= 0;)
    {
    }
    consolidateNames();
    m_Items.push_back(element);
    for (const Binding<Fl_Browser>& b : m_Browsers)
    {
      b.widget->add(element.name.c_str());
      b.widget->select(b.widget->size());
      b.widget->redraw();
    }
    for (const Binding<Fl_Choice>& c : m_Choices)
    {
      c.widget->value(AppendChoiceItem(c.widget, element.name));
      c.widget->redraw();
    }
  }

  // Renames the first element other than `skip` that is called `name` to name + "_old", writes that
  // new name back into `name`, and returns its position; -1 when there is none. Touches no widget.
  int uniqueString(int skip, std::string& name)
  {
    for (std::size_t i = 0; i < m_Items.size(); ++i)
    {
      if (static_cast<int>(i) != skip && m_Items[i].name == name)
      {
        name += "_old";
        m_Items[i].name = name;
        return static_cast<int>(i);
      }
    }
    return -1;
  }

  // Rewrites every bound row from the element names.
  void consolidateNames()
  {
    for (const Binding<Fl_Browser>& b : m_Browsers)
    {
      for (std::size_t j = 0; j < m_Items.size() && b.offset + static_cast<int>(j) < b.widget->size(); ++j)
        b.widget->text(b.offset + static_cast<int>(j) + 1, m_Items[j].name.c_str());
      b.widget->redraw();
    }
    for (const Binding<Fl_Choice>& c : m_Choices)
    {
      for (std::size_t j = 0; j < m_Items.size(); ++j)
      {
        const int item = c.offset + static_cast<int>(j);
        if (item < c.widget->size() - 1)
          c.widget->replace(item, kelvix::EscapeDrawnLabel(m_Items[j].name).c_str());
      }
      c.widget->redraw();
    }
  }

  void addBrowser(Fl_Browser* browser)
  {
    kelvix::MakeLiteral(browser);
    m_Browsers.push_back({ browser, browser->size() });
    for (const T& item : m_Items)
      browser->add(item.name.c_str());
    browser->redraw();
  }

  void addChoice(Fl_Choice* choice)
  {
    // size() counts the terminating item of a non-empty menu.
    const int items = choice->size() > 0 ? choice->size() - 1 : 0;
    m_Choices.push_back({ choice, items });
    for (const T& item : m_Items)
      AppendChoiceItem(choice, item.name);
    choice->redraw();
  }

  // Removes element `index` and its rows; an index at or past the size does nothing.
  void erase(unsigned index)
  {
    if (index >= m_Items.size())
      return;
    m_Items.erase(m_Items.begin() + index);
    for (const Binding<Fl_Choice>& c : m_Choices)
    {
      const int item = c.offset + static_cast<int>(index);
      const int selected = c.widget->value();
      c.widget->remove(item);
      // Keep a valid selection: the removed row's successor, or the new last row.
      const int rows = c.widget->size() - 1;
      if (selected >= rows)
        c.widget->value(rows - 1);
      else if (selected >= 0)
        c.widget->value(selected);
      c.widget->redraw();
    }
    for (const Binding<Fl_Browser>& b : m_Browsers)
    {
      b.widget->remove(b.offset + static_cast<int>(index) + 1);
      b.widget->redraw();
    }
  }

  // Gives element `index` the name `name`, renaming an older namesake; an index at or past the size
  // does nothing.
  void rename(unsigned index, const char* name)
  {
    if (index >= m_Items.size() || !name)
      return;
    m_Items[index].name = name;
    std::string buffer = name;
    for (int skip = static_cast<int>(index); (skip = uniqueString(skip, buffer)) >= 0;)
    {
    }
    consolidateNames();
  }

  // Scalar list: replaces the volume of element `index`, or appends a new element when the index lies
  // at or past the size (the "Output" row "New" passes -1, which as unsigned lies past any list).
  template <typename TImagePointer>
  void copyData(unsigned index, const TImagePointer& image)
  {
    if (index < m_Items.size())
      m_Items[index].image = image;
    else
      generateNewData(image);
  }

  template <typename TImagePointer>
  void generateNewData(const TImagePointer& image)
  {
    generateNewData(image, ("New_" + std::to_string(m_Items.size())).c_str());
  }

  template <typename TImagePointer>
  void generateNewData(const TImagePointer& image, const char* name)
  {
    T element;
    element.id = static_cast<int>(m_Items.size());
    element.name = name ? name : "";
    element.image = image;
    push_back(element);
  }

private:
  template <typename W>
  struct Binding
  {
    W*  widget;
    int offset;
  };

  // Fl_Menu_::add() reuses an item whose label matches (a volume called "New" would take over the
  // "Output" choice's "New" row) and parses '/', '_' and '\\': add a placeholder that cannot match (a
  // lone '&' never appears in an escaped label, where every '&' is doubled), then give it the label.
  static int AppendChoiceItem(Fl_Choice* choice, const std::string& name)
  {
    const int index = choice->add("&");
    choice->replace(index, kelvix::EscapeDrawnLabel(name).c_str());
    return index;
  }

  std::vector<T>                   m_Items;
  std::vector<Binding<Fl_Choice>>  m_Choices;
  std::vector<Binding<Fl_Browser>> m_Browsers;
};

#endif
