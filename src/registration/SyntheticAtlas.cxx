#include "registration/SyntheticAtlas.h"

#include "itkByteSwapper.h"
#include "itkImageFileWriter.h"
#include "itkMetaImageIO.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>

namespace kelvix
{
namespace registration
{
namespace
{
using Vec3 = std::array<double, 3>;

[[noreturn]] void
Fail(const std::string & message)
{
  throw itk::ExceptionObject(__FILE__, __LINE__, message, "kelvix::registration");
}

std::vector<SyntheticTract>
BuildTracts()
{
  // Left hemisphere (x < 0); the right one mirrors it.
  const std::vector<SyntheticTract> left = {
    { 1,
      "cst",
      { { -0.12, -0.12, -0.80 }, { -0.20, -0.08, -0.20 }, { -0.32, -0.05, 0.40 }, { -0.38, -0.04, 0.76 } },
      0.15 },
    { 2, "ml", { { -0.06, -0.28, -0.72 }, { -0.16, -0.30, -0.10 }, { -0.26, -0.32, 0.52 } }, 0.25 },
    { 3, "scp", { { -0.06, -0.52, -0.70 }, { -0.16, -0.42, -0.50 }, { -0.22, -0.30, -0.32 } }, 0.5 },
    { 4, "icp", { { -0.20, -0.45, -0.62 }, { -0.30, -0.55, -0.48 }, { -0.36, -0.58, -0.32 } }, 0.5 },
    { 5, "tap", { { -0.52, -0.48, 0.22 }, { -0.60, -0.62, 0.10 }, { -0.64, -0.78, -0.06 } }, 0.5 },
    { 6, "atr", { { -0.18, -0.12, 0.06 }, { -0.24, 0.30, 0.14 }, { -0.30, 0.72, 0.22 } }, 0.55 },
    { 7, "ptr/str", { { -0.18, -0.20, 0.02 }, { -0.28, -0.50, 0.06 }, { -0.34, -0.82, 0.10 } }, 0.55 },
    { 8, "sfo", { { -0.34, 0.62, 0.34 }, { -0.30, 0.0, 0.38 }, { -0.34, -0.60, 0.34 } }, 0.5 },
    { 9, "ifo", { { -0.44, 0.72, -0.04 }, { -0.48, 0.0, -0.10 }, { -0.46, -0.76, -0.12 } }, 0.5 },
    { 10, "slf", { { -0.62, 0.52, 0.46 }, { -0.64, 0.0, 0.50 }, { -0.62, -0.56, 0.42 } }, 0.5 },
    { 11, "ilf", { { -0.64, 0.12, -0.46 }, { -0.64, -0.32, -0.34 }, { -0.58, -0.76, -0.20 } }, 0.5 },
    { 12, "unc", { { -0.56, 0.58, -0.02 }, { -0.52, 0.36, -0.26 }, { -0.60, 0.20, -0.54 } }, 0.5 },
    { 13, "st", { { -0.12, 0.06, -0.22 }, { -0.20, -0.18, 0.00 }, { -0.30, -0.08, -0.36 } }, 0.45 },
    { 14, "cg", { { -0.10, 0.62, 0.46 }, { -0.10, 0.0, 0.56 }, { -0.10, -0.56, 0.44 } }, 0.5 },
  };
  std::vector<SyntheticTract> tracts = left;
  for (const auto & t : left)
  {
    SyntheticTract mirror = t;
    mirror.label = t.label + 14;
    for (auto & p : mirror.points)
    {
      p[0] = -p[0];
    }
    tracts.push_back(mirror);
  }
  tracts.push_back(
    { 29, "CC", { { -0.66, 0.0, 0.52 }, { -0.30, 0.0, 0.64 }, { 0.30, 0.0, 0.64 }, { 0.66, 0.0, 0.52 } }, 0.5 });
  tracts.push_back({ 30, "fornix", { { 0.0, -0.34, 0.14 }, { 0.0, -0.06, 0.30 }, { 0.0, 0.22, 0.02 } }, 0.5 });
  tracts.push_back({ 31, "mcp", { { -0.50, -0.50, -0.52 }, { 0.0, -0.45, -0.66 }, { 0.50, -0.50, -0.52 } }, 0.5 });
  return tracts;
}

// Closest point of a polyline to q (in millimetres): distance, tangent and arc-length fraction.
struct Nearest
{
  double distance{ std::numeric_limits<double>::max() };
  Vec3   tangent{ 1, 0, 0 };
  double fraction{ 0 };
};

Vec3
Sub(const Vec3 & a, const Vec3 & b)
{
  return { a[0] - b[0], a[1] - b[1], a[2] - b[2] };
}
double
Dot(const Vec3 & a, const Vec3 & b)
{
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

Nearest
NearestOnPolyline(const std::vector<Vec3> & polyline, const Vec3 & q)
{
  Nearest best;
  double  total = 0.0;
  for (std::size_t i = 0; i + 1 < polyline.size(); ++i)
  {
    total += std::sqrt(Dot(Sub(polyline[i + 1], polyline[i]), Sub(polyline[i + 1], polyline[i])));
  }
  double walked = 0.0;
  for (std::size_t i = 0; i + 1 < polyline.size(); ++i)
  {
    const Vec3   d = Sub(polyline[i + 1], polyline[i]);
    const double length2 = Dot(d, d);
    const double length = std::sqrt(length2);
    const double s = std::clamp(Dot(Sub(q, polyline[i]), d) / length2, 0.0, 1.0);
    const Vec3   c = { polyline[i][0] + s * d[0], polyline[i][1] + s * d[1], polyline[i][2] + s * d[2] };
    const double distance = std::sqrt(Dot(Sub(q, c), Sub(q, c)));
    if (distance < best.distance)
    {
      best.distance = distance;
      best.tangent = { d[0] / length, d[1] / length, d[2] / length };
      best.fraction = (walked + s * length) / total;
    }
    walked += length;
  }
  return best;
}

Vec3
PointAt(const std::vector<Vec3> & polyline, double fraction)
{
  double total = 0.0;
  for (std::size_t i = 0; i + 1 < polyline.size(); ++i)
  {
    total += std::sqrt(Dot(Sub(polyline[i + 1], polyline[i]), Sub(polyline[i + 1], polyline[i])));
  }
  double target = fraction * total;
  for (std::size_t i = 0; i + 1 < polyline.size(); ++i)
  {
    const Vec3   d = Sub(polyline[i + 1], polyline[i]);
    const double length = std::sqrt(Dot(d, d));
    if (target <= length || i + 2 == polyline.size())
    {
      const double s = std::min(1.0, target / length);
      return { polyline[i][0] + s * d[0], polyline[i][1] + s * d[1], polyline[i][2] + s * d[2] };
    }
    target -= length;
  }
  return polyline.back();
}

// Tensor l1 e e^T + l2 (I - e e^T), components xx, xy, xz, yy, yz, zz.
itk::DTITensor<float>
Axial(const Vec3 & e, double l1, double l2)
{
  const double d = l1 - l2;
  return itk::DTITensor<float>(static_cast<float>(l2 + d * e[0] * e[0]),
                               static_cast<float>(d * e[0] * e[1]),
                               static_cast<float>(d * e[0] * e[2]),
                               static_cast<float>(l2 + d * e[1] * e[1]),
                               static_cast<float>(d * e[1] * e[2]),
                               static_cast<float>(l2 + d * e[2] * e[2]));
}
} // namespace


const std::vector<SyntheticTract> &
SyntheticTracts()
{
  static const std::vector<SyntheticTract> tracts = BuildTracts();
  return tracts;
}


namespace
{
// A normalised point (-1 to 1 across the volume) in millimetres from the volume's centre.
Vec3
ToMillimetres(const Vec3 & u, const Vec3 & half)
{
  return Vec3{ u[0] * half[0], u[1] * half[1], u[2] * half[2] };
}

// A tract laid into the volume: its polyline in millimetres and the centres of its labelled regions.
struct Bundle
{
  std::vector<Vec3> polyline; // mm
  unsigned int      label;
  Vec3              roi;
  unsigned int      endLabel; // 0, or the label of the region at the polyline's far end
  Vec3              end;
};

std::vector<Bundle>
Bundles(const Vec3 & half)
{
  std::vector<Bundle> bundles;
  for (const auto & t : SyntheticTracts())
  {
    Bundle b;
    for (const auto & p : t.points)
    {
      b.polyline.push_back(ToMillimetres(p, half));
    }
    b.label = t.label;
    b.roi = PointAt(b.polyline, t.roiAt);
    b.endLabel = t.label == 1 ? 32 : (t.label == 15 ? 33 : 0);
    b.end = PointAt(b.polyline, 0.92);
    bundles.push_back(std::move(b));
  }
  return bundles;
}

// Tissue at normalised point u: weak, smoothly varying anisotropy, so that the FA map has texture
// between bundles.
itk::DTITensor<float>
TissueTensor(const Vec3 & u)
{
  const double pi = 3.14159265358979;
  const double a = 0.18 + 0.12 * std::sin(2.5 * pi * u[0]) * std::cos(2.0 * pi * u[1]) * std::cos(1.5 * pi * u[2]);
  Vec3         e = { std::cos(pi * u[1]), std::sin(pi * u[2]), 0.5 * std::cos(pi * u[0]) };
  const double n = std::sqrt(Dot(e, e));
  e = { e[0] / n, e[1] / n, e[2] / n };
  return Axial(e, 0.8e-3 * (1.0 + a), 0.8e-3 * (1.0 - 0.5 * a));
}

// Blends the nearest bundle's fibre into `tensor` at q (mm) within 1.5 core radii (whole within one);
// returns the label of the bundle's region that q lies in inside the core, or 0.
unsigned int
AddNearestBundle(const std::vector<Bundle> & bundles, const Vec3 & q, double radius, itk::DTITensor<float> & tensor)
{
  const double   roiRadius = 2.2 * radius;
  const Bundle * nearest = nullptr;
  Nearest        best;
  for (const auto & b : bundles)
  {
    const Nearest n2 = NearestOnPolyline(b.polyline, q);
    if (n2.distance < best.distance)
    {
      best = n2;
      nearest = &b;
    }
  }
  if (!nearest || !(best.distance < 1.5 * radius))
  {
    return 0;
  }
  const itk::DTITensor<float> fibre = Axial(best.tangent, 1.6e-3, 0.35e-3);
  const double                w = best.distance <= radius ? 1.0 : (1.5 * radius - best.distance) / (0.5 * radius);
  for (unsigned int c = 0; c < 6; ++c)
  {
    tensor[c] = static_cast<float>(w * fibre[c] + (1.0 - w) * tensor[c]);
  }
  if (!(best.distance <= radius))
  {
    return 0;
  }
  const auto within = [&](const Vec3 & centre) {
    const Vec3 d = Sub(q, centre);
    return Dot(d, d) <= roiRadius * roiRadius;
  };
  if (within(nearest->roi))
  {
    return nearest->label;
  }
  if (nearest->endLabel && within(nearest->end))
  {
    return nearest->endLabel;
  }
  return 0;
}
} // namespace


Atlas
MakeSyntheticAtlas(const itk::Size<3> & size, const itk::Vector<double, 3> & spacing)
{
  for (unsigned int d = 0; d < 3; ++d)
  {
    if (size[d] < 8 || !(spacing[d] > 0.0))
    {
      Fail("A synthetic atlas needs at least 8 voxels and a positive spacing per axis");
    }
  }
  Atlas atlas;
  atlas.tensors = TensorImageType::New();
  atlas.tensors->SetRegions(size);
  atlas.tensors->SetSpacing(spacing);
  atlas.tensors->Allocate();
  atlas.labels = LabelImageType::New();
  atlas.labels->SetRegions(size);
  atlas.labels->SetSpacing(spacing);
  atlas.labels->Allocate(true);

  // Millimetres from the volume's centre per normalised unit.
  const Vec3   half = { 0.5 * size[0] * spacing[0], 0.5 * size[1] * spacing[1], 0.5 * size[2] * spacing[2] };
  const double maxSpacing = std::max({ spacing[0], spacing[1], spacing[2] });
  const double radius = std::max(0.04 * half[0], 1.6 * maxSpacing); // bundle core, mm
  const std::vector<Bundle> bundles = Bundles(half);

  TensorImageType::IndexType index;
  for (index[2] = 0; index[2] < static_cast<itk::IndexValueType>(size[2]); ++index[2])
  {
    for (index[1] = 0; index[1] < static_cast<itk::IndexValueType>(size[1]); ++index[1])
    {
      for (index[0] = 0; index[0] < static_cast<itk::IndexValueType>(size[0]); ++index[0])
      {
        Vec3 u;
        for (unsigned int d = 0; d < 3; ++d)
        {
          u[d] = 2.0 * (index[d] + 0.5) / size[d] - 1.0;
        }
        const double r2 = (u[0] / 0.9) * (u[0] / 0.9) + (u[1] / 0.92) * (u[1] / 0.92) + (u[2] / 0.88) * (u[2] / 0.88);
        if (r2 > 1.0)
        {
          atlas.tensors->SetPixel(index, itk::DTITensor<float>(0.0f));
          continue;
        }
        itk::DTITensor<float> tensor = TissueTensor(u);
        const unsigned int    label = AddNearestBundle(bundles, ToMillimetres(u, half), radius, tensor);
        if (label != 0)
        {
          atlas.labels->SetPixel(index, static_cast<unsigned char>(label));
        }
        atlas.tensors->SetPixel(index, tensor);
      }
    }
  }
  return atlas;
}


void
WriteTensorVTK(const TensorImageType * tensors, const std::string & path)
{
  if (!tensors)
  {
    Fail("No tensor volume to write to \"" + path + "\"");
  }
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  if (!file)
  {
    Fail("Cannot open \"" + path + "\" for writing");
  }
  const auto &      size = tensors->GetLargestPossibleRegion().GetSize();
  const auto &      spacing = tensors->GetSpacing();
  const auto &      origin = tensors->GetOrigin();
  const std::size_t count = tensors->GetLargestPossibleRegion().GetNumberOfPixels();
  file << "# vtk DataFile Version 3.0\n"
       << "Kelvix tensor volume\n"
       << "BINARY\n"
       << "DATASET STRUCTURED_POINTS\n"
       << "DIMENSIONS " << size[0] << " " << size[1] << " " << size[2] << "\n"
       << "SPACING " << spacing[0] << " " << spacing[1] << " " << spacing[2] << "\n"
       << "ORIGIN " << origin[0] << " " << origin[1] << " " << origin[2] << "\n"
       << "POINT_DATA " << count << "\n"
       << "TENSORS tensors float\n";
  std::vector<float> row;
  row.reserve(9 * static_cast<std::size_t>(size[0]));
  const itk::DTITensor<float> * voxel = tensors->GetBufferPointer();
  for (std::size_t v = 0; v < count; v += size[0])
  {
    row.clear();
    for (std::size_t x = 0; x < size[0]; ++x)
    {
      const auto & t = voxel[v + x];
      const float  m[9] = { t[0], t[1], t[2], t[1], t[3], t[4], t[2], t[4], t[5] };
      row.insert(row.end(), m, m + 9);
    }
    itk::ByteSwapper<float>::SwapRangeFromSystemToBigEndian(row.data(), row.size());
    file.write(reinterpret_cast<const char *>(row.data()), static_cast<std::streamsize>(row.size() * sizeof(float)));
  }
  file << "\n";
  if (!file)
  {
    Fail("Writing \"" + path + "\" failed");
  }
}


void
WriteAtlas(const Atlas & atlas, const std::string & folder)
{
  if (!atlas.tensors || !atlas.labels)
  {
    Fail("The atlas to write needs its tensor volume and its labels");
  }
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error)
  {
    Fail("Cannot create the atlas folder \"" + folder + "\": " + error.message());
  }
  const std::filesystem::path base(folder);
  WriteTensorVTK(atlas.tensors, (base / AtlasTensorFileName).string());
  auto writer = itk::ImageFileWriter<LabelImageType>::New();
  writer->SetImageIO(itk::MetaImageIO::New());
  writer->SetInput(atlas.labels);
  writer->SetFileName((base / AtlasLabelFileName).string());
  writer->Update();
}
} // namespace registration
} // namespace kelvix
