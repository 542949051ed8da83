/*
 * Writes a diffusion-weighted set of float channels as a detached NRRD pair, `<base>.nhdr` and
 * `<base>.raw`. SaveDWI first checks that the set's channel lists match its channels and that
 * every voxel is in memory. It then gives each weighted channel its b-value, takes the largest as
 * the header's b-value, and prints a summary. Next it builds one gradient line per channel and
 * writes the header, then the data. Directions, origin and gradients go from the toolkit's
 * left-posterior-superior frame into the header's right-anterior-superior one, and the data are
 * stored one volume per channel as little-endian floats.
 */
#include "formats/itkSaveDWI.h"

#include "itkByteSwapper.h"
#include "itkMacro.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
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

// Every check in this file ends here, so callers of SaveDWI see only ExceptionObject, with the
// message prefixed by "SaveDWI: ".
[[noreturn]] void
Fail(const std::string & text)
{
  throw ExceptionObject(__FILE__, __LINE__, ("itk::ERROR: SaveDWI: " + text).c_str(), "SaveDWI");
}

std::string
FormatGradient(const char * format, unsigned int channel, double x, double y, double z)
{
  // The first call, with no buffer, returns the text's length. The second writes that many
  // characters, plus the NUL, which lands on the string's own terminator. For example, channel 7
  // gives "DWMRI_gradient_0007:= ...".
  const int   n = std::snprintf(nullptr, 0, format, channel, x, y, z);
  std::string text(static_cast<std::size_t>(n), '\0');
  std::snprintf(&text[0], text.size() + 1, format, channel, x, y, z);
  return text;
}

// The bookkeeping the header is written from must describe every channel once.
void
CheckBookkeeping(const DWImages<float, 3> & set)
{
  const unsigned int n = set.GetNumImages();
  // The counts must agree before any channel number is used as an index. For example, 7 channels
  // need 1 baseline + 6 weighted, index lists of sizes 1 and 6, and at least 6 diffusion
  // directions.
  if (n != set.GetNumberOfComponentsPerPixel() || n != set.GetNumBaselines() + set.GetNumDWImages() ||
      set.GetBaselineIndexes().GetSize() != set.GetNumBaselines() ||
      set.GetDWIndexes().GetSize() != set.GetNumDWImages() ||
      set.GetDiffusionDirections().size() < set.GetNumDWImages())
  {
    Fail("the set's channel bookkeeping does not match its " + std::to_string(set.GetNumberOfComponentsPerPixel()) +
         " channels");
  }
  // This catches any index out of range or named twice. Because the list sizes already sum to n,
  // no repeat means every channel is named exactly once.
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

// The shortest text that reads back as the same double; -0 is written as 0.
std::string
Number(double value)
{
  char       text[32];
  // Adding 0.0 turns -0 into +0. The buffer has room for the longest shortest round-trip form of a
  // double.
  const auto result = std::to_chars(text, text + sizeof(text), value + 0.0);
  return std::string(text, result.ptr);
}

// The b-value of every weighted channel, in the order of DWIndexes: the set's own per-channel values
// when it has one per channel, else the set's b-value for all.
std::vector<double>
WeightedBValues(const DWImages<float, 3> & set)
{
  const auto &        channels = set.GetDWIndexes();
  const auto &        all = set.GetBValues();
  // Per-channel values are indexed by channel number, not by position in DWIndexes, so they count
  // only when there is one for every channel, baselines included.
  const bool          perChannel = all.GetSize() == set.GetNumImages();
  std::vector<double> b(channels.GetSize());
  for (unsigned int k = 0; k < channels.GetSize(); ++k)
  {
    b[k] = perChannel ? all[channels[k]] : set.GetB_Value();
    // The test `!(b > 0)` also rejects NaN, and isfinite rejects infinity. Both would otherwise
    // reach the header's b-value or the gradient scale.
    if (!(b[k] > 0.0) || !std::isfinite(b[k]))
    {
      Fail("the b-value of diffusion-weighted channel " + std::to_string(channels[k]) + " is " + Number(b[k]) +
           ": it must be a positive number");
    }
  }
  return b;
}

using DWISet = DWImages<float, 3>;

// The toolkit's world is left-posterior-superior; the header's is right-anterior-superior, whose first
// two coordinates have the other sign.
const double toHeader[3] = { -1.0, -1.0, 1.0 };

// One "DWMRI_gradient_" line per channel. Gradients are written in the header's world with the
// identity measurement frame: world = direction * (index-frame unit direction) * sqrt(b_i / b).
std::vector<std::string>
GradientLines(const DWISet & set, const std::vector<double> & bValues, double bHeader)
{
  const unsigned int       n = set.GetNumImages();
  const auto &             directions = set.GetDiffusionDirections();
  const auto               direction = set.GetDirection().GetVnlMatrix();
  std::vector<std::string> gradientLines(n);
  for (unsigned int k = 0; k < set.GetBaselineIndexes().GetSize(); ++k)
  {
    const unsigned int channel = set.GetBaselineIndexes()[k];
    gradientLines[channel] = FormatGradient("DWMRI_gradient_%04u:= 0 0 0", channel, 0, 0, 0);
  }
  for (unsigned int k = 0; k < set.GetDWIndexes().GetSize(); ++k)
  {
    const unsigned int channel = set.GetDWIndexes()[k];
    const double       length = directions[k].GetNorm();
    // Example: b_i = 500, bHeader = 1000, and a stored direction of length 2 give scale =
    // sqrt(0.5) / 2 ≈ 0.354. The gradient then has length sqrt(0.5), and b·|g|² reads back as 500.
    const double       scale = std::sqrt(bValues[k] / bHeader) / length;
    double             g[3];
    for (unsigned int r = 0; r < 3; ++r)
    {
      double world = 0.0;
      for (unsigned int c = 0; c < 3; ++c)
      {
        // The image's direction matrix carries the stored index-frame direction into world
        // coordinates.
        world += direction(r, c) * directions[k][c];
      }
      // Adding 0.0 avoids printing "-0.000000" for a zero component after the sign flip.
      g[r] = toHeader[r] * world * scale + 0.0;
    }
    gradientLines[channel] = FormatGradient("DWMRI_gradient_%04u:= %f %f %f", channel, g[0], g[1], g[2]);
  }
  return gradientLines;
}

void
WriteHeader(const DWISet &                   set,
            const std::string &              headerName,
            const std::string &              dataFileLine,
            double                           bHeader,
            const std::vector<std::string> & gradientLines)
{
  const auto    size = set.GetLargestPossibleRegion().GetSize();
  const auto    origin = set.GetOrigin();
  const auto    spacing = set.GetSpacing();
  const auto    direction = set.GetDirection().GetVnlMatrix();
  std::ofstream header(headerName, std::ios::out | std::ios::trunc);
  if (!header.is_open())
  {
    Fail("cannot write the header file " + headerName);
  }
  // This is the header's space direction for image axis i: column i of the direction matrix scaled
  // by its spacing, with the first two signs flipped.
  auto axis = [&](unsigned int i) {
    return "(" + Number(toHeader[0] * direction(0, i) * spacing[i]) + "," +
           Number(toHeader[1] * direction(1, i) * spacing[i]) + "," +
           Number(toHeader[2] * direction(2, i) * spacing[i]) + ")";
  };
  header << "NRRD0005\n";
  header << "type: float\n";
  header << "dimension: 4\n";
  header << "space: right-anterior-superior\n";
  // The channels form the last, slowest axis, which matches the one-volume-per-channel order
  // WriteData uses.
  header << "sizes: " << size[0] << " " << size[1] << " " << size[2] << " " << set.GetNumImages() << "\n";
  header << "thicknesses: NaN NaN " << Number(spacing[2]) << " NaN \n";
  header << "space directions: " << axis(0) << " " << axis(1) << " " << axis(2) << " none\n";
  header << "centerings: cell cell cell none\n";
  header << "kinds: space space space list\n";
  header << "endian: little\n";
  header << "encoding: raw\n";
  // A byte skip of -1 tells the reader to take the data from the last bytes of the data file.
  header << "byte skip: -1\n";
  header << "space origin: (" << Number(toHeader[0] * origin[0]) << "," << Number(toHeader[1] * origin[1]) << ","
         << Number(toHeader[2] * origin[2]) << ")\n";
  // The measurement frame is the identity because the gradients are already written in the
  // header's world coordinates.
  header << "measurement frame: (1,0,0) (0,1,0) (0,0,1)\n";
  header << "data file: " << dataFileLine << "\n";
  header << "modality:=DWMRI\n";
  header << "DWMRI_b-value:=" << Number(bHeader) << "\n";
  for (const std::string & line : gradientLines)
  {
    header << line << "\n";
  }
  header.close();
  // Checking after close also catches errors that show up only when the buffered text is flushed.
  if (header.fail())
  {
    Fail("cannot write the header file " + headerName);
  }
}

// Channel-major data: the vector buffer is pixel-interleaved, the file holds one volume per channel.
void
WriteData(const DWISet & set, const std::string & dataName)
{
  const unsigned int n = set.GetNumImages();
  const std::size_t  voxels = set.GetLargestPossibleRegion().GetNumberOfPixels();
  const float *      in = set.GetBufferPointer();
  std::ofstream      data(dataName, std::ios::out | std::ios::binary | std::ios::trunc);
  if (!data.is_open())
  {
    Fail("cannot write the data file " + dataName);
  }
  // One volume buffer is reused for every channel, so the set's own buffer is never reordered or
  // byte-swapped.
  std::vector<float> volume(voxels);
  for (unsigned int channel = 0; channel < n; ++channel)
  {
    // The buffer is pixel-interleaved, so channel c of voxel v sits at in[v * n + c]. Starting at
    // offset `channel` and stepping by n gathers one volume.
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
  const unsigned int n = set->GetNumImages();
  const auto &       directions = set->GetDiffusionDirections();

  // WriteData walks the largest region's pixel count from the buffer's start, so anything less
  // than the whole region in memory is refused.
  if (set->GetBufferedRegion() != region || !set->GetBufferPointer())
  {
    Fail("the set's voxels are not in memory");
  }
  const std::vector<double> bValues = WeightedBValues(*set);
  // The header's b-value is the largest; the other channels' gradients are shorter, b_i = b |g_i|^2.
  double bHeader = 0.0;
  for (double b : bValues)
  {
    bHeader = std::max(bHeader, b);
  }
  if (bValues.empty())
  {
    bHeader = set->GetB_Value();
  }

  summary << "NumImages (Ngrads+baseline): " << n << std::endl;
  summary << "B_Value: " << bHeader << std::endl;
  summary << "Region size: " << region.GetSize() << std::endl;
  summary << "Origin: " << set->GetOrigin() << std::endl;
  summary << "Spacing: " << set->GetSpacing() << std::endl;
  for (unsigned int k = 0; k < set->GetNumDWImages(); ++k)
  {
    summary << "Directions: " << directions[k][0] << " " << directions[k][1] << " " << directions[k][2] << std::endl;
  }

  const std::vector<std::string> gradientLines = GradientLines(*set, bValues, bHeader);
  const std::string              headerName = baseName + ".nhdr";
  const std::string              dataName = baseName + ".raw";
  // Readers resolve the data file against the header's folder, where it is written.
  const std::string dataFileLine = std::filesystem::path(dataName).filename().string();
  WriteHeader(*set, headerName, dataFileLine, bHeader, gradientLines);
  WriteData(*set, dataName);
}

void
SaveDWI(const DWImages<float, 3> * set, const std::string & baseName)
{
  // Same as above, with the summary printed to standard output.
  SaveDWI(set, baseName, std::cout);
}

} // namespace itk
