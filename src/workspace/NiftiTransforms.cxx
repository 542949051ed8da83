// The two voxel-to-space transforms of a NIfTI-1 header, compared with each other and with the
// geometry of the volume the toolkit read from the file.
#include "workspace/NiftiTransforms.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iomanip>
#include <sstream>

namespace kelvix
{
namespace
{
// Voxel index to the file's space (right, anterior, superior, in mm): x = L i + t.
struct Affine
{
  double L[3][3] = {};
  double t[3] = {};
};

constexpr std::size_t HeaderSize = 348;

// The NIfTI-1 fields this needs, in the header's own byte order.
struct Header
{
  std::array<char, HeaderSize> bytes{};
  bool                         swap = false;

  template<typename T>
  T
  At(std::size_t offset) const
  {
    std::array<char, sizeof(T)> b;
    std::memcpy(b.data(), bytes.data() + offset, sizeof(T));
    if (swap)
      std::reverse(b.begin(), b.end());
    T value;
    std::memcpy(&value, b.data(), sizeof(T));
    return value;
  }
  std::int16_t
  QFormCode() const
  {
    return At<std::int16_t>(252);
  }
  std::int16_t
  SFormCode() const
  {
    return At<std::int16_t>(254);
  }
  float
  PixDim(int i) const
  {
    return At<float>(76 + 4 * static_cast<std::size_t>(i));
  }
};

bool
ReadHeader(const std::string & fileName, Header & header)
{
  // zlib reads plain files as they are.
  gzFile file = gzopen(fileName.c_str(), "rb");
  if (!file)
    return false;
  const int n = gzread(file, header.bytes.data(), static_cast<unsigned>(HeaderSize));
  gzclose(file);
  if (n != static_cast<int>(HeaderSize))
    return false;
  std::int32_t size;
  std::memcpy(&size, header.bytes.data(), 4);
  if (size != static_cast<std::int32_t>(HeaderSize))
  {
    header.swap = true;
    if (header.At<std::int32_t>(0) != static_cast<std::int32_t>(HeaderSize))
      return false;
  }
  // "n+1" in a single file, "ni1" in a .hdr beside its .img; Analyze headers have neither.
  const char * magic = header.bytes.data() + 344;
  return (std::memcmp(magic, "n+1", 4) == 0 || std::memcmp(magic, "ni1", 4) == 0);
}

// The qform as the NIfTI-1 standard builds it: a unit quaternion (b, c, d, with a recovered), the voxel
// sizes, the third one negated when pixdim[0] (qfac) is negative, and the offsets.
Affine
QForm(const Header & h)
{
  double b = h.At<float>(256), c = h.At<float>(260), d = h.At<float>(264);
  double a = 1.0 - (b * b + c * c + d * d);
  if (a < 1e-7)
  {
    // A quaternion of length 1 or more: a 180-degree turn, b, c, d normalised.
    const double s = 1.0 / std::sqrt(b * b + c * c + d * d);
    b *= s, c *= s, d *= s, a = 0.0;
  }
  else
    a = std::sqrt(a);
  const double R[3][3] = { { a * a + b * b - c * c - d * d, 2 * (b * c - a * d), 2 * (b * d + a * c) },
                           { 2 * (b * c + a * d), a * a + c * c - b * b - d * d, 2 * (c * d - a * b) },
                           { 2 * (b * d - a * c), 2 * (c * d + a * b), a * a + d * d - c * c - b * b } };
  double       size[3];
  for (int i = 0; i < 3; ++i)
    size[i] = h.PixDim(i + 1) > 0 ? h.PixDim(i + 1) : 1.0;
  if (h.PixDim(0) < 0)
    size[2] = -size[2];
  Affine q;
  for (int r = 0; r < 3; ++r)
  {
    for (int col = 0; col < 3; ++col)
      q.L[r][col] = R[r][col] * size[col];
    q.t[r] = h.At<float>(268 + 4 * static_cast<std::size_t>(r));
  }
  return q;
}

Affine
SForm(const Header & h)
{
  Affine s;
  for (int r = 0; r < 3; ++r)
  {
    const std::size_t row = 280 + 16 * static_cast<std::size_t>(r);
    for (int col = 0; col < 3; ++col)
      s.L[r][col] = h.At<float>(row + 4 * static_cast<std::size_t>(col));
    s.t[r] = h.At<float>(row + 12);
  }
  return s;
}

// The volume's own transform, taken back from the toolkit's frame (left, posterior, superior) to the
// file's (right, anterior, superior).
Affine
ImageTransform(const itk::ImageBase<3> & image)
{
  const double flip[3] = { -1, -1, 1 };
  Affine       m;
  for (int r = 0; r < 3; ++r)
  {
    for (int col = 0; col < 3; ++col)
      m.L[r][col] = flip[r] * image.GetDirection()[r][col] * image.GetSpacing()[col];
    m.t[r] = flip[r] * image.GetOrigin()[r];
  }
  return m;
}

double
Largest(const Affine & m)
{
  double largest = 0;
  for (int r = 0; r < 3; ++r)
  {
    for (int col = 0; col < 3; ++col)
      largest = std::max(largest, std::fabs(m.L[r][col]));
    largest = std::max(largest, std::fabs(m.t[r]));
  }
  return largest;
}

double
Difference(const Affine & x, const Affine & y)
{
  double d = 0;
  for (int r = 0; r < 3; ++r)
  {
    for (int col = 0; col < 3; ++col)
      d = std::max(d, std::fabs(x.L[r][col] - y.L[r][col]));
    d = std::max(d, std::fabs(x.t[r] - y.t[r]));
  }
  return d;
}

// Voxel sizes, turn and place of a transform, as the user reads them.
std::string
Describe(const Affine & m)
{
  double size[3], R[3][3];
  for (int col = 0; col < 3; ++col)
  {
    size[col] = std::sqrt(m.L[0][col] * m.L[0][col] + m.L[1][col] * m.L[1][col] + m.L[2][col] * m.L[2][col]);
    for (int r = 0; r < 3; ++r)
      R[r][col] = size[col] > 0 ? m.L[r][col] / size[col] : 0.0;
  }
  const double det = R[0][0] * (R[1][1] * R[2][2] - R[1][2] * R[2][1]) -
                     R[0][1] * (R[1][0] * R[2][2] - R[1][2] * R[2][0]) +
                     R[0][2] * (R[1][0] * R[2][1] - R[1][1] * R[2][0]);
  // A mirrored frame is turned as its third axis, flipped back, says.
  const double trace = R[0][0] + R[1][1] + (det < 0 ? -R[2][2] : R[2][2]);
  const double degrees = std::acos(std::clamp((trace - 1) / 2, -1.0, 1.0)) * 180.0 / M_PI;

  std::ostringstream text;
  text << std::setprecision(4) << "voxels of " << size[0] << " x " << size[1] << " x " << size[2] << " mm, ";
  if (std::round(degrees * 10) == 0)
    text << "not rotated";
  else
    text << "rotated by " << std::round(degrees * 10) / 10 << " degrees";
  if (det < 0)
    text << " and mirrored";
  text << ", first voxel at " << m.t[0] << ", " << m.t[1] << ", " << m.t[2] << " mm";
  return text.str();
}
} // namespace

NiftiTransformDisagreement
FindNiftiTransformDisagreement(const std::string & fileName, const itk::ImageBase<3> & image)
{
  NiftiTransformDisagreement found;
  Header                     header;
  if (!ReadHeader(fileName, header) || header.QFormCode() <= 0 || header.SFormCode() <= 0)
    return found;
  const Affine q = QForm(header), s = SForm(header);
  // Both are stored as single-precision numbers: what one tool wrote twice agrees to a few parts in
  // ten million of the largest number.
  const double tolerance = 1e-4 * std::max({ 1.0, Largest(q), Largest(s) });
  if (Difference(q, s) <= tolerance)
    return found;

  // The toolkit's choice is kept: the transform the volume follows is the nearer one.
  const Affine volume = ImageTransform(image);
  const bool   sform = Difference(volume, s) < Difference(volume, q);
  found.used = sform ? NiftiTransform::SForm : NiftiTransform::QForm;
  const char * usedName = sform ? "sform" : "qform";
  const char * otherName = sform ? "qform" : "sform";
  found.message = fileName + " holds two transforms from voxels to space that disagree. The " + usedName +
                  " is used (" + Describe(sform ? s : q) + "); the " + otherName + " is not (" +
                  Describe(sform ? q : s) + "). The volume, and every copy saved from it, has the " + usedName +
                  "'s geometry; the coordinates are the file's own (right, anterior, superior).";
  return found;
}
} // namespace kelvix
