// Fibres coloured per point show on screen, at every one of their points, the colour the mapper's table
// gives that point's own value, however the 3-D view thins their polylines for drawing; fibres drawn in
// one colour show that colour. Bundles opened with "Open fibers..." or tracked with "Tractography",
// coloured with the fibre-properties panel's buttons, read back from the pixels of the pane's frames.
#include "ConsoleFilesFixtures.h"
#include "View3DFrames.h"
#include "../testing/FramePixels.h"
#include "../testing/PanelWidgets.h"

#include "gui/GuiSupport.h"
#include "workspace/TensorFiles.h"

#include <vtkActor.h>
#include <vtkCellArray.h>
#include <vtkDataArray.h>
#include <vtkFloatArray.h>
#include <vtkLookupTable.h>
#include <vtkMapper.h>
#include <vtkNew.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkPolyDataWriter.h>
#include <vtkProperty.h>
#include <vtkRenderer.h>
#include <vtkUnsignedCharArray.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace roads;

namespace
{
constexpr double Pi = 3.14159265358979323846;

using Colour = std::array<double, 3>;
using PointAt = std::function<std::array<double, 3>(double s)>;

// Straight along x from (5, y, 1), or bent on a circle of radius 50 mm about (x, 52, 1) from (x, 2, 1);
// s is the arc length in mm.
PointAt
Straight(double y)
{
  return [y](double s) { return std::array<double, 3>{ 5 + s, y, 1 }; };
}
PointAt
Bent(double x)
{
  return [x](double s) { return std::array<double, 3>{ x + 50 * std::sin(s / 50), 52 - 50 * std::cos(s / 50), 1 }; };
}

// Fibres in 0.5 mm steps, each point carrying the values `values` gives at its arc length (one
// component, or colours of bytes), as the bundle's point scalars.
struct FibreProfile
{
  const char *                                   name;
  PointAt                                        at;
  int                                            points;
  std::function<std::array<double, 3>(double s)> values;
};

vtkSmartPointer<vtkPolyData>
Fibres(const std::vector<FibreProfile> & fibres, vtkSmartPointer<vtkDataArray> scalars)
{
  vtkNew<vtkPoints>    points;
  vtkNew<vtkCellArray> lines;
  scalars->SetName("values");
  for (const FibreProfile & f : fibres)
  {
    lines->InsertNextCell(f.points);
    for (int j = 0; j < f.points; ++j)
    {
      const double s = 0.5 * j;
      lines->InsertCellPoint(points->InsertNextPoint(f.at(s).data()));
      scalars->InsertNextTuple(f.values(s).data());
    }
  }
  auto bundle = vtkSmartPointer<vtkPolyData>::New();
  bundle->SetPoints(points);
  bundle->SetLines(lines);
  bundle->GetPointData()->SetScalars(scalars);
  return bundle;
}

std::array<double, 3>
Value(double v)
{
  return { v, 0, 0 };
}

// Values from 0 to 1 along three straight fibres and a bent one: the arc length, a rise, a sine. Blending
// the table's colours of the two ends of a straight stretch, as the tubes once did, shows red, purple,
// blue where the table runs red, yellow, green, cyan, blue.
const std::vector<FibreProfile> &
ValueProfiles()
{
  static const std::vector<FibreProfile> fibres = {
    { "straight, arc length", Straight(56), 101, [](double s) { return Value(s / 50); } },
    { "straight, rising 0.1 to 0.9", Straight(50), 101, [](double s) { return Value(0.1 + 0.8 * s / 50); } },
    { "straight, sine", Straight(44), 101, [](double s) { return Value(0.5 + 0.4 * std::sin(2 * Pi * s / 50)); } },
    { "bent, arc length", Bent(5), 121, [](double s) { return Value(s / 60); } },
  };
  return fibres;
}

// Colours of bytes that change along the fibre smoothly (red), up and down in steps of 50 every 1.5 mm
// (green) and not at all (blue).
std::array<double, 3>
OwnColours(double s)
{
  const int step = int(s / 1.5) % 8;
  return { std::floor(128 + 100 * std::sin(2 * Pi * s / 40)), 50.0 * (step <= 4 ? step : 8 - step), 200 };
}
const std::vector<FibreProfile> &
ColourProfiles()
{
  static const std::vector<FibreProfile> fibres = {
    { "straight, own colours", Straight(62), 101, OwnColours },
    { "bent, own colours", Bent(15), 121, OwnColours },
  };
  return fibres;
}

// FA along x: one period of a sine from 0.55 up to 0.9, down to 0.2 and back between x = 5 and 55 mm.
double
FAAt(double x)
{
  return 0.55 + 0.35 * std::sin(2 * Pi * (x - 5) / 50);
}

// 64 x 48 x 3 voxels of 1 mm from the origin; the voxel at x holds a tensor of FA FAAt(x) with its
// major axis along x (eigenvalues l1, l2, l2 with l2 = 0.5e-3), so that MD and the major eigenvalue
// change along x too and the tracker runs along x.
TensorImageType::Pointer
FAWaves()
{
  auto image = TensorImageType::New();
  image->SetRegions(itk::Size<3>{ { 64, 48, 3 } });
  image->Allocate();
  const double l2 = 0.5e-3;
  for (long x = 0; x < 64; ++x)
  {
    // l1 / l2 from FA f: (1 - f^2) r^2 - 2 r + (1 - 2 f^2) = 0, the larger root.
    const double f = FAAt(double(x)), a = 1 - f * f;
    const double l1 = l2 * (1 + std::sqrt(1 - a * (1 - 2 * f * f))) / a;
    for (long y = 0; y < 48; ++y)
      for (long z = 0; z < 3; ++z)
        image->SetPixel({ { x, y, z } }, TensorImageType::PixelType(float(l1), 0, 0, float(l2), 0, float(l2)));
  }
  return image;
}

// What a fibre should show: one colour (red, green, blue in 0 to 1), or, without one, at each point the
// colour its mapper's table gives the point's own value over the mapper's scalar range (colours of
// bytes, which the mapper passes as they are, themselves).
using Shows = std::optional<Colour>;

// What point `id` should show, in 0 to 255.
Colour
Expected(vtkMapper * mapper, vtkDataArray * scalars, vtkIdType id, const Shows & shows)
{
  Colour c = shows.value_or(Colour{});
  if (!shows && scalars->GetDataType() == VTK_UNSIGNED_CHAR && mapper->GetColorMode() == VTK_COLOR_MODE_DEFAULT)
    return { scalars->GetComponent(id, 0), scalars->GetComponent(id, 1), scalars->GetComponent(id, 2) };
  if (!shows)
  {
    vtkNew<vtkLookupTable> table;
    table->DeepCopy(vtkLookupTable::SafeDownCast(mapper->GetLookupTable()));
    table->SetRange(mapper->GetScalarRange());
    table->GetColor(scalars->GetComponent(id, 0), c.data());
  }
  for (double & v : c)
    v *= 255;
  return c;
}

// The largest channel difference over a fibre's points, where it is, and the colours there.
struct Worst
{
  double             difference = 0;
  vtkIdType          point = 0;
  Colour             expected{};
  std::array<int, 3> shown{};
};

// The workstation on screen with every frame of its 3-D view read back.
struct ColourDesk : View3DFrames
{
  ScratchDir                               dir;
  AlertCapture                             alerts;
  std::unique_ptr<ScriptedConsole>         console;
  std::unique_ptr<kelvixtest::FramePixels> frames;

  ColourDesk()
  {
    console = std::make_unique<ScriptedConsole>();
    console->Show();
    Fl::check();
    CountFrames(*console);
    frames = std::make_unique<kelvixtest::FramePixels>(console->m_Viewer3D->GetRenderWindow());
  }
  ~ColourDesk()
  {
    console->m_MainWindow->hide();
    Fl::check();
    console.reset();
  }

  // "Open fibers..." of a legacy VTK file of `bundle`.
  void
  OpenFibers(vtkPolyData * bundle, const std::string & name)
  {
    vtkNew<vtkPolyDataWriter> writer;
    writer->SetInputData(bundle);
    writer->SetFileName((dir / name).c_str());
    ASSERT_EQ(writer->Write(), 1);
    console->answers = { dir / name };
    console->BralokToolMainMenu->picked(BralokToolGUI::OpenFibersMenuItem);
    ASSERT_TRUE(alerts.alerts.empty()) << alerts.alerts[0];
  }

  // Selects model `line` and, with the properties panel's sliders, lets only the ambient term light
  // it: a lit tube's shading would darken its colours away from the headlight, the ambient term shows
  // them as they are.
  void
  SelectFlat(int line)
  {
    console->m_modeldataBrowser->value(line);
    for (const auto & [slider, value] : { std::pair<Fl_Valuator *, double>{ console->m_ambient1, 1.0 },
                                          { console->m_diffuse1, 0.0 },
                                          { console->m_specular1, 0.0 } })
    {
      slider->value(value);
      slider->do_callback();
    }
  }

  // The 3-D view alone in the window ("3D"), the camera taking in the scene.
  void
  ShowWholeView()
  {
    console->ViewMode3D();
    Draw();
  }

  void
  Press(const char * button)
  {
    kelvixtest::Press(console->m_DTIFibersPropertiesPanel, button, kelvixtest::Labelled::NotGroup);
    ASSERT_TRUE(alerts.alerts.empty()) << alerts.alerts[0];
  }

  // Draws, then, for each fibre of model `line`, the largest channel difference between what the
  // frame shows at one of the fibre's points (the pixel of the 3 x 3 around the point's projection
  // closest to it: the ends of a tube lie on its pixels' edges) and what the point should show.
  std::vector<Worst>
  Measure(int line, const Shows & shows)
  {
    Draw();
    const DataModelElementType & model = console->m_VectorModelData[std::size_t(line - 1)];
    vtkPolyData *                bundle = model.polyData;
    vtkDataArray *               scalars = bundle->GetPointData()->GetScalars();
    vtkActor *                   actor = model.actor;
    vtkMapper *                  mapper = actor->GetMapper();
    if (!shows)
    {
      EXPECT_NE(scalars, nullptr);
      EXPECT_NE(vtkLookupTable::SafeDownCast(mapper->GetLookupTable()), nullptr);
      if (scalars == nullptr || vtkLookupTable::SafeDownCast(mapper->GetLookupTable()) == nullptr)
        return {};
    }
    vtkRenderer *      renderer = console->m_Viewer3D->GetDefaultRenderer();
    std::vector<Worst> worst;
    vtkCellArray *     lines = bundle->GetLines();
    lines->InitTraversal();
    vtkIdType         n = 0;
    const vtkIdType * ids = nullptr;
    while (lines->GetNextCell(n, ids))
    {
      Worst fibre;
      for (vtkIdType j = 0; j < n; ++j)
      {
        double p[3];
        bundle->GetPoint(ids[j], p);
        renderer->SetWorldPoint(p[0], p[1], p[2], 1.0);
        renderer->WorldToDisplay();
        const int          x = int(std::lround(renderer->GetDisplayPoint()[0]));
        const int          y = int(std::lround(renderer->GetDisplayPoint()[1]));
        const Colour       expected = Expected(mapper, scalars, ids[j], shows);
        double             best = 256;
        std::array<int, 3> shown{};
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx)
          {
            if (x + dx < 0 || y + dy < 0 || x + dx >= frames->Width() || y + dy >= frames->Height())
              continue;
            const std::array<int, 3> pixel = frames->Pixel(x + dx, y + dy);
            double                   off = 0;
            for (int k = 0; k < 3; ++k)
              off = std::max(off, std::fabs(pixel[std::size_t(k)] - expected[std::size_t(k)]));
            if (off < best)
              best = off, shown = pixel;
          }
        if (best > fibre.difference)
          fibre = { best, j, expected, shown };
      }
      worst.push_back(fibre);
    }
    return worst;
  }
};

// Every fibre of model `line` within 12 of 255 per channel of what it should show at each of its points.
void
ExpectShown(ColourDesk &                     desk,
            int                              line,
            const Shows &                    shows,
            const std::string &              button,
            const std::vector<std::string> & names)
{
  const std::vector<Worst> worst = desk.Measure(line, shows);
  ASSERT_EQ(worst.size(), names.size());
  for (std::size_t f = 0; f < worst.size(); ++f)
  {
    const Worst & w = worst[f];
    EXPECT_LE(w.difference, 12.0) << button << ", " << names[f] << ": point " << w.point << " shows " << w.shown[0]
                                  << " " << w.shown[1] << " " << w.shown[2] << " for " << w.expected[0] << " "
                                  << w.expected[1] << " " << w.expected[2];
  }
}

std::vector<std::string>
Names(const std::vector<FibreProfile> & fibres)
{
  std::vector<std::string> names;
  for (const FibreProfile & f : fibres)
    names.emplace_back(f.name);
  return names;
}
} // namespace

// The fixed colours of the properties panel's "Others" group.
const Colour Sea{ 0.1, 0.1, 0.7 }, Skin{ 1.0, 0.8, 0.2 }, Red{ 0.9, 0.1, 0.1 }, Bone{ 0.8, 0.8, 0.8 };

TEST(ConsoleFibreColours, OpenedFibresShowTheTableColourOfEachPointsOwnValue)
{
  ColourDesk            desk;
  vtkNew<vtkFloatArray> values;
  values->SetNumberOfComponents(1);
  desk.OpenFibers(Fibres(ValueProfiles(), values), "values.vtk");
  vtkNew<vtkUnsignedCharArray> colours;
  colours->SetNumberOfComponents(3);
  desk.OpenFibers(Fibres(ColourProfiles(), colours), "colours.vtk");
  ASSERT_EQ(desk.console->m_VectorModelData.size(), 2u);
  desk.ShowWholeView();
  desk.console->SwitchPanel(desk.console->m_DTIFibersPropertiesPanel, SelectorInput2HiddenThenHidden);

  // "RGB" shows the values a file brings over the mapper's range (0 to 1), or its colours of bytes as
  // they are; "Dist" the arc length of each point over 0 to the longest fibre's; a fixed colour
  // nothing else.
  const struct
  {
    int          line;
    const char * button;
    Shows        shows;
  } rows[] = { { 1, "RGB", {} }, { 1, "Dist", {} }, { 1, "sea", Sea },
               { 2, "RGB", {} }, { 2, "Dist", {} }, { 2, "skin", Skin } };
  for (const auto & row : rows)
  {
    SCOPED_TRACE(row.button);
    desk.SelectFlat(row.line);
    desk.Press(row.button);
    ExpectShown(desk, row.line, row.shows, row.button, Names(row.line == 1 ? ValueProfiles() : ColourProfiles()));
  }

  // Those colours are shown by tubes through a fraction of the fibres' points.
  vtkPolyData * bundle = desk.console->m_VectorModelData[0].polyData;
  vtkActor *    actor = desk.console->m_VectorModelData[0].actor;
  vtkMapper *   mapper = actor->GetMapper();
  desk.Press("RGB");
  desk.Draw();
  auto * tubes = vtkPolyData::SafeDownCast(mapper->GetInputDataObject(0, 0));
  ASSERT_NE(tubes, nullptr);
  EXPECT_LT(tubes->GetNumberOfPoints(), bundle->GetNumberOfPoints());
}

TEST(ConsoleFibreColours, ATractShowsTheTableColourOfEachPointsOwnValueInEveryMode)
{
  ColourDesk        desk;
  ScriptedConsole & c = *desk.console;
  kelvix::WriteTensorAsSymmetric(FAWaves(), desk.dir / "waves.vtk");
  c.BralokToolMainMenu->picked(BralokToolGUI::OpenTensorMenuItem);
  c.answers = { desk.dir / "waves.vtk" };
  kelvixtest::Press(c.m_TensorInputWindow, "&Explore...");
  kelvixtest::Press(c.m_TensorInputWindow, "Ok");
  ASSERT_EQ(c.m_VectorTensorData.size(), 1u);
  // Three seeds 12 mm apart across the field's direction: three straight fibres along x through FA
  // that rises and falls in voxel steps.
  for (long y : { 12, 24, 36 })
    c.imageOverlay->SetPixel({ { 30, y, 1 } }, 1);
  c.m_TensorConsole->RungeKuttaButton->do_callback();
  ASSERT_TRUE(desk.alerts.alerts.empty()) << desk.alerts.alerts[0];
  ASSERT_EQ(c.m_VectorModelData.size(), 1u);
  ASSERT_EQ(c.m_VectorModelData[0].polyData->GetNumberOfLines(), 3);
  desk.ShowWholeView();
  c.SwitchPanel(c.m_DTIFibersPropertiesPanel, SelectorInput2HiddenThenHidden);
  desk.SelectFlat(1);
  const std::vector<std::string> names = { "y 12", "y 24", "y 36" };

  // A new tract shows its seed region's colour, which the tractography panel's colour sliders hold.
  const TensorConsole & dti = *c.m_TensorConsole;
  ExpectShown(
    desk, 1, Colour{ dti.m_FiberR->value(), dti.m_FiberG->value(), dti.m_FiberB->value() }, "new tract", names);
  const struct
  {
    const char * button;
    Shows        shows;
  } rows[] = { { "FA", {} },   { "MD", {} },  { "E1", {} },   { "Size", {} },
               { "Dist", {} }, { "RGB", {} }, { "red", Red }, { "bone", Bone } };
  for (const auto & row : rows)
  {
    SCOPED_TRACE(row.button);
    desk.Press(row.button);
    ExpectShown(desk, 1, row.shows, row.button, names);
  }
}
