/*
 * Checks that the kelvix literal-label helpers keep names containing FLTK's special characters as
 * plain text, both as menu items and as browser lines.
 */
#include <gtest/gtest.h>

#include "widgets/LiteralLabel.h"

#include <FL/Fl.H>
#include <FL/Fl_Browser.H>
#include <FL/Fl_Choice.H>

#include <string>

namespace
{
const char * const kAwkwardNames[] = { "a/b", "R&D", "@box", "_leading", "back\\slash", "x@+y&&z/_w" };
} // namespace

TEST(LiteralLabel, MenuItemsKeepAwkwardNamesWhole)
{
  Fl_Choice choice(0, 0, 100, 20);
  for (const char * name : kAwkwardNames)
    choice.add(kelvix::EscapeMenuPath(name).c_str());
  // One flat item per name: no submenu from '/', no divider from '_'.
  ASSERT_EQ(choice.size() - 1, static_cast<int>(std::size(kAwkwardNames)));
  // size() counts the menu's terminating empty item too, so the loop stops one short of it.
  for (int i = 0; i < choice.size() - 1; ++i)
  {
    EXPECT_EQ(choice.menu()[i].submenu(), 0);
    EXPECT_EQ(choice.menu()[i].flags & FL_MENU_DIVIDER, 0);
  }
}

TEST(LiteralLabel, BrowsersShowLeadingAtAsText)
{
  Fl_Browser browser(0, 0, 100, 100);
  kelvix::MakeLiteral(&browser);
  browser.add("@C1red");
  EXPECT_EQ(browser.format_char(), 0);
  EXPECT_STREQ(browser.text(1), "@C1red");
}
