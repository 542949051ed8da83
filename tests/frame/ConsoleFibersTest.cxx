// Fibre tractography from the window, as a user walks it: a tensor volume opened through the tensor
// road, regions painted on a slice with the tractography panel's ROI controls, bundles made with its
// buttons and then cut, trimmed, coloured and measured from the fibre panels. Results are read back
// from the model list, the bundles' poly data, the measure files and the 3-D view's pixels.
#include "ConsoleFilesFixtures.h"
#include "View3DFrames.h"
#include "../testing/PanelWidgets.h"
#include "../testing/StreamCapture.h"

#include "formats/itkKelvixImageIOFactory.h"
#include "tractography/WholeVolumeTractography.h"
#include "workspace/TensorFiles.h"

#include <itkImageFileReader.h>

#include <FL/Fl_Counter.H>
#include <FL/Fl_Check_Button.H>
#include <FL/fl_draw.H>
#include <vtkActor.h>
#include <vtkCallbackCommand.h>
#include <vtkCamera.h>
#include <vtkRenderWindow.h>
#include <vtkCellArray.h>
#include <vtkDataArray.h>
#include <vtkImagePlaneWidget.h>
#include <vtkMapper.h>
#include <vtkPointData.h>
#include <vtkPolyData.h>
#include <vtkProperty.h>
#include <vtkRenderer.h>
#include <vtkSphereSource.h>
#include <vtkNew.h>

#include "../testing/ServerClicks.h"

#include <unistd.h>

#include <array>
#include <chrono>
#include <cmath>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>

using namespace roads;

namespace
{
// ---- A tensor field with two straight bundles along x

TensorImageType::PixelType
Tensor(double l1, double l2)
{
  // Eigenvalue l1 along x, l2 across: FA about 0.80 for white matter, 0 for l1 = l2.
  return TensorImageType::PixelType(float(l1), 0.0f, 0.0f, float(l2), 0.0f, float(l2));
}

// 40 x 24 x 12 voxels of 1 mm from the origin (-10, 5, 0). Bundle A runs along x at y 4..6,
// bundle B at y 14..16, both over x 3..36 and z 4..7; the rest is isotropic.
struct TwoBundles
{
  static constexpr long   NX = 40, NY = 24, NZ = 12, X0 = 3, X1 = 36, Z0 = 4, Z1 = 7;
  static constexpr double OX = -10, OY = 5, OZ = 0;
  static bool
  InA(long y)
  {
    return y >= 4 && y <= 6;
  }
  static bool
  InB(long y)
  {
    return y >= 14 && y <= 16;
  }

  static TensorImageType::Pointer
  Make()
  {
    auto image = TensorImageType::New();
    image->SetRegions(itk::Size<3>{ { NX, NY, NZ } });
    itk::Point<double, 3> origin;
    origin[0] = OX;
    origin[1] = OY;
    origin[2] = OZ;
    image->SetOrigin(origin);
    image->Allocate();
    for (long z = 0; z < NZ; ++z)
      for (long y = 0; y < NY; ++y)
        for (long x = 0; x < NX; ++x)
        {
          const bool fibre = x >= X0 && x <= X1 && z >= Z0 && z <= Z1 && (InA(y) || InB(y));
          image->SetPixel({ { x, y, z } }, fibre ? Tensor(1.7e-3, 0.3e-3) : Tensor(0.8e-3, 0.8e-3));
        }
    return image;
  }
};

// Voxel index of a world coordinate along an axis of the phantom (1 mm voxels).
long
VoxelX(double x)
{
  return std::lround(x - TwoBundles::OX);
}
long
VoxelY(double y)
{
  return std::lround(y - TwoBundles::OY);
}

// ---- Reading bundles

struct Fibre
{
  std::vector<std::array<double, 3>> points;
};

std::vector<Fibre>
Fibres(vtkPolyData * bundle)
{
  std::vector<Fibre> fibres;
  vtkCellArray *     lines = bundle->GetLines();
  lines->InitTraversal();
  vtkIdType         n = 0;
  const vtkIdType * ids = nullptr;
  while (lines->GetNextCell(n, ids))
  {
    Fibre f;
    for (vtkIdType j = 0; j < n; ++j)
    {
      std::array<double, 3> p;
      bundle->GetPoint(ids[j], p.data());
      f.points.push_back(p);
    }
    fibres.push_back(f);
  }
  return fibres;
}

// ---- Widgets

// Buttons by their labels; groups labelled like one of their buttons are passed over.
Fl_Widget *
Find(Fl_Group * root, const std::string & label)
{
  return kelvixtest::Find(root, label, kelvixtest::Labelled::NotGroup);
}

void
Press(Fl_Group * root, const std::string & label)
{
  kelvixtest::Press(root, label, kelvixtest::Labelled::NotGroup);
}

// A click on a check button: the toolkit toggles it, then calls back.
void
Click(Fl_Check_Button * check)
{
  check->value(!check->value());
  check->do_callback();
}

// ---- The screen

using ColourTest = std::function<bool(int r, int g, int b)>;
bool
Red(int r, int g, int b)
{
  return r > 90 && g < 40 && b < 40;
}
bool
SeaBlue(int r, int g, int b)
{
  return b > 90 && r < b / 2 && g < b / 2;
}

// Pixels of `rgb` (an area of width w) passing `test`, in the square of half-size `radius` around
// display position (x, y) counted from the bottom left as VTK does; the whole area for radius < 0.
int
Count(const std::vector<unsigned char> & rgb,
      int                                w,
      int                                h,
      const ColourTest &                 test,
      int                                x = 0,
      int                                y = 0,
      int                                radius = -1)
{
  int count = 0;
  for (int row = 0; row < h; ++row)
    for (int col = 0; col < w; ++col)
    {
      if (radius >= 0 && (std::abs(col - x) > radius || std::abs((h - 1 - row) - y) > radius))
        continue;
      const std::size_t i = 3 * (static_cast<std::size_t>(row) * w + col);
      if (test(rgb[i], rgb[i + 1], rgb[i + 2]))
        ++count;
    }
  return count;
}

// ---- The workstation with the phantom open

struct FibreDesk : View3DFrames
{
  ScratchDir   dir;
  AlertCapture alerts;
  // The fixed-name files ("Profile.txt", "longitudFibras*.txt") go to the working folder.
  kelvixtest::WorkingFolder        working{ dir.path };
  std::unique_ptr<ScriptedConsole> console;

  FibreDesk()
  {
    console = std::make_unique<ScriptedConsole>();
    console->Show();
    Fl::check();
    CountFrames(*console);
    kelvix::WriteTensorAsSymmetric(TwoBundles::Make(), dir / "phantom.vtk");
    OpenPhantom();
  }
  ~FibreDesk()
  {
    console->m_MainWindow->hide();
    Fl::check();
    console.reset();
  }

  TensorConsole &
  dti()
  {
    return *console->m_TensorConsole;
  }

  // "Open tensor...", the phantom's file chosen with "Explore...", then "Ok": a new tensor volume.
  void
  OpenPhantom()
  {
    console->BralokToolMainMenu->picked(BralokToolGUI::OpenTensorMenuItem);
    console->answers = { dir / "phantom.vtk" };
    Press(console->m_TensorInputWindow, "&Explore...");
    Press(console->m_TensorInputWindow, "Ok");
  }

  // Paints with the tractography panel's "class" and "radius" and a left click on the first grey
  // viewer at voxel (x, y) of the slice it shows.
  void
  Paint(int label, int radius, long x, long y)
  {
    dti().m_RoiClass->value(label);
    dti().m_RoiClass->do_callback();
    dti().m_RoiRadius->value(radius);
    dti().m_RoiRadius->do_callback();
    GreyViewerType * viewer = console->m_ImageViewer[0];
    ASSERT_EQ(viewer->m_Orientation, 2u);
    paintedSlice = long(viewer->GetNumSlices());
    for (int ey = 0; ey < viewer->h(); ++ey)
      for (int ex = 0; ex < viewer->w(); ++ex)
      {
        float p[3];
        viewer->WindowToVoxel(ex, ey, p);
        if (long(p[0]) == x && long(p[1]) == y)
        {
          Fl::e_x = ex;
          Fl::e_y = ey;
          Fl::e_keysym = FL_Button + FL_LEFT_MOUSE;
          viewer->handle(FL_PUSH);
          return;
        }
      }
    FAIL() << "no window position shows voxel " << x << ", " << y;
  }

  // The axial slice of the last Paint (the one the first grey viewer showed).
  long
  Slice() const
  {
    return paintedSlice;
  }
  long paintedSlice = -1;

  std::size_t
  Labelled(unsigned char label) const
  {
    const OverlayImageType * overlay = console->imageOverlay;
    const std::size_t        n = overlay->GetBufferedRegion().GetNumberOfPixels();
    return static_cast<std::size_t>(std::count(overlay->GetBufferPointer(), overlay->GetBufferPointer() + n, label));
  }

  vtkPolyData *
  Bundle(std::size_t i)
  {
    return console->m_VectorModelData[i].polyData;
  }
  vtkActor *
  Actor(std::size_t i)
  {
    return console->m_VectorModelData[i].actor;
  }

  std::vector<unsigned char>
  View()
  {
    return ScreenRGB(console->m_MainWindow, console->m_Viewer3D);
  }
  // Redraws and reads the view until `shows` holds for the picture or a minute has passed;
  // returns the last picture.
  std::vector<unsigned char>
  ViewWhen(const std::function<bool(const std::vector<unsigned char> &)> & shows)
  {
    std::vector<unsigned char> rgb;
    WaitUntil([&] {
      Draw();
      rgb = View();
      return shows(rgb);
    });
    return rgb;
  }
  int
  ViewW() const
  {
    return console->m_Viewer3D->w();
  }
  int
  ViewH() const
  {
    return console->m_Viewer3D->h();
  }
  std::array<int, 2>
  Project(double x, double y, double z)
  {
    vtkRenderer * renderer = console->m_Viewer3D->GetDefaultRenderer();
    renderer->SetWorldPoint(x, y, z, 1.0);
    renderer->WorldToDisplay();
    const double * d = renderer->GetDisplayPoint();
    return { int(std::lround(d[0])), int(std::lround(d[1])) };
  }
};

// What the measures sub-panel's "Save file" does after its chooser answered `name` ("" = cancelled).
void
SaveFile(TensorConsole & dti, const std::string & name)
{
  dti.m_FileName = name;
  kelvix::RunOperation([&] { dti.ComputeFiberMeasures(true); });
}

// The check of the measures sub-panel's "Fibers" group labelled `label`. Until that sub-panel holds
// its widgets, a stand-in group with the checks it will hold is made in it.
Fl_Check_Button *
FibersCheck(TensorConsole & dti, const char * label)
{
  Fl_Group *                      fibers = nullptr;
  std::function<void(Fl_Group *)> find = [&](Fl_Group * g) {
    for (int i = 0; i < g->children() && !fibers; ++i)
      if (Fl_Group * child = g->child(i)->as_group())
      {
        if (child->label() && std::string(child->label()) == "Fibers")
          fibers = child;
        else
          find(child);
      }
  };
  find(dti.m_MeasuresGroup);
  if (!fibers)
  {
    dti.m_MeasuresGroup->begin();
    fibers = new Fl_Group(14, 592, 385, 123, "Fibers");
    for (const char * name :
         { "FA", "RA", "MD", "Length", "Eigenvalues", "Geometric Coefficients", "Tensor Components" })
    {
      auto * check = new Fl_Check_Button(20, 604, 46, 16);
      check->copy_label(name);
      check->value(std::string(name) == "FA" || std::string(name) == "Length");
    }
    fibers->end();
    dti.m_MeasuresGroup->end();
  }
  for (int i = 0; i < fibers->children(); ++i)
    if (fibers->child(i)->label() && std::string(fibers->child(i)->label()) == label)
      return dynamic_cast<Fl_Check_Button *>(fibers->child(i));
  return nullptr;
}
} // namespace

TEST(ConsoleFibers, PaintedRegionGivesABundleInTheModelListAndTheViewInTheSeedColour)
{
  FibreDesk         desk;
  ScriptedConsole & c = *desk.console;
  TensorConsole &   dti = desk.dti();
  ASSERT_EQ(BrowserLines(c.m_tensordataBrowser), std::vector<std::string>{ "TENSOR_phantom.vtk" });
  ASSERT_EQ(c.m_tensordataBrowser->value(), 1);
  EXPECT_TRUE(dti.m_TractographyGroup->visible());

  // Label 1 in a disc of radius 1 around (8, 5) on the slice shown: five voxels of bundle A.
  desk.Paint(1, 1, 8, 5);
  EXPECT_EQ(desk.Labelled(1), 5u);
  desk.ShowView();
  EXPECT_EQ(Count(desk.View(), desk.ViewW(), desk.ViewH(), Red), 0);
  dti.RungeKuttaButton->do_callback();
  ASSERT_TRUE(desk.alerts.alerts.empty()) << desk.alerts.alerts[0];

  EXPECT_EQ(BrowserLines(c.m_modeldataBrowser), std::vector<std::string>{ "Streamline 0 TENSOR_phantom.vtk" });
  ASSERT_EQ(c.m_VectorModelData.size(), 1u);
  EXPECT_EQ(c.m_VectorModelData[0].kind, MODEL_FIBERS);
  // One fibre per seed, each along the whole bundle (33 mm between the end voxels) and no longer.
  const auto fibres = Fibres(desk.Bundle(0));
  ASSERT_EQ(fibres.size(), 5u);
  std::set<long> ys;
  for (const Fibre & f : fibres)
  {
    double lo = 1e9, hi = -1e9;
    for (const auto & p : f.points)
    {
      lo = std::min(lo, p[0]);
      hi = std::max(hi, p[0]);
      EXPECT_TRUE(TwoBundles::InA(VoxelY(p[1])));
      EXPECT_NEAR(p[2], double(desk.Slice()), 1e-6);
    }
    EXPECT_LE(VoxelX(lo), TwoBundles::X0 + 1);
    EXPECT_GE(VoxelX(hi), TwoBundles::X1 - 1);
    // Never longer than the bundle's voxels reach (from the near face of voxel 3 to the far face of 36).
    EXPECT_LE(hi - lo, double(TwoBundles::X1 - TwoBundles::X0 + 1));
    ys.insert(VoxelY(f.points[0][1]));
  }
  EXPECT_EQ(ys, (std::set<long>{ 4, 5, 6 }));
  // "FA" is the colour type at start: every point carries the FA of its voxel (0.8 on the bundle).
  vtkDataArray * fa = desk.Bundle(0)->GetPointData()->GetScalars();
  ASSERT_NE(fa, nullptr);
  ASSERT_EQ(fa->GetNumberOfTuples(), desk.Bundle(0)->GetNumberOfPoints());
  EXPECT_NEAR(fa->GetTuple1(0), 0.8, 0.01);

  // Label 1 is red; the view shows the bundle in red.
  EXPECT_DOUBLE_EQ(dti.m_FiberR->value(), 1.0);
  EXPECT_DOUBLE_EQ(dti.m_FiberG->value(), 0.0);
  double colour[3];
  desk.Actor(0)->GetProperty()->GetColor(colour);
  EXPECT_EQ(std::vector<double>(colour, colour + 3), (std::vector<double>{ 1, 0, 0 }));
  desk.ShowView();
  const auto red = [&](const std::vector<unsigned char> & v) {
    return Count(v, desk.ViewW(), desk.ViewH(), Red) > 100;
  };
  EXPECT_TRUE(red(desk.ViewWhen(red)));

  // A second run marks the fibre-visit image with the next bundle number + 1.
  dti.RungeKuttaButton->do_callback();
  ASSERT_EQ(c.m_VectorModelData.size(), 2u);
  EXPECT_EQ(dti.fiberVisitImage->GetPixel({ { 20, 5, desk.Slice() } }), 2);
  EXPECT_EQ(dti.fiberVisitImage->GetPixel({ { 20, 15, desk.Slice() } }), 0);
}

TEST(ConsoleFibers, WholeVolumeRunThenAndOfTwoRegionsKeepsOnlyFibresThroughBoth)
{
  FibreDesk         desk;
  ScriptedConsole & c = *desk.console;
  TensorConsole &   dti = desk.dti();
  // Region 1 across both bundles near their start, region 2 on bundle A near its end.
  desk.Paint(1, 1, 8, 5);
  desk.Paint(1, 1, 8, 15);
  desk.Paint(2, 1, 30, 5);
  ASSERT_EQ(desk.Labelled(1), 10u);
  ASSERT_EQ(desk.Labelled(2), 5u);

  // "Auto Select" of tract 2 first runs the whole volume, then takes the fibres of label 2.
  Click(dti.chk[1]);
  Press(dti.m_TractographyAutoGroup, "Auto Select");
  ASSERT_TRUE(desk.alerts.alerts.empty()) << desk.alerts.alerts[0];
  ASSERT_NE(dti.tractography, nullptr);
  const auto * firstRun = dti.tractography.get();
  ASSERT_EQ(c.m_VectorModelData.size(), 1u);
  std::set<long> label2;
  for (const Fibre & f : Fibres(desk.Bundle(0)))
    label2.insert(VoxelY(f.points[0][1]));
  EXPECT_EQ(label2, (std::set<long>{ 4, 5, 6 }));
  // A second one reuses that run; "Brute force" replaces it.
  Press(dti.m_TractographyAutoGroup, "Auto Select");
  EXPECT_EQ(dti.tractography.get(), firstRun);
  dti.RungeKuttaButtonAll->do_callback();
  ASSERT_TRUE(desk.alerts.alerts.empty()) << desk.alerts.alerts[0];
  EXPECT_NE(dti.tractography.get(), firstRun);
  c.m_VectorModelData.erase(1);
  c.m_VectorModelData.erase(0);

  dti.m_Roi1->value(1);
  dti.m_Roi2->value(2);
  dti.m_RoiNot->value(3);
  Fl_Widget * logic = Find(dti.m_TractographyGroup, "Tract. Logic");
  ASSERT_NE(logic, nullptr);
  logic->do_callback();
  ASSERT_TRUE(desk.alerts.alerts.empty()) << desk.alerts.alerts[0];
  ASSERT_EQ(c.m_VectorModelData.size(), 1u);
  EXPECT_EQ(c.m_VectorModelData[0].name, "Streamline 0 TENSOR_phantom.vtk");
  // Through both regions: the three fibres of bundle A on the painted slice, each once.
  std::multiset<long> both;
  for (const Fibre & f : Fibres(desk.Bundle(0)))
  {
    both.insert(VoxelY(f.points[0][1]));
    EXPECT_NEAR(f.points[0][2], double(desk.Slice()), 1e-6);
  }
  EXPECT_EQ(both, (std::multiset<long>{ 4, 5, 6 }));

  // "Tract. OR" takes every labelled voxel: bundle B's fibres too, and the length file of label -1.
  dti.SelectFibers->do_callback();
  ASSERT_TRUE(desk.alerts.alerts.empty()) << desk.alerts.alerts[0];
  std::set<long> any;
  for (const Fibre & f : Fibres(desk.Bundle(1)))
    any.insert(VoxelY(f.points[0][1]));
  EXPECT_EQ(any, (std::set<long>{ 4, 5, 6, 14, 15, 16 }));
  const std::string length = ReadFile(desk.dir / "longitudFibras-2.txt");
  ASSERT_EQ(length.rfind("tracto: -2 tamano :", 0), 0u) << length;
  const double mean = std::stod(length.substr(std::string("tracto: -2 tamano :").size()));
  EXPECT_GT(mean, 30.0);
  EXPECT_LE(mean, 34.0);
  EXPECT_EQ(length.back(), '\n');

  // NOT: with region 2 excluded nothing crosses region 1 and 2 and avoids 2; the panel's own entries
  // (1, 1, NOT 1) select nothing either. Each says so and adds no empty bundle.
  const struct
  {
    int         roi1, roi2, roiNot;
    std::string says;
  } empty[] = {
    { 1,
      2,
      2,
      "No fibre joins region 1 and region 2 without crossing an excluded region (the NOT region 2 is one of "
      "the two): no bundle added" },
    { 1,
      1,
      1,
      "No fibre joins region 1 and region 1 without crossing an excluded region (the NOT region 1 is one of "
      "the two): no bundle added" },
  };
  for (const auto & k : empty)
  {
    dti.m_Roi1->value(k.roi1);
    dti.m_Roi2->value(k.roi2);
    dti.m_RoiNot->value(k.roiNot);
    logic->do_callback();
    EXPECT_EQ(desk.alerts.Take(), std::vector<std::string>{ k.says });
    EXPECT_EQ(c.m_VectorModelData.size(), 2u);
  }

  // The run went with the volume it tracked: the same file opened again is a new study, tracked anew.
  desk.OpenPhantom();
  EXPECT_EQ(dti.tractography, nullptr);
  desk.Paint(1, 1, 8, 5);
  dti.SelectFibers->do_callback();
  ASSERT_EQ(desk.alerts.alerts.size(), 1u);
  EXPECT_NE(desk.alerts.alerts[0].find("Brute force"), std::string::npos) << desk.alerts.alerts[0];
  EXPECT_TRUE(c.m_VectorModelData.empty());
  // Within a study, the run belongs to the volume it tracked too: another tensor volume of the list is
  // refused.
  desk.alerts.Take();
  dti.RungeKuttaButtonAll->do_callback();
  ASSERT_TRUE(desk.alerts.alerts.empty()) << desk.alerts.alerts[0];
  c.AppendTensor(TwoBundles::Make(), "another");
  c.m_tensordataBrowser->value(2);
  dti.SelectFibers->do_callback();
  ASSERT_EQ(desk.alerts.alerts.size(), 1u);
  EXPECT_NE(desk.alerts.alerts[0].find("another tensor volume"), std::string::npos) << desk.alerts.alerts[0];
  EXPECT_TRUE(c.m_VectorModelData.empty());
}

TEST(ConsoleFibers, CutTrimsAndColourModesChangeTheBundleShown)
{
  FibreDesk         desk;
  ScriptedConsole & c = *desk.console;
  TensorConsole &   dti = desk.dti();
  desk.Paint(1, 1, 8, 5);
  dti.RungeKuttaButton->do_callback();
  ASSERT_EQ(c.m_VectorModelData.size(), 1u);
  c.m_modeldataBrowser->value(1);
  desk.ShowView();
  const int  w = desk.ViewW(), h = desk.ViewH();
  const auto left = desk.Project(TwoBundles::OX + 8, TwoBundles::OY + 5, double(desk.Slice()));
  const auto right = desk.Project(TwoBundles::OX + 30, TwoBundles::OY + 5, double(desk.Slice()));
  const auto redAt = [&](const std::array<int, 2> & at) {
    return [&, at](const std::vector<unsigned char> & v) { return Count(v, w, h, Red, at[0], at[1], 4) > 0; };
  };
  const auto bothEnds = [&](const std::vector<unsigned char> & v) { return redAt(left)(v) && redAt(right)(v); };
  ASSERT_TRUE(bothEnds(desk.ViewWhen(bothEnds)));

  // "Project" (DTI menu) writes the bundle into the overlay with its model line as the label.
  const std::size_t painted = desk.Labelled(1);
  c.ProjectAction();
  EXPECT_EQ(c.imageOverlay->GetPixel({ { 20, 5, desk.Slice() } }), 1);
  EXPECT_GT(desk.Labelled(1), painted);

  // "Sag R" of the edit panel at sagittal slice 20 keeps the points at x index 20 and above.
  c.SwitchPanel(c.m_DTIFibersEditPanel, SelectorInput2HiddenThenHidden);
  c.sliceSagital3D->bounds(0, 40);
  c.sliceSagital3D->value(20);
  Press(c.m_DTIFibersEditPanel, "Sag R");
  ASSERT_TRUE(desk.alerts.alerts.empty()) << desk.alerts.alerts[0];
  const auto cut = Fibres(desk.Bundle(0));
  ASSERT_EQ(cut.size(), 5u);
  for (const Fibre & f : cut)
    for (const auto & p : f.points)
      EXPECT_GE(VoxelX(p[0]), 20);
  const auto rightOnly = [&](const std::vector<unsigned char> & v) { return !redAt(left)(v) && redAt(right)(v); };
  EXPECT_TRUE(rightOnly(desk.ViewWhen(rightOnly)));

  // A surface model is clipped by the 3-D view's sagittal plane instead: what stays lies on the
  // side its normal points to.
  auto sphere = vtkSmartPointer<vtkSphereSource>::New();
  sphere->SetCenter(c.m_Viewer3D->m_SliceWidgetX->GetOrigin());
  sphere->SetRadius(5);
  sphere->Update();
  auto surface = vtkSmartPointer<vtkPolyData>::New();
  surface->DeepCopy(sphere->GetOutput());
  c.AppendModel(surface, "sphere", MODEL_SURFACE, vtkSmartPointer<vtkActor>::New());
  c.m_modeldataBrowser->value(2);
  const vtkIdType whole = surface->GetNumberOfPoints();
  Press(c.m_DTIFibersEditPanel, "Sag L");
  ASSERT_TRUE(desk.alerts.alerts.empty()) << desk.alerts.alerts[0];
  ASSERT_GT(surface->GetNumberOfPoints(), 0);
  EXPECT_LT(surface->GetNumberOfPoints(), whole);
  double o[3], normal[3];
  c.m_Viewer3D->m_SliceWidgetX->GetOrigin(o);
  c.m_Viewer3D->m_SliceWidgetX->GetNormal(normal);
  for (vtkIdType i = 0; i < surface->GetNumberOfPoints(); ++i)
  {
    double p[3];
    surface->GetPoint(i, p);
    EXPECT_GE((p[0] - o[0]) * normal[0] + (p[1] - o[1]) * normal[1] + (p[2] - o[2]) * normal[2], -1e-6);
  }
  c.m_modeldataBrowser->value(1);

  // "Resize Fibers" with factor 0.5: every fibre keeps at most its first ceil(half the mean) points.
  float total = 0;
  for (const Fibre & f : cut)
    total += float(f.points.size());
  const auto keep = static_cast<std::size_t>(std::ceil(total / float(cut.size()) * 0.5f));
  c.m_DTIFibersFactor->value(0.5);
  Press(c.m_DTIFibersEditPanel, "Resize Fibers");
  const auto resized = Fibres(desk.Bundle(0));
  ASSERT_EQ(resized.size(), cut.size());
  for (std::size_t i = 0; i < cut.size(); ++i)
    EXPECT_EQ(resized[i].points.size(), std::min(keep, cut[i].points.size()));

  // The colour modes of the properties panel: "sea" is a fixed colour, "FA" the points' values.
  c.SwitchPanel(c.m_DTIFibersPropertiesPanel, SelectorInput2HiddenThenHidden);
  Press(c.m_DTIFibersPropertiesPanel, "sea");
  double colour[3];
  desk.Actor(0)->GetProperty()->GetColor(colour);
  EXPECT_NEAR(colour[2], 0.7, 1e-9);
  const auto sea = [&](const std::vector<unsigned char> & v) {
    return Count(v, w, h, Red) == 0 && Count(v, w, h, SeaBlue) > 30;
  };
  const auto after = desk.ViewWhen(sea);
  EXPECT_TRUE(sea(after));

  Press(c.m_DTIFibersPropertiesPanel, "FA");
  ASSERT_TRUE(desk.alerts.alerts.empty()) << desk.alerts.alerts[0];
  vtkDataArray * fa = desk.Bundle(0)->GetPointData()->GetScalars();
  ASSERT_NE(fa, nullptr);
  EXPECT_EQ(fa->GetNumberOfTuples(), desk.Bundle(0)->GetNumberOfPoints());
  EXPECT_NEAR(fa->GetRange()[0], 0.8, 0.01);
  EXPECT_TRUE(desk.Actor(0)->GetMapper()->GetScalarVisibility());
  EXPECT_DOUBLE_EQ(c.m_FiberRangeMin->value(), 0.2);
  EXPECT_DOUBLE_EQ(c.m_FiberRangeMax->value(), 0.7);
  EXPECT_NE(desk.ViewWhen([&](const std::vector<unsigned char> & v) { return v != after; }), after);

  // "set range" applies the properties panel's range sliders: FA 0.8 in [0.5, 1.1] is half way
  // along the colour table, green where the top of [0.2, 0.7] was blue.
  const ColourTest green = [](int r, int g, int b) { return g > 90 && r < g / 2 && b < g; };
  EXPECT_EQ(Count(desk.View(), w, h, green), 0);
  c.m_FiberRangeMin->value(0.5);
  c.m_FiberRangeMax->value(1.1);
  Press(c.m_DTIFibersPropertiesPanel, "set range");
  EXPECT_DOUBLE_EQ(desk.Actor(0)->GetMapper()->GetScalarRange()[0], 0.5);
  const auto greenShown = [&](const std::vector<unsigned char> & v) { return Count(v, w, h, green) > 30; };
  EXPECT_TRUE(greenShown(desk.ViewWhen(greenShown)));
}

TEST(ConsoleFibers, MeasuresFileAndProfileHaveTheirLayoutAndAreWrittenOnlyWhenAsked)
{
  FibreDesk         desk;
  ScriptedConsole & c = *desk.console;
  TensorConsole &   dti = desk.dti();
  desk.Paint(1, 1, 8, 5);
  dti.RungeKuttaButton->do_callback();
  c.m_modeldataBrowser->value(1);
  FibersCheck(dti, "MD")->value(1);

  // "Save file" after the chooser: FA first, so the file starts with the fibre count.
  const std::string file = desk.dir / "measures.txt";
  SaveFile(dti, file);
  ASSERT_TRUE(desk.alerts.alerts.empty()) << desk.alerts.alerts[0];
  const std::string text = ReadFile(file);
  const std::string head = "Number of fibers: 5\n------------\nFA\nMean ";
  ASSERT_EQ(text.rfind(head, 0), 0u) << text;
  EXPECT_NEAR(std::stod(text.substr(head.size())), 0.8, 0.01); // FA of eigenvalues 1.7, 0.3, 0.3
  EXPECT_NE(text.find("\n------------\nMD\nMean "), std::string::npos) << text;
  EXPECT_NE(text.find("\n------------\nSize \nMean "), std::string::npos) << text;
  EXPECT_EQ(text.substr(text.size() - 14), "\n------------\n");
  EXPECT_TRUE(c.m_FiberMeasuresWindow->shown());
  EXPECT_STREQ(c.m_FibersText->buffer()->text(), "5");
  EXPECT_EQ(std::string(c.m_Mdisplay[2]->buffer()->text()).rfind("Mean ", 0), 0u);

  // A second save empties the file first; without "FA" the count block is gone.
  FibersCheck(dti, "FA")->value(0);
  SaveFile(dti, file);
  const std::string second = ReadFile(file);
  EXPECT_EQ(second.rfind("MD\nMean ", 0), 0u) << second;
  EXPECT_EQ(second.find("Number of fibers"), std::string::npos);

  // A cancelled chooser: the measures are shown, no file is written.
  fs::remove(file);
  SaveFile(dti, "");
  EXPECT_FALSE(fs::exists(file));
  // A file that cannot be written is reported.
  SaveFile(dti, desk.dir / "no-such-folder/measures.txt");
  ASSERT_EQ(desk.alerts.alerts.size(), 1u);
  EXPECT_NE(desk.alerts.alerts[0].find("no-such-folder"), std::string::npos) << desk.alerts.alerts[0];
  desk.alerts.Take();

  // "Save Profile": one line per fibre, the FA of its points from the last to the first.
  c.SwitchPanel(c.m_DTIFibersEditPanel, SelectorInput2HiddenThenHidden);
  Press(c.m_DTIFibersEditPanel, "Save Profile");
  ASSERT_TRUE(desk.alerts.alerts.empty()) << desk.alerts.alerts[0];
  std::istringstream profile(ReadFile(desk.dir / "Profile.txt"));
  std::string        line;
  std::size_t        lines = 0;
  const auto         fibres = Fibres(desk.Bundle(0));
  while (std::getline(profile, line))
  {
    ASSERT_LT(lines, fibres.size());
    std::istringstream values(line);
    double             v = 0;
    std::size_t        count = 0;
    while (values >> v)
    {
      EXPECT_NEAR(v, 0.8, 0.01);
      ++count;
    }
    EXPECT_EQ(count, fibres[lines].points.size());
    EXPECT_EQ(line.back(), ' ');
    ++lines;
  }
  EXPECT_EQ(lines, 5u);
}

TEST(ConsoleFibers, BadInputIsAlertedAndChangesNothing)
{
  FibreDesk         desk;
  ScriptedConsole & c = *desk.console;
  TensorConsole &   dti = desk.dti();
  desk.Paint(1, 1, 8, 5);
  dti.RungeKuttaButton->do_callback();
  ASSERT_EQ(c.m_VectorModelData.size(), 1u);
  auto surface = vtkSmartPointer<vtkSphereSource>::New();
  surface->Update();
  c.AppendModel(surface->GetOutput(), "sphere", MODEL_SURFACE, vtkSmartPointer<vtkActor>::New());
  const vtkIdType points = desk.Bundle(0)->GetNumberOfPoints();

  struct Case
  {
    const char *          what;
    std::function<void()> act;
    const char *          alert;
  };
  const OverlayImageType::RegionType region = c.imageOverlay->GetLargestPossibleRegion();
  const std::vector<Case>            cases = {
               { "a step length of 0",
                 [&] {
        const double step = dti.m_StepLength->value();
        dti.m_StepLength->value(0.0);
        dti.RungeKuttaButton->do_callback();
        dti.m_StepLength->value(step);
      },
      "Step Length 0 cannot trace a fibre" },
    { "no tensor volume",
      [&] {
        c.m_tensordataBrowser->deselect();
        dti.RungeKuttaButton->do_callback();
      },
      "No tensor volume selected" },
    { "an empty region",
      [&] {
        Press(dti.m_TractographyGroup, "clear");
        ASSERT_EQ(desk.Labelled(1), 0u);
        dti.RungeKuttaButton->do_callback();
      },
      "Error: No seeds defined / ROIs detected for tractography" },
    { "a region of another size",
      [&] {
        c.imageOverlay->SetRegions(itk::Size<3>{ { 10, 10, 10 } });
        c.imageOverlay->Allocate(true);
        c.imageOverlay->SetPixel({ { 5, 5, 5 } }, 1);
        dti.RungeKuttaButton->do_callback();
      },
      "differ in size" },
    { "a selection before the whole-volume run", [&] { dti.SelectFibers->do_callback(); }, "Brute force" },
    { "a surface for a fibre edit",
      [&] {
        c.m_modeldataBrowser->value(2);
        c.OnRemoveLargeFibers(1.2);
      },
      "is not a fibre bundle" },
    { "no model for the measures",
      [&] {
        c.m_modeldataBrowser->deselect();
        kelvix::RunOperation([&] { dti.ComputeFiberMeasures(false); });
      },
      "No fibre bundle selected" },
  };
  for (const Case & k : cases)
  {
    c.m_tensordataBrowser->value(1);
    c.m_modeldataBrowser->value(1);
    k.act();
    const auto alerts = desk.alerts.Take();
    ASSERT_EQ(alerts.size(), 1u) << k.what;
    EXPECT_NE(alerts[0].find(k.alert), std::string::npos) << k.what << ": " << alerts[0];
    EXPECT_EQ(c.m_VectorModelData.size(), 2u) << k.what;
    EXPECT_EQ(desk.Bundle(0)->GetNumberOfPoints(), points) << k.what;
  }
  c.imageOverlay->SetRegions(region);
  c.imageOverlay->Allocate(true);

  // A bundle whose fibres were all cut away: its measures are refused, the displays keep their text.
  c.m_modeldataBrowser->value(1);
  kelvix::RunOperation([&] { dti.ComputeFiberMeasures(false); });
  const std::string shown = c.m_Mdisplay[0]->buffer()->text();
  c.sliceSagital3D->bounds(-10, 40);
  c.sliceSagital3D->value(-5);
  c.OnCutFibers(0, 1);
  EXPECT_EQ(desk.Bundle(0)->GetNumberOfLines(), 5);
  EXPECT_EQ(desk.Bundle(0)->GetNumberOfPoints(), 0);
  desk.alerts.Take();
  kelvix::RunOperation([&] { dti.ComputeFiberMeasures(false); });
  const auto alerts = desk.alerts.Take();
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_NE(alerts[0].find("no fibres"), std::string::npos) << alerts[0];
  EXPECT_EQ(c.m_Mdisplay[0]->buffer()->text(), shown);
}

TEST(ConsoleFibers, MeasureFilesNoButtonWritesAreWrittenInTheWorkingFolderWhenAsked)
{
  FibreDesk         desk;
  ScriptedConsole & c = *desk.console;
  TensorConsole &   dti = desk.dti();
  // Five fibres along bundle A at y 4, 5, 5, 5 and 6 (world y 9 to 11) on the painted slice.
  desk.Paint(1, 1, 8, 5);
  dti.RungeKuttaButton->do_callback();
  ASSERT_EQ(c.m_VectorModelData.size(), 1u);
  c.m_modeldataBrowser->value(1);
  vtkPolyData * bundle = desk.Bundle(0);

  // "Extension" and "Sagital Distance" print their measures and write no file.
  c.SwitchPanel(c.m_DTIFibersEditPanel, SelectorInput2HiddenThenHidden);
  c.sliceAxial3D->value(double(desk.Slice()));
  Press(c.m_DTIFibersEditPanel, "Extension");
  Press(c.m_DTIFibersEditPanel, "Sagital Distance");
  ASSERT_TRUE(desk.alerts.alerts.empty()) << desk.alerts.alerts[0];
  EXPECT_FALSE(fs::exists(desk.dir / "extension.txt"));
  EXPECT_FALSE(fs::exists(desk.dir / "sagital_dist.txt"));

  // With the save flag: one line each. Extension across the painted slice: 2 mm, 5 fibres, 2.5 per mm.
  kelvix::RunOperation([&] { dti.ComputeFibersExtension(bundle, int(desk.Slice()), true); });
  EXPECT_EQ(ReadFile(desk.dir / "extension.txt"), "2 5 2.5\n");
  // Sagittal plane of slice 10: x = 10 - 10 = 0 mm; the fibres' points run from about -7 to 26 mm.
  kelvix::RunOperation([&] { dti.ComputeSagitalDistance(bundle, 10, true); });
  ASSERT_TRUE(desk.alerts.alerts.empty()) << desk.alerts.alerts[0];
  std::istringstream sagittal(ReadFile(desk.dir / "sagital_dist.txt"));
  double             most = 0, least = 0, mean = 0, deviation = 0;
  sagittal >> most >> least >> mean >> deviation;
  ASSERT_FALSE(sagittal.fail());
  double farthest = 0;
  for (const Fibre & f : Fibres(bundle))
    for (const auto & p : f.points)
      farthest = std::max(farthest, std::fabs(p[0]));
  EXPECT_NEAR(most, farthest, 1e-3);
  EXPECT_LT(least, 0.5);
  EXPECT_GT(mean, least);
  EXPECT_LT(mean, most);
  EXPECT_GT(deviation, 0.0);

  // The turning angle of straight fibres is 0.
  testing::internal::CaptureStdout();
  kelvix::RunOperation([&] { dti.ComputeFibersAngle(bundle); });
  const std::string angles = testing::internal::GetCapturedStdout();
  const std::size_t at = angles.find("-- Num of fibers computed: 5\nMean global angle: ");
  ASSERT_NE(at, std::string::npos) << angles;
  std::istringstream degrees(angles.substr(at + std::string("-- Num of fibers computed: 5\n").size()));
  for (const char * name : { "Mean global angle:", "Max angle:", "Min angle:" })
  {
    std::string label;
    double      value = -1;
    std::getline(degrees, label, ':');
    degrees >> value;
    degrees.ignore();
    EXPECT_EQ(label + ":", std::string(name).substr(std::string(name).find_first_not_of(' ')));
    EXPECT_GE(value, 0.0) << name;
    EXPECT_LT(value, 0.1) << name; // degrees: rounding only
  }

  // The FA projection: FA 0.8 summed per (y, z) column, all on the painted slice in bundle A's rows.
  kelvix::RunOperation([&] { dti.ComputeFibersFAandProject(bundle); });
  ASSERT_TRUE(desk.alerts.alerts.empty()) << desk.alerts.alerts[0];
  itk::KelvixImageIOFactory::RegisterBuiltInFactories();
  using Projection = itk::Image<float, 2>;
  auto reader = itk::ImageFileReader<Projection>::New();
  reader->SetFileName(desk.dir / "fibrasProjected.mhd");
  reader->Update();
  const Projection * projection = reader->GetOutput();
  ASSERT_EQ(projection->GetLargestPossibleRegion().GetSize(), (itk::Size<2>{ { TwoBundles::NY, TwoBundles::NZ } }));
  std::size_t points = 0;
  for (const Fibre & f : Fibres(bundle))
    points += f.points.size();
  double total = 0;
  for (long z = 0; z < TwoBundles::NZ; ++z)
    for (long y = 0; y < TwoBundles::NY; ++y)
    {
      const float v = projection->GetPixel({ { y, z } });
      total += v;
      if (v != 0.0f)
      {
        EXPECT_TRUE(TwoBundles::InA(y) && z == desk.Slice()) << y << " " << z;
      }
    }
  EXPECT_NEAR(total / double(points), 0.8, 0.01);

  // Without a tensor volume: said, and nothing written.
  fs::remove(desk.dir / "fibrasProjected.mhd");
  c.m_tensordataBrowser->deselect();
  kelvix::RunOperation([&] { dti.ComputeFibersFAandProject(bundle); });
  const auto alerts = desk.alerts.Take();
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_NE(alerts[0].find("No tensor volume selected"), std::string::npos) << alerts[0];
  EXPECT_FALSE(fs::exists(desk.dir / "fibrasProjected.mhd"));
}

TEST(ConsoleFibers, ConnectionRunSeedsFromThePaintedRegionsForTheSelections)
{
  FibreDesk         desk;
  ScriptedConsole & c = *desk.console;
  TensorConsole &   dti = desk.dti();
  // Region 1 on bundle A near its start, region 2 on bundle A near its end.
  desk.Paint(1, 1, 8, 5);
  desk.Paint(2, 1, 30, 5);
  kelvix::RunOperation([&] { dti.RungeKuttaTractographyWithConnection(); });
  ASSERT_TRUE(desk.alerts.alerts.empty()) << desk.alerts.alerts[0];
  ASSERT_NE(dti.tractography, nullptr);
  EXPECT_TRUE(dti.tractography->IsConnection());
  // One fibre from each of the ten painted voxels, each along the whole bundle.
  ASSERT_EQ(dti.tractography->GetFibers().size(), 10u);
  for (const auto & f : dti.tractography->GetFibers())
  {
    double lo = 1e9, hi = -1e9;
    for (const auto & p : f)
    {
      lo = std::min(lo, p[0]);
      hi = std::max(hi, p[0]);
    }
    EXPECT_LE(VoxelX(lo), TwoBundles::X0 + 1);
    EXPECT_GE(VoxelX(hi), TwoBundles::X1 - 1);
  }
  EXPECT_TRUE(c.m_VectorModelData.empty());

  // "Tract. Logic" selects from that run: every fibre joins the two regions.
  dti.m_Roi1->value(1);
  dti.m_Roi2->value(2);
  dti.m_RoiNot->value(3);
  Find(dti.m_TractographyGroup, "Tract. Logic")->do_callback();
  ASSERT_TRUE(desk.alerts.alerts.empty()) << desk.alerts.alerts[0];
  ASSERT_EQ(c.m_VectorModelData.size(), 1u);
  EXPECT_GT(desk.Bundle(0)->GetNumberOfLines(), 0);
  for (const Fibre & f : Fibres(desk.Bundle(0)))
    EXPECT_TRUE(TwoBundles::InA(VoxelY(f.points[0][1])));

  // "Auto Select" does not take it for the whole-volume run: it tracks the volume anew.
  const auto * connection = dti.tractography.get();
  Click(dti.chk[1]);
  Press(dti.m_TractographyAutoGroup, "Auto Select");
  ASSERT_TRUE(desk.alerts.alerts.empty()) << desk.alerts.alerts[0];
  EXPECT_NE(dti.tractography.get(), connection);
  EXPECT_FALSE(dti.tractography->IsConnection());

  // An empty overlay is refused and the run stays.
  const auto * whole = dti.tractography.get();
  Press(dti.m_TractographyGroup, "clear");
  kelvix::RunOperation([&] { dti.RungeKuttaTractographyWithConnection(); });
  const auto alerts = desk.alerts.Take();
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_NE(alerts[0].find("Error: No seeds defined / ROIs detected for tractography"), std::string::npos) << alerts[0];
  EXPECT_EQ(dti.tractography.get(), whole);
}

TEST(ConsoleFibers, ColourOrientationIndexIsShownInTheFirstGreyRow)
{
  FibreDesk         desk;
  ScriptedConsole & c = *desk.console;
  TensorConsole &   dti = desk.dti();
  const std::size_t scalars = c.m_VectorData.size();
  kelvix::RunOperation([&] { dti.ColorOrientation2(); });
  ASSERT_TRUE(desk.alerts.alerts.empty()) << desk.alerts.alerts[0];
  GreyViewerType * viewer = c.m_ImageViewer[0];
  const auto &     shown = viewer->GetInputImage();
  ASSERT_NE(shown, nullptr);
  ASSERT_EQ(shown->GetLargestPossibleRegion().GetSize(),
            (itk::Size<3>{ { TwoBundles::NX, TwoBundles::NY, TwoBundles::NZ } }));
  // The bundles run along x (red): 210 / 256; the isotropic rest is grey: 0.
  EXPECT_FLOAT_EQ(shown->GetPixel({ { 20, 5, 5 } }), 210.0f / 256.0f);
  EXPECT_FLOAT_EQ(shown->GetPixel({ { 20, 15, 6 } }), 210.0f / 256.0f);
  EXPECT_EQ(shown->GetPixel({ { 1, 1, 1 } }), 0.0f);
  EXPECT_EQ(c.m_VectorData.size(), scalars); // shown, not listed
  EXPECT_EQ(c.sliceNumberSlider[0]->maximum(), double(viewer->m_Size[viewer->m_Orientation % 3]));
  EXPECT_DOUBLE_EQ(dti.RGBToIndex2(1, 0, 0), 16.0);
  double index = -1;
  dti.RGBToIndex(0, 0, 1, index);
  EXPECT_DOUBLE_EQ(index, 42.0 / 256.0);

  c.m_tensordataBrowser->deselect();
  kelvix::RunOperation([&] { dti.ColorOrientation2(); });
  const auto alerts = desk.alerts.Take();
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_NE(alerts[0].find("No tensor volume selected"), std::string::npos) << alerts[0];
}

TEST(ConsoleFibers, ANewBundleIsInTheViewAtOnceWhereverTheCameraLookedBefore)
{
  FibreDesk         desk;
  ScriptedConsole & c = *desk.console;
  TensorConsole &   dti = desk.dti();
  // "3D" with nothing in the scene: the camera is pointed at nothing. The view is never centred below.
  c.ViewMode3D();
  desk.Draw();
  const auto shows = [&](const ColourTest & colour) {
    return [&desk, colour](const std::vector<unsigned char> & v) {
      return Count(v, desk.ViewW(), desk.ViewH(), colour) > 100;
    };
  };
  desk.Paint(1, 1, 8, 5);
  dti.RungeKuttaButton->do_callback();
  ASSERT_TRUE(desk.alerts.alerts.empty()) << desk.alerts.alerts[0];
  EXPECT_TRUE(shows(Red)(desk.ViewWhen(shows(Red))));

  // Zoomed in on bundle A, bundle B lies outside the view; a bundle made there comes into view (in the
  // seed colour of label 14, blue) with A.
  c.On3DZoom(4);
  desk.Draw();
  EXPECT_EQ(Count(desk.View(), desk.ViewW(), desk.ViewH(), SeaBlue), 0);
  Press(dti.m_TractographyGroup, "clear");
  desk.Paint(14, 1, 8, 15);
  dti.RungeKuttaButton->do_callback();
  ASSERT_TRUE(desk.alerts.alerts.empty()) << desk.alerts.alerts[0];
  ASSERT_EQ(c.m_VectorModelData.size(), 2u);
  const auto both = desk.ViewWhen(shows(SeaBlue));
  EXPECT_TRUE(shows(SeaBlue)(both));
  EXPECT_TRUE(shows(Red)(both));

  // A bundle that the view already takes in leaves the user's camera as it was.
  vtkCamera * camera = c.m_Viewer3D->GetDefaultCamera();
  double      position[3], focal[3];
  camera->GetPosition(position);
  camera->GetFocalPoint(focal);
  const double angle = camera->GetViewAngle();
  Press(dti.m_TractographyGroup, "clear");
  desk.Paint(1, 1, 20, 5);
  dti.RungeKuttaButton->do_callback();
  ASSERT_EQ(c.m_VectorModelData.size(), 3u);
  double after[3];
  camera->GetPosition(after);
  EXPECT_EQ(std::vector<double>(after, after + 3), std::vector<double>(position, position + 3));
  camera->GetFocalPoint(after);
  EXPECT_EQ(std::vector<double>(after, after + 3), std::vector<double>(focal, focal + 3));
  EXPECT_EQ(camera->GetViewAngle(), angle);
}

// A press on an operation's button that arrives while the operation runs is dropped, however the
// window comes to read it: while the 3-D view draws the new bundle ("Tractography", the view shown),
// after the operation, which reads no event while it tracks ("Brute force"), or during it, through its
// progress reports ("FA"). Each double click runs its operation once; a later click runs it again.
TEST(ConsoleFibers, APressArrivingWhileAnOperationRunsIsDropped)
{
  FibreDesk         desk;
  ScriptedConsole & c = *desk.console;
  TensorConsole &   dti = desk.dti();
  desk.Paint(1, 1, 8, 5);
  desk.ShowView();

  // The whole-volume runs are counted by the line each writes.
  kelvixtest::StreamCapture log(std::cout);
  const auto                wholeVolumeRuns = [&] {
    const std::string text = log.Text();
    std::size_t       runs = 0;
    for (std::size_t at = text.find("Doing tractography all"); at != std::string::npos;
         at = text.find("Doing tractography all", at + 1))
      ++runs;
    return runs;
  };

  // A click sent at the start of the 3-D view's next frame.
  vtkNew<vtkCallbackCommand> onFrame;
  Fl_Widget *                clickOnFrame = nullptr;
  onFrame->SetClientData(&clickOnFrame);
  onFrame->SetCallback([](vtkObject *, unsigned long, void * data, void *) {
    Fl_Widget *& button = *static_cast<Fl_Widget **>(data);
    if (button)
      kelvixtest::SendClick(button);
    button = nullptr;
  });
  const unsigned long observer = c.m_Viewer3D->GetRenderWindow()->AddObserver(vtkCommand::StartEvent, onFrame);

  struct Case
  {
    const char *                 name;
    Fl_Group *                   panel;
    Fl_Widget *                  button;
    bool                         secondDuringTheFrame; // else right behind the first click
    std::function<std::size_t()> results;
  };
  const Case cases[] = {
    { "Tractography", dti.m_TractographyGroup, dti.RungeKuttaButton, true, [&] { return c.m_VectorModelData.size(); } },
    { "Brute force", dti.m_TractographyGroup, dti.RungeKuttaButtonAll, false, wholeVolumeRuns },
    { "FA",
      dti.m_ScalarMagnitudesGroup,
      Find(dti.m_ScalarMagnitudesGroup, "FA"),
      false,
      [&] { return c.m_VectorData.size(); } },
  };
  for (const Case & k : cases)
  {
    SCOPED_TRACE(k.name);
    ASSERT_NE(k.button, nullptr);
    dti.m_TractographyGroup->hide();
    k.panel->show();
    kelvixtest::HandleSentEvents();
    const std::size_t before = k.results();
    kelvixtest::SendClick(k.button);
    if (k.secondDuringTheFrame)
      clickOnFrame = k.button;
    else
      kelvixtest::SendClick(k.button);
    kelvixtest::HandleSentEvents();
    EXPECT_EQ(clickOnFrame, nullptr) << "the view was not drawn during the operation";
    EXPECT_EQ(k.results(), before + 1);
    EXPECT_FALSE(kelvix::OperationRunning());

    kelvixtest::SendClick(k.button);
    kelvixtest::HandleSentEvents();
    EXPECT_EQ(k.results(), before + 2);
  }
  c.m_Viewer3D->GetRenderWindow()->RemoveObserver(observer);
  EXPECT_TRUE(desk.alerts.alerts.empty()) << desk.alerts.alerts[0];
}
