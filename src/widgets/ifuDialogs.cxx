#include "widgets/ifuDialogs.h"

#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Multiline_Input.H>
#include <FL/Fl_Multiline_Output.H>
#include <FL/Fl_Return_Button.H>
#include <FL/Fl_Window.H>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace
{
constexpr int kMaxFields = 100;

// A modal window whose buttons and close box report through FLTK's read queue, so that the dialog's
// own loop sees them without callbacks of its own.
struct Dialog
{
  std::unique_ptr<Fl_Window> window;
  Fl_Return_Button *         ok = nullptr;
  Fl_Button *                cancel = nullptr;

  Dialog(int w, int h)
      : window(new Fl_Window(w, h))
  {
    // Closing the window must reach the loop instead of only hiding it.
    window->callback(Fl_Widget::default_callback);
  }

  // Runs the nested loop; returns true for "OK".
  bool
  Run()
  {
    window->end();
    window->hotspot(ok);
    window->set_modal();
    window->show();
    for (;;)
    {
      // A bounded wait: a timer callback that presses a button queues it without waking wait().
      Fl::wait(0.1);
      while (Fl_Widget * w = Fl::readqueue())
      {
        if (w == ok)
          return true;
        if (w == cancel || w == window.get())
          return false;
      }
      if (!window->shown())
        return false;
    }
  }

  ~Dialog()
  {
    if (window)
      window->hide();
    // Drop any leftover entries that point into the window about to go.
    while (Fl::readqueue())
    {}
  }
};

// `fixedLayout`: the one- to four-field forms keep their own button rows; the n-field form spreads its
// buttons over the window width whatever n is.
int
StringDialog(int n, const char * const * labels, std::string * const * values, bool fixedLayout)
{
  if (n < 1 || n > kMaxFields)
    return 0;
  std::size_t longest = 0;
  for (int i = 0; i < n; ++i)
    longest = std::max(longest, std::strlen(labels[i] ? labels[i] : ""));
  const int w = kelvix::DialogWidthForLabel(longest);
  const int inputX = 8 * static_cast<int>(longest) + 10;

  int h, cancelX, okX, buttonY;
  if (fixedLayout && n <= 4)
  {
    static const int heights[] = { 75, 115, 150, 185 };
    h = heights[n - 1];
    buttonY = h - 35;
    cancelX = 60;
    okX = 150;
  }
  else
  {
    h = 35 * n + 45;
    buttonY = 35 * n + 10;
    cancelX = static_cast<int>(0.333 * w);
    okX = static_cast<int>(0.6666 * w);
  }
  Dialog                  dialog(w, h);
  std::vector<Fl_Input *> inputs;
  inputs.reserve(n);
  for (int i = 0; i < n; ++i)
  {
    auto * input = new Fl_Input(inputX, 10 + 35 * i, 250, 25, labels[i]);
    input->value(values[i]->c_str());
    inputs.push_back(input);
  }
  dialog.cancel = new Fl_Button(cancelX, buttonY, 80, 25, "Cancel");
  dialog.ok = new Fl_Return_Button(okX, buttonY, 80, 25, "OK");
  if (!dialog.Run())
    return 0;
  for (int i = 0; i < n; ++i)
    values[i]->assign(inputs[i]->value(), static_cast<std::size_t>(inputs[i]->size()));
  return 1;
}
} // namespace

int
ifuGetString(const char * label, std::string & value)
{
  const char *  labels[] = { label };
  std::string * values[] = { &value };
  return StringDialog(1, labels, values, true);
}

int
ifuGetString(const char * label1, std::string & value1, const char * label2, std::string & value2)
{
  const char *  labels[] = { label1, label2 };
  std::string * values[] = { &value1, &value2 };
  return StringDialog(2, labels, values, true);
}

int
ifuGetString(const char *  label1,
             std::string & value1,
             const char *  label2,
             std::string & value2,
             const char *  label3,
             std::string & value3)
{
  const char *  labels[] = { label1, label2, label3 };
  std::string * values[] = { &value1, &value2, &value3 };
  return StringDialog(3, labels, values, true);
}

int
ifuGetString(const char *  label1,
             std::string & value1,
             const char *  label2,
             std::string & value2,
             const char *  label3,
             std::string & value3,
             const char *  label4,
             std::string & value4)
{
  const char *  labels[] = { label1, label2, label3, label4 };
  std::string * values[] = { &value1, &value2, &value3, &value4 };
  return StringDialog(4, labels, values, true);
}

int
ifuGetString(int n, const char ** labels, std::string * values)
{
  if (n < 1 || n > kMaxFields || !labels || !values)
    return 0;
  std::vector<std::string *> pointers;
  for (int i = 0; i < n; ++i)
    pointers.push_back(&values[i]);
  return StringDialog(n, labels, pointers.data(), false);
}

int
ifuGetText(const char * label, std::string & text)
{
  Dialog dialog(520, 560);
  auto * input = new Fl_Multiline_Input(10, 10, 500, 500, label);
  input->value(text.c_str());
  dialog.cancel = new Fl_Button(360, 540, 80, 25, "Cancel");
  dialog.ok = new Fl_Return_Button(450, 540, 80, 25, "OK");
  if (!dialog.Run())
    return 0;
  text.assign(input->value(), static_cast<std::size_t>(input->size()));
  return 1;
}

int
ifuShowText(const char * text)
{
  Dialog dialog(532, 577);
  auto * output = new Fl_Multiline_Output(10, 10, 512, 512);
  output->value(text ? text : "");
  dialog.ok = new Fl_Return_Button(150, 540, 80, 25, "OK");
  dialog.Run();
  return 1;
}
