// The two voxel-to-space transforms of a NIfTI header, compared with each other and with the
// geometry of the volume the toolkit read from the file.
#include "formats/NiftiTransforms.h"

#include "formats/itkKelvixNiftiImageIO.h"

#include <algorithm>
#include <cmath>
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

// Whether the numbers the qform is built from are finite: the standard's construction below turns
// an infinite quaternion component into a rotation of NaNs.
bool
QFormUsable(const NiftiHeader & h)
{
  for (int i = 0; i < 3; ++i)
    if (!std::isfinite(h.quatern[i]) || !std::isfinite(h.qoffset[i]) || !std::isfinite(h.pixdim[i]))
      return false;
  return true;
}

// A transform of the header in millimetres: its numbers are in the unit of length xyzt_units gives.
Affine
InMillimetres(Affine m, const NiftiHeader & h)
{
  const double millimetres = itk::NiftiLengthUnitInMillimetres(h.xyztUnits);
  for (int r = 0; r < 3; ++r)
  {
    for (int col = 0; col < 3; ++col)
      m.L[r][col] *= millimetres;
    m.t[r] *= millimetres;
  }
  return m;
}

// The qform as the NIfTI standard builds it: a unit quaternion (b, c, d, with a recovered), the voxel
// sizes, the third one negated when pixdim[0] (qfac) is negative, and the offsets; in millimetres.
Affine
QForm(const NiftiHeader & h)
{
  double b = h.quatern[0], c = h.quatern[1], d = h.quatern[2];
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
    size[i] = h.pixdim[i] > 0 ? h.pixdim[i] : 1.0;
  if (h.qfac < 0)
    size[2] = -size[2];
  Affine q;
  for (int r = 0; r < 3; ++r)
  {
    for (int col = 0; col < 3; ++col)
      q.L[r][col] = R[r][col] * size[col];
    q.t[r] = h.qoffset[r];
  }
  return InMillimetres(q, h);
}

// The sform, in millimetres.
Affine
SForm(const NiftiHeader & h)
{
  Affine s;
  for (int r = 0; r < 3; ++r)
  {
    for (int col = 0; col < 3; ++col)
      s.L[r][col] = h.srow[r][col];
    s.t[r] = h.srow[r][3];
  }
  return InMillimetres(s, h);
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
  // + 0.0: a place turned from the toolkit's frame may be -0, which reads as 0.
  text << ", first voxel at " << m.t[0] + 0.0 << ", " << m.t[1] + 0.0 << ", " << m.t[2] + 0.0 << " mm";
  return text.str();
}

// NIfTI-1 stores both transforms as single-precision numbers: what one tool wrote twice agrees to a
// few parts in ten million of the largest number.
bool
Agree(const Affine & x, const Affine & y)
{
  return Difference(x, y) <= 1e-4 * std::max({ 1.0, Largest(x), Largest(y) });
}

const char * const Coordinates = "; the coordinates are the file's own (right, anterior, superior).";

// A qform that cannot be built: the volume follows the sform, or neither transform when there is
// none or the toolkit did not take it.
NiftiTransformDisagreement
UnusableQForm(const NiftiHeader & header, const std::string & fileName, const Affine & volume)
{
  NiftiTransformDisagreement found;
  const bool                 hasSForm = header.sformCode > 0;
  const Affine               s = SForm(header);
  std::string message = fileName + " holds a qform that is not usable (its rotation, offset or voxel sizes "
                                   "are not all finite numbers)";
  if (hasSForm && Agree(volume, s))
  {
    found.used = NiftiTransform::SForm;
    message +=
      ". The sform is used (" + Describe(s) + "). The volume, and every copy saved from it, has the sform's geometry";
  }
  else
  {
    found.used = NiftiTransform::Neither;
    if (hasSForm)
      message += ", and its sform (" + Describe(s) + ") is not used either";
    message += ". The volume, and every copy saved from it, has " + Describe(volume);
  }
  found.message = message + Coordinates;
  return found;
}
} // namespace

NiftiTransformDisagreement
FindNiftiTransformDisagreement(const NiftiHeader &       header,
                               const std::string &       fileName,
                               const itk::ImageBase<3> & image)
{
  if (!header.nifti)
    return {};
  const Affine volume = ImageTransform(image);
  if (header.qformCode > 0 && !QFormUsable(header))
    return UnusableQForm(header, fileName, volume);
  if (header.qformCode <= 0 || header.sformCode <= 0)
    return {};
  const Affine q = QForm(header), s = SForm(header);
  if (Agree(q, s))
    return {};

  // The toolkit's choice is kept: the transform the volume follows is the nearer one.
  NiftiTransformDisagreement found;
  const bool                 sform = Difference(volume, s) < Difference(volume, q);
  found.used = sform ? NiftiTransform::SForm : NiftiTransform::QForm;
  const char * usedName = sform ? "sform" : "qform";
  const char * otherName = sform ? "qform" : "sform";
  found.message = fileName + " holds two transforms from voxels to space that disagree. The " + usedName +
                  " is used (" + Describe(sform ? s : q) + "); the " + otherName + " is not (" +
                  Describe(sform ? q : s) + "). The volume, and every copy saved from it, has the " + usedName +
                  "'s geometry" + Coordinates;
  return found;
}
} // namespace kelvix
