// How long the window is blocked by "Normalize" then "Do Tract" on a 128 x 128 x 60 subject made from the
// synthetic atlas by a smooth warp of up to 6 mm: the buttons' callbacks of the shown main window, with
// the tract checks 1, 15 and 29 on, and with all 31, in the "4x2D" layout (the 3-D view hidden) and in
// "3+1" (the 3-D view shown, drawing the new bundles). A press is timed until the window has drawn what
// it changed. Each iteration starts without a whole-volume run, so "Do Tract" tracks the volume;
// "Normalize" always registers. Needs a display (run under Xvfb).
// Run: bench_frame_AtlasTractsBench --benchmark_counters_tabular=true
#include "../../tests/registration/RegistrationFixtures.h"

#include "frame/BralokToolConsole.h"
#include "gui/MainWindowWidgets.h"

#include <FL/Fl.H>
#include <FL/Fl_Check_Button.H>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>

namespace
{
namespace fs = std::filesystem;

struct Desk
{
  std::string                        folder;
  std::string                        previous = fs::current_path().string();
  std::unique_ptr<BralokToolConsole> console;

  Desk()
  {
    std::string pattern = (fs::temp_directory_path() / "kelvix-atlas-bench-XXXXXX").string();
    folder = mkdtemp(&pattern[0]);
    itk::Vector<double, 3> spacing;
    spacing[0] = spacing[1] = 1.8;
    spacing[2] = 2.5;
    const auto atlas = kelvix::registration::MakeSyntheticAtlas(itk::Size<3>{ { 128, 128, 60 } }, spacing);
    kelvix::registration::WriteAtlas(atlas, folder + "/atlas");
    setenv("KELVIX_APPDATA_DIR", (folder + "/atlas/").c_str(), 1);
    // The length files go to the working folder.
    fs::current_path(folder);
    const auto subject = regtest::WarpAtlas(atlas, regtest::SmoothWarp{ { 230.4, 230.4, 150 }, 6.0 });

    console = std::make_unique<BralokToolConsole>();
    console->Show();
    Fl::check();
    DataTensorElementType element;
    element.name = "TENSOR_subject.vtk";
    element.image = subject.tensors;
    console->m_VectorTensorData.push_back(element);
    console->m_tensordataBrowser->value(1);
  }
  ~Desk()
  {
    console->m_MainWindow->hide();
    Fl::check();
    console.reset();
    fs::current_path(previous);
    std::error_code ec;
    fs::remove_all(folder, ec);
  }
};

Desk &
TheDesk()
{
  static Desk desk;
  return desk;
}

// The registration and the tracker write their progress lines; they are not what is timed.
struct Quiet
{
  std::streambuf * out = std::cout.rdbuf(nullptr);
  ~Quiet() { std::cout.rdbuf(out); }
};

Fl_Widget *
Button(Fl_Group * root, const std::string & label)
{
  for (int i = 0; i < root->children(); ++i)
  {
    Fl_Widget * child = root->child(i);
    if (child->label() && label == child->label())
      return child;
    if (Fl_Group * group = child->as_group())
      if (Fl_Widget * found = Button(group, label))
        return found;
  }
  return nullptr;
}

double
Press(Fl_Widget * button)
{
  const auto start = std::chrono::steady_clock::now();
  button->do_callback();
  // What the press left to draw (the 3-D view, when shown, with the new bundles) is part of it.
  Fl::flush();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// range(1): 0 the "4x2D" layout, 1 "3+1".
void
ShowLayout(Desk & desk, const benchmark::State & state)
{
  if (state.range(1) == 0)
    desk.console->ViewMode4x2D();
  else
    desk.console->ViewMode3_1();
  Fl::check();
}

void
BM_NormalizeThenDoTract(benchmark::State & state)
{
  Desk &          desk = TheDesk();
  TensorConsole & dti = *desk.console->m_TensorConsole;
  ShowLayout(desk, state);
  for (int k = 0; k < 31; ++k)
    dti.chk[k]->value(state.range(0) == 31 || k == 0 || k == 14 || k == 28);
  Fl_Widget * normalize = Button(dti.m_TractographyAutoGroup, "Normalize");
  Fl_Widget * doTract = Button(dti.m_TractographyAutoGroup, "Do Tract");
  double      registering = 0, tracking = 0;
  std::size_t bundles = 0;
  for (auto _ : state)
  {
    state.PauseTiming();
    dti.tractography.reset();
    while (!desk.console->m_VectorModelData.empty())
      desk.console->DeleteModel(static_cast<int>(desk.console->m_VectorModelData.size()) - 1);
    Fl::check();
    Quiet quiet;
    state.ResumeTiming();
    registering += Press(normalize);
    tracking += Press(doTract);
    bundles = desk.console->m_VectorModelData.size();
  }
  state.counters["normalize_ms"] = registering / state.iterations();
  state.counters["do_tract_ms"] = tracking / state.iterations();
  state.counters["bundles"] = static_cast<double>(bundles);
}

// "Do Tract" again on the same volume: the registration and the whole-volume run are reused, so this is
// the selection of the tracts and their publishing in the model list and the 3-D view.
void
BM_DoTractAgain(benchmark::State & state)
{
  Desk &          desk = TheDesk();
  TensorConsole & dti = *desk.console->m_TensorConsole;
  ShowLayout(desk, state);
  for (int k = 0; k < 31; ++k)
    dti.chk[k]->value(state.range(0) == 31 || k == 0 || k == 14 || k == 28);
  Fl_Widget * doTract = Button(dti.m_TractographyAutoGroup, "Do Tract");
  {
    Quiet quiet;
    Press(Button(dti.m_TractographyAutoGroup, "Normalize"));
    Press(doTract);
  }
  for (auto _ : state)
  {
    state.PauseTiming();
    while (!desk.console->m_VectorModelData.empty())
      desk.console->DeleteModel(static_cast<int>(desk.console->m_VectorModelData.size()) - 1);
    Fl::check();
    Quiet quiet;
    state.ResumeTiming();
    Press(doTract);
  }
}
} // namespace

BENCHMARK(BM_DoTractAgain)
  ->ArgNames({ "tracts", "view3d" })
  ->ArgsProduct({ { 3, 31 }, { 0, 1 } })
  ->Iterations(3)
  ->Unit(benchmark::kMillisecond)
  ->UseRealTime();
BENCHMARK(BM_NormalizeThenDoTract)
  ->ArgNames({ "tracts", "view3d" })
  ->ArgsProduct({ { 3, 31 }, { 0, 1 } })
  ->Iterations(3)
  ->Unit(benchmark::kMillisecond)
  ->UseRealTime();
