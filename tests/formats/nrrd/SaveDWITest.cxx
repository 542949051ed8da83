#include "nrrd/DWINrrdFixture.h"
#include "FormatsTestUtil.h"
#include "../../testing/TeemPrograms.h"

#include "formats/itkNrrdToDWIReader.h"
#include "formats/itkSaveDWI.h"

#include <gtest/gtest.h>

#include <teem/nrrd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <unistd.h>

using namespace kelvixtest;

namespace
{

using DWISet = itk::DWImages<float, 3>;

DWISet::Pointer
ReadDWI(const std::string & path)
{
  auto reader = itk::NrrdToDWIReader<DWISet>::New();
  reader->SetFileName(path);
  reader->Update();
  return reader->GetOutput();
}

// A set of 3 x 2 x 2 voxels whose channel c at voxel v holds 100*c + v + 0.5, with identity geometry
// but for the spacing and origin.
DWISet::Pointer
MakeSet(const std::vector<Vec3> & gradients, double b)
{
  auto               set = DWISet::New();
  const unsigned int n = static_cast<unsigned int>(gradients.size());
  set->SetRegions(DWISet::SizeType{ { 3, 2, 2 } });
  set->SetVectorLength(n);
  set->Allocate();
  const double spacing[3] = { 1.5, 2.0, 3.25 };
  const double origin[3] = { -10.5, 4, 7.25 };
  set->SetSpacing(spacing);
  set->SetOrigin(origin);
  float * buffer = set->GetBufferPointer();
  for (unsigned int v = 0; v < 12; ++v)
  {
    for (unsigned int c = 0; c < n; ++c)
    {
      buffer[v * n + c] = 100.0f * c + v + 0.5f;
    }
  }
  set->SetNumImages(n);
  DWISet::GradientListType list;
  for (const auto & g : gradients)
  {
    itk::Vector<double, 3> v;
    v[0] = g[0];
    v[1] = g[1];
    v[2] = g[2];
    list.push_back(v);
  }
  set->CreateDiffusionDirections(list);
  DWISet::BValuesType bValues(n);
  for (unsigned int c = 0; c < n; ++c)
  {
    bValues[c] = Norm(gradients[c]) > 0 ? b : 0.0;
  }
  set->SetBValues(bValues);
  set->SetB_Value(b);
  return set;
}

// One baseline and six directions at b = 1000, two of them off the axes.
DWISet::Pointer
SevenChannelSet()
{
  return MakeSet({ { { 0, 0, 0 } },
                   { { 1, 0, 0 } },
                   { { 0, 1, 0 } },
                   { { 0, 0, 1 } },
                   { { 0.6, 0.8, 0 } },
                   { { 0, 0.6, 0.8 } },
                   { { 0.8, 0, 0.6 } } },
                 1000);
}

// World (left-posterior-superior) direction and b-value of each weighted channel of a set.
struct WorldGradient
{
  unsigned int channel;
  Vec3         direction;
  double       b;
};

std::vector<WorldGradient>
WorldGradients(const DWISet * set)
{
  std::vector<WorldGradient> out;
  const auto &               d = set->GetDirection();
  for (unsigned int k = 0; k < set->GetNumDWImages(); ++k)
  {
    const auto & u = set->GetDiffusionDirections()[k];
    Vec3         w{};
    for (unsigned int r = 0; r < 3; ++r)
    {
      for (unsigned int c = 0; c < 3; ++c)
      {
        w[r] += d[r][c] * u[c];
      }
    }
    const unsigned int channel = set->GetDWIndexes()[k];
    out.push_back({ channel, w, set->GetBValues()[channel] });
  }
  return out;
}

// The tensors Teem's "tend estim" fits to a DWI header, in the right-anterior-superior world, one
// (xx, xy, xz, yy, yz, zz) per voxel: Teem fits in the file's measurement frame and states that frame and
// the space in its output.
std::vector<std::array<double, 6>>
TeemWorldTensors(const std::string & header, const std::string & tag)
{
  const std::string unu = TeemProgram("unu"), tend = TeemProgram("tend");
  const std::string permuted = ScratchPath(tag + "_channels_first.nrrd"), tensors = ScratchPath(tag + "_tensors.nrrd");
  EXPECT_TRUE(Run(unu + " permute -p 3 0 1 2 -i '" + header + "' -o '" + permuted + "'")) << header;
  EXPECT_TRUE(Run(tend + " estim -B kvp -knownB0 true -t 0 -i '" + permuted + "' -o '" + tensors + "'")) << header;
  std::vector<std::array<double, 6>> out;
  Nrrd *                             nrrd = nrrdNew();
  if (nrrdLoad(nrrd, tensors.c_str(), nullptr) != 0)
  {
    std::free(biffGetDone(NRRD));
    nrrdNuke(nrrd);
    ADD_FAILURE() << "Teem wrote no tensors for " << header;
    return out;
  }
  EXPECT_EQ(nrrd->type, nrrdTypeFloat);
  Mat3 frame{};
  for (unsigned int i = 0; i < 3; ++i)
  {
    for (unsigned int j = 0; j < 3; ++j)
    {
      frame[j][i] = nrrd->measurementFrame[i][j]; // Teem keeps column i as vector i
    }
  }
  // Between the two spaces x and y change sign, either way.
  const Mat3 toRAS =
    ToLPS(nrrd->space == nrrdSpaceLeftPosteriorSuperior ? "right-anterior-superior" : "left-posterior-superior");
  // world = toRAS * frame * T * frame^T * toRAS^T
  Mat3 m{};
  for (unsigned int r = 0; r < 3; ++r)
  {
    for (unsigned int c = 0; c < 3; ++c)
    {
      for (unsigned int k = 0; k < 3; ++k)
      {
        m[r][c] += toRAS[r][k] * frame[k][c];
      }
    }
  }
  const float *     t = static_cast<const float *>(nrrd->data);
  const std::size_t voxels = nrrdElementNumber(nrrd) / 7;
  for (std::size_t v = 0; v < voxels; ++v)
  {
    const float * p = t + 7 * v; // confidence, then the six components
    const double  T[3][3] = { { p[1], p[2], p[3] }, { p[2], p[4], p[5] }, { p[3], p[5], p[6] } };
    double        W[3][3] = {};
    for (unsigned int r = 0; r < 3; ++r)
      for (unsigned int c = 0; c < 3; ++c)
        for (unsigned int i = 0; i < 3; ++i)
          for (unsigned int j = 0; j < 3; ++j)
            W[r][c] += m[r][i] * T[i][j] * m[c][j];
    out.push_back({ W[0][0], W[0][1], W[0][2], W[1][1], W[1][2], W[2][2] });
  }
  nrrdNuke(nrrd);
  return out;
}

// The fixture's known tensors, in the right-anterior-superior world.
std::vector<std::array<double, 6>>
TrueWorldTensors(const DWINrrd & d)
{
  const Mat3 flip = ToLPS(d.space == "left-posterior-superior" ? "right-anterior-superior" : "left-posterior-superior");
  std::vector<std::array<double, 6>> out;
  for (unsigned int v = 0; v < d.Voxels(); ++v)
  {
    auto t = d.Tensor(v);
    // Flipping x and y changes the sign of xz and yz only.
    if (flip[0][0] < 0)
    {
      t[2] = -t[2];
      t[4] = -t[4];
    }
    out.push_back(t);
  }
  return out;
}

// Unit gradients spread over a hemisphere; `lengths` scales them (b_i = b |g_i|^2).
std::vector<Vec3>
Gradients(unsigned int n, const std::vector<double> & lengths)
{
  std::vector<Vec3> g;
  for (unsigned int i = 0; i < n; ++i)
  {
    const double z = 1.0 - (i + 0.5) / n, r = std::sqrt(1 - z * z), a = 2.39996 * i;
    const double l = lengths.empty() ? 1.0 : lengths[i % lengths.size()];
    g.push_back({ { l * r * std::cos(a), l * r * std::sin(a), l * z } });
  }
  return g;
}

std::vector<DWINrrd>
RoundTripCases()
{
  std::vector<DWINrrd> cases;
  {
    DWINrrd d;
    d.name = "identity frame, axis-aligned, one baseline";
    d.axes[0] = { { 1.5, 0, 0 } };
    d.axes[1] = { { 0, 2, 0 } };
    d.axes[2] = { { 0, 0, 3.25 } };
    d.origin = { { -10.5, 4, 7.25 } };
    d.gradients = { { { 0, 0, 0 } } };
    for (const auto & g : Gradients(12, {}))
      d.gradients.push_back(g);
    cases.push_back(d);
  }
  {
    // A scanner's oblique slab: the frame is the scanner's (a rotation of the world), the gradients are
    // given in it; b-values from 987 to 1003 through the gradients' lengths.
    DWINrrd d;
    d.name = "rotated frame, oblique directions, two baselines, unequal b-values";
    const Mat3 r = Rotation({ { 1, 2, 0.5 } }, 0.6);
    for (unsigned int i = 0; i < 3; ++i)
    {
      const double spacing[3] = { 1.8, 1.8, 2.5 };
      d.axes[i] = { { r[0][i] * spacing[i], r[1][i] * spacing[i], r[2][i] * spacing[i] } };
    }
    d.origin = { { 95.3, -120.75, 40.5 } };
    d.frame = Rotation({ { 0, 0, 1 } }, 0.35);
    d.b = 1003;
    d.gradients = { { { 0, 0, 0 } } };
    std::vector<double> lengths;
    for (double b : { 987.0, 991.0, 1003.0, 995.5, 999.0, 1001.0 })
      lengths.push_back(std::sqrt(b / 1003.0));
    for (const auto & g : Gradients(14, lengths))
      d.gradients.push_back(g);
    d.gradients.insert(d.gradients.begin() + 7, Vec3{ { 0, 0, 0 } });
    cases.push_back(d);
  }
  {
    // Flipped axes in a left-posterior-superior header, a frame that flips too, baselines among the
    // weighted channels and at the end.
    DWINrrd d;
    d.name = "flipped axes, flipping frame, left-posterior-superior, baselines inside and last";
    d.space = "left-posterior-superior";
    d.axes[0] = { { -2, 0, 0 } };
    d.axes[1] = { { 0, 0, 1.2 } };
    d.axes[2] = { { 0, -1.2, 0 } };
    d.origin = { { 126, 63, -18 } };
    d.frame = { { { { 0, 1, 0 } }, { { 1, 0, 0 } }, { { 0, 0, -1 } } } };
    d.b = 800;
    for (const auto & g : Gradients(9, { 1.0, 0.9 }))
      d.gradients.push_back(g);
    d.gradients.insert(d.gradients.begin() + 3, Vec3{ { 0, 0, 0 } });
    d.gradients.push_back(Vec3{ { 0, 0, 0 } });
    cases.push_back(d);
  }
  {
    // The common scanner convention: the measurement frame is the slab's own axes, the gradients given
    // along the voxel axes.
    DWINrrd d;
    d.name = "frame equal to the oblique axes";
    const Mat3 r = Rotation({ { 0.2, -1, 0.3 } }, 2.4);
    for (unsigned int i = 0; i < 3; ++i)
    {
      d.axes[i] = { { r[0][i] * 2, r[1][i] * 2, r[2][i] * 2 } };
    }
    d.origin = { { -3, 5, 70 } };
    d.frame = r;
    d.gradients = { { { 0, 0, 0 } }, { { 0, 0, 0 } } };
    for (const auto & g : Gradients(20, {}))
      d.gradients.push_back(g);
    cases.push_back(d);
  }
  return cases;
}

void
ExpectSameTensors(const std::vector<std::array<double, 6>> & actual,
                  const std::vector<std::array<double, 6>> & expected,
                  const char *                               what)
{
  ASSERT_EQ(actual.size(), expected.size()) << what;
  for (std::size_t v = 0; v < expected.size(); ++v)
  {
    for (unsigned int c = 0; c < 6; ++c)
    {
      // 0.1 % of the largest eigenvalue (1.7e-3 mm^2/s): float data, exact signals.
      ASSERT_NEAR(actual[v][c], expected[v][c], 2e-6) << what << ", voxel " << v << " component " << c;
    }
  }
}

} // namespace

TEST(SaveDWI, WritesTheHeaderTheDataAndTheSummary)
{
  auto               set = SevenChannelSet();
  const std::string  base = ScratchPath("saved");
  std::ostringstream summary;
  itk::SaveDWI(set, base, summary);
  // The set's left-posterior-superior origin and directions become right-anterior-superior ones: x and y
  // change sign; so do the gradients' x and y.
  const std::string expected = "NRRD0005\n"
                               "type: float\n"
                               "dimension: 4\n"
                               "space: right-anterior-superior\n"
                               "sizes: 3 2 2 7\n"
                               "thicknesses: NaN NaN 3.25 NaN \n"
                               "space directions: (-1.5,0,0) (0,-2,0) (0,0,3.25) none\n"
                               "centerings: cell cell cell none\n"
                               "kinds: space space space list\n"
                               "endian: little\n"
                               "encoding: raw\n"
                               "byte skip: -1\n"
                               "space origin: (10.5,-4,7.25)\n"
                               "measurement frame: (1,0,0) (0,1,0) (0,0,1)\n"
                               "data file: " +
                               std::filesystem::path(base).filename().string() +
                               ".raw\n"
                               "modality:=DWMRI\n"
                               "DWMRI_b-value:=1000\n"
                               "DWMRI_gradient_0000:= 0 0 0\n"
                               "DWMRI_gradient_0001:= -1.000000 0.000000 0.000000\n"
                               "DWMRI_gradient_0002:= 0.000000 -1.000000 0.000000\n"
                               "DWMRI_gradient_0003:= 0.000000 0.000000 1.000000\n"
                               "DWMRI_gradient_0004:= -0.600000 -0.800000 0.000000\n"
                               "DWMRI_gradient_0005:= 0.000000 -0.600000 0.800000\n"
                               "DWMRI_gradient_0006:= -0.800000 0.000000 0.600000\n";
  EXPECT_EQ(ReadFile(base + ".nhdr"), expected);
  const std::string data = ReadFile(base + ".raw");
  ASSERT_EQ(data.size(), 7u * 12u * sizeof(float));
  const auto * values = reinterpret_cast<const float *>(data.data());
  EXPECT_EQ(values[0], 0.5f);        // channel 0, voxel 0
  EXPECT_EQ(values[12 + 5], 105.5f); // channel 1, voxel 5
  EXPECT_EQ(summary.str(),
            "NumImages (Ngrads+baseline): 7\nB_Value: 1000\nRegion size: [3, 2, 2]\nOrigin: [-10.5, 4, 7.25]\n"
            "Spacing: [1.5, 2, 3.25]\nDirections: 1 0 0\nDirections: 0 1 0\nDirections: 0 0 1\n"
            "Directions: 0.6 0.8 0\nDirections: 0 0.6 0.8\nDirections: 0.8 0 0.6\n");
}

// Files as other tools write them: Kelvix reads them, writes them, reads its own file again and finds
// the same voxels, geometry, world gradients and b-values; Teem reads both files to the same geometry and
// fits the same (known) tensors from both.
TEST(SaveDWI, RoundTripKeepsGeometryAndWorldGradientsAndTeemFitsTheSameTensors)
{
  const bool teem = !TeemProgram("unu").empty() && !TeemProgram("tend").empty();
  for (const DWINrrd & d : RoundTripCases())
  {
    SCOPED_TRACE(d.name);
    const std::string source = WriteDWINrrd(d, ScratchPath("source"));
    auto              first = ReadDWI(source);

    // The reader against the fixture: world gradients are frame * g, into the toolkit's world; b = b |g|^2.
    const Mat3                       toLPS = ToLPS(d.space);
    const std::vector<WorldGradient> read = WorldGradients(first);
    unsigned int                     weighted = 0;
    for (unsigned int c = 0; c < d.Channels(); ++c)
    {
      if (Norm(d.gradients[c]) > 0)
      {
        ASSERT_LT(weighted, read.size());
        const WorldGradient & g = read[weighted++];
        EXPECT_EQ(g.channel, c);
        const Vec3 expected = Unit(Mul(toLPS, Mul(d.frame, d.gradients[c])));
        for (unsigned int i = 0; i < 3; ++i)
        {
          EXPECT_NEAR(g.direction[i], expected[i], 1e-12) << "channel " << c;
        }
        EXPECT_NEAR(g.b, d.b * Norm(d.gradients[c]) * Norm(d.gradients[c]), 1e-9) << "channel " << c;
      }
    }
    EXPECT_EQ(weighted, read.size());

    const std::string  saved = ScratchPath("kelvix");
    std::ostringstream summary;
    itk::SaveDWI(first, saved, summary);
    auto second = ReadDWI(saved + ".nhdr");

    const std::size_t values = std::size_t(d.Voxels()) * d.Channels();
    EXPECT_EQ(std::vector<float>(second->GetBufferPointer(), second->GetBufferPointer() + values),
              std::vector<float>(first->GetBufferPointer(), first->GetBufferPointer() + values));
    EXPECT_EQ(second->GetLargestPossibleRegion(), first->GetLargestPossibleRegion());
    for (unsigned int i = 0; i < 3; ++i)
    {
      EXPECT_NEAR(second->GetOrigin()[i], first->GetOrigin()[i], 1e-12);
      EXPECT_NEAR(second->GetSpacing()[i], first->GetSpacing()[i], 1e-12);
      for (unsigned int j = 0; j < 3; ++j)
      {
        EXPECT_NEAR(second->GetDirection()[i][j], first->GetDirection()[i][j], 1e-12);
      }
    }
    EXPECT_EQ(std::vector<unsigned int>(second->GetBaselineIndexes().begin(), second->GetBaselineIndexes().end()),
              std::vector<unsigned int>(first->GetBaselineIndexes().begin(), first->GetBaselineIndexes().end()));
    const std::vector<WorldGradient> again = WorldGradients(second);
    ASSERT_EQ(again.size(), read.size());
    for (std::size_t k = 0; k < read.size(); ++k)
    {
      EXPECT_EQ(again[k].channel, read[k].channel);
      for (unsigned int i = 0; i < 3; ++i)
      {
        EXPECT_NEAR(again[k].direction[i], read[k].direction[i], 2e-6); // six decimals in the header
      }
      EXPECT_NEAR(again[k].b, read[k].b, 2e-5 * read[k].b);
    }

    if (!teem)
    {
      continue;
    }
    // Teem's own reading of the geometry Kelvix wrote: the toolkit's origin and axes, right-anterior-superior.
    Nrrd *        header = nrrdNew();
    NrrdIoState * nio = nrrdIoStateNew();
    nio->skipData = AIR_TRUE;
    ASSERT_EQ(nrrdLoad(header, (saved + ".nhdr").c_str(), nio), 0);
    EXPECT_EQ(header->space, nrrdSpaceRightAnteriorSuperior);
    const Mat3 toRAS = ToLPS("right-anterior-superior");
    for (unsigned int i = 0; i < 3; ++i)
    {
      EXPECT_NEAR(header->spaceOrigin[i], toRAS[i][i] * first->GetOrigin()[i], 1e-9);
      for (unsigned int a = 0; a < 3; ++a)
      {
        EXPECT_NEAR(
          header->axis[a].spaceDirection[i], toRAS[i][i] * first->GetDirection()[i][a] * first->GetSpacing()[a], 1e-9);
      }
    }
    nrrdIoStateNix(nio);
    nrrdNuke(header);

    const auto truth = TrueWorldTensors(d);
    ExpectSameTensors(TeemWorldTensors(source, "teem_source"), truth, "Teem on the source");
    ExpectSameTensors(TeemWorldTensors(saved + ".nhdr", "teem_kelvix"), truth, "Teem on Kelvix's file");
  }
  if (!teem)
  {
    GTEST_SKIP() << "Teem's unu and tend (Debian's teem-apps, see scripts/install-deps.sh) are not installed";
  }
}

// A name with a folder in it: the header names its data file as readers find it, beside the header.
TEST(SaveDWI, DataFileIsNamedBesideTheHeader)
{
  auto              set = SevenChannelSet();
  const std::string folder = ScratchPath("work");
  std::filesystem::create_directories(folder + "/sub");
  {
    const WorkingFolder working(folder);
    std::ostringstream  summary;
    itk::SaveDWI(set, "sub/name", summary);
  }

  const std::string header = folder + "/sub/name.nhdr";
  EXPECT_NE(ReadFile(header).find("\ndata file: name.raw\n"), std::string::npos);
  auto back = ReadDWI(header);
  EXPECT_EQ(back->GetBufferPointer()[12 * 7 - 1], set->GetBufferPointer()[12 * 7 - 1]);
  Nrrd * nrrd = nrrdNew();
  EXPECT_EQ(nrrdLoad(nrrd, header.c_str(), nullptr), 0) << "Teem reads the pair";
  if (nrrd->data)
  {
    EXPECT_EQ(static_cast<const float *>(nrrd->data)[12 * 6 + 11], set->GetBufferPointer()[11 * 7 + 6]);
  }
  else
  {
    std::free(biffGetDone(NRRD));
  }
  nrrdNuke(nrrd);
}

TEST(SaveDWI, RefusesUnsoundSetsAndUnwritableFiles)
{
  auto               set = SevenChannelSet();
  std::ostringstream summary;
  const std::string  base = ScratchPath("unsound");
  set->SetNumImages(8); // the bookkeeping no longer matches the 7 channels
  EXPECT_NE(ExceptionText([&] { itk::SaveDWI(set, base, summary); }).find("does not match"), std::string::npos);
  EXPECT_EQ(ReadFile(base + ".nhdr"), "");
  set->SetNumImages(7);

  DWISet::BValuesType b = set->GetBValues();
  b[3] = 0.0; // a weighted channel without weighting could not be read back
  set->SetBValues(b);
  EXPECT_NE(ExceptionText([&] {
              itk::SaveDWI(set, base, summary);
            }).find("the b-value of diffusion-weighted channel 3 is 0: it must be a positive number"),
            std::string::npos);
  EXPECT_EQ(ReadFile(base + ".nhdr"), "");
  b[3] = 1000.0;
  set->SetBValues(b);

  EXPECT_NE(ExceptionText([&] {
              itk::SaveDWI(set, "/nonexistent/folder/x", summary);
            }).find("cannot write the header file /nonexistent/folder/x.nhdr"),
            std::string::npos);
  EXPECT_NE(ExceptionText([&] { itk::SaveDWI(nullptr, base, summary); }).find("no set"), std::string::npos);
}
