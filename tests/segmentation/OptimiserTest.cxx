/*
 * Checks vtkOptimizaContorno in the configuration that Kidney builds. It covers the neighbourhood,
 * categories, weights and clique coefficients that ConstruyeVecindario sets up, and the bordered
 * state copy kept by EstableceRho, ConvierteRhoBordes and ActualizaRhoBordes. It also checks the
 * prior from Energia, the per-state scores of PuntuacionesSitio, and whole runs through Llamada.
 * Every run follows the order the optimiser needs: setters, then ConstruyeVecindario, then
 * EstableceLE for each entity, then Llamada; the last test shows runs refused when a step is
 * missing. Likelihood gives a noisy cost volume with a known best state per site, so a run's
 * labelling can be checked against it.
 */
#include "segmentation/vtkOptimizaContorno.h"
#include "../testing/TestSupport.h"

#include <gtest/gtest.h>
#include <itkMacro.h>
#include <vtkFloatArray.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkSmartPointer.h>
#include <vtkStructuredPoints.h>

#include <array>
#include <filesystem>
#include <cmath>
#include <random>
#include <set>
#include <vector>

namespace
{
using Offset = std::array<int, 3>;

// The kidney configuration of the optimiser on a J x P lattice.
vtkSmartPointer<vtkOptimizaContorno>
Kidney(int J, int P, int K = 15, int entities = 1)
{
  auto o = vtkSmartPointer<vtkOptimizaContorno>::New();
  o->SetBralokTool(1);
  o->SetSuper(0);
  o->SetPeriodMalla(1, 0, 0);
  o->SetNumEntidades(entities);
  o->SetDimensionalidadEstados(1);
  o->SetDimensionalidadMalla(2);
  o->SetIndependencia(0);
  o->SetOrdenMalla(4.0f);
  o->SetOrdenEstados(5.0f);
  o->SetDimMalla(J, P, 1);
  o->SetDimZ(1, 1, 1);
  o->SetK(K);
  o->SetV(2);
  // ConstruyeVecindario comes after every setter above; the refusal test at the end shows Llamada
  // failing when it was never called.
  o->ConstruyeVecindario();
  return o;
}

// A likelihood (K x J x P, two components, costs in [-1, 0]) whose best state on ray j of slice s
// follows a smooth closed curve, with noise.
vtkSmartPointer<vtkStructuredPoints>
Likelihood(int J, int P, int K, unsigned seed)
{
  auto le = vtkSmartPointer<vtkStructuredPoints>::New();
  le->SetDimensions(K, J, P);
  le->AllocateScalars(VTK_FLOAT, 2);
  // The component index runs fastest, then k, j and s, so cost v of state k on ray j of slice s
  // sits at 2 * (k + K * (j + J * s)) + v; for K = 15, J = 20 the second cost of k = 3, j = 1, s =
  // 0 is at 37.
  float *                               p = static_cast<float *>(le->GetScalarPointer());
  std::mt19937                          rng(seed);
  std::uniform_real_distribution<float> noise(0.0f, 0.35f);
  for (int s = 0; s < P; ++s)
    for (int j = 0; j < J; ++j)
    {
      // At j = 0, s = 0 the best state is 7 + 0 + 2 = 9; over all rays and slices it stays between
      // 2 and 12, inside 0..14 for K = 15.
      const double best = 7 + 3 * std::sin(2 * 3.14159265358979 * j / J) + 2 * std::cos(0.3 * s);
      for (int k = 0; k < K; ++k)
      {
        // The clean cost is -1 at the best state and rises toward 0 away from it; each component
        // gets its own noise of up to 0.35, and min clips positive sums to 0, keeping costs in
        // [-1, 0].
        const float fit = static_cast<float>(-std::exp(-(k - best) * (k - best) / 4.0));
        p[2 * (k + K * (j + J * s))] = std::min(0.0f, fit + noise(rng));
        p[2 * (k + K * (j + J * s)) + 1] = std::min(0.0f, fit + noise(rng));
      }
    }
  return le;
}

std::vector<int>
States(vtkStructuredPoints * rho)
{
  // Counts every component of every point, so a two-entity result yields two states per site, in
  // stored order.
  const int   n = rho->GetNumberOfPoints() * rho->GetNumberOfScalarComponents();
  const int * p = static_cast<const int *>(rho->GetScalarPointer());
  return std::vector<int>(p, p + n);
}

std::vector<Offset>
CanonicalPoints(vtkOptimizaContorno * o, int clique)
{
  std::vector<Offset> pts;
  // GetOrdenCanonico gives positions into a clique's member list; each picks a neighbourhood index
  // whose offset is collected, so the points come back in canonical order rather than member
  // order.
  for (int pos : o->GetOrdenCanonico()[clique])
    pts.push_back(o->GetVecindario()[o->GetCliques()[clique][pos]]);
  return pts;
}

double
Length(const Offset & a, const Offset & b)
{
  return std::sqrt(
    double((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2])));
}
} // namespace

TEST(vtkOptimizaContorno, KidneyNeighbourhoodHasTwelveOffsetsSeventeenCategoriesAndEighteenParameters)
{
  auto                      o = Kidney(50, 34);
  // Offsets run by y, then by x within a row; they are exactly the in-plane offsets within
  // distance 2 of the site.
  const std::vector<Offset> offsets = { { 0, -2, 0 }, { -1, -1, 0 }, { 0, -1, 0 }, { 1, -1, 0 },
                                        { -2, 0, 0 }, { -1, 0, 0 },  { 1, 0, 0 },  { 2, 0, 0 },
                                        { -1, 1, 0 }, { 0, 1, 0 },   { 1, 1, 0 },  { 0, 2, 0 } };
  // Entry 0 is left out of the comparison; later tests treat it as the site itself, and the
  // no-neighbour case leaves only it.
  ASSERT_EQ(o->GetVecindario().size(), 13u);
  for (std::size_t i = 0; i < offsets.size(); ++i)
    EXPECT_EQ(o->GetVecindario()[i + 1], offsets[i]) << "offset " << i;
  EXPECT_EQ(o->GetAnchoBorde(), 2);
  // 1 + 6 + 10 = 17 categories; the 18 parameters are 16 prior weights (6 pair, 10 triple) plus
  // the two data parameters at indices 16 and 17.
  EXPECT_EQ(o->GetNumCliques(), (std::vector<int>{ 1, 6, 10 }));
  const auto & categories = o->GetCategorias();
  ASSERT_EQ(categories.size(), 17u);
  EXPECT_EQ(o->GetNumParametros(), 18);
  // Pair shapes in opening order, each a step between the canonical points.
  const std::vector<Offset> steps = { { 0, 2, 0 }, { 1, 1, 0 }, { 0, 1, 0 }, { 1, -1, 0 }, { 2, 0, 0 }, { 1, 0, 0 } };
  for (int c = 1; c <= 6; ++c)
  {
    ASSERT_EQ(categories[c].Orden, 2);
    // The step comes from the first member's canonical points: category 1 must be the vertical
    // step of two, category 6 the unit step along x.
    const auto pts = CanonicalPoints(o, categories[c].Miembros[0]);
    EXPECT_EQ((Offset{ pts[1][0] - pts[0][0], pts[1][1] - pts[0][1], 0 }), steps[c - 1]) << "category " << c;
  }
  for (std::size_t c = 0; c < categories.size(); ++c)
  {
    // Every shape occurs once for each of its points at offset 0.
    EXPECT_EQ(categories[c].Miembros.size(), static_cast<std::size_t>(categories[c].Orden)) << "category " << c;
    // Category 0 is the singleton, 1 to 6 the pairs and 7 to 16 the triples.
    EXPECT_EQ(categories[c].Orden, c == 0 ? 1 : (c <= 6 ? 2 : 3));
  }
  // Weight i belongs to category i + 1; the 16 exponents cover only the prior weights, none the
  // data parameters.
  for (int i = 0; i < 6; ++i)
    EXPECT_EQ(o->GetPesos()[i], 0.5);
  for (int i = 6; i < 16; ++i)
    EXPECT_EQ(o->GetPesos()[i], 0.25);
  EXPECT_EQ(o->GetPesos()[16], 1.0);
  EXPECT_EQ(o->GetPesos()[17], 1.0);
  EXPECT_EQ(o->GetExponentes(), std::vector<double>(16, 0.85));
}

TEST(vtkOptimizaContorno, CliqueCoefficientsAreFirstAndSecondDifferences)
{
  auto         o = Kidney(50, 34);
  const auto & cliques = o->GetCliques();
  int          triples = 0, examples = 0;
  for (std::size_t c = 0; c < cliques.size(); ++c)
  {
    const auto   pts = CanonicalPoints(o, static_cast<int>(c));
    const auto & coef = o->GetCoeficientes()[c];
    double       sum = 0;
    for (float v : coef)
      sum += v;
    // Pair and triple coefficients sum to 0, so adding one value to every state leaves the
    // clique's difference unchanged; the singleton's lone coefficient is 1.
    EXPECT_NEAR(sum, pts.size() == 1 ? 1.0 : 0.0, 1e-6) << "clique " << c;
    if (pts.size() == 2)
    {
      // The second pair coefficient is the inverse length: 1 for a unit step, about 0.707 for a
      // diagonal, 0.5 for a step of two.
      EXPECT_NEAR(coef[1], 1 / Length(pts[0], pts[1]), 1e-6);
    }
    if (pts.size() != 3)
      continue;
    ++triples;
    // The longest side joins the first and the last point.
    EXPECT_GE(Length(pts[0], pts[2]), Length(pts[0], pts[1]));
    EXPECT_GE(Length(pts[0], pts[2]), Length(pts[1], pts[2]));
    // The worked examples: a straight run, a right angle, and a bent chain of two diagonal steps.
    const std::vector<Offset> straight = { { -1, 0, 0 }, { 0, 0, 0 }, { 1, 0, 0 } };
    const std::vector<Offset> corner = { { -1, 0, 0 }, { 0, 0, 0 }, { 0, -1, 0 } };
    if (pts == straight || pts == corner)
    {
      ++examples;
      // Unit steps give the plain second difference 1, -2, 1, even when the chain turns a right
      // angle.
      EXPECT_EQ(coef, (std::vector<float>{ 1, -2, 1 }));
    }
    const std::vector<Offset> bent = { { 0, -2, 0 }, { -1, -1, 0 }, { 0, 0, 0 } };
    if (pts == bent)
    {
      ++examples;
      // Both steps have length sqrt(2), so each outer coefficient is 1/sqrt(2) and the middle one
      // is -(2/sqrt(2)) = -sqrt(2), keeping the sum at 0.
      EXPECT_NEAR(coef[0], 1 / std::sqrt(2.0), 1e-6);
      EXPECT_NEAR(coef[1], -std::sqrt(2.0), 1e-6);
      EXPECT_NEAR(coef[2], 1 / std::sqrt(2.0), 1e-6);
    }
  }
  // Ten triple categories of three members each give 30 triple cliques; each worked shape must
  // turn up exactly once among them.
  EXPECT_EQ(triples, 30);
  EXPECT_EQ(examples, 3);
}

TEST(vtkOptimizaContorno, OtherNeighbourhoodsFollowTheirOrderAndAxes)
{
  auto o = vtkSmartPointer<vtkOptimizaContorno>::New();
  o->SetBralokTool(1);
  o->SetNumEntidades(1);
  o->SetDimMalla(10, 10, 1);
  o->SetV(2);
  o->SetK(5);
  // Axis neighbours only.
  o->SetDimensionalidadMalla(2);
  // With SetIndependencia(1), only the eight offsets on the lattice axes remain, forming 4 pair
  // and 2 triple categories.
  o->SetIndependencia(1);
  o->SetOrdenMalla(4.0f);
  o->ConstruyeVecindario();
  const std::vector<Offset> axes = { { 0, -2, 0 }, { 0, -1, 0 }, { -2, 0, 0 }, { -1, 0, 0 },
                                     { 1, 0, 0 },  { 2, 0, 0 },  { 0, 1, 0 },  { 0, 2, 0 } };
  EXPECT_EQ(std::vector<Offset>(o->GetVecindario().begin() + 1, o->GetVecindario().end()), axes);
  int pairs = 0, triples = 0;
  for (const auto & c : o->GetCategorias())
  {
    pairs += c.Orden == 2;
    triples += c.Orden == 3;
  }
  EXPECT_EQ(pairs, 4);
  EXPECT_EQ(triples, 2);
  // One lattice axis.
  o->SetIndependencia(0);
  o->SetDimensionalidadMalla(1);
  // Each ConstruyeVecindario call replaces the previous neighbourhood; one lattice axis keeps only
  // the x offsets.
  o->ConstruyeVecindario();
  const std::vector<Offset> line = { { -2, 0, 0 }, { -1, 0, 0 }, { 1, 0, 0 }, { 2, 0, 0 } };
  EXPECT_EQ(std::vector<Offset>(o->GetVecindario().begin() + 1, o->GetVecindario().end()), line);
  // No neighbours at all: only the data parameters remain.
  o->SetOrdenMalla(0.5f);
  o->ConstruyeVecindario();
  EXPECT_EQ(o->GetVecindario().size(), 1u);
  // The singleton and no pairs; the 2 parameters left are the data ones.
  EXPECT_EQ(o->GetNumCliques(), (std::vector<int>{ 1, 0 }));
  EXPECT_EQ(o->GetNumParametros(), 2);
}

TEST(vtkOptimizaContorno, BorderedCopyWrapsAlongRaysAndRepeatsEdgesAcrossSlices)
{
  const int J = 7, P = 4, w = 2;
  auto      o = Kidney(J, P);
  auto      rho = vtkSmartPointer<vtkStructuredPoints>::New();
  rho->SetDimensions(J, P, 1);
  rho->AllocateScalars(VTK_INT, 1);
  int * r = static_cast<int *>(rho->GetScalarPointer());
  for (int y = 0; y < P; ++y)
    for (int x = 0; x < J; ++x)
      r[x + J * y] = 10 * y + x;
  o->EstableceRho(rho);
  o->ConvierteRhoBordes();
  auto site = [&](int x, int y) { return 10 * y + x; };
  for (int y = 0; y < P; ++y)
  {
    // The copy is indexed (u, v, z, entity) with a margin of w = 2 on each side: the two cells
    // left of ray 0 hold rays J - 2 and J - 1, the two right of ray J - 1 hold rays 0 and 1.
    EXPECT_EQ(o->GetRhoBordes(0, w + y, w, 0), site(J - 2, y));
    EXPECT_EQ(o->GetRhoBordes(1, w + y, w, 0), site(J - 1, y));
    EXPECT_EQ(o->GetRhoBordes(w + J, w + y, w, 0), site(0, y));
    EXPECT_EQ(o->GetRhoBordes(w + J + 1, w + y, w, 0), site(1, y));
  }
  for (int u = 0; u < J + 2 * w; ++u)
    for (int z = 0; z < 1 + 2 * w; ++z)
    {
      // For J = 7, w = 2: u = 0 maps to ray 5, u = 2 to ray 0, u = 10 to ray 1; all 1 + 2w = 5 z
      // layers hold the single plane.
      const int x = (u - w + J) % J;
      EXPECT_EQ(o->GetRhoBordes(u, 0, z, 0), site(x, 0));
      // Slices do not wrap: both rows below slice 0 repeat it, and the row above slice P - 1
      // repeats that slice.
      EXPECT_EQ(o->GetRhoBordes(u, 1, z, 0), site(x, 0));
      EXPECT_EQ(o->GetRhoBordes(u, w + P, z, 0), site(x, P - 1));
    }
  // An update at the first ray reaches its wrapped copy, and every z border of the single plane.
  o->ActualizaRhoBordes(w, w + 1, w, 99, 0);
  EXPECT_EQ(o->GetRhoBordes(w + J, w + 1, w, 0), 99);
  EXPECT_EQ(o->GetRhoBordes(w + J, w + 1, 0, 0), 99);
  EXPECT_EQ(o->GetRhoBordes(w, w + 1, 2 * w, 0), 99);
  // And at the first slice, its repeated border rows.
  o->ActualizaRhoBordes(w + 3, w, w, 55, 0);
  EXPECT_EQ(o->GetRhoBordes(w + 3, 0, w, 0), 55);
  // Border row 1 at z layer 1 is reached too, so the update also covers the z margin of the
  // repeated rows.
  EXPECT_EQ(o->GetRhoBordes(w + 3, 1, 1, 0), 55);
}

TEST(vtkOptimizaContorno, PriorDependsOnDifferencesOnlyAndPenalisesASingleStep)
{
  auto o = Kidney(20, 10);
  auto le = Likelihood(20, 10, 15, 1);
  o->SetNs(25);
  o->EstableceLE(le, 0, 0);
  o->Llamada(0);
  int       zone[3] = { 0, 0, 0 };
  const int n = static_cast<int>(o->GetVecindario().size());
  auto      values = vtkSmartPointer<vtkFloatArray>::New();
  values->SetNumberOfComponents(1);
  values->SetNumberOfTuples(n);
  // A uniform neighbourhood costs nothing, whatever the common value.
  for (float v : { -7.0f, 0.0f, 3.0f })
  {
    values->Fill(v);
    // Zero for any common value, since the zero coefficient sums make every pair and triple
    // difference vanish.
    EXPECT_EQ(o->Energia(zone, 0, 0, 0, values), 0.0f);
  }
  // Shifting every value leaves the prior unchanged.
  std::mt19937                       rng(5);
  std::uniform_int_distribution<int> state(-7, 7);
  for (int i = 0; i < n; ++i)
    values->SetValue(i, static_cast<float>(state(rng)));
  // Random states in -7..7 give a negative prior; the shift by 3 must leave it within 1e-5, as
  // only differences enter.
  const float e = o->Energia(zone, 0, 0, 0, values);
  EXPECT_LT(e, 0.0f);
  for (int i = 0; i < n; ++i)
    values->SetValue(i, values->GetValue(i) + 3);
  EXPECT_NEAR(o->Energia(zone, 0, 0, 0, values), e, 1e-5);
  // A step of one state over distance 1 in a pair clique: -0.5 (1/14)^0.85 with the initial
  // weight sqrt(1/18) is about -0.0125.
  float d = 1;
  EXPECT_NEAR(o->Potencial(&d, 5) * std::sqrt(1.0 / 18), -0.0125, 5e-5);
}

TEST(vtkOptimizaContorno, SamplerScoresEqualTheDirectEnergyExactly)
{
  const int J = 16, P = 9, K = 15;
  auto      o = Kidney(J, P, K);
  auto      le = Likelihood(J, P, K, 2);
  o->SetNs(25);
  o->EstableceLE(le, 0, 0);
  o->Llamada(0);
  const int                w = o->GetAnchoBorde();
  // Read after the run, so the data term below uses the parameters that run ended with.
  const std::vector<float> theta = o->GetParametrosZona(0, 0, 0);
  const float *            L = static_cast<const float *>(le->GetScalarPointer());
  int                      zone[3] = { 0, 0, 0 };
  auto                     values = vtkSmartPointer<vtkFloatArray>::New();
  values->SetNumberOfComponents(1);
  values->SetNumberOfTuples(static_cast<vtkIdType>(o->GetVecindario().size()));
  std::vector<double> scores;
  for (int y = 0; y < P; ++y)
    for (int x = 0; x < J; ++x)
    {
      // The site is addressed in bordered coordinates; scores receives one value per state s =
      // 0..K-1.
      o->PuntuacionesSitio(x + w, y + w, w, 0, scores, true);
      for (int s = 0; s < K; ++s)
      {
        for (std::size_t n = 0; n < o->GetVecindario().size(); ++n)
        {
          const auto & off = o->GetVecindario()[n];
          // Neighbours come from the bordered copy, which the margin w = 2 keeps in range for
          // offsets up to 2; entry 0 takes the candidate state s.
          const int    state = n == 0 ? s : o->GetRhoBordes(x + w + off[0], y + w + off[1], w + off[2], 0);
          // (1 - K) / 2 is -7 for K = 15, so states 0..14 become -7..7.
          values->SetValue(static_cast<vtkIdType>(n), static_cast<float>(state + (1 - K) / 2));
        }
        // The prior is rounded to float and the two data terms, weighted by theta[16] and
        // theta[17], are then subtracted in double; ASSERT_EQ demands bit-equal scores, so this
        // rounding and summing order is what is checked.
        double expected = static_cast<float>(o->Energia(zone, 0, s, 0, values));
        for (int v = 0; v < 2; ++v)
          expected -= static_cast<double>(theta[16 + v]) * static_cast<double>(L[2 * (s + K * (x + J * y)) + v]);
        ASSERT_EQ(scores[s], expected) << "site " << x << "," << y << " state " << s;
      }
    }
}

TEST(vtkOptimizaContorno, RunIsRepeatableAndFollowsItsSchedule)
{
  const int J = 24, P = 12, K = 15;
  auto      le = Likelihood(J, P, K, 3);
  auto      first = Kidney(J, P, K);
  auto      second = Kidney(J, P, K);
  // Both optimisers run with identical settings on one likelihood; equal labellings show a first
  // run is repeatable.
  for (auto & o : { first, second })
  {
    o->SetNs(25);
    o->EstableceLE(le, 0, 0);
    o->Llamada(0);
  }
  const std::vector<int> a = States(first->DevuelveRho());
  EXPECT_EQ(a, States(second->DevuelveRho()));
  for (int s : a)
    ASSERT_TRUE(s >= 0 && s < K);
  // The last iteration runs at Beta0 ln(Ns - 1 + 5) / ln(Ns + 5).
  EXPECT_FLOAT_EQ(first->GetBeta(), static_cast<float>(24.0 * std::log(29.0) / std::log(30.0)));
  // Monitor: 3 points per proposal (18 per pass, 10 passes) at each of the two re-estimations,
  // 27 sub-lattice phases per iteration and 3 block markers.
  EXPECT_EQ(first->GetTrazaMonitor()->GetNumberOfPoints(), 2 * 540 + 25 * 27 + 3);
  // Parameters: 6 triples and an end marker per pass.
  EXPECT_EQ(first->GetTrazaParametros()->GetNumberOfPoints(), 2 * 10 * 7);
  // Every parameter must end in [0, 1], with a sum of squares of 1 within 1e-5.
  double norm = 0;
  for (float t : first->GetParametrosZona(0, 0, 0))
  {
    EXPECT_GE(t, 0.0f);
    EXPECT_LE(t, 1.0f);
    norm += double(t) * t;
  }
  EXPECT_NEAR(norm, 1.0, 1e-5);
  // The labelling follows the likelihood's best states on most sites.
  int near = 0;
  for (int y = 0; y < P; ++y)
    for (int x = 0; x < J; ++x)
    {
      const double best = 7 + 3 * std::sin(2 * 3.14159265358979 * x / J) + 2 * std::cos(0.3 * y);
      near += std::abs(a[x + J * y] - best) <= 1.5;
    }
  // 24 * 12 * 8 / 10 is 230 in integer arithmetic, so more than 230 of the 288 sites must lie
  // within 1.5 states of the curve.
  EXPECT_GT(near, J * P * 8 / 10);
  // A second run on the same optimiser continues the random sequence.
  first->Llamada(0);
  EXPECT_NE(States(first->DevuelveRho()), a);
  EXPECT_EQ(first->GetNumLlamadas(), 2);
}

TEST(vtkOptimizaContorno, ReestimationRefusesProposalsThatAreNotNumbers)
{
  auto o = Kidney(12, 6);
  o->SetNs(25);
  o->EstableceLE(Likelihood(12, 6, 15, 4), 0, 0);
  o->Llamada(0);
  // With every parameter 0 a proposal of 0 has norm 0: dividing by it would make the block NaN.
  o->SetParametrosZona(0, 0, 0, std::vector<float>(18, 0.0f));
  // Re-estimation from the all-zero start must keep every parameter finite and within [0, 1].
  o->OptimizaParametros();
  for (float t : o->GetParametrosZona(0, 0, 0))
  {
    ASSERT_TRUE(std::isfinite(t));
    EXPECT_GE(t, 0.0f);
    EXPECT_LE(t, 1.0f);
  }
}

TEST(vtkOptimizaContorno, TwoEntitiesRunWithTheirInteractionBlock)
{
  auto o = Kidney(12, 6, 15, 2);
  // 2 data parameters plus 16 prior weights per entity: 34.
  EXPECT_EQ(o->GetNumParametros(), 2 + 2 * 16);
  o->SetNs(25);
  o->EstableceLE(Likelihood(12, 6, 15, 5), 0, 0);
  o->EstableceLE(Likelihood(12, 6, 15, 6), 1, 0);
  o->Llamada(0);
  vtkStructuredPoints * rho = o->DevuelveRho();
  // One component per entity in the returned labelling.
  ASSERT_EQ(rho->GetNumberOfScalarComponents(), 2);
  for (int s : States(rho))
    ASSERT_TRUE(s >= 0 && s < 15);
}

TEST(vtkOptimizaContorno, WritesItsIntermediateFilesOnlyWhenAsked)
{
  // Some of the files have fixed names in the working folder.
  kelvixtest::ScratchDir    dir("kelvix-optimiser-files");
  kelvixtest::WorkingFolder folder(dir.path);
  std::filesystem::create_directories("opt_files/vtk");
  const char * files[] = { "opt_files.CliqEl.vtk", "opt_files.CliqCat.vtk",     "opt_files.MonOpt.vtk",
                           "MeanField0.vtk",       "MeanField24.vtk",           "opt_files.RhoEvol.vtk",
                           "opt_files.Par.vtk",    "opt_files/vtk/0LENDO1.vtk", "opt_files.ParEvol.vtk" };
  // BralokTool 1 must write none of the files and 0 all of them; each pass deletes them first, so
  // existence reflects that pass alone.
  for (int tool : { 1, 0 })
  {
    for (const char * f : files)
      std::filesystem::remove(f);
    auto o = vtkSmartPointer<vtkOptimizaContorno>::New();
    o->SetRuta("opt_files");
    o->SetBralokTool(tool);
    o->SetPeriodMalla(1, 0, 0);
    o->SetNumEntidades(1);
    o->SetDimensionalidadMalla(2);
    o->SetOrdenMalla(4.0f);
    o->SetDimMalla(8, 4, 1);
    o->SetK(5);
    o->SetV(2);
    o->SetNs(25);
    o->ConstruyeVecindario();
    o->EstableceLE(Likelihood(8, 4, 5, 8), 0, 0);
    o->Llamada(0);
    o->DevuelveRho();
    for (const char * f : files)
      EXPECT_EQ(std::filesystem::exists(f), tool == 0) << f << " with BralokTool " << tool;
  }
}

TEST(vtkOptimizaContorno, RefusesConfigurationsOutsideItsLimits)
{
  auto le = Likelihood(10, 5, 15, 7);
  {
    auto o = Kidney(10, 5);
    EXPECT_THROW(o->Llamada(0), itk::ExceptionObject); // no likelihood yet
    o->EstableceLE(le, 0, 0);
    o->SetNs(30);
    EXPECT_THROW(o->Llamada(0), itk::ExceptionObject); // not a multiple of 25
    // Entity 1 does not exist when there is one entity.
    EXPECT_THROW(o->EstableceLE(le, 1, 0), itk::ExceptionObject);
    // A likelihood with 9 rays does not fit the 10-ray lattice.
    EXPECT_THROW(o->EstableceLE(Likelihood(9, 5, 15, 7), 0, 0), itk::ExceptionObject);
  }
  {
    auto o = vtkSmartPointer<vtkOptimizaContorno>::New();
    o->SetBralokTool(1);
    o->SetDimensionalidadMalla(2);
    o->SetDimMalla(10, 5, 1);
    o->SetNumEntidades(3);
    // Three entities are refused, while two run in the test above.
    EXPECT_THROW(o->ConstruyeVecindario(), itk::ExceptionObject);
    o->SetNumEntidades(1);
    o->SetDimMalla(10, 5, 21);
    // A third lattice dimension of 21 is refused.
    EXPECT_THROW(o->ConstruyeVecindario(), itk::ExceptionObject);
    o->SetDimMalla(10, 5, 1);
    o->SetK(15);
    o->SetV(2);
    EXPECT_THROW(o->Llamada(0), itk::ExceptionObject); // neighbourhood not built
  }
}
