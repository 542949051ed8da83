// The polylines of a bundle thinned for drawing: the points a straighter line stands for go, within the
// tolerance; the ends, the point values of the points kept and each line's cell values stay.

#include "models/vtkSimplifyPolylines.h"

#include <vtkCellArray.h>
#include <vtkCellData.h>
#include <vtkFloatArray.h>
#include <vtkIntArray.h>
#include <vtkNew.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkSmartPointer.h>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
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

// The polylines of `data` as point lists, with the scalar of each point.
std::vector<std::vector<std::pair<Point, float>>>
Lines(vtkPolyData * data)
{
  std::vector<std::vector<std::pair<Point, float>>> lines;
  vtkDataArray *                                    scalars = data->GetPointData()->GetScalars();
  vtkIdType                                         n = 0;
  const vtkIdType *                                 ids = nullptr;
  vtkCellArray *                                    cells = data->GetLines();
  for (cells->InitTraversal(); cells->GetNextCell(n, ids);)
  {
    lines.emplace_back();
    for (vtkIdType j = 0; j < n; ++j)
    {
      Point p;
      data->GetPoint(ids[j], p.data());
      lines.back().emplace_back(p, static_cast<float>(scalars->GetTuple1(ids[j])));
    }
  }
  return lines;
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
