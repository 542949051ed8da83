// A bundle coloured per point shows each point's own value in the tubes the 3-D view draws, however
// the view thins its polylines for drawing: a bundle opened with "Open fibers..." and coloured with the
// fibre-properties panel's buttons, read back from what its mapper drew.
#include "ConsoleFilesFixtures.h"
#include "View3DFrames.h"
#include "../testing/PanelWidgets.h"

#include "gui/GuiSupport.h"

#include <vtkActor.h>
#include <vtkCell.h>
#include <vtkCellArray.h>
#include <vtkCellLocator.h>
#include <vtkDataArray.h>
#include <vtkGenericCell.h>
#include <vtkMapper.h>
#include <vtkNew.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkPolyDataWriter.h>
#include <vtkUnsignedCharArray.h>

#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

using namespace roads;

namespace
{
constexpr double Pi = 3.14159265358979323846;

// FA along x: one period of a sine from 0.5 up to 0.9, down to 0.1 and back between x = 5 and 55 mm.
double
FAAt(double x)
{
  return 0.5 + 0.4 * std::sin(2 * Pi * (x - 5) / 50);
}

// 64 x 48 x 3 voxels of 1 mm from the origin; the voxel at x holds a tensor of FA FAAt(x) with its
// major axis along x (eigenvalues l1, l2, l2 with l2 = 0.5e-3), so that MD and the major eigenvalue
// change along x too.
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

// Two fibres in 0.5 mm steps at z = 1: a straight one of 101 points along x from (5, 44) and one of 121
// points bent on a circle of radius 50 mm from (5, 2). Their own colours (read by "RGB") change along
// them smoothly (red), in steps (green) and not at all (blue).
vtkSmartPointer<vtkPolyData>
StraightAndBent()
{
  vtkNew<vtkPoints>            points;
  vtkNew<vtkCellArray>         lines;
  vtkNew<vtkUnsignedCharArray> colours;
  colours->SetName("colours");
  colours->SetNumberOfComponents(3);
  const auto add = [&](int n, const std::function<std::array<double, 3>(double)> & at) {
    lines->InsertNextCell(n);
    for (int j = 0; j < n; ++j)
    {
      const double s = 0.5 * j;
      lines->InsertCellPoint(points->InsertNextPoint(at(s).data()));
      const unsigned char rgb[3] = { static_cast<unsigned char>(128 + 100 * std::sin(2 * Pi * s / 40)),
                                     static_cast<unsigned char>(50 * (int(s / 1.5) % 5)),
                                     200 };
      colours->InsertNextTypedTuple(rgb);
    }
  };
  add(101, [](double s) { return std::array<double, 3>{ 5 + s, 44, 1 }; });
  add(121, [](double s) { return std::array<double, 3>{ 5 + 50 * std::sin(s / 50), 52 - 50 * std::cos(s / 50), 1 }; });
  auto bundle = vtkSmartPointer<vtkPolyData>::New();
  bundle->SetPoints(points);
  bundle->SetLines(lines);
  bundle->GetPointData()->SetScalars(colours);
  return bundle;
}

// The values that `drawn` (the mapper's input: the tubes) shows at world point p: its active scalars
// interpolated at the surface point nearest p, which lies beside p along the fibre.
std::vector<double>
ShownAt(vtkPolyData * drawn, vtkCellLocator * locator, const double p[3])
{
  vtkNew<vtkGenericCell> cell;
  double                 nearest[3], dist2 = 0, pcoords[3], closest[3];
  vtkIdType              cellId = -1;
  int                    subId = 0;
  locator->FindClosestPoint(p, nearest, cell, cellId, subId, dist2);
  std::vector<double> weights(static_cast<std::size_t>(cell->GetNumberOfPoints()));
  cell->EvaluatePosition(nearest, closest, subId, pcoords, dist2, weights.data());
  vtkDataArray *      scalars = drawn->GetPointData()->GetScalars();
  std::vector<double> value(static_cast<std::size_t>(scalars->GetNumberOfComponents()), 0.0);
  for (vtkIdType k = 0; k < cell->GetNumberOfPoints(); ++k)
    for (std::size_t c = 0; c < value.size(); ++c)
      value[c] += weights[std::size_t(k)] * scalars->GetComponent(cell->GetPointId(k), int(c));
  return value;
}
} // namespace

TEST(ConsoleFibreColours, EveryPointOfAStraightAndABentFibreShowsItsOwnValue)
{
  View3DFrames                     frames;
  ScratchDir                       dir;
  AlertCapture                     alerts;
  std::unique_ptr<ScriptedConsole> console = std::make_unique<ScriptedConsole>();
  ScriptedConsole &                c = *console;
  c.Show();
  Fl::check();
  frames.CountFrames(c);
  DataTensorElementType tensor;
  tensor.name = "waves";
  tensor.image = FAWaves();
  c.m_VectorTensorData.push_back(tensor);
  c.m_tensordataBrowser->value(1);

  vtkNew<vtkPolyDataWriter> writer;
  writer->SetInputData(StraightAndBent());
  writer->SetFileName((dir / "fibres.vtk").c_str());
  ASSERT_EQ(writer->Write(), 1);
  c.answers = { dir / "fibres.vtk" };
  c.LoadFibers();
  ASSERT_TRUE(alerts.alerts.empty()) << alerts.alerts[0];
  ASSERT_EQ(c.m_VectorModelData.size(), 1u);
  c.m_modeldataBrowser->value(1);
  vtkPolyData * bundle = c.m_VectorModelData[0].polyData;
  vtkActor *    actor = c.m_VectorModelData[0].actor;
  vtkMapper *   mapper = actor->GetMapper();
  frames.ShowView();
  c.SwitchPanel(c.m_DTIFibersPropertiesPanel, SelectorInput2HiddenThenHidden);

  // The bundle's own colours, then a fixed colour (drawn without values), then the tensor's values.
  for (const char * button : { "RGB", "sea", "FA", "MD", "E1" })
  {
    SCOPED_TRACE(button);
    kelvixtest::Press(c.m_DTIFibersPropertiesPanel, button, kelvixtest::Labelled::NotGroup);
    ASSERT_TRUE(alerts.alerts.empty()) << alerts.alerts[0];
    frames.Draw();
    if (!mapper->GetScalarVisibility())
      continue;
    vtkDataArray * own = bundle->GetPointData()->GetScalars();
    auto *         drawn = vtkPolyData::SafeDownCast(mapper->GetInputDataObject(0, 0));
    ASSERT_NE(drawn, nullptr);
    ASSERT_NE(drawn->GetPointData()->GetScalars(), nullptr);
    // Within 1 % of the colour range: the mapper's scalar range, or 0 to 255 for colours of bytes.
    const bool   colours = own->GetDataType() == VTK_UNSIGNED_CHAR;
    const double range = colours ? 255.0 : mapper->GetScalarRange()[1] - mapper->GetScalarRange()[0];
    ASSERT_GT(range, 0.0);
    vtkCellArray * lines = bundle->GetLines();
    lines->InitTraversal();
    vtkNew<vtkCellLocator> locator;
    locator->SetDataSet(drawn);
    locator->BuildLocator();
    // The worst point of each fibre.
    vtkIdType         n = 0;
    const vtkIdType * ids = nullptr;
    for (const char * fibre : { "straight", "bent" })
    {
      ASSERT_TRUE(lines->GetNextCell(n, ids));
      double    worst = 0;
      vtkIdType at = 0;
      for (vtkIdType j = 0; j < n; ++j)
      {
        const std::vector<double> shown = ShownAt(drawn, locator, bundle->GetPoint(ids[j]));
        ASSERT_EQ(shown.size(), std::size_t(own->GetNumberOfComponents()));
        for (std::size_t k = 0; k < shown.size(); ++k)
          if (const double off = std::fabs(shown[k] - own->GetComponent(ids[j], int(k))); off > worst)
            worst = off, at = j;
      }
      EXPECT_LE(worst, 0.01 * range) << fibre << " fibre, point " << at;
    }
  }
  c.m_MainWindow->hide();
  Fl::check();
}
