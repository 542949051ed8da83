// The basic-operations panel and its controller, shown on their own with what they use of the main
// window: each operation's known answer, the refusals, and the group buttons.
#include "ModuleHarness.h"

#include "gui/BasicOpConsole.h"
#include "pictures/Pictures.h"

#include <FL/Fl_Spinner.H>
#include <itkBinaryBallStructuringElement.h>

#include <cmath>

using harness::ButtonWith;
using harness::Volume;
using harness::Voxels;

namespace
{
using Harness = harness::ModuleHarness<BasicOpConsole>;

void
Apply(Fl_Group * group, const Fl_Image * picture = kelvix::pictures::image_apply1())
{
  ButtonWith(group, picture)->do_callback();
}

using Expected = std::function<float(int, int, int)>; // NaN: not checked
} // namespace

// Small volumes whose results are known without the toolkit: sums and products, a ramp's gradient
// in millimetres, linear rescaling, one label changed, components numbered by size, inversion, and
// the morphology of a slab and of a single voxel.
TEST(BasicOpConsole, EachOperationGivesItsKnownAnswer)
{
  harness::AlertCapture alerts;
  Harness               h;
  const itk::Size<3>    size{ { 7, 7, 7 } };
  h.Add("ramp",
        Volume(
          size,
          [](int x, int, int) { return 3.0f * x; },
          itk::Point<double, 3>(0.0),
          itk::Vector<double, 3>(std::vector<double>{ 2.0, 1.0, 1.0 }.data())));
  h.Add("seven",
        Volume(
          size,
          [](int, int, int) { return 7.0f; },
          itk::Point<double, 3>(0.0),
          itk::Vector<double, 3>(std::vector<double>{ 2.0, 1.0, 1.0 }.data())));
  // Label 5 on two voxels, label 8 on four, background 0.
  h.Add("labels", Volume(size, [](int x, int y, int z) {
          if (z == 0 && y == 0 && x < 2)
            return 5.0f;
          if (z == 6 && y == 6 && x >= 3)
            return 8.0f;
          return 0.0f;
        }));
  h.Add("slab", Volume(size, [](int x, int y, int z) {
          return (std::abs(x - 3) <= 2 && std::abs(y - 3) <= 2 && std::abs(z - 3) <= 1) ? 1.0f : 0.0f;
        }));
  h.Add("dot", Volume(size, [](int x, int y, int z) { return (x == 3 && y == 3 && z == 3) ? 1.0f : 0.0f; }));

  // The ball of radius 1 as the toolkit builds it: dilating one voxel paints this shape around it.
  itk::BinaryBallStructuringElement<float, 3> ball;
  ball.SetRadius(1);
  ball.CreateStructuringElement();
  auto inBall = [&ball](int x, int y, int z) {
    if (std::abs(x - 3) > 1 || std::abs(y - 3) > 1 || std::abs(z - 3) > 1)
      return false;
    itk::Offset<3> o{ { x - 3, y - 3, z - 3 } };
    return ball[o] != 0.0f;
  };

  BasicOpConsole * c = h.console;
  const float      nan = std::nanf("");
  struct Case
  {
    const char *          name;
    Fl_Group *            group;
    int                   input1, input2;
    std::function<void()> set;
    Expected              expected;
    const Fl_Image *      apply = kelvix::pictures::image_apply1();
  };
  const Case cases[] = {
    { "add",
      c->m_AddGroup,
      0,
      1,
      [] {},
      [](int x, int, int) { return 3.0f * x + 7.0f; },
      kelvix::pictures::image_apply() },
    { "multiply", c->m_MultiplyGroup, 0, 1, [] {}, [](int x, int, int) { return 21.0f * x; } },
    // 3 per voxel along x over 2 mm voxels; the border voxels see the repeated edge.
    { "gradient",
      c->m_GradientGroup,
      0,
      -1,
      [] {},
      [nan](int x, int, int) { return (x == 0 || x == 6) ? nan : 1.5f; } },
    { "rescale with the initial fields",
      c->m_RescaleGroup,
      0,
      -1,
      [] {},
      [](int x, int, int) { return 255.0f * x / 6.0f; } },
    { "rescale to 10..20",
      c->m_RescaleGroup,
      0,
      -1,
      [c] {
        c->m_RescaleMinimum->value(10);
        c->m_RescaleMaximum->value(20);
      },
      [](int x, int, int) { return 10.0f + 10.0f * x / 6.0f; } },
    { "relabel with the initial sliders: 0 becomes 1",
      c->m_RelabelImageGroup,
      2,
      -1,
      [] {},
      [](int x, int y, int z) {
        if (z == 0 && y == 0 && x < 2)
          return 5.0f;
        if (z == 6 && y == 6 && x >= 3)
          return 8.0f;
        return 1.0f;
      } },
    { "relabel 8 to 9",
      c->m_RelabelImageGroup,
      2,
      -1,
      [c] {
        c->m_FromLabel->value(8);
        c->m_ToLabel->value(9);
      },
      [](int x, int y, int z) {
        if (z == 0 && y == 0 && x < 2)
          return 5.0f;
        if (z == 6 && y == 6 && x >= 3)
          return 9.0f;
        return 0.0f;
      } },
    { "relabel components: the larger is 1",
      c->m_RelabelComponentGroup,
      2,
      -1,
      [] {},
      [](int x, int y, int z) {
        if (z == 0 && y == 0 && x < 2)
          return 2.0f;
        if (z == 6 && y == 6 && x >= 3)
          return 1.0f;
        return 0.0f;
      } },
    { "invert with the initial maximum",
      c->m_InverseGroup,
      0,
      -1,
      [] {},
      [](int x, int, int) { return 255.0f - 3.0f * x; } },
    // Object erosion clears the kernel around every object voxel that touches the background (any of
    // its 26 neighbours). Of the 5 x 5 x 3 slab only the middle slice has inner voxels, and the flat
    // kernel, which reaches no other slice, clears all of them but the centre.
    { "erode",
      c->m_ErodeGroup,
      3,
      -1,
      [] {},
      [](int x, int y, int z) { return (x == 3 && y == 3 && z == 3) ? 1.0f : 0.0f; } },
    { "dilate", c->m_DilateGroup, 4, -1, [] {}, [&](int x, int y, int z) { return inBall(x, y, z) ? 1.0f : 0.0f; } },
    { "dilate another object value: the dot is background",
      c->m_DilateGroup,
      4,
      -1,
      [c] { c->m_DilateObjectValue->value(2); },
      [](int x, int y, int z) { return (x == 3 && y == 3 && z == 3) ? 1.0f : 0.0f; } },
  };
  std::vector<std::vector<float>> inputsBefore;
  for (std::size_t k = 0; k < h.volumes.size(); ++k)
    inputsBefore.push_back(Voxels(h.volumes[k].image));
  const std::size_t inputs = h.volumes.size();
  for (const Case & k : cases)
  {
    SCOPED_TRACE(k.name);
    h.ShowGroup(k.group, k.input2 >= 0);
    h.Choose(k.input1, k.input2, 0);
    k.set();
    const std::size_t n = h.volumes.size();
    testing::internal::CaptureStdout();
    Apply(k.group, k.apply);
    const std::string printed = testing::internal::GetCapturedStdout();
    ASSERT_EQ(h.volumes.size(), n + 1);
    const ScalarImageType * result = h.volumes[n].image;
    ASSERT_EQ(result->GetLargestPossibleRegion().GetSize(), size);
    int differing = 0;
    for (int z = 0; z < 7; ++z)
      for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 7; ++x)
        {
          const float want = k.expected(x, y, z);
          const float got = result->GetPixel({ { x, y, z } });
          if (!std::isnan(want) && !(std::fabs(got - want) <= 1e-4f * (1.0f + std::fabs(want))))
            ++differing;
        }
    EXPECT_EQ(differing, 0);
    EXPECT_EQ(printed.find("size: ") != std::string::npos, k.group == c->m_ErodeGroup) << printed;
    if (k.group == c->m_ErodeGroup)
    {
      EXPECT_EQ(printed, "size: 9 radius: [1, 1, 0]\n");
    }
    k.group->hide();
  }
  EXPECT_TRUE(alerts.alerts.empty());
  for (std::size_t k = 0; k < inputs; ++k)
    EXPECT_EQ(Voxels(h.volumes[k].image), inputsBefore[k]) << h.volumes[k].name;
  EXPECT_EQ(h.bar->value(), 0.0);
  EXPECT_EQ(h.counter->value(), 0.0);
}

TEST(BasicOpConsole, AddingVolumesInDifferentPlacesOrWithoutInput2IsRefusedWithAnAlert)
{
  harness::AlertCapture alerts;
  Harness               h;
  h.Add("a", Volume({ { 5, 4, 3 } }, [](int x, int, int) { return float(x); }));
  h.Add("moved",
        Volume(
          { { 5, 4, 3 } }, [](int, int, int) { return 1.0f; }, itk::Point<double, 3>(10.0)));
  BasicOpConsole * c = h.console;
  for (Fl_Group * g : { c->m_AddGroup, c->m_MultiplyGroup })
  {
    SCOPED_TRACE(g->label());
    h.ShowGroup(g, true);
    h.Choose(0, 1, 0);
    alerts.alerts.clear();
    const Fl_Image * face = g == c->m_AddGroup ? kelvix::pictures::image_apply() : kelvix::pictures::image_apply1();
    Fl_Button *      apply = ButtonWith(g, face);
    apply->do_callback();
    ASSERT_EQ(alerts.alerts.size(), 1u);
    EXPECT_TRUE(alerts.LastContains("origins differ")) << alerts.alerts.back();

    h.Choose(0, -1, 0);
    apply->do_callback();
    ASSERT_EQ(alerts.alerts.size(), 2u);
    EXPECT_EQ(alerts.alerts.back(), "Choose the input volume in \"Input 2\"");
    EXPECT_EQ(h.volumes.size(), 2u);
    g->hide();
  }
}

// Apply leaves the group open; apply and close and close hide it and "Select input-output:", and give
// "Input 2" back except on add and multiply, which use it.
TEST(BasicOpGUI, GroupButtonsCloseTheirGroupAndGiveInput2BackToOneInputGroups)
{
  harness::AlertCapture alerts;
  Harness               h; // empty workspace: every operation stops at "Input 1" with an alert
  BasicOpConsole *      c = h.console;
  Fl_Group * const      groups[] = { c->m_AddGroup,     c->m_MultiplyGroup,     c->m_GradientGroup,
                                     c->m_RescaleGroup, c->m_RelabelImageGroup, c->m_RelabelComponentGroup,
                                     c->m_InverseGroup, c->m_ErodeGroup,        c->m_DilateGroup };
  bool                  groupShownAtAlert = true;
  alerts.onAlert = [&] {
    groupShownAtAlert = h.selectIO->visible();
    for (Fl_Group * g : groups)
      groupShownAtAlert = groupShownAtAlert || g->visible();
  };
  for (Fl_Group * g : groups)
  {
    SCOPED_TRACE(g->label());
    const bool       input2Back = g != c->m_AddGroup && g != c->m_MultiplyGroup;
    const Fl_Image * apply = g == c->m_AddGroup ? kelvix::pictures::image_apply() : kelvix::pictures::image_apply1();
    EXPECT_FALSE(g->visible());

    h.ShowGroup(g, false);
    Apply(g, apply);
    EXPECT_EQ(alerts.alerts.size(), 1u);
    EXPECT_TRUE(g->visible() && h.selectIO->visible());

    ButtonWith(g, kelvix::pictures::image_apply_close())->do_callback();
    EXPECT_EQ(alerts.alerts.size(), 2u);
    EXPECT_FALSE(groupShownAtAlert);
    EXPECT_EQ(h.op2->visible() != 0, input2Back);

    h.ShowGroup(g, false);
    ButtonWith(g, kelvix::pictures::image_Close())->do_callback();
    EXPECT_EQ(alerts.alerts.size(), 2u);
    EXPECT_FALSE(g->visible() || h.selectIO->visible());
    EXPECT_EQ(h.op2->visible() != 0, input2Back);
    alerts.alerts.clear();
  }

  // The relabel group's two spinners are there but cannot be used; the sliders carry the labels.
  int                             spinners = 0;
  std::function<void(Fl_Group *)> visit = [&](Fl_Group * g) {
    for (int i = 0; i < g->children(); ++i)
    {
      if (auto * s = dynamic_cast<Fl_Spinner *>(g->child(i)))
      {
        ++spinners;
        EXPECT_FALSE(s->active());
      }
      else if (auto * inner = g->child(i)->as_group())
        visit(inner);
    }
  };
  visit(c->m_RelabelImageGroup);
  EXPECT_EQ(spinners, 2);
}
