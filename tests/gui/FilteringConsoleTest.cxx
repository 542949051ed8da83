// The filtering panel and its controller, shown on their own with what they use of the main window:
// the operation frame (inputs, "Output" row, progress, alerts), every group's fields reaching its
// filter, the Wiener type choice and buttons, and the group buttons.
#include "ModuleHarness.h"

#include "filtering/FilteringOperations.h"
#include "gui/FilteringConsole.h"
#include "pictures/Pictures.h"

#include <FL/Fl_Menu_Item.H>
#include <FL/Fl_Round_Button.H>
#include <FL/fl_draw.H>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <random>
#include <thread>

namespace filtering = kelvix::filtering;
using harness::ButtonWith;
using harness::Volume;
using harness::Voxels;

namespace
{
using Harness = harness::ModuleHarness<FilteringConsole>;

void
Apply(Fl_Group * group)
{
  ButtonWith(group, kelvix::pictures::image_apply())->do_callback();
}

// A step edge along x with a deterministic ripple, strictly positive: something for every filter.
ScalarImageType::Pointer
EdgeVolume(itk::Size<3> size)
{
  return Volume(size, [](int x, int y, int z) {
    return (x < 6 ? 40.0f : 90.0f) + 3.0f * std::sin(1.7f * x + 2.3f * y + 0.9f * z) + 2.0f;
  });
}

const filtering::RunOptions kOneWorkUnit{ 1, {} };
} // namespace

TEST(FilteringConsole, ResultGoesToANewRowOrReplacesTheOutputRowAndTheInputStaysAsItWas)
{
  harness::AlertCapture alerts;
  Harness               h;
  // a holds x; the mean over x - 1 .. x + 1 of a linear ramp is the ramp itself inside, and the
  // toolkit repeats the border voxel outside.
  h.Add("a", Volume({ { 6, 5, 4 } }, [](int x, int, int) { return float(x); }));
  h.Add("b", Volume({ { 6, 5, 4 } }, [](int, int, int) { return 7.0f; }));
  const ScalarImageType *  a = h.volumes[0].image;
  const std::vector<float> aBefore = Voxels(a);
  h.console->m_MeanRadiusX->value(1);
  h.console->m_MeanRadiusY->value(0);
  h.console->m_MeanRadiusZ->value(0);
  h.ShowGroup(h.console->m_MeanGroup, false);

  h.Choose(0, -1, 0); // "New"
  Apply(h.console->m_MeanGroup);
  ASSERT_EQ(h.volumes.size(), 3u);
  EXPECT_EQ(h.volumes[2].name, "New_2");
  EXPECT_EQ(h.op1->size(), 4);      // three rows and the terminator
  EXPECT_EQ(h.destino->value(), 3); // the new row is the selected one, as for any added volume
  const ScalarImageType * added = h.volumes[2].image;
  EXPECT_FLOAT_EQ(added->GetPixel({ { 3, 2, 1 } }), 3.0f);
  EXPECT_FLOAT_EQ(added->GetPixel({ { 0, 4, 3 } }), 1.0f / 3.0f);
  EXPECT_FLOAT_EQ(added->GetPixel({ { 5, 0, 0 } }), 14.0f / 3.0f);
  EXPECT_EQ(h.bar->value(), 0.0);
  EXPECT_EQ(h.counter->value(), 0.0);

  h.Choose(0, -1, 2); // volume b
  Apply(h.console->m_MeanGroup);
  ASSERT_EQ(h.volumes.size(), 3u);
  EXPECT_EQ(h.volumes[1].name, "b");
  EXPECT_FLOAT_EQ(h.volumes[1].image->GetPixel({ { 3, 2, 1 } }), 3.0f);
  EXPECT_EQ(h.volumes[2].image.GetPointer(), added); // the earlier result is not written over

  // The input keeps its image object and every voxel.
  EXPECT_EQ(h.volumes[0].image.GetPointer(), a);
  EXPECT_EQ(Voxels(a), aBefore);
  EXPECT_TRUE(alerts.alerts.empty());
}

TEST(FilteringConsole, WithoutAnInputVolumeTheUserIsToldAndNothingRuns)
{
  harness::AlertCapture alerts;
  Harness               h;
  h.ShowGroup(h.console->m_MeanGroup, false);
  Apply(h.console->m_MeanGroup); // empty workspace: "Input 1" lists nothing
  ASSERT_EQ(alerts.alerts.size(), 1u);
  EXPECT_EQ(alerts.alerts[0], "Choose the input volume in \"Input 1\"");
  EXPECT_TRUE(h.volumes.empty());

  h.Add("empty", nullptr);
  h.Choose(0, -1, 0);
  Apply(h.console->m_MeanGroup);
  ASSERT_EQ(alerts.alerts.size(), 2u);
  EXPECT_EQ(alerts.alerts[1], "The \"Input 1\" volume holds no image");
  EXPECT_EQ(h.volumes.size(), 1u);

  // The difference needs "Input 2" as well.
  h.Add("a", Volume({ { 4, 4, 4 } }, [](int, int, int) { return 1.0f; }));
  h.ShowGroup(h.console->m_DifferenceGroup, true);
  h.Choose(1, -1, 0);
  Apply(h.console->m_DifferenceGroup);
  ASSERT_EQ(alerts.alerts.size(), 3u);
  EXPECT_EQ(alerts.alerts[2], "Choose the input volume in \"Input 2\"");
  EXPECT_EQ(h.volumes.size(), 2u);
}

TEST(FilteringConsole, AFailingOperationIsOneAlertAndStoresNothing)
{
  harness::AlertCapture alerts;
  Harness               h;
  h.Add("a", EdgeVolume({ { 10, 8, 6 } }));
  h.Add("shifted",
        Volume(
          { { 10, 8, 6 } }, [](int, int, int) { return 1.0f; }, itk::Point<double, 3>(2.5)));
  FilteringConsole * c = h.console;
  struct Case
  {
    const char *          name;
    Fl_Group *            group;
    std::function<void()> set;
    std::string           said;
  };
  const Case cases[] = {
    { "lower threshold above upper",
      c->m_CannyGroup,
      [&] {
        c->m_CannyUpperThreshold->value(1);
        c->m_CannyLowerThreshold->value(5);
      },
      "lower threshold" },
    { "SRAD without iterations", c->m_SRADGroup, [&] { c->m_SRADIterations->value(0); }, "at least one iteration" },
    { "Wiener type unselected",
      c->m_WienerGroup,
      [&] {
        c->m_tipo_filtroWiener->value(-1);
        c->m_tipo_filtroWiener->do_callback();
      },
      "Choose the Wiener filter's \"Filter type\": Homogeneous, Anisotropic or Mixed" },
    { "difference of volumes in other places", c->m_DifferenceGroup, [&] { h.op2->value(1); }, "origins differ" },
  };
  for (const Case & k : cases)
  {
    SCOPED_TRACE(k.name);
    h.ShowGroup(k.group, k.group == c->m_DifferenceGroup);
    h.Choose(0, -1, 0);
    k.set();
    h.bar->value(37);
    h.counter->value(37);
    const std::size_t before = alerts.alerts.size();
    Apply(k.group);
    ASSERT_EQ(alerts.alerts.size(), before + 1);
    EXPECT_TRUE(alerts.LastContains(k.said)) << alerts.alerts.back();
    EXPECT_EQ(h.volumes.size(), 2u);
    EXPECT_EQ(h.bar->value(), 37.0);
    EXPECT_EQ(h.counter->value(), 37.0);
    k.group->hide();
  }
}

TEST(FilteringConsole, SpeckleFiltersRefuseWhatTheyCannotFilterInOneAlert)
{
  harness::AlertCapture alerts;
  Harness               h;
  auto                  volume = EdgeVolume({ { 10, 8, 6 } });
  for (int i = 0; i < 20; ++i)
  {
    volume->GetBufferPointer()[23 * i + 5] = std::nanf("");
  }
  h.Add("a", volume);
  const ScalarImageType *                   a = h.volumes[0].image;
  const std::vector<float>                  before = Voxels(a);
  FilteringConsole *                        c = h.console;
  const std::pair<const char *, Fl_Group *> groups[] = {
    { "SRAD", c->m_SRADGroup }, { "DPAD", c->m_DPADGroup }, { "TAD", c->m_TADGroup }, { "Wiener", c->m_WienerGroup }
  };
  for (const auto & [name, group] : groups)
  {
    SCOPED_TRACE(name);
    h.ShowGroup(group, false);
    h.Choose(0, -1, 1); // written over "a" itself if it ran
    const std::size_t count = alerts.alerts.size();
    Apply(group);
    ASSERT_EQ(alerts.alerts.size(), count + 1);
    std::string said = alerts.alerts.back(); // as wrapped for the alert box
    std::replace(said.begin(), said.end(), '\n', ' ');
    EXPECT_EQ(said,
              std::string("The \"Input 1\" volume holds 20 voxels that are not finite numbers "
                          "(NaN or infinite): ") +
                name + " would spread them over the volume, so nothing was filtered");
    ASSERT_EQ(h.volumes.size(), 1u);
    EXPECT_EQ(h.volumes[0].image.GetPointer(), a);
    const std::vector<float> after = Voxels(a);
    EXPECT_EQ(std::memcmp(after.data(), before.data(), before.size() * sizeof(float)), 0);
    group->hide();
  }

  // SRAD on a 16-bit range at the panel's Exp. constant: the reason and the cure, nothing stored.
  h.Add("wide", Volume({ { 8, 6, 4 } }, [](int x, int, int) { return x < 4 ? 0.0f : 65535.0f; }));
  h.ShowGroup(c->m_SRADGroup, false);
  h.Choose(1, -1, 0);
  const std::size_t count = alerts.alerts.size();
  Apply(c->m_SRADGroup);
  ASSERT_EQ(alerts.alerts.size(), count + 1);
  std::string said = alerts.alerts.back();
  std::replace(said.begin(), said.end(), '\n', ' ');
  EXPECT_NE(said.find("the volume spans 0 to 65535: raise the Exp. constant to 391 or more"), std::string::npos)
    << said;
  EXPECT_EQ(h.volumes.size(), 2u);

  // SRAD and TAD at Time steps their explicit steps overshoot on 8-bit speckle: the Time step and
  // the cure, the volume written over untouched.
  h.Add("speckle", Volume({ { 16, 16, 16 } }, [](int x, int y, int z) {
          std::mt19937 generator(static_cast<unsigned int>(x + 16 * y + 256 * z));
          const double speckle = std::sqrt(-4.0 / 3.14159265358979323846 * std::log(1.0 - generator() / 4294967296.0));
          return static_cast<float>(std::round(std::clamp(25.0 * std::log(200.0 * speckle), 0.0, 255.0)));
        }));
  const std::vector<float> speckleBefore = Voxels(h.volumes[2].image);
  c->m_SRADTimeStep->value(0.8);
  c->m_TADTimeStep->value(100);
  const std::pair<Fl_Group *, const char *> unstable[] = {
    { c->m_SRADGroup, "SRAD's explicit step is unstable at Time step 0.8 for this volume: iteration 1 of 10 took " },
    { c->m_TADGroup, "TAD's explicit step is unstable at Time step 100 for this volume: iteration 1 of 3 took " },
  };
  for (const auto & [group, opening] : unstable)
  {
    SCOPED_TRACE(opening);
    h.ShowGroup(group, false);
    h.Choose(2, -1, 3); // written over "speckle" itself if it ran
    const std::size_t alertsBefore = alerts.alerts.size();
    Apply(group);
    ASSERT_EQ(alerts.alerts.size(), alertsBefore + 1);
    said = alerts.alerts.back();
    std::replace(said.begin(), said.end(), '\n', ' ');
    EXPECT_NE(said.find(opening), std::string::npos) << said;
    EXPECT_NE(said.find("; lower the Time step"), std::string::npos) << said;
    ASSERT_EQ(h.volumes.size(), 3u);
    const std::vector<float> speckleAfter = Voxels(h.volumes[2].image);
    EXPECT_EQ(std::memcmp(speckleAfter.data(), speckleBefore.data(), speckleBefore.size() * sizeof(float)), 0);
    group->hide();
  }
}

TEST(FilteringConsole, ProgressReachesTheMainBarOnlyOnTheUserInterfaceThread)
{
  Harness h(8);
  h.console->OnProgress(0.5f);
  EXPECT_EQ(h.counter->value(), 50.0);
  EXPECT_EQ(h.bar->value(), 50.0);
  std::thread([&] { h.console->OnProgress(0.25f); }).join();
  EXPECT_EQ(h.counter->value(), 50.0);
  EXPECT_EQ(h.bar->value(), 50.0);

  // During a run on eight work units the toolkit reports from several threads. Every time FLTK
  // handles events (where the widgets redraw) it is on this thread, the counter and the bar agree,
  // and they have moved on from 0.
  struct Seen
  {
    std::thread::id thread;
    double          counter, bar;
  };
  static std::vector<Seen> seen;
  static Harness *         watched;
  seen.clear();
  watched = &h;
  auto record = [](void *) {
    seen.push_back({ std::this_thread::get_id(), watched->counter->value(), watched->bar->value() });
  };
  h.Add("a", EdgeVolume({ { 48, 48, 48 } }));
  h.console->m_MedianRadiusX->value(2);
  h.console->m_MedianRadiusY->value(2);
  h.console->m_MedianRadiusZ->value(2);
  h.ShowGroup(h.console->m_MedianGroup, false);
  h.Choose(0, -1, 0);
  h.counter->value(0);
  h.bar->value(0);
  Fl::add_check(record);
  Apply(h.console->m_MedianGroup);
  Fl::remove_check(record);

  ASSERT_EQ(h.volumes.size(), 2u);
  ASSERT_FALSE(seen.empty());
  bool moved = false;
  for (const Seen & s : seen)
  {
    EXPECT_EQ(s.thread, std::this_thread::get_id());
    EXPECT_EQ(s.counter, s.bar);
    moved = moved || (s.counter > 0.0 && s.counter <= 100.0);
  }
  EXPECT_TRUE(moved);
  EXPECT_EQ(h.counter->value(), 0.0);
  EXPECT_EQ(h.bar->value(), 0.0);
}

// Each group's fields, set away from their initial values, reach its filter: the stored result is
// the filtering operation's own result for those parameters. Fields convert as the panel says:
// counts truncated toward zero, negative counts 0.
TEST(FilteringConsole, EveryGroupRunsItsFilterWithTheValuesOfItsFields)
{
  harness::AlertCapture alerts;
  Harness               h;
  h.Add("volume", EdgeVolume({ { 12, 11, 10 } }));
  h.Add("slice", EdgeVolume({ { 12, 11, 1 } }));
  FilteringConsole * c = h.console;
  using Image = ScalarImageType;
  using Op = std::function<Image::Pointer(const Image *)>;
  struct Case
  {
    const char *          name;
    Fl_Group *            group;
    int                   input;
    std::function<void()> set;
    Op                    expected;
  };
  const Case cases[] = {
    { "mean",
      c->m_MeanGroup,
      0,
      [&] {
        c->m_MeanRadiusX->value(2);
        c->m_MeanRadiusY->value(1);
        c->m_MeanRadiusZ->value(0.7);
      },
      [](const Image * in) {
        return filtering::Mean(in, { { { 2, 1, 0 } } }, kOneWorkUnit);
      } },
    { "median",
      c->m_MedianGroup,
      0,
      [&] {
        c->m_MedianRadiusX->value(0);
        c->m_MedianRadiusY->value(1);
        c->m_MedianRadiusZ->value(2);
      },
      [](const Image * in) {
        return filtering::Median(in, { { { 0, 1, 2 } } }, kOneWorkUnit);
      } },
    { "gaussian",
      c->m_GaussianGroup,
      0,
      [&] { c->m_GaussianSigma->value(1.5); },
      [](const Image * in) { return filtering::Gaussian(in, { 1.5 }, kOneWorkUnit); } },
    { "bilateral",
      c->m_BilateralGroup,
      0,
      [&] {
        c->m_BilateralRangeSigma->value(20);
        c->m_BilateralDomainSigmaX->value(1);
        c->m_BilateralDomainSigmaY->value(1.5);
        c->m_BilateralDomainSigmaZ->value(0.75);
      },
      [](const Image * in) {
        return filtering::Bilateral(in, { 20.0, { { 1.0, 1.5, 0.75 } } }, kOneWorkUnit);
      } },
    { "curvature",
      c->m_CurvatureGroup,
      0,
      [&] {
        c->m_CurvatureIterations->value(2);
        c->m_CurvatureConductance->value(0.5);
        c->m_CurvatureTimeStep->value(0.05);
      },
      [](const Image * in) {
        return filtering::CurvatureAnisotropicDiffusion(in, { 2, 0.5, 0.05 }, kOneWorkUnit);
      } },
    { "curvature on one slice",
      c->m_CurvatureGroup,
      1,
      [] {},
      [](const Image * in) {
        return filtering::CurvatureAnisotropicDiffusion(in, { 2, 0.5, 0.05 }, kOneWorkUnit);
      } },
    { "gradient",
      c->m_GradientDiffusionGroup,
      0,
      [&] {
        c->m_GradientIterations->value(3.9);
        c->m_GradientConductance->value(0.7);
        c->m_GradientTimeStep->value(0.06);
      },
      [](const Image * in) {
        return filtering::GradientAnisotropicDiffusion(in, { 3, 0.7, 0.06 }, kOneWorkUnit);
      } },
    { "SRAD",
      c->m_SRADGroup,
      0,
      [&] {
        c->m_SRADIterations->value(2);
        c->m_SRADTimeStep->value(0.04);
        c->m_SRADExpConstant->value(30);
        c->m_SRADBeta->value(0.05);
      },
      [](const Image * in) {
        return filtering::SRAD(in, { 2, 0.04f, 30.0f, 0.05f }, kOneWorkUnit);
      } },
    { "TAD",
      c->m_TADGroup,
      0,
      [&] {
        c->m_TADIterations->value(2.9);
        c->m_TADTimeStep->value(0.5);
        c->m_TADSigma->value(1);
        c->m_TADDifference->value(1.2);
        c->m_TADBeta->value(0.02);
      },
      [](const Image * in) {
        return filtering::TAD(in, { 2, 0.5f, 1.0f, 1.2f, 0.02f }, kOneWorkUnit);
      } },
    { "TAD on one slice",
      c->m_TADGroup,
      1,
      [] {},
      [](const Image * in) {
        return filtering::TAD(in, { 2, 0.5f, 1.0f, 1.2f, 0.02f }, kOneWorkUnit);
      } },
    { "DPAD",
      c->m_DPADGroup,
      0,
      [&] {
        c->m_DPADIterations->value(2);
        c->m_DPADTimeStep->value(0.03);
      },
      [](const Image * in) {
        return filtering::DPAD(in, { 2, 0.03f }, kOneWorkUnit);
      } },
    { "canny",
      c->m_CannyGroup,
      0,
      [&] {
        c->m_CannyUpperThreshold->value(20);
        c->m_CannyLowerThreshold->value(5);
      },
      [](const Image * in) {
        return filtering::Canny(in, { 20.0f, 5.0f }, kOneWorkUnit);
      } },
    { "zero crossing",
      c->m_ZeroCrossingGroup,
      0,
      [&] {
        c->m_ZeroMaxError->value(0.2);
        c->m_ZeroVariance->value(2);
      },
      [](const Image * in) {
        return filtering::ZeroCrossingEdges(in, { 0.2, 2.0 }, kOneWorkUnit);
      } },
  };
  const std::vector<float> volumeBefore = Voxels(h.volumes[0].image);
  for (const Case & k : cases)
  {
    SCOPED_TRACE(k.name);
    h.ShowGroup(k.group, false);
    h.Choose(k.input, -1, 0);
    k.set();
    const std::size_t n = h.volumes.size();
    Apply(k.group);
    ASSERT_EQ(h.volumes.size(), n + 1);
    const ScalarImageType *  input = h.volumes[static_cast<std::size_t>(k.input)].image;
    ScalarImageType::Pointer expected = k.expected(input);
    const ScalarImageType *  stored = h.volumes[n].image;
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->GetLargestPossibleRegion(), input->GetLargestPossibleRegion());
    EXPECT_EQ(Voxels(stored), Voxels(expected));
    EXPECT_NE(Voxels(stored), Voxels(input));
    k.group->hide();
  }
  EXPECT_TRUE(alerts.alerts.empty());
  EXPECT_EQ(Voxels(h.volumes[0].image), volumeBefore);
}

TEST(FilteringConsole, OperationsWithKnownAnswers)
{
  harness::AlertCapture alerts;
  Harness               h;
  h.Add("signed", Volume({ { 6, 5, 4 } }, [](int x, int y, int z) { return float(x - 3) * float(y + 1) + 0.5f * z; }));
  // Varies along y and z only: the recursive Gaussian smooths along x alone and leaves it as it is.
  h.Add("yz", Volume({ { 9, 7, 5 } }, [](int, int y, int z) { return 10.0f * y + std::cos(float(z)); }));
  FilteringConsole * c = h.console;

  h.ShowGroup(c->m_DifferenceGroup, true);
  h.Choose(0, 0, 0);
  Apply(c->m_DifferenceGroup);
  ASSERT_EQ(h.volumes.size(), 3u);
  EXPECT_EQ(Voxels(h.volumes[2].image), std::vector<float>(6 * 5 * 4, 0.0f));

  h.Choose(0, -1, 0);
  c->ABSFilter();
  ASSERT_EQ(h.volumes.size(), 4u);
  std::vector<float> absolute = Voxels(h.volumes[0].image);
  for (float & v : absolute)
    v = std::fabs(v);
  EXPECT_EQ(Voxels(h.volumes[3].image), absolute);

  h.ShowGroup(c->m_GaussianGroup, false);
  h.Choose(1, -1, 0);
  c->m_GaussianSigma->value(2);
  Apply(c->m_GaussianGroup);
  ASSERT_EQ(h.volumes.size(), 5u);
  const std::vector<float> yz = Voxels(h.volumes[1].image);
  const std::vector<float> smoothed = Voxels(h.volumes[4].image);
  for (std::size_t k = 0; k < yz.size(); ++k)
    EXPECT_NEAR(smoothed[k], yz[k], 1e-4f * (1.0f + std::fabs(yz[k]))) << "voxel " << k;

  // A negative count of iterations is none: DPAD then hands back the volume as it was.
  h.ShowGroup(c->m_DPADGroup, false);
  h.Choose(0, -1, 0);
  c->m_DPADIterations->value(-3);
  Apply(c->m_DPADGroup);
  ASSERT_EQ(h.volumes.size(), 6u);
  EXPECT_EQ(Voxels(h.volumes[5].image), Voxels(h.volumes[0].image));
  EXPECT_NE(h.volumes[5].image->GetBufferPointer(), h.volumes[0].image->GetBufferPointer());
  EXPECT_TRUE(alerts.alerts.empty());
}

TEST(FilteringConsole, WienerTypeChoiceAndTheNoiseAndBiasButtons)
{
  harness::AlertCapture alerts;
  Harness               h;
  h.Add("a", EdgeVolume({ { 10, 9, 8 } }));
  FilteringConsole * c = h.console;

  // The hidden "Choose..." and the three types the controller adds.
  const Fl_Menu_Item * items = c->m_tipo_filtroWiener->menu();
  ASSERT_EQ(c->m_tipo_filtroWiener->size(), 5);
  EXPECT_STREQ(items[0].label(), "Choose...");
  EXPECT_FALSE(items[0].visible());
  EXPECT_STREQ(items[1].label(), "Homogeneous");
  EXPECT_STREQ(items[2].label(), "Anisotropic");
  EXPECT_STREQ(items[3].label(), "Mixed");
  EXPECT_EQ(c->m_tipo_filtroWiener->value(), 0);
  // The two buttons switch on and off each by itself.
  c->m_WienerNoise->setonly();
  c->m_WienerBias->setonly();
  EXPECT_EQ(c->m_WienerNoise->value(), 1);
  c->m_WienerNoise->value(0);
  c->m_WienerBias->value(0);

  h.ShowGroup(c->m_WienerGroup, false);
  h.Choose(0, -1, 0);
  c->m_WienerIterations->value(2);
  const ScalarImageType * input = h.volumes[0].image;
  auto                    wiener = [&](unsigned mode, bool noise) {
    filtering::WienerParameters p;
    p.iterations = 2;
    p.mode = mode;
    p.noise = noise;
    return Voxels(filtering::Wiener(input, p, kOneWorkUnit));
  };

  // Before any type is picked the filter runs in its own default mode, "Anisotropic".
  Apply(c->m_WienerGroup);
  ASSERT_EQ(h.volumes.size(), 2u);
  EXPECT_EQ(Voxels(h.volumes[1].image), wiener(1, false));

  // "Mixed" is item 3 and mode 2; the "Bias" button sets the filter's noise flag.
  c->m_tipo_filtroWiener->value(3);
  c->m_tipo_filtroWiener->do_callback();
  EXPECT_EQ(c->m_TipoFiltroWiener, 3);
  c->m_WienerBias->value(1);
  h.Choose(0, -1, 0); // the added volume became the "Output" row
  Apply(c->m_WienerGroup);
  ASSERT_EQ(h.volumes.size(), 3u);
  EXPECT_EQ(Voxels(h.volumes[2].image), wiener(2, true));
  EXPECT_NE(wiener(2, true), wiener(2, false));
  EXPECT_TRUE(alerts.alerts.empty());

  // The "Noise" button switches on the bias pre-pass, which reads "SNR.dat" from the working folder;
  // a table that is missing or of the wrong size is refused in an alert and nothing is stored.
  c->m_WienerBias->value(0);
  c->m_WienerNoise->value(1);
  harness::ScratchWorkingFolder folder;
  Apply(c->m_WienerGroup);
  ASSERT_EQ(alerts.alerts.size(), 1u);
  EXPECT_TRUE(alerts.LastContains("SNR.dat")) << alerts.alerts.back();
  std::ofstream("SNR.dat", std::ios::binary) << std::string(400, '\0');
  Apply(c->m_WienerGroup);
  ASSERT_EQ(alerts.alerts.size(), 2u);
  EXPECT_TRUE(alerts.LastContains("SNR.dat") && alerts.LastContains("40004")) << alerts.alerts.back();
  EXPECT_EQ(h.volumes.size(), 3u);
}

// The "Noise" button's pre-pass reads "SNR.dat" from the working folder: a table that cannot serve is
// alerted as the user would say it (the file and what is wrong with it, without the filter's class,
// address or toolkit prefix), nothing is stored, and a sound table then filters.
TEST(FilteringConsole, ANoiseTableThatCannotServeIsAlertedInTheUsersWords)
{
  harness::AlertCapture alerts;
  Harness               h;
  h.Add("a", EdgeVolume({ { 10, 9, 8 } }));
  FilteringConsole * c = h.console;
  h.ShowGroup(c->m_WienerGroup, false);
  h.Choose(0, -1, 0);
  c->m_WienerNoise->value(1);
  harness::ScratchWorkingFolder folder;
  const std::filesystem::path   table = std::filesystem::current_path() / "SNR.dat";
  const auto                    write = [&table](const std::vector<float> & values) {
    std::string bytes;
    for (float v : values)
    {
      std::uint32_t bits;
      std::memcpy(&bits, &v, sizeof bits);
      for (int b = 0; b < 4; ++b)
        bytes += static_cast<char>((bits >> (8 * b)) & 0xFF); // little-endian, as the table is stored
    }
    std::ofstream(table, std::ios::binary) << bytes;
  };
  std::vector<float> increasing(10001);
  for (std::size_t k = 0; k < increasing.size(); ++k)
    increasing[k] = 0.25f * static_cast<float>(k);

  struct Case
  {
    const char *          name;
    std::function<void()> make;
    std::string           said;
  };
  const Case cases[] = {
    { "missing", [] {}, "The noise table \"SNR.dat\" is missing: there is no file " + table.string() },
    { "short",
      [&] { write(std::vector<float>(100, 1.0f)); },
      "The noise table \"SNR.dat\" holds 400 bytes; it must hold 40004 (10001 little-endian floats)" },
    { "not finite",
      [&] {
        auto values = increasing;
        values[10000] = std::numeric_limits<float>::infinity();
        write(values);
      },
      "The noise table \"SNR.dat\" holds a value that is not a finite number at entry 10000" },
    { "decreasing",
      [&] {
        auto values = increasing;
        values[500] = values[499] - 1.0f;
        write(values);
      },
      "The noise table \"SNR.dat\" decreases at entry 500 (123.75 after 124.75); it must not decrease" },
    { "a folder", [&] { std::filesystem::create_directory(table); }, "SNR.dat is a folder, not a noise table" },
  };
  for (const Case & k : cases)
  {
    SCOPED_TRACE(k.name);
    std::filesystem::remove_all(table);
    k.make();
    const std::size_t before = alerts.alerts.size();
    Apply(c->m_WienerGroup);
    ASSERT_EQ(alerts.alerts.size(), before + 1);
    const std::string & said = alerts.alerts.back();
    EXPECT_EQ(said, kelvix::AlertText(k.said)); // as the alert box wraps it
    for (const char * toolkit : { "itk::ERROR", "ITK ERROR", "(0x", "WienerFilter" })
      EXPECT_EQ(said.find(toolkit), std::string::npos) << said;
    EXPECT_EQ(h.volumes.size(), 1u);
  }
  std::filesystem::remove_all(table);
  write(increasing);
  const std::size_t before = alerts.alerts.size();
  Apply(c->m_WienerGroup);
  EXPECT_EQ(alerts.alerts.size(), before);
  EXPECT_EQ(h.volumes.size(), 2u);
}

// The buttons of every group: apply leaves the group open; apply and close closes it first (the
// operation's alert comes with the group already hidden); close and apply and close give "Input 2"
// back except on the difference, which uses it, and hide "Select input-output:".
TEST(FilteringGUI, GroupButtonsCloseTheirGroupBeforeTheOperationRuns)
{
  harness::AlertCapture alerts;
  Harness               h; // empty workspace: every operation stops at "Input 1" with an alert
  FilteringConsole *    c = h.console;
  Fl_Group * const      groups[] = { c->m_MeanGroup,      c->m_MedianGroup,    c->m_GaussianGroup,
                                     c->m_BilateralGroup, c->m_WienerGroup,    c->m_ZeroCrossingGroup,
                                     c->m_CannyGroup,     c->m_CurvatureGroup, c->m_GradientDiffusionGroup,
                                     c->m_SRADGroup,      c->m_TADGroup,       c->m_DPADGroup,
                                     c->m_DifferenceGroup };
  bool                  groupShownAtAlert = true, selectorShownAtAlert = true;
  alerts.onAlert = [&] {
    groupShownAtAlert = false;
    selectorShownAtAlert = h.selectIO->visible();
    for (Fl_Group * g : groups)
      groupShownAtAlert = groupShownAtAlert || g->visible();
  };
  for (Fl_Group * g : groups)
  {
    SCOPED_TRACE(g->label());
    const bool input2Back = g != c->m_DifferenceGroup;
    EXPECT_FALSE(g->visible());

    h.ShowGroup(g, false);
    Apply(g);
    EXPECT_EQ(alerts.alerts.size(), 1u);
    EXPECT_TRUE(g->visible());
    EXPECT_TRUE(h.selectIO->visible());
    EXPECT_FALSE(h.op2->visible());

    ButtonWith(g, kelvix::pictures::image_apply_close())->do_callback();
    EXPECT_EQ(alerts.alerts.size(), 2u);
    EXPECT_FALSE(groupShownAtAlert);
    EXPECT_FALSE(selectorShownAtAlert);
    EXPECT_EQ(h.op2->visible() != 0, input2Back);

    h.ShowGroup(g, false);
    ButtonWith(g, kelvix::pictures::image_Close())->do_callback();
    EXPECT_EQ(alerts.alerts.size(), 2u);
    EXPECT_FALSE(g->visible());
    EXPECT_FALSE(h.selectIO->visible());
    EXPECT_EQ(h.op2->visible() != 0, input2Back);
    alerts.alerts.clear();
  }
}

// On screen a shown group's three buttons are their pictures: the apply tick green, the apply and
// close tick orange, the close cross red (no text label covers them).
TEST(FilteringGUI, ShownGroupDrawsItsPictureButtons)
{
  Harness h;
  h.ShowGroup(h.console->m_SRADGroup, false);
  // Colour (red, green, blue) -> number of pixels near it, in each button's area as drawn.
  std::map<const Fl_Image *, std::vector<unsigned char>> drawn;
  h.window->afterDraw = [&] {
    for (const Fl_Image * picture :
         { kelvix::pictures::image_apply(), kelvix::pictures::image_apply_close(), kelvix::pictures::image_Close() })
    {
      const Fl_Button *          button = ButtonWith(h.console->m_SRADGroup, picture);
      std::vector<unsigned char> rgb(static_cast<std::size_t>(3 * button->w() * button->h()));
      fl_read_image(rgb.data(), button->x(), button->y(), button->w(), button->h(), 0);
      drawn[picture] = rgb;
    }
  };
  // A loaded X server may map the window later than the first flush: draw until a frame was read.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(300);
  while (drawn.size() < 3 && std::chrono::steady_clock::now() < deadline)
  {
    h.window->redraw();
    Fl::wait(0.05);
  }
  ASSERT_EQ(drawn.size(), 3u);
  auto pixelsLike = [&](const Fl_Image * picture, int r, int g, int b) {
    const std::vector<unsigned char> & rgb = drawn[picture];
    int                                like = 0;
    for (std::size_t p = 0; p < rgb.size(); p += 3)
      like += std::abs(rgb[p] - r) + std::abs(rgb[p + 1] - g) + std::abs(rgb[p + 2] - b) < 60 ? 1 : 0;
    return like;
  };
  EXPECT_GT(pixelsLike(kelvix::pictures::image_apply(), 34, 156, 44), 10);
  EXPECT_GT(pixelsLike(kelvix::pictures::image_apply_close(), 242, 140, 18), 10);
  EXPECT_GT(pixelsLike(kelvix::pictures::image_Close(), 214, 32, 32), 10);
  EXPECT_EQ(pixelsLike(kelvix::pictures::image_Close(), 34, 156, 44), 0);
}
