// The roads that read NRRD files, as the NRRD tests of the workspace take them ("Open Scalar", "Open
// Tensor", "Color", "Load ROIs", "Open DWI"), each giving the voxels it reads byte for byte, and what
// those tests write and look for.
#ifndef KELVIX_TESTS_WORKSPACE_NRRDROADS_H
#define KELVIX_TESTS_WORKSPACE_NRRDROADS_H

#include "workspace/ImageFiles.h"
#include "workspace/TensorFiles.h"

#include <itkNrrdImageIO.h>

#include <gtest/gtest.h>

#include "../testing/TestSupport.h"

#include <functional>
#include <string>
#include <type_traits>

namespace nrrdroads
{
struct ScratchDir : kelvixtest::ScratchDir
{
  ScratchDir()
      : kelvixtest::ScratchDir("kelvix-nrrd")
  {}
};

// The voxels a road gives, byte for byte, and its refusal.
using Road = std::function<std::string(const std::string & path)>;

template<typename TImage>
inline std::string
BytesOf(const TImage * image)
{
  // A DWI set holds its channels one value at a time; images hold whole pixels.
  const std::size_t pixel = std::is_same_v<TImage, DWImagesType>
                              ? image->GetNumberOfComponentsPerPixel() * sizeof(typename TImage::InternalPixelType)
                              : sizeof(typename TImage::PixelType);
  return std::string(reinterpret_cast<const char *>(image->GetBufferPointer()),
                     image->GetBufferedRegion().GetNumberOfPixels() * pixel);
}

template<typename TImage>
inline Road
Registry()
{
  return
    [](const std::string & path) { return BytesOf(kelvix::ReadImage<TImage>(path, nullptr, 1, nullptr).GetPointer()); };
}

inline const Road kOpenScalar = [](const std::string & path) {
  return BytesOf(kelvix::ReadImage<ScalarImageType>(path, itk::NrrdImageIO::New(), 1, nullptr).GetPointer());
};
inline const Road kOpenTensor = Registry<TensorImageType>();
inline const Road kColor = Registry<ColorImageType>();
inline const Road kLoadROIs = Registry<OverlayImageType>();
inline const Road kOpenDWI = [](const std::string & path) {
  return BytesOf(kelvix::ReadNrrdDWI(path, 1, nullptr).GetPointer());
};

// `count` little-endian floats from `first` on, one apart.
inline std::string
Floats(unsigned int count, float first = 0)
{
  std::string bytes;
  for (unsigned int k = 0; k < count; ++k)
  {
    const float v = first + static_cast<float>(k);
    bytes.append(reinterpret_cast<const char *>(&v), 4);
  }
  return bytes;
}

// The DWMRI keys of one baseline and `weighted` weighted channels.
inline std::string
DWIKeys(int weighted = 6)
{
  std::string  keys = "modality:=DWMRI\nDWMRI_b-value:=1000\nDWMRI_gradient_0000:= 0 0 0\n";
  const char * directions[] = {
    "1 0 0", "0 1 0", "0 0 1", "0.7071 0.7071 0", "0.7071 0 0.7071", "0 0.7071 0.7071", "0.5774 0.5774 0.5774"
  };
  EXPECT_LE(weighted, 7);
  for (int k = 1; k <= weighted && k <= 7; ++k)
    keys += "DWMRI_gradient_000" + std::to_string(k) + ":= " + directions[k - 1] + "\n";
  return keys;
}

struct NamedRoad
{
  const char * name;
  Road         read;
};
inline const NamedRoad kRoads[] = {
  { "Open Scalar", kOpenScalar }, { "Open Tensor", kOpenTensor }, { "Color", kColor },
  { "Load ROIs", kLoadROIs },     { "Open DWI", kOpenDWI },
};

// `text` with each "<file>" replaced by `path`.
inline std::string
Placed(std::string text, const std::string & path)
{
  for (std::size_t at; (at = text.find("<file>")) != std::string::npos;)
    text.replace(at, 6, path);
  return text;
}

// Teem's and the toolkit's own words, which no refusal of a NRRD header should hand on.
inline void
ExpectNoTeemWords(const std::string & refusal)
{
  for (const char * words :
       { "[nrrd]", "ERROR", "didn't see", "couldn't parse", "nrrdSpacingStatus", "fseek", "fread", "trouble" })
    EXPECT_EQ(refusal.find(words), std::string::npos) << words << " in: " << refusal;
}
} // namespace nrrdroads

#endif
