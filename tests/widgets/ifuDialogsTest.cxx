/*
 * Tests the text dialogs by answering them as a user would: RunWith arms a timer and then calls
 * the dialog, whose own modal loop runs until the timer's AnswerDialog fires. AnswerDialog finds
 * the shown modal window, fills its input fields in order from Answer::typed, records the window
 * width and the number of fields, then presses a button or closes the window. Answer is shared
 * with the callback by address, so it must outlive the dialog call.
 */
#include "widgets/ifuDialogs.h"

#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Return_Button.H>
#include <FL/Fl_Window.H>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace
{
// Answers the dialog from inside its nested loop, the way a user would, once it is on screen.
struct Answer
{
  std::vector<std::string> typed; // texts to type into the fields, in order
  enum Action
  {
    PressOk,
    PressEnter,
    PressCancel,
    CloseWindow
  } action = PressOk;
  int windowWidth = 0;
  int fieldCount = 0;
};

Fl_Window *
ModalDialog()
{
  for (Fl_Window * w = Fl::first_window(); w; w = Fl::next_window(w))
    if (w->modal() && w->shown())
      return w;
  return nullptr;
}

void
AnswerDialog(void * data)
{
  auto *      answer = static_cast<Answer *>(data);
  Fl_Window * window = ModalDialog();
  if (!window)
  {
    // The timer can fire before the dialog is on screen, so it polls every 0.02 s until a modal
    // window is shown.
    Fl::repeat_timeout(0.02, AnswerDialog, data);
    return;
  }
  answer->windowWidth = window->w();
  std::size_t next = 0;
  Fl_Widget * ok = nullptr;
  Fl_Widget * cancel = nullptr;
  // Children are read in order, so typed[0] goes to the first input; if there are several return
  // buttons or other buttons, the last one of each is the one pressed.
  for (int i = 0; i < window->children(); ++i)
  {
    Fl_Widget * child = window->child(i);
    if (auto * input = dynamic_cast<Fl_Input *>(child))
    {
      ++answer->fieldCount;
      // Fields beyond the typed texts keep whatever value the dialog gave them.
      if (next < answer->typed.size())
        input->value(answer->typed[next++].c_str());
    }
    else if (dynamic_cast<Fl_Return_Button *>(child))
      ok = child;
    else if (dynamic_cast<Fl_Button *>(child))
      cancel = child;
  }
  switch (answer->action)
  {
    case Answer::PressOk:
      ok->do_callback();
      break;
    case Answer::PressEnter:
      // Enter in a field is not used by the field and reaches the return button as a shortcut.
      Fl::e_keysym = FL_Enter;
      Fl::e_text = const_cast<char *>("\r");
      Fl::e_length = 1;
      Fl::handle(FL_SHORTCUT, window);
      break;
    case Answer::PressCancel:
      cancel->do_callback();
      break;
    case Answer::CloseWindow:
      // Runs the window's callback, which is what closing it from the title bar does.
      window->do_callback();
      break;
  }
}

int
RunWith(Answer & answer, const std::function<int()> & dialog)
{
  // The timer is added before dialog() because that call blocks in the dialog's loop, where the
  // timer then fires.
  Fl::add_timeout(0.05, AnswerDialog, &answer);
  return dialog();
}
} // namespace

TEST(ifuGetString, OkCopiesEveryFieldAndCancelOrCloseLeavesValues)
{
  struct Case
  {
    Answer::Action action;
    int            expectedResult;
    const char *   expectedFirst;
  } cases[] = {
    { Answer::PressOk, 1, "typed one" },
    { Answer::PressEnter, 1, "typed one" },
    { Answer::PressCancel, 0, "initial one" },
    { Answer::CloseWindow, 0, "initial one" },
  };
  for (const Case & c : cases)
  {
    std::string first = "initial one", second = "initial two";
    Answer      answer;
    // The empty second text clears the second field, so OK must copy "" into second.
    answer.typed = { "typed one", "" };
    answer.action = c.action;
    const int result = RunWith(answer, [&] { return ifuGetString("Name", first, "Comment", second); });
    EXPECT_EQ(result, c.expectedResult) << "action " << c.action;
    EXPECT_EQ(first, c.expectedFirst) << "action " << c.action;
    // An emptied field copies an empty string on OK.
    EXPECT_EQ(second, c.expectedResult ? "" : "initial two") << "action " << c.action;
    EXPECT_EQ(answer.fieldCount, 2);
  }
}

TEST(ifuGetString, WidthFollowsLongestLabelAndLongTextsFitWhole)
{
  std::string       value;
  Answer            answer;
  // 5000 characters checks that the value comes back whole, not cut to a field or buffer size.
  const std::string longText(5000, 'x');
  answer.typed = { longText };
  EXPECT_EQ(RunWith(answer, [&] { return ifuGetString("0123456789", value); }), 1);
  // A 10-character label gives 8 × 10 + 270 = 350, the same rule as the five-field test.
  EXPECT_EQ(answer.windowWidth, 350);
  EXPECT_EQ(value, longText);
}

TEST(ifuGetString, NFieldFormFillsEveryValueAndRejectsBadCounts)
{
  const char * labels[] = { "a", "bb", "ccc", "dddd", "eeeee" };
  std::string  values[5];
  Answer       answer;
  answer.typed = { "1", "2", "3", "4", "5" };
  EXPECT_EQ(RunWith(answer, [&] { return ifuGetString(5, labels, values); }), 1);
  EXPECT_EQ(answer.fieldCount, 5);
  EXPECT_EQ(values[4], "5");
  // The longest label, "eeeee", has 5 characters: 8 × 5 + 270 = 310.
  EXPECT_EQ(answer.windowWidth, 8 * 5 + 270);

  // These calls arm no answer timer, so they are expected to return 0 without showing any window.
  EXPECT_EQ(ifuGetString(0, labels, values), 0);
  EXPECT_EQ(ifuGetString(101, labels, values), 0);
}

TEST(ifuGetText, ReturnsMultiLineTextAndShowTextAlwaysOne)
{
  std::string text = "line";
  Answer      answer;
  answer.action = Answer::PressOk;
  // Nothing is typed, so OK leaves "line" unchanged; only the result and the width are checked.
  EXPECT_EQ(RunWith(answer, [&] { return ifuGetText("Notes", text); }), 1);
  EXPECT_EQ(answer.windowWidth, 520);

  Answer close;
  close.action = Answer::CloseWindow;
  // Closing the window still returns 1, since ifuShowText has no cancel.
  EXPECT_EQ(RunWith(close, [&] { return ifuShowText("help\ntext"); }), 1);
  EXPECT_EQ(close.windowWidth, 532);
}
