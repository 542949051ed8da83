// The controller's DWI and tensor file roads, called as the main window's callbacks call them: DWI sets
// into the DWI list and back to NRRD, tensor volumes with their FA maps through both tensor roads, each
// file window reading in the format it shows, and failures that leave the workspace as it was.
#include "ConsoleFilesFixtures.h"
#include "../testing/PanelWidgets.h"

#include <itkImageRegionIteratorWithIndex.h>

#include <iterator>

using namespace roads;

namespace
{
// An attached-data DWI NRRD of 2 x 1 x 1 voxels: one baseline and six directions.
void
WriteDWI(const std::string & path)
{
  std::string        text = "NRRD0005\ntype: float\ndimension: 4\nsizes: 2 1 1 7\nkinds: domain domain domain list\n"
                            "encoding: raw\nendian: little\nmodality:=DWMRI\nDWMRI_b-value:=1000\n"
                            "DWMRI_gradient_0000:= 0 0 0\nDWMRI_gradient_0001:= 1 0 0\nDWMRI_gradient_0002:= 0 1 0\n"
                            "DWMRI_gradient_0003:= 0 0 1\nDWMRI_gradient_0004:= 0.6 0.8 0\n"
                            "DWMRI_gradient_0005:= 0 0.6 0.8\nDWMRI_gradient_0006:= 0.8 0 0.6\n\n";
  std::vector<float> data;
  for (int c = 0; c < 7; ++c)
    for (int x = 0; x < 2; ++x)
      data.push_back(10.0f * c + x);
  WriteFile(path, text + std::string(reinterpret_cast<const char *>(data.data()), data.size() * sizeof(float)));
}

struct DicomRecordingConsole : ScriptedConsole
{
  std::vector<std::string> dicomLoads;
  void
  LoadDicomDWI() override
  {
    dicomLoads.push_back(currentFileName);
  }
};
} // namespace

TEST(ConsoleFiles, DWISetsJoinTheDWIListAfterTheWorkspaceIsCleared)
{
  LoadedWorkspace w;
  WriteDWI(w.dir / "set.nhdr");
  AlertCapture alerts;
  w.console.currentFileName = w.dir / "set.nhdr";
  w.console.LoadGenericDWI();
  w.console.LoadGenericDWI();
  ASSERT_TRUE(alerts.alerts.empty()) << alerts.alerts[0];
  ASSERT_EQ(w.console.m_VectorDWIData.size(), 2u);
  EXPECT_EQ(w.console.m_VectorDWIData[1].name, "DWI");
  EXPECT_NE(w.console.m_VectorDWIData[0].name, "DWI");
  EXPECT_EQ(w.console.m_VectorData.size(), 0u);
  EXPECT_EQ(w.console.m_VectorModelData.size(), 0u);
  EXPECT_EQ(w.console.m_VectorDWIData[1].image->GetNumDWImages(), 6u);

  // Saved and read again, the set keeps its voxels and directions.
  w.console.m_DWIdataBrowser->value(2);
  w.console.answers = { w.dir / "saved" };
  w.console.SaveDWI();
  ASSERT_TRUE(alerts.alerts.empty()) << alerts.alerts[0];
  ScriptedConsole again;
  again.currentFileName = w.dir / "saved.nhdr";
  again.LoadGenericDWI();
  ASSERT_EQ(again.m_VectorDWIData.size(), 1u);
  const auto * a = w.console.m_VectorDWIData[1].image.GetPointer();
  const auto * b = again.m_VectorDWIData[0].image.GetPointer();
  ASSERT_EQ(b->GetVectorLength(), 7u);
  for (int x = 0; x < 2; ++x)
    for (unsigned c = 0; c < 7; ++c)
      EXPECT_EQ(a->GetPixel({ { x, 0, 0 } })[c], b->GetPixel({ { x, 0, 0 } })[c]);
  EXPECT_EQ(a->GetDiffusionDirections().size(), b->GetDiffusionDirections().size());

  // A failing save says so.
  w.console.answers = { w.dir / "no/such/folder/saved" };
  w.console.SaveDWI();
  EXPECT_EQ(alerts.alerts.size(), 1u);
}

TEST(ConsoleFiles, DWIReaderFollowsTheNameRuleAndFailuresKeepTheWorkspace)
{
  struct Case
  {
    const char * name;
    bool         nrrd;
  };
  // The name rule itself is the workspace's (FileNames tests); here, the two roads it chooses.
  const Case cases[] = { { "/d/a.nhdr", true }, { "/d/IM0001.dcm", false } };
  for (const Case & c : cases)
  {
    SCOPED_TRACE(c.name);
    AlertCapture          alerts;
    DicomRecordingConsole console;
    console.currentFileName = c.name;
    console.LoadGenericDWI();
    EXPECT_EQ(console.dicomLoads.size(), c.nrrd ? 0u : 1u);
    EXPECT_EQ(alerts.alerts.size(), c.nrrd ? 1u : 0u); // the NRRD files do not exist
  }
  LoadedWorkspace w;
  AlertCapture    alerts;
  WriteFile(w.dir / "five.nhdr",
            "NRRD0005\ntype: float\ndimension: 4\nsizes: 2 1 1 6\n"
            "kinds: domain domain domain list\nencoding: raw\n"
            "endian: little\nDWMRI_b-value:=1000\nDWMRI_gradient_0000:= 0 0 0\n"
            "DWMRI_gradient_0001:= 1 0 0\nDWMRI_gradient_0002:= 0 1 0\n"
            "DWMRI_gradient_0003:= 0 0 1\nDWMRI_gradient_0004:= 0.6 0.8 0\n"
            "DWMRI_gradient_0005:= 0 0.6 0.8\n\n" +
              std::string(48, '\0'));
  w.console.currentFileName = w.dir / "five.nhdr";
  w.console.LoadGenericDWI();
  ASSERT_EQ(alerts.alerts.size(), 1u);
  EXPECT_NE(alerts.alerts[0].find("This DWI volume contains less than 6 gradient directions!!! (5 in " +
                                  w.dir / "five.nhdr" + ")"),
            std::string::npos)
    << alerts.alerts[0];
  // An empty DICOM folder.
  fs::create_directory(w.dir / "empty");
  WriteFile(w.dir / "empty/x.dcm", "");
  w.console.currentFileName = w.dir / "empty/x.dcm";
  w.console.LoadGenericDWI();
  EXPECT_EQ(alerts.alerts.size(), 2u);
  EXPECT_EQ(w.console.m_VectorDWIData.size(), 0u);
  // A folder of plain slices, with no diffusion tags.
  w.console.currentFileName = SlicesAtOnePosition(w.dir / "plain", 2)[0];
  testing::internal::CaptureStdout();
  w.console.LoadGenericDWI();
  testing::internal::GetCapturedStdout();
  ASSERT_EQ(alerts.alerts.size(), 3u);
  EXPECT_NE(alerts.alerts[2].find("The files in " + w.dir / "plain" + " carry no diffusion directions"),
            std::string::npos)
    << alerts.alerts[2];
  EXPECT_EQ(w.console.m_VectorDWIData.size(), 0u);
  w.ExpectUnchanged();
}

namespace
{
TensorImageType::Pointer
TensorVolume(itk::Point<double, 3> origin)
{
  auto image = TensorImageType::New();
  image->SetRegions(TensorImageType::RegionType(itk::Size<3>{ { 3, 2, 2 } }));
  itk::Vector<double, 3> spacing;
  spacing[0] = 1.5;
  spacing[1] = 2;
  spacing[2] = 2.5;
  image->SetSpacing(spacing);
  image->SetOrigin(origin);
  image->Allocate();
  itk::ImageRegionIteratorWithIndex<TensorImageType> it(image, image->GetLargestPossibleRegion());
  for (; !it.IsAtEnd(); ++it)
  {
    const auto            i = it.GetIndex();
    itk::DTITensor<float> t;
    const float           v[6] = { 3.0f + i[0], 0.1f * i[1], 0.2f, 1.0f + i[2], 0.05f, 0.5f };
    for (unsigned k = 0; k < 6; ++k)
      t[k] = v[k];
    it.Set(t);
  }
  return image;
}

void
ExpectSameTensors(const TensorImageType * a, const TensorImageType * b)
{
  ASSERT_EQ(a->GetLargestPossibleRegion().GetSize(), b->GetLargestPossibleRegion().GetSize());
  const std::size_t n = a->GetLargestPossibleRegion().GetNumberOfPixels();
  for (std::size_t p = 0; p < n; ++p)
    for (unsigned k = 0; k < 6; ++k)
      ASSERT_NEAR(a->GetBufferPointer()[p][k], b->GetBufferPointer()[p][k], 1e-6) << p << " " << k;
  for (unsigned i = 0; i < 3; ++i)
    EXPECT_NEAR(a->GetSpacing()[i], b->GetSpacing()[i], 1e-6);
}
} // namespace

TEST(ConsoleFiles, TensorVolumesRoundTripWithTheirFAMaps)
{
  ScratchDir            dir;
  AlertCapture          alerts;
  ScriptedConsole       console;
  itk::Point<double, 3> origin;
  origin[0] = 1;
  origin[1] = -2;
  origin[2] = 3;
  auto                  tensor = TensorVolume(origin);
  DataTensorElementType element;
  element.name = "T";
  element.image = tensor;
  console.m_VectorTensorData.push_back(element);
  console.m_tensordataBrowser->value(1);
  console.answers = { dir / "brain.vtk", dir / "brain.nrrd" };
  console.SaveTensorVTK();
  console.SaveTensor();
  ASSERT_TRUE(alerts.alerts.empty()) << alerts.alerts[0];

  // The legacy VTK road takes the origin of the tensor it replaces and clears the DTI flags.
  // A cancelled chooser writes nothing and leaves no current name.
  console.SaveTensorVTK();
  EXPECT_TRUE(console.currentFileName.empty());
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 2);

  console.m_TensorConsole->seedsRegistered = true;
  console.activeInput = 3;
  console.m_InFilePageTensorBrowser->value((dir / "brain.vtk").c_str());
  console.OnFileInputChange(1);
  console.AbrirTensor(console.formatIndex);
  ASSERT_TRUE(alerts.alerts.empty()) << alerts.alerts[0];
  EXPECT_EQ(BrowserLines(console.m_tensordataBrowser), std::vector<std::string>{ "TENSOR_brain.vtk" });
  EXPECT_EQ(BrowserLines(console.m_dataBrowser), std::vector<std::string>{ "brain.vtk_FA" });
  ExpectSameTensors(tensor, console.m_VectorTensorData[0].image);
  EXPECT_EQ(console.m_VectorTensorData[0].image->GetOrigin(), origin);
  EXPECT_EQ(console.m_VectorTensorData[0].objectIndex, 0);
  EXPECT_FALSE(console.m_TensorConsole->seedsRegistered);
  // With the colour row active the FA map goes to grey row 0.
  EXPECT_EQ(console.m_ImageViewer[0]->GetInputImage().GetPointer(), console.m_VectorData[0].image.GetPointer());
  const float fa = console.m_VectorData[0].image->GetPixel({ { 1, 1, 1 } });
  EXPECT_NEAR(fa, tensor->GetPixel({ { 1, 1, 1 } }).GetFractionalAnisotropy(), 1e-6);

  // The NRRD road keeps the file's origin; identifiers restart, object numbers keep counting.
  console.m_InFilePageTensorBrowser->value((dir / "brain.nrrd").c_str());
  console.OnFileInputChange(1);
  console.AbrirTensor(console.formatIndex);
  ASSERT_TRUE(alerts.alerts.empty()) << alerts.alerts[0];
  ASSERT_EQ(console.m_VectorTensorData.size(), 1u);
  EXPECT_EQ(console.m_VectorTensorData[0].id, 0);
  EXPECT_EQ(console.m_VectorTensorData[0].objectIndex, 1);
  EXPECT_EQ(console.m_VectorTensorData[0].name, "TENSOR_brain.nrrd");
  ExpectSameTensors(tensor, console.m_VectorTensorData[0].image);
  EXPECT_EQ(console.m_VectorTensorData[0].image->GetOrigin(), origin);
}

// Each file window reads its file in the format it shows, whatever format the other window chose since
// (both set the current format): read in the other's, the NRRD volume and the NRRD tensors would go to
// the MetaImage and the legacy VTK readers.
TEST(ConsoleFiles, EachFileWindowReadsInTheFormatItShows)
{
  ScratchDir dir;
  auto       scalar = Ramp({ { 6, 5, 4 } });
  auto       tensor = TensorVolume(itk::Point<double, 3>(0.0));
  WriteVolume(scalar.GetPointer(), dir / "scan.nrrd");
  WriteVolume(tensor.GetPointer(), dir / "dti.nrrd");
  for (const bool scalarWindow : { true, false })
  {
    SCOPED_TRACE(scalarWindow ? "scalar window" : "tensor window");
    AlertCapture      alerts;
    ScriptedConsole   console;
    Fl_Window * const window = scalarWindow ? console.m_ScalarInputWindow : console.m_TensorInputWindow;
    Fl_Input * const  field = scalarWindow ? console.m_InFilePageBrowser : console.m_InFilePageTensorBrowser;
    Fl_Choice * const format = scalarWindow ? console.m_InFilePageFormat : console.m_InFilePageTensorFormat;
    Fl_Window * const other = scalarWindow ? console.m_TensorInputWindow : console.m_ScalarInputWindow;
    Fl_Choice * const otherFormat = scalarWindow ? console.m_InFilePageTensorFormat : console.m_InFilePageFormat;

    // The name typed in this window chooses its format; the other window then chooses another one
    // and is closed.
    window->show();
    field->value((dir / (scalarWindow ? "scan.nrrd" : "dti.nrrd")).c_str());
    field->do_callback();
    const int own = format->value();
    ASSERT_GT(own, 0);
    window->hide();
    other->show();
    otherFormat->value(1);
    otherFormat->do_callback();
    ASSERT_NE(console.formatIndex, own);
    kelvixtest::Press(other, "Cancel");

    window->show();
    kelvixtest::Press(window, "Ok");
    EXPECT_TRUE(alerts.alerts.empty()) << alerts.alerts[0];
    if (scalarWindow)
    {
      ASSERT_EQ(BrowserLines(console.m_dataBrowser), std::vector<std::string>{ "scan.nrrd" });
      ExpectSameVolume(scalar.GetPointer(), console.m_VectorData[0].image.GetPointer());
    }
    else
    {
      ASSERT_EQ(BrowserLines(console.m_tensordataBrowser), std::vector<std::string>{ "TENSOR_dti.nrrd" });
      ExpectSameTensors(tensor, console.m_VectorTensorData[0].image);
    }
  }
}

// A tensor file whose grid counts other points than its data, or whose type word the plug-in does not
// know, alerts naming the file once and what in it is wrong (never the plug-in's address), and the
// workspace stays as it was.
TEST(ConsoleFiles, DamagedTensorVTKFilesAlertNamingTheFileAndTheCause)
{
  LoadedWorkspace   w;
  AlertCapture      alerts;
  const std::string head = "# vtk DataFile Version 3.0\ntensors\nASCII\nDATASET STRUCTURED_POINTS\nDIMENSIONS ";
  const std::string nine = "1 0 0 0 1 0 0 0 1\n";
  WriteFile(w.dir / "grid.vtk", head + "1 1 1\nPOINT_DATA 2\nTENSORS t float\n" + nine + nine);
  WriteFile(w.dir / "type.vtk", head + "1 1 1\nPOINT_DATA 1\nTENSORS t quaternion\n" + nine);
  const struct
  {
    const char * file;
    std::string  cause;
  } cases[] = {
    { "grid.vtk",
      "The VTK header of <file> gives DIMENSIONS 1 1 1 (1 point) but POINT_DATA 2: the grid and its point data must "
      "count the same points" },
    { "type.vtk", "Unrecognized type \"quaternion\" in <file>: \"TENSORS t quaternion\"" },
  };
  for (const auto & c : cases)
  {
    SCOPED_TRACE(c.file);
    const std::string file = w.dir / c.file;
    std::string       cause = c.cause;
    cause.replace(cause.find("<file>"), 6, file);
    w.console.currentFileName = file;
    w.console.formatIndex = 1;
    w.console.AbrirTensor(1);
    EXPECT_EQ(alerts.Take(), std::vector<std::string>{ cause });
    w.ExpectUnchanged();
  }
}

TEST(ConsoleFiles, ScalarVTKIsRefusedAsTensorAndKeepsTheWorkspace)
{
  LoadedWorkspace w;
  WriteVolume(w.first.GetPointer(), w.dir / "scalar.vtk");
  AlertCapture alerts;
  w.console.currentFileName = w.dir / "scalar.vtk";
  w.console.formatIndex = 1;
  testing::internal::CaptureStdout();
  w.console.AbrirTensor(1);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Opening a VTK file. Type:scalar #Components:1"), std::string::npos) << out;
  EXPECT_EQ(
    alerts.alerts,
    std::vector<std::string>{ w.dir / "scalar.vtk" + " holds no tensors: Cannot read tensor components on this file" });
  w.console.currentFileName = w.dir / "missing.nrrd";
  w.console.formatIndex = 2;
  w.console.AbrirTensor(2);
  EXPECT_EQ(alerts.alerts.size(), 2u);
  w.ExpectUnchanged();
}
