// Glyph sets made, restyled, sliced, filtered, deleted and filmed from the DTI panel's glyph sub-panel,
// with the main window on screen in the 3-D layout.
#include "DTIFixtures.h"

#include "glyphs/DTSqGlyph.h"
#include "glyphs/GlyphProperties.h"
#include "view3d/GlyphCalculation.h"
#include "view3d/PlaneWidget.h"

#include <FL/Fl.H>
#include <FL/Fl_Image_Surface.H>
#include <FL/Fl_Spinner.H>
#include <vtkActor.h>
#include <vtkActorCollection.h>
#include <vtkCommand.h>
#include <vtkImageData.h>
#include <vtkNew.h>
#include <vtkPNGReader.h>
#include <vtkPolyData.h>
#include <vtkPolyDataAlgorithm.h>
#include <vtkRenderWindow.h>
#include <vtkRenderer.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

using namespace dtitest;

namespace
{
// 16 x 16 x 8 voxels of spacing 2: linear tensors along x whose largest eigenvalue grows with x,
// 0.01 (1 + x / 2), across 0.01: FA grows from 0 at x = 0.
double
LargestEigenvalue(unsigned x)
{
  return 0.01 * (1.0 + 0.5 * x);
}

TensorImageType::Pointer
Linear()
{
  return TensorVolume({ { 16, 16, 8 } }, [](unsigned x, unsigned, unsigned) {
    return itk::DTITensor<float>(static_cast<float>(LargestEigenvalue(x)), 0, 0, 0.01f, 0, 0.01f);
  });
}

// The widget drawn as on screen, grey levels, top row first.
std::vector<int>
Grey(Fl_Widget * w)
{
  Fl_Image_Surface surface(w->w(), w->h());
  surface.set_current();
  surface.draw(w);
  std::unique_ptr<Fl_RGB_Image> image(surface.image());
  Fl_Display_Device::display_device()->set_current();
  std::vector<int> grey;
  const auto *     data = reinterpret_cast<const unsigned char *>(image->data()[0]);
  for (int i = 0; i < image->w() * image->h(); ++i)
    grey.push_back((data[i * image->d()] + data[i * image->d() + 1] + data[i * image->d() + 2]) / 3);
  return grey;
}

// Pixels that the widget's label changes by more than 96 grey levels: the strokes of a label that
// stands out from its box (none for black text on a black box).
int
LabelPixels(Fl_Widget * w)
{
  const std::vector<int> with = Grey(w);
  const std::string      label = w->label();
  w->label("");
  const std::vector<int> without = Grey(w);
  w->copy_label(label.c_str());
  int n = 0;
  for (std::size_t i = 0; i < with.size() && i < without.size(); ++i)
    n += std::abs(with[i] - without[i]) > 96;
  return n;
}

struct Extent
{
  double    lo[3] = { 1e30, 1e30, 1e30 };
  double    hi[3] = { -1e30, -1e30, -1e30 };
  vtkIdType points = 0;
  double
  size(int axis) const
  {
    return hi[axis] - lo[axis];
  }
  double
  centre(int axis) const
  {
    return 0.5 * (hi[axis] + lo[axis]);
  }
};

// The extent of the glyph points within `radius` of (x, y) across the plane (any z), or of all of them.
Extent
Measure(vtkPolyData * glyphs, double x = 0, double y = 0, double radius = -1)
{
  Extent e;
  for (vtkIdType i = 0; i < glyphs->GetNumberOfPoints(); ++i)
  {
    double p[3];
    glyphs->GetPoint(i, p);
    if (radius > 0 && (std::fabs(p[0] - x) > radius || std::fabs(p[1] - y) > radius))
      continue;
    ++e.points;
    for (int a = 0; a < 3; ++a)
      e.lo[a] = std::min(e.lo[a], p[a]), e.hi[a] = std::max(e.hi[a], p[a]);
  }
  return e;
}

bool
InScene(BralokToolConsole & c, vtkActor * actor)
{
  vtkActorCollection * actors = c.m_Viewer3D->GetDefaultRenderer()->GetActors();
  actors->InitTraversal();
  while (vtkActor * a = actors->GetNextActor())
    if (a == actor)
      return true;
  return false;
}

struct GlyphStation : Workstation
{
  Fl_Group * panel = nullptr;
  GlyphStation()
  {
    console->ViewMode3D();
    Fl::check();
    console->AppendTensor(Linear(), "T");
    console->m_tensordataBrowser->value(1);
    Menu(BralokToolGUI::DTIGlyphsMenuItem);
    panel = dti().m_GlyphsGroup;
  }
  vtkPolyData *
  Glyphs()
  {
    return dti().glyphCalculation->GetPolyData();
  }
};
} // namespace

TEST(ConsoleDTIGlyphs, GlyphSetOnTheAxialPlaneFollowsTheSlidersAndThePlane)
{
  GlyphStation             ws;
  roads::ScriptedConsole & c = *ws.console;
  ASSERT_TRUE(ws.panel->visible());
  Press(ws.panel, "Do glyphs");
  ASSERT_TRUE(ws.alerts.alerts.empty()) << ws.alerts.alerts[0];

  ASSERT_EQ(c.m_VectorModelData.size(), 1u);
  const DataModelElementType & model = c.m_VectorModelData[0];
  EXPECT_EQ(model.name, "Glyph_0_T");
  EXPECT_EQ(model.kind, MODEL_GLYPHS);
  EXPECT_EQ(model.objectIndex, ws.dti().glyphCalculation->GetModelIdentifier());
  EXPECT_TRUE(InScene(c, model.actor));
  EXPECT_EQ(roads::BrowserLines(c.m_modeldataBrowser), std::vector<std::string>{ "Glyph_0_T" });

  // One glyph per voxel of the axial plane through the middle (z = 7 of 0..14).
  Extent all = Measure(ws.Glyphs());
  ASSERT_GT(all.points, 0);
  EXPECT_NEAR(all.centre(2), 7.0, 0.5);
  EXPECT_LT(all.size(2), 2.0);
  EXPECT_GT(all.size(0), 28.0);

  // The "Axial" slider: its range follows the glyph data (0 .. 7), and the plane goes to slice 2.
  ws.dti().m_GlyphSliceAxial->value(2);
  ws.dti().m_GlyphSliceAxial->do_callback();
  EXPECT_EQ(ws.dti().m_GlyphSliceAxial->maximum(), 7.0);
  EXPECT_EQ(ws.dti().m_GlyphSliceCoronal->maximum(), 15.0);
  EXPECT_EQ(ws.dti().m_GlyphSliceSagital->maximum(), 15.0);
  EXPECT_NEAR(Measure(ws.Glyphs()).centre(2), 4.0, 0.5);

  // Dragging the plane (here: moving its centre) replaces the glyphs of the plane.
  PlaneWidget * plane = ws.dti().glyphCalculation->GetPlaneWidget();
  double        centre[3];
  plane->GetCenter(centre);
  plane->SetCenter(centre[0], centre[1], 10.0);
  plane->UpdatePlacement();
  EXPECT_NEAR(Measure(ws.Glyphs()).centre(2), 10.0, 0.5);
}

TEST(ConsoleDTIGlyphs, UpdateRestylesTheSetShapesFollowTheTensorAndTheFilterKeepsItsWindow)
{
  GlyphStation             ws;
  roads::ScriptedConsole & c = *ws.console;
  TensorConsole &          dti = ws.dti();
  Press(ws.panel, "Do glyphs");

  // Ellipsoids scaled by the square roots of the eigenvalues: longer along x than across.
  Press(ws.panel, "+");
  EXPECT_TRUE(dti.m_GlyphAdvancedGroup->visible());
  EXPECT_FALSE(dti.m_GlyphColorGroup->visible());
  // The way back is readable: "Return" stands out from its button.
  Fl_Widget * back = kelvixtest::Find(dti.m_GlyphAdvancedGroup, "Return");
  ASSERT_NE(back, nullptr);
  EXPECT_GT(LabelPixels(back), 20);
  dti.m_GlyphScaleMode->value(3);
  Press(dti.m_GlyphAdvancedGroup, "Return");
  EXPECT_TRUE(dti.m_GlyphColorGroup->visible());
  dti.m_GlyphShape->value(2);
  // One glyph on every voxel of the plane: the widget's resolution is the volume's, 15 x 15.
  dti.m_GlyphSetWidgetRes->value(1);
  dti.m_GlyphWidgetRes0->value(15);
  dti.m_GlyphWidgetRes1->value(15);
  Press(dti.colortypeG[8]->parent(), "Dzz");
  dti.m_GlyphMaxScale->value(-2);
  Press(ws.panel, "Update glyphs");
  dti.m_GlyphMaxScale->value(2);
  EXPECT_EQ(c.m_VectorModelData.size(), 1u); // restyled, no new model
  const GlyphProperties * p = dti.glyphCalculation->GetProperty();
  EXPECT_EQ(p->m_ColorMode, 11);
  EXPECT_EQ(p->m_SourceType, 2);
  EXPECT_EQ(p->m_ScaleMode, 3);
  EXPECT_NEAR(p->m_MaxScale, std::exp(-2.0), 1e-6);
  Press(ws.panel, "Update glyphs");
  // The voxel x = 10: sqrt(0.06) along x, sqrt(0.01) across (a sphere of diameter 1, scaled); the
  // coarse sphere's vertices reach its axes only across.
  Extent one = Measure(ws.Glyphs(), 20.0, 16.0, 0.9);
  ASSERT_GT(one.points, 0);
  EXPECT_NEAR(one.size(1), std::sqrt(0.01), 0.01);
  EXPECT_GT(one.size(0), 2.0 * one.size(1));
  EXPECT_GT(one.size(0), 1.4 * Measure(ws.Glyphs(), 4.0, 16.0, 0.9).size(0)); // follows the eigenvalue

  // A superquadric of a linear tensor: the superquadric filter, a glyph long along x.
  dti.m_GlyphShape->value(5);
  Press(ws.panel, "Update glyphs");
  EXPECT_STREQ(dti.glyphCalculation->GetPipeline().GetActiveFilter()->GetClassName(), "DTSqGlyph");
  one = Measure(ws.Glyphs(), 20.0, 16.0, 0.9);
  ASSERT_GT(one.points, 0);
  EXPECT_GT(one.size(0), 1.8 * one.size(1));

  // The invariant filter: with FA about that of x = 8, only the columns x = 7 .. 10 keep their glyphs
  // (window of 0.1 around the threshold).
  dti.m_GlyphShape->value(2);
  dti.m_GlyphFilterOnOff->value(1);
  Press(ws.panel, "Update glyphs");
  const double fa8 = FractionalAnisotropy(LargestEigenvalue(8), 0.01, 0.01);
  dti.m_GlyphFilterThresholdValue->value(fa8);
  dti.m_GlyphFilterThresholdValue->do_callback();
  const Extent kept = Measure(ws.Glyphs());
  ASSERT_GT(kept.points, 0);
  EXPECT_GT(kept.lo[0], 2 * 7 - 1.0);
  EXPECT_LT(kept.hi[0], 2 * 10 + 1.0);
  EXPECT_LT(kept.lo[0], 2 * 7 + 0.5);
  EXPECT_GT(kept.hi[0], 2 * 10 - 0.5);
  EXPECT_TRUE(ws.alerts.alerts.empty());
}

TEST(ConsoleDTIGlyphs, OnlyTheNewestSetAnswersAndDeletingItReleasesItsPlane)
{
  GlyphStation             ws;
  roads::ScriptedConsole & c = *ws.console;
  TensorConsole &          dti = ws.dti();
  Press(ws.panel, "Do glyphs");
  vtkActor *                   firstActor = c.m_VectorModelData[0].actor;
  vtkSmartPointer<PlaneWidget> firstPlane = dti.glyphCalculation->GetPlaneWidget(); // outlives its set
  Press(ws.panel, "Do glyphs");
  ASSERT_EQ(roads::BrowserLines(c.m_modeldataBrowser), (std::vector<std::string>{ "Glyph_0_T", "Glyph_1_T" }));
  EXPECT_TRUE(InScene(c, firstActor)); // the older set stays in the scene
  EXPECT_FALSE(firstPlane->GetEnabled());

  // With the older set selected, the slider and "Update glyphs" leave the current set alone, and
  // "Update glyphs" says which set to select.
  const Extent before = Measure(ws.Glyphs());
  c.m_modeldataBrowser->value(1);
  dti.m_GlyphSliceAxial->value(1);
  dti.m_GlyphSliceAxial->do_callback();
  dti.m_GlyphShape->value(2);
  Press(ws.panel, "Update glyphs");
  EXPECT_NEAR(Measure(ws.Glyphs()).centre(2), before.centre(2), 1e-9);
  EXPECT_EQ(dti.glyphCalculation->GetProperty()->m_SourceType, 0);
  EXPECT_EQ(ws.alerts.Take(),
            std::vector<std::string>{ "The glyph set made last is not selected: select it in the model data list" });

  // Deleting the current set: its plane lets go of the mouse before the model goes.
  c.m_modeldataBrowser->value(2);
  PlaneWidget * plane = dti.glyphCalculation->GetPlaneWidget();
  ASSERT_TRUE(plane->GetEnabled());
  c.m_tipoProcesado->value(2);
  c.m_tipoProcesado->do_callback();
  Press(c.m_ModelDataPanel, "Del");
  EXPECT_EQ(roads::BrowserLines(c.m_modeldataBrowser), std::vector<std::string>{ "Glyph_0_T" });
  EXPECT_FALSE(plane->GetEnabled());
  EXPECT_FALSE(plane->HasObserver(vtkCommand::InteractionEvent));
  EXPECT_TRUE(ws.alerts.alerts.empty());
}

TEST(ConsoleDTIGlyphs, FrameSeriesWritesPicturesOfTheViewsSizeAndACancelWritesNone)
{
  GlyphStation             ws;
  roads::ScriptedConsole & c = *ws.console;
  TensorConsole &          dti = ws.dti();
  dti.m_GlyphAnimate->value(1);
  dti.m_GlyphAnimateFrames->value(3);

  // Cancelled: the new set joins the model list, without glyphs, and nothing is written.
  Press(ws.panel, "Do glyphs");
  ASSERT_EQ(ws.panelTitles, std::vector<std::string>{ "Image Filename" });
  EXPECT_EQ(c.m_VectorModelData.size(), 1u);
  EXPECT_EQ(ws.Glyphs()->GetNumberOfPoints(), 0);

  // Frames are pictures of what the view drew: let it draw once (a loaded X server maps it late).
  vtkRenderWindow * view = c.m_Viewer3D->GetRenderWindow();
  const auto        deadline = std::chrono::steady_clock::now() + std::chrono::seconds(300);
  while (view->GetNeverRendered() && std::chrono::steady_clock::now() < deadline)
  {
    c.m_Viewer3D->redraw();
    Fl::wait(0.01);
  }
  ASSERT_FALSE(view->GetNeverRendered());
  ws.panelAnswers = { ws.dir / "frame" };
  Press(ws.panel, "Update glyphs");
  ASSERT_TRUE(ws.alerts.alerts.empty()) << ws.alerts.alerts[0];
  EXPECT_GT(ws.Glyphs()->GetNumberOfPoints(), 0);
  for (int i = 0; i < 3; ++i)
  {
    const std::string name = ws.dir / ("frame_" + std::to_string(i));
    ASSERT_TRUE(std::filesystem::exists(name)) << name;
    vtkNew<vtkPNGReader> reader;
    reader->SetFileName(name.c_str());
    reader->Update();
    int d[3];
    reader->GetOutput()->GetDimensions(d);
    EXPECT_EQ(d[0], c.m_Viewer3D->w());
    EXPECT_EQ(d[1], c.m_Viewer3D->h());
  }
  EXPECT_FALSE(std::filesystem::exists(ws.dir / "frame_3"));
}
