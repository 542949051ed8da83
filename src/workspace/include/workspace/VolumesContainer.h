#ifndef KELVIX_WORKSPACE_VOLUMESCONTAINER_H
#define KELVIX_WORKSPACE_VOLUMESCONTAINER_H

#include "workspace/ListListener.h"

#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// A named list of workspace items kept in step with any number of listeners, one per browser or
// choice that shows it (the window layer binds them with addBrowser and addChoice,
// gui/ListBinding.h). Element j is shown at the same position in every bound widget.
// Names stay unique: an insertion or rename that repeats a name renames the older element by
// appending "_old", in a chain (A -> A_old -> A_old_old).
template<typename T>
class VolumesContainer
{
public:
  using value_type = T;

  VolumesContainer() = default;
  VolumesContainer(const VolumesContainer &) = delete;
  VolumesContainer &
  operator=(const VolumesContainer &) = delete;

  std::size_t
  size() const
  {
    return m_Items.size();
  }
  bool
  empty() const
  {
    return m_Items.empty();
  }
  T &
  operator[](std::size_t i)
  {
    return m_Items[i];
  }
  const T &
  operator[](std::size_t i) const
  {
    return m_Items[i];
  }
  typename std::vector<T>::const_iterator
  begin() const
  {
    return m_Items.begin();
  }
  typename std::vector<T>::const_iterator
  end() const
  {
    return m_Items.end();
  }

  // The element names, in list order.
  std::vector<std::string>
  names() const
  {
    std::vector<std::string> n;
    n.reserve(m_Items.size());
    for (const T & item : m_Items)
      n.push_back(item.name);
    return n;
  }

  // The list owns the listener from now on; it is first told the names already listed.
  void
  addListener(std::unique_ptr<ListListener> listener)
  {
    if (!listener)
      return;
    listener->Bound(names());
    m_Listeners.push_back(std::move(listener));
  }

  // Appends a copy of `element` under its own name, renaming older namesakes, and lists it in every
  // bound widget, where it becomes the selected row.
  void
  push_back(const T & element)
  {
    std::string name = element.name;
    for (int skip = -1; (skip = uniqueString(skip, name)) >= 0;)
    {}
    consolidateNames();
    m_Items.push_back(element);
    for (const auto & listener : m_Listeners)
      listener->Appended(element.name);
  }

  // Renames the first element other than `skip` that is called `name` to name + "_old", writes that
  // new name back into `name`, and returns its position; -1 when there is none. Tells no listener.
  int
  uniqueString(int skip, std::string & name)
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
  void
  consolidateNames()
  {
    if (m_Listeners.empty())
      return;
    const std::vector<std::string> all = names();
    for (const auto & listener : m_Listeners)
      listener->Renamed(all);
  }

  // Removes element `index` and its rows; an index at or past the size does nothing.
  void
  erase(unsigned index)
  {
    if (index >= m_Items.size())
      return;
    m_Items.erase(m_Items.begin() + index);
    for (const auto & listener : m_Listeners)
      listener->Erased(index);
  }

  // Gives element `index` the name `name`, renaming an older namesake; an index at or past the size
  // does nothing.
  void
  rename(unsigned index, const char * name)
  {
    if (index >= m_Items.size() || !name)
      return;
    m_Items[index].name = name;
    std::string buffer = name;
    for (int skip = static_cast<int>(index); (skip = uniqueString(skip, buffer)) >= 0;)
    {}
    consolidateNames();
  }

  // Scalar list: replaces the volume of element `index`, or appends a new element when the index lies
  // at or past the size (the "Output" row "New" passes -1, which as unsigned lies past any list).
  template<typename TImagePointer>
  void
  copyData(unsigned index, const TImagePointer & image)
  {
    if (index < m_Items.size())
      m_Items[index].image = image;
    else
      generateNewData(image);
  }

  template<typename TImagePointer>
  void
  generateNewData(const TImagePointer & image)
  {
    generateNewData(image, ("New_" + std::to_string(m_Items.size())).c_str());
  }

  template<typename TImagePointer>
  void
  generateNewData(const TImagePointer & image, const char * name)
  {
    T element;
    element.id = static_cast<int>(m_Items.size());
    element.name = name ? name : "";
    element.image = image;
    push_back(element);
  }

private:
  std::vector<T>                             m_Items;
  std::vector<std::unique_ptr<ListListener>> m_Listeners;
};

#endif
