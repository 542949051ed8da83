#include "gui/ListBinding.h"

#include "widgets/LiteralLabel.h"

#include <FL/Fl_Browser.H>
#include <FL/Fl_Choice.H>

namespace
{
class BrowserListener : public ListListener
{
public:
  explicit BrowserListener(Fl_Browser * browser)
      : m_Browser(browser)
      , m_Offset(browser->size())
  {
    kelvix::MakeLiteral(browser);
  }

  void
  Bound(const std::vector<std::string> & names) override
  {
    for (const std::string & name : names)
      m_Browser->add(name.c_str());
    m_Browser->redraw();
  }

  void
  Appended(const std::string & name) override
  {
    m_Browser->add(name.c_str());
    // The browsers keep one selection: the new last line.
    m_Browser->select(m_Browser->size());
    m_Browser->redraw();
  }

  void
  Erased(std::size_t index) override
  {
    m_Browser->remove(m_Offset + static_cast<int>(index) + 1);
    m_Browser->redraw();
  }

  void
  Renamed(const std::vector<std::string> & names) override
  {
    for (std::size_t j = 0; j < names.size() && m_Offset + static_cast<int>(j) < m_Browser->size(); ++j)
      m_Browser->text(m_Offset + static_cast<int>(j) + 1, names[j].c_str());
    m_Browser->redraw();
  }

private:
  Fl_Browser * m_Browser;
  int          m_Offset;
};

class ChoiceListener : public ListListener
{
public:
  explicit ChoiceListener(Fl_Choice * choice)
      : m_Choice(choice)
      // size() counts the terminating item of a non-empty menu.
      , m_Offset(choice->size() > 0 ? choice->size() - 1 : 0)
  {}

  void
  Bound(const std::vector<std::string> & names) override
  {
    for (const std::string & name : names)
      AppendItem(name);
    m_Choice->redraw();
  }

  void
  Appended(const std::string & name) override
  {
    m_Choice->value(AppendItem(name));
    m_Choice->redraw();
  }

  void
  Erased(std::size_t index) override
  {
    const int selected = m_Choice->value();
    m_Choice->remove(m_Offset + static_cast<int>(index));
    // Keep a valid selection: the removed row's successor, or the new last row.
    const int rows = m_Choice->size() - 1;
    if (selected >= rows)
      m_Choice->value(rows - 1);
    else if (selected >= 0)
      m_Choice->value(selected);
    m_Choice->redraw();
  }

  void
  Renamed(const std::vector<std::string> & names) override
  {
    for (std::size_t j = 0; j < names.size(); ++j)
    {
      const int item = m_Offset + static_cast<int>(j);
      if (item < m_Choice->size() - 1)
        m_Choice->replace(item, kelvix::EscapeDrawnLabel(names[j]).c_str());
    }
    m_Choice->redraw();
  }

private:
  // Fl_Menu_::add() reuses an item whose label matches (a volume called "New" would take over the
  // "Output" choice's "New" row) and parses '/', '_' and '\\': add a placeholder that cannot match (a
  // lone '&' never appears in an escaped label, where every '&' is doubled), then give it the label.
  int
  AppendItem(const std::string & name)
  {
    const int index = m_Choice->add("&");
    m_Choice->replace(index, kelvix::EscapeDrawnLabel(name).c_str());
    return index;
  }

  Fl_Choice * m_Choice;
  int         m_Offset;
};
} // namespace

std::unique_ptr<ListListener>
MakeBrowserListener(Fl_Browser * browser)
{
  return std::make_unique<BrowserListener>(browser);
}

std::unique_ptr<ListListener>
MakeChoiceListener(Fl_Choice * choice)
{
  return std::make_unique<ChoiceListener>(choice);
}
