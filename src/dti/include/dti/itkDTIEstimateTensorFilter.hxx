#ifndef itkDTIEstimateTensorFilter_hxx
#define itkDTIEstimateTensorFilter_hxx

#include "dti/itkDTIEstimateTensorFilter.h"
#include "dti/itkOtsuStatistics.h"
#include "dti/itkOtsuThreshold.h"
#include "dti/itkThresholdToMaskImageFilter.h"
#include "formats/itkKelvixMacro.h"

#include "itkImageScanlineIterator.h"
#include "vnl/algo/vnl_symmetric_eigensystem.h"
#include "vnl/vnl_cross.h"
#include "vnl/vnl_matrix.h"
#include "vnl/vnl_vector_fixed.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace itk
{
namespace
{
// The design constants are the single-precision values of 0.05 and 0.1, widened.
constexpr double DesignBaseline = double(0.05f);
constexpr double DesignDiagonal = double(0.1f);

// Appends one row of the fit's design matrix: the baseline term, then the six tensor terms
// (xx, xy, xz, yy, yz, zz) of direction `g` scaled by `c`; the off-diagonal terms count twice in
// g^T D g.
template<typename TDirection>
void
AppendDirectionRow(std::vector<double> & design, const TDirection & g, double c)
{
  const double row[7] = { DesignBaseline,   -c * g[0] * g[0],       -2.0 * c * g[0] * g[1], -2.0 * c * g[0] * g[2],
                          -c * g[1] * g[1], -2.0 * c * g[1] * g[2], -c * g[2] * g[2] };
  design.insert(design.end(), row, row + 7);
}

// Appends the row of the baseline, which carries no tensor term.
inline void
AppendBaselineRow(std::vector<double> & design)
{
  const double row[7] = { DesignBaseline, 0, 0, 0, 0, 0, 0 };
  design.insert(design.end(), row, row + 7);
}

// How many of the gradient directions differ (a direction and its opposite are one) and the number of
// dimensions they span. Two directions whose angle has a sine below 1e-3 count as one.
struct DirectionSpan
{
  unsigned int distinct = 0;
  unsigned int dimensions = 0;
};

template<typename TDirections>
DirectionSpan
SpanOf(const TDirections & directions)
{
  constexpr double                         tolerance = 1e-3;
  std::vector<vnl_vector_fixed<double, 3>> units;
  for (const auto & g : directions)
  {
    const vnl_vector_fixed<double, 3> v(g[0], g[1], g[2]);
    const double                      length = v.magnitude();
    if (!(length > 0.0))
    {
      continue;
    }
    const vnl_vector_fixed<double, 3> u = v / length;
    bool                              seen = false;
    for (const auto & w : units)
    {
      seen = seen || vnl_cross_3d(u, w).magnitude() <= tolerance;
    }
    if (!seen)
    {
      units.push_back(u);
    }
  }
  DirectionSpan span;
  span.distinct = static_cast<unsigned int>(units.size());
  span.dimensions = units.empty() ? 0 : 1;
  vnl_vector_fixed<double, 3> normal(0.0, 0.0, 0.0);
  for (const auto & u : units)
  {
    const vnl_vector_fixed<double, 3> c = vnl_cross_3d(units[0], u);
    if (span.dimensions == 1 && c.magnitude() > tolerance)
    {
      normal = c / c.magnitude();
      span.dimensions = 2;
    }
  }
  for (const auto & u : units)
  {
    if (span.dimensions == 2 && std::fabs(dot_product(u, normal)) > tolerance)
    {
      span.dimensions = 3;
    }
  }
  return span;
}

// The normal matrix A^T A of a design of `rows` rows of 7.
inline void
NormalMatrix(const double * design, unsigned int rows, double M[7][7])
{
  for (int i = 0; i < 7; ++i)
  {
    for (int j = i; j < 7; ++j)
    {
      double s = 0.0;
      for (unsigned int k = 0; k < rows; ++k)
      {
        s += design[7 * k + i] * design[7 * k + j];
      }
      M[i][j] = M[j][i] = s;
    }
  }
}

// Why a fit whose directions span three dimensions, six of them distinct, is still singular. Fitted
// with equal weights (every channel at the set's b-value), do the directions alone fail? Then they
// lie nearly in one plane (the smallest eigenvalue of their scatter matrix is small beside the
// largest: a tensor's term across the plane weighs as the tilt to the fourth power) or else on or near
// one cone around an axis (a plane is the flattest cone). Otherwise the channels' b-values weigh some
// directions almost to nothing. `invertible` tells whether a normal matrix of the fit can be inverted.
template<typename TInput, typename TInvertible>
std::string
SingularFitCause(const TInput * input, const DirectionSpan & span, TInvertible && invertible)
{
  std::vector<vnl_vector_fixed<double, 3>> units;
  for (const auto & g : input->GetDiffusionDirections())
  {
    const vnl_vector_fixed<double, 3> v(g[0], g[1], g[2]);
    if (v.magnitude() > 0.0)
    {
      units.push_back(v / v.magnitude());
    }
  }
  std::vector<double> design;
  for (const auto & u : units)
  {
    AppendDirectionRow(design, u, DesignDiagonal);
  }
  AppendBaselineRow(design);
  const bool         equalWeightsFit = invertible(design);
  std::ostringstream why;
  if (equalWeightsFit)
  {
    const auto & allB = input->GetBValues();
    const auto & dwIndexes = input->GetDWIndexes();
    double       low = input->GetB_Value(), high = low;
    for (unsigned int k = 0; allB.GetSize() == input->GetNumberOfComponentsPerPixel() && k < dwIndexes.GetSize(); ++k)
    {
      low = std::min(low, allB[dwIndexes[k]]);
      high = std::max(high, allB[dwIndexes[k]]);
    }
    why << " (" << span.distinct
        << " distinct up to sign, spanning three dimensions) would determine a tensor if their channels weighed "
           "alike, but the channels' b-values, from "
        << low << " to " << high << ", weigh some directions almost to nothing";
    return why.str();
  }
  vnl_matrix<double> scatter(3, 3, 0.0);
  for (const auto & u : units)
  {
    for (unsigned int i = 0; i < 3; ++i)
    {
      for (unsigned int j = 0; j < 3; ++j)
      {
        scatter(i, j) += u[i] * u[j];
      }
    }
  }
  const vnl_symmetric_eigensystem<double> eigen(scatter); // eigenvalues ascending
  // Directions that stray at most about 9 degrees from one plane, or a cone that close to it.
  constexpr double nearlyFlat = 0.05;
  if (eigen.get_eigenvalue(0) < nearlyFlat * eigen.get_eigenvalue(2))
  {
    const vnl_vector<double> normal = eigen.get_eigenvector(0);
    double                   tilt = 0.0;
    for (const auto & u : units)
    {
      tilt = std::max(tilt, std::fabs(u[0] * normal[0] + u[1] * normal[1] + u[2] * normal[2]));
    }
    why << " lie nearly in one plane: none is more than " << std::asin(std::min(1.0, tilt)) * 180.0 / M_PI
        << " degrees out of the plane normal to (" << normal[0] << ", " << normal[1] << ", " << normal[2]
        << "), and a tensor needs directions well out of any one plane";
    return why.str();
  }
  why << " (" << span.distinct
      << " distinct up to sign, spanning three dimensions) do not determine the six components of a tensor: they "
         "lie on or near one cone around an axis (or on two planes), where different tensors give the same "
         "signals";
  return why.str();
}

// The 28 products a_i a_j (i <= j) of each design row, in the order the normal matrix is filled.
inline void
DesignProducts(const double * design, unsigned int rows, double * products)
{
  for (unsigned int k = 0; k < rows; ++k)
  {
    const double * a = design + 7 * k;
    double *       o = products + 28 * k;
    for (int i = 0, n = 0; i < 7; ++i)
    {
      for (int j = i; j < 7; ++j, ++n)
      {
        o[n] = a[i] * a[j];
      }
    }
  }
}

// Solves M x = r for a symmetric M given by its upper triangle packed row by row (28 values), by its
// LDL^T factorisation. False when a pivot is not above `tiny` or the solution is not finite: the caller
// then takes the general inverse, which repairs small pivots where it can.
inline bool
SolveSymmetric7(const double * m, const double r[7], double tiny, double x[7])
{
  double L[7][7];
  double D[7];
  double M[7][7];
  for (int i = 0, n = 0; i < 7; ++i)
  {
    for (int j = i; j < 7; ++j, ++n)
    {
      M[i][j] = M[j][i] = m[n];
    }
  }
  for (int j = 0; j < 7; ++j)
  {
    double d = M[j][j];
    for (int k = 0; k < j; ++k)
    {
      d -= L[j][k] * L[j][k] * D[k];
    }
    if (!(d > tiny))
    {
      return false;
    }
    D[j] = d;
    for (int i = j + 1; i < 7; ++i)
    {
      double v = M[i][j];
      for (int k = 0; k < j; ++k)
      {
        v -= L[i][k] * L[j][k] * D[k];
      }
      L[i][j] = v / d;
    }
  }
  double z[7];
  for (int i = 0; i < 7; ++i)
  {
    double v = r[i];
    for (int k = 0; k < i; ++k)
    {
      v -= L[i][k] * z[k];
    }
    z[i] = v;
  }
  for (int i = 0; i < 7; ++i)
  {
    z[i] /= D[i];
  }
  bool finite = true;
  for (int i = 6; i >= 0; --i)
  {
    double v = z[i];
    for (int k = i + 1; k < 7; ++k)
    {
      v -= L[k][i] * x[k];
    }
    x[i] = v;
    finite &= std::isfinite(v);
  }
  return finite;
}
} // namespace

template<typename TInputImage, typename TOutputImage>
DTIEstimateTensorFilter<TInputImage, TOutputImage>::DTIEstimateTensorFilter()
{
  for (auto & row : m_Inverse)
  {
    for (double & v : row)
    {
      v = 0.0;
    }
  }
}


template<typename TInputImage, typename TOutputImage>
void
DTIEstimateTensorFilter<TInputImage, TOutputImage>::SetUpFromInput()
{
  const TInputImage * input = this->GetInput();
  if (input == nullptr || std::string(input->GetNameOfClass()) != "DWImages")
  {
    kelvixExceptionMacro(<< "This method may only be used with inputs of type itk::DWImages");
  }
  const unsigned int length = input->GetNumberOfComponentsPerPixel();
  const unsigned int nDW = input->GetNumDWImages();
  const unsigned int nB = input->GetNumBaselines();
  const auto &       dwIndexes = input->GetDWIndexes();
  const auto &       baselineIndexes = input->GetBaselineIndexes();
  const auto &       directions = input->GetDiffusionDirections();
  // The bookkeeping comes from files: check it before it is used as indexes.
  if (dwIndexes.GetSize() != nDW || baselineIndexes.GetSize() != nB || directions.size() != nDW)
  {
    kelvixExceptionMacro(<< "The DWI set is inconsistent: " << nDW << " diffusion-weighted images with "
                         << dwIndexes.GetSize() << " channel numbers and " << directions.size() << " directions, " << nB
                         << " baselines with " << baselineIndexes.GetSize() << " channel numbers");
  }
  if (nB == 0)
  {
    kelvixExceptionMacro(<< "The DWI set has no baseline (T2) image");
  }
  for (const auto * list : { &dwIndexes, &baselineIndexes })
  {
    for (unsigned int i = 0; i < list->GetSize(); ++i)
    {
      if ((*list)[i] >= length)
      {
        kelvixExceptionMacro(<< "The DWI set names channel " << (*list)[i] << " but has " << length << " channels");
      }
    }
  }

  // A direction that is not a number comes from a damaged file or set: its channel would be fitted as
  // a second baseline, or turn every tensor into NaN.
  for (unsigned int k = 0; k < nDW; ++k)
  {
    const auto & g = directions[k];
    if (!std::isfinite(g[0]) || !std::isfinite(g[1]) || !std::isfinite(g[2]))
    {
      kelvixExceptionMacro(<< "The gradient direction of diffusion-weighted channel " << dwIndexes[k] << " is (" << g[0]
                           << ", " << g[1] << ", " << g[2]
                           << "), which is not a finite number: the set's gradients are damaged");
    }
  }

  // Each weighted channel's own b-value, when the set keeps one per channel.
  const auto &        allB = input->GetBValues();
  const bool          perChannel = allB.GetSize() == length;
  std::vector<double> channelB(nDW, input->GetB_Value());
  for (unsigned int k = 0; perChannel && k < nDW; ++k)
  {
    channelB[k] = allB[dwIndexes[k]];
    if (!(channelB[k] > 0.0) || !std::isfinite(channelB[k]))
    {
      kelvixExceptionMacro(<< "The b-value of diffusion-weighted channel " << dwIndexes[k] << " is " << channelB[k]
                           << ": it must be positive");
    }
  }

  // Stored without Modified(): this also runs inside the update.
  m_Channels = nDW;
  m_NBaselines = nB;
  m_DWChannels.assign(dwIndexes.begin(), dwIndexes.end());
  m_BaselineChannels.assign(baselineIndexes.begin(), baselineIndexes.end());
  m_B = input->GetB_Value();
  if (m_B < 0.0)
  {
    kelvixExceptionMacro(<< "Please, set the b parameter before!");
  }
  m_Design.clear();
  for (unsigned int k = 0; k < nDW; ++k)
  {
    this->AppendDesignRow(directions[k], channelB[k]);
  }
}


template<typename TInputImage, typename TOutputImage>
void
DTIEstimateTensorFilter<TInputImage, TOutputImage>::Configure()
{
  this->SetUpFromInput();
  const auto & directions = this->GetInput()->GetDiffusionDirections();
  std::cout << " using directions : ";
  for (const auto & g : directions)
  {
    std::cout << g[0] << " " << g[1] << " " << g[2] << std::endl;
  }
  this->Modified();
}


template<typename TInputImage, typename TOutputImage>
void
DTIEstimateTensorFilter<TInputImage, TOutputImage>::AddGradientDirection(const GradientType & g)
{
  this->AddGradientDirection(g, m_B);
}


template<typename TInputImage, typename TOutputImage>
void
DTIEstimateTensorFilter<TInputImage, TOutputImage>::AddGradientDirection(const GradientType & g, double b)
{
  if (m_B < 0.0)
  {
    kelvixExceptionMacro(<< "Please, set the b parameter before!");
  }
  this->AppendDesignRow(g, b);
  this->Modified();
}


template<typename TInputImage, typename TOutputImage>
void
DTIEstimateTensorFilter<TInputImage, TOutputImage>::AppendDesignRow(const GradientType & g, double b)
{
  // The signal falls as exp(-b_k u^T D u): the channel's weighting relative to the set's B scales its
  // tensor terms (a B of 0 is refused before the fit).
  const double length = g.GetNorm();
  const double weight = (m_B > 0.0 && length > 0.0) ? (b / m_B) / (length * length) : 1.0;
  AppendDirectionRow(m_Design, g, DesignDiagonal * weight);
}


template<typename TInputImage, typename TOutputImage>
bool
DTIEstimateTensorFilter<TInputImage, TOutputImage>::ComputeInverseMatrix(const MatrixType & input, MatrixType & R) const
{
  constexpr double tiny = 1e-5;
  double           M[7][7];
  for (int i = 0; i < 7; ++i)
  {
    for (int j = 0; j < 7; ++j)
    {
      M[i][j] = input[i][j];
      R[i][j] = (i == j) ? 1.0 : 0.0;
    }
  }
  for (int c = 0; c < 7; ++c)
  {
    // The last pivot is tested like the others: an untested zero would turn into NaN tensors.
    if (!(std::fabs(M[c][c]) > tiny))
    {
      int r = c + 1;
      while (r < 7 && !(std::fabs(M[r][c]) > tiny))
      {
        ++r;
      }
      if (r == 7)
      {
        return false;
      }
      for (int j = c; j < 7; ++j)
      {
        M[c][j] += M[r][j];
      }
      for (int j = 0; j < 7; ++j)
      {
        R[c][j] += R[r][j];
      }
    }
    const double pivot = M[c][c];
    for (int j = c; j < 7; ++j)
    {
      M[c][j] /= pivot;
    }
    for (int j = 0; j < 7; ++j)
    {
      R[c][j] /= pivot;
    }
    for (int l = c + 1; l < 7; ++l)
    {
      const double f = M[l][c];
      if (f == 0.0)
      {
        continue;
      }
      for (int j = c; j < 7; ++j)
      {
        M[l][j] -= f * M[c][j];
      }
      for (int j = 0; j < 7; ++j)
      {
        R[l][j] -= f * R[c][j];
      }
    }
  }
  // Back substitution of the lower triangle; the inverse of a symmetric matrix is symmetric.
  for (int p = 6; p >= 1; --p)
  {
    for (int k = p - 1; k >= 0; --k)
    {
      for (int j = 0; j <= k; ++j)
      {
        R[k][j] -= M[k][p] * R[p][j];
      }
    }
  }
  for (int j = 0; j < 7; ++j)
  {
    for (int k = j + 1; k < 7; ++k)
    {
      R[j][k] = R[k][j];
    }
  }
  for (int i = 0; i < 7; ++i)
  {
    for (int j = 0; j < 7; ++j)
    {
      if (!std::isfinite(R[i][j]))
      {
        return false;
      }
    }
  }
  return true;
}


template<typename TInputImage, typename TOutputImage>
void
DTIEstimateTensorFilter<TInputImage, TOutputImage>::EnlargeOutputRequestedRegion(DataObject * output)
{
  // The T2 and the mask cover the whole input: so does every update, also when the input changed
  // size since the last one.
  output->SetRequestedRegionToLargestPossibleRegion();
}


template<typename TInputImage, typename TOutputImage>
void
DTIEstimateTensorFilter<TInputImage, TOutputImage>::BeforeThreadedGenerateData()
{
  const TInputImage * input = this->GetInput();
  // The fit follows the set it runs on, whatever set the filter was configured with before.
  this->SetUpFromInput();
  if (m_Channels < 6)
  {
    kelvixExceptionMacro(<< "Not enough gradient directions to perform LS-fitting!!!");
  }
  if (!(m_B > 0.0))
  {
    // 10/B would make every tensor infinite.
    kelvixExceptionMacro(<< "The b-value must be positive, it is " << m_B);
  }
  if (m_Mask && m_Mask->GetLargestPossibleRegion() != input->GetLargestPossibleRegion())
  {
    kelvixExceptionMacro(<< "The estimation mask (" << m_Mask->GetLargestPossibleRegion().GetSize()
                         << ") was made for another volume than the input ("
                         << input->GetLargestPossibleRegion().GetSize() << ")");
  }

  // Exactly one baseline row after the direction rows, however often the filter runs.
  m_Design.resize(7 * std::size_t(m_Channels));
  AppendBaselineRow(m_Design);
  const unsigned int rows = m_Channels + 1;

  MatrixType M;
  NormalMatrix(m_Design.data(), rows, M);
  if (!this->ComputeInverseMatrix(M, m_Inverse))
  {
    // Say why: the directions, not the numerics, are what the user can mend.
    const DirectionSpan span = SpanOf(input->GetDiffusionDirections());
    std::ostringstream  why;
    why << "the " << m_Channels << " gradient directions";
    if (span.dimensions < 3)
    {
      why << " span only " << span.dimensions << (span.dimensions == 1 ? " dimension" : " dimensions")
          << (span.dimensions == 1 ? " (they lie on one line)"
                                   : (span.dimensions == 2 ? " (they lie in one plane)" : ""))
          << ", with " << span.distinct << " distinct " << (span.distinct == 1 ? "direction" : "directions")
          << " up to sign: a tensor needs directions that span three dimensions, six of them distinct";
    }
    else if (span.distinct < 6)
    {
      why << " hold only " << span.distinct
          << " distinct directions up to sign, spanning three dimensions: a tensor needs six distinct directions";
    }
    else
    {
      why << SingularFitCause(input, span, [this](const std::vector<double> & design) {
        MatrixType normal, inverse;
        NormalMatrix(design.data(), static_cast<unsigned int>(design.size() / 7), normal);
        return this->ComputeInverseMatrix(normal, inverse);
      });
    }
    kelvixExceptionMacro(<< "Matrix is too close to singular!!! The fit cannot be made: " << why.str());
  }
  m_FitRows.assign(7 * std::size_t(rows), 0.0);
  for (unsigned int k = 0; k < rows; ++k)
  {
    for (int l = 0; l < 7; ++l)
    {
      double s = 0.0;
      for (int i = 0; i < 7; ++i)
      {
        s += m_Design[7 * k + i] * m_Inverse[l][i];
      }
      m_FitRows[7 * k + l] = s;
    }
  }

  if (m_ComputeT2)
  {
    auto t2 = T2ImageType::New();
    t2->SetRegions(input->GetLargestPossibleRegion());
    t2->SetOrigin(input->GetOrigin());
    t2->SetSpacing(input->GetSpacing());
    t2->SetDirection(input->GetDirection());
    t2->Allocate(true);
    m_T2 = t2;
  }
}


template<typename TInputImage, typename TOutputImage>
void
DTIEstimateTensorFilter<TInputImage, TOutputImage>::DynamicThreadedGenerateData(const OutputImageRegionType & region)
{
  using TensorType = typename TOutputImage::PixelType;
  using ComponentType = typename TensorType::ValueType;

  const TInputImage *  input = this->GetInput();
  TOutputImage *       output = this->GetOutput();
  const unsigned int   length = input->GetNumberOfComponentsPerPixel();
  const unsigned int   nDW = m_Channels;
  const unsigned int   rows = nDW + 1;
  const unsigned int   nB = m_NBaselines;
  const auto *         buffer = input->GetBufferPointer();
  const double         scale = 10.0 / m_B;
  const bool           computeT2 = m_ComputeT2 && m_T2;
  const unsigned int * dwChannels = m_DWChannels.data();
  const unsigned int * bChannels = m_BaselineChannels.data();

  // Scratch of this work unit, reused for every voxel, and the design rows' products of the weighted
  // passes.
  std::vector<double> y(rows);
  std::vector<double> w(rows);
  std::vector<double> products(m_Iterations > 0 ? 28 * std::size_t(rows) : 0);
  if (m_Iterations > 0)
  {
    DesignProducts(m_Design.data(), rows, products.data());
  }

  ImageScanlineIterator<TOutputImage> ot(output, region);
  while (!ot.IsAtEnd())
  {
    const auto      index = ot.GetIndex();
    const auto *    pixel = buffer + input->ComputeOffset(index) * length;
    float *         t2 = computeT2 ? m_T2->GetBufferPointer() + m_T2->ComputeOffset(index) : nullptr;
    const uint8_t * mask = m_Mask ? m_Mask->GetBufferPointer() + m_Mask->ComputeOffset(index) : nullptr;
    while (!ot.IsAtEndOfLine())
    {
      // A channel that is not a finite number makes the voxel's fit meaningless: it is left out.
      bool   finite = true;
      bool   fitted = false;
      double x[7];
      if (mask == nullptr || *mask != 0)
      {
        for (unsigned int k = 0; k < nDW; ++k)
        {
          const double s = pixel[dwChannels[k]];
          finite &= std::isfinite(s);
          y[k] = s > 1.0 ? std::log(s) : 0.0;
        }
        double baseline = 0.0;
        for (unsigned int k = 0; k < nB; ++k)
        {
          const double s = pixel[bChannels[k]];
          finite &= std::isfinite(s);
          baseline += s > 1.0 ? std::log(s) : 0.0; // a baseline of 1 or below still counts
        }
        y[nDW] = baseline / nB;
        if (finite)
        {
          this->FitVoxel(y.data(), w.data(), products.data(), x);
          fitted = true;
        }
      }
      TensorType tensor;
      for (unsigned int i = 0; i < 6; ++i)
      {
        tensor[i] = fitted ? static_cast<ComponentType>(scale * x[i + 1]) : ComponentType(0);
      }
      ot.Set(tensor);
      if (t2)
      {
        *t2 = fitted ? static_cast<float>(std::exp(DesignBaseline * x[0])) : 0.0f;
      }
      ++ot;
      pixel += length;
      if (t2)
      {
        ++t2;
      }
      if (mask)
      {
        ++mask;
      }
    }
    ot.NextLine();
  }
}


template<typename TInputImage, typename TOutputImage>
void
DTIEstimateTensorFilter<TInputImage, TOutputImage>::FitVoxel(const double * y,
                                                             double *       w,
                                                             const double * products,
                                                             double         x[7]) const
{
  const unsigned int nDW = m_Channels;
  const unsigned int rows = nDW + 1;
  const unsigned int nB = m_NBaselines;
  const double *     A = m_Design.data();
  const double *     P = m_FitRows.data();
  for (int l = 0; l < 7; ++l)
  {
    x[l] = 0.0;
  }
  for (unsigned int k = 0; k < rows; ++k)
  {
    const double * p = P + 7 * k;
    for (int l = 0; l < 7; ++l)
    {
      x[l] += p[l] * y[k];
    }
  }

  for (unsigned int it = 0; it < m_Iterations; ++it)
  {
    // Weight of a row: its fitted signal squared; normalised to mean 1 so that the
    // weighted normal matrix keeps the scale of the plain one.
    double sum = 0.0;
    for (unsigned int k = 0; k < nDW; ++k)
    {
      const double * a = A + 7 * k;
      double         fit = 0.0;
      for (int i = 0; i < 7; ++i)
      {
        fit += a[i] * x[i];
      }
      w[k] = std::exp(2.0 * fit);
      sum += w[k];
    }
    w[nDW] = nB * std::exp(2.0 * DesignBaseline * x[0]);
    sum += w[nDW];
    if (!(sum > 0.0) || !std::isfinite(sum))
    {
      break;
    }
    // The weighted normal matrix from the rows' precomputed products: 28 sums of one multiply-add a row.
    const double norm = rows / sum;
    double       m[28] = {};
    double       rhs[7] = { 0, 0, 0, 0, 0, 0, 0 };
    for (unsigned int k = 0; k < rows; ++k)
    {
      const double   wk = w[k] * norm;
      const double * a = A + 7 * k;
      const double * o = products + 28 * k;
      const double   wy = wk * y[k];
      for (int i = 0; i < 7; ++i)
      {
        rhs[i] += wy * a[i];
      }
      for (int n = 0; n < 28; ++n)
      {
        m[n] += wk * o[n];
      }
    }
    double solved[7];
    if (SolveSymmetric7(m, rhs, 1e-5, solved))
    {
      for (int l = 0; l < 7; ++l)
      {
        x[l] = solved[l];
      }
      continue;
    }
    // A pivot too small for the factorisation: the general inverse repairs it, or the pass is left.
    MatrixType M;
    for (int i = 0, n = 0; i < 7; ++i)
    {
      for (int j = i; j < 7; ++j, ++n)
      {
        M[i][j] = M[j][i] = m[n];
      }
    }
    double R[7][7];
    if (!this->ComputeInverseMatrix(M, R))
    {
      break; // keep the solution of the previous pass
    }
    for (int l = 0; l < 7; ++l)
    {
      double s = 0.0;
      for (int i = 0; i < 7; ++i)
      {
        s += R[l][i] * rhs[i];
      }
      x[l] = s;
    }
  }
}


template<typename TInputImage, typename TOutputImage>
void
DTIEstimateTensorFilter<TInputImage, TOutputImage>::ComputeThreshold()
{
  using StatisticsType = OtsuStatistics<TInputImage, T2ImageType>;
  using ThresholdType = OtsuThreshold<T2ImageType, T2ImageType>;
  auto                              statistics = StatisticsType::New();
  typename StatisticsType::SizeType radius;
  radius.Fill(2);
  statistics->SetRadius(radius);
  statistics->SetChannels(this->GetInput()->GetNumBaselines() + this->GetInput()->GetNumDWImages());
  statistics->SetMode(3);
  statistics->SetInput(this->GetInput());
  statistics->SetNumberOfWorkUnits(this->GetNumberOfWorkUnits());
  statistics->GetMultiThreader()->SetMaximumNumberOfThreads(this->GetMultiThreader()->GetMaximumNumberOfThreads());
  statistics->Update();
  if (statistics->GetMax() < statistics->GetMin())
  {
    kelvixExceptionMacro(<< "No voxel has a mean signal of 2 or more: cannot compute a mask threshold");
  }
  if (statistics->GetMax() == statistics->GetMin())
  {
    kelvixExceptionMacro(<< "No automatic mask can be made: every voxel with a mean signal of 2 or more has the same "
                            "local mean ("
                         << statistics->GetMin()
                         << "), so no threshold splits the object from its background. Open the set with \"Open\" "
                            "and fit its tensors with \"Estimate tensor\" of the \"DWI\" menu, which fits every "
                            "voxel without a mask");
  }

  auto threshold = ThresholdType::New();
  threshold->SetMin(statistics->GetMin());
  threshold->SetMax(statistics->GetMax());
  threshold->SetBins(2048);
  threshold->SetW(2.0);
  threshold->SetInput(statistics->GetOutput());
  threshold->SetNumberOfWorkUnits(this->GetNumberOfWorkUnits());
  threshold->GetMultiThreader()->SetMaximumNumberOfThreads(this->GetMultiThreader()->GetMaximumNumberOfThreads());
  threshold->Update();
  m_Threshold = threshold->GetThreshold();
  m_ThresholdIsAutomatic = true;
  m_MeanImage = threshold->GetOutput();
  m_MeanImage->DisconnectPipeline();
}


template<typename TInputImage, typename TOutputImage>
void
DTIEstimateTensorFilter<TInputImage, TOutputImage>::ComputeMask()
{
  if (m_RequireBackground)
  {
    const TInputImage * input = this->GetInput();
    if (input == nullptr || input->GetBaselineIndexes().GetSize() == 0)
    {
      kelvixExceptionMacro(<< "The automatic mask needs a DWI set with a baseline");
    }
    const unsigned int baseline = input->GetBaselineIndexes()[0];
    Size<3>            radius;
    radius.Fill(1);
    DWIBackgroundReport report;
    bool                assessed = false;
    try
    {
      report = AssessDWIBackground(
        input, baseline, radius, this->GetNumberOfWorkUnits(), this->GetMultiThreader()->GetMaximumNumberOfThreads());
      assessed = true;
    }
    catch (const ExceptionObject &)
    {
      // A baseline too dark to assess: the mask's own threshold decides (and says why it cannot).
    }
    if (assessed && !report.Found)
    {
      throw NoBackgroundError(__FILE__, __LINE__, report, baseline);
    }
  }
  if (!m_MeanImage)
  {
    // A threshold above 1 that the user set wins over the automatic one; an automatic threshold
    // left from an earlier volume does not.
    const double previous = m_Threshold;
    const bool   userSet = !m_ThresholdIsAutomatic && previous > 1.0;
    this->ComputeThreshold();
    if (userSet)
    {
      m_Threshold = previous;
      m_ThresholdIsAutomatic = false;
    }
  }
  using MaskFilterType = ThresholdToMaskImageFilter<T2ImageType, MaskImageType>;
  auto maskFilter = MaskFilterType::New();
  maskFilter->SetInput(m_MeanImage);
  maskFilter->SetThreshold(m_Threshold);
  maskFilter->SetNumberOfWorkUnits(this->GetNumberOfWorkUnits());
  maskFilter->GetMultiThreader()->SetMaximumNumberOfThreads(this->GetMultiThreader()->GetMaximumNumberOfThreads());
  maskFilter->Update();
  m_Mask = maskFilter->GetOutput();
  m_Mask->DisconnectPipeline();
  m_MeanImage = nullptr;
  this->Modified();
}


template<typename TInputImage, typename TOutputImage>
void
DTIEstimateTensorFilter<TInputImage, TOutputImage>::PrintSelf(std::ostream & os, Indent indent) const
{
  Superclass::PrintSelf(os, indent);
  os << indent << "Channels: " << m_Channels << std::endl;
  os << indent << "NBaselines: " << m_NBaselines << std::endl;
  os << indent << "B: " << m_B << std::endl;
  os << indent << "Iterations: " << m_Iterations << std::endl;
  os << indent << "Threshold: " << m_Threshold << std::endl;
  os << indent << "ComputeT2: " << m_ComputeT2 << std::endl;
  os << indent << "Mask: " << (m_Mask ? "set" : "none") << std::endl;
  os << indent << "RequireBackground: " << m_RequireBackground << std::endl;
}
} // namespace itk

#endif
