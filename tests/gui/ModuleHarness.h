// What the module controllers see of the main window, built on its own: the "Select input-output:"
// group with "Input 1", "Input 2" and "Output" bound to a scalar list, the progress bar and its
// percentage output, wired to a controller as the main controller wires it. A group of the panel is
// shown as the main window's switch shows it. Also: alert capture, scratch folders, small volumes.
#ifndef KELVIX_TESTS_GUI_MODULEHARNESS_H
#define KELVIX_TESTS_GUI_MODULEHARNESS_H

#include <gtest/gtest.h>

#include "gui/ListBinding.h"
#include "widgets/OperationGuard.h"
#include "widgets/ProgressBar.h"
#include "widgets/UserInterfaceThread.h"
#include "workspace/DataElements.h"
#include "workspace/VolumesContainer.h"

#include "../testing/PanelWidgets.h"
#include "../testing/TestSupport.h"

#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Value_Output.H>
#include <itkImageRegionIteratorWithIndex.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

namespace harness
{
namespace fs = std::filesystem;

struct AlertCapture
{
  std::vector<std::string> alerts;
  std::function<void()>    onAlert; // runs inside the alert, while the operation is still on its way
  kelvix::AlertHandler     previous;
  AlertCapture()
  {
    previous = kelvix::SetAlertHandler([this](const std::string & m) {
      alerts.push_back(m);
      if (onAlert)
        onAlert();
    });
  }
  ~AlertCapture() { kelvix::SetAlertHandler(previous); }
  bool
  LastContains(const std::string & text) const
  {
    return !alerts.empty() && alerts.back().find(text) != std::string::npos;
  }
};

// A scratch folder that is the working folder while the object lives.
struct ScratchWorkingFolder
{
  kelvixtest::ScratchDir    dir{ "kelvix-modules" };
  kelvixtest::WorkingFolder working{ dir.path };
};

// A volume of the given size whose voxel at index (x, y, z) holds value(x, y, z).
inline ScalarImageType::Pointer
Volume(itk::Size<3>                                size,
       const std::function<float(int, int, int)> & value,
       itk::Point<double, 3>                       origin = itk::Point<double, 3>(0.0),
       itk::Vector<double, 3>                      spacing = itk::Vector<double, 3>(1.0))
{
  auto image = ScalarImageType::New();
  image->SetRegions(ScalarImageType::RegionType(size));
  image->SetOrigin(origin);
  image->SetSpacing(spacing);
  image->Allocate();
  itk::ImageRegionIteratorWithIndex<ScalarImageType> it(image, image->GetLargestPossibleRegion());
  for (; !it.IsAtEnd(); ++it)
  {
    const auto i = it.GetIndex();
    it.Set(value(static_cast<int>(i[0]), static_cast<int>(i[1]), static_cast<int>(i[2])));
  }
  return image;
}

inline std::vector<float>
Voxels(const ScalarImageType * image)
{
  const std::size_t n = image->GetLargestPossibleRegion().GetNumberOfPixels();
  return std::vector<float>(image->GetBufferPointer(), image->GetBufferPointer() + n);
}

using kelvixtest::ButtonWith;

// A window that can look at what it has just drawn, before it reaches the screen, where another
// test's window may cover it.
struct HarnessWindow : Fl_Double_Window
{
  using Fl_Double_Window::Fl_Double_Window;
  std::function<void()> afterDraw;
  void
  draw() override
  {
    Fl_Double_Window::draw();
    if (afterDraw)
      afterDraw();
  }
};

template<class TConsole>
struct ModuleHarness
{
  VolumesContainer<DataElementType> volumes;
  HarnessWindow *                   window;
  Fl_Group *                        selectIO;
  Fl_Choice *                       op1;
  Fl_Choice *                       op2;
  Fl_Choice *                       destino;
  fltk::ProgressBar *               bar;
  Fl_Value_Output *                 counter;
  TConsole *                        console;
  unsigned int                      activeInput = 0;

  explicit ModuleHarness(int threads = 1)
  {
    kelvix::MarkUserInterfaceThread();
    window = new HarnessWindow(0, 0, 420, 780, "Module harness");
    console = new TConsole(5, 388, 400, 347);
    console->hide();
    selectIO = new Fl_Group(19, 436, 366, 46, "Select input-output:");
    op1 = new Fl_Choice(32, 449, 97, 25, "Input 1");
    op2 = new Fl_Choice(168, 449, 97, 25, "Input 2");
    destino = new Fl_Choice(310, 449, 72, 25, "Output");
    selectIO->end();
    selectIO->hide();
    bar = new fltk::ProgressBar(10, 745, 300, 20);
    counter = new Fl_Value_Output(320, 745, 60, 20);
    window->end();

    destino->add("New");
    addChoice(volumes, op1);
    addChoice(volumes, op2);
    addChoice(volumes, destino);
    destino->value(0);

    console->SetActiveInput(activeInput);
    console->SetDestino(destino);
    console->SetOp1(op1);
    console->SetOp2(op2);
    console->SetVectorData(&volumes);
    console->SetConfigIO(selectIO);
    console->SetThreads(threads);
    console->SetProgressSliders(bar);
    console->SetProgressCounter(counter);
    console->Show();
  }
  ~ModuleHarness()
  {
    window->hide();
    delete window;
  }
  ModuleHarness(const ModuleHarness &) = delete;
  ModuleHarness &
  operator=(const ModuleHarness &) = delete;

  void
  Add(const std::string & name, ScalarImageType::Pointer image)
  {
    volumes.generateNewData(image, name.c_str());
  }

  // As the main window's switch does: the controller group with one of its groups, the
  // "Select input-output:" group, and "Input 2" hidden for a one-input operation.
  void
  ShowGroup(Fl_Group * group, bool input2Shown)
  {
    window->show();
    console->show();
    group->show();
    selectIO->show();
    if (input2Shown)
      op2->show();
    else
      op2->hide();
    Fl::check();
  }

  // Chooses "Input 1", "Input 2" (volume rows; -1 for none) and "Output" (0 "New", k + 1 volume k).
  void
  Choose(int input1, int input2, int output)
  {
    op1->value(input1);
    op2->value(input2);
    destino->value(output);
  }
};
} // namespace harness

#endif
