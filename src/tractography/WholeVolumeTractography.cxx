/*
 * Runs tractography over a whole tensor volume, optionally seeded from a painted overlay, and
 * selects bundles of its fibres by the regions they pass through. Compute and
 * ComputeWithConnection configure and update the tractography filter, and they keep the tensor
 * volume and its modification time, which BelongsTo checks before any selection reads the result.
 * Selections read, at each seed voxel, the 1-based fibre identifiers recorded in the fibre-id
 * image, where a zero slot ends the list. They then append those fibres to a bundle with per-point
 * colour scalars. The connection selection keeps fibres met in two regions and in no excluded one,
 * with GetAutoTractRule supplying those regions for each tract.
 */
#include "tractography/WholeVolumeTractography.h"

#include "ProducerScalars.h"

#include "itkMultiThreaderBase.h"

#include <vtkPolyData.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>

namespace kelvix
{
namespace
{
// A thread count of 0 takes the global default; the same count both caps the threader and sets the
// number of work units.
itk::SmartPointer<WholeVolumeTractography::FilterType>
MakeFilter(const TensorImageType * tensors, const TractographyParameters & parameters)
{
  auto               filter = WholeVolumeTractography::FilterType::New();
  const unsigned int threads = parameters.NumberOfThreads > 0
                                 ? parameters.NumberOfThreads
                                 : itk::MultiThreaderBase::GetGlobalDefaultNumberOfThreads();
  filter->GetMultiThreader()->SetMaximumNumberOfThreads(threads);
  filter->SetNumberOfWorkUnits(threads);
  filter->SetStepLength(parameters.StepLength);
  filter->SetFaThreshold(parameters.FaThreshold);
  filter->SetCurvatureThreshold(parameters.CurvatureThreshold);
  filter->SetMemoryBudget(parameters.MemoryBudget);
  filter->SetInput(tensors);
  return filter;
}
} // namespace

std::shared_ptr<const WholeVolumeTractography>
WholeVolumeTractography::Compute(const TensorImageType * tensors, const TractographyParameters & parameters)
{
  if (tensors == nullptr)
  {
    ThrowTractographyError("No tensor volume selected for tractography");
  }
  // Parameters are checked before any result is built, so a bad call leaves nothing half-made.
  CheckTractographyParameters(tensors, parameters);
  std::shared_ptr<WholeVolumeTractography> result(new WholeVolumeTractography);
  result->m_Tensors = tensors;
  result->m_Parameters = parameters;
  result->m_Filter = MakeFilter(tensors, parameters);
  std::cout << "Doing tractography all" << std::endl;
  result->m_Filter->Update();
  // Recorded after the run, so a later change to the volume raises its MTime and makes BelongsTo
  // refuse this result.
  result->m_TensorsTime = tensors->GetMTime();
  std::cout << "Brute force tractography has been done" << std::endl;
  return result;
}

std::shared_ptr<const WholeVolumeTractography>
WholeVolumeTractography::ComputeWithConnection(const TensorImageType *        tensors,
                                               const LabelImageType *         seeds,
                                               const TractographyParameters & parameters)
{
  CheckTensorsAndOverlay(tensors, seeds);
  CheckTractographyParameters(tensors, parameters);
  const auto marked = seeds->GetBufferedRegion().GetNumberOfPixels();
  // A single nonzero voxel in the seed buffer is enough; an overlay of all zeros throws rather
  // than running with no seeds.
  if (std::all_of(
        seeds->GetBufferPointer(), seeds->GetBufferPointer() + marked, [](unsigned char v) { return v == 0; }))
  {
    ThrowTractographyError(NoSeedsMessage);
  }
  std::shared_ptr<WholeVolumeTractography> result(new WholeVolumeTractography);
  result->m_Tensors = tensors;
  result->m_Parameters = parameters;
  result->m_Filter = MakeFilter(tensors, parameters);
  // Connection mode and the seed image are set after MakeFilter and before the Update that uses
  // them.
  result->m_Filter->SetConnection(true);
  result->m_Filter->SetSeedsImage(seeds);
  std::cout << "Doing tractography with connection" << std::endl;
  result->m_Filter->Update();
  result->m_TensorsTime = tensors->GetMTime();
  std::cout << "Tractography with connection has been done: " << result->GetFibers().size() << " fibres" << std::endl;
  return result;
}

bool
WholeVolumeTractography::BelongsTo(const TensorImageType * tensors) const
{
  // Both the pointer and the modification time must match; a null volume never matches.
  return tensors != nullptr && tensors == m_Tensors.GetPointer() && tensors->GetMTime() == m_TensorsTime;
}

namespace
{
// After CheckTensorsAndOverlay, throws when the result does not belong to this volume in the sense
// of BelongsTo.
void
CheckSelection(const WholeVolumeTractography & result, const TensorImageType * tensors, const LabelImageType * overlay)
{
  CheckTensorsAndOverlay(tensors, overlay);
  if (!result.BelongsTo(tensors))
  {
    ThrowTractographyError(
      "The whole-volume tractography was computed on another tensor volume: run it on this one first");
  }
}

// The identifiers recorded at a seed's voxel, first slot on, up to the first empty one.
class FiberIdReader
{
public:
  // Keeps a raw pointer into the fibre-id buffer rather than the image, so the image must outlive
  // the reader; each voxel holds m_Length consecutive 32-bit slots.
  explicit FiberIdReader(const FiberIdImageType * ids)
      : m_Geometry(VolumeGeometry::Of(ids))
      , m_Slots(ids->GetBufferPointer())
      , m_Length(ids->GetNumberOfComponentsPerPixel())
  {}

  /** Slots of the voxel, or nullptr when it is outside; `n` is the slot count. */
  const std::uint32_t *
  At(const itk::Index<3> & v, unsigned int & n) const
  {
    n = m_Length;
    // The first slot is the voxel offset times the slot count: with 4 slots, voxel offset 10
    // starts at slot 40.
    return m_Geometry.IsInside(v) ? m_Slots + m_Geometry.Offset(v) * m_Length : nullptr;
  }

private:
  VolumeGeometry        m_Geometry;
  const std::uint32_t * m_Slots;
  unsigned int          m_Length;
};

void
AddFiber(FiberBundleBuilder &   builder,
         const Fiber &          f,
         int                    colorType,
         const TensorSampler &  sampler,
         float                  rgb,
         LabelImageType *       visit,
         const VolumeGeometry & visitGeometry,
         unsigned char          mark)
{
  const std::size_t n = f.size();
  for (std::size_t j = 0; j < n; ++j)
  {
    const double p[3] = { f[j][0], f[j][1], f[j][2] };
    // For FiberColorSize the value is the point's position along the fibre: a 4-point fibre gives
    // 0, 0.25, 0.5 and 0.75.
    const float  value = colorType == FiberColorSize ? static_cast<float>(j) / static_cast<float>(n)
                                                     : ProducerScalar(colorType, j, n, p, sampler, rgb);
    builder.AddPoint(p, value);
    if (visit)
    {
      // Points are stamped with mark only when a visit image is given.
      MarkVisit(visit, visitGeometry, p, mark);
    }
  }
  builder.EndFiber();
}
} // namespace

FiberSelection
SelectFiberTracts(const WholeVolumeTractography & result,
                  const TensorImageType *         tensors,
                  const LabelImageType *          overlay,
                  int                             label,
                  int                             colorType,
                  LabelImageType *                fiberVisitImage)
{
  std::cout << "Selecting fiber tracts: label " << label << std::endl;
  CheckSelection(result, tensors, overlay);
  // A label of 0 or more takes only that label's seeds; a negative label uses the overload without
  // a label.
  const SeedList seeds =
    label >= 0 ? InitializePoints(overlay, static_cast<unsigned int>(label)) : InitializePoints(overlay);
  if (seeds.empty())
  {
    ThrowTractographyError(NoSeedsMessage);
  }
  const FiberList &    fibers = result.GetFibers();
  const FiberIdReader  ids(result.GetFiberIds());
  const TensorSampler  sampler(tensors);
  const VolumeGeometry visitGeometry = fiberVisitImage ? VolumeGeometry::Of(fiberVisitImage) : VolumeGeometry();
  // Cast to the visit image's byte type, so a label of -1 marks voxels with 255.
  const auto           mark = static_cast<unsigned char>(label);
  FiberBundleBuilder   builder(HasPointScalars(colorType));
  std::cout << FiberLengthFileName(label) << std::endl;

  FiberSelection selection;
  float          total = 0.0f;
  for (const SeedPoint & s : seeds)
  {
    unsigned int          n = 0;
    const std::uint32_t * slots = ids.At(SeedVoxel(s), n);
    if (slots == nullptr)
    {
      continue;
    }
    // The colour scalar comes from the seed's own label: label 31 gives 1.0 and label 0 gives 0.
    const float rgb = static_cast<float>(s.label) / 31.0f;
    // Slots are read in order until the first zero or the slot count; a fibre recorded at several
    // seed voxels is added, counted and measured once for each such voxel.
    for (unsigned int k = 0; k < n && slots[k] != 0; ++k)
    {
      const std::uint32_t id = slots[k];
      // Identifiers are 1-based, so any id up to fibers.size() indexes fibers[id - 1]; larger ones
      // are printed and skipped.
      if (id > fibers.size())
      {
        std::cout << k << " " << id << std::endl;
        continue;
      }
      const Fiber & f = fibers[id - 1];
      AddFiber(builder, f, colorType, sampler, rgb, fiberVisitImage, visitGeometry, mark);
      total += FiberLength(f);
      ++selection.NumberOfFibers;
    }
  }
  selection.Bundle = builder.GetBundle();
  std::cout << "Num puntos: " << selection.Bundle->GetNumberOfPoints() << std::endl;
  // An empty selection has no mean: 0 / 0 is written as the stream writes a NaN.
  selection.MeanLength = total / static_cast<float>(selection.Bundle->GetNumberOfLines());
  std::cout << "tama\xc3\xb1o de fibra medio: " << selection.MeanLength << std::endl;
  selection.HasColorLabel = true;
  // The colour label reported is that of the last seed in the list.
  selection.ColorLabel = seeds.back().label;
  return selection;
}

std::string
FiberLengthFileName(int label)
{
  // Uses label - 1: label 3 gives longitudFibras2.txt.
  return "longitudFibras" + std::to_string(label - 1) + ".txt";
}

void
WriteFiberLengthFile(int label, float meanLength, const std::string & folder)
{
  const std::filesystem::path path = std::filesystem::path(folder) / FiberLengthFileName(label);
  // Truncates any earlier file; the stream state is checked after close, so a failed write or
  // flush throws.
  std::ofstream               file(path, std::ios::out | std::ios::trunc);
  file << "tracto: " << (label - 1) << " tamano :" << static_cast<double>(meanLength) << "\n";
  file.close();
  if (!file)
  {
    ThrowTractographyError("Cannot write the fibre length file \"" + path.string() + "\"");
  }
}

namespace
{
// A set of fibre identifiers that remembers the order of first insertion.
struct OrderedIdSet
{
  // Identifiers in first-insertion order, each one appearing once.
  std::vector<std::uint32_t> order;
  // One flag per identifier, indexed by its value.
  std::vector<unsigned char> member;
  void
  Insert(std::uint32_t id)
  {
    if (id >= member.size())
    {
      // Grows to at least id+1 and at least double the old size: from size 0, id 5 gives 6, and
      // then id 7 gives 12.
      member.resize(std::max<std::size_t>(id + 1, 2 * member.size()), 0);
    }
    if (!member[id])
    {
      member[id] = 1;
      order.push_back(id);
    }
  }
  bool
  Contains(std::uint32_t id) const
  {
    // An identifier beyond the flags was never inserted.
    return id < member.size() && member[id];
  }
};

// The fibres recorded at the seeds of roi1 (into `a`), of roi2 (`b`) and of an excluded label (`c`),
// seeds in raster order.
void
CollectRegionFibers(const SeedList &         seeds,
                    const FiberIdReader &    ids,
                    const LabelImageType *   overlay,
                    int                      roi1,
                    int                      roi2,
                    const std::vector<int> & excluded,
                    OrderedIdSet &           a,
                    OrderedIdSet &           b,
                    OrderedIdSet &           c)
{
  const auto            overlayGeometry = VolumeGeometry::Of(overlay);
  const unsigned char * labels = overlay->GetBufferPointer();
  for (const SeedPoint & s : seeds)
  {
    const itk::Index<3>   v = SeedVoxel(s);
    unsigned int          n = 0;
    const std::uint32_t * slots = ids.At(v, n);
    // Seeds outside either the fibre-id image or the overlay are skipped.
    if (slots == nullptr || !overlayGeometry.IsInside(v))
    {
      continue;
    }
    // The overlay label at the seed voxel decides which sets get its fibres; when roi1 equals
    // roi2, as in the self-joining rules, the same fibres go into both a and b.
    const int  L = labels[overlayGeometry.Offset(v)];
    // Looked up once per seed, not once per slot.
    const bool inC = std::find(excluded.begin(), excluded.end(), L) != excluded.end();
    for (unsigned int k = 0; k < n && slots[k] != 0; ++k)
    {
      if (L == roi1)
      {
        a.Insert(slots[k]);
      }
      if (L == roi2)
      {
        b.Insert(slots[k]);
      }
      if (inC)
      {
        c.Insert(slots[k]);
      }
    }
  }
}

// The fibres of `a` also in `b` and not in `c`, in the order of `a`.
std::vector<std::uint32_t>
ConnectingFibers(const OrderedIdSet & a, const OrderedIdSet & b, const OrderedIdSet & c)
{
  std::vector<std::uint32_t> both;
  for (const std::uint32_t id : a.order)
  {
    if (b.Contains(id))
    {
      both.push_back(id);
    }
  }
  std::cout << "\nvectorOut: size " << both.size() << "  s " << both.size() << std::endl;
  std::vector<std::uint32_t> kept;
  for (const std::uint32_t id : both)
  {
    if (!c.Contains(id))
    {
      kept.push_back(id);
    }
  }
  // The second figure printed is the number of fibres the exclusion removed.
  std::cout << "vectorOut: size " << kept.size() << "  s " << both.size() - kept.size() << std::endl;
  return kept;
}
} // namespace

FiberSelection
SelectFiberTractsConnection(const WholeVolumeTractography & result,
                            const TensorImageType *         tensors,
                            const LabelImageType *          overlay,
                            int                             roi1,
                            int                             roi2,
                            const std::vector<int> &        excluded,
                            int                             colorType)
{
  CheckSelection(result, tensors, overlay);
  // The overload without a label is used, since roi1, roi2 and the excluded labels are told apart
  // per voxel in CollectRegionFibers.
  const SeedList seeds = InitializePoints(overlay);
  if (seeds.empty())
  {
    ThrowTractographyError(NoSeedsMessage);
  }
  const FiberList &   fibers = result.GetFibers();
  const FiberIdReader ids(result.GetFiberIds());

  OrderedIdSet a, b, c;
  CollectRegionFibers(seeds, ids, overlay, roi1, roi2, excluded, a, b, c);
  const std::vector<std::uint32_t> kept = ConnectingFibers(a, b, c);

  std::vector<std::pair<std::uint32_t, float>> lengths;
  float                                        total = 0.0f;
  for (std::size_t i = 0; i < kept.size(); ++i)
  {
    const std::uint32_t id = kept[i];
    // Out-of-range identifiers are printed and left out of both the lengths and the mean.
    if (id > fibers.size())
    {
      std::cout << i << " " << id << std::endl;
      continue;
    }
    lengths.emplace_back(id, FiberLength(fibers[id - 1]));
    total += lengths.back().second;
  }

  const TensorSampler sampler(tensors);
  FiberBundleBuilder  builder(HasPointScalars(colorType));
  FiberSelection      selection;
  if (!lengths.empty())
  {
    // The mean covers every connecting fibre, including those dropped below, and it is the
    // MeanLength reported.
    const float mean = total / static_cast<float>(lengths.size());
    selection.MeanLength = mean;
    // Example: lengths 10, 20 and 60 give a mean of 30 and a cut of 42, so only the 60 fibre is
    // dropped.
    for (const auto & [id, length] : lengths)
    {
      // Very long fibres between two regions are mostly detours: keep those below 1.4 x the mean.
      if (length < 1.4f * mean)
      {
        // Here the colour scalar comes from the fibre's identifier: id 32 gives 1.0.
        const float rgb = static_cast<float>(id - 1) / 31.0f;
        // Connection selections mark no visit image.
        AddFiber(builder, fibers[id - 1], colorType, sampler, rgb, nullptr, VolumeGeometry(), 0);
        ++selection.NumberOfFibers;
      }
    }
  }
  selection.Bundle = builder.GetBundle();
  std::cout << "Fiber tracts connection done " << std::endl;
  return selection;
}

// Roi1 is always the tract itself; only tracts listed in the table get Connection, a second region
// and excluded labels. For example, tract 9 joins region 9 to itself and excludes 10 and 29.
AutoTractRule
GetAutoTractRule(int tract)
{
  // The tracts joining two regions (or one region to itself), with the regions their fibres must
  // not cross; every other tract is the fibres through its own region.
  static const struct
  {
    int              tract, roi2;
    std::vector<int> excluded;
  } connections[] = { { 1, 32, { 29 } },      { 9, 9, { 10, 29 } },   { 10, 10, { 9, 29 } },
                      { 12, 12, { 9, 29 } },  { 15, 33, { 29 } },     { 23, 23, { 24, 29 } },
                      { 24, 24, { 23, 29 } }, { 26, 26, { 23, 29 } }, { 29, 29, { 1, 15 } } };
  AutoTractRule rule;
  rule.Roi1 = tract;
  // For tracts not in the table, the other fields keep AutoTractRule's defaults.
  for (const auto & connection : connections)
  {
    if (connection.tract == tract)
    {
      rule.Connection = true;
      rule.Roi2 = connection.roi2;
      rule.Excluded = connection.excluded;
    }
  }
  return rule;
}
} // namespace kelvix
