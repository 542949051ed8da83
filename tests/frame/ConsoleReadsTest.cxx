// The main window while a file is read: the commands that open a file window rest until the read
// ends, quitting ends the read at once, and the bar is empty after a read that did not end well.
#include "ConsoleFilesFixtures.h"
#include "FailingReaderFixtures.h"

#include "gui/SegmentationConsole.h"
#include "view3d/Viewer3D.h"
#include "widgets/ProgressBar.h"
#include "workspace/ImageFiles.h"

#include "../testing/PanelWidgets.h"

#include <FL/Fl_Menu_Item.H>

#include <functional>
#include <thread>
#include <utility>

using namespace roads;

namespace
{
// Runs `act` at every turn of the window's events (every `seconds`) until it returns true: what a
// user does while an operation keeps the window alive.
class WhileReading
{
public:
  WhileReading(double seconds, std::function<bool()> act)
      : m_Seconds(seconds)
      , m_Act(std::move(act))
  {
    Fl::add_timeout(0.0, &WhileReading::Turn, this);
  }
  ~WhileReading() { Fl::remove_timeout(&WhileReading::Turn, this); }
  WhileReading(const WhileReading &) = delete;
  WhileReading &
  operator=(const WhileReading &) = delete;

private:
  static void
  Turn(void * data)
  {
    auto & self = *static_cast<WhileReading *>(data);
    if (!self.m_Act())
      Fl::repeat_timeout(self.m_Seconds, &WhileReading::Turn, data);
  }
  double                m_Seconds;
  std::function<bool()> m_Act;
};

// A key pressed with Ctrl, as the main menu's shortcuts hear it.
void
CtrlKey(BralokToolConsole & console, char key)
{
  static char text[2] = {};
  text[0] = key;
  Fl::e_keysym = key;
  Fl::e_state = FL_CTRL;
  Fl::e_text = text;
  Fl::e_length = 1;
  console.BralokToolMainMenu->handle(FL_SHORTCUT);
  Fl::e_state = 0;
}

// The commands that open a file window, as the main window and its panels name them, and whether each
// takes a press now.
std::vector<std::pair<std::string, bool>>
FileWindowCommands(BralokToolConsole & c)
{
  std::vector<std::pair<std::string, bool>> commands;
  for (const Fl_Menu_Item * item : c.FileMenuItems())
    commands.emplace_back(item->label(), item->active() != 0);
  for (const Fl_Widget * control : c.FileControls())
    commands.emplace_back(control->label(), control->active() != 0);
  return commands;
}

bool
AllAre(const std::vector<std::pair<std::string, bool>> & commands, bool active)
{
  for (const auto & [name, on] : commands)
    if (on != active)
    {
      ADD_FAILURE() << name << (active ? " is inactive" : " is active");
      return false;
    }
  return true;
}

// Reads `file` as "Open Scalar" with its NRRD row does, inside the operation guard.
void
OpenScalar(BralokToolConsole & console, const std::string & file)
{
  console.currentFileName = file;
  console.formatIndex = 9;
  kelvix::RunOperation([&] { console.Abrir(9); });
}
} // namespace

// While a read runs, no command opens a file window whose choice the read would throw away: the File
// menu's entries (and their keys), the points and ROIs buttons and the segmentation's "Explore..." rest,
// and a file window already open keeps what was filled in and says why it does not read. Whatever way
// the read ends, they take presses again; and a cancelled or failed read, or one whose result is
// refused, leaves the bar empty.
TEST(ConsoleReads, FileWindowsRestWhileAReadRunsAndTheBarIsEmptyAfterOneThatEndedBadly)
{
  LoadedWorkspace w;
  w.console.Show();
  const std::string file = w.dir / "second.nrrd";
  WriteVolume(w.first.GetPointer(), file);
  // The controls (the points and ROIs buttons, the segmentation's "Explore...") take presses before
  // the read; of the menu's entries, some do not.
  const std::vector<std::pair<std::string, bool>> before = FileWindowCommands(w.console);
  for (const Fl_Widget * control : w.console.FileControls())
    EXPECT_TRUE(control->active()) << control->label();
  struct End
  {
    const char *             name;
    const char *             reader; // the failing reader's behaviour, or none: the real reader
    std::vector<std::string> alerts;
    double                   bar;
  };
  const End ends[] = {
    { "cancelled", "slow", { "The read of " + file + " was cancelled" }, 0 },
    { "failed", "eat", { file + " could not be read: the NRRD reader needed more than the 256 MB" }, 0 },
    // The reader said it was done at 100 %, but its result does not hold what it says.
    { "refused once read", "slow", { "Cannot read " + file + ": " }, 0 },
    { "read", nullptr, {}, 100 },
  };
  for (const End & end : ends)
  {
    SCOPED_TRACE(end.name);
    const std::string                 pidFile = w.dir / "reads.pids";
    std::optional<FailingReaderScope> reader;
    if (end.reader)
      reader.emplace(end.reader, pidFile);
    AlertCapture                              alerts;
    std::vector<std::pair<std::string, bool>> during;
    bool                                      scalarWindowOpened = true, okRead = true;
    std::vector<std::string>                  okAlerts;
    const std::string                         typed = w.dir / "typed-during-the-read.nrrd";
    {
      WhileReading user(0.02, [&] {
        if (!w.console.m_CancelReadButton->visible())
          return !during.empty(); // not begun yet, or over
        if (during.empty())
        {
          during = FileWindowCommands(w.console);
          CtrlKey(w.console, 'o'); // "Open Scalar"
          scalarWindowOpened = w.console.m_ScalarInputWindow->shown();
          // A file window open when the read began.
          w.console.m_InFilePageDWIBrowser->value(typed.c_str());
          w.console.m_DWIInputWindow->show();
          kelvixtest::Press(w.console.m_DWIInputWindow, "Open");
          okRead = !w.console.m_DWIInputWindow->shown();
          okAlerts = alerts.Take();
          w.console.m_DWIInputWindow->hide();
        }
        // Cancelled once the bar has moved.
        if (std::string(end.name) != "cancelled" || w.console.m_ProgressBar->value() <= 0)
          return std::string(end.name) != "cancelled";
        w.console.m_CancelReadButton->do_callback();
        return true;
      });
      OpenScalar(w.console, file);
    }
    ASSERT_FALSE(during.empty()) << "nothing ran during the read";
    EXPECT_TRUE(AllAre(during, false));
    EXPECT_FALSE(scalarWindowOpened);
    EXPECT_FALSE(okRead);
    ASSERT_EQ(okAlerts.size(), 1u);
    EXPECT_NE(okAlerts[0].find("The window stays open"), std::string::npos) << okAlerts[0];
    EXPECT_STREQ(w.console.m_InFilePageDWIBrowser->value(), typed.c_str());
    // After the read.
    const std::vector<std::string> said = alerts.Take();
    ASSERT_EQ(said.size(), end.alerts.size());
    for (std::size_t i = 0; i < said.size(); ++i)
      EXPECT_EQ(said[i].rfind(end.alerts[i], 0), 0u) << said[i];
    // Each as it was before the read: those inactive then stay so.
    EXPECT_EQ(FileWindowCommands(w.console), before);
    EXPECT_FALSE(w.console.SaveAsMenuItem->active());
    EXPECT_FALSE(w.console.OpenRawMenuItem->active());
    EXPECT_EQ(w.console.m_ProgressBar->value(), end.bar);
    EXPECT_EQ(w.console.m_ProgressCounter->value(), end.bar);
    EXPECT_TRUE(ReaderProcessesGone(pidFile));
    std::filesystem::remove(pidFile);
    if (end.reader)
      w.ExpectUnchanged();
    else
    {
      ASSERT_EQ(w.console.m_VectorData.size(), 1u);
      EXPECT_EQ(w.console.m_VectorData[0].name, "second.nrrd");
    }
  }
  // With no read running, the key opens the window again.
  CtrlKey(w.console, 'o');
  EXPECT_TRUE(w.console.m_ScalarInputWindow->shown());
  w.console.m_ScalarInputWindow->hide();
  w.console.m_MainWindow->hide();
}

// Closing the window through the window manager and "Quit Kelvix" (Ctrl+Q) during a read end the read
// at once, as its "Cancel" does, and leave: no reader stays, the workspace is as it was, and a
// second study in the same session reads as the first.
TEST(ConsoleReads, QuittingDuringAReadEndsTheReadAtOnce)
{
  LoadedWorkspace   w;
  const std::string file = w.dir / "second.nrrd";
  WriteVolume(w.first.GetPointer(), file);
  const std::vector<std::pair<std::string, bool>>      before = FileWindowCommands(w.console);
  const std::pair<const char *, std::function<void()>> quits[] = {
    { "the window manager's close",
      [&] {
        Fl::e_number = FL_CLOSE;
        w.console.m_MainWindow->do_callback();
      } },
    { "Ctrl+Q", [&] { CtrlKey(w.console, 'q'); } },
  };
  for (const auto & [name, quit] : quits)
  {
    SCOPED_TRACE(name);
    w.console.Show();
    const std::string             pidFile = w.dir / "quit.pids";
    FailingReaderScope            reader("hang", pidFile);
    kelvix::reading::ReaderLimits limits;
    limits.seconds = 600; // only the quit ends this reader
    kelvix::reading::UseReaderLimits(limits);
    AlertCapture alerts;
    bool         reading = false;
    {
      WhileReading user(0.02, [&] {
        if (!w.console.m_CancelReadButton->visible())
          return false; // the read has not begun
        reading = true;
        quit();
        return true;
      });
      OpenScalar(w.console, file);
    }
    EXPECT_TRUE(reading);
    EXPECT_FALSE(w.console.m_MainWindow->shown());
    EXPECT_EQ(alerts.Take(), std::vector<std::string>{ "The read of " + file + " was cancelled" });
    EXPECT_TRUE(ReaderProcessesGone(pidFile));
    EXPECT_FALSE(kelvix::OperationRunning());
    w.ExpectUnchanged();
    std::filesystem::remove(pidFile);
  }
  // The second study: nothing of the quit read is left in the window.
  w.console.Show();
  AlertCapture alerts;
  OpenScalar(w.console, file);
  EXPECT_TRUE(alerts.alerts.empty());
  ASSERT_EQ(w.console.m_VectorData.size(), 1u);
  EXPECT_EQ(w.console.m_VectorData[0].name, "second.nrrd");
  EXPECT_FALSE(w.console.m_CancelReadButton->visible());
  EXPECT_EQ(FileWindowCommands(w.console), before);
  w.console.m_MainWindow->hide();
}

// The 3-D view's "Load Model" reads inside the operation guard as every other read: pressed while
// an operation runs it asks for no file.
TEST(ConsoleReads, TheViewsLoadModelReadsInsideTheGuard)
{
  LoadedWorkspace w;
  Fl_Widget *     button = kelvixtest::Find(w.console.m_View3DToolbar, "Load Model");
  ASSERT_NE(button, nullptr);
  int  asked = 0;
  bool guarded = false;
  w.console.m_Viewer3D->fileChooser = [&](const char *, const char *) {
    ++asked;
    guarded = kelvix::OperationRunning();
    return std::string(w.dir / "sphere.vtk");
  };
  AlertCapture alerts;
  const int    actors = ActorCount(w.console);
  kelvix::RunOperation([&] { button->do_callback(); });
  EXPECT_EQ(asked, 0);
  button->do_callback();
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(guarded);
  EXPECT_EQ(ActorCount(w.console), actors + 1);
  EXPECT_TRUE(alerts.alerts.empty());
}

// A read whose result the window takes ends with the bar full, whether its reader told its progress
// or not (poly data say none); one whose result the window refuses once it is read ends with the bar
// empty beside the refusal, as a read that failed does. Labels whose header gives another size than
// the row's volume are refused before their voxels are read: the data a header of 1024^3 voxels
// announces need not be there.
TEST(ConsoleReads, TheBarIsFullAfterAReadTakenAndEmptyAfterOneRefusedOnceRead)
{
  LoadedWorkspace w;
  auto            small = Ramp<OverlayImageType>({ { 2, 2, 2 } });
  WriteVolume(small.GetPointer(), w.dir / "small.mha");
  kelvixtest::WriteFile(w.dir / "big.raw", std::string(64, '\1'));
  kelvixtest::WriteFile(w.dir / "big.nhdr",
                        "NRRD0004\ntype: uchar\ndimension: 3\nsizes: 1024 1024 1024\nencoding: raw\n"
                        "data file: big.raw\n\n");
  const auto refusal = [&](const char * file, itk::Size<3> size) {
    return kelvix::LabelsOfAnotherSize(w.dir / file, size, 0, { { 6, 5, 4 } });
  };
  struct Road
  {
    const char *   name;
    Fl_Menu_Item * item;
    std::string    file;
    std::string    alert; // none: the result is taken
    double         bar;
  };
  const Road roads[] = {
    { "Open model...", w.console.OpenModelMenuItem, w.dir / "sphere.vtk", "", 100 },
    { "Open fibers...", w.console.OpenFibersMenuItem, w.dir / "sphere.vtk", "", 100 },
    { "Load ROIs of another size",
      w.console.LoadOverlayMenuItem,
      w.dir / "small.mha",
      refusal("small.mha", { { 2, 2, 2 } }),
      0 },
    { "Load ROIs whose header gives another size",
      w.console.LoadOverlayMenuItem,
      w.dir / "big.nhdr",
      refusal("big.nhdr", { { 1024, 1024, 1024 } }),
      0 },
  };
  w.console.activeInput = 0;
  const itk::Size<3> overlay = w.console.imageOverlay->GetLargestPossibleRegion().GetSize();
  for (const Road & road : roads)
  {
    SCOPED_TRACE(road.name);
    AlertCapture alerts;
    w.console.m_ProgressBar->value(50);
    w.console.m_ProgressCounter->value(50);
    w.console.answers = { road.file };
    road.item->do_callback(w.console.BralokToolMainMenu);
    const std::vector<std::string> said = alerts.Take();
    if (road.alert.empty())
      EXPECT_TRUE(said.empty()) << said[0];
    else
      EXPECT_EQ(said, std::vector<std::string>{ road.alert });
    EXPECT_EQ(w.console.m_ProgressBar->value(), road.bar);
    EXPECT_EQ(w.console.m_ProgressCounter->value(), road.bar);
  }
  EXPECT_EQ(w.console.imageOverlay->GetLargestPossibleRegion().GetSize(), overlay);
}

// A large volume given to a viewer (here, as a read's result is) has its range scanned on several
// threads while the window shows the wait on the bar and answers: a timer due at once runs before the
// volume is shown, and the bar ends full.
TEST(ConsoleReads, TheRangeScanOfALargeVolumeShowsOnTheBarAndTheWindowAnswers)
{
  LoadedWorkspace w;
  auto            large = ScalarImageType::New();
  large->SetRegions(itk::Size<3>{ { 512, 512, 130 } }); // 130 MB
  large->Allocate();
  float *           voxels = large->GetBufferPointer();
  const std::size_t count = large->GetBufferedRegion().GetNumberOfPixels();
  for (std::size_t i = 0; i < count; ++i)
    voxels[i] = static_cast<float>(i % 977);
  voxels[count - 1] = -4.5f;
  w.console.m_ProgressBar->value(50);
  bool                     answered = false;
  const Fl_Timeout_Handler answer = [](void * flag) { *static_cast<bool *>(flag) = true; };
  Fl::add_timeout(0.0, answer, &answered);
  w.console.Distribuir(large, 0, "large.nrrd");
  Fl::remove_timeout(answer, &answered);
  if (std::thread::hardware_concurrency() > 1) // one processor scans alone, without waiting
  {
    EXPECT_TRUE(answered);
    EXPECT_EQ(w.console.m_ProgressBar->value(), 100);
  }
  EXPECT_EQ(w.console.m_ImageViewer[0]->GetDataMin(), -4.5);
  EXPECT_EQ(w.console.m_ImageViewer[0]->GetDataMax(), 976.0);
}
