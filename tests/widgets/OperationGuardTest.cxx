#include "widgets/OperationGuard.h"

#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Window.H>
#include <gtest/gtest.h>
#include <itkMacro.h>

#include "../testing/ServerClicks.h"

#include <algorithm>
#include <functional>
#include <sstream>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace
{
struct AlertCapture
{
  std::vector<std::string> alerts;
  kelvix::AlertHandler     previous;
  AlertCapture()
  {
    previous = kelvix::SetAlertHandler([this](const std::string & m) { alerts.push_back(m); });
  }
  ~AlertCapture() { kelvix::SetAlertHandler(previous); }
};

} // namespace

TEST(RunOperation, SecondOperationIsRefusedWhileOneRuns)
{
  AlertCapture capture;
  int          inner = 0;
  bool         innerAccepted = true;
  const bool   outer = kelvix::RunOperation([&] {
    EXPECT_TRUE(kelvix::OperationRunning());
    // What a click delivered by Fl::check() during a long load would do.
    innerAccepted = kelvix::RunOperation([&] { ++inner; });
  });
  EXPECT_TRUE(outer);
  EXPECT_FALSE(innerAccepted);
  EXPECT_EQ(inner, 0);
  EXPECT_FALSE(kelvix::OperationRunning());
  EXPECT_TRUE(kelvix::RunOperation([&] { ++inner; }));
  EXPECT_EQ(inner, 1);
}

// A second click on a button whose operation runs is dropped, whether the window reads its press only
// after the operation (the last Fl::check() of the operation was drawing when it came) or reads the
// press during the operation and the release after it. A click after the operation starts it again.
TEST(RunOperation, AClickThatArrivesWhileTheOperationRunsIsDropped)
{
  Fl_Window window(200, 100, "operation");
  Fl_Button button(10, 10, 100, 30, "Run");
  window.end();
  window.show();
  kelvixtest::HandleSentEvents();
  struct Case
  {
    const char *          name;
    std::function<void()> during; // what reaches the window while the operation runs
  };
  const Case cases[] = {
    { "press and release read after the operation", [&] { kelvixtest::SendClick(&button); } },
    { "press read during the operation, release after it",
      [&] {
        kelvixtest::SendButtonEvent(&button, ButtonPress);
        Fl::check();
        ASSERT_EQ(button.value(), 1) << "the press reached the button";
        kelvixtest::SendButtonEvent(&button, ButtonRelease);
      } },
  };
  // The button's operation counts its runs and does what reaches the window meanwhile.
  struct Operation
  {
    int                   runs = 0;
    std::function<void()> during;
  } operation;
  button.callback(
    [](Fl_Widget *, void * data) {
      auto * o = static_cast<Operation *>(data);
      kelvix::RunOperation([o] {
        ++o->runs;
        // Once: a second run would otherwise click again.
        std::exchange(o->during, [] {})();
      });
    },
    &operation);
  for (const Case & c : cases)
  {
    SCOPED_TRACE(c.name);
    operation.runs = 0;
    operation.during = c.during;
    // The first click.
    kelvixtest::SendClick(&button);
    kelvixtest::HandleSentEvents();
    EXPECT_EQ(operation.runs, 1);
    EXPECT_EQ(button.value(), 0) << "the button is up again";
    EXPECT_FALSE(kelvix::OperationRunning());

    // A click after the operation runs it again.
    kelvixtest::SendClick(&button);
    kelvixtest::HandleSentEvents();
    EXPECT_EQ(operation.runs, 2);
  }
  window.hide();
  Fl::check();
}

// What an operation leaves for its end (a view to draw once) runs once per key, after the operation and
// inside its guard; outside an operation at once.
TEST(RunOperation, TasksLeftForItsEndRunOnceInsideTheGuard)
{
  AlertCapture             capture;
  std::vector<std::string> ran;
  const int                draw = 0, note = 0;
  kelvix::WhenOperationEnds(&draw, [&] { ran.push_back("at once"); });
  EXPECT_EQ(ran, std::vector<std::string>{ "at once" });

  for (int round = 0; round < 2; ++round)
  {
    SCOPED_TRACE(round);
    ran.clear();
    const bool done = kelvix::RunOperation([&] {
      for (int i = 0; i < 3; ++i)
        kelvix::WhenOperationEnds(&draw, [&] {
          ran.push_back("draw");
          EXPECT_TRUE(kelvix::OperationRunning());
          EXPECT_FALSE(kelvix::RunOperation([&] { ran.push_back("nested"); }));
        });
      kelvix::WhenOperationEnds(&note, [&] {
        ran.push_back("note");
        throw std::runtime_error("the note could not be written");
      });
      ran.push_back("operation");
    });
    EXPECT_FALSE(done) << "a task failed";
    EXPECT_EQ(ran, (std::vector<std::string>{ "operation", "draw", "note" }));
    ASSERT_EQ(capture.alerts.size(), std::size_t(round + 1));
    EXPECT_EQ(capture.alerts.back(), "the note could not be written");
    EXPECT_FALSE(kelvix::OperationRunning());
  }
}

TEST(RunOperation, EscapingExceptionsBecomeAlertsAndReleaseTheGuard)
{
  AlertCapture capture;
  EXPECT_FALSE(kelvix::RunOperation([] { itkGenericExceptionMacro("No se pudo leer el fichero"); }));
  EXPECT_FALSE(kelvix::RunOperation([] { throw std::runtime_error("disk full"); }));
  EXPECT_FALSE(kelvix::RunOperation([] { throw 42; }));
  ASSERT_EQ(capture.alerts.size(), 3u);
  EXPECT_NE(capture.alerts[0].find("No se pudo leer el fichero"), std::string::npos);
  EXPECT_EQ(capture.alerts[1], "disk full");
  EXPECT_FALSE(kelvix::OperationRunning());
}

// Once no window of the program is shown (the user quit while a read ran, and the read's cancel still
// reports), no alert dialog holds the ending session: the words go to the standard error.
TEST(ShowAlert, WithNoWindowShownTheDefaultAlertGoesToTheStandardError)
{
  ASSERT_EQ(Fl::first_window(), nullptr);
  const kelvix::AlertHandler previous = kelvix::SetAlertHandler(nullptr);
  testing::internal::CaptureStderr();
  kelvix::ShowAlert("The read of /tmp/big.nrrd was cancelled");
  const std::string said = testing::internal::GetCapturedStderr();
  kelvix::SetAlertHandler(previous);
  EXPECT_EQ(said, "The read of /tmp/big.nrrd was cancelled\n");
}

// What a user reads: the toolkit's class-and-address prefixes go, the words after them stay.
TEST(AlertText, ToolkitPrefixesAreTakenOutAndTheMessageStays)
{
  const struct
  {
    const char * message;
    const char * shown;
  } cases[] = {
    { "itk::ERROR: NrrdToDWIReader(0x55d40956b3d0): No T2 baselines were found", "No T2 baselines were found" },
    { "Not a DWI set: /d/s.nrrd: itk::ERROR: NrrdToDWIReader(0x55d4): No T2 baselines were found",
      "Not a DWI set: /d/s.nrrd: No T2 baselines were found" },
    { "Cannot read /d/c.nrrd: ITK ERROR: NrrdImageIO(0x55d7d1d851d0): Read: Error reading /d/c.nrrd",
      "Cannot read /d/c.nrrd: Read: Error reading /d/c.nrrd" },
    { "ITK ERROR: the voxel data end early", "the voxel data end early" },
    { "File not found: /d/x.mha", "File not found: /d/x.mha" },
  };
  for (const auto & c : cases)
    EXPECT_EQ(kelvix::AlertText(c.message), c.shown);
}

// Long lines break at blanks, and a path too long for a line after its '/' characters; nothing is
// lost, and no line is wider than asked.
TEST(AlertText, LongLinesAndPathsAreWrappedWithinTheWidth)
{
  auto              chars = [](const std::string & t) { return static_cast<int>(t.size()); };
  const std::string path = "/data/studies/2024/patient-0042/diffusion/series-7/very-long-file-name-of-a-scan.nii.gz";
  const std::string message =
    "The voxel data of " + path + " are shorter than its header declares (3 of 4 bytes)\nsecond line";
  const std::string  shown = kelvix::AlertText(message, 30, chars);
  std::string        rejoined, original;
  std::size_t        lines = 0;
  std::istringstream in(shown);
  for (std::string line; std::getline(in, line); ++lines)
  {
    EXPECT_LE(line.size(), 30u) << line;
    rejoined += line;
  }
  EXPECT_GT(lines, 4u);
  for (char c : message)
    if (c != ' ' && c != '\n')
      original += c;
  rejoined.erase(std::remove(rejoined.begin(), rejoined.end(), ' '), rejoined.end());
  EXPECT_EQ(rejoined, original);
  // The path breaks after a '/'.
  EXPECT_NE(shown.find("/data/studies/2024/\n"), std::string::npos) << shown;
  // A message that fits stays as it is.
  EXPECT_EQ(kelvix::AlertText("File not found: /x.mha", 30, chars), "File not found: /x.mha");
}

// The alert the user sees, with FLTK's own dialog: a path of 400 characters does not make it wider
// than the smallest main window (1024 pixels).
TEST(AlertText, TheAlertDialogOfALongPathIsNarrowerThanTheMainWindow)
{
  std::string path;
  for (int i = 0; i < 40; ++i)
    path += "/folder" + std::to_string(i);
  static int width = 0, height = 0;
  // The alert dialog stands over a window of the program (with none shown it would not open).
  Fl_Window main(1024, 700, "main");
  main.show();
  Fl::add_timeout(0.3, [](void *) {
    if (Fl_Window * dialog = Fl::modal())
    {
      width = dialog->w();
      height = dialog->h();
      dialog->hide();
    }
  });
  kelvix::ShowAlert("File not found: " + path + "/scan.nii.gz");
  EXPECT_GT(width, 0);
  EXPECT_LE(width, 1024);
  EXPECT_GT(height, 100); // several lines
  main.hide();
}
