/*
 * Computes statistics of a fibre bundle stored as poly-data lines. These are tensor measures
 * sampled at each fibre point, fibre length, distance of points to an x plane, the y extent of
 * points on one z slice, turning angles, and FA summed onto a y-z image. ComputeFiberMeasures
 * walks every line and feeds per-fibre means into one Accumulator per measure slot.
 * FormatFiberMeasures then turns those into statistics, display buffers and the file text that
 * WriteMeasuresFile saves. Each compute function prints to standard output and raises
 * ThrowTractographyError when the bundle gives it nothing to measure; each Write function saves a
 * result already computed.
 */
#include "tractography/FiberMeasures.h"
#include "tractography/FiberBundle.h"
#include "tractography/FiberEditing.h"

#include "dti/itkComputeDTIScalars.h"

#include "formats/itkKelvixImageIOFactory.h"

#include "itkImageFileWriter.h"

#include <vtkPolyData.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

namespace kelvix
{
namespace
{
// Measures the text with a first vsnprintf on a copy of the argument list, because that pass
// consumes the list and the second call still needs it. The extra byte holds the terminator, and
// resize drops it. A negative size from a formatting error yields an empty string.
std::string
Format(const char * format, ...)
{
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  const int size = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string text(static_cast<std::size_t>(std::max(size, 0)) + 1, '\0');
  std::vsnprintf(&text[0], text.size(), format, args);
  va_end(args);
  text.resize(static_cast<std::size_t>(std::max(size, 0)));
  return text;
}

using Scalars = itk::ComputeDTIScalars<itk::DTITensorImageType, itk::DTIFloatImageType>;

// Measure slots: 0 FA, 1 RA, 2 MD, 3 Length, 4..6 eigenvalues, 7..9 Cl Cp Cs, 10..15 components.
enum Slot
{
  SlotFA = 0,
  SlotRA = 1,
  SlotMD = 2,
  SlotLength = 3,
  SlotE1 = 4,
  SlotCl = 7,
  SlotDxx = 10,
  NumberOfSlots = 16
};

struct Accumulator
{
  float maxInit = 0, minInit = 10;
  // Each slot keeps the sum of per-fibre means, the largest and smallest fibre mean, and the sum
  // of all point values. max starts at 0, so it assumes means of at least 0.
  float sumOfMeans = 0, max = 0, min = 10, tot = 0;
  // The starting minimum is chosen per slot by the caller, since measures differ in scale.
  void
  Reset(float initialMin)
  {
    sumOfMeans = 0, max = 0, min = initialMin, tot = 0;
  }
  // tot takes the raw point sum and the other fields take the fibre mean. For example, points with
  // FA 0.2 and 0.4 give sum 0.6 and mean 0.3.
  void
  AddFiber(float sum, float count)
  {
    tot += sum;
    const float mean = sum / count;
    max = std::max(max, mean);
    min = std::min(min, mean);
    sumOfMeans += mean;
  }
};

// The per-point values of one tensor, in the slots' order (length excluded).
void
PointValues(const TensorPixelType & t, unsigned int measures, float out[NumberOfSlots])
{
  if (measures & MeasureFA)
  {
    out[SlotFA] = static_cast<float>(Scalars::ComputeMeasure(t, 0));
  }
  if (measures & MeasureRA)
  {
    out[SlotRA] = static_cast<float>(Scalars::ComputeMeasure(t, 1));
  }
  if (measures & MeasureMD)
  {
    out[SlotMD] = static_cast<float>(Scalars::ComputeMeasure(t, 5));
  }
  if (measures & (MeasureEigenvalues | MeasureShape))
  {
    TensorPixelType::EigenValuesArrayType l;
    t.ComputeEigenValues(l);
    for (unsigned int k = 0; k < 3; ++k)
    {
      out[SlotE1 + k] = static_cast<float>(l[k]);
    }
    // Guards the ratios below against division by a near-zero first eigenvalue; the three shape
    // values are then all 0.
    if (l[0] < 1e-10)
    {
      out[SlotCl] = out[SlotCl + 1] = out[SlotCl + 2] = 0.0f;
    }
    else
    {
      // The three values sum to 1 by construction. For eigenvalues 2, 1 and 0.5, Cl is 0.5, Cp is
      // 0.25 and Cs is 0.25.
      out[SlotCl] = static_cast<float>(1.0 - l[1] / l[0]);
      out[SlotCl + 1] = static_cast<float>(l[1] / l[0] - l[2] / l[0]);
      out[SlotCl + 2] = static_cast<float>(l[2] / l[0]);
    }
  }
  if (measures & MeasureComponents)
  {
    for (unsigned int k = 0; k < 6; ++k)
    {
      // The six stored tensor elements go to slots 10 to 15 in storage order.
      out[SlotDxx + k] = t[k];
    }
  }
}

// Any of these bits needs a tensor volume; length alone does not.
constexpr unsigned int TensorMeasures =
  MeasureFA | MeasureRA | MeasureMD | MeasureEigenvalues | MeasureShape | MeasureComponents;
const char * const Separator = "\n------------\n";

// The length of one fibre: the sum of its segments, in single precision as the measure texts show it.
float
FiberLength(vtkPolyData * bundle, const std::vector<vtkIdType> & ids)
{
  float length = 0.0f;
  // Starts at the second point, so a fibre of one point has length 0.
  for (std::size_t j = 1; j < ids.size(); ++j)
  {
    double a[3], b[3];
    bundle->GetPoint(ids[j], a);
    bundle->GetPoint(ids[j - 1], b);
    length += static_cast<float>(
      std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2])));
  }
  return length;
}

// Adds the mean over one fibre's points inside the tensor volume to every tensor measure, the
// points taken from the fibre's end back to its start; `profile` (when given) receives their FA.
// False when no point of the fibre lies in the volume: the fibre then does not count.
bool
AddFiberTensorMeasures(vtkPolyData *                  bundle,
                       const std::vector<vtkIdType> & ids,
                       const TensorSampler &          sampler,
                       unsigned int                   measures,
                       std::vector<float> *           profile,
                       Accumulator                    acc[NumberOfSlots])
{
  // values persists across points, and PointValues writes only the slots asked for, so other slots
  // stay 0 and add nothing.
  float        values[NumberOfSlots] = {};
  float        sums[NumberOfSlots] = {};
  unsigned int inside = 0;
  // j-- > 0 walks from the last point to the first without wrapping the unsigned index. The
  // profile therefore lists FA from the fibre's end back to its start.
  for (std::size_t j = ids.size(); j-- > 0;)
  {
    double p[3];
    bundle->GetPoint(ids[j], p);
    const TensorPixelType * t = sampler.At(p);
    // Points outside the volume are skipped: they add neither to the sums nor to the point count
    // the mean divides by.
    if (t == nullptr)
    {
      continue;
    }
    PointValues(*t, measures, values);
    for (unsigned int s = 0; s < NumberOfSlots; ++s)
    {
      sums[s] += values[s];
    }
    if (profile != nullptr)
    {
      profile->push_back(values[SlotFA]);
    }
    ++inside;
  }
  if (inside == 0)
  {
    return false;
  }
  for (unsigned int s = 0; s < NumberOfSlots; ++s)
  {
    // Length is accumulated by the caller with its own fibre count. Every other slot, asked for or
    // not, gets one AddFiber per counted fibre, which keeps each slot's fibre count equal to N.
    if (s != SlotLength)
    {
      acc[s].AddFiber(sums[s], static_cast<float>(inside));
    }
  }
  return true;
}

// The statistics, display texts and file text of the measures asked for: N fibres in the tensor
// volume for the tensor measures, `lengthFibres` for the length.
void
FormatFiberMeasures(const Accumulator     acc[NumberOfSlots],
                    unsigned int          measures,
                    unsigned int          N,
                    unsigned int          lengthFibres,
                    FiberMeasuresResult & result)
{
  // Mean is the mean of fibre means, not of all points. Fibre A with FA 0.2 and 0.4 has mean 0.3,
  // and fibre B with four points of 0.5 has mean 0.5. Together they give Mean 0.4 and Tot 0.6 +
  // 2.0 = 2.6.
  auto stats = [&](unsigned int slot, unsigned int fibres) {
    MeasureStatistics m;
    m.Mean = acc[slot].sumOfMeans / static_cast<float>(fibres);
    m.Max = acc[slot].max;
    m.Min = acc[slot].min;
    m.Tot = acc[slot].tot;
    return m;
  };
  // The eigenvalue, shape and component texts share one layout.
  auto common = [](const MeasureStatistics & m) {
    return Format("Mean %f\nMax %f\nMin %f \nTot %f", m.Mean, m.Max, m.Min, m.Tot);
  };
  if (measures & MeasureFA)
  {
    const MeasureStatistics m = stats(SlotFA, N);
    result.Statistics[0] = m;
    const float I = m.Tot / static_cast<float>(N);
    result.Buffers[BufferFA] = Format("Mean %f\nMax %f\nMin %f\nTot %f \nI %f", m.Mean, m.Max, m.Min, m.Tot, I);
    // The FA count takes precedence: the length branch below sets NumberOfFibers only when this
    // flag is unset.
    result.HasFiberCount = true;
    result.NumberOfFibers = N;
    result.FiberCountText = Format("%d", static_cast<int>(N));
    result.FileText +=
      "Number of fibers: " + result.FiberCountText + Separator + "FA\n" + result.Buffers[BufferFA] + Separator;
  }
  if (measures & MeasureRA)
  {
    const MeasureStatistics m = stats(SlotRA, N);
    result.Statistics[1] = m;
    result.Buffers[BufferRA] = Format("Mean %f\nMax %f\nMin %f\nTot %f", m.Mean, m.Max, m.Min, m.Tot);
    result.FileText += "RA\n" + result.Buffers[BufferRA] + Separator;
  }
  if (measures & MeasureMD)
  {
    const MeasureStatistics m = stats(SlotMD, N);
    result.Statistics[2] = m;
    result.Buffers[BufferMD] = Format("Mean %f\nMax %f\nMin %f\nTot %f", m.Mean, m.Max, m.Min, m.Tot);
    result.FileText += "MD\n" + result.Buffers[BufferMD] + Separator;
  }
  // The file text keeps a fixed order whatever the bit order: FA, RA, MD, length, eigenvalues,
  // shape, components.
  if (measures & MeasureLength)
  {
    const MeasureStatistics m = stats(SlotLength, lengthFibres);
    result.Statistics[3] = m;
    if (!result.HasFiberCount)
    {
      result.NumberOfFibers = lengthFibres;
    }
    // No Tot here, since the length accumulator never adds to tot.
    result.Buffers[BufferLength] = Format("Size \nMean %f\nMax %f\nMin %f", m.Mean, m.Max, m.Min);
    result.FileText += result.Buffers[BufferLength] + Separator;
  }
  if (measures & MeasureEigenvalues)
  {
    for (unsigned int k = 0; k < 3; ++k)
    {
      const MeasureStatistics m = stats(SlotE1 + k, N);
      // Statistics indices 4 to 6, 7 to 9 and 10 to 15 repeat the slot numbers.
      result.Statistics[4 + k] = m;
      result.Buffers[BufferEigenvalue1 + k] = common(m);
      result.FileText +=
        "Eigenvalue " + std::to_string(k + 1) + "\n" + result.Buffers[BufferEigenvalue1 + k] + Separator;
    }
  }
  if (measures & MeasureShape)
  {
    const char * const names[3] = { "Cl", "Cp", "Cs" };
    for (unsigned int k = 0; k < 3; ++k)
    {
      const MeasureStatistics m = stats(SlotCl + k, N);
      result.Statistics[7 + k] = m;
      result.Buffers[BufferCl + k] = common(m);
      result.FileText += std::string(names[k]) + "\n" + result.Buffers[BufferCl + k] + Separator;
    }
  }
  if (measures & MeasureComponents)
  {
    const char * const names[6] = { "Dxx", "Dxy", "Dxz", "Dyy", "Dyz", "Dzz" };
    for (unsigned int k = 0; k < 6; ++k)
    {
      const MeasureStatistics m = stats(SlotDxx + k, N);
      result.Statistics[10 + k] = m;
      result.Buffers[BufferDxx + k] = common(m);
      result.FileText += std::string(names[k]) + "\n" + result.Buffers[BufferDxx + k] + Separator;
    }
  }
}
} // namespace

FiberMeasuresResult
ComputeFiberMeasures(vtkPolyData * bundle, const TensorImageType * tensors, unsigned int measures, bool profile)
{
  CheckBundle(bundle);
  // Length alone runs without a tensor volume.
  if ((measures & TensorMeasures) && tensors == nullptr)
  {
    ThrowTractographyError("No tensor volume selected for the fibre measures");
  }
  // The profile is made of FA values, so it turns FA on even when it was not asked for.
  if (profile)
  {
    measures |= MeasureFA;
  }

  Accumulator acc[NumberOfSlots];
  for (unsigned int s = 0; s < NumberOfSlots; ++s)
  {
    // Mins start at 10 for FA, RA and MD and at 9999 for the rest. The length slot is reset again
    // just below, so that reset must come after this loop.
    acc[s].Reset(s <= SlotMD ? 10.0f : 9999.0f);
  }
  acc[SlotLength].Reset(10000000.0f);

  FiberMeasuresResult result;
  // A default sampler when no tensor measure is asked, since tensors may then be null.
  const TensorSampler sampler = (measures & TensorMeasures) ? TensorSampler(tensors) : TensorSampler();
  unsigned int        tensorFibres = 0, lengthFibres = 0;
  const vtkIdType     cells = bundle->GetNumberOfLines();
  for (vtkIdType c = 0; c < cells; ++c)
  {
    vtkIdType         n = 0;
    const vtkIdType * cellIds = nullptr;
    GetFiberPointIds(bundle, c, n, cellIds);
    const std::vector<vtkIdType> ids(cellIds, cellIds + n);
    if (profile)
    {
      // Added before the empty-fibre check, so Profile holds one entry per line in line order,
      // empty ones included.
      result.Profile.emplace_back();
    }
    if (n == 0)
    {
      continue;
    }
    if (measures & MeasureLength)
    {
      const float   length = FiberLength(bundle, ids);
      Accumulator & a = acc[SlotLength];
      // Length bypasses AddFiber: sumOfMeans gets the raw length, so its Mean is the average
      // length. Lengths 10 and 30 give Mean 20, Max 30 and Min 10.
      a.max = std::max(a.max, length);
      a.min = std::min(a.min, length);
      a.sumOfMeans += length;
      ++lengthFibres;
    }
    // The && stops AddFiberTensorMeasures from running when no tensor measure is asked.
    if ((measures & TensorMeasures) &&
        AddFiberTensorMeasures(bundle, ids, sampler, measures, profile ? &result.Profile.back() : nullptr, acc))
    {
      ++tensorFibres;
    }
  }
  // Fibres with no point in the volume are left out of N, so N can be smaller than the number of
  // lines.
  if ((measures & TensorMeasures) && tensorFibres == 0)
  {
    ThrowTractographyError("No fibre of the bundle lies in the tensor volume");
  }
  if ((measures & MeasureLength) && lengthFibres == 0)
  {
    ThrowTractographyError("The fibre bundle has no fibres");
  }

  FormatFiberMeasures(acc, measures, tensorFibres, lengthFibres, result);
  if (measures & MeasureFA)
  {
    std::cout << "Computing FA" << std::endl;
  }
  return result;
}

namespace
{
void
WriteText(const std::string & path, const std::string & what, const std::string & text)
{
  if (path.empty())
  {
    ThrowTractographyError("No file name for the " + what);
  }
  // Binary mode writes the newlines in the text unchanged; trunc replaces an existing file.
  std::ofstream file(path, std::ios::out | std::ios::trunc | std::ios::binary);
  file << text;
  file.close();
  // Checked after close, so a failure while flushing is reported as well.
  if (!file)
  {
    ThrowTractographyError("Cannot write the " + what + " \"" + path + "\"");
  }
}
} // namespace

void
WriteMeasuresFile(const std::string & path, const FiberMeasuresResult & result)
{
  WriteText(path, "fibre measures file", result.FileText);
}

void
WriteProfileFile(const std::string & path, const FiberMeasuresResult & result)
{
  std::ostringstream text;
  for (const auto & fibre : result.Profile)
  {
    for (const float fa : fibre)
    {
      text << fa << ' ';
    }
    text << '\n';
  }
  WriteText(path, "FA profile", text.str());
}

SagittalDistance
ComputeSagitalDistance(vtkPolyData * bundle, const VolumeGeometry & g, int slice)
{
  CheckBundle(bundle);
  SagittalDistance d;
  // The plane's x comes from the slice index: slice 40 with spacing 2 and origin -90 gives x =
  // -10.
  d.PlaneX = static_cast<float>(slice * g.Spacing[0] + g.Origin[0]);
  d.Max = 0.0f;
  d.Min = 10000.0f;
  float           sum = 0.0f, squares = 0.0f;
  unsigned int    count = 0;
  const vtkIdType cells = bundle->GetNumberOfLines();
  for (vtkIdType c = 0; c < cells; ++c)
  {
    vtkIdType         n = 0;
    const vtkIdType * ids = nullptr;
    GetFiberPointIds(bundle, c, n, ids);
    for (vtkIdType j = 0; j < n; ++j)
    {
      // Distances are taken per point, so longer fibres weigh more in Mean and Deviation.
      const float x = static_cast<float>(bundle->GetPoint(ids[j])[0]);
      const float dist = std::fabs(x - d.PlaneX);
      d.Max = std::max(d.Max, dist);
      d.Min = std::min(d.Min, dist);
      sum += dist;
      squares += dist * dist;
      ++count;
    }
  }
  if (count == 0)
  {
    ThrowTractographyError("The fibre bundle has no points");
  }
  d.Mean = sum / static_cast<float>(count);
  // Uses E[d²] − mean²; the clamp keeps single-precision rounding from passing a small negative
  // value to sqrt.
  d.Deviation = std::sqrt(std::max(0.0f, squares / static_cast<float>(count) - d.Mean * d.Mean));
  std::cout << "Distacia al plano sagital en x = " << d.PlaneX << " mm" << std::endl;
  std::cout << "\tMaxima = " << d.Max << " mm" << std::endl;
  std::cout << "\tMinima = " << d.Min << " mm" << std::endl;
  std::cout << "\tMedia = " << d.Mean << " mm, Desviacion estandar = " << d.Deviation << std::endl;
  return d;
}

FibersExtension
ComputeFibersExtension(vtkPolyData * bundle, const VolumeGeometry & g, int slice)
{
  CheckBundle(bundle);
  FibersExtension e;
  const vtkIdType cells = bundle->GetNumberOfLines();
  // Counts every line, crossing the slice or not; the extension file writes this total.
  e.NumberOfFibers = static_cast<unsigned int>(cells);
  std::cout << "Numero total de fibras: " << e.NumberOfFibers << std::endl;
  for (vtkIdType c = 0; c < cells; ++c)
  {
    vtkIdType         n = 0;
    const vtkIdType * ids = nullptr;
    GetFiberPointIds(bundle, c, n, ids);
    bool counted = false;
    for (vtkIdType j = 0; j < n; ++j)
    {
      const double * p = bundle->GetPoint(ids[j]);
      // The whole-number part here, not the nearest voxel.
      if (static_cast<long>((p[2] - g.Origin[2]) / g.Spacing[2]) != slice)
      {
        continue;
      }
      const float y = static_cast<float>(p[1]);
      e.YMax = std::max(e.YMax, y);
      e.YMin = std::min(e.YMin, y);
      if (!counted)
      {
        // A fibre counts once, however many of its points lie on the slice.
        ++e.CrossingFibers;
        counted = true;
      }
    }
  }
  e.Extent = e.YMax - e.YMin;
  // Crossing fibres per millimetre of y extent: 20 fibres over 10 mm give 2.
  e.Density = static_cast<float>(e.CrossingFibers) / e.Extent;
  std::cout << "y max = " << e.YMax << ", y min = " << e.YMin << std::endl;
  std::cout << "Extension en y = " << e.Extent << " mm" << std::endl;
  std::cout << "Densidad en y = " << e.Density << " fibers/mm" << std::endl;
  return e;
}

const char * const SagitalDistanceFileName = "sagital_dist.txt";
const char * const FibersExtensionFileName = "extension.txt";
const char * const FAProjectionFileName = "fibrasProjected.mhd";

void
WriteSagitalDistanceFile(const std::string & path, const SagittalDistance & d)
{
  std::ostringstream text;
  // One line: max, min, mean and deviation, in that order.
  text << d.Max << ' ' << d.Min << ' ' << d.Mean << ' ' << d.Deviation << '\n';
  WriteText(path, "sagittal distance file", text.str());
}

void
WriteFibersExtensionFile(const std::string & path, const FibersExtension & e)
{
  std::ostringstream text;
  text << e.Extent << ' ' << e.NumberOfFibers << ' ' << e.Density << '\n';
  WriteText(path, "extension file", text.str());
}

FibersAngle
ComputeFibersAngle(vtkPolyData * bundle)
{
  CheckBundle(bundle);
  FibersAngle     result;
  const vtkIdType cells = bundle->GetNumberOfLines();
  result.NumberOfFibers = static_cast<unsigned int>(cells);
  float sumOfMeans = 0.0f;
  for (vtkIdType c = 0; c < cells; ++c)
  {
    vtkIdType         n = 0;
    const vtkIdType * ids = nullptr;
    GetFiberPointIds(bundle, c, n, ids);
    float sum = 0.0f;
    // Only interior points have a segment on each side: j runs from 1 to n − 2.
    for (vtkIdType j = 1; j + 1 < n; ++j)
    {
      double p0[3], p1[3], p2[3];
      bundle->GetPoint(ids[j - 1], p0);
      bundle->GetPoint(ids[j], p1);
      bundle->GetPoint(ids[j + 1], p2);
      float a[3], b[3];
      for (unsigned int k = 0; k < 3; ++k)
      {
        a[k] = static_cast<float>(p1[k] - p0[k]);
        b[k] = static_cast<float>(p2[k] - p1[k]);
      }
      const float na = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
      const float nb = std::sqrt(b[0] * b[0] + b[1] * b[1] + b[2] * b[2]);
      if (!(na > 0.0f && nb > 0.0f))
      {
        continue; // a repeated point does not turn
      }
      // The absolute cosine puts every angle in 0 to 90 degrees, so a reversal counts as no turn.
      // The min keeps rounding above 1 out of acos's domain.
      const float cosine = std::fabs(a[0] * b[0] + a[1] * b[1] + a[2] * b[2]) / (na * nb);
      sum += std::fabs(std::acos(std::min(1.0f, cosine)));
    }
    // Divides by all interior points, so skipped repeated points count as zero turn. Fibres of two
    // points or fewer get 0 and still enter Max, Min and Mean.
    const float mean = n > 2 ? sum / static_cast<float>(n - 2) : 0.0f;
    result.FiberMeans.push_back(mean);
    result.Max = std::max(result.Max, mean);
    result.Min = std::min(result.Min, mean);
    sumOfMeans += mean;
  }
  // Averaged over every line, including those of two points or fewer.
  result.Mean = sumOfMeans / static_cast<float>(cells);
  // A right angle, acos(0), prints as about 90.
  auto degrees = [](float radians) { return 180.0f * radians / 3.1416f; };
  std::cout << "-- Num of fibers computed: " << result.NumberOfFibers << std::endl;
  std::cout << "Mean global angle: " << degrees(result.Mean) << std::endl;
  std::cout << "Max angle: " << degrees(result.Max) << std::endl;
  std::cout << "Min angle: " << degrees(result.Min) << std::endl;
  return result;
}

FibersFAProjection
ComputeFibersFAandProject(vtkPolyData * bundle, const TensorImageType * tensors)
{
  CheckBundle(bundle);
  if (tensors == nullptr)
  {
    ThrowTractographyError("No tensor volume selected for the FA projection");
  }
  const TensorSampler    sampler(tensors);
  const VolumeGeometry & g = sampler.Geometry();
  FibersFAProjection     result;
  result.Image = FAProjectionImageType::New();
  FAProjectionImageType::RegionType region;
  // A y by z image with index 0: summing along x projects the volume onto the y-z plane.
  region.SetSize({ { static_cast<itk::SizeValueType>(g.Size[1]), static_cast<itk::SizeValueType>(g.Size[2]) } });
  result.Image->SetRegions(region);
  // Zero-filled, so each pixel starts its sum at 0.
  result.Image->Allocate(true);

  const vtkIdType cells = bundle->GetNumberOfLines();
  float           sumOfMeans = 0.0f;
  for (vtkIdType c = 0; c < cells; ++c)
  {
    vtkIdType         n = 0;
    const vtkIdType * ids = nullptr;
    GetFiberPointIds(bundle, c, n, ids);
    float        sum = 0.0f;
    unsigned int inside = 0;
    for (vtkIdType j = n; j-- > 0;)
    {
      double p[3];
      bundle->GetPoint(ids[j], p);
      const TensorPixelType * t = sampler.At(p);
      if (t == nullptr)
      {
        continue;
      }
      const float         fa = static_cast<float>(Scalars::ComputeMeasure(*t, 0));
      const itk::Index<3> v = g.VoxelOf(p);
      // Subtracts the volume's start index so the pixel index starts at 0 like the image region.
      const itk::Index<2> pixel = { { v[1] - g.Start[1], v[2] - g.Start[2] } };
      // Points of any fibre that fall in the same y-z column add their FA together.
      result.Image->SetPixel(pixel, result.Image->GetPixel(pixel) + fa);
      sum += fa;
      ++inside;
    }
    if (inside == 0)
    {
      // Fibres with no point in the volume are left out of the count and the statistics, but not
      // out of nothing else since they add no pixel.
      continue;
    }
    const float mean = sum / static_cast<float>(inside);
    result.Max = std::max(result.Max, mean);
    result.Min = std::min(result.Min, mean);
    sumOfMeans += mean;
    ++result.NumberOfFibers;
  }
  if (result.NumberOfFibers == 0)
  {
    ThrowTractographyError("No fibre of the bundle lies in the tensor volume");
  }
  // Tot is the sum of fibre means, not of point values.
  result.Tot = sumOfMeans;
  result.Mean = sumOfMeans / static_cast<float>(result.NumberOfFibers);
  std::cout << "-- Num of fibers computed: " << result.NumberOfFibers << std::endl;
  std::cout << "Mean FA: " << result.Mean << std::endl;
  std::cout << "Max FA: " << result.Max << std::endl;
  std::cout << "Min FA: " << result.Min << std::endl;
  std::cout << "Tot FA: " << result.Tot << std::endl;
  return result;
}

void
WriteFAProjection(const std::string & path, const FibersFAProjection & projection)
{
  if (path.empty())
  {
    ThrowTractographyError("No file name for the FA projection");
  }
  if (!projection.Image)
  {
    ThrowTractographyError("No FA projection to write");
  }
  // Registered before the writer is made, so the writer can choose an IO for the path's format.
  itk::KelvixImageIOFactory::RegisterBuiltInFactories();
  auto writer = itk::ImageFileWriter<FAProjectionImageType>::New();
  writer->SetInput(projection.Image);
  writer->SetFileName(path);
  writer->Update();
}
} // namespace kelvix
