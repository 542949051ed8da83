// The buttons and menu items that act on workspace data, pressed where the data they need is not there:
// in a fresh window, and in a new study after the first one made what they used. Each says what it
// needs in one alert, asks for no file name and leaves the workspace as it was.
#include "DTIFixtures.h"

#include "pictures/Pictures.h"

#include <FL/Fl_Menu_Item.H>
#include <FL/Fl_Text_Buffer.H>

#include <functional>
#include <string>
#include <vector>

using namespace dtitest;

namespace
{
const std::string NoTensor = "No tensor volume selected: select one in the tensor data list";
const std::string NoScalar = "No scalar volume selected: select one in the scalar data list";
const std::string NoModel = "No model selected: select one in the model data list";
const std::string NoBundle = "No fibre bundle selected: select one in the model data list";
const std::string NoFibreColour = "No model selected: select a fibre bundle in the model data list";
const std::string NoDWI = "No DWI set in the workspace: open one with \"Open DWI...\" in the File menu";
const std::string NoDWISelected = "No DWI set selected: select one in the DWI data list";
const std::string NoGlyphSet = "No glyph set to update: press \"Do glyphs\" first";
const std::string NoRegionTable = "No region measures to save: press \"Compute\" in the ROIs group first";
const std::string NoImageName = "No file name: type the name of an image file, or choose one with \"Explore...\"";
const std::string NoTensorName = "No file name: type the name of a tensor file, or choose one with \"Explore...\"";
const std::string NoDWIName =
  "No file name: type the name of a NRRD DWI file or of a DICOM folder, or choose one with \"Explore...\"";

// The group under `root` labelled `label` (the measures sub-panel's "ROIs" and "Fibers").
Fl_Group *
Group(Fl_Group * root, const char * label)
{
  Fl_Widget * found = Find(root, label, kelvixtest::Labelled::AnyWidget);
  return found ? found->as_group() : nullptr;
}

std::size_t
WorkspaceItems(const BralokToolConsole & c)
{
  return c.m_VectorData.size() + c.m_VectorTensorData.size() + c.m_VectorModelData.size() + c.m_VectorDWIData.size();
}

// A press of the button labelled `label` under `root`, through its callback.
std::function<void()>
Button(Fl_Group * root, const char * label)
{
  return [root, label] { Press(root, label, kelvixtest::Labelled::NotGroup); };
}

// The same for a button that shows a picture and no text.
std::function<void()>
PictureButton(Fl_Group * root, Fl_Image * picture)
{
  return [root, picture] {
    Fl_Widget * button = kelvixtest::FindByPicture(root, picture);
    ASSERT_NE(button, nullptr);
    button->do_callback();
    Fl::check();
  };
}

struct Case
{
  const char *          what;
  std::function<void()> press;
  std::string           says;
};

// Presses each case, then checks that it said exactly what it needs, asked for no file name and left
// the workspace's lists as they were.
void
ExpectEachSaysWhatItNeeds(Workstation & ws, const std::vector<Case> & cases)
{
  roads::ScriptedConsole & c = *ws.console;
  ws.alerts.Take();
  for (const Case & k : cases)
  {
    SCOPED_TRACE(k.what);
    const std::size_t items = WorkspaceItems(c);
    ws.console->patterns.clear();
    ws.panelTitles.clear();
    k.press();
    EXPECT_EQ(ws.alerts.Take(), std::vector<std::string>{ k.says });
    EXPECT_TRUE(ws.console->patterns.empty()) << "a chooser asked for a name";
    EXPECT_TRUE(ws.panelTitles.empty()) << "a chooser asked for a name";
    EXPECT_EQ(WorkspaceItems(c), items);
  }
}
} // namespace

TEST(EmptyWorkspace, EveryDataButtonOfAFreshWindowSaysWhatItNeeds)
{
  Workstation              ws;
  roads::ScriptedConsole & c = *ws.console;
  TensorConsole &          dti = ws.dti();
  namespace P = kelvix::pictures;
  auto       menu = [&](const Fl_Menu_Item * item) { return [&ws, item] { ws.Menu(item); }; };
  Fl_Group * rois = Group(dti.m_MeasuresGroup, "ROIs");
  Fl_Group * fibres = Group(dti.m_MeasuresGroup, "Fibers");
  ASSERT_TRUE(rois && fibres);

  const std::vector<Case> cases = {
    // The automatic tracts, with no tract checked as in a fresh window.
    { "Normalize", Button(dti.m_TractographyAutoGroup, "Normalize"), NoTensor },
    { "Do Tract", Button(dti.m_TractographyAutoGroup, "Do Tract"), NoTensor },
    { "Auto Select", Button(dti.m_TractographyAutoGroup, "Auto Select"), NoTensor },
    { "Select Tract", Button(dti.m_TractographyAutoGroup, "Select Tract"), NoTensor },
    { "Do Connect", Button(dti.m_TractographyAutoGroup, "Do Connect"), NoTensor },
    { "Tract Logic", Button(dti.m_TractographyAutoGroup, "Tract Logic"), NoTensor },
    // Glyphs.
    { "Do glyphs", Button(dti.m_GlyphsGroup, "Do glyphs"), NoTensor },
    { "Update glyphs", Button(dti.m_GlyphsGroup, "Update glyphs"), NoGlyphSet },
    // The statistical measures: regions and fibres.
    { "Compute (ROIs)", Button(rois, "Compute"), NoTensor },
    { "Save file (ROIs)", Button(rois, "Save file"), NoRegionTable },
    { "Compute (Fibers)", Button(fibres, "Compute"), NoBundle },
    { "Save file (Fibers)", Button(fibres, "Save file"), NoBundle },
    // Fibre colours and the colour range.
    { "Set fiber color", Button(dti.m_TractographyGroup, "Set fiber color"), NoFibreColour },
    { "FA colour", Button(c.m_DTIFibersPropertiesPanel, "FA"), NoFibreColour },
    { "red", Button(c.m_DTIFibersPropertiesPanel, "red"), NoFibreColour },
    { "red swatch", PictureButton(c.m_DTIFibersPropertiesPanel, P::image_pyd_red()), NoModel },
    { "brown swatch", PictureButton(c.m_FibersPropertiesPanel, P::image_pyd_brown()), NoModel },
    { "set range", Button(c.m_DTIFibersPropertiesPanel, "set range"), NoModel },
    { "set range (3D FIBERS - Properties)", Button(c.m_FibersPropertiesPanel, "set range"), NoModel },
    // Fibre editing.
    { "Resize Fibers", Button(c.m_DTIFibersEditPanel, "Resize Fibers"), NoBundle },
    { "Remove Fibers", Button(c.m_DTIFibersEditPanel, "Remove Fibers"), NoBundle },
    { "Save Profile", Button(c.m_DTIFibersEditPanel, "Save Profile"), NoBundle },
    { "Order Fibers Axial", Button(c.m_DTIFibersEditPanel, "Order Fibers Axial"), NoBundle },
    { "Sag R", Button(c.m_DTIFibersEditPanel, "Sag R"), NoModel },
    // The scalar list.
    { "View", Button(c.m_ScalarDataPanel, "View"), NoScalar },
    { "Delete", Button(c.m_ScalarDataPanel, "Delete"), NoScalar },
    { "Rename", Button(c.m_ScalarDataPanel, "Rename"), NoScalar },
    { "View Out", Button(c.m_ScalarDataPanel, "View Out"), NoScalar },
    { "Do model", Button(c.m_ScalarDataPanel, "Do model"), NoScalar },
    // The tensor, model and DWI lists.
    { "Rename (tensors)", Button(c.m_TensorDataPanel, "Rename"), NoTensor },
    { "Delete (tensors)", Button(c.m_TensorDataPanel, "Delete"), NoTensor },
    { "Info", Button(c.m_TensorDataPanel, "Info"), NoTensor },
    { "Rename (models)", Button(c.m_ModelDataPanel, "Rename"), NoModel },
    { "Del (models)", Button(c.m_ModelDataPanel, "Del"), NoModel },
    { "View (models)", Button(c.m_ModelDataPanel, "View"), NoModel },
    { "Hide (models)", Button(c.m_ModelDataPanel, "Hide"), NoModel },
    { "Rename (DWI)", Button(c.m_DWIDataPanel, "Rename"), NoDWISelected },
    { "Get T2", Button(c.m_DWIDataPanel, "Get T2"), NoDWISelected },
    { "Estim", Button(c.m_DWIDataPanel, "Estim"), NoDWISelected },
    { "Filter", Button(c.m_DWIDataPanel, "Filter"), NoDWISelected },
    { "Get Comp", Button(c.m_DWIDataPanel, "Get Comp"), NoDWISelected },
    // Scalar maps.
    { "FA map", Button(dti.m_ScalarMagnitudesGroup, "FA"), NoTensor },
    { "Color map", Button(dti.m_ScalarMagnitudesGroup, "Color"), NoTensor },
    { "Eig 1 map", Button(dti.m_ScalarMagnitudesGroup, "Eig 1"), NoTensor },
    // The DWI menu ("Save Scalar" is with the other saves, in the file roads' tests).
    { "Filter DWI", menu(BralokToolGUI::DWIFilterDWIMenuItem), NoDWI },
    { "Estimate tensor", menu(BralokToolGUI::DWIEstimateTensorMenuItem), NoDWI },
    { "Apply tensor mask", menu(BralokToolGUI::DWIApplyMask), NoTensor },
    { "Image Info", Button(c.m_PreferencesPanel, "Image Info"), NoScalar },
  };
  ExpectEachSaysWhatItNeeds(ws, cases);
  EXPECT_EQ(WorkspaceItems(c), 0u);
  // "Do model" still brings its panel forward: the isosurface values can be set before a volume is chosen.
  EXPECT_EQ(c.m_CurrentPanel, c.m_IsosurfacePanel);

  // The file windows' read buttons without a file name: said, and the window stays for the name,
  // the configuration area as it was.
  struct FileWindow
  {
    const Fl_Menu_Item * item;
    Fl_Window *          window;
    Fl_Input *           field;
    const char *         button;
    std::string          says;
  };
  const std::vector<FileWindow> windows = {
    { BralokToolGUI::OpenMenuItem, c.m_ScalarInputWindow, c.m_InFilePageBrowser, "Ok", NoImageName },
    { BralokToolGUI::OpenTensorMenuItem, c.m_TensorInputWindow, c.m_InFilePageTensorBrowser, "Ok", NoTensorName },
    { BralokToolGUI::OpenDWIMenuItem, c.m_DWIInputWindow, c.m_InFilePageDWIBrowser, "Open and process", NoDWIName },
    { BralokToolGUI::OpenDWIMenuItem, c.m_DWIInputWindow, c.m_InFilePageDWIBrowser, "Open", NoDWIName },
  };
  for (const FileWindow & w : windows)
  {
    SCOPED_TRACE(std::string(w.item->label()) + " " + w.button);
    ws.Menu(w.item);
    w.field->value("");
    Fl_Group * const panel = c.m_CurrentPanel;
    c.patterns.clear();
    Press(w.window, w.button);
    EXPECT_EQ(ws.alerts.Take(), std::vector<std::string>{ w.says });
    EXPECT_TRUE(w.window->shown());
    EXPECT_TRUE(c.patterns.empty()) << "a chooser asked for a name";
    EXPECT_EQ(c.m_CurrentPanel, panel);
    EXPECT_EQ(WorkspaceItems(c), 0u);
    w.window->hide();
  }

  // A name whose extension tells no format, with none chosen: said, whatever format another window
  // chose last (the tensor window has just taken "dti.vtk" as a tensor VTK file).
  c.m_InFilePageTensorBrowser->value("dti.vtk");
  c.m_InFilePageTensorBrowser->do_callback();
  ASSERT_EQ(c.m_InFilePageTensorFormat->value(), 1);
  for (const FileWindow & w : { windows[0], windows[1] })
  {
    SCOPED_TRACE(std::string(w.item->label()) + " without a format");
    ws.Menu(w.item);
    Fl_Choice * format = w.window == c.m_ScalarInputWindow ? c.m_InFilePageFormat : c.m_InFilePageTensorFormat;
    format->value(0);
    w.field->value("scan.xyz");
    w.field->do_callback();
    Press(w.window, w.button);
    EXPECT_EQ(ws.alerts.Take(),
              std::vector<std::string>{
                "No file format: the name \"scan.xyz\" does not tell it; choose one in \"File Format:\"" });
    EXPECT_TRUE(w.window->shown());
    EXPECT_EQ(WorkspaceItems(c), 0u);
    w.window->hide();
  }
}

// What the buttons used goes with the study it belonged to: in the next study they ask for it again.
TEST(EmptyWorkspace, ButtonsAskAgainInTheStudyAfterTheOneThatFedThem)
{
  Workstation              ws;
  roads::ScriptedConsole & c = *ws.console;
  TensorConsole &          dti = ws.dti();
  Fl_Group *               rois = Group(dti.m_MeasuresGroup, "ROIs");
  ASSERT_NE(rois, nullptr);

  // The first study: a tensor volume, its glyphs and its region table.
  auto tensors = TensorVolume({ { 8, 8, 4 } }, [](unsigned x, unsigned, unsigned) {
    return itk::DTITensor<float>(0.002f + 0.0001f * x, 0, 0, 0.0004f, 0, 0.0004f);
  });
  roads::WriteVolume(tensors.GetPointer(), ws.dir / "first.nhdr");
  ws.Menu(BralokToolGUI::OpenTensorMenuItem);
  c.answers = { ws.dir / "first.nhdr" };
  Press(c.m_TensorInputWindow, "&Explore...");
  Press(c.m_TensorInputWindow, "Ok");
  ASSERT_EQ(roads::BrowserLines(c.m_tensordataBrowser), std::vector<std::string>{ "TENSOR_first.nhdr" });
  c.m_tensordataBrowser->value(1);
  Press(dti.m_GlyphsGroup, "Do glyphs");
  c.m_modeldataBrowser->value(1);
  Press(dti.m_GlyphsGroup, "Update glyphs");
  Press(rois, "Compute");
  ASSERT_TRUE(ws.alerts.alerts.empty()) << ws.alerts.alerts[0];
  ASSERT_GT(dti.m_ROIsBuffer->length(), 0);
  // With the tensor volume there but no scalar volume to mask it with, the mask says which it lacks.
  c.m_dataBrowser->deselect();
  ExpectEachSaysWhatItNeeds(ws,
                            { { "Apply tensor mask",
                                [&] { ws.Menu(BralokToolGUI::DWIApplyMask); },
                                "No mask selected: select the mask's scalar volume in the scalar data list" } });
  // A name field emptied after a read reads nothing, not even the file it named before.
  ExpectEachSaysWhatItNeeds(ws,
                            { { "Ok (tensor window)",
                                [&] {
                                  ws.Menu(BralokToolGUI::OpenTensorMenuItem);
                                  c.m_InFilePageTensorBrowser->value("");
                                  Press(c.m_TensorInputWindow, "Ok");
                                },
                                NoTensorName } });
  EXPECT_EQ(roads::BrowserLines(c.m_modeldataBrowser).size(), 1u); // the glyph set of this study
  c.m_TensorInputWindow->hide();

  // The second study replaces the workspace: the glyph set and the table went with the first.
  roads::WriteVolume(kelvixtest::Ramp({ { 6, 5, 4 } }).GetPointer(), ws.dir / "second.mha");
  ws.Menu(BralokToolGUI::OpenMenuItem);
  c.answers = { ws.dir / "second.mha" };
  Press(c.m_ScalarInputWindow, "&Explore...");
  Press(c.m_ScalarInputWindow, "Ok");
  ASSERT_EQ(roads::BrowserLines(c.m_dataBrowser), std::vector<std::string>{ "second.mha" });
  ASSERT_TRUE(c.m_VectorModelData.empty());
  ExpectEachSaysWhatItNeeds(ws,
                            {
                              { "Update glyphs", Button(dti.m_GlyphsGroup, "Update glyphs"), NoGlyphSet },
                              { "Do glyphs", Button(dti.m_GlyphsGroup, "Do glyphs"), NoTensor },
                              { "Save file (ROIs)", Button(rois, "Save file"), NoRegionTable },
                            });
}
