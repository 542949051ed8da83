/*
 * Computes per-tract tables of tensor scalar means over labelled regions, formats them as text,
 * and computes and writes a per-tract angle coherence. ComputeTractRegionTable checks its inputs
 * first. It then fills a grid of measures by tracts, either in one raster pass (RegionMeans) or,
 * for coherence, by running a measure filter and a coherence filter for each cell
 * (CoherenceMeans). Tract k always stands for overlay label k+1. Each row code from 0 to 14 picks
 * both a printed label and a scalar measure through the two parallel tables below.
 */
#include "tractography/TractRegionEvaluation.h"
#include "tractography/itkAngleCoherenceFilter.h"
#include "tractography/itkCoherenceFilter.h"
#include "tractography/itkComputeMeasuresInRegions.h"

#include "dti/itkComputeDTIScalars.h"

#include "itkImageRegionConstIterator.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>

namespace kelvix
{
namespace
{
// Indexed by row code 0 to 14, in parallel with ScalarMeasures, so the two arrays must keep the
// same order and length.
const char * const     RowLabels[15] = { "FA: ", "RA: ", "MD: ", "E1: ", "E2: ", "E3: ", "Cl: ", "Cp: ",
                                         "Cs: ", "D0: ", "D1: ", "D2: ", "D3: ", "D4: ", "D5: " };
// Maps a row code to the measure index given to ComputeDTIScalars and to SetScalarMeasure; this
// order differs from the row order, so row codes must always go through this table.
constexpr unsigned int ScalarMeasures[15] = { 0, 1, 5, 2, 3, 4, 12, 13, 14, 6, 7, 8, 9, 10, 11 };

// Throws when the buffered region sizes differ; only the sizes are compared, and that is what lets
// callers walk both buffers with iterators in step.
void
CheckSameSize(const TensorImageType * tensors, const LabelImageType * image, const char * what)
{
  const auto a = tensors->GetBufferedRegion().GetSize();
  const auto b = image->GetBufferedRegion().GetSize();
  if (a != b)
  {
    ThrowTractographyError(std::string("The ") + what + " and the tensor volume differ in size");
  }
}

// Mean of `values` over the overlay voxels labelled t, both walked in raster order; single-precision sum.
float
RegionMean(const LabelImageType * overlay, const FloatImageType * values, unsigned int t)
{
  itk::ImageRegionConstIterator<LabelImageType> lt(overlay, overlay->GetBufferedRegion());
  itk::ImageRegionConstIterator<FloatImageType> vt(values, values->GetBufferedRegion());
  float                                         s = 0.0f;
  unsigned int                                  n = 0;
  // Only the overlay's end is tested, so values must hold at least as many voxels; when no voxel
  // is labelled t the mean is 0 instead of a division by zero.
  for (; !lt.IsAtEnd(); ++lt, ++vt)
  {
    if (lt.Get() == t)
    {
      s += vt.Get();
      ++n;
    }
  }
  return n > 0 ? s / static_cast<float>(n) : 0.0f;
}
} // namespace

std::string
TractRegionRowLabel(unsigned int code)
{
  // An out-of-range code gives an empty label rather than reading past the table.
  return code < 15 ? RowLabels[code] : "";
}

unsigned int
TractRegionScalarMeasure(unsigned int code)
{
  // An unknown code yields 15, which lies outside the row codes 0 to 14.
  return code < 15 ? ScalarMeasures[code] : 15;
}

namespace
{
// Throws on a missing tensor volume or overlay, a size mismatch, or any measure code above 14.
// Only when coherence is asked does it also throw on a missing or mis-sized fibre-visit image; the
// tract list itself is not checked.
void
CheckRegionTableInputs(const TensorImageType *           tensors,
                       const LabelImageType *            overlay,
                       const LabelImageType *            fiberVisitImage,
                       const std::vector<unsigned int> & measures,
                       bool                              coherence)
{
  if (tensors == nullptr)
  {
    ThrowTractographyError("No tensor volume selected for the region measures");
  }
  if (overlay == nullptr)
  {
    ThrowTractographyError("No label overlay holds the tract regions");
  }
  CheckSameSize(tensors, overlay, "label overlay");
  for (const unsigned int code : measures)
  {
    if (code > 14)
    {
      ThrowTractographyError("Unknown region measure code " + std::to_string(code));
    }
  }
  if (coherence)
  {
    if (fiberVisitImage == nullptr)
    {
      ThrowTractographyError("The coherence needs the fibres of the tracts: run a tractography first");
    }
    CheckSameSize(tensors, fiberVisitImage, "fibre-visit image");
  }
}

// The table's means without coherence, in one pass over the volume.
void
RegionMeans(const TensorImageType * tensors, const LabelImageType * overlay, TractRegionTable & table)
{
  const std::vector<unsigned int> & tracts = table.Tracts;
  const std::vector<unsigned int> & measures = table.Measures;
  // The mean over region t of "the measure inside t, 0 elsewhere" is the mean of the measure
  // over t's voxels: one pass serves every tract, summing the same values in the same order.
  using Scalars = itk::ComputeDTIScalars<TensorImageType, FloatImageType>;
  // Keyed by label k+1, so duplicate tracts share one entry and one count.
  std::map<unsigned int, std::vector<float>> sums; // label -> one sum per measure row
  std::map<unsigned int, unsigned int>       counts;
  for (const unsigned int k : tracts)
  {
    sums[k + 1].assign(measures.size(), 0.0f);
    counts[k + 1] = 0;
  }
  // Direct lookup from a voxel's label to its sum row, instead of a map search per voxel; a
  // requested label of 256 or more gets no slot, so its count stays 0 and its mean stays 0.
  std::vector<std::vector<float> *> byLabel(256, nullptr);
  for (auto & [label, row] : sums)
  {
    if (label < 256)
    {
      byLabel[label] = &row;
    }
  }
  itk::ImageRegionConstIterator<TensorImageType> it(tensors, tensors->GetBufferedRegion());
  itk::ImageRegionConstIterator<LabelImageType>  lt(overlay, overlay->GetBufferedRegion());
  for (; !lt.IsAtEnd(); ++it, ++lt)
  {
    std::vector<float> * row = byLabel[lt.Get()];
    if (row == nullptr)
    {
      continue;
    }
    for (std::size_t m = 0; m < measures.size(); ++m)
    {
      (*row)[m] += static_cast<float>(Scalars::ComputeMeasure(it.Get(), ScalarMeasures[measures[m]]));
    }
    // Counted once per voxel, not once per measure, so one count divides every measure row of that
    // label.
    ++counts[lt.Get()];
  }
  for (std::size_t m = 0; m < measures.size(); ++m)
  {
    for (std::size_t c = 0; c < tracts.size(); ++c)
    {
      const unsigned int t = tracts[c] + 1;
      // Example: a row whose values over a label's 4 voxels sum to 2.0 gets 0.5 in that cell.
      table.Means[m][c] = counts[t] > 0 ? sums[t][m] / static_cast<float>(counts[t]) : 0.0f;
    }
  }
}

// The table's means of the measures' local coherence, one measure filter run per cell.
void
CoherenceMeans(const TensorImageType * tensors,
               const LabelImageType *  overlay,
               const LabelImageType *  fiberVisitImage,
               TractRegionTable &      table)
{
  const std::vector<unsigned int> & tracts = table.Tracts;
  const std::vector<unsigned int> & measures = table.Measures;
  using MeasureFilter = itk::ComputeMeasuresInRegions<TensorImageType, LabelImageType, FloatImageType>;
  using Coherence = itk::CoherenceFilter<FloatImageType, FloatImageType, LabelImageType>;
  // One measure filter is reused for every cell and updated again after each change of measure and
  // label.
  auto measure = MeasureFilter::New();
  measure->SetInput(tensors);
  measure->SetMaskImage(overlay);
  for (std::size_t m = 0; m < measures.size(); ++m)
  {
    measure->SetScalarMeasure(ScalarMeasures[measures[m]]);
    for (std::size_t c = 0; c < tracts.size(); ++c)
    {
      const unsigned int t = tracts[c] + 1;
      measure->SetLabel(t);
      measure->Update();
      FloatImageType::Pointer region = measure->GetOutput();
      // Detaches the output so that the next Update of the reused measure filter makes a new image
      // instead of overwriting the one the coherence filter holds.
      region->DisconnectPipeline();
      auto coherent = Coherence::New();
      coherent->SetInput(0, region);
      coherent->SetInput(1, region);
      coherent->SetLabel(t);
      coherent->SetMaskImage(fiberVisitImage);
      coherent->Update();
      // The coherence output is averaged over the overlay's label t; the fibre-visit image serves
      // only as the filter's mask image.
      table.Means[m][c] = RegionMean(overlay, coherent->GetOutput(), t);
    }
  }
}
} // namespace

TractRegionTable
ComputeTractRegionTable(const TensorImageType *           tensors,
                        const LabelImageType *            overlay,
                        const LabelImageType *            fiberVisitImage,
                        const std::vector<unsigned int> & tracts,
                        const std::vector<unsigned int> & measures,
                        bool                              coherence)
{
  CheckRegionTableInputs(tensors, overlay, fiberVisitImage, measures, coherence);
  TractRegionTable table;
  table.Tracts = tracts;
  table.Measures = measures;
  // Rows follow table.Measures and columns follow table.Tracts, all zero until filled.
  table.Means.assign(measures.size(), std::vector<float>(tracts.size(), 0.0f));
  if (coherence)
  {
    CoherenceMeans(tensors, overlay, fiberVisitImage, table);
  }
  else
  {
    RegionMeans(tensors, overlay, table);
  }
  return table;
}

namespace
{
template<typename T>
std::string
Printf(const char * format, T value)
{
  // The first call, given no buffer, returns the formatted length; the second writes into a buffer
  // one byte larger for the terminating null, which the resize then drops.
  const int   n = std::snprintf(nullptr, 0, format, value);
  std::string text(static_cast<std::size_t>(n) + 1, '\0');
  std::snprintf(&text[0], text.size(), format, value);
  text.resize(static_cast<std::size_t>(n));
  return text;
}
} // namespace

std::string
FormatTractRegionTable(const TractRegionTable & table)
{
  std::string text = "   ";
  for (const unsigned int k : table.Tracts)
  {
    // Headers are the 1-based labels: tract 0 prints as "    01   ", nine characters wide to match
    // the cells.
    text += Printf("    %02u   ", k + 1);
  }
  text += "\n";
  for (std::size_t m = 0; m < table.Measures.size(); ++m)
  {
    text += TractRegionRowLabel(table.Measures[m]);
    for (const float mean : table.Means[m])
    {
      // Example: 0.25 gives "0.25000 " (eight characters, so a blank is added), while 12.5 gives
      // "12.50000 ", already nine.
      const std::string value = Printf("%0.5f ", static_cast<double>(mean));
      // Cells are nine characters wide: a short value gets a leading blank; a wider one (a mean of
      // 100 or more, or -10 or less) is written whole rather than cut.
      text += (value.size() == 8 ? " " : "") + value;
    }
    text += "\n";
  }
  return text;
}

const char * const AngleCoherenceFileName = "Coherencia.txt";

// Runs the angle coherence filter once per tract with label k+1 and the fibre-visit image as mask.
// It averages the output over that label's fibre-visit voxels; the means come back in the order of
// tracts.
std::vector<float>
ComputeAngleCoherenceTractRegion(const TensorImageType *           tensors,
                                 const LabelImageType *            fiberVisitImage,
                                 const std::vector<unsigned int> & tracts)
{
  if (tensors == nullptr)
  {
    ThrowTractographyError("No tensor volume selected for the angle coherence");
  }
  if (fiberVisitImage == nullptr)
  {
    ThrowTractographyError("The angle coherence needs the fibres of the tracts: run a tractography first");
  }
  CheckSameSize(tensors, fiberVisitImage, "fibre-visit image");

  using AngleCoherence = itk::AngleCoherenceFilter<TensorImageType, LabelImageType, FloatImageType>;
  auto filter = AngleCoherence::New();
  filter->SetInput(tensors);
  filter->SetMaskImage(fiberVisitImage);
  std::vector<float> means;
  for (const unsigned int k : tracts)
  {
    filter->SetLabel(k + 1);
    filter->Update();
    means.push_back(RegionMean(fiberVisitImage, filter->GetOutput(), k + 1));
    std::cout << "Region " << k << " Medida: " << means.back() << std::endl;
  }
  return means;
}

void
WriteAngleCoherenceFile(const std::string &               path,
                        const std::vector<unsigned int> & tracts,
                        const std::vector<float> &        means)
{
  std::ostringstream text;
  // Stops at the shorter of the two vectors, so any extra tracts or means are not written.
  for (std::size_t i = 0; i < tracts.size() && i < means.size(); ++i)
  {
    text << "Region: " << tracts[i] << " Valor: " << means[i] << "\n";
  }
  // The whole text is built first and then written into a truncated file; binary mode keeps each
  // "\n" exactly as written.
  std::ofstream file(path, std::ios::out | std::ios::trunc | std::ios::binary);
  file << text.str();
  file.close();
  // Checked after close so that a failed flush is also caught; an empty path is rejected as well.
  if (path.empty() || !file)
  {
    ThrowTractographyError("Cannot write the angle coherence file \"" + path + "\"");
  }
}
} // namespace kelvix
