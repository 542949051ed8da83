#include "KidneyPhantom.h"
#include "../testing/TestSupport.h"

#include "segmentation/KidneySegmentation.h"
#include "segmentation/vtkFuncionVerosimilitud.h"

#include <gtest/gtest.h>
#include <vtkFloatArray.h>
#include <vtkImageData.h>
#include <vtkIntArray.h>
#include <vtkMatrix4x4.h>
#include <vtkPointData.h>
#include <vtkSmartPointer.h>
#include <vtkStructuredPoints.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <functional>
#include <vector>

namespace
{
// A float volume of nx x ny x nz voxels with value f(x, y, z).
vtkSmartPointer<vtkImageData>
Volume(int nx, int ny, int nz, const std::function<float(int, int, int)> & f)
{
  auto v = vtkSmartPointer<vtkImageData>::New();
  v->SetDimensions(nx, ny, nz);
  v->AllocateScalars(VTK_FLOAT, 1);
  float * p = static_cast<float *>(v->GetScalarPointer());
  for (int z = 0; z < nz; ++z)
    for (int y = 0; y < ny; ++y)
      for (int x = 0; x < nx; ++x)
        *p++ = f(x, y, z);
  return v;
}

// A likelihood set up as the kidney steps do for a volume of unit spacing: template origin at the
// centre voxel, slices perpendicular to template x (voxel z). Every slice has J rays at equal angles
// and template radius R.
vtkSmartPointer<vtkFuncionVerosimilitud>
Likelihood(vtkImageData *                             volume,
           const std::vector<std::array<double, 3>> & centres,
           int                                        J,
           int                                        K,
           float                                      drmax,
           float                                      R)
{
  int d[3];
  volume->GetDimensions(d);
  auto plane = vtkSmartPointer<vtkMatrix4x4>::New();
  plane->Zero();
  plane->SetElement(1, 0, -1);
  plane->SetElement(2, 1, 1);
  plane->SetElement(0, 2, -1);
  plane->SetElement(3, 3, 1);
  auto toVoxel = vtkSmartPointer<vtkMatrix4x4>::New();
  toVoxel->Zero();
  toVoxel->SetElement(0, 1, -1);
  toVoxel->SetElement(1, 2, 1);
  toVoxel->SetElement(2, 0, 1);
  toVoxel->SetElement(0, 3, d[0] / 2);
  toVoxel->SetElement(1, 3, d[1] / 2);
  toVoxel->SetElement(2, 3, d[2] / 2);
  toVoxel->SetElement(3, 3, 1);
  const int P = static_cast<int>(centres.size());
  auto      param = vtkSmartPointer<vtkStructuredPoints>::New();
  param->SetDimensions(P, J, 1);
  param->AllocateScalars(VTK_FLOAT, 2);
  float * pp = static_cast<float *>(param->GetScalarPointer());
  for (int j = 0; j < J; ++j)
    for (int s = 0; s < P; ++s)
    {
      pp[2 * (s + P * j)] = static_cast<float>(2 * 3.14159265358979 * j / J);
      pp[2 * (s + P * j) + 1] = R;
    }
  auto centre = vtkSmartPointer<vtkFloatArray>::New();
  centre->SetNumberOfComponents(3);
  for (const auto & c : centres)
    centre->InsertNextTuple(c.data());
  auto l = vtkSmartPointer<vtkFuncionVerosimilitud>::New();
  l->SetJ(J);
  l->SetK(K);
  l->SetP(P);
  l->Setdrmax(drmax);
  l->SetBralokTool(1);
  l->IntroduceMatriza(toVoxel);
  l->IntroducePlano(plane);
  l->IntroduceImagen(volume, 0);
  l->IntroduceParam(param);
  l->IntroduceCentro(centre);
  return l;
}

float
LR(vtkFuncionVerosimilitud * l, int k, int j, int s, int component)
{
  const float * p = static_cast<const float *>(l->DevuelveLR()->GetScalarPointer());
  return p[2 * (k + l->GetK() * (j + l->GetJ() * s)) + component];
}
} // namespace

TEST(vtkFuncionVerosimilitud, ConstantVolumeGivesFlatProfilesAndNoEvidence)
{
  auto volume = Volume(64, 64, 40, [](int, int, int) { return 100.0f; });
  // Slices at voxel z 20 (inside), 0 and 1 (half-resolution plane 0) and 39 (the last one).
  auto l = Likelihood(volume, { { 0, 0, 0 }, { -20, 0, 0 }, { -19, 0, 0 }, { 19, 0, 0 } }, 12, 5, 6, 14);
  l->Ejecuta();
  vtkIntArray * mask = l->DevuelveMascaraElipsoide();
  EXPECT_EQ(mask->GetValue(0), 1);
  EXPECT_EQ(mask->GetValue(1), 0);
  EXPECT_EQ(mask->GetValue(2), 0);
  EXPECT_EQ(mask->GetValue(3), 0);
  for (int j = 0; j < 12; ++j)
    for (int e = 0; e < 50; ++e)
      ASSERT_NEAR(l->ModuloPerfil(j, e, 0), 100.5 / 256, 1e-5) << "ray " << j << " sample " << e;
  for (int s = 0; s < 4; ++s)
    for (int j = 0; j < 12; ++j)
      for (int k = 0; k < 5; ++k)
      {
        ASSERT_EQ(LR(l, k, j, s, 0), 0.0f);
        ASSERT_EQ(LR(l, k, j, s, 1), 0.0f);
      }
}

TEST(vtkFuncionVerosimilitud, BandListsHoldEveryPixelOfTheBandHoweverMany)
{
  // Three rays and two candidate radii 60 +- 60: one ray's cells cover a third of a disc of
  // radius 180, far more than 200 band or 3000 inside pixels per cell.
  auto volume = Volume(256, 256, 12, [](int x, int y, int) { return static_cast<float>((x * 7 + y * 13) % 200); });
  auto l = Likelihood(volume, { { 0, 0, 0 } }, 3, 2, 60, 60);
  l->Ejecuta();
  ASSERT_EQ(l->CalculaBetaGamma(0), 3); // voxel z 6, half-resolution plane 3
  const int Mres = l->GetMres(), Nres = l->GetNres();
  ASSERT_EQ(Mres, 128);
  // Independent count: half-resolution pixel (i, j) is at voxel (2i, 2j), template distance
  // |voxel - centre voxel (128, 128)|; the band is 0..180, the cells 0..60 and 60..180, and the
  // inside list of the outer cell holds the band pixels up to its candidate radius 120.
  int band = 0, inner = 0, upTo120 = 0;
  for (int i = 0; i < Mres; ++i)
    for (int j = 0; j < Nres; ++j)
    {
      const double rho = std::hypot(2 * i - 128.0, 2 * j - 128.0);
      band += rho <= 180;
      inner += rho <= 60;
      upTo120 += rho <= 120;
    }
  std::size_t listed = 0, listedInner = 0, inside = 0;
  for (int j = 0; j < 3; ++j)
  {
    listed += l->GetListaBanda(j, 0).size() + l->GetListaBanda(j, 1).size();
    listedInner += l->GetListaBanda(j, 0).size();
    inside += l->GetListaInterior(j, 1).size();
    EXPECT_GT(l->GetListaBanda(j, 0).size(), 200u);
    EXPECT_GT(l->GetListaInterior(j, 1).size(), 3000u);
    // Radius index 0 has no inner neighbour cell to rise from: never an edge.
    for (int p : l->GetListaBanda(j, 0))
      ASSERT_EQ(l->GetMascaraBordes()[p], 0);
  }
  EXPECT_EQ(static_cast<int>(listed), band);
  EXPECT_EQ(static_cast<int>(listedInner), inner);
  EXPECT_EQ(static_cast<int>(inside), upTo120);
}

TEST(vtkFuncionVerosimilitud, ProfilesWrapAroundTheVolumeAtAnyDistance)
{
  // Two slices in the same voxel plane, the second shifted by three volume widths along voxel x:
  // every sample of the second wraps to the first one's voxels.
  auto volume =
    Volume(32, 32, 16, [](int x, int y, int z) { return static_cast<float>((x * 31 + y * 17 + z * 5) % 251); });
  auto l = Likelihood(volume, { { 0, 0, 0 }, { 0, -96, 0 } }, 8, 3, 4, 9);
  l->Ejecuta();
  const double * If = static_cast<const double *>(l->GetIf()->GetScalarPointer());
  const int      J = 8, E = 30;
  for (int j = 0; j < J; ++j)
    for (int e = 0; e < E; ++e)
      for (int c = 0; c < 2; ++c)
        ASSERT_NEAR(If[2 * (e + E * (j + J * 1)) + c], If[2 * (e + E * j) + c], 1e-9) << "ray " << j << " sample " << e;
}

TEST(vtkFuncionVerosimilitud, TermsLieBetweenMinusOneAndZeroOnTheSyntheticKidney)
{
  const KidneyPhantom::Ellipsoid truth;
  auto                           volume = KidneyPhantom::MakeVolume(truth, 21);
  kelvixtest::ScratchDir         dir("kelvix-likelihood");
  KidneyPhantom::WriteMarks(dir / "likelihood.vtk.Punt.vtk", KidneyPhantom::Marks(truth, 24, 1.0, 1.0));
  KidneySegmentation kidney;
  kidney.MarcacionElipseInit(dir / "likelihood.vtk", {});
  kidney.CalculoModeloVerosimilitud(volume, 0, 1);
  vtkFuncionVerosimilitud * l = kidney.GetVerosimilitud();
  int                       rays = 0, edgeCells = 0;
  for (int s = 0; s < l->GetP(); ++s)
    for (int j = 0; j < l->GetJ(); ++j)
    {
      float lo = 0;
      for (int k = 0; k < l->GetK(); ++k)
      {
        const float li = LR(l, k, j, s, 0), lb = LR(l, k, j, s, 1);
        ASSERT_GE(li, -1.0f);
        ASSERT_LE(li, 0.0f);
        ASSERT_GE(lb, -1.0f);
        ASSERT_LE(lb, 0.0f);
        lo = std::min(lo, li);
        edgeCells += lb < 0;
      }
      rays += lo == -1.0f;
    }
  // Rays see grey values of both kinds, so their region term is spread over [-1, 0].
  EXPECT_GT(rays, l->GetP() * l->GetJ() / 2);
  EXPECT_GT(edgeCells, 0);
  // The template is the true marking: the region term is best at the middle radius on most rays.
  int best = 0;
  for (int s = 0; s < l->GetP(); ++s)
    for (int j = 0; j < l->GetJ(); ++j)
    {
      int   kmin = 0;
      float both = 1;
      for (int k = 0; k < l->GetK(); ++k)
      {
        const float v = LR(l, k, j, s, 0) + LR(l, k, j, s, 1);
        if (v < both)
        {
          both = v;
          kmin = k;
        }
      }
      best += std::abs(kmin - 7) <= 2;
    }
  EXPECT_GT(best, l->GetP() * l->GetJ() / 2);
}

TEST(vtkFuncionVerosimilitud, EscribeImagenWritesNothingAndKeepsTheLikelihood)
{
  kelvixtest::ScratchDir    dir("kelvix-likelihood-image");
  kelvixtest::WorkingFolder folder(dir.path);
  auto volume = Volume(32, 32, 24, [](int x, int, int z) { return static_cast<float>(x < 16 ? 40 : 120 + z); });
  auto l = Likelihood(volume, { { 0, 0, 0 } }, 8, 5, 4, 6);
  l->SetRuta("image");
  l->Ejecuta();
  vtkStructuredPoints *    lr = l->DevuelveLR();
  const float *            p = static_cast<const float *>(lr->GetScalarPointer());
  const std::vector<float> before(p, p + 2 * 5 * 8);
  l->EscribeImagen();
  EXPECT_EQ(l->DevuelveLR(), lr);
  EXPECT_EQ(std::vector<float>(p, p + 2 * 5 * 8), before);
  EXPECT_TRUE(std::filesystem::is_empty(dir.path));
}
