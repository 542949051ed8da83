#include "formats/itkSaveDWI.h"

#include "itkByteSwapper.h"
#include "itkMacro.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <limits>
#include <memory>
#include <sstream>
#include <vector>

namespace itk
{
namespace
{

[[noreturn]] void
Fail(const std::string & text)
{
  throw ExceptionObject(__FILE__, __LINE__, ("itk::ERROR: SaveDWI: " + text).c_str(), "SaveDWI");
}

std::string
FormatGradient(const char * format, unsigned int channel, double x, double y, double z)
{
  const int    n = std::snprintf(nullptr, 0, format, channel, x, y, z);
  std::string  text(static_cast<std::size_t>(n), '\0');
  std::snprintf(&text[0], text.size() + 1, format, channel, x, y, z);
  return text;
}

// The bookkeeping the header is written from must describe every channel once.
void
CheckBookkeeping(const DWImages<float, 3> & set)
{
  const unsigned int n = set.GetNumImages();
  if (n != set.GetNumberOfComponentsPerPixel() || n != set.GetNumBaselines() + set.GetNumDWImages() ||
      set.GetBaselineIndexes().GetSize() != set.GetNumBaselines() ||
      set.GetDWIndexes().GetSize() != set.GetNumDWImages() ||
      set.GetDiffusionDirections().size() < set.GetNumDWImages())
  {
    Fail("the set's channel bookkeeping does not match its " + std::to_string(set.GetNumberOfComponentsPerPixel()) +
         " channels");
  }
  std::vector<bool> seen(n, false);
  auto              mark = [&](unsigned int channel) {
    if (channel >= n || seen[channel])
    {
      Fail("the set's channel lists do not name every channel once");
    }
    seen[channel] = true;
  };
  for (unsigned int k = 0; k < set.GetBaselineIndexes().GetSize(); ++k)
  {
    mark(set.GetBaselineIndexes()[k]);
  }
  for (unsigned int k = 0; k < set.GetDWIndexes().GetSize(); ++k)
  {
    mark(set.GetDWIndexes()[k]);
  }
}

} // namespace

void
SaveDWI(const DWImages<float, 3> * set, const std::string & baseName, std::ostream & summary)
{
  if (!set)
  {
    Fail("no set to write");
  }
  CheckBookkeeping(*set);
  const auto         region = set->GetLargestPossibleRegion();
  const auto         size = region.GetSize();
  const unsigned int n = set->GetNumImages();
  const auto         origin = set->GetOrigin();
  const auto         spacing = set->GetSpacing();
  const float        bValue = static_cast<float>(set->GetB_Value());
  const auto &       directions = set->GetDiffusionDirections();

  if (set->GetBufferedRegion() != region || !set->GetBufferPointer())
  {
    Fail("the set's voxels are not in memory");
  }

  summary << "NumImages (Ngrads+baseline): " << n << std::endl;
  summary << "B_Value: " << bValue << std::endl;
  summary << "Region size: " << size << std::endl;
  summary << "Origin: " << origin << std::endl;
  summary << "Spacing: " << spacing << std::endl;
  for (unsigned int k = 0; k < set->GetNumDWImages(); ++k)
  {
    summary << "Directions: " << directions[k][0] << " " << directions[k][1] << " " << directions[k][2] << std::endl;
  }

  // One gradient line per channel, in channel order: baselines as "0 0 0", as older headers have them.
  std::vector<std::string> gradientLines(n);
  for (unsigned int k = 0; k < set->GetBaselineIndexes().GetSize(); ++k)
  {
    const unsigned int channel = set->GetBaselineIndexes()[k];
    gradientLines[channel] = FormatGradient("DWMRI_gradient_%04u:= 0 0 0", channel, 0, 0, 0);
  }
  for (unsigned int k = 0; k < set->GetDWIndexes().GetSize(); ++k)
  {
    const unsigned int channel = set->GetDWIndexes()[k];
    gradientLines[channel] =
      FormatGradient("DWMRI_gradient_%04u:= %f %f %f", channel, directions[k][0], directions[k][1], directions[k][2]);
  }

  const std::string headerName = baseName + ".nhdr";
  const std::string dataName = baseName + ".raw";
  {
    std::ofstream header(headerName, std::ios::out | std::ios::trunc);
    if (!header.is_open())
    {
      Fail("cannot write the header file " + headerName);
    }
    header << "NRRD0005\n";
    header << "type: float\n";
    header << "dimension: 4\n";
    header << "space: right-anterior-superior\n";
    header << "sizes: " << size[0] << " " << size[1] << " " << size[2] << " " << n << "\n";
    header << "thicknesses: NaN NaN " << static_cast<float>(spacing[2]) << " NaN \n";
    header << "space directions: (" << static_cast<float>(spacing[0]) << ",0,0) (0," << static_cast<float>(spacing[1])
           << ",0) (0,0," << static_cast<float>(spacing[2]) << ") none\n";
    header << "centerings: cell cell cell none\n";
    header << "kinds: space space space list\n";
    header << "endian: little\n";
    header << "encoding: raw\n";
    header << "byte skip: -1\n";
    header << "space origin: (" << static_cast<float>(origin[0]) << "," << static_cast<float>(origin[1]) << ","
           << static_cast<float>(origin[2]) << ")\n";
    header << "measurement frame: (1,0,0) (0,1,0) (0,0,1)\n";
    header << "data file: " << dataName << "\n";
    header << "modality:=DWMRI\n";
    header << "DWMRI_b-value:=" << bValue << "\n";
    for (const std::string & line : gradientLines)
    {
      header << line << "\n";
    }
    header.close();
    if (header.fail())
    {
      Fail("cannot write the header file " + headerName);
    }
  }

  // Channel-major data: the vector buffer is pixel-interleaved, the file holds one volume per channel.
  const std::size_t voxels = region.GetNumberOfPixels();
  const float *     in = set->GetBufferPointer();
  std::ofstream     data(dataName, std::ios::out | std::ios::binary | std::ios::trunc);
  if (!data.is_open())
  {
    Fail("cannot write the data file " + dataName);
  }
  std::vector<float> volume(voxels);
  for (unsigned int channel = 0; channel < n; ++channel)
  {
    const float * source = in + channel;
    for (std::size_t v = 0; v < voxels; ++v, source += n)
    {
      volume[v] = *source;
    }
    ByteSwapper<float>::SwapRangeFromSystemToLittleEndian(volume.data(), voxels);
    data.write(reinterpret_cast<const char *>(volume.data()), static_cast<std::streamsize>(voxels * sizeof(float)));
  }
  data.close();
  if (data.fail())
  {
    Fail("cannot write the data file " + dataName);
  }
}

void
SaveDWI(const DWImages<float, 3> * set, const std::string & baseName)
{
  SaveDWI(set, baseName, std::cout);
}

} // namespace itk
