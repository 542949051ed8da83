// Draws the pictures of the windows (button faces, launcher icons, colour swatches, map icons, the logo)
// and writes them as C++ pixel arrays for the kelvix_pictures library:
//
//   DrawPictures <PictureData.cxx> <PictureData.h>
//   DrawPictures --sheet <contact-sheet.png>     every picture at 1x and 3x, named, for looking at them
//
// Everything is drawn here from vector primitives and the bitmap font of BitmapFont.h; nothing is read.

#include "BitmapFont.h"
#include "PngWriter.h"
#include "Raster.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
using namespace kelvix::draw;

struct Picture
{
  std::string name;  // without the image_ prefix
  int         depth; // 3 RGB, 4 RGBA
  Canvas      canvas;
};

const Colour    kInk = Rgb(24, 24, 32);
const Colour    kNavy = Rgb(34, 36, 110);
const Colour    kWhite = Rgb(255, 255, 255);
const Colour    kBlack = Rgb(0, 0, 0);
const Colour    kLavender = Rgb(206, 198, 244);
const Colour    kCutLine = Rgb(255, 226, 90);
constexpr float kPi = 3.14159265f;

// The baseline that centres capitals vertically in a picture of the given height.
int
CentredBaseline(int height)
{
  return (height - BitmapFont::kAscent) / 2 + BitmapFont::kAscent;
}

void
FillOutlined(Canvas & c, const Shape & shape, const Colour & fill, const Colour & outline, float width = 1.f)
{
  c.Fill(shape, outline);
  c.Fill(Grown(shape, -width), fill);
}

Shape
Dashed(Point a, Point b, float dash, float gap, float halfWidth)
{
  const float length = Length(b - a);
  const Point dir = (b - a) * (1.f / length);
  Shape       shape = [](Point) { return 1e9f; };
  for (float s = 0; s < length; s += dash + gap)
    shape = Union(shape, Segment(a + dir * s, a + dir * std::min(length, s + dash), halfWidth));
  return shape;
}

// ---------------------------------------------------------------------------------------------------
// Quadrant toolbar pictures, 23 x 18 RGB, on the toolbar's lavender.

Canvas
DrawProperties()
{
  Canvas    c(23, 18, kLavender);
  const int lengths[] = { 13, 10, 12, 8 };
  for (int k = 0; k < 4; ++k)
  {
    const float y = 2.f + 4.f * k;
    c.Fill(Box(3, y, 5, y + 2), kNavy);
    c.Fill(Box(7, y, 7.f + lengths[k], y + 2), Rgb(70, 72, 130));
  }
  return c;
}

Canvas
DrawFlip(bool vertical)
{
  Canvas      c(23, 18, kLavender);
  const Point centre{ 11.f, 9.f };
  const Point along = vertical ? Point{ 0, 1 } : Point{ 1, 0 };
  const float reach = vertical ? 8.f : 10.f;
  c.Fill(Union(Arrow(centre, centre - along * reach, 1.f, 5.5f, 4.5f),
               Arrow(centre, centre + along * reach, 1.f, 5.5f, 4.5f)),
         kNavy);
  return c;
}

// ---------------------------------------------------------------------------------------------------
// Launcher pictures of the basic operations: 26 pixels high, RGBA on a clear ground so that the
// button's face shows through; a 24 x 24 symbol and the operation's word, centred together.

using Symbol = void (*)(Canvas &, float x0, float y0);

Canvas
DrawLauncher(int width, const std::string & word, Symbol symbol)
{
  constexpr int kHeight = 26;
  constexpr int kSymbol = 24;
  constexpr int kGap = 6;
  Canvas        c(width, kHeight);
  const int     group = kSymbol + kGap + BitmapFont::TextWidth(word);
  const int     x0 = (width - group) / 2;
  symbol(c, static_cast<float>(x0), 1.f);
  BitmapFont::Draw(c, x0 + kSymbol + kGap, CentredBaseline(kHeight), word, kInk);
  return c;
}

void
GradientSquare(Canvas & c, float x, float y)
{
  const Shape square = Box(x + 2, y + 2, x + 22, y + 22, 2);
  c.Fill(square, Rgb(60, 60, 60));
  c.Fill(Grown(square, -1), [=](Point p) {
    const float t = Clamp01(((p.x - x - 3) + (p.y - y - 3)) / 36.f);
    return Colour{ t, t, t, 1 };
  });
}

void
Components(Canvas & c, float x, float y)
{
  const Colour outline = Rgb(40, 40, 48);
  FillOutlined(c, Ellipse({ x + 7.5f, y + 6.5f }, 5.5f, 5), Rgb(222, 52, 52), outline);
  FillOutlined(c, Ellipse({ x + 18, y + 9.5f }, 4.5f, 7.5f), Rgb(58, 172, 64), outline);
  FillOutlined(c, Ellipse({ x + 8.5f, y + 18.5f }, 6.5f, 4.5f), Rgb(52, 96, 214), outline);
}

void
TwoCurves(Canvas & c, float x, float y)
{
  c.Fill(Polyline({ { x + 3, y + 1 }, { x + 3, y + 21 }, { x + 23, y + 21 } }, 0.7f), Rgb(70, 70, 80));
  std::vector<Point> rising;
  std::vector<Point> falling;
  for (int i = 0; i <= 24; ++i)
  {
    const float t = i / 24.f;
    rising.push_back({ x + 4.5f + 17 * t, y + 19.5f - 17 * std::sqrt(t) });
    falling.push_back({ x + 4.5f + 17 * t, y + 19.5f - 17 * t * t });
  }
  c.Fill(Polyline(rising, 1.1f), Rgb(40, 92, 222));
  c.Fill(Polyline(falling, 1.1f), Rgb(222, 62, 40));
}

void
RedAndGreenBars(Canvas & c, float x, float y)
{
  FillOutlined(c, Box(x + 3, y + 2, x + 10, y + 22, 1.5f), Rgb(218, 46, 46), Rgb(110, 20, 20));
  FillOutlined(c, Box(x + 14, y + 8, x + 21, y + 22, 1.5f), Rgb(52, 176, 62), Rgb(20, 90, 28));
}

void
Morphology(Canvas & c, float x, float y, bool outward)
{
  const Point centre{ x + 12, y + 12 };
  FillOutlined(c, Box(centre.x - 4, centre.y - 4, centre.x + 4, centre.y + 4, 1.5f), Rgb(112, 162, 232), kNavy);
  const Point directions[] = { { 1, 0 }, { -1, 0 }, { 0, 1 }, { 0, -1 } };
  for (const Point d : directions)
  {
    const Point near = centre + d * 5.5f;
    const Point far = centre + d * 11.5f;
    c.Fill(outward ? Arrow(near, far, 0.9f, 3.5f, 3.f) : Arrow(far, near, 0.9f, 3.5f, 3.f), kNavy);
  }
}

void
InwardArrows(Canvas & c, float x, float y)
{
  Morphology(c, x, y, false);
}
void
OutwardArrows(Canvas & c, float x, float y)
{
  Morphology(c, x, y, true);
}

enum class Sign
{
  Times,
  Plus,
  Minus
};

void
SignDisc(Canvas & c, float x, float y, Sign sign, const Colour & disc)
{
  const Point centre{ x + 12, y + 12 };
  FillOutlined(c, Circle(centre, 10.5f), disc, Shade(disc, 0.6f));
  Shape mark;
  if (sign == Sign::Times)
    mark = Union(Segment(centre + Point{ -4.5f, -4.5f }, centre + Point{ 4.5f, 4.5f }, 1.6f),
                 Segment(centre + Point{ 4.5f, -4.5f }, centre + Point{ -4.5f, 4.5f }, 1.6f));
  else if (sign == Sign::Plus)
    mark = Union(Segment(centre + Point{ -6, 0 }, centre + Point{ 6, 0 }, 1.6f),
                 Segment(centre + Point{ 0, -6 }, centre + Point{ 0, 6 }, 1.6f));
  else
    mark = Segment(centre + Point{ -6, 0 }, centre + Point{ 6, 0 }, 1.6f);
  c.Fill(mark, kWhite);
}

void
TimesSign(Canvas & c, float x, float y)
{
  SignDisc(c, x, y, Sign::Times, Rgb(52, 102, 184));
}
void
PlusSign(Canvas & c, float x, float y)
{
  SignDisc(c, x, y, Sign::Plus, Rgb(48, 150, 60));
}
void
MinusSign(Canvas & c, float x, float y)
{
  SignDisc(c, x, y, Sign::Minus, Rgb(196, 62, 50));
}

// Two opposed arrows, one dark and one light: intensities trade places.
void
SwapArrows(Canvas & c, float x, float y)
{
  c.Fill(Arrow({ x + 1.5f, y + 8 }, { x + 22.5f, y + 8 }, 1.3f, 6, 4.5f), Rgb(36, 36, 44));
  const Shape light = Arrow({ x + 22.5f, y + 17 }, { x + 1.5f, y + 17 }, 1.3f, 6, 4.5f);
  FillOutlined(c, Grown(light, 0.9f), kWhite, Rgb(36, 36, 44), 1.f);
}

void
MarkedBlobs(Canvas & c, float x, float y)
{
  const Point blobs[] = { { x + 7.5f, y + 7.5f }, { x + 16.5f, y + 16.5f } };
  for (const Point b : blobs)
  {
    FillOutlined(c, Ellipse(b, 6.5f, 5.5f), Rgb(160, 178, 206), Rgb(76, 90, 126));
    c.Fill(
      Union(Segment(b + Point{ -3, 0 }, b + Point{ 3, 0 }, 0.9f), Segment(b + Point{ 0, -3 }, b + Point{ 0, 3 }, 0.9f)),
      Rgb(226, 30, 30));
  }
}

// ---------------------------------------------------------------------------------------------------
// Faces of the apply, apply-and-close and close buttons: opaque, the words in black on white and the
// symbol after them.

Canvas
DrawButtonFace(int width, const std::string & words, const Shape & symbol, float symbolWidth, const Colour & colour)
{
  constexpr int kHeight = 24;
  constexpr int kGap = 7;
  Canvas        c(width, kHeight, kWhite);
  const int     textWidth = BitmapFont::TextWidth(words);
  const int     x0 = (width - textWidth - kGap - static_cast<int>(symbolWidth)) / 2;
  BitmapFont::Draw(c, x0, CentredBaseline(kHeight), words, kBlack);
  const float sx = static_cast<float>(x0 + textWidth + kGap);
  c.Fill([=](Point p) { return symbol({ p.x - sx, p.y }); }, colour);
  return c;
}

Shape
Tick()
{
  return Polyline({ { 1.5f, 12 }, { 6, 16.5f }, { 15.5f, 5 } }, 1.7f);
}

Shape
Cross()
{
  return Union(Segment({ 1.5f, 5.5f }, { 12.5f, 18.5f }, 1.6f), Segment({ 12.5f, 5.5f }, { 1.5f, 18.5f }, 1.6f));
}

// ---------------------------------------------------------------------------------------------------
// Fibre bundles on black, as the three-dimensional view shows them. A fibre is a tube: its colour is
// shaded towards its rim, so overlapping fibres stay apart.

using FibreColour = std::function<Colour(float along, Point at)>;

void
DrawFibre(Canvas & c, const std::vector<Point> & path, float halfWidth, const FibreColour & colour)
{
  c.Fill(Polyline(path, halfWidth), [&](Point p) {
    float best = 1e9f;
    float along = 0;
    for (std::size_t i = 0; i + 1 < path.size(); ++i)
    {
      const float t = NearestOnSegment(p, path[i], path[i + 1]);
      const float d = Length(p - (path[i] + (path[i + 1] - path[i]) * t));
      if (d < best)
      {
        best = d;
        along = (i + t) / (path.size() - 1);
      }
    }
    // The core keeps the fibre's own colour; only the outer half of the radius darkens.
    const float rim = Clamp01(2.f * best / halfWidth - 1.f);
    return Shade(colour(along, p), 1.f - 0.5f * rim * rim);
  });
}

// The fan of a projection bundle seen from the front: narrow stem at the bottom, spread at the top;
// fibre 0 is the leftmost.
std::vector<std::vector<Point>>
Fan(int fibres)
{
  std::vector<std::vector<Point>> out;
  for (int i = 0; i < fibres; ++i)
  {
    const float s = -1.f + 2.f * i / (fibres - 1);
    const Point top{ 15 + 12.5f * std::sin(0.95f * s), 15.5f - 13.f * std::cos(0.95f * s) };
    out.push_back(
      Bezier({ 15 + 1.4f * s, 28.5f }, { 15 + 1.8f * s, 20 }, { 15 + 0.55f * (top.x - 15), top.y + 7 }, top));
  }
  return out;
}

// Draws the fan from its rims inwards, so the middle fibres lie on top.
void
DrawFan(Canvas & c, const std::function<FibreColour(int fibre, int fibres)> & colourOf)
{
  const auto fibres = Fan(9);
  const int  n = static_cast<int>(fibres.size());
  for (int k = 0; k < n; ++k)
  {
    const int i = (k % 2 == 0) ? k / 2 : n - 1 - k / 2;
    DrawFibre(c, fibres[i], 1.2f, colourOf(i, n));
  }
}

Canvas
DrawSwatch(const Colour & colour)
{
  Canvas c(30, 30, kBlack);
  DrawFan(c, [&](int, int) { return [colour](float, Point) { return colour; }; });
  return c;
}

// Coloured by anisotropy: high in the compact stem, falling towards the cortex, on the blue-to-red scale.
Canvas
DrawFanByAnisotropy()
{
  Canvas c(30, 30, kBlack);
  DrawFan(c, [](int i, int n) {
    const float side = std::fabs(-1.f + 2.f * i / (n - 1));
    return [side](float along, Point) { return Jet(0.95f - 0.75f * along - 0.15f * side); };
  });
  return c;
}

// Coloured by size: one hue per fibre, red to violet across the fan.
Canvas
DrawFanBySize()
{
  Canvas c(30, 30, kBlack);
  DrawFan(c, [](int i, int n) {
    const Colour hue = Hue(0.8f * i / (n - 1));
    return [hue](float, Point) { return hue; };
  });
  return c;
}

// The red projection bundle with an axial cut: the part on the cut side is only a shadow.
Canvas
DrawAxialCut(bool fromBelow)
{
  Canvas          c(30, 30, kBlack);
  constexpr float kCut = 15.5f;
  const Colour    red = Rgb(224, 40, 36);
  DrawFan(c, [&](int, int) {
    return [=](float, Point p) { return (fromBelow ? p.y > kCut : p.y < kCut) ? Shade(red, 0.28f) : red; };
  });
  c.Fill(Dashed({ 1, kCut }, { 29, kCut }, 3, 2, 0.6f), kCutLine);
  return c;
}

const Colour kFibreBlue = Rgb(72, 104, 255);
const Colour kFibreViolet = Rgb(168, 88, 236);

// Commissural fibres seen from the front, U-shaped through the midline; cut by a sagittal plane.
Canvas
DrawSagittalCut(bool keepLeft)
{
  Canvas          c(25, 40, kBlack);
  constexpr float kCut = 12.5f;
  for (int i = 0; i < 7; ++i)
  {
    const float  f = i / 6.f;
    const Point  left{ 1.5f + 6.5f * f, 8 + 9 * f };
    const Point  right{ 25 - left.x, left.y };
    const float  bottom = 41 - 8 * f; // inner fibres cross the midline higher up
    const auto   path = Bezier(left, { left.x - 0.5f, bottom }, { right.x + 0.5f, bottom }, right, 32);
    const Colour colour = (i % 2 == 0) ? kFibreBlue : kFibreViolet;
    DrawFibre(
      c, path, 1.1f, [=](float, Point p) { return ((p.x < kCut) == keepLeft) ? colour : Shade(colour, 0.28f); });
  }
  c.Fill(Dashed({ kCut, 1 }, { kCut, 39 }, 3, 2, 0.6f), kCutLine);
  return c;
}

// The two cingula seen from above, anterior at the top; cut by a coronal plane.
Canvas
DrawCoronalCut(bool keepPosterior)
{
  Canvas          c(25, 40, kBlack);
  constexpr float kCut = 20.5f;
  for (int side = -1; side <= 1; side += 2)
    for (int k = 0; k < 3; ++k)
    {
      const float  x = 12.5f + side * (4.f + 1.9f * k);
      const auto   path = Bezier({ x, 3 }, { x + side * 3.5f, 14 }, { x + side * 3.5f, 26 }, { x, 37 });
      const Colour colour = (k % 2 == 0) ? kFibreBlue : kFibreViolet;
      DrawFibre(c, path, 1.05f, [=](float, Point p) {
        return ((p.y > kCut) == keepPosterior) ? colour : Shade(colour, 0.28f);
      });
    }
  c.Fill(Dashed({ 1, kCut }, { 24, kCut }, 3, 2, 0.6f), kCutLine);
  return c;
}

// ---------------------------------------------------------------------------------------------------
// Map icons of the DTI panel: an axial slice of a synthetic brain whose tensors are set by tissue
// (fluid, grey matter, white matter and its main tracts), shown as the map of each button.

struct Vec3
{
  float x, y, z;
};

Vec3
Normalised(Vec3 v)
{
  const float n = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  return { v.x / n, v.y / n, v.z / n };
}

Vec3
CrossProduct(Vec3 a, Vec3 b)
{
  return { a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x };
}

struct Tensor
{
  bool                 inside = false;
  std::array<float, 3> lambda{}; // largest first, in 10^-3 mm^2/s
  std::array<Vec3, 3>  axis{};   // x left to right, y front to back, z up

  float
  Mean() const
  {
    return (lambda[0] + lambda[1] + lambda[2]) / 3;
  }

  float
  Anisotropy() const
  {
    const float m = Mean();
    const float num =
      (lambda[0] - m) * (lambda[0] - m) + (lambda[1] - m) * (lambda[1] - m) + (lambda[2] - m) * (lambda[2] - m);
    const float den = lambda[0] * lambda[0] + lambda[1] * lambda[1] + lambda[2] * lambda[2];
    return den > 0 ? std::sqrt(1.5f * num / den) : 0.f;
  }

  // Component (row, column) of the tensor, axes 0 x, 1 y, 2 z.
  float
  Component(int row, int column) const
  {
    float sum = 0;
    for (int k = 0; k < 3; ++k)
    {
      const float a[] = { axis[k].x, axis[k].y, axis[k].z };
      sum += lambda[k] * a[row] * a[column];
    }
    return sum;
  }
};

Tensor
MakeTensor(float l1, float l2, float l3, Vec3 principal)
{
  Tensor t;
  t.inside = true;
  t.lambda = { l1, l2, l3 };
  t.axis[0] = Normalised(principal);
  t.axis[1] = std::fabs(t.axis[0].z) < 0.9f ? Normalised(CrossProduct({ 0, 0, 1 }, t.axis[0])) : Vec3{ 1, 0, 0 };
  t.axis[2] = CrossProduct(t.axis[0], t.axis[1]);
  return t;
}

bool
InRotatedEllipse(float u, float v, float cu, float cv, float ru, float rv, float angle)
{
  const float du = u - cu;
  const float dv = v - cv;
  const float a = std::cos(angle) * du + std::sin(angle) * dv;
  const float b = -std::sin(angle) * du + std::cos(angle) * dv;
  return (a * a) / (ru * ru) + (b * b) / (rv * rv) <= 1.f;
}

// Tensor of the phantom at (u, v): u from -1 (left) to 1, v from -1 (front) to 1.
Tensor
Phantom(float u, float v)
{
  const Tensor fluid = MakeTensor(3.0f, 3.0f, 3.0f, { 1, 0, 0 });
  const float  r = std::sqrt(u * u + v * v);
  if (r > 1.f)
    return {};
  const float phi = std::atan2(v, u);
  if (r > 0.94f || (std::fabs(u) < 0.035f && std::fabs(v) > 0.6f))
    return fluid;
  for (int side = -1; side <= 1; side += 2)
    if (InRotatedEllipse(u, v, side * 0.15f, -0.06f, 0.07f, 0.3f, -side * 0.22f))
      return fluid;
  if (r > 0.8f + 0.045f * std::sin(13 * phi) + 0.02f * std::sin(29 * phi + 1))
    return MakeTensor(0.9f, 0.8f, 0.75f, { std::cos(phi), std::sin(phi), 0 });
  for (int side = -1; side <= 1; side += 2)
    if (InRotatedEllipse(u, v, side * 0.17f, 0.2f, 0.12f, 0.16f, 0))
      return MakeTensor(1.0f, 0.75f, 0.65f, { 0, 0, 1 });
  // Corpus callosum: its front (genu) and back (splenium) arcs cross the midline left to right.
  const float genu = std::sqrt(u * u + (v - 0.02f) * (v - 0.02f));
  if (std::fabs(genu - 0.45f) < 0.075f && v < -0.22f)
    return MakeTensor(1.7f, 0.35f, 0.25f, { -(v - 0.02f), u, 0 });
  const float splenium = std::sqrt(u * u + (v + 0.02f) * (v + 0.02f));
  if (std::fabs(splenium - 0.52f) < 0.085f && v > 0.33f)
    return MakeTensor(1.7f, 0.35f, 0.25f, { -(v + 0.02f), u, 0 });
  // Internal capsules run up and down beside the deep grey matter.
  for (int side = -1; side <= 1; side += 2)
  {
    const Point a{ side * 0.27f, -0.22f };
    const Point b{ side * 0.34f, 0.22f };
    const Point p{ u, v };
    if (Length(p - (a + (b - a) * NearestOnSegment(p, a, b))) < 0.055f)
      return MakeTensor(1.6f, 0.4f, 0.3f, { 0.15f * side, 0.1f, 1 });
  }
  // Long association bundles run front to back at the sides.
  if (std::fabs(std::fabs(u) - 0.55f - 0.04f * std::sin(3 * v)) < 0.06f && v > -0.4f && v < 0.55f)
    return MakeTensor(1.6f, 0.4f, 0.3f, { 0.1f * u, 1, 0.1f });
  // Elsewhere the white matter fans out towards the cortex, more ordered in the depth.
  // A smooth ripple keeps the tissue from looking flat.
  const float depth = Clamp01(1.f - r / 0.8f);
  const float ripple = 0.12f * std::sin(9 * u + 2) * std::sin(7 * v + 1);
  return MakeTensor(1.1f + 0.4f * depth + ripple,
                    0.65f - 0.15f * depth,
                    0.55f - 0.15f * depth,
                    { 0.7f * std::cos(phi), 0.7f * std::sin(phi), 0.5f });
}

using MapColour = std::function<Colour(const Tensor &)>;

Canvas
DrawMapSlice(int height, const MapColour & colourOf)
{
  Canvas      c(40, height, kBlack);
  const float cx = 20.f;
  const float cy = height / 2.f;
  const float ry = height / 2.f - 1.5f;
  c.Render([&](Point p) {
    const float  v = (p.y - cy) / ry;
    const float  u = (p.x - cx) / (18.f * (1.f + 0.06f * v)); // a little wider at the back
    const Tensor t = Phantom(u, v);
    return t.inside ? colourOf(t) : kBlack;
  });
  return c;
}

Colour
AnisotropyColour(const Tensor & t)
{
  return Jet(t.Anisotropy());
}

Colour
DiffusivityGrey(const Tensor & t)
{
  const float g = std::pow(Clamp01(t.Mean() / 3.2f), 0.6f);
  return { g, g, g, 1 };
}

// Red left-right, green front-back, blue up-down, weighted by anisotropy.
Colour
OrientationColour(const Tensor & t)
{
  const float k = std::min(1.f, 1.3f * t.Anisotropy());
  return {
    Clamp01(std::fabs(t.axis[0].x) * k), Clamp01(std::fabs(t.axis[0].y) * k), Clamp01(std::fabs(t.axis[0].z) * k), 1
  };
}

// Eigenvalues and diagonal components on 0 .. 2 (tissue spread over the scale, fluid at its top),
// off-diagonal components (signed) centred on the middle of the scale.
MapColour
EigenvalueColour(int k)
{
  return [k](const Tensor & t) { return Jet(t.lambda[k] / 2.f); };
}

MapColour
ComponentColour(int row, int column)
{
  return [=](const Tensor & t) {
    const float d = t.Component(row, column);
    return Jet(row == column ? d / 2.f : 0.5f + d / 1.6f);
  };
}

// A shaded ellipsoid (semi-axes a, b, c, turned by the given angles) in orthographic view on black.
Canvas
DrawEllipsoid(float a, float b, float c3, float turnInPlane, float tiltTowardsViewer, const Colour & colour)
{
  Canvas      c(40, 41, kBlack);
  const float cosZ = std::cos(turnInPlane);
  const float sinZ = std::sin(turnInPlane);
  const float cosX = std::cos(tiltTowardsViewer);
  const float sinX = std::sin(tiltTowardsViewer);
  // World from body: first tilt about the body's x axis, then turn about the view axis.
  const auto toWorld = [&](Vec3 q) {
    const Vec3 t{ q.x, cosX * q.y - sinX * q.z, sinX * q.y + cosX * q.z };
    return Vec3{ cosZ * t.x - sinZ * t.y, sinZ * t.x + cosZ * t.y, t.z };
  };
  const auto toBody = [&](Vec3 w) {
    const Vec3 t{ cosZ * w.x + sinZ * w.y, -sinZ * w.x + cosZ * w.y, w.z };
    return Vec3{ t.x, cosX * t.y + sinX * t.z, -sinX * t.y + cosX * t.z };
  };
  const Vec3 light = Normalised({ -0.5f, 0.6f, 0.8f });
  const Vec3 halfway = Normalised({ light.x, light.y, light.z + 1 });
  c.Render([&](Point p) {
    // View along -z, y up in the world.
    const Vec3  o = toBody({ p.x - 20.f, 20.5f - p.y, 100.f });
    const Vec3  d = toBody({ 0, 0, -1 });
    const Vec3  os{ o.x / a, o.y / b, o.z / c3 };
    const Vec3  ds{ d.x / a, d.y / b, d.z / c3 };
    const float qa = ds.x * ds.x + ds.y * ds.y + ds.z * ds.z;
    const float qb = 2 * (os.x * ds.x + os.y * ds.y + os.z * ds.z);
    const float qc = os.x * os.x + os.y * os.y + os.z * os.z - 1;
    const float disc = qb * qb - 4 * qa * qc;
    if (disc < 0)
      return kBlack;
    const float t = (-qb - std::sqrt(disc)) / (2 * qa);
    const Vec3  hit{ o.x + t * d.x, o.y + t * d.y, o.z + t * d.z };
    const Vec3  n = Normalised(toWorld({ hit.x / (a * a), hit.y / (b * b), hit.z / (c3 * c3) }));
    const float diffuse = std::max(0.f, n.x * light.x + n.y * light.y + n.z * light.z);
    const float specular = std::pow(std::max(0.f, n.x * halfway.x + n.y * halfway.y + n.z * halfway.z), 40.f);
    const float k = 0.2f + 0.8f * diffuse;
    return Colour{ Clamp01(colour.r * k + 0.5f * specular),
                   Clamp01(colour.g * k + 0.5f * specular),
                   Clamp01(colour.b * k + 0.5f * specular),
                   1 };
  });
  return c;
}

// ---------------------------------------------------------------------------------------------------
// The logo right of the progress strip: the name in white beside a small fan of fibres in the colours
// of orientation, on a dark blue plate with rounded corners.

Canvas
DrawLogo()
{
  Canvas      c(63, 20);
  const Shape plate = Box(0, 0, 63, 20, 4);
  c.Fill(plate, [](Point p) { return Mix(Rgb(44, 70, 160), Rgb(12, 22, 72), p.y / 20.f); });
  const Colour colours[] = { Rgb(255, 70, 60), Rgb(70, 230, 90), Rgb(90, 140, 255) };
  for (int i = 0; i < 3; ++i)
  {
    const float s = -1.f + i;
    const auto  path = Bezier(
      { 11 + 1.2f * s, 17 }, { 11 + 1.2f * s, 12 }, { 11 + 4 * s, 8 }, { 11 + 6.5f * s, 3.5f + 1.5f * std::fabs(s) });
    c.Fill(Polyline(path, 1.1f), colours[i]);
  }
  BitmapFont::Draw(c, 22, 15, "Kelvix", kWhite);
  return c;
}

// ---------------------------------------------------------------------------------------------------

std::vector<Picture>
DrawAll()
{
  std::vector<Picture> p;
  const auto           add = [&](const std::string & name, int depth, Canvas canvas) {
    p.push_back({ name, depth, std::move(canvas) });
  };

  // Main window.
  add("Prop", 3, DrawProperties());
  add("FlipY", 3, DrawFlip(true));
  add("FlipX", 3, DrawFlip(false));
  add("Grad_3", 4, DrawLauncher(120, "Gradient", GradientSquare));
  add("RelabComp_3", 4, DrawLauncher(150, "Relabel Comp", Components));
  add("Rescale_3", 4, DrawLauncher(100, "Rescale", TwoCurves));
  add("Relabel_3", 4, DrawLauncher(100, "Relabel", RedAndGreenBars));
  add("Erode_3", 4, DrawLauncher(95, "Erode", InwardArrows));
  add("Dilate_3", 4, DrawLauncher(95, "Dilate", OutwardArrows));
  add("Mult_3", 4, DrawLauncher(70, "Mult", TimesSign));
  add("Add_3", 4, DrawLauncher(70, "Add", PlusSign));
  add("Dif_3", 4, DrawLauncher(70, "Diff", MinusSign));
  add("Inv_3", 4, DrawLauncher(100, "Inverse", SwapArrows));
  add("Points_3", 4, DrawLauncher(180, "Points Manag.", MarkedBlobs));
  add("Close", 4, DrawButtonFace(82, "Close", Cross(), 14, Rgb(214, 32, 32)));
  add("apply", 4, DrawButtonFace(89, "Apply", Tick(), 17, Rgb(34, 156, 44)));
  add("apply_close", 4, DrawButtonFace(180, "Apply & Close", Tick(), 17, Rgb(242, 140, 18)));
  add("cc_cut_sag_L", 3, DrawSagittalCut(true));
  add("cc_cut_sag_R", 3, DrawSagittalCut(false));
  add("cing_cut_P", 3, DrawCoronalCut(true));
  add("cing_cut_A", 3, DrawCoronalCut(false));
  add("pyd_cut_axial_I", 3, DrawAxialCut(true));
  add("pyd_cut_axial_S", 3, DrawAxialCut(false));
  // The swatches show the colours their buttons give a model.
  const std::pair<const char *, std::array<float, 3>> swatches[] = {
    { "pyd_skin", { 1.0f, 0.8f, 0.2f } },      { "Pyd_bone", { 0.8f, 0.8f, 0.8f } },
    { "pyd_gray", { 0.3f, 0.3f, 0.3f } },      { "pyd_red", { 0.9f, 0.1f, 0.1f } },
    { "pyd_green", { 0.1f, 0.8f, 0.1f } },     { "pyd_blue", { 0.0f, 0.0f, 1.0f } },
    { "pyd_sea", { 0.1f, 0.1f, 0.7f } },       { "pyd_yellow", { 1.0f, 1.0f, 0.0f } },
    { "pyd_white", { 1.0f, 1.0f, 1.0f } },     { "pyd_violet", { 0.7f, 0.5f, 0.9f } },
    { "pyd_green2", { 0.3f, 0.9f, 0.3f } },    { "pyd_orange", { 1.0f, 0.5f, 0.0f } },
    { "pyd_dark_blue", { 0.4f, 0.4f, 0.9f } }, { "pyd_brown", { 0.6f, 0.2f, 0.2f } },
  };
  for (const auto & [name, rgb] : swatches)
    add(name, 3, DrawSwatch({ rgb[0], rgb[1], rgb[2], 1 }));
  add("pyd_FA", 3, DrawFanByAnisotropy());
  add("pyd_size", 3, DrawFanBySize());

  // DTI panel (apply, apply-and-close and close are shared with the main window).
  add("FA_color", 3, DrawMapSlice(46, AnisotropyColour));
  add("MD", 3, DrawMapSlice(44, DiffusivityGrey));
  add("Color_orientacion", 3, DrawMapSlice(45, OrientationColour));
  add("prolate", 3, DrawEllipsoid(17, 6.5f, 6.5f, 0.45f, 0.5f, Rgb(232, 96, 60)));
  add("oblate", 3, DrawEllipsoid(16, 16, 4.5f, 0.25f, -0.95f, Rgb(86, 196, 96)));
  add("isotropo", 3, DrawEllipsoid(14, 14, 14, 0, 0, Rgb(86, 136, 232)));
  add("Autoval_1_color", 3, DrawMapSlice(46, EigenvalueColour(0)));
  add("Autoval_2_color", 3, DrawMapSlice(45, EigenvalueColour(1)));
  add("Autoval_3_color", 3, DrawMapSlice(44, EigenvalueColour(2)));
  add("Dxx", 3, DrawMapSlice(45, ComponentColour(0, 0)));
  add("Dxy", 3, DrawMapSlice(43, ComponentColour(0, 1)));
  add("Dxz", 3, DrawMapSlice(43, ComponentColour(0, 2)));
  add("Dyy", 3, DrawMapSlice(43, ComponentColour(1, 1)));
  add("Dyz", 3, DrawMapSlice(44, ComponentColour(1, 2)));
  add("Dzz", 3, DrawMapSlice(44, ComponentColour(2, 2)));

  add("logo", 4, DrawLogo());
  return p;
}

// ---------------------------------------------------------------------------------------------------

void
WriteSources(const std::vector<Picture> & pictures, const std::string & sourcePath, const std::string & headerPath)
{
  std::ostringstream header;
  header << "// Generated by DrawPictures from its drawings: do not edit.\n"
            "#ifndef KELVIX_PICTURES_PICTUREDATA_H\n#define KELVIX_PICTURES_PICTUREDATA_H\n\n"
            "namespace kelvix::pictures\n{\n";
  for (const Picture & p : pictures)
    header << "extern const unsigned char idata_" << p.name << "[];\n";
  header << "} // namespace kelvix::pictures\n\n"
            "// X(name, width, height, bytes a pixel) for every picture.\n#define KELVIX_PICTURES(X)";
  for (const Picture & p : pictures)
    header << " \\\n  X(" << p.name << ", " << p.canvas.Width() << ", " << p.canvas.Height() << ", " << p.depth << ")";
  header << "\n\n#endif\n";

  std::ostringstream source;
  source << "// Generated by DrawPictures from its drawings: do not edit.\n#include \"PictureData.h\"\n\n"
            "namespace kelvix::pictures\n{\n";
  for (const Picture & p : pictures)
  {
    const std::vector<std::uint8_t> bytes = p.canvas.Bytes(p.depth);
    source << "// image_" << p.name << ": " << p.canvas.Width() << " x " << p.canvas.Height() << ", " << p.depth
           << " bytes a pixel, rows top to bottom\n"
           << "const unsigned char idata_" << p.name << "[" << bytes.size() << "] = {";
    const std::size_t row = static_cast<std::size_t>(p.canvas.Width()) * p.depth;
    for (std::size_t i = 0; i < bytes.size(); ++i)
    {
      if (i % row == 0)
        source << "\n  ";
      source << static_cast<int>(bytes[i]) << ',';
    }
    source << "\n};\n\n";
  }
  source << "} // namespace kelvix::pictures\n";

  for (const auto & [path, text] : { std::pair{ headerPath, header.str() }, std::pair{ sourcePath, source.str() } })
  {
    std::ofstream out(path, std::ios::binary);
    out << text;
    if (!out)
      throw std::runtime_error("cannot write " + path);
  }
}

// All pictures on one sheet, each named with its size, at 1x and 3x; clear pixels over the face colour
// of the buttons that show them.
void
WriteContactSheet(const std::vector<Picture> & pictures, const std::string & path)
{
  constexpr int kZoom = 3;
  constexpr int kMargin = 16;
  constexpr int kSheetWidth = 1180;
  constexpr int kLabel = BitmapFont::kAscent + BitmapFont::kDescent + 4;
  const Colour  face = Rgb(220, 220, 232);
  struct Cell
  {
    const Picture * picture;
    std::string     label;
    int             x, y, w, h;
  };
  std::vector<Cell> cells;
  int               x = kMargin;
  int               y = kMargin + kLabel + 8;
  int               rowHeight = 0;
  for (const Picture & p : pictures)
  {
    const std::string label = "image_" + p.name + "  " + std::to_string(p.canvas.Width()) + "x" +
                              std::to_string(p.canvas.Height()) + "x" + std::to_string(p.depth);
    const int w = std::max(BitmapFont::TextWidth(label), p.canvas.Width() * (1 + kZoom) + 10);
    const int h = kLabel + p.canvas.Height() * kZoom;
    if (x + w > kSheetWidth - kMargin)
    {
      x = kMargin;
      y += rowHeight + 14;
      rowHeight = 0;
    }
    cells.push_back({ &p, label, x, y, w, h });
    x += w + 22;
    rowHeight = std::max(rowHeight, h);
  }
  Canvas sheet(kSheetWidth, y + rowHeight + kMargin, Rgb(248, 248, 248));
  BitmapFont::Draw(sheet,
                   kMargin,
                   kMargin + BitmapFont::kAscent,
                   "Kelvix pictures, drawn by src/pictures/generator/DrawPictures.cxx (1x and 3x)",
                   kInk);
  for (const Cell & cell : cells)
  {
    BitmapFont::Draw(sheet, cell.x, cell.y + BitmapFont::kAscent, cell.label, Rgb(60, 60, 70));
    const Canvas & pic = cell.picture->canvas;
    const int      top = cell.y + kLabel;
    for (int zoom : { 1, kZoom })
    {
      const int left = zoom == 1 ? cell.x : cell.x + pic.Width() + 10;
      for (int j = 0; j < pic.Height() * zoom; ++j)
        for (int i = 0; i < pic.Width() * zoom; ++i)
        {
          sheet.Set(left + i, top + j, face);
          sheet.Blend(left + i, top + j, pic.At(i / zoom, j / zoom), 1.f);
        }
    }
  }
  const std::vector<std::uint8_t> rgb = sheet.Bytes(3);
  WritePng(path, sheet.Width(), sheet.Height(), rgb);
}
} // namespace

int
main(int argc, char ** argv)
{
  try
  {
    const std::vector<Picture> pictures = DrawAll();
    if (argc == 3 && std::string(argv[1]) == "--sheet")
      WriteContactSheet(pictures, argv[2]);
    else if (argc == 3)
      WriteSources(pictures, argv[1], argv[2]);
    else
    {
      std::cerr << "usage: DrawPictures <PictureData.cxx> <PictureData.h>\n"
                   "       DrawPictures --sheet <contact-sheet.png>\n";
      return 2;
    }
  }
  catch (const std::exception & e)
  {
    std::cerr << "DrawPictures: " << e.what() << '\n';
    return 1;
  }
  return 0;
}
