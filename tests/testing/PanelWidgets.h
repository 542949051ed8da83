// Widgets of a window or panel found by their label and pressed as a user presses them, for the tests
// of the FLTK windows.
#ifndef KELVIX_TESTS_TESTING_PANELWIDGETS_H
#define KELVIX_TESTS_TESTING_PANELWIDGETS_H

#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Widget.H>

#include <functional>
#include <string>

namespace kelvixtest
{
// Which widgets a label search may return: any, or only those that are not groups (where a tab or a
// framed group carries the same label as a button inside it).
enum class Labelled
{
  AnyWidget,
  NotGroup
};

// The first widget under `root` (depth first) for which `match` holds.
inline Fl_Widget *
FindWidget(Fl_Group * root, const std::function<bool(Fl_Widget *)> & match)
{
  for (int i = 0; i < root->children(); ++i)
  {
    Fl_Widget * child = root->child(i);
    if (match(child))
      return child;
    if (Fl_Group * group = child->as_group())
      if (Fl_Widget * found = FindWidget(group, match))
        return found;
  }
  return nullptr;
}

// The first widget under `root` (depth first) whose label is `label`.
inline Fl_Widget *
Find(Fl_Group * root, const std::string & label, Labelled which = Labelled::AnyWidget)
{
  return FindWidget(root, [&](Fl_Widget * w) {
    return w->label() && label == w->label() && (which == Labelled::AnyWidget || !w->as_group());
  });
}

// The first widget under `root` (depth first) that shows `picture`.
inline Fl_Widget *
FindByPicture(Fl_Group * root, const Fl_Image * picture)
{
  return FindWidget(root, [&](Fl_Widget * w) { return w->image() == picture; });
}

// The button among the children of `group` that carries `picture` (the panels' buttons have no text).
inline Fl_Button *
ButtonWith(Fl_Group * group, const Fl_Image * picture)
{
  for (int i = 0; i < group->children(); ++i)
    if (auto * b = dynamic_cast<Fl_Button *>(group->child(i)); b && b->image() == picture)
      return b;
  ADD_FAILURE() << "no button with that picture in \"" << (group->label() ? group->label() : "") << "\"";
  return nullptr;
}

// A press on a window on screen: the widget has to be there and active, and the events its callback
// caused are handled before the test goes on.
inline void
Press(Fl_Group * root, const std::string & label, Labelled which = Labelled::AnyWidget)
{
  Fl_Widget * button = Find(root, label, which);
  ASSERT_NE(button, nullptr) << label;
  ASSERT_TRUE(button->active()) << label;
  button->do_callback();
  Fl::check();
}

// The callback of a widget of a panel that is built but never shown (its hooks are what is tested).
inline void
Trigger(Fl_Group * root, const std::string & label, Labelled which = Labelled::AnyWidget)
{
  Fl_Widget * widget = Find(root, label, which);
  ASSERT_NE(widget, nullptr) << label;
  widget->do_callback();
}
} // namespace kelvixtest

#endif
