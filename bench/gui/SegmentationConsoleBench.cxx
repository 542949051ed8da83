// How long the segmentation panel blocks the window: each benchmark presses a group's apply button
// (the callback runs the operation to its end on the calling thread, as it does on the user-interface
// thread) and stores the result over an existing "Output" row, so memory stays flat.
// - Threshold, Otsu and k-NN (20 prototypes, k 5) on a 256^3 volume of speckled grey values, with
//   the controller's thread count at 1 (what the main window hands it at start-up) and at 8.
// - The level set on the first slice (a bright disc) at 256^2, the panel's 100 iterations; the
//   toolkit runs it on its default worker threads.
// - The kidney fit (J 50, K 15, 33 slices) on the synthetic kidney of the tests, 128 x 128 x 96.
// No window is shown, so no repaint is counted; the progress display is only remembered.
// Run: bench_gui_SegmentationConsoleBench --benchmark_counters_tabular=true
#include "../../tests/segmentation/KidneyPhantom.h"

#include "gui/ListBinding.h"
#include "gui/SegmentationConsole.h"
#include "segmentation/KidneySegmentation.h"
#include "widgets/OperationGuard.h"
#include "widgets/ProgressBar.h"

#include <FL/Fl_Double_Window.H>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>
#include <string>

namespace
{
ScalarImageType::Pointer
Speckle256()
{
  auto v = ScalarImageType::New();
  v->SetRegions(ScalarImageType::SizeType{ { 256, 256, 256 } });
  v->Allocate();
  std::mt19937                          rng(1);
  std::uniform_real_distribution<float> u(1e-6f, 1.0f);
  float *                               p = v->GetBufferPointer();
  const std::size_t                     n = v->GetLargestPossibleRegion().GetNumberOfPixels();
  for (std::size_t i = 0; i < n; ++i)
  {
    const float mean = (i / 256 / 256) < 128 ? 60.0f : 150.0f;
    p[i] = std::min(255.0f, mean * 0.8f * std::sqrt(-2.0f * std::log(u(rng))));
  }
  return v;
}

ScalarImageType::Pointer
Disc(unsigned n)
{
  auto v = ScalarImageType::New();
  v->SetRegions(ScalarImageType::SizeType{ { n, n, 1 } });
  v->Allocate();
  float * p = v->GetBufferPointer();
  for (unsigned y = 0; y < n; ++y)
    for (unsigned x = 0; x < n; ++x)
      p[y * n + x] = std::hypot(x - n / 2.0, y - n / 2.0) < n / 4.0 ? 100.0f : 0.0f;
  return v;
}

struct Quiet
{
  std::ostringstream sink;
  std::streambuf *   old = std::cout.rdbuf(sink.rdbuf());
  ~Quiet() { std::cout.rdbuf(old); }
};

// The panel wired as the main window wires it, with the input at row 0 and the output over row 1.
struct Panel
{
  VolumesContainer<DataElementType> volumes;
  Fl_Double_Window                  window{ 420, 760 };
  Fl_Choice *                       input1;
  Fl_Choice *                       output;
  fltk::ProgressBar *               bar;
  Fl_Value_Output *                 percent;
  SegmentationConsole *             console;
  std::string                       alert;
  kelvix::AlertHandler              previous;

  Panel(ScalarImageType::Pointer input, int threads)
  {
    window.begin();
    input1 = new Fl_Choice(60, 10, 150, 20);
    output = new Fl_Choice(260, 10, 150, 20);
    bar = new fltk::ProgressBar(5, 100, 300, 15);
    percent = new Fl_Value_Output(310, 100, 50, 15);
    console = new SegmentationConsole(5, 388, 400, 347);
    window.end();
    output->add("New");
    addChoice(volumes, output);
    addChoice(volumes, input1);
    for (const char * name : { "input", "result" })
    {
      DataElementType e;
      e.name = name;
      e.image = input;
      volumes.push_back(e);
    }
    input1->value(0);
    output->value(2);
    console->SetDestino(output);
    console->SetOp1(input1);
    console->SetVectorData(&volumes);
    console->SetThreads(threads);
    console->SetProgressSliders(bar);
    console->SetProgressCounter(percent);
    previous = kelvix::SetAlertHandler([this](const std::string & m) { alert = m; });
  }
  ~Panel() { kelvix::SetAlertHandler(previous); }

  void
  Press(benchmark::State & state, Fl_Widget * button)
  {
    for (auto _ : state)
    {
      Quiet quiet;
      button->do_callback();
      if (!alert.empty())
      {
        state.SkipWithError(alert.c_str());
        break;
      }
    }
  }
};

ScalarImageType::Pointer &
Volume256()
{
  static ScalarImageType::Pointer v = Speckle256();
  return v;
}

void
Voxels256(benchmark::State & state)
{
  state.counters["ns/voxel"] =
    benchmark::Counter(256.0 * 256 * 256, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void
BM_Threshold(benchmark::State & state)
{
  Panel panel(Volume256(), static_cast<int>(state.range(0)));
  panel.console->m_ThresholdAbove->value(120);
  panel.console->m_ThresholdBelow->value(40);
  panel.Press(state, panel.console->m_ThresholdApply);
  Voxels256(state);
}
BENCHMARK(BM_Threshold)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

void
BM_Otsu(benchmark::State & state)
{
  Panel panel(Volume256(), static_cast<int>(state.range(0)));
  panel.Press(state, panel.console->m_OtsuButton);
  Voxels256(state);
}
BENCHMARK(BM_Otsu)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

void
BM_Knn(benchmark::State & state)
{
  {
    std::ofstream f("bench_panel_prototypes.txt");
    for (int i = 0; i < 20; ++i)
      f << "0 0 0 " << (i * 13) % 256 << ' ' << i % 4 << '\n';
  }
  Panel panel(Volume256(), static_cast<int>(state.range(0)));
  panel.console->KNN_FilePageBrowser->value("bench_panel_prototypes.txt");
  panel.console->KNN_FilePageBrowser->do_callback();
  panel.Press(state, panel.console->m_KNNApply);
  Voxels256(state);
}
BENCHMARK(BM_Knn)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

void
BM_LevelSet(benchmark::State & state)
{
  const unsigned n = static_cast<unsigned>(state.range(0));
  Panel          panel(Disc(n), 1);
  panel.console->m_LowerThreshold->value(50);
  panel.console->m_UpperThreshold->value(150);
  panel.console->m_CenterX->value(n / 2);
  panel.console->m_CenterY->value(n / 2);
  panel.Press(state, panel.console->m_LevelSetsApply);
}
BENCHMARK(BM_LevelSet)->Arg(256)->Unit(benchmark::kMillisecond)->UseRealTime();

void
BM_KidneyFit(benchmark::State & state)
{
  const KidneyPhantom::Ellipsoid truth;
  KidneyPhantom::WriteMarks("bench_panel.Punt.vtk", KidneyPhantom::Marks(truth, 24, 0.75, 1.25));
  Panel panel(KidneyPhantom::MakeVolume(truth, 7), 1);
  panel.console->fileChooser = [](const char *, const char *) { return std::string("bench_panel"); };
  panel.console->m_MRFExplore->do_callback();
  panel.Press(state, panel.console->m_MRFApply);
  state.counters["slices"] = panel.console->GetKidney().GetPlantilla()->GetP();
}
BENCHMARK(BM_KidneyFit)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();
} // namespace
