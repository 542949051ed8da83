/*
 * Tests a float diffusion tensor pixel through its eigen decomposition, its single-eigenvector
 * routine and its fractional anisotropy. Exact diagonal cases and randomly rotated tensors are
 * checked against the toolkit's symmetric eigen analysis and the eigenvalue formula for
 * anisotropy. Helpers build tensors, either diagonal or as R diag(l) R^T, expand the six stored
 * components into a full symmetric matrix and measure eigen and orthonormality residuals. Later
 * tests pass a small oriented tensor image through the FA and symmetric-tensor filters and check
 * that geometry and voxel values carry over. The image is then written to and read back from NRRD,
 * and the VTK exporter must report six float components.
 */
#include "formats/itkComputeFAFilter.h"
#include "formats/itkDTITensor.h"
#include "formats/itkDTITensorToSymTensorImageFilter.h"

#include "../../testing/RandomRotation.h"
#include "../../testing/ProgramScratch.h"

#include "itkImageFileReader.h"
#include "itkImageFileWriter.h"
#include "itkImageRegionConstIterator.h"
#include "itkImageRegionIterator.h"
#include "itkNrrdImageIOFactory.h"
#include "itkSymmetricEigenAnalysis.h"
#include "itkVTKImageExport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <string>

namespace
{
using Tensor = itk::DTITensor<float>;
using Values = Tensor::EigenValuesArrayType;
using Vectors = Tensor::EigenVectorsMatrixType;
using TensorImage = itk::Image<Tensor, 3>;
using FloatImage = itk::Image<float, 3>;
using Mat3 = itk::Matrix<double, 3, 3>;

Tensor
Diag(float a, float b, float c)
{
  // Components are stored as the upper triangle, row by row: xx, xy, xz, yy, yz, zz. So a, b and c
  // land at indices 0, 3 and 5.
  return Tensor(a, 0, 0, b, 0, c);
}

Mat3
Full(const Tensor & t)
{
  // Mirrors each off-diagonal component into both triangles so that products with T can index it
  // like any full matrix.
  Mat3 m;
  m[0][0] = t[0];
  m[0][1] = m[1][0] = t[1];
  m[0][2] = m[2][0] = t[2];
  m[1][1] = t[3];
  m[1][2] = m[2][1] = t[4];
  m[2][2] = t[5];
  return m;
}

// R diag(l) R^T for a random rotation, rounded to the float pixel.
Tensor
Rotated(std::mt19937 & rng, double l0, double l1, double l2)
{
  // rng is shared by reference across calls, so each test's seed together with the order of its
  // Rotated calls fixes its tensors.
  std::normal_distribution<double> n(0.0, 1.0);
  double                           R[3][3];
  kelvixtest::RandomRotation(rng, n, R);
  const double l[3] = { l0, l1, l2 };
  double       T[3][3] = {};
  // Sums R[r][k] l[k] R[c][k] over k, so column k of R is the eigenvector for l[k]. The sum is
  // symmetric in r and c, so keeping only the upper triangle below loses nothing.
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c)
      for (int k = 0; k < 3; ++k)
        T[r][c] += R[r][k] * l[k] * R[c][k];
  return Tensor(float(T[0][0]), float(T[0][1]), float(T[0][2]), float(T[1][1]), float(T[1][2]), float(T[2][2]));
}

// Largest |T v - lambda v| over the columns, and the largest deviation of V^T V from I.
void
Residuals(const Tensor & t, const Values & l, const Vectors & V, double & eigen, double & ortho)
{
  const Mat3 T = Full(t);
  eigen = 0;
  ortho = 0;
  for (int j = 0; j < 3; ++j)
  {
    for (int r = 0; r < 3; ++r)
    {
      double tv = 0;
      for (int k = 0; k < 3; ++k)
        tv += T[r][k] * V[k][j];
      // The residual is absolute, not relative, so callers scale their own tolerance by the
      // eigenvalue magnitude.
      eigen = std::max(eigen, std::fabs(tv - l[j] * V[r][j]));
    }
    // Pairing every i with every j covers all of V^T V, both symmetric halves included.
    for (int i = 0; i < 3; ++i)
    {
      double d = 0;
      for (int k = 0; k < 3; ++k)
        d += V[k][i] * V[k][j];
      ortho = std::max(ortho, std::fabs(d - (i == j ? 1.0 : 0.0)));
    }
  }
}

double
Determinant(const Vectors & V)
{
  // Cofactor expansion along the first row. The tests expect +1, so V must be a proper rotation
  // and not an orthonormal basis with a reflection.
  return V[0][0] * (V[1][1] * V[2][2] - V[1][2] * V[2][1]) - V[0][1] * (V[1][0] * V[2][2] - V[1][2] * V[2][0]) +
         V[0][2] * (V[1][0] * V[2][1] - V[1][1] * V[2][0]);
}
} // namespace

TEST(DTITensor, EdgeCasesGiveExactEigenSystems)
{
  // Expected eigenvalues are listed largest first, as the unsorted diagonal (1,2,4) expecting
  // (4,2,1) shows.
  struct Case
  {
    const char * name;
    Tensor       t;
    double       l[3];
    bool         identity; // eigenvector matrix expected to be the identity
  };
  // The pure off-diagonal case couples only x and y. Its matrix has eigenvalues 1, -1 and 0,
  // listed largest first as 1, 0, -1.
  const Case cases[] = {
    { "zero", Diag(0, 0, 0), { 0, 0, 0 }, true },
    { "identity", Diag(1, 1, 1), { 1, 1, 1 }, true },
    { "diag(4,2,1)", Diag(4, 2, 1), { 4, 2, 1 }, true },
    { "diag(4,3,1): middle above the mean", Diag(4, 3, 1), { 4, 3, 1 }, true },
    { "diag(2,2,1): repeated largest", Diag(2, 2, 1), { 2, 2, 1 }, true },
    { "diag(1,2,4): unsorted diagonal", Diag(1, 2, 4), { 4, 2, 1 }, false },
    { "pure off-diagonal, trace 0", Tensor(0, 1, 0, 0, 0, 0), { 1, 0, -1 }, false },
  };
  for (const auto & c : cases)
  {
    SCOPED_TRACE(c.name);
    Values  l;
    Vectors V;
    c.t.ComputeEigenSystem(l, V);
    for (int j = 0; j < 3; ++j)
    {
      // The tolerance is 1e-6 absolute for eigenvalues up to 1 and relative above that. For
      // example, an expected 4 allows 4e-6.
      EXPECT_NEAR(l[j], c.l[j], 1e-6 * std::max(1.0, std::fabs(c.l[j])));
    }
    double eigen, ortho;
    Residuals(c.t, l, V, eigen, ortho);
    EXPECT_LT(eigen, 1e-6);
    EXPECT_LT(ortho, 1e-12);
    // A determinant of +1 rules out a basis with one column negated, which would still pass the
    // orthonormality check.
    EXPECT_NEAR(Determinant(V), 1.0, 1e-12);
    if (c.identity)
    {
      // Columns are compared by absolute value, so a column may come out negated as long as it
      // stays on its axis. For diag(2,2,1) this pins the repeated pair to the x and y axes rather
      // than to any rotation within that plane.
      for (int r = 0; r < 3; ++r)
        for (int j = 0; j < 3; ++j)
          EXPECT_NEAR(std::fabs(V[r][j]), r == j ? 1.0 : 0.0, 1e-12) << r << "," << j;
    }
  }
}

TEST(DTITensor, EigenSystemAgreesWithSymmetricEigenAnalysisOnRandomTensors)
{
  std::mt19937                           rng(42);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  using Analysis = itk::SymmetricEigenAnalysis<Mat3, itk::FixedArray<double, 3>, Mat3>;
  // The reference sorts ascending, so ref[0] is the smallest and ref[2] the largest eigenvalue.
  // Hence ref[2 - j] is compared with the descending l[j].
  Analysis analysis(3);
  analysis.SetOrderEigenValues(true); // ascending

  // Each kind reshapes the drawn triple a, b, c before rotation: into equal pairs, a triple, one
  // or two zeros, or all values positive and at least 0.1 * scale.
  enum Kind
  {
    Distinct,
    PairHigh,
    PairLow,
    Triple,
    OneZero,
    TwoZero,
    PositiveDistinct
  };
  const double scales[] = { 1.0, 1e-3, 1e3 }; // 1e-3: diffusivities in mm^2/s
  int          tested = 0;
  for (double scale : scales)
  {
    for (int kind = Distinct; kind <= PositiveDistinct; ++kind)
    {
      for (int trial = 0; trial < 300; ++trial)
      {
        // Draws lie in [-scale, scale), so Distinct and most other kinds also produce indefinite
        // tensors.
        double a = u(rng) * scale, b = u(rng) * scale, c = u(rng) * scale;
        switch (kind)
        {
          case PairHigh:
            b = a;
            break;
          case PairLow:
            c = b;
            break;
          case Triple:
            b = c = a;
            break;
          case OneZero:
            b = 0;
            break;
          case TwoZero:
            b = c = 0;
            break;
          case PositiveDistinct:
            a = std::fabs(a) + 0.1 * scale;
            b = std::fabs(b) + 0.1 * scale;
            c = std::fabs(c) + 0.1 * scale;
            break;
          default:
            break;
        }
        const Tensor t = Rotated(rng, a, b, c);
        SCOPED_TRACE(::testing::Message() << "kind " << kind << " scale " << scale << " tensor " << t);

        itk::FixedArray<double, 3> ref(0.0);
        Mat3                       refVectors; // rows are eigenvectors
        analysis.ComputeEigenValuesAndVectors(Full(t), ref, refVectors);
        // The largest absolute eigenvalue sets every tolerance below. With big near 1e-3, a 1e-5
        // relative bound is about 1e-8 absolute.
        const double big = std::max(std::fabs(ref[0]), std::fabs(ref[2]));

        Values  l;
        Vectors V;
        t.ComputeEigenSystem(l, V);
        for (int j = 0; j < 3; ++j)
        {
          // ASSERT ends the whole test at the first mismatch, and the scoped trace names the
          // offending tensor.
          ASSERT_NEAR(l[j], ref[2 - j], 1e-5 * big);
        }
        Values onlyValues;
        t.ComputeEigenValues(onlyValues);
        // The values-only path must match the full eigen system exactly, not within a tolerance.
        EXPECT_EQ(onlyValues, l);

        double eigen, ortho;
        Residuals(t, l, V, eigen, ortho);
        ASSERT_LE(eigen, 1e-5 * big);
        ASSERT_LE(ortho, 1e-5);
        ASSERT_NEAR(Determinant(V), 1.0, 1e-5);

        // A well-separated eigenvalue has one eigenvector: the same line as the reference's.
        for (int j = 0; j < 3; ++j)
        {
          double gap = std::numeric_limits<double>::infinity();
          for (int k = 0; k < 3; ++k)
            if (k != j)
              gap = std::min(gap, std::fabs(ref[2 - j] - ref[2 - k]));
          // Within 1e-2 * big of another eigenvalue the eigenvector is not unique or is
          // ill-conditioned, as in the pair and triple kinds. So only isolated eigenvalues get the
          // direction check.
          if (gap > 1e-2 * big)
          {
            // refVectors holds eigenvectors in rows and V holds them in columns. Checking |dot|
            // near 1 accepts either sign.
            const double dot =
              V[0][j] * refVectors[2 - j][0] + V[1][j] * refVectors[2 - j][1] + V[2][j] * refVectors[2 - j][2];
            ASSERT_NEAR(std::fabs(dot), 1.0, 1e-5) << "column " << j;
          }
        }
        ++tested;
      }
    }
  }
  // 3 scales x 7 kinds x 300 trials = 6300, confirming that no trial was skipped.
  EXPECT_EQ(tested, 3 * 7 * 300);
}

TEST(DTITensor, ComputeEigenVectorAlwaysWritesAUnitEigenvector)
{
  // The seed fixes the random rotations used by the Rotated cases below.
  std::mt19937 rng(7);
  struct Case
  {
    const char * name;
    Tensor       t;
    double       lambda;
  };
  const Case cases[] = {
    // Eigenvalues 5, 1.0005, 1: at lambda = 1 every minor of T - lambda I stays below 0.001 trace^2.
    { "close eigenvalues relative to the trace", Rotated(rng, 5.0, 1.0005, 1.0), 1.0 },
    { "close eigenvalues, the other one", Rotated(rng, 5.0, 1.0005, 1.0), 1.0005 },
    { "repeated eigenvalue", Rotated(rng, 2.0, 2.0, 1.0), 2.0 },
    { "triple eigenvalue", Diag(3, 3, 3), 3.0 },
    { "zero tensor", Diag(0, 0, 0), 0.0 },
  };
  for (const auto & c : cases)
  {
    SCOPED_TRACE(c.name);
    // Prefilled with NaN so that any component left unwritten fails the norm check.
    double v[3] = { std::nan(""), std::nan(""), std::nan("") };
    c.t.ComputeEigenVector(c.lambda, v);
    const double n = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // Unit length is required even for the zero tensor and the triple eigenvalue, where any unit
    // vector is an eigenvector.
    ASSERT_NEAR(n, 1.0, 1e-12);
    const Mat3 T = Full(c.t);
    for (int r = 0; r < 3; ++r)
    {
      const double tv = T[r][0] * v[0] + T[r][1] * v[1] + T[r][2] * v[2];
      // The tolerance stays 1e-5 absolute for lambda up to 1 and grows with lambda above that.
      EXPECT_NEAR(tv, c.lambda * v[r], 1e-5 * std::max(1.0, c.lambda));
    }
  }
}

TEST(DTITensor, FractionalAnisotropy)
{
  // Isotropic tensors of any size are exactly 0.
  for (float c : { 1.0f, 0.1f, 7e-4f, 3.3f, -2.0f })
  {
    // Exact equality is required: an isotropic tensor, even with a negative c such as -2, must
    // give exactly zero.
    EXPECT_EQ(Diag(c, c, c).GetFractionalAnisotropy(), 0.0) << c;
  }
  // For one nonzero eigenvalue the mean is 1/3 and the squared deviations sum to 4/9 + 1/9 + 1/9 =
  // 2/3. So sqrt(1.5 * (2/3) / 1) is exactly 1.
  EXPECT_EQ(Diag(1, 0, 0).GetFractionalAnisotropy(), 1.0);
  EXPECT_EQ(Diag(0, 0, 2.5f).GetFractionalAnisotropy(), 1.0);
  // Squared norm at most 1e-10: reported as 0.
  EXPECT_EQ(Diag(1e-5f, 0, 0).GetFractionalAnisotropy(), 0.0);

  // Agrees with the eigenvalue definition sqrt(3/2 * sum (l - mean)^2 / sum l^2).
  std::mt19937                           rng(3);
  // Eigenvalues are non-negative and at most 2e-3, so the result should lie in [0, 1].
  std::uniform_real_distribution<double> u(0.0, 2e-3);
  for (int i = 0; i < 200; ++i)
  {
    const double l[3] = { u(rng), u(rng), u(rng) };
    const Tensor t = Rotated(rng, l[0], l[1], l[2]);
    Values       e;
    t.ComputeEigenValues(e);
    const double mean = (e[0] + e[1] + e[2]) / 3.0;
    const double num = (e[0] - mean) * (e[0] - mean) + (e[1] - mean) * (e[1] - mean) + (e[2] - mean) * (e[2] - mean);
    const double den = e[0] * e[0] + e[1] * e[1] + e[2] * e[2];
    const double fa = t.GetFractionalAnisotropy();
    // The reference uses the tensor's own computed eigenvalues rather than the drawn l. Float
    // rounding of the rotated tensor therefore drops out of the comparison.
    ASSERT_NEAR(fa, std::sqrt(1.5 * num / den), 1e-6);
    ASSERT_GE(fa, 0.0);
    ASSERT_LE(fa, 1.0);
  }
  // A thin line along a random axis is close to 1.
  EXPECT_NEAR(Rotated(rng, 1e-3, 1e-9, 1e-9).GetFractionalAnisotropy(), 1.0, 1e-5);
}

namespace
{
TensorImage::Pointer
MakeTensorImage()
{
  // A 3x2x2 image with unequal spacing, a nonzero origin and a direction that swaps x and y. Every
  // geometry field differs from its default, so a field a filter drops shows up.
  auto                    image = TensorImage::New();
  TensorImage::RegionType region;
  TensorImage::SizeType   size = { { 3, 2, 2 } };
  region.SetSize(size);
  image->SetRegions(region);
  TensorImage::SpacingType spacing;
  spacing[0] = 1.5;
  spacing[1] = 2.0;
  spacing[2] = 2.5;
  image->SetSpacing(spacing);
  TensorImage::PointType origin;
  origin[0] = -3;
  origin[1] = 4;
  origin[2] = 10;
  image->SetOrigin(origin);
  TensorImage::DirectionType direction;
  direction.Fill(0);
  direction[0][1] = 1;
  direction[1][0] = 1;
  direction[2][2] = 1;
  image->SetDirection(direction);
  image->Allocate();
  std::mt19937                          rng(11);
  itk::ImageRegionIterator<TensorImage> it(image, region);
  // Voxel i gets eigenvalues 1e-3(1+i), 5e-4 and 1e-4 i. Voxel 0 thus has a zero eigenvalue, and
  // the voxels differ in anisotropy.
  for (int i = 0; !it.IsAtEnd(); ++it, ++i)
  {
    it.Set(Rotated(rng, 1e-3 * (1 + i), 5e-4, 1e-4 * i));
  }
  return image;
}
} // namespace

TEST(DTITensorFilters, FAAndSymmetricTensorVolumesFollowTheInputVoxelByVoxel)
{
  auto input = MakeTensorImage();

  auto fa = itk::ComputeFAFilter<TensorImage, FloatImage>::New();
  fa->SetInput(input);
  fa->Update();
  using SymImage = itk::Image<itk::SymmetricSecondRankTensor<float, 3>, 3>;
  auto sym = itk::DTITensorToSymTensorImageFilter<TensorImage, SymImage>::New();
  sym->SetInput(input);
  sym->Update();

  // Both outputs are cast to the shared image base so that one loop checks the geometry of the
  // float output and the symmetric-tensor output alike.
  for (const itk::ImageBase<3> * out : { static_cast<const itk::ImageBase<3> *>(fa->GetOutput()),
                                         static_cast<const itk::ImageBase<3> *>(sym->GetOutput()) })
  {
    EXPECT_EQ(out->GetLargestPossibleRegion(), input->GetLargestPossibleRegion());
    EXPECT_EQ(out->GetSpacing(), input->GetSpacing());
    EXPECT_EQ(out->GetOrigin(), input->GetOrigin());
    EXPECT_EQ(out->GetDirection(), input->GetDirection());
  }
  itk::ImageRegionConstIterator<TensorImage> it(input, input->GetLargestPossibleRegion());
  itk::ImageRegionConstIterator<FloatImage>  ft(fa->GetOutput(), input->GetLargestPossibleRegion());
  itk::ImageRegionConstIterator<SymImage>    st(sym->GetOutput(), input->GetLargestPossibleRegion());
  // All three iterators walk the same region in the same order, so advancing them together pairs
  // each input voxel with its outputs.
  for (; !it.IsAtEnd(); ++it, ++ft, ++st)
  {
    // Exact equality: each output voxel must be the pixel's own FA rounded to float.
    EXPECT_EQ(ft.Get(), static_cast<float>(it.Get().GetFractionalAnisotropy()));
    for (unsigned int i = 0; i < 6; ++i)
    {
      // The six components must carry over unchanged and in the same order.
      EXPECT_EQ(st.Get()[i], it.Get()[i]);
    }
  }
  // The symmetric tensor's (row, column) access sees the same matrix.
  const auto s = sym->GetOutput()->GetPixel({ { 1, 1, 1 } });
  const auto t = input->GetPixel({ { 1, 1, 1 } });
  // t[2] is the xz entry and t[4] the yz entry, so s(0,2) and the mirrored s(2,1) confirm that
  // both types share one upper-triangle layout.
  EXPECT_EQ(s(0, 2), t[2]);
  EXPECT_EQ(s(2, 1), t[4]);
}

TEST(DTITensorImage, WritesAndReadsBackThroughTheToolkitAndExportsSixComponents)
{
  // Registers NRRD support so that the .nrrd file name resolves to an image IO for both the writer
  // and the reader.
  itk::NrrdImageIOFactory::RegisterOneFactory();
  auto              input = MakeTensorImage();
  const std::string path = (kelvixtest::ProgramScratch() / "dtitensor_roundtrip.nrrd").string();

  auto writer = itk::ImageFileWriter<TensorImage>::New();
  writer->SetInput(input);
  writer->SetFileName(path);
  writer->Update();
  // The writer must describe each pixel as six float components.
  EXPECT_EQ(writer->GetImageIO()->GetNumberOfComponents(), 6u);
  EXPECT_EQ(writer->GetImageIO()->GetComponentType(), itk::IOComponentEnum::FLOAT);

  auto reader = itk::ImageFileReader<TensorImage>::New();
  reader->SetFileName(path);
  reader->Update();
  auto output = reader->GetOutput();
  EXPECT_EQ(output->GetLargestPossibleRegion(), input->GetLargestPossibleRegion());
  itk::ImageRegionConstIterator<TensorImage> it(input, input->GetLargestPossibleRegion());
  itk::ImageRegionConstIterator<TensorImage> ot(output, input->GetLargestPossibleRegion());
  for (; !it.IsAtEnd(); ++it, ++ot)
  {
    // Exact equality: the file round trip must not change any component of any voxel.
    ASSERT_EQ(ot.Get(), it.Get());
  }

  auto exporter = itk::VTKImageExport<TensorImage>::New();
  exporter->SetInput(input);
  // Each callback is invoked directly with the exporter's user data, just as a VTK importer would
  // call it.
  EXPECT_EQ(exporter->GetNumberOfComponentsCallback()(exporter->GetCallbackUserData()), 6);
  EXPECT_EQ(std::string(exporter->GetScalarTypeCallback()(exporter->GetCallbackUserData())), "float");
}
