/*
 * Each picture getter is called and the Fl_RGB_Image it returns is inspected directly. Pixels
 * wraps one image for per-pixel reads, and its Where collects the coordinates that pass a colour
 * predicate such as Dark, White or the channel-dominance checks. BoundsOf, CentroidOf and
 * ElongationOf reduce those coordinate lists to a box, a mean point or an axis ratio, which the
 * tests compare with where a symbol, a cut or a shape should lie. kTable pairs every getter with
 * the width, height and depth that the first test checks, and the later tests rely on those sizes
 * and on its packed single-buffer layout.
 */
#include <gtest/gtest.h>

#include "pictures/Pictures.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

// The pictures are checked through what the widgets get: the FLTK images. None of this needs a display.

using namespace kelvix::pictures;

namespace
{
// Channels are held as int so that sums and differences such as r + g + b or r - g cannot wrap, as
// unsigned char arithmetic could.
struct Pixel
{
  int r, g, b, a;
};

// Read access to an image's pixels (rows top to bottom; alpha 255 for RGB pictures).
class Pixels
{
public:
  // Holds pointers only and does not own the image, so the image must outlive this object; it
  // reads only the first buffer, data()[0], which the first test checks is the only one (count()
  // == 1).
  explicit Pixels(const Fl_RGB_Image * image)
      : m_Image(image)
      , m_Data(reinterpret_cast<const unsigned char *>(image->data()[0]))
  {}

  int
  w() const
  {
    return m_Image->w();
  }
  int
  h() const
  {
    return m_Image->h();
  }

  // No bounds check is made: x must lie in [0, w) and y in [0, h). For example, with depth 4,
  // width 89 and ld 0, the row stride is 356 bytes, so pixel (2, 1) starts at byte 356 + 8 = 364.
  Pixel
  At(int x, int y) const
  {
    const int             d = m_Image->d();
    // An ld of 0 is FLTK's sign for rows packed with no padding, so the stride falls back to width
    // times depth.
    const int             ld = m_Image->ld() ? m_Image->ld() : w() * d;
    const unsigned char * p = m_Data + y * ld + x * d;
    // Alpha is read only for depth-4 images, and RGB pictures report 255 so that opaque-only
    // predicates like Dark accept them.
    return { p[0], p[1], p[2], d == 4 ? p[3] : 255 };
  }

  // Scans in row-major order, so the points come out sorted by y and then x; the result is empty
  // when no pixel passes.
  template<typename Predicate>
  std::vector<std::array<int, 2>>
  Where(Predicate test) const
  {
    std::vector<std::array<int, 2>> out;
    for (int y = 0; y < h(); ++y)
      for (int x = 0; x < w(); ++x)
        if (test(At(x, y)))
          out.push_back({ x, y });
    return out;
  }

private:
  const Fl_RGB_Image *  m_Image;
  const unsigned char * m_Data;
};

// The corners start inverted so that the first point sets all four. With no points, the box stays
// inverted and Width() gives -1 - (1 << 20) + 1 = -1048576.
struct Box
{
  int x0 = 1 << 20, y0 = 1 << 20, x1 = -1, y1 = -1;
  int
  Width() const
  {
    // Bounds are inclusive, so a single pixel gives a width of 1.
    return x1 - x0 + 1;
  }
  int
  Height() const
  {
    return y1 - y0 + 1;
  }
};

Box
BoundsOf(const std::vector<std::array<int, 2>> & points)
{
  Box b;
  for (const auto & p : points)
  {
    b.x0 = std::min(b.x0, p[0]);
    b.y0 = std::min(b.y0, p[1]);
    b.x1 = std::max(b.x1, p[0]);
    b.y1 = std::max(b.y1, p[1]);
  }
  return b;
}

// Needs at least one point, since both sums are divided by the count.
std::array<double, 2>
CentroidOf(const std::vector<std::array<int, 2>> & points)
{
  double x = 0, y = 0;
  for (const auto & p : points)
  {
    x += p[0];
    y += p[1];
  }
  return { x / points.size(), y / points.size() };
}

// Ratio of the long to the short axis of a set of pixels, from its second moments.
double
ElongationOf(const std::vector<std::array<int, 2>> & points)
{
  // The scatter matrix [[sxx, sxy], [sxy, syy]] has eigenvalues mean ± spread. The square root of
  // their ratio is the ratio of the long to the short axis. For a 4 by 2 block of pixels, sxx =
  // 10, syy = 2 and sxy = 0, so mean = 6 and spread = 4, giving sqrt(10 / 2) ≈ 2.24. A disc has
  // sxx = syy and sxy = 0, giving 1.
  const auto c = CentroidOf(points);
  double     sxx = 0, syy = 0, sxy = 0;
  for (const auto & p : points)
  {
    sxx += (p[0] - c[0]) * (p[0] - c[0]);
    syy += (p[1] - c[1]) * (p[1] - c[1]);
    sxy += (p[0] - c[0]) * (p[1] - c[1]);
  }
  const double mean = (sxx + syy) / 2;
  const double spread = std::sqrt((sxx - syy) * (sxx - syy) / 4 + sxy * sxy);
  return std::sqrt((mean + spread) / (mean - spread));
}

// Requires full opacity, so see-through pixels with dark RGB are not taken for text; (40, 40, 40)
// sums to 120 and counts.
bool
Dark(const Pixel & p)
{
  return p.a == 255 && p.r + p.g + p.b < 150;
}
bool
White(const Pixel & p)
{
  // All four values must exceed 230, so RGB pictures, whose alpha is 255, pass on colour alone.
  return p.a > 230 && p.r > 230 && p.g > 230 && p.b > 230;
}
bool
RedDominant(const Pixel & p)
{
  // Red must exceed 100 and be more than twice the larger of the other two channels: (200, 90, 50)
  // passes because 200 > 180, but (200, 110, 0) fails.
  return p.r > 100 && p.r > 2 * std::max(p.g, p.b);
}
bool
GreenDominant(const Pixel & p)
{
  return p.g > 100 && p.g > 2 * std::max(p.r, p.b);
}
bool
BlueDominant(const Pixel & p)
{
  return p.b > 100 && p.b > 2 * std::max(p.r, p.g);
}
bool
Grey(const Pixel & p)
{
  // Ignores brightness and alpha, so black, white and every level between count as long as the
  // channels are within 3 of each other.
  return std::abs(p.r - p.g) < 4 && std::abs(p.g - p.b) < 4;
}

using Getter = Fl_RGB_Image * (*)();

// A label for SCOPED_TRACE or the failure message, paired with the getter to call.
struct Named
{
  const char * name;
  Getter       get;
};

// One kTable entry: a getter with the width, height and bytes per pixel its picture must have.
struct Table
{
  const char * name;
  Getter       get;
  int          w, h, d;
};

// Sizes and bytes a pixel that the windows lay their buttons out for.
const Table kTable[] = {
  { "image_Prop", image_Prop, 23, 18, 3 },
  { "image_FlipY", image_FlipY, 23, 18, 3 },
  { "image_FlipX", image_FlipX, 23, 18, 3 },
  { "image_Grad_3", image_Grad_3, 120, 26, 4 },
  { "image_RelabComp_3", image_RelabComp_3, 150, 26, 4 },
  { "image_Rescale_3", image_Rescale_3, 100, 26, 4 },
  { "image_Relabel_3", image_Relabel_3, 100, 26, 4 },
  { "image_Erode_3", image_Erode_3, 95, 26, 4 },
  { "image_Dilate_3", image_Dilate_3, 95, 26, 4 },
  { "image_Mult_3", image_Mult_3, 70, 26, 4 },
  { "image_Add_3", image_Add_3, 70, 26, 4 },
  { "image_Dif_3", image_Dif_3, 70, 26, 4 },
  { "image_Inv_3", image_Inv_3, 100, 26, 4 },
  { "image_Points_3", image_Points_3, 180, 26, 4 },
  { "image_Close", image_Close, 82, 24, 4 },
  { "image_apply", image_apply, 89, 24, 4 },
  { "image_apply1", image_apply1, 89, 24, 4 },
  { "image_apply_close", image_apply_close, 180, 24, 4 },
  { "image_cc_cut_sag_L", image_cc_cut_sag_L, 25, 40, 3 },
  { "image_cc_cut_sag_R", image_cc_cut_sag_R, 25, 40, 3 },
  { "image_cing_cut_P", image_cing_cut_P, 25, 40, 3 },
  { "image_cing_cut_A", image_cing_cut_A, 25, 40, 3 },
  { "image_pyd_cut_axial_I", image_pyd_cut_axial_I, 30, 30, 3 },
  { "image_pyd_cut_axial_S", image_pyd_cut_axial_S, 30, 30, 3 },
  { "image_pyd_skin", image_pyd_skin, 30, 30, 3 },
  { "image_Pyd_bone", image_Pyd_bone, 30, 30, 3 },
  { "image_pyd_gray", image_pyd_gray, 30, 30, 3 },
  { "image_pyd_red", image_pyd_red, 30, 30, 3 },
  { "image_pyd_green", image_pyd_green, 30, 30, 3 },
  { "image_pyd_blue", image_pyd_blue, 30, 30, 3 },
  { "image_pyd_sea", image_pyd_sea, 30, 30, 3 },
  { "image_pyd_yellow", image_pyd_yellow, 30, 30, 3 },
  { "image_pyd_white", image_pyd_white, 30, 30, 3 },
  { "image_pyd_violet", image_pyd_violet, 30, 30, 3 },
  { "image_pyd_green2", image_pyd_green2, 30, 30, 3 },
  { "image_pyd_orange", image_pyd_orange, 30, 30, 3 },
  { "image_pyd_dark_blue", image_pyd_dark_blue, 30, 30, 3 },
  { "image_pyd_brown", image_pyd_brown, 30, 30, 3 },
  { "image_pyd_FA", image_pyd_FA, 30, 30, 3 },
  { "image_pyd_size", image_pyd_size, 30, 30, 3 },
  { "image_FA_color", image_FA_color, 40, 46, 3 },
  { "image_MD", image_MD, 40, 44, 3 },
  { "image_Color_orientacion", image_Color_orientacion, 40, 45, 3 },
  { "image_prolate", image_prolate, 40, 41, 3 },
  { "image_oblate", image_oblate, 40, 41, 3 },
  { "image_isotropo", image_isotropo, 40, 41, 3 },
  { "image_Autoval_1_color", image_Autoval_1_color, 40, 46, 3 },
  { "image_Autoval_2_color", image_Autoval_2_color, 40, 45, 3 },
  { "image_Autoval_3_color", image_Autoval_3_color, 40, 44, 3 },
  { "image_Dxx", image_Dxx, 40, 45, 3 },
  { "image_Dxy", image_Dxy, 40, 43, 3 },
  { "image_Dxz", image_Dxz, 40, 43, 3 },
  { "image_Dyy", image_Dyy, 40, 43, 3 },
  { "image_Dyz", image_Dyz, 40, 44, 3 },
  { "image_Dzz", image_Dzz, 40, 44, 3 },
};
} // namespace

TEST(Pictures, EveryPictureHasTheSizeAndDepthOfItsTable)
{
  for (const Table & t : kTable)
  {
    SCOPED_TRACE(t.name);
    const Fl_RGB_Image * image = t.get();
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->w(), t.w);
    EXPECT_EQ(image->h(), t.h);
    EXPECT_EQ(image->d(), t.d);
    // A single buffer is what Pixels assumes when it reads data()[0].
    EXPECT_EQ(image->count(), 1);
    // Rows must be packed, either declared by ld 0 or by a stride equal to w * d, because the
    // memcmp in the next test compares whole buffers as w * h * d bytes.
    EXPECT_TRUE(image->ld() == 0 || image->ld() == t.w * t.d);
    EXPECT_NE(image->data()[0], nullptr);
  }
}

TEST(Pictures, EachNameGivesTheSameImageForTheWholeRun)
{
  // Comparing pointers checks that repeated calls return the same object, not a fresh copy.
  for (const Table & t : kTable)
    EXPECT_EQ(t.get(), t.get()) << t.name;
  // The basic-operation panels' second apply image is an object of its own with the same pixels.
  ASSERT_NE(image_apply1(), image_apply());
  // 89 * 24 * 4 = 8544 bytes covers the whole apply picture, using kTable's size and the packed
  // rows checked above.
  EXPECT_EQ(0, std::memcmp(image_apply1()->data()[0], image_apply()->data()[0], 89 * 24 * 4));
}

TEST(Pictures, LogoFitsTheBoxRightOfTheProgressStrip)
{
  // The logo may be smaller than 67 by 24 but not larger.
  EXPECT_LE(image_logo()->w(), 67);
  EXPECT_LE(image_logo()->h(), 24);
  const Pixels logo(image_logo());
  EXPECT_FALSE(logo.Where(White).empty()); // the name
}

TEST(Pictures, ButtonFacesAreOpaqueWordsLeftOfTheirSymbol)
{
  // green, orange and red each pick out one face's symbol colour by channel thresholds and
  // margins.
  const auto green = [](const Pixel & p) { return p.g > 120 && p.g > p.r + 60 && p.g > p.b + 60; };
  const auto orange = [](const Pixel & p) { return p.r > 200 && p.g > 90 && p.g < 200 && p.b < 90; };
  const auto red = [](const Pixel & p) { return p.r > 170 && p.g < 90 && p.b < 90; };
  const struct
  {
    Named                              picture;
    std::function<bool(const Pixel &)> symbol;
  } cases[] = {
    { { "apply: green tick", image_apply }, green },
    { { "apply1: green tick", image_apply1 }, green },
    { { "apply_close: orange tick", image_apply_close }, orange },
    { { "Close: red cross", image_Close }, red },
  };
  for (const auto & c : cases)
  {
    SCOPED_TRACE(c.picture.name);
    const Pixels face(c.picture.get());
    // No pixel of a face may be even partly see-through.
    EXPECT_TRUE(face.Where([](const Pixel & p) { return p.a != 255; }).empty());
    const auto symbol = face.Where(c.symbol);
    const auto text = face.Where(Dark);
    // These minimum counts make sure the boxes below come from real symbol and text strokes, not
    // from a few stray pixels.
    ASSERT_GE(symbol.size(), 20u);
    ASSERT_GE(text.size(), 40u);
    const Box s = BoundsOf(symbol);
    const Box t = BoundsOf(text);
    // The text's rightmost column must lie left of the symbol's leftmost column.
    EXPECT_LT(t.x1, s.x0);
    // Integer halving: for an 89-wide face the half is 44, so the text must start before column 44
    // and the symbol after it.
    EXPECT_LT(t.x0, face.w() / 2);
    EXPECT_GT(s.x0, face.w() / 2);
  }
}

TEST(Pictures, SwatchesShowTheColourTheirButtonsGive)
{
  const struct
  {
    Named  picture;
    double r, g, b;
  } cases[] = {
    { { "pyd_skin", image_pyd_skin }, 1.0, 0.8, 0.2 },
    { { "Pyd_bone", image_Pyd_bone }, 0.8, 0.8, 0.8 },
    { { "pyd_gray", image_pyd_gray }, 0.3, 0.3, 0.3 },
    { { "pyd_red", image_pyd_red }, 0.9, 0.1, 0.1 },
    { { "pyd_green", image_pyd_green }, 0.1, 0.8, 0.1 },
    { { "pyd_blue", image_pyd_blue }, 0.0, 0.0, 1.0 },
    { { "pyd_sea", image_pyd_sea }, 0.1, 0.1, 0.7 },
    { { "pyd_yellow", image_pyd_yellow }, 1.0, 1.0, 0.0 },
    { { "pyd_white", image_pyd_white }, 1.0, 1.0, 1.0 },
    { { "pyd_violet", image_pyd_violet }, 0.7, 0.5, 0.9 },
    { { "pyd_green2", image_pyd_green2 }, 0.3, 0.9, 0.3 },
    { { "pyd_orange", image_pyd_orange }, 1.0, 0.5, 0.0 },
    { { "pyd_dark_blue", image_pyd_dark_blue }, 0.4, 0.4, 0.9 },
    { { "pyd_brown", image_pyd_brown }, 0.6, 0.2, 0.2 },
  };
  for (const auto & c : cases)
  {
    SCOPED_TRACE(c.picture.name);
    const Pixels swatch(c.picture.get());
    // The corner pixel must be pure black, the swatch's background.
    EXPECT_EQ(swatch.At(0, 0).r + swatch.At(0, 0).g + swatch.At(0, 0).b, 0); // on black
    // The most frequent colour among the bundle's pixels, in bins of 16 levels a channel.
    std::map<int, std::vector<Pixel>> bins;
    for (int y = 0; y < swatch.h(); ++y)
      for (int x = 0; x < swatch.w(); ++x)
      {
        const Pixel p = swatch.At(x, y);
        // Pixels whose brightest channel is 25 or less are skipped as background.
        if (std::max({ p.r, p.g, p.b }) > 25)
          bins[(p.r / 16) * 256 + (p.g / 16) * 16 + p.b / 16].push_back(p);
      }
    ASSERT_FALSE(bins.empty());
    // If bins tie on size, max_element keeps the first one, which is the one with the lowest key.
    const auto & mode = std::max_element(bins.begin(), bins.end(), [](const auto & a, const auto & b) {
                          return a.second.size() < b.second.size();
                        })->second;
    double       r = 0, g = 0, b = 0;
    for (const Pixel & p : mode)
    {
      r += p.r;
      g += p.g;
      b += p.b;
    }
    // The mean of the most populated bin must be within 16 levels of each listed fraction of 255;
    // for skin's green, 0.8 gives 204 ± 16.
    EXPECT_NEAR(r / mode.size(), 255 * c.r, 16);
    EXPECT_NEAR(g / mode.size(), 255 * c.g, 16);
    EXPECT_NEAR(b / mode.size(), 255 * c.b, 16);
  }
}

TEST(Pictures, FlipArrowsRunAlongTheirAxes)
{
  // The corner pixel is taken as the background, and a pixel is part of the arrow when its summed
  // channel difference from that background exceeds 150.
  const auto extent = [](const Fl_RGB_Image * image) {
    const Pixels pixels(image);
    const Pixel  ground = pixels.At(0, 0);
    return BoundsOf(pixels.Where([&](const Pixel & p) {
      return std::abs(p.r - ground.r) + std::abs(p.g - ground.g) + std::abs(p.b - ground.b) > 150;
    }));
  };
  const Box vertical = extent(image_FlipY());
  const Box horizontal = extent(image_FlipX());
  // The arrow's extent must be at least 1.4 times longer along its axis than across it.
  EXPECT_GT(vertical.Height(), 1.4 * vertical.Width());
  EXPECT_GT(horizontal.Width(), 1.4 * horizontal.Height());
}

TEST(Pictures, ArithmeticLaunchersShowTimesPlusAndMinus)
{
  enum Sign
  {
    Times,
    Plus,
    Minus
  };
  const struct
  {
    Named picture;
    Sign  sign;
  } cases[] = { { { "Mult_3", image_Mult_3 }, Times },
                { { "Add_3", image_Add_3 }, Plus },
                { { "Dif_3", image_Dif_3 }, Minus } };
  for (const auto & c : cases)
  {
    SCOPED_TRACE(c.picture.name);
    const Pixels launcher(c.picture.get());
    // The sign is taken as every White pixel, and its bounding box sets where the probes below
    // look.
    const auto   mark = launcher.Where(White);
    ASSERT_FALSE(mark.empty());
    const Box  b = BoundsOf(mark);
    const auto anyWhite = [&](int x0, int y0, int x1, int y1) {
      for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x)
          if (White(launcher.At(x, y)))
            return true;
      return false;
    };
    const int cx = (b.x0 + b.x1) / 2;
    // A minus is a flat bar: at most 5 rows high and at least 9 columns wide. It skips the corner
    // probes.
    if (c.sign == Minus)
    {
      EXPECT_LE(b.Height(), 5);
      EXPECT_GE(b.Width(), 9);
      continue;
    }
    EXPECT_GE(b.Height(), 9);
    EXPECT_GE(b.Width(), 9);
    // Each probe is a window 3 columns by 2 rows. A plus has ink at the top of its centre column
    // but an empty top-left corner, while a diagonal cross is the reverse.
    const bool topMiddle = anyWhite(cx - 1, b.y0, cx + 1, b.y0 + 1);
    const bool topLeftCorner = anyWhite(b.x0, b.y0, b.x0 + 1, b.y0 + 1);
    EXPECT_EQ(topMiddle, c.sign == Plus);
    EXPECT_EQ(topLeftCorner, c.sign == Times);
  }
}

TEST(Pictures, LaunchersShowTheColoursOfTheirSymbols)
{
  const Pixels relabel(image_Relabel_3());
  // Relabel must show at least 30 strongly red and 30 strongly green pixels.
  EXPECT_GE(relabel.Where(RedDominant).size(), 30u);
  EXPECT_GE(relabel.Where(GreenDominant).size(), 30u);

  // A grey ramp from dark to light.
  const Pixels gradient(image_Grad_3());
  // Only opaque grey pixels count, so the red channel stands for the grey level in the loop below.
  const auto   greys = gradient.Where([](const Pixel & p) { return p.a == 255 && Grey(p); });
  int          darkest = 255, lightest = 0;
  for (const auto & xy : greys)
  {
    darkest = std::min(darkest, gradient.At(xy[0], xy[1]).r);
    lightest = std::max(lightest, gradient.At(xy[0], xy[1]).r);
  }
  // The ramp must reach below 40 and above 215.
  EXPECT_LT(darkest, 40);
  EXPECT_GT(lightest, 215);
}

TEST(Pictures, CutPicturesKeepTheNamedSideOfTheBundle)
{
  // Fibre pixels at full brightness, the yellow cut line left out.
  const auto kept = [](const Fl_RGB_Image * image) {
    // The cut line is excluded as bright pixels with high red and green but lower blue, and the
    // rest count as fibre when any channel exceeds 150.
    const Pixels pixels(image);
    return CentroidOf(pixels.Where([](const Pixel & p) {
      const bool cutLine = p.r > 200 && p.g > 200 && p.b < 150;
      return !cutLine && std::max({ p.r, p.g, p.b }) > 150;
    }));
  };
  // 12.5 is half the 25-pixel width of the cc and cingulum pictures and 20.0 half their 40-pixel
  // height, both from kTable, so each check asks which half the kept fibres lie in.
  EXPECT_LT(kept(image_cc_cut_sag_L())[0], 12.5);
  EXPECT_GT(kept(image_cc_cut_sag_R())[0], 12.5);
  EXPECT_GT(kept(image_cing_cut_P())[1], 20.0); // anterior at the top
  EXPECT_LT(kept(image_cing_cut_A())[1], 20.0);
  // Cut from below leaves the upper part, cut from above the lower one.
  EXPECT_LT(kept(image_pyd_cut_axial_I())[1], kept(image_pyd_cut_axial_S())[1]);

  // blue and violet are thresholds on blue and on margins over the other channels; each of the
  // four cut pictures needs at least one pixel of each.
  const auto blue = [](const Pixel & p) { return p.b > 150 && p.b > p.r + 100; };
  const auto violet = [](const Pixel & p) { return p.b > 150 && p.r > p.g + 40 && p.b > p.g + 60; };
  for (const Named & n : { Named{ "cc_cut_sag_L", image_cc_cut_sag_L },
                           Named{ "cc_cut_sag_R", image_cc_cut_sag_R },
                           Named{ "cing_cut_P", image_cing_cut_P },
                           Named{ "cing_cut_A", image_cing_cut_A } })
  {
    const Pixels pixels(n.get());
    EXPECT_FALSE(pixels.Where(blue).empty()) << n.name;
    EXPECT_FALSE(pixels.Where(violet).empty()) << n.name;
  }
  for (const Named & n :
       { Named{ "pyd_cut_axial_I", image_pyd_cut_axial_I }, Named{ "pyd_cut_axial_S", image_pyd_cut_axial_S } })
  {
    const Pixels pixels(n.get());
    // The pyramidal cut pictures must be red with no strongly green or blue pixel at all.
    EXPECT_GE(pixels.Where(RedDominant).size(), 40u) << n.name;
    EXPECT_TRUE(pixels.Where(GreenDominant).empty() && pixels.Where(BlueDominant).empty()) << n.name;
  }
}

TEST(Pictures, ColourByPicturesSpreadOverTheScale)
{
  // Hue sectors of 60 degrees that saturated pixels fall in.
  const auto sectors = [](const Fl_RGB_Image * image) {
    const Pixels       pixels(image);
    std::array<int, 6> count{};
    for (const auto & xy : pixels.Where([](const Pixel & p) { return std::max({ p.r, p.g, p.b }) > 120; }))
    {
      const Pixel p = pixels.At(xy[0], xy[1]);
      const int   hi = std::max({ p.r, p.g, p.b });
      const int   lo = std::min({ p.r, p.g, p.b });
      // Pixels whose channel range is under 80 are skipped as too unsaturated; this also keeps hi
      // - lo from being zero in the divisions below.
      if (hi - lo < 80)
        continue;
      // This is the usual RGB-to-hue formula in units of 60 degrees, giving values from about -1
      // up to 5.
      double h = p.r == hi   ? double(p.g - p.b) / (hi - lo)
                 : p.g == hi ? 2 + double(p.b - p.r) / (hi - lo)
                             : 4 + double(p.r - p.g) / (hi - lo);
      // Adding 6 keeps negative hues positive, and the extra 0.5 rounds to the nearest sector.
      // Pure red gives h = 0, so floor(6.5) % 6 = 0; h = -0.4 also lands in sector 0; h = 4.6
      // gives floor(11.1) % 6 = 5.
      ++count[static_cast<int>(std::floor(h + 6.5)) % 6];
    }
    // Only sectors holding at least 3 pixels are counted.
    return static_cast<int>(std::count_if(count.begin(), count.end(), [](int n) { return n >= 3; }));
  };
  EXPECT_GE(sectors(image_pyd_size()), 5); // rainbow
  EXPECT_GE(sectors(image_pyd_FA()), 3);   // a colour scale from low to high anisotropy
}

TEST(Pictures, MapIconsShowTheirMeasures)
{
  const Pixels md(image_MD());
  // Every pixel of the MD picture must be grey.
  EXPECT_EQ(md.Where(Grey).size(), static_cast<std::size_t>(md.w() * md.h()));
  EXPECT_GT(md.Where([](const Pixel & p) { return p.r > 200; }).size(), 20u); // bright fluid

  // Left-right, front-back and up-down tracts each in their primary colour.
  const Pixels orientation(image_Color_orientacion());
  EXPECT_GE(orientation.Where(RedDominant).size(), 10u);
  EXPECT_GE(orientation.Where(GreenDominant).size(), 10u);
  EXPECT_GE(orientation.Where(BlueDominant).size(), 10u);

  // Fluid at the low end of the anisotropy scale, tracts at the high end.
  const Pixels fa(image_FA_color());
  EXPECT_GE(fa.Where(BlueDominant).size(), 20u);
  EXPECT_GE(fa.Where(RedDominant).size(), 10u);

  for (const Named & n : { Named{ "Autoval_1_color", image_Autoval_1_color },
                           Named{ "Autoval_2_color", image_Autoval_2_color },
                           Named{ "Autoval_3_color", image_Autoval_3_color },
                           Named{ "Dxx", image_Dxx },
                           Named{ "Dxy", image_Dxy },
                           Named{ "Dxz", image_Dxz },
                           Named{ "Dyy", image_Dyy },
                           Named{ "Dyz", image_Dyz },
                           Named{ "Dzz", image_Dzz } })
  {
    const Pixels map(n.get());
    // More than half of each map's pixels must be non-grey.
    EXPECT_GT(map.Where([](const Pixel & p) { return !Grey(p); }).size(),
              static_cast<std::size_t>(map.w() * map.h() / 2))
      << n.name << " is colour-coded";
  }
}

TEST(Pictures, ShapeIconsAreASphereAndAnElongatedEllipsoid)
{
  const auto silhouette = [](const Fl_RGB_Image * image) {
    // The silhouette is every pixel with any channel above 20.
    return Pixels(image).Where([](const Pixel & p) { return std::max({ p.r, p.g, p.b }) > 20; });
  };
  // The sphere's axis ratio must stay under 1.1, the prolate shape's must exceed 2.0, and the
  // oblate shape's need only exceed 1.1.
  EXPECT_LT(ElongationOf(silhouette(image_isotropo())), 1.1);
  EXPECT_GT(ElongationOf(silhouette(image_prolate())), 2.0);
  EXPECT_GT(ElongationOf(silhouette(image_oblate())), 1.1); // a disc seen aslant
}
