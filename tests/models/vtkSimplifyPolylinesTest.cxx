// The polylines of a bundle thinned for drawing: the points a straighter line stands for go, within the
// tolerance, unless their point values differ from what the line would blend to there; the ends, the
// point values of the points kept and each line's cell values stay.

#include "models/vtkSimplifyPolylines.h"

#include <vtkCallbackCommand.h>
#include <vtkCellArray.h>
#include <vtkCellData.h>
#include <vtkFloatArray.h>
#include <vtkIntArray.h>
#include <vtkNew.h>
#include <vtkUnsignedCharArray.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkSmartPointer.h>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace
{
using Point = std::array<double, 3>;
using Polyline = std::vector<Point>;

// A bundle of the given polylines; each point carries its running number as a scalar, each line its
// own number as cell data.
vtkSmartPointer<vtkPolyData>
Bundle(const std::vector<Polyline> & lines)
{
  auto                  data = vtkSmartPointer<vtkPolyData>::New();
  vtkNew<vtkPoints>     points;
  vtkNew<vtkCellArray>  cells;
  vtkNew<vtkFloatArray> scalars;
  vtkNew<vtkIntArray>   number;
  number->SetName("line");
  for (std::size_t l = 0; l < lines.size(); ++l)
  {
    std::vector<vtkIdType> ids;
    for (const Point & p : lines[l])
    {
      ids.push_back(points->InsertNextPoint(p.data()));
      scalars->InsertNextValue(static_cast<float>(ids.back()));
    }
    cells->InsertNextCell(static_cast<vtkIdType>(ids.size()), ids.data());
    number->InsertNextValue(static_cast<int>(l));
  }
  data->SetPoints(points);
  data->SetLines(cells);
  data->GetPointData()->SetScalars(scalars);
  data->GetCellData()->AddArray(number);
  return data;
}

// The points of `at(s)` for s = 0, 1, ..., n.
Polyline
Sampled(int n, const std::function<Point(double)> & at)
{
  Polyline line;
  for (int i = 0; i <= n; ++i)
    line.push_back(at(i));
  return line;
}

double
DistanceToSegment(const Point & p, const Point & a, const Point & b)
{
  double ab2 = 0, apab = 0;
  for (int k = 0; k < 3; ++k)
  {
    ab2 += (b[k] - a[k]) * (b[k] - a[k]);
    apab += (p[k] - a[k]) * (b[k] - a[k]);
  }
  const double t = ab2 > 0 ? std::min(1.0, std::max(0.0, apab / ab2)) : 0.0;
  double       d2 = 0;
  for (int k = 0; k < 3; ++k)
  {
    const double d = p[k] - (a[k] + t * (b[k] - a[k]));
    d2 += d * d;
  }
  return std::sqrt(d2);
}

// The points of each polyline of `data` with all components of their active scalars.
std::vector<std::vector<std::pair<Point, std::vector<double>>>>
LineValues(vtkPolyData * data)
{
  std::vector<std::vector<std::pair<Point, std::vector<double>>>> lines;
  vtkDataArray *                                                  scalars = data->GetPointData()->GetScalars();
  vtkIdType                                                       n = 0;
  const vtkIdType *                                               ids = nullptr;
  vtkCellArray *                                                  cells = data->GetLines();
  for (cells->InitTraversal(); cells->GetNextCell(n, ids);)
  {
    lines.emplace_back();
    for (vtkIdType j = 0; j < n; ++j)
    {
      Point p;
      data->GetPoint(ids[j], p.data());
      std::vector<double> v(static_cast<std::size_t>(scalars->GetNumberOfComponents()));
      scalars->GetTuple(ids[j], v.data());
      lines.back().emplace_back(p, v);
    }
  }
  return lines;
}

// The polylines of `data` as point lists, with the scalar of each point.
std::vector<std::vector<std::pair<Point, float>>>
Lines(vtkPolyData * data)
{
  std::vector<std::vector<std::pair<Point, float>>> lines;
  for (const auto & line : LineValues(data))
  {
    lines.emplace_back();
    for (const auto & [p, values] : line)
      lines.back().emplace_back(p, static_cast<float>(values[0]));
  }
  return lines;
}

// Gives `bundle` new active scalars in `array` (its type and component count): each point takes
// value(p, s) at its position p and arc length s along its line.
void
InstallValues(vtkPolyData *                                                         bundle,
              vtkSmartPointer<vtkDataArray>                                         array,
              const std::function<std::vector<double>(const Point & p, double s)> & value)
{
  array->SetNumberOfTuples(bundle->GetNumberOfPoints());
  vtkIdType         n = 0;
  const vtkIdType * ids = nullptr;
  vtkCellArray *    cells = bundle->GetLines();
  for (cells->InitTraversal(); cells->GetNextCell(n, ids);)
  {
    double s = 0;
    Point  previous{};
    for (vtkIdType j = 0; j < n; ++j)
    {
      Point p;
      bundle->GetPoint(ids[j], p.data());
      if (j > 0)
        s += std::sqrt((p[0] - previous[0]) * (p[0] - previous[0]) + (p[1] - previous[1]) * (p[1] - previous[1]) +
                       (p[2] - previous[2]) * (p[2] - previous[2]));
      previous = p;
      array->SetTuple(ids[j], value(p, s).data());
    }
  }
  bundle->GetPointData()->SetScalars(array);
}

// The points `output` kept of `input` are input points in their order, the ends among them, with their
// own values; every input point lies within `tolerance` of the segment between the kept points around
// it, and each of its values within `fraction` of that value's spread over the input from what that
// segment blends to there (linearly in arc length). Returns the number of points kept of each line.
std::vector<std::size_t>
ExpectWithinTheBlend(vtkPolyData * input, vtkPolyData * output, double tolerance, double fraction)
{
  const auto               in = LineValues(input);
  const auto               out = LineValues(output);
  vtkDataArray *           scalars = input->GetPointData()->GetScalars();
  std::vector<double>      allowed;
  std::vector<std::size_t> sizes;
  for (int c = 0; c < scalars->GetNumberOfComponents(); ++c)
  {
    double range[2];
    scalars->GetRange(range, c);
    // A little more for the rounding of the blend itself.
    allowed.push_back((fraction + 1e-9) * (range[1] - range[0]));
  }
  EXPECT_EQ(out.size(), in.size());
  for (std::size_t l = 0; l < std::min(in.size(), out.size()); ++l)
  {
    SCOPED_TRACE("line " + std::to_string(l));
    std::vector<double> arc(in[l].size(), 0.0);
    for (std::size_t i = 1; i < in[l].size(); ++i)
      arc[i] = arc[i - 1] + DistanceToSegment(in[l][i].first, in[l][i - 1].first, in[l][i - 1].first);
    std::vector<std::size_t> kept;
    for (const auto & [p, value] : out[l])
    {
      std::size_t i = kept.empty() ? 0 : kept.back() + 1;
      while (i < in[l].size() && in[l][i].first != p)
        ++i;
      if (i == in[l].size())
      {
        ADD_FAILURE() << "a point kept is not an input point in order";
        return sizes;
      }
      EXPECT_EQ(value, in[l][i].second);
      kept.push_back(i);
    }
    EXPECT_EQ(kept.front(), 0u);
    EXPECT_EQ(kept.back(), in[l].size() - 1);
    for (std::size_t k = 0; k + 1 < kept.size(); ++k)
    {
      const auto & [a, va] = in[l][kept[k]];
      const auto & [b, vb] = in[l][kept[k + 1]];
      for (std::size_t i = kept[k] + 1; i < kept[k + 1]; ++i)
      {
        EXPECT_LE(DistanceToSegment(in[l][i].first, a, b), tolerance + 1e-9) << "point " << i;
        const double t = (arc[i] - arc[kept[k]]) / (arc[kept[k + 1]] - arc[kept[k]]);
        for (std::size_t c = 0; c < allowed.size(); ++c)
          EXPECT_NEAR(in[l][i].second[c], va[c] + t * (vb[c] - va[c]), allowed[c]) << "point " << i << ", value " << c;
      }
    }
    sizes.push_back(kept.size());
  }
  return sizes;
}

// FA rising and falling once along 50 mm, as the colour modes read it from a tensor volume.
double
Wave(double x)
{
  return 0.5 + 0.4 * std::sin(2 * 3.14159265358979 * x / 50);
}
} // namespace

TEST(vtkSimplifyPolylines, PointsAStraighterLineStandsForGoWithinTheToleranceAndTheRestKeepTheirValues)
{
  const std::vector<Polyline> input = {
    // A straight fibre, 3 radians of an arc of radius 20 mm, a zigzag of 0.5 mm, a single point.
    Sampled(40,
            [](double s) {
              return Point{ s, 0, 0 };
            }),
    Sampled(60,
            [](double s) {
              return Point{ 20 * std::sin(s / 20), 20 - 20 * std::cos(s / 20), 5 };
            }),
    Sampled(12,
            [](double s) {
              return Point{ s, 0.5 * (int(s) % 2), 10 };
            }),
    { Point{ 1, 2, 3 } },
  };
  struct Case
  {
    double                   tolerance;
    std::vector<std::size_t> most; // points left of each line, at most
    std::vector<std::size_t> least;
  };
  const Case cases[] = {
    // Chords of 2.8 mm stay within 0.05 mm of the arc: about 22 of them would do.
    { 0.05, { 2, 32, 13, 1 }, { 2, 22, 13, 1 } },
    { 0.6, { 2, 10, 2, 1 }, { 2, 7, 2, 1 } },
    // Collinear points go even so.
    { 0.0, { 2, 61, 13, 1 }, { 2, 61, 13, 1 } },
  };
  for (const Case & c : cases)
  {
    SCOPED_TRACE(c.tolerance);
    // The bundle holds its points in single precision: they are what the output is compared with.
    const auto                   bundle = Bundle(input);
    const auto                   stored = Lines(bundle);
    vtkNew<vtkSimplifyPolylines> simplify;
    simplify->SetInputData(bundle);
    simplify->SetTolerance(c.tolerance);
    simplify->Update();
    vtkPolyData * output = simplify->GetOutput();
    const auto    lines = Lines(output);
    ASSERT_EQ(lines.size(), input.size());
    vtkDataArray * number = output->GetCellData()->GetArray("line");
    ASSERT_NE(number, nullptr);
    for (std::size_t l = 0; l < input.size(); ++l)
    {
      SCOPED_TRACE(l);
      const auto & in = stored[l];
      const auto & out = lines[l];
      EXPECT_EQ(number->GetTuple1(vtkIdType(l)), double(l));
      EXPECT_LE(out.size(), c.most[l]);
      EXPECT_GE(out.size(), c.least[l]);
      // The points kept are input points in their order, the ends among them, with their own scalars.
      std::vector<std::size_t> kept;
      for (const auto & [p, value] : out)
      {
        std::size_t i = kept.empty() ? 0 : kept.back() + 1;
        while (i < in.size() && in[i].first != p)
          ++i;
        ASSERT_LT(i, in.size()) << "a point kept is not an input point in order";
        EXPECT_EQ(value, in[i].second);
        kept.push_back(i);
      }
      EXPECT_EQ(kept.front(), 0u);
      EXPECT_EQ(kept.back(), in.size() - 1);
      // Every input point lies within the tolerance of the segment between the kept points around it.
      for (std::size_t k = 0; k + 1 < kept.size(); ++k)
        for (std::size_t i = kept[k]; i <= kept[k + 1]; ++i)
          EXPECT_LE(DistanceToSegment(in[i].first, in[kept[k]].first, in[kept[k + 1]].first), c.tolerance + 1e-9) << i;
    }
  }
}

// A bundle edited in place (the fibre edits give the model's poly data new points and lines) is
// simplified anew at the next update, as the tubes drawn through it are.
TEST(vtkSimplifyPolylines, AnInputChangedInPlaceIsSimplifiedAnew)
{
  auto                         bundle = Bundle({ Sampled(10, [](double s) { return Point{ s, 0, 0 }; }) });
  vtkNew<vtkSimplifyPolylines> simplify;
  simplify->SetInputData(bundle);
  simplify->SetTolerance(0.1);
  simplify->Update();
  ASSERT_EQ(simplify->GetOutput()->GetNumberOfPoints(), 2);

  const auto edited = Bundle({ Sampled(4,
                                       [](double s) {
                                         return Point{ s, s * s, 0 };
                                       }),
                               Sampled(3, [](double s) {
                                 return Point{ 0, s, 0 };
                               }) });
  bundle->ShallowCopy(edited);
  simplify->Update();
  EXPECT_EQ(simplify->GetOutput()->GetNumberOfLines(), 2);
  EXPECT_EQ(simplify->GetOutput()->GetNumberOfPoints(), 5 + 2);

  // Nothing to simplify: nothing out.
  bundle->ShallowCopy(vtkNew<vtkPolyData>().GetPointer());
  simplify->Update();
  EXPECT_EQ(simplify->GetOutput()->GetNumberOfPoints(), 0);
  EXPECT_EQ(simplify->GetOutput()->GetNumberOfLines(), 0);
}

// A bundle coloured per point shows each point's own value: a point stays where its values differ from
// what the line between the points kept around it blends to, whatever its shape allows.
TEST(vtkSimplifyPolylines, PointsWhoseValuesTheLineWouldBlendAwayStay)
{
  const Polyline straight = Sampled(100, [](double j) { return Point{ 0.5 * j, 0, 0 }; });
  const Polyline bent = Sampled(120, [](double j) {
    return Point{ 50 * std::sin(j / 100), 50 - 50 * std::cos(j / 100), 0 };
  });
  using Value = std::function<std::vector<double>(const Point &, double)>;
  const struct
  {
    const char *                  name;
    Polyline                      line;
    vtkSmartPointer<vtkDataArray> array;
    Value                         value;
  } cases[] = {
    { "straight, a value rising and falling",
      straight,
      vtkSmartPointer<vtkFloatArray>::New(),
      [](const Point &, double s) { return std::vector<double>{ Wave(s) }; } },
    // Sampled at the nearest of 1 mm voxels: steps of about 0.05.
    { "bent, a value in voxel steps",
      bent,
      vtkSmartPointer<vtkFloatArray>::New(),
      [](const Point & p, double) { return std::vector<double>{ Wave(std::round(p[0])) }; } },
    { "straight, colours of three bytes",
      straight,
      vtkSmartPointer<vtkUnsignedCharArray>::New(),
      [](const Point &, double s) {
        return std::vector<double>{ std::round(255 * Wave(s)), 50.0 * (int(s / 1.5) % 5), 200 };
      } },
  };
  for (const auto & c : cases)
  {
    SCOPED_TRACE(c.name);
    const auto bundle = Bundle({ c.line });
    c.array->SetNumberOfComponents(int(c.value(Point{}, 0).size()));
    InstallValues(bundle, c.array, c.value);
    vtkNew<vtkSimplifyPolylines> simplify;
    simplify->SetInputData(bundle);
    simplify->SetTolerance(0.025);
    simplify->Update();
    ExpectWithinTheBlend(bundle, simplify->GetOutput(), 0.025, simplify->GetValueTolerance());
  }

  // Values that change linearly along a line, such as its arc length, cost no point; shape alone
  // decides for a line drawn in one colour.
  const auto bundle = Bundle({ straight });
  InstallValues(
    bundle, vtkSmartPointer<vtkFloatArray>::New(), [](const Point &, double s) { return std::vector<double>{ s }; });
  vtkNew<vtkSimplifyPolylines> simplify;
  simplify->SetInputData(bundle);
  simplify->SetTolerance(0.025);
  simplify->Update();
  EXPECT_EQ(ExpectWithinTheBlend(bundle, simplify->GetOutput(), 0.025, 0.001), std::vector<std::size_t>{ 2 });

  // New values installed on the same bundle, as the colour modes install theirs: simplified anew.
  InstallValues(bundle, vtkSmartPointer<vtkFloatArray>::New(), [](const Point &, double s) {
    return std::vector<double>{ Wave(s) };
  });
  simplify->Update();
  ExpectWithinTheBlend(bundle, simplify->GetOutput(), 0.025, 0.001);
  simplify->KeepPointValuesOff();
  simplify->Update();
  EXPECT_EQ(simplify->GetOutput()->GetNumberOfPoints(), 2);
}

// A tolerance that is negative or not a number is refused with a VTK error that names it; the filter
// keeps its former tolerance and gives the same output.
TEST(vtkSimplifyPolylines, ANegativeOrNaNToleranceIsRefusedAndChangesNothing)
{
  const auto                   bundle = Bundle({ Sampled(60, [](double s) {
    return Point{ 20 * std::sin(s / 20), 20 - 20 * std::cos(s / 20), 5 };
  }) });
  vtkNew<vtkSimplifyPolylines> simplify;
  simplify->SetInputData(bundle);
  simplify->SetTolerance(0.05);
  simplify->SetValueTolerance(0.01);
  simplify->Update();
  const vtkIdType kept = simplify->GetOutput()->GetNumberOfPoints();
  ASSERT_LT(kept, 61);

  std::vector<std::string>   errors;
  vtkNew<vtkCallbackCommand> onError;
  onError->SetClientData(&errors);
  onError->SetCallback([](vtkObject *, unsigned long, void * said, void * text) {
    static_cast<std::vector<std::string> *>(said)->push_back(static_cast<const char *>(text));
  });
  simplify->AddObserver(vtkCommand::ErrorEvent, onError);
  const vtkMTimeType before = simplify->GetMTime();
  for (const double bad : { -0.1, std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::infinity() })
  {
    SCOPED_TRACE(bad);
    for (const std::string name : { "Tolerance", "ValueTolerance" })
    {
      errors.clear();
      if (name == "Tolerance")
        simplify->SetTolerance(bad);
      else
        simplify->SetValueTolerance(bad);
      ASSERT_EQ(errors.size(), 1u) << name;
      EXPECT_NE(errors[0].find("Refused " + name + " "), std::string::npos) << errors[0];
      EXPECT_NE(errors[0].find("it must be a number of at least 0"), std::string::npos) << errors[0];
    }
  }
  EXPECT_EQ(simplify->GetTolerance(), 0.05);
  EXPECT_EQ(simplify->GetValueTolerance(), 0.01);
  EXPECT_EQ(simplify->GetMTime(), before);
  simplify->Update();
  EXPECT_EQ(simplify->GetOutput()->GetNumberOfPoints(), kept);
}
