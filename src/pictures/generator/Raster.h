#ifndef KELVIX_PICTURES_GENERATOR_RASTER_H
#define KELVIX_PICTURES_GENERATOR_RASTER_H

// A small RGBA raster and the vector primitives the pictures are drawn with. Every shape is a signed
// distance (pixels, negative inside); a pixel is covered by clamp(0.5 - distance) of the shape, which
// anti-aliases edges without supersampling. Pixel (i, j) spans [i, i+1] x [j, j+1], y pointing down.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace kelvix::draw
{
struct Colour
{
  float r = 0;
  float g = 0;
  float b = 0;
  float a = 1;
};

inline Colour
Rgb(int r, int g, int b, float a = 1.f)
{
  return { r / 255.f, g / 255.f, b / 255.f, a };
}

inline Colour
Mix(const Colour & x, const Colour & y, float t)
{
  return { x.r + (y.r - x.r) * t, x.g + (y.g - x.g) * t, x.b + (y.b - x.b) * t, x.a + (y.a - x.a) * t };
}

// Brightness scaled, alpha kept.
inline Colour
Shade(const Colour & c, float k)
{
  return { std::min(1.f, c.r * k), std::min(1.f, c.g * k), std::min(1.f, c.b * k), c.a };
}

inline float
Clamp01(float v)
{
  return std::min(1.f, std::max(0.f, v));
}

// Hue in [0, 1) around the colour wheel, full saturation and value.
inline Colour
Hue(float h)
{
  h = (h - std::floor(h)) * 6.f;
  return {
    Clamp01(std::fabs(h - 3.f) - 1.f), Clamp01(2.f - std::fabs(h - 2.f)), Clamp01(2.f - std::fabs(h - 4.f)), 1.f
  };
}

// The blue-cyan-green-yellow-red scale of colour-coded maps; t in [0, 1].
inline Colour
Jet(float t)
{
  t = Clamp01(t);
  return { Clamp01(1.5f - std::fabs(4.f * t - 3.f)),
           Clamp01(1.5f - std::fabs(4.f * t - 2.f)),
           Clamp01(1.5f - std::fabs(4.f * t - 1.f)),
           1.f };
}

struct Point
{
  float x = 0;
  float y = 0;
};

inline Point
operator+(Point a, Point b)
{
  return { a.x + b.x, a.y + b.y };
}
inline Point
operator-(Point a, Point b)
{
  return { a.x - b.x, a.y - b.y };
}
inline Point
operator*(Point a, float k)
{
  return { a.x * k, a.y * k };
}
inline float
Dot(Point a, Point b)
{
  return a.x * b.x + a.y * b.y;
}
inline float
Length(Point a)
{
  return std::sqrt(Dot(a, a));
}

// Signed distance of a point to a shape, in pixels, negative inside.
using Shape = std::function<float(Point)>;
using Paint = std::function<Colour(Point)>;

// Parameter in [0, 1] of the point of segment ab nearest to p.
inline float
NearestOnSegment(Point p, Point a, Point b)
{
  const Point ab = b - a;
  const float len2 = Dot(ab, ab);
  return len2 > 0 ? Clamp01(Dot(p - a, ab) / len2) : 0.f;
}

inline Shape
Segment(Point a, Point b, float halfWidth)
{
  return [=](Point p) { return Length(p - (a + (b - a) * NearestOnSegment(p, a, b))) - halfWidth; };
}

// A stroke through the points with round joins and caps.
inline Shape
Polyline(std::vector<Point> points, float halfWidth)
{
  return [points = std::move(points), halfWidth](Point p) {
    float best = 1e9f;
    for (std::size_t i = 0; i + 1 < points.size(); ++i)
    {
      const Point a = points[i];
      const Point b = points[i + 1];
      best = std::min(best, Length(p - (a + (b - a) * NearestOnSegment(p, a, b))));
    }
    return best - halfWidth;
  };
}

inline Shape
Circle(Point c, float r)
{
  return [=](Point p) { return Length(p - c) - r; };
}

inline Shape
Ring(Point c, float r, float halfWidth)
{
  return [=](Point p) { return std::fabs(Length(p - c) - r) - halfWidth; };
}

// Distance estimated from the implicit function and its gradient: exact on the outline, close nearby,
// which is all the anti-aliasing needs.
inline Shape
Ellipse(Point c, float rx, float ry)
{
  return [=](Point p) {
    const float u = (p.x - c.x) / rx;
    const float v = (p.y - c.y) / ry;
    const float f = u * u + v * v - 1.f;
    const float gx = 2.f * u / rx;
    const float gy = 2.f * v / ry;
    const float g = std::sqrt(gx * gx + gy * gy);
    return g > 1e-6f ? f / g : -std::min(rx, ry);
  };
}

// Axis-aligned rectangle [x0, x1] x [y0, y1] with rounded corners.
inline Shape
Box(float x0, float y0, float x1, float y1, float radius = 0)
{
  return [=](Point p) {
    const float cx = (x0 + x1) / 2;
    const float cy = (y0 + y1) / 2;
    const float qx = std::fabs(p.x - cx) - ((x1 - x0) / 2 - radius);
    const float qy = std::fabs(p.y - cy) - ((y1 - y0) / 2 - radius);
    const float outside = Length({ std::max(qx, 0.f), std::max(qy, 0.f) });
    return outside + std::min(std::max(qx, qy), 0.f) - radius;
  };
}

// Filled polygon (even-odd rule).
inline Shape
Polygon(std::vector<Point> points)
{
  return [points = std::move(points)](Point p) {
    float best = 1e9f;
    bool  inside = false;
    for (std::size_t i = 0, j = points.size() - 1; i < points.size(); j = i++)
    {
      const Point a = points[j];
      const Point b = points[i];
      best = std::min(best, Length(p - (a + (b - a) * NearestOnSegment(p, a, b))));
      if ((a.y > p.y) != (b.y > p.y) && p.x < a.x + (b.x - a.x) * (p.y - a.y) / (b.y - a.y))
        inside = !inside;
    }
    return inside ? -best : best;
  };
}

inline Shape
Union(Shape a, Shape b)
{
  return [a = std::move(a), b = std::move(b)](Point p) { return std::min(a(p), b(p)); };
}

inline Shape
Intersection(Shape a, Shape b)
{
  return [a = std::move(a), b = std::move(b)](Point p) { return std::max(a(p), b(p)); };
}

inline Shape
Difference(Shape a, Shape b)
{
  return [a = std::move(a), b = std::move(b)](Point p) { return std::max(a(p), -b(p)); };
}

// The shape grown by d pixels (shrunk for d < 0).
inline Shape
Grown(Shape a, float d)
{
  return [a = std::move(a), d](Point p) { return a(p) - d; };
}

// An arrow from tail to tip: a shaft and a triangular head of the given length and half width.
inline Shape
Arrow(Point tail, Point tip, float shaftHalfWidth, float headLength, float headHalfWidth)
{
  const Point dir = (tip - tail) * (1.f / Length(tip - tail));
  const Point normal{ -dir.y, dir.x };
  const Point base = tip - dir * headLength;
  Shape       shaft = Segment(tail, base + dir * 0.5f, shaftHalfWidth);
  Shape       head = Polygon({ tip, base + normal * headHalfWidth, base - normal * headHalfWidth });
  return Union(std::move(shaft), std::move(head));
}

// Points along the cubic Bezier curve p0 p1 p2 p3.
inline std::vector<Point>
Bezier(Point p0, Point p1, Point p2, Point p3, int steps = 24)
{
  std::vector<Point> out;
  for (int i = 0; i <= steps; ++i)
  {
    const float t = static_cast<float>(i) / steps;
    const float s = 1 - t;
    out.push_back(p0 * (s * s * s) + p1 * (3 * s * s * t) + p2 * (3 * s * t * t) + p3 * (t * t * t));
  }
  return out;
}

class Canvas
{
public:
  Canvas(int width, int height, Colour ground = { 0, 0, 0, 0 })
      : m_Width(width)
      , m_Height(height)
      , m_Pixels(static_cast<std::size_t>(width) * height, ground)
  {}

  int
  Width() const
  {
    return m_Width;
  }
  int
  Height() const
  {
    return m_Height;
  }

  const Colour &
  At(int x, int y) const
  {
    return m_Pixels[Index(x, y)];
  }
  void
  Set(int x, int y, const Colour & c)
  {
    m_Pixels[Index(x, y)] = c;
  }

  // Lays colour c over pixel (x, y) with the given coverage (source-over, straight alpha).
  void
  Blend(int x, int y, const Colour & c, float coverage)
  {
    if (x < 0 || y < 0 || x >= m_Width || y >= m_Height || coverage <= 0)
      return;
    Colour &    d = m_Pixels[Index(x, y)];
    const float sa = Clamp01(c.a * coverage);
    const float da = d.a * (1 - sa);
    const float a = sa + da;
    if (a <= 0)
    {
      d = { 0, 0, 0, 0 };
      return;
    }
    d = { (c.r * sa + d.r * da) / a, (c.g * sa + d.g * da) / a, (c.b * sa + d.b * da) / a, a };
  }

  void
  Fill(const Shape & shape, const Colour & c)
  {
    Fill(shape, [c](Point) { return c; });
  }

  // Fills the shape with a colour that may vary with position (gradients, colour scales).
  void
  Fill(const Shape & shape, const Paint & paint)
  {
    for (int y = 0; y < m_Height; ++y)
      for (int x = 0; x < m_Width; ++x)
      {
        const Point centre{ x + 0.5f, y + 0.5f };
        const float coverage = Clamp01(0.5f - shape(centre));
        if (coverage > 0)
          Blend(x, y, paint(centre), coverage);
      }
  }

  // Every pixel's colour from a function of its area (samples x samples points averaged): for pictures
  // that are computed rather than drawn, such as map slices and shaded solids.
  void
  Render(const Paint & paint, int samples = 4)
  {
    for (int y = 0; y < m_Height; ++y)
      for (int x = 0; x < m_Width; ++x)
      {
        Colour sum{ 0, 0, 0, 0 };
        for (int j = 0; j < samples; ++j)
          for (int i = 0; i < samples; ++i)
          {
            const Colour c = paint({ x + (i + 0.5f) / samples, y + (j + 0.5f) / samples });
            sum = { sum.r + c.r * c.a, sum.g + c.g * c.a, sum.b + c.b * c.a, sum.a + c.a };
          }
        const float n = static_cast<float>(samples * samples);
        Blend(x, y, sum.a > 0 ? Colour{ sum.r / sum.a, sum.g / sum.a, sum.b / sum.a, 1.f } : Colour{}, sum.a / n);
      }
  }

  // The pixels as bytes, rows top to bottom: RGB (alpha dropped, the picture must be opaque) or RGBA.
  std::vector<std::uint8_t>
  Bytes(int depth) const
  {
    if (depth != 3 && depth != 4)
      throw std::invalid_argument("pictures have 3 or 4 bytes a pixel");
    std::vector<std::uint8_t> out;
    out.reserve(m_Pixels.size() * depth);
    const auto byte = [](float v) { return static_cast<std::uint8_t>(std::lround(Clamp01(v) * 255.f)); };
    for (const Colour & c : m_Pixels)
    {
      if (depth == 3 && c.a < 0.999f)
        throw std::logic_error("an RGB picture has a transparent pixel");
      out.push_back(byte(c.r));
      out.push_back(byte(c.g));
      out.push_back(byte(c.b));
      if (depth == 4)
        out.push_back(byte(c.a));
    }
    return out;
  }

private:
  std::size_t
  Index(int x, int y) const
  {
    return static_cast<std::size_t>(y) * m_Width + x;
  }

  int                 m_Width;
  int                 m_Height;
  std::vector<Colour> m_Pixels;
};
} // namespace kelvix::draw

#endif
