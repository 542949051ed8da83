// A workspace list bound to browsers and choices as the main window binds them: every widget keeps
// one row per element in list order after the rows it held before, the new element is the selected
// row, and names are shown literally.
#include "gui/ListBinding.h"
#include "workspace/DataElements.h"

#include "../workspace/NamingCases.h"

#include <FL/Fl_Choice.H>
#include <FL/Fl_Hold_Browser.H>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using namingcases::Element;
using namingcases::Names;

// A scalar list bound as the frame binds it: "Output" (with its "New" row), "Input 1", and a browser.
struct BoundList
{
  VolumesContainer<DataElementType> list;
  Fl_Choice                         output{ 0, 0, 100, 20 };
  Fl_Choice                         input{ 0, 0, 100, 20 };
  Fl_Hold_Browser                   browser{ 0, 0, 100, 100 };

  BoundList()
  {
    output.add("New");
    output.value(0);
    addChoice(list, &output);
    addChoice(list, &input);
    addBrowser(list, &browser);
  }

  Names
  ListNames() const
  {
    Names n;
    for (const auto & e : list)
      n.push_back(e.name);
    return n;
  }
  Names
  BrowserLines() const
  {
    Names n;
    for (int i = 1; i <= browser.size(); ++i)
      n.push_back(browser.text(i));
    return n;
  }
  static Names
  ChoiceItems(const Fl_Choice & c)
  {
    Names n;
    for (int i = 0; i < c.size() - 1; ++i)
      n.push_back(c.menu()[i].label());
    return n;
  }
};

} // namespace

TEST(ListBinding, EveryWidgetFollowsInsertionsAndRenamesAndSelectsTheNewRow)
{
  auto cases = namingcases::UniqueNameCases();
  cases.push_back({ "names that FLTK would parse", { "a/b", "R&D" }, false, 0, "@x_/y", { "a/b", "R&D", "@x_/y" } });
  for (const auto & c : cases)
  {
    BoundList b;
    c.Apply(b.list);

    EXPECT_EQ(b.ListNames(), c.expected) << c.what;
    EXPECT_EQ(b.BrowserLines(), c.expected) << c.what;
    EXPECT_EQ(BoundList::ChoiceItems(b.input).size(), c.expected.size()) << c.what;
    EXPECT_EQ(BoundList::ChoiceItems(b.output).size(), c.expected.size() + 1) << c.what;
    EXPECT_STREQ(b.output.menu()[0].label(), "New") << c.what;
    if (!c.rename)
    {
      // The new element is the selected row everywhere.
      EXPECT_EQ(b.browser.value(), b.browser.size()) << c.what;
      EXPECT_EQ(b.input.value(), static_cast<int>(c.expected.size()) - 1) << c.what;
      EXPECT_EQ(b.output.value(), static_cast<int>(c.expected.size())) << c.what;
    }
  }
}

TEST(ListBinding, ElementCalledNewDoesNotTakeOverTheOutputRow)
{
  BoundList b;
  b.list.push_back(Element("New"));
  b.list.push_back(Element("X"));
  EXPECT_EQ(BoundList::ChoiceItems(b.output).size(), 3u);
  EXPECT_STREQ(b.output.menu()[0].label(), "New");
  EXPECT_STREQ(b.output.menu()[1].label(), "New");
  EXPECT_STREQ(b.output.menu()[2].label(), "X");
}

TEST(ListBinding, ErasedElementsLeaveEveryWidgetWithAValidSelection)
{
  BoundList b;
  b.list.push_back(Element("X"));
  b.list.push_back(Element("Y"));
  b.list.erase(2); // out of range: nothing
  EXPECT_EQ(b.ListNames(), (Names{ "X", "Y" }));
  b.list.erase(0);
  EXPECT_EQ(b.ListNames(), (Names{ "Y" }));
  EXPECT_EQ(b.BrowserLines(), (Names{ "Y" }));
  EXPECT_EQ(BoundList::ChoiceItems(b.output), (Names{ "New", "Y" }));
  EXPECT_EQ(BoundList::ChoiceItems(b.input), (Names{ "Y" }));
  // Selections stay on a real row.
  EXPECT_EQ(b.input.value(), 0);
  EXPECT_LE(b.output.value(), 1);
  b.list.erase(static_cast<unsigned>(-1));
  EXPECT_EQ(b.list.size(), 1u);
}

TEST(ListBinding, BindingLateListsExistingElementsAfterTheWidgetsOwnRows)
{
  VolumesContainer<DataElementType> list;
  list.push_back(Element("p"));
  list.push_back(Element("q"));
  Fl_Hold_Browser browser(0, 0, 100, 100);
  browser.add("header");
  addBrowser(list, &browser);
  ASSERT_EQ(browser.size(), 3);
  EXPECT_STREQ(browser.text(2), "p");
  list.rename(0, "q");
  EXPECT_STREQ(browser.text(1), "header");
  // The other element that carried the name is the one renamed.
  EXPECT_STREQ(browser.text(2), "q");
  EXPECT_STREQ(browser.text(3), "q_old");
}
