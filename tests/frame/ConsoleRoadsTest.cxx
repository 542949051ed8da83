// The file roads walked as a user walks them, with the main window on screen: a menu command opens an
// input window, the file is chosen with "Explore..." or typed, the format is detected or picked, a
// button starts the load, and the result is looked for in its browser, in the choices and on screen.
#include "ConsoleFilesFixtures.h"
#include "../testing/PanelWidgets.h"

#include <FL/Fl_Button.H>
#include <FL/Fl_Menu_Item.H>
#include <FL/fl_draw.H>
#include <vtkActorCollection.h>
#include <vtkImageData.h>
#include <vtkImagePlaneWidget.h>
#include <vtkNew.h>
#include <vtkPolyDataWriter.h>
#include <vtkRenderer.h>
#include <vtkSphereSource.h>

#include <algorithm>
#include <memory>

using namespace roads;
using AuxViewer = BralokToolConsole::AuxViewerType;


namespace
{
using kelvixtest::Find;
using kelvixtest::Press;

// Types into a text field as the keyboard does: every change runs the field's callback.
void
Type(Fl_Input * field, const std::string & text)
{
  field->value("");
  std::string typed;
  for (char c : text)
  {
    typed += c;
    field->value(typed.c_str());
    field->do_callback();
  }
}

void
Pick(Fl_Choice * choice, const std::string & label)
{
  const int row = choice->find_index(label.c_str());
  ASSERT_GE(row, 0) << label;
  choice->value(row);
  choice->do_callback();
}

// Grey levels of the viewer's area as drawn on screen (the window manager's copy of the window).
std::vector<unsigned char>
ScreenLevels(Fl_Window * window, Fl_Widget * area)
{
  Fl::flush();
  Fl::check();
  window->make_current();
  const int                  w = area->w();
  const int                  h = area->h();
  std::vector<unsigned char> rgb(static_cast<std::size_t>(3 * w * h));
  fl_read_image(rgb.data(), area->x(), area->y(), w, h, 0);
  std::vector<unsigned char> grey(static_cast<std::size_t>(w * h));
  for (std::size_t p = 0; p < grey.size(); ++p)
    grey[p] = rgb[3 * p + 1];
  return grey;
}

std::size_t
DistinctLevels(const std::vector<unsigned char> & pixels)
{
  std::vector<bool> seen(256, false);
  for (unsigned char p : pixels)
    seen[p] = true;
  return static_cast<std::size_t>(std::count(seen.begin(), seen.end(), true));
}

struct Workstation
{
  ScratchDir                       dir;
  AlertCapture                     alerts;
  std::unique_ptr<ScriptedConsole> console = std::make_unique<ScriptedConsole>();
  Workstation()
  {
    console->Show();
    Fl::check();
  }
  ~Workstation()
  {
    console->m_MainWindow->hide();
    Fl::check();
  }
  void
  Menu(const Fl_Menu_Item * item)
  {
    ASSERT_TRUE(item->active()) << item->label();
    console->BralokToolMainMenu->picked(item);
    Fl::check();
  }
};
} // namespace

TEST(ConsoleRoads, ScalarVolumeFromExploreToScreenAndBackToDisk)
{
  Workstation            ws;
  ScriptedConsole &      c = *ws.console;
  itk::Vector<double, 3> spacing;
  spacing[0] = 0.8;
  spacing[1] = 0.8;
  spacing[2] = 2;
  itk::Point<double, 3> origin;
  origin[0] = -5;
  origin[1] = 3;
  origin[2] = 1;
  auto scan = Ramp({ { 40, 30, 5 } }, spacing, origin);
  WriteVolume(scan.GetPointer(), ws.dir / "scan.mha");

  const auto blank = ScreenLevels(c.m_MainWindow, c.m_ImageViewer[1]);
  ws.Menu(BralokToolGUI::OpenMenuItem);
  ASSERT_TRUE(c.m_ScalarInputWindow->shown());
  c.m_InputImage2->setonly();
  c.m_InputImage2->do_callback();
  c.answers = { ws.dir / "scan.mha" };
  Press(c.m_ScalarInputWindow, "&Explore...");
  EXPECT_STREQ(c.m_InFilePageBrowser->value(), (ws.dir / "scan.mha").c_str());
  EXPECT_STREQ(c.m_InFilePageFormat->text(), "MetaHeader");
  Press(c.m_ScalarInputWindow, "Ok");
  EXPECT_FALSE(c.m_ScalarInputWindow->shown());
  EXPECT_TRUE(ws.alerts.alerts.empty()) << ws.alerts.alerts[0];

  EXPECT_EQ(BrowserLines(c.m_dataBrowser), std::vector<std::string>{ "scan.mha" });
  EXPECT_EQ(ChoiceItems(c.m_Op1), std::vector<std::string>{ "scan.mha" });
  EXPECT_EQ(ChoiceItems(c.m_Destino), (std::vector<std::string>{ "New", "scan.mha" }));
  EXPECT_EQ(c.m_ImageViewer[1]->GetInputImage().GetPointer(), c.m_VectorData[0].image.GetPointer());
  const auto shown = ScreenLevels(c.m_MainWindow, c.m_ImageViewer[1]);
  EXPECT_GT(DistinctLevels(shown), 10u);
  EXPECT_NE(shown, blank);
  ExpectSameVolume(scan.GetPointer(), c.m_VectorData[0].image.GetPointer());

  // "Save Scalar" with the line selected, then the file opens again with the same voxels and geometry.
  c.m_dataBrowser->value(1);
  c.answers = { ws.dir / "saved.nrrd" };
  ws.Menu(BralokToolGUI::SaveMenuItem);
  ws.Menu(BralokToolGUI::OpenMenuItem);
  Type(c.m_InFilePageBrowser, ws.dir / "saved.nrrd");
  EXPECT_STREQ(c.m_InFilePageFormat->text(), "Nrrd");
  Press(c.m_ScalarInputWindow, "Ok");
  EXPECT_EQ(BrowserLines(c.m_dataBrowser), std::vector<std::string>{ "saved.nrrd" });
  ExpectSameVolume(scan.GetPointer(), c.m_VectorData[0].image.GetPointer());

  // "Axial" in the 3-D panel shows a slice of the selected volume in the 3-D view.
  c.m_dataBrowser->value(1);
  c.m_AxialToggle->value(1);
  c.m_AxialToggle->do_callback();
  auto * axial = vtkImageData::SafeDownCast(c.m_Viewer3D->m_SliceWidgetZ->GetInput());
  ASSERT_NE(axial, nullptr);
  EXPECT_EQ(axial->GetNumberOfPoints(), 40 * 30 * 5);
  EXPECT_EQ(axial->GetOrigin()[0], -5.0);

  // "View Out" opens the auxiliary window "Aux 0" with the selected volume.
  c.m_dataBrowser->value(1);
  Press(c.m_ScalarDataPanel, "View Out");
  ASSERT_EQ(c.auxViewerCount, 1u);
  EXPECT_TRUE(c.auxViewers[0]->viewerWindow->shown());
  EXPECT_STREQ(c.auxViewers[0]->viewerWindow->label(), "Aux 0");
  EXPECT_EQ(c.auxViewers[0]->GetSliceViewPointer()->GetInputImage().GetPointer(), c.m_VectorData[0].image.GetPointer());
  // Its orientation choice and clicked-points list work on its own view.
  AuxViewer & aux = *c.auxViewers[0];
  Pick(aux.orientationChoice, "Y");
  EXPECT_EQ(aux.GetSliceViewPointer()->m_Orientation, 1u);
  auto & points = aux.GetSliceViewPointer()->m_ClickedPoints;
  points.push_front(ClickedPoint(10.7f, 3.2f, 5.9f, 42, 0)); // the view keeps its newest point first
  points.push_front(ClickedPoint(1, 2, 3, 0.5, 0));
  Press(aux.pointsWindow, "Update");
  ASSERT_EQ(aux.pointsBrowser->size(), 2);
  EXPECT_STREQ(aux.pointsBrowser->text(1), " 10   3   5 42.000000");
  EXPECT_STREQ(aux.pointsBrowser->text(2), "  1   2   3 0.500000");
  aux.Hide();
  EXPECT_TRUE(ws.alerts.alerts.empty()) << ws.alerts.alerts[0];
}

TEST(ConsoleRoads, PickedFormatAndRawParametersAndAFailedLoad)
{
  Workstation       ws;
  ScriptedConsole & c = *ws.console;
  auto              scan = Ramp({ { 12, 10, 3 } });
  WriteVolume(scan.GetPointer(), ws.dir / "scan.nrrd");
  std::filesystem::rename(ws.dir / "scan.nrrd", ws.dir / "scan.dat");

  // An unknown extension: the user picks "Nrrd" by hand.
  ws.Menu(BralokToolGUI::OpenMenuItem);
  Type(c.m_InFilePageBrowser, ws.dir / "scan.dat");
  Pick(c.m_InFilePageFormat, "Nrrd");
  Press(c.m_ScalarInputWindow, "Ok");
  ASSERT_EQ(BrowserLines(c.m_dataBrowser), std::vector<std::string>{ "scan.dat" });

  // A raw file of 12 x 10 x 3 little-endian shorts behind a 64-byte header.
  std::string bytes(64, 'x');
  for (std::size_t k = 0; k < scan->GetLargestPossibleRegion().GetNumberOfPixels(); ++k)
  {
    const auto v = static_cast<short>(scan->GetBufferPointer()[k]);
    bytes += static_cast<char>(v & 0xff);
    bytes += static_cast<char>((v >> 8) & 0xff);
  }
  WriteFile(ws.dir / "scan.raw", bytes);
  ws.Menu(BralokToolGUI::OpenMenuItem);
  c.answers = { ws.dir / "scan.raw" };
  Press(c.m_ScalarInputWindow, "&Explore...");
  EXPECT_STREQ(c.m_InFilePageFormat->text(), "Raw");
  Press(c.m_ScalarInputWindow, "Ok");
  ASSERT_TRUE(c.m_RawParametersWindow->shown());
  c.m_RawDimX->value(12);
  c.m_RawDimY->value(10);
  c.m_RawDimZ->value(3);
  c.m_RawSpacingZ->value(3);
  Pick(c.m_InPixelType, "SHORT");
  Pick(c.m_InByteOrder, "Little Endian");
  Press(c.m_RawParametersWindow, "Ok");
  EXPECT_FALSE(c.m_RawParametersWindow->shown());
  ASSERT_EQ(BrowserLines(c.m_dataBrowser), std::vector<std::string>{ "scan.raw" });
  const ScalarImageType * raw = c.m_VectorData[0].image;
  EXPECT_EQ(raw->GetSpacing()[2], 3.0);
  EXPECT_EQ(raw->GetPixel({ { 11, 9, 2 } }), scan->GetPixel({ { 11, 9, 2 } }));
  EXPECT_EQ(c.m_ImageViewer[0]->GetInputImage().GetPointer(), raw);
  EXPECT_TRUE(ws.alerts.alerts.empty()) << ws.alerts.alerts[0];

  // A file that is not what its name says: one alert, and the raw volume stays on screen.
  WriteFile(ws.dir / "broken.png", "GIF89a, not a PNG");
  ws.Menu(BralokToolGUI::OpenMenuItem);
  Type(c.m_InFilePageBrowser, ws.dir / "broken.png");
  Press(c.m_ScalarInputWindow, "Ok");
  EXPECT_EQ(ws.alerts.alerts.size(), 1u);
  EXPECT_EQ(BrowserLines(c.m_dataBrowser), std::vector<std::string>{ "scan.raw" });
  EXPECT_EQ(c.m_ImageViewer[0]->GetInputImage().GetPointer(), raw);
}

TEST(ConsoleRoads, TensorAndDWIWindowsFillTheirBrowsers)
{
  Workstation       ws;
  ScriptedConsole & c = *ws.console;
  // A tensor file as another tool would write it: the toolkit's symmetric tensors as legacy VTK.
  using SymImage = itk::Image<itk::SymmetricSecondRankTensor<float, 3>, 3>;
  auto sym = SymImage::New();
  sym->SetRegions(itk::Size<3>{ { 6, 5, 4 } });
  sym->Allocate();
  itk::SymmetricSecondRankTensor<float, 3> t;
  t.Fill(0);
  t(0, 0) = 3;
  t(1, 1) = 1;
  t(2, 2) = 1;
  sym->FillBuffer(t);
  WriteVolume(sym.GetPointer(), ws.dir / "dti.vtk");

  ws.Menu(BralokToolGUI::OpenTensorMenuItem);
  ASSERT_TRUE(c.m_TensorInputWindow->shown());
  c.answers = { ws.dir / "dti.vtk" };
  Press(c.m_TensorInputWindow, "&Explore...");
  EXPECT_STREQ(c.m_InFilePageTensorFormat->text(), "TensorVTK");
  Press(c.m_TensorInputWindow, "Ok");
  EXPECT_TRUE(ws.alerts.alerts.empty()) << ws.alerts.alerts[0];
  EXPECT_EQ(BrowserLines(c.m_tensordataBrowser), std::vector<std::string>{ "TENSOR_dti.vtk" });
  EXPECT_EQ(BrowserLines(c.m_dataBrowser), std::vector<std::string>{ "dti.vtk_FA" });
  EXPECT_EQ(ChoiceItems(c.m_Op2), std::vector<std::string>{ "dti.vtk_FA" });
  // FA of diag(3, 1, 1) is sqrt(3/2) |(4/3, -2/3, -2/3)| / |(3, 1, 1)| = 0.603023.
  EXPECT_NEAR(c.m_VectorData[0].image->GetPixel({ { 2, 2, 2 } }), 0.603023, 1e-5);
  EXPECT_EQ(c.m_ImageViewer[0]->GetInputImage().GetPointer(), c.m_VectorData[0].image.GetPointer());

  // A DWI set: its browser gets "DWI", and the tensor and FA are cleared away.
  const std::string header = "NRRD0005\ntype: float\ndimension: 4\nsizes: 2 2 1 7\n"
                             "kinds: domain domain domain list\nencoding: raw\nendian: little\n"
                             "DWMRI_b-value:=800\nDWMRI_gradient_0000:= 0 0 0\nDWMRI_gradient_0001:= 1 0 0\n"
                             "DWMRI_gradient_0002:= 0 1 0\nDWMRI_gradient_0003:= 0 0 1\n"
                             "DWMRI_gradient_0004:= 0.6 0.8 0\nDWMRI_gradient_0005:= 0 0.6 0.8\n"
                             "DWMRI_gradient_0006:= 0.8 0 0.6\n\n";
  WriteFile(ws.dir / "dwi.nhdr", header + std::string(2 * 2 * 7 * 4, '\0'));
  // A refused load changes nothing: not the workspace, nor the configuration panel shown.
  ws.Menu(BralokToolGUI::PreferencesMenuItem);
  ASSERT_EQ(c.m_CurrentPanel, c.m_PreferencesPanel);
  ws.Menu(BralokToolGUI::OpenDWIMenuItem);
  Type(c.m_InFilePageDWIBrowser, ws.dir / "missing.nhdr");
  Press(c.m_DWIInputWindow, "Open");
  EXPECT_EQ(c.m_CurrentPanel, c.m_PreferencesPanel);
  EXPECT_TRUE(c.m_PreferencesPanel->visible());
  EXPECT_FALSE(c.m_TensorConsole->m_TractographyGroup->visible());
  ASSERT_EQ(ws.alerts.alerts.size(), 1u);
  EXPECT_EQ(ws.alerts.alerts[0], "File not found: " + ws.dir / "missing.nhdr");
  ws.alerts.alerts.clear();
  // What the field shows is what is opened: not the name a cancelled "Explore..." or another window's
  // chooser left behind.
  ws.Menu(BralokToolGUI::OpenDWIMenuItem);
  c.answers = { "" };
  Press(c.m_DWIInputWindow, "&Explore...");
  EXPECT_STREQ(c.m_InFilePageDWIBrowser->value(), (ws.dir / "missing.nhdr").c_str());
  c.currentFileName = ws.dir / "dti.vtk";
  Press(c.m_DWIInputWindow, "Open");
  EXPECT_EQ(ws.alerts.Take(), std::vector<std::string>{ "File not found: " + ws.dir / "missing.nhdr" });
  EXPECT_EQ(BrowserLines(c.m_tensordataBrowser), std::vector<std::string>{ "TENSOR_dti.vtk" });
  ws.Menu(BralokToolGUI::OpenDWIMenuItem);
  ASSERT_TRUE(c.m_DWIInputWindow->shown());
  c.answers = { ws.dir / "dwi.nhdr" };
  Press(c.m_DWIInputWindow, "&Explore...");
  EXPECT_STREQ(c.m_InFilePageDWIBrowser->value(), (ws.dir / "dwi.nhdr").c_str());
  Press(c.m_DWIInputWindow, "Open");
  EXPECT_TRUE(ws.alerts.alerts.empty()) << ws.alerts.alerts[0];
  EXPECT_EQ(BrowserLines(c.m_DWIdataBrowser), std::vector<std::string>{ "DWI" });
  // A load that succeeds brings the tractography panel forward.
  EXPECT_EQ(c.m_CurrentPanel, c.m_TensorConsole->m_TractographyGroup);
  EXPECT_FALSE(c.m_PreferencesPanel->visible());
  EXPECT_EQ(c.m_DWIdataBrowser->size(), 1);
  EXPECT_EQ(c.m_tensordataBrowser->size(), 0);
  EXPECT_EQ(c.m_dataBrowser->size(), 0);
  EXPECT_TRUE(ChoiceItems(c.m_Op1).empty());

  // "Save DWI data" writes a header and data file that the same window opens again.
  c.m_DWIdataBrowser->value(1);
  c.answers = { ws.dir / "copy" };
  ws.Menu(BralokToolGUI::SaveDWIMenuItem);
  EXPECT_TRUE(std::filesystem::exists(ws.dir / "copy.raw"));
  ws.Menu(BralokToolGUI::OpenDWIMenuItem);
  c.answers = { ws.dir / "copy.nhdr" };
  Press(c.m_DWIInputWindow, "&Explore...");
  Press(c.m_DWIInputWindow, "Open");
  EXPECT_TRUE(ws.alerts.alerts.empty()) << ws.alerts.alerts[0];
  EXPECT_EQ(c.m_DWIdataBrowser->size(), 2);
}

TEST(ConsoleRoads, ModelsAndFibresFromTheFileMenuAppearInTheScene)
{
  Workstation               ws;
  ScriptedConsole &         c = *ws.console;
  vtkNew<vtkSphereSource>   sphere;
  vtkNew<vtkPolyDataWriter> writer;
  writer->SetInputConnection(sphere->GetOutputPort());
  writer->SetFileName((ws.dir / "kidney.vtk").c_str());
  writer->Write();
  vtkRenderer * scene = c.m_Viewer3D->GetDefaultRenderer();

  c.answers = { ws.dir / "kidney.vtk" };
  ws.Menu(BralokToolGUI::OpenModelMenuItem);
  EXPECT_EQ(BrowserLines(c.m_modeldataBrowser), std::vector<std::string>{ "kidney.vtk" });
  EXPECT_EQ(scene->GetActors()->GetNumberOfItems(), 1);

  // A fibre file that does not exist: an alert, and no empty model in the list.
  c.answers = { ws.dir / "tracts.vtk" };
  ws.Menu(BralokToolGUI::OpenFibersMenuItem);
  EXPECT_EQ(ws.alerts.alerts.size(), 1u);
  EXPECT_EQ(c.m_modeldataBrowser->size(), 1);

  // "Save Model" then "Open fibers..." of the saved file.
  c.m_modeldataBrowser->value(1);
  c.answers = { ws.dir / "saved.vtk", ws.dir / "saved.vtk" };
  ws.Menu(BralokToolGUI::SaveModelMenuItem);
  ws.Menu(BralokToolGUI::OpenFibersMenuItem);
  EXPECT_EQ(BrowserLines(c.m_modeldataBrowser), (std::vector<std::string>{ "kidney.vtk", "saved.vtk" }));
  EXPECT_EQ(c.m_VectorModelData[1].polyData->GetNumberOfPoints(), sphere->GetOutput()->GetNumberOfPoints());
  EXPECT_EQ(scene->GetActors()->GetNumberOfItems(), 2);

  // "Del" in the model panel takes the selected model out of the list and the scene.
  c.m_modeldataBrowser->value(1);
  Press(c.m_ModelDataPanel, "Del");
  EXPECT_EQ(BrowserLines(c.m_modeldataBrowser), std::vector<std::string>{ "saved.vtk" });
  EXPECT_EQ(scene->GetActors()->GetNumberOfItems(), 1);
  EXPECT_EQ(ws.alerts.alerts.size(), 1u);
}
