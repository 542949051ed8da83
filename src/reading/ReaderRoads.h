// The roads the reader program takes, by the names both ends use (internal to the library).
#ifndef KELVIX_READING_READERROADS_H
#define KELVIX_READING_READERROADS_H

#include "ReaderWire.h"

#include "workspace/DataElements.h"
#include "workspace/ImageFiles.h"

#include <type_traits>

namespace kelvix
{
namespace reading
{
namespace roads
{
// "image <kind> <row or raw> <file> <threads> [<dimensions> <spacing> <component type> <byte order row>]"
constexpr const char * ImageRoad = "image";
// "<road> <file or folder> <threads>"
constexpr const char * TensorVTKRoad = "tensor-vtk";
constexpr const char * DicomSeriesRoad = "dicom-series";
constexpr const char * NrrdDWIRoad = "nrrd-dwi";
constexpr const char * DicomDWIRoad = "dicom-dwi";
// "<road> <file>"
constexpr const char * PolyDataRoad = "poly-data";
constexpr const char * SurfaceRoad = "surface";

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
}
} // namespace roads
} // namespace reading
} // namespace kelvix

#endif
