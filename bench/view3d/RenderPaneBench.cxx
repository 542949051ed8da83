// One render of the three-dimensional pane under Xvfb (software OpenGL: a relative figure for
// later changes): the three slices of a 256x256x128 volume and a bundle of 10,000 tubes, in a
// pane of the main window's size. Run with xvfb-run -a -s '-screen 0 1280x1024x24'.

#include "view3d/Viewer3D.h"

#include <vtkActor.h>
#include <vtkCamera.h>
#include <vtkCellArray.h>
#include <vtkImageData.h>
#include <vtkNew.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkRenderWindowInteractor.h>
#include <vtkRenderer.h>
#include <vtkSmartPointer.h>

#include <FL/Fl.H>
#include <FL/Fl_Window.H>

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

namespace
{
constexpr int kFibres = 10000;
constexpr int kPointsPerFibre = 20;

vtkSmartPointer<vtkImageData>
Volume()
{
  auto image = vtkSmartPointer<vtkImageData>::New();
  image->SetDimensions(256, 256, 128);
  image->AllocateScalars(VTK_FLOAT, 1);
  auto * v = static_cast<float *>(image->GetScalarPointer());
  for (int z = 0; z < 128; ++z)
    for (int y = 0; y < 256; ++y)
      for (int x = 0; x < 256; ++x)
        *v++ = static_cast<float>((x ^ y) + z);
  return image;
}

// Gently curved fibres spread over the volume, 20 points each.
vtkSmartPointer<vtkPolyData>
Bundle()
{
  vtkNew<vtkPoints>    points;
  vtkNew<vtkCellArray> lines;
  points->Allocate(kFibres * kPointsPerFibre);
  for (int f = 0; f < kFibres; ++f)
  {
    const double y0 = 20 + (f % 100) * 2.16;
    const double z0 = 10 + (f / 100) * 1.08;
    lines->InsertNextCell(kPointsPerFibre);
    for (int p = 0; p < kPointsPerFibre; ++p)
    {
      const double x = 20 + p * 11.0;
      lines->InsertCellPoint(points->InsertNextPoint(x, y0 + 6 * std::sin(x / 40.0), z0 + 3 * std::cos(x / 30.0)));
    }
  }
  auto bundle = vtkSmartPointer<vtkPolyData>::New();
  bundle->SetPoints(points);
  bundle->SetLines(lines);
  return bundle;
}

class CountingViewer : public Viewer3D
{
public:
  using Viewer3D::Viewer3D;
  void
  draw() override
  {
    Viewer3D::draw();
    ++draws;
  }
  int draws = 0;
};

struct Pane
{
  Pane()
  {
    window = std::make_unique<Fl_Window>(816, 652, "bench view3d");
    viewer = new CountingViewer(10, 10, 796, 632, "ImageViewer3D");
    window->end();
  }
  void
  Populate()
  {
    for (int axis = 0; axis < 3; ++axis)
    {
      viewer->renderSlice(volume, axis);
    }
    viewer->SelectSlice(0, 128);
    viewer->SelectSlice(1, 128);
    viewer->SelectSlice(2, 64);
    double rgb[3] = { 1, 0.8, 0.2 };
    viewer->renderTracts(bundle, bundleActor, rgb, 0.3);
    viewer->ResetView();
    viewer->GetDefaultCamera()->Azimuth(30);
    viewer->GetDefaultCamera()->Elevation(20);
    viewer->GetDefaultRenderer()->ResetCameraClippingRange();
  }
  void
  Show()
  {
    window->show();
    for (int i = 0; i < 500 && !viewer->GetInteractor()->GetEnabled(); ++i)
    {
      Fl::wait(0.01);
    }
  }
  //! Redraws the pane and returns when FLTK has drawn and swapped it.
  void
  RenderOnce()
  {
    viewer->redraw();
    Fl::flush();
  }

  vtkSmartPointer<vtkImageData> volume = Volume();
  vtkSmartPointer<vtkPolyData>  bundle = Bundle();
  vtkNew<vtkActor>              bundleActor;
  std::unique_ptr<Fl_Window>    window;
  CountingViewer *              viewer = nullptr;
};
} // namespace

// Steady state: the scene is built and uploaded; each frame turns the camera by one degree.
static void
BM_RenderPaneSlicesAndTubes(benchmark::State & state)
{
  Pane pane;
  pane.Populate();
  pane.Show();
  pane.RenderOnce();
  for (auto _ : state)
  {
    pane.viewer->GetDefaultCamera()->Azimuth(1.0);
    pane.RenderOnce();
  }
  state.counters["draws"] = pane.viewer->draws;
  state.counters["triangles"] = kFibres * (kPointsPerFibre - 1) * 3 * 2;
}
BENCHMARK(BM_RenderPaneSlicesAndTubes)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// First render of a freshly populated pane: reslicing the three planes, the tube filter over
// the bundle and the upload to OpenGL are part of it.
static void
BM_FirstRenderPaneSlicesAndTubes(benchmark::State & state)
{
  for (auto _ : state)
  {
    state.PauseTiming();
    auto pane = std::make_unique<Pane>();
    pane->Show();
    pane->RenderOnce();
    state.ResumeTiming();
    pane->Populate();
    pane->RenderOnce();
    state.PauseTiming();
    pane.reset();
    Fl::wait(0.0);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_FirstRenderPaneSlicesAndTubes)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
