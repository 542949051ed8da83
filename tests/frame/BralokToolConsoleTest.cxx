// gtest first: the X11 headers behind the GL windows define None, Bool and friends.
#include <gtest/gtest.h>

#include "frame/BralokToolConsole.h"
#include "gui/ImageViewer.h"
#include "gui/MainWindowWidgets.h"

#include "widgets/OperationGuard.h"

#include <FL/Fl.H>
#include <itkMeanImageFilter.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
// A controller that records which hooks the widgets reached.
class RecordingConsole : public BralokToolConsole
{
public:
  // Names of the hooks in the order they were reached; each case clears the list first.
  std::vector<std::string> calls;
  // Runs inside LoadModel, so a test can act while an operation is still in progress, or make that
  // operation throw.
  std::function<void()>    duringLoadModel;

  void
  LoadModel() override
  {
    calls.push_back("LoadModel");
    if (duringLoadModel)
      duringLoadModel();
  }
  void
  LoadFibers() override
  {
    calls.push_back("LoadFibers");
  }
  void
  Save() override
  {
    calls.push_back("Save");
  }
  void
  SaveDWI() override
  {
    calls.push_back("SaveDWI");
  }
  void
  ViewMode3D() override
  {
    calls.push_back("ViewMode3D");
  }
  void
  ViewMode4x2D() override
  {
    calls.push_back("ViewMode4x2D");
  }
  void
  ViewMode3_1() override
  {
    calls.push_back("ViewMode3_1");
  }
  void
  LoadOverlay(int viewer) override
  {
    calls.push_back("LoadOverlay " + std::to_string(viewer));
  }
  void
  DeleteScalar(int index) override
  {
    calls.push_back("DeleteScalar " + std::to_string(index));
  }
  void
  OnSliceChange(unsigned int slice, unsigned int viewer) override
  {
    calls.push_back("OnSliceChange " + std::to_string(slice) + " " + std::to_string(viewer));
  }
};

// Swaps in a collector for alerts and restores the previous handler on destruction, so alerts are
// captured only while the object is in scope.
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

std::vector<std::string>
ChoiceItems(const Fl_Choice * c)
{
  std::vector<std::string> items;
  // Fl_Choice::size counts the terminating null entry, hence size() - 1; entries with null labels
  // are skipped.
  for (int i = 0; i < c->size() - 1; ++i)
    if (c->menu()[i].label())
      items.push_back(c->menu()[i].label());
  return items;
}

ScalarImageType::Pointer
Volume(unsigned n)
{
  auto image = ScalarImageType::New();
  image->SetRegions(ScalarImageType::RegionType({ { 0, 0, 0 } }, { { n, n, n } }));
  // Allocate(true) zero-fills the n x n x n volume, so the tests work on defined voxels.
  image->Allocate(true);
  return image;
}
} // namespace

TEST(BralokToolConsole, ShowsTheMainWindowAndQuitEndsTheEventLoop)
{
  auto console = std::make_unique<BralokToolConsole>();
  console->Show();
  EXPECT_STREQ(console->m_MainWindow->label(), "--- Kelvix 1.x ---");
  EXPECT_EQ(console->m_MainWindow->w(), 1210);
  EXPECT_EQ(console->m_MainWindow->h(), 740);
  EXPECT_TRUE(console->m_MainWindow->shown());
  // After 0.3 s the timer fires the Quit item's callback from inside the event loop. Fl::run ends
  // only when that hides the main window, so a quit that did nothing would hang the test.
  Fl::add_timeout(
    0.3,
    [](void * c) {
      static_cast<BralokToolConsole *>(c)->QuitMenuItem->do_callback(
        static_cast<BralokToolConsole *>(c)->BralokToolMainMenu);
    },
    console.get());
  Fl::run(); // returns only once the main window is hidden
  EXPECT_FALSE(console->m_MainWindow->shown());
  console.reset();
}

TEST(BralokToolConsole, StartsWithEmptyWorkspaceAndTheMenusOfThisBuild)
{
  BralokToolConsole console;
  EXPECT_EQ(console.m_dataBrowser->size(), 0);
  EXPECT_EQ(console.m_tensordataBrowser->size(), 0);
  EXPECT_EQ(console.m_modeldataBrowser->size(), 0);
  EXPECT_EQ(console.m_DWIdataBrowser->size(), 0);
  EXPECT_TRUE(ChoiceItems(console.m_Op1).empty());
  EXPECT_TRUE(ChoiceItems(console.m_Op2).empty());
  // With no data, the destination list offers only "New", and that entry is selected.
  EXPECT_EQ(ChoiceItems(console.m_Destino), std::vector<std::string>{ "New" });
  EXPECT_EQ(console.m_Destino->value(), 0);

  EXPECT_EQ(ChoiceItems(console.m_tipoProcesado),
            (std::vector<std::string>{ "    Scalar Data", "    Tensor Data", "    Model Data", "    DWI Data" }));
  EXPECT_EQ(console.m_tipoProcesado->value(), 0);
  EXPECT_EQ(ChoiceItems(console.m_ImageMode).size(), 9u);
  // -1 means no image mode is selected at start-up.
  EXPECT_EQ(console.m_ImageMode->value(), -1);
  EXPECT_STREQ(console.m_colorMode->text(), "FA");
  for (Fl_Choice * orientation : console.m_Orientation)
    EXPECT_EQ(ChoiceItems(orientation), (std::vector<std::string>{ "X", "Y", "Z" }));
  // The placeholder row stays first: the formats start at row 1.
  EXPECT_EQ(ChoiceItems(console.m_InFilePageFormat).size(), 14u);
  // Rows 1 to 13 hold the formats, which with the placeholder at row 0 makes 14 rows.
  EXPECT_STREQ(console.m_InFilePageFormat->menu()[1].label(), "MetaHeader");
  EXPECT_STREQ(console.m_InFilePageFormat->menu()[13].label(), "DWI");
  EXPECT_STREQ(console.m_InFilePageTensorFormat->menu()[2].label(), "TensorNrrd");
  EXPECT_EQ(console.scalarFormatPatterns[2], "raw*");
  EXPECT_EQ(console.scalarFormatPatterns[9], "nii,nii.gz");
  EXPECT_EQ(console.tensorFormatPatterns[1], "nhdr,nrrd");
  // The tensor pattern at index 2 is expected to be empty.
  EXPECT_TRUE(console.tensorFormatPatterns[2].empty());

  // The submenus are reached through the BralokToolGUI class rather than through this console
  // object.
  EXPECT_FALSE(BralokToolGUI::ImageSubMenu->visible());
  EXPECT_FALSE(BralokToolGUI::BasicOpSubMenu->visible());
  EXPECT_FALSE(BralokToolGUI::FilteringSubMenu->visible());
  EXPECT_FALSE(BralokToolGUI::SegmentationSubMenu->visible());
  EXPECT_FALSE(BralokToolGUI::RegistrationSubMenu->visible());
  EXPECT_FALSE(BralokToolGUI::HelpSubMenu->active());
  EXPECT_FALSE(BralokToolGUI::DTIFilterDWIMenuItem->visible());
  EXPECT_FALSE(BralokToolGUI::DTIEstimateTensorMenuItem->visible());
  EXPECT_FALSE(BralokToolGUI::DTIApplyMask->visible());
  EXPECT_FALSE(BralokToolGUI::OpenRawMenuItem->active());
  EXPECT_TRUE(BralokToolGUI::FileSubMenu->visible());

  EXPECT_EQ(console.m_CurrentPanel, console.m_PreferencesPanel);
  EXPECT_EQ(console.m_CurrentDataPanel, console.m_ScalarDataPanel);
  EXPECT_EQ(console.m_TensorConsole->m_ActiveGroup, console.m_PreferencesPanel);
  EXPECT_EQ(console.objectIndex, 0u);
  EXPECT_EQ(console.m_AboutText->buffer()->length() > 0, true);

  // The blank row volumes.
  for (const auto & blank : console.displayImage)
  {
    // Each blank display volume is 128 x 128 x 1 and zero-filled.
    EXPECT_EQ(blank->GetLargestPossibleRegion().GetSize(), (itk::Size<3>{ { 128, 128, 1 } }));
    EXPECT_EQ(blank->GetPixel({ { 5, 5, 0 } }), 0.0f);
  }
  // The overlay starts with no buffered pixels at all.
  EXPECT_EQ(console.imageOverlay->GetBufferedRegion().GetNumberOfPixels(), 0u);
}

TEST(BralokToolConsole, ModuleControllersKeepTheActiveRowOfStartUpAndReadThreads)
{
  BralokToolConsole console;
  // "Threads" shows the toolkit's default; the modules read whatever it shows, the active row is a copy.
  EXPECT_EQ(console.m_Threads->value(), itk::MultiThreaderBase::GetGlobalDefaultNumberOfThreads());
  EXPECT_EQ(console.m_Threads->minimum(), 1.0);
  console.m_Threads->value(7);
  console.activeInput = 2;
  // The modules read the spin box live: once it is set to 7, every one of them reports 7.
  EXPECT_EQ(console.m_SegmentationConsole->Threads(), 7u);
  EXPECT_EQ(console.m_FilteringConsole->Threads(), 7u);
  EXPECT_EQ(console.m_BasicOpConsole->Threads(), 7u);
  EXPECT_EQ(console.m_TensorConsole->Threads(), 7u);
  // activeInput was changed above, but the modules still hold 0, the value copied at start-up.
  EXPECT_EQ(console.m_TensorConsole->m_ActiveInput, 0u);
  EXPECT_EQ(console.m_FilteringConsole->m_ActiveInput, 0u);
  // The vector data and the object index are shared by pointer; the class value and the progress
  // bar are the same widgets.
  EXPECT_EQ(console.m_TensorConsole->m_VectorData, &console.m_VectorData);
  EXPECT_EQ(console.m_TensorConsole->m_ObjectIndex, &console.objectIndex);
  EXPECT_EQ(console.m_SegmentationConsole->m_ClassValue, console.m_ClassValue);
  EXPECT_EQ(console.m_BasicOpConsole->m_ProgressBar, console.m_ProgressBar);
  EXPECT_TRUE(console.m_TensorConsole->visible());
  EXPECT_FALSE(console.m_SegmentationConsole->visible());
  EXPECT_FALSE(console.m_FilteringConsole->visible());
  EXPECT_FALSE(console.m_BasicOpConsole->visible());
}

TEST(BralokToolConsole, WidgetsReachTheirHooks)
{
  RecordingConsole console;
  Fl_Menu_Bar *    menu = console.BralokToolMainMenu;
  struct Case
  {
    std::function<void()> press;
    std::string           expected;
  } cases[] = {
    { [&] { BralokToolGUI::OpenModelMenuItem->do_callback(menu); }, "LoadModel" },
    { [&] { BralokToolGUI::OpenFibersMenuItem->do_callback(menu); }, "LoadFibers" },
    { [&] { BralokToolGUI::SaveMenuItem->do_callback(menu); }, "Save" },
    { [&] { BralokToolGUI::SaveDWIMenuItem->do_callback(menu); }, "SaveDWI" },
    { [&] {
       // LoadOverlay passes the active row as its viewer argument.
       console.activeInput = 2;
       BralokToolGUI::LoadOverlayMenuItem->do_callback(menu);
     },
      "LoadOverlay 2" },
    { [&] { menu->find_item("View/3D")->do_callback(menu); }, "ViewMode3D" },
    { [&] { menu->find_item("View/4x2D")->do_callback(menu); }, "ViewMode4x2D" },
    { [&] { menu->find_item("View/3x2D and 3D")->do_callback(menu); }, "ViewMode3_1" },
    { [&] {
       // 7.9 reaches the hook as slice 7 and -3 as slice 0, so the slider value is truncated, and
       // negatives become zero, before the call.
       console.sliceNumberSlider[1]->value(7.9);
       console.sliceNumberSlider[1]->do_callback();
     },
      "OnSliceChange 7 1" },
    { [&] {
       console.sliceNumberSlider[2]->value(-3);
       console.sliceNumberSlider[2]->do_callback();
     },
      "OnSliceChange 0 2" },
  };
  for (const Case & c : cases)
  {
    console.calls.clear();
    c.press();
    EXPECT_EQ(console.calls, std::vector<std::string>{ c.expected });
  }

  // The scalar "Delete" needs a selected line, and says so without one; it passes the list index.
  console.calls.clear();
  // The button is found by its label among the panel's children.
  Fl_Widget * deleteButton = nullptr;
  for (int i = 0; i < console.m_ScalarDataPanel->children(); ++i)
    if (std::string(console.m_ScalarDataPanel->child(i)->label() ? console.m_ScalarDataPanel->child(i)->label() : "") ==
        "Delete")
      deleteButton = console.m_ScalarDataPanel->child(i);
  ASSERT_NE(deleteButton, nullptr);
  {
    AlertCapture capture;
    // With nothing selected, the callback raises an alert and never reaches DeleteScalar.
    deleteButton->do_callback();
    EXPECT_TRUE(console.calls.empty());
    EXPECT_EQ(capture.alerts,
              std::vector<std::string>{ "No scalar volume selected: select one in the scalar data list" });
  }
  console.m_VectorData.generateNewData(Volume(2), "a");
  console.m_VectorData.generateNewData(Volume(2), "b");
  // Browser rows start at 1: selecting row 2, the second volume "b", reaches the hook as index 1.
  console.m_dataBrowser->select(2);
  deleteButton->do_callback();
  EXPECT_EQ(console.calls, std::vector<std::string>{ "DeleteScalar 1" });
}

TEST(BralokToolConsole, SecondOperationCannotStartWhileOneRuns)
{
  RecordingConsole console;
  // While LoadModel runs, a click on "Save Scalar" delivered by Fl::check() must not start Save.
  console.duringLoadModel = [&] { BralokToolGUI::SaveMenuItem->do_callback(console.BralokToolMainMenu); };
  BralokToolGUI::OpenModelMenuItem->do_callback(console.BralokToolMainMenu);
  EXPECT_EQ(console.calls, std::vector<std::string>{ "LoadModel" });
  BralokToolGUI::SaveMenuItem->do_callback(console.BralokToolMainMenu);
  EXPECT_EQ(console.calls, (std::vector<std::string>{ "LoadModel", "Save" }));
}

TEST(BralokToolConsole, ExceptionFromAnOperationBecomesAnAlertAndLeavesTheWorkspace)
{
  AlertCapture     capture;
  RecordingConsole console;
  console.m_VectorData.generateNewData(Volume(2), "kept");
  // The throw leaves LoadModel mid-operation. The console must turn what() into exactly one alert,
  // keep the existing data and clear the running flag.
  console.duringLoadModel = [] { throw std::runtime_error("cannot read model.vtk"); };
  BralokToolGUI::OpenModelMenuItem->do_callback(console.BralokToolMainMenu);
  ASSERT_EQ(capture.alerts.size(), 1u);
  EXPECT_EQ(capture.alerts[0], "cannot read model.vtk");
  ASSERT_EQ(console.m_VectorData.size(), 1u);
  EXPECT_EQ(console.m_VectorData[0].name, "kept");
  EXPECT_FALSE(kelvix::OperationRunning());
}

TEST(BralokToolConsole, PanelSwitchShowsOnePanelAtATime)
{
  BralokToolConsole console;
  console.m_MainWindow->show();
  // Preferences hides the input/output selector; Demons shows it beside its own panel.
  console.PreferencesMenuItem->do_callback(console.BralokToolMainMenu);
  EXPECT_TRUE(console.m_PreferencesPanel->visible());
  EXPECT_FALSE(console.m_SelectIOGroup->visible());

  console.DemonsMenuItem->do_callback(console.BralokToolMainMenu);
  EXPECT_FALSE(console.m_PreferencesPanel->visible());
  EXPECT_TRUE(console.m_DemonsPanel->visible());
  EXPECT_EQ(console.m_CurrentPanel, console.m_DemonsPanel);
  EXPECT_TRUE(console.m_SelectIOGroup->visible());

  // Twice to the same panel leaves it shown and current.
  console.DemonsMenuItem->do_callback(console.BralokToolMainMenu);
  EXPECT_TRUE(console.m_DemonsPanel->visible());
  EXPECT_EQ(console.m_CurrentPanel, console.m_DemonsPanel);

  console.GradientMenuItem->do_callback(console.BralokToolMainMenu);
  EXPECT_FALSE(console.m_DemonsPanel->visible());
  // The gradient panel belongs to the basic-operations console, and choosing it hides the
  // second-operand choice.
  EXPECT_EQ(console.m_CurrentPanel, console.m_BasicOpConsole->m_GradientGroup);
  EXPECT_FALSE(console.m_Op2->visible());
  console.m_MainWindow->hide();
}

TEST(BralokToolConsole, ProgressOfACompletedOperationFillsTheBar)
{
  BralokToolConsole console;
  auto              filter = itk::MeanImageFilter<ScalarImageType, ScalarImageType>::New();
  filter->SetInput(Volume(24));
  // Four work units produce several progress reports; whatever order they come in, the last one
  // must leave both the counter and the bar at 100.
  filter->SetNumberOfWorkUnits(4);
  filter->AddObserver(itk::ProgressEvent(), console.MakeProgressCommand());
  filter->Update();
  EXPECT_FLOAT_EQ(static_cast<float>(console.m_ProgressCounter->value()), 100.0f);
  EXPECT_FLOAT_EQ(static_cast<float>(console.m_ProgressBar->value()), 100.0f);
}

TEST(BralokToolConsole, EscapeDoesNotCloseTheMainWindowButTheWindowManagerDoes)
{
  BralokToolConsole console;
  console.Show();
  // Fl::check maps the window and handles pending events before the event fields are set by hand.
  Fl::check();
  // FLTK delivers Escape to a window's callback as an unused shortcut.
  Fl::e_number = FL_SHORTCUT;
  Fl::e_keysym = FL_Escape;
  console.m_MainWindow->do_callback();
  EXPECT_TRUE(console.m_MainWindow->shown());

  // FL_CLOSE is the event a window-manager close sends, and this one does hide the window.
  Fl::e_number = FL_CLOSE;
  Fl::e_keysym = 0;
  console.m_MainWindow->do_callback();
  EXPECT_FALSE(console.m_MainWindow->shown());
}
