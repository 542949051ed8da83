// The roads the reader program takes, by the names both ends use.
#ifndef KELVIX_READING_READERROADS_H
#define KELVIX_READING_READERROADS_H

#include "wire/ReaderWire.h"

#include "formats/WorkingImageTypes.h"

#include <charconv>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace kelvix
{
namespace reading
{
namespace roads
{
// "image <kind> <row or raw> <file> <threads> [<dimensions> <spacing> <component type> <byte order row>]
// [labels-for <viewer> <x> <y> <z>]"
constexpr const char * ImageRoad = "image";
// The size labels must have, before the image road's last words (ImagePlugin::labelsFor).
constexpr const char * LabelsFor = "labels-for";
// "<road> <file or folder> <threads>"
constexpr const char * TensorVTKRoad = "tensor-vtk";
constexpr const char * DicomSeriesRoad = "dicom-series";
constexpr const char * NrrdDWIRoad = "nrrd-dwi";
constexpr const char * DicomDWIRoad = "dicom-dwi";
// "<road> <file>"
constexpr const char * PolyDataRoad = "poly-data";
constexpr const char * SurfaceRoad = "surface";

// The format of a row of the scalar input window, in the user's words (none for row 0, the registry's
// choice by the file's name, and rows past the list).
inline const char *
FormatOfRow(int row)
{
  static const char * const names[] = { "MetaImage", "Kretz VOL", "raw", "JPEG", "PNG",
                                        "TIFF",      "DICOM",     "VTK", "NRRD", "NIfTI" };
  return row >= 1 && row <= 10 ? names[row - 1] : nullptr;
}

// The format of a file the registry reads, in the user's words, from the end of its name, as the
// scalar input window's rows detect it ("image" when the name says nothing).
inline std::string
FormatOfFileName(const std::string & fileName)
{
  static const std::pair<const char *, const char *> endings[] = {
    { ".mha", "MetaImage" },
    { ".mhd", "MetaImage" },
    { ".vol", "Kretz VOL" },
    { ".jpg", "JPEG" },
    { ".jpeg", "JPEG" },
    { ".png", "PNG" },
    { ".tif", "TIFF" },
    { ".tiff", "TIFF" },
    { ".dcm", "DICOM" },
    { ".ima", "DICOM" },
    { ".vtk", "VTK" },
    { ".nhdr", "NRRD" },
    { ".nrrd", "NRRD" },
    { ".nii", "NIfTI" },
    { ".nii.gz", "NIfTI" },
    { ".hdr", "NIfTI or Analyze" },
    { ".img", "NIfTI or Analyze" },
    { ".hdr.gz", "NIfTI or Analyze" },
    { ".img.gz", "NIfTI or Analyze" },
  };
  std::string lower = fileName;
  for (char & c : lower)
    c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  for (const auto & [ending, format] : endings)
  {
    const std::string e = ending;
    if (lower.size() > e.size() && lower.compare(lower.size() - e.size(), e.size(), e) == 0)
      return format;
  }
  return "image";
}

// A number as a word of the road: exactly, and the same whatever the locale (read with from_chars).
inline std::string
Number(double value)
{
  char       text[64];
  const auto written = std::to_chars(text, text + sizeof(text), value);
  return std::string(text, written.ptr);
}

// The kinds of image of the image road.
template<typename TImage>
constexpr const char *
KindOf()
{
  if constexpr (std::is_same_v<TImage, ScalarImageType>)
    return "scalar";
  else if constexpr (std::is_same_v<TImage, ColorImageType>)
    return "colour";
  else if constexpr (std::is_same_v<TImage, OverlayImageType>)
    return "labels";
  else if constexpr (std::is_same_v<TImage, TensorImageType>)
    return "tensors";
  else
  {
    static_assert(std::is_same_v<TImage, Vector2DImageType>, "no road reads such images");
    return "planes";
  }
}

// What a DWI set holds beside its voxels.
inline void
PutSetBookkeeping(wire::Writer & out, const DWImagesType & set)
{
  out.Put<std::uint32_t>(set.GetNumImages())
    .Put<std::uint32_t>(set.GetNumBaselines())
    .Put<std::uint32_t>(set.GetNumDWImages())
    .Put<double>(set.GetB_Value())
    .Put<std::uint8_t>(set.GetUniqueB());
  const auto & directions = set.GetDiffusionDirections();
  out.Put<std::uint64_t>(directions.size());
  for (const auto & g : directions)
    out.Put<double>(g[0]).Put<double>(g[1]).Put<double>(g[2]);
  for (const auto * indexes : { &set.GetDWIndexes(), &set.GetBaselineIndexes() })
  {
    out.Put<std::uint64_t>(indexes->Size());
    for (unsigned int i = 0; i < indexes->Size(); ++i)
      out.Put<std::uint32_t>((*indexes)[i]);
  }
  out.Put<std::uint64_t>(set.GetBValues().Size());
  for (unsigned int i = 0; i < set.GetBValues().Size(); ++i)
    out.Put<double>(set.GetBValues()[i]);
}

// The bookkeeping of `set` as DWImages keeps it: the channels of the vector image split between
// baselines and weighted channels, each once, ascending, a direction for each weighted channel and a
// b-value for each channel. A set that breaks it would be read out of its bounds by every consumer.
inline bool
BookkeepingFits(const DWImagesType & set)
{
  const unsigned int n = set.GetNumberOfComponentsPerPixel();
  const auto &       weighted = set.GetDWIndexes();
  const auto &       baselines = set.GetBaselineIndexes();
  if (set.GetNumImages() != n || set.GetNumBaselines() != baselines.Size() || set.GetNumDWImages() != weighted.Size() ||
      baselines.Size() + weighted.Size() != n || set.GetDiffusionDirections().size() != weighted.Size() ||
      (set.GetBValues().Size() != 0 && set.GetBValues().Size() != n))
    return false;
  std::vector<bool> seen(n, false);
  for (const auto * indexes : { &weighted, &baselines })
    for (unsigned int i = 0; i < indexes->Size(); ++i)
    {
      const unsigned int c = (*indexes)[i];
      if (c >= n || seen[c] || (i > 0 && c <= (*indexes)[i - 1]))
        return false;
      seen[c] = true;
    }
  return true;
}

inline void
GetSetBookkeeping(wire::Reader & in, DWImagesType & set)
{
  set.SetNumImages(in.Get<std::uint32_t>());
  set.SetNumBaselines(in.Get<std::uint32_t>());
  set.SetNumDWImages(in.Get<std::uint32_t>());
  const double                   b = in.Get<double>();
  const bool                     unique = in.Get<std::uint8_t>() != 0;
  DWImagesType::GradientListType directions(static_cast<std::size_t>(in.GetCount(3 * sizeof(double))));
  for (auto & g : directions)
    for (unsigned int c = 0; c < 3; ++c)
      g[c] = in.Get<double>();
  set.SetDiffusionDirections(directions);
  for (int list = 0; list < 2; ++list)
  {
    DWImagesType::IndexListType indexes(static_cast<unsigned int>(in.GetCount(sizeof(std::uint32_t))));
    for (unsigned int i = 0; i < indexes.Size(); ++i)
      indexes[i] = in.Get<std::uint32_t>();
    if (list == 0)
      set.SetDWIndexes(indexes);
    else
      set.SetBaselineIndexes(indexes);
  }
  DWImagesType::BValuesType values(static_cast<unsigned int>(in.GetCount(sizeof(double))));
  for (unsigned int i = 0; i < values.Size(); ++i)
    values[i] = in.Get<double>();
  if (values.Size() > 0)
    set.SetBValues(values);
  // Stored as the reader had them, whatever SetBValues derived.
  set.SetB_Value(b);
  set.SetUniqueB(unique);
  if (!BookkeepingFits(set))
    throw std::runtime_error("the reader's result holds a DWI set whose channels and directions do not fit");
}
} // namespace roads
} // namespace reading
} // namespace kelvix

#endif
