// The controller's file roads, called as the main window's callbacks call them: format detection, every
// loader with a file written by the toolkits themselves, failures that must leave the workspace as it
// was, saving and reading back, DWI sets, tensors, models, fibres and the auxiliary viewers.
#include "ConsoleFilesFixtures.h"
#include "../testing/NiftiFiles.h"
#include "../testing/PanelWidgets.h"

#include "formats/itkSaveDWI.h"
#include "workspace/ImageFiles.h"
#include "models/PolyDataFiles.h"

#include <FL/Fl_Text_Buffer.H>
#include <itkGDCMImageIO.h>
#include <itkImageSeriesWriter.h>
#include <itkMetaDataObject.h>
#include <itkNiftiImageIO.h>
#include <itkNrrdImageIO.h>
#include <itkTIFFImageIO.h>
#include <vtkActorCollection.h>
#include <vtkCallbackCommand.h>
#include <vtkCamera.h>
#include <vtkCellType.h>
#include <vtkFloatArray.h>
#include <vtkImageData.h>
#include <vtkImagePlaneWidget.h>
#include <vtkNew.h>
#include <vtkPointData.h>
#include <vtkPolyData.h>
#include <vtkPolyDataWriter.h>
#include <vtkRenderer.h>
#include <vtkSphereSource.h>
#include <vtkStructuredPointsWriter.h>
#include <vtkCellArray.h>
#include <vtkPoints.h>
#include <vtkUnstructuredGrid.h>
#include <vtkUnstructuredGridWriter.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>

using namespace roads;

namespace
{
int
ActorCount(BralokToolConsole & console)
{
  return console.m_Viewer3D->GetDefaultRenderer()->GetActors()->GetNumberOfItems();
}

// Writes a legacy VTK poly-data file of `lines` polylines with a point scalar, as VTK writes it.
void
WriteFibres(const std::string & path, int lines)
{
  vtkNew<vtkPoints>     points;
  vtkNew<vtkCellArray>  cells;
  vtkNew<vtkFloatArray> fa;
  fa->SetName("FA");
  for (int l = 0; l < lines; ++l)
  {
    cells->InsertNextCell(3);
    for (int k = 0; k < 3; ++k)
    {
      cells->InsertCellPoint(points->InsertNextPoint(l, k, 0.5 * k));
      fa->InsertNextValue(0.1f * static_cast<float>(l + k));
    }
  }
  vtkNew<vtkPolyData> data;
  data->SetPoints(points);
  data->SetLines(cells);
  data->GetPointData()->SetScalars(fa);
  vtkNew<vtkPolyDataWriter> writer;
  writer->SetInputData(data);
  writer->SetFileName(path.c_str());
  writer->Write();
}

void
WriteSphere(const std::string & path)
{
  vtkNew<vtkSphereSource>   sphere;
  vtkNew<vtkPolyDataWriter> writer;
  writer->SetInputConnection(sphere->GetOutputPort());
  writer->SetFileName(path.c_str());
  writer->Write();
}

// Writes a legacy VTK unstructured grid: one tetrahedron on (0, 0, 0), (1, 0, 0), (0, 1, 0), (0, 0, 1),
// or no point and no cell at all.
void
WriteTetrahedron(const std::string & path, bool empty = false)
{
  vtkNew<vtkPoints>           points;
  vtkNew<vtkUnstructuredGrid> grid;
  grid->SetPoints(points);
  if (!empty)
  {
    for (const auto & corner : { std::array<double, 3>{ 0, 0, 0 }, { 1, 0, 0 }, { 0, 1, 0 }, { 0, 0, 1 } })
      points->InsertNextPoint(corner.data());
    const vtkIdType ids[4] = { 0, 1, 2, 3 };
    grid->InsertNextCell(VTK_TETRA, 4, ids);
  }
  vtkNew<vtkUnstructuredGridWriter> writer;
  writer->SetInputData(grid);
  writer->SetFileName(path.c_str());
  writer->Write();
}

// A loaded scalar volume, a surface model and a DWI-free workspace to check failures against.
struct LoadedWorkspace
{
  ScratchDir               dir;
  ScriptedConsole          console;
  ScalarImageType::Pointer first;
  LoadedWorkspace()
  {
    first = Ramp({ { 6, 5, 4 } }, itk::Vector<double, 3>(1.5), itk::Point<double, 3>(2.0));
    WriteVolume(first.GetPointer(), dir / "first.mha");
    console.currentFileName = dir / "first.mha";
    console.formatIndex = 1;
    console.Abrir(1);
    WriteSphere(dir / "sphere.vtk");
    console.answers = { dir / "sphere.vtk" };
    console.LoadModel();
  }
  void
  ExpectUnchanged()
  {
    ASSERT_EQ(console.m_VectorData.size(), 1u);
    EXPECT_EQ(console.m_VectorData[0].name, "first.mha");
    EXPECT_EQ(BrowserLines(console.m_dataBrowser), std::vector<std::string>{ "first.mha" });
    EXPECT_EQ(ChoiceItems(console.m_Op1), std::vector<std::string>{ "first.mha" });
    EXPECT_EQ(console.m_ImageViewer[0]->GetInputImage().GetPointer(), console.m_VectorData[0].image.GetPointer());
    ASSERT_EQ(console.m_VectorModelData.size(), 1u);
    EXPECT_EQ(ActorCount(console), 1);
  }
};
} // namespace

TEST(ConsoleFiles, TypedNamesChooseTheFormatRowOfTheirWindow)
{
  // The rows themselves are the workspace's (FileNames tests); here, the windows follow them.
  BralokToolConsole console;
  EXPECT_EQ(console.DetermineFileFormatFromFileName("/data/t.nrrd", 2), -1) << "the DWI window has no rows";
  EXPECT_EQ(console.DetermineFileFormatFromFileName(nullptr, 0), -1);

  // Typing follows the detection keystroke by keystroke; an unknown extension keeps the last row.
  std::string typed;
  for (char ch : std::string("/d/brain.nii"))
  {
    typed += ch;
    console.m_InFilePageBrowser->value(typed.c_str());
    console.m_InFilePageBrowser->do_callback();
  }
  EXPECT_EQ(console.formatIndex, 10);
  EXPECT_EQ(console.m_InFilePageFormat->value(), 10);
  EXPECT_EQ(console.currentFileName, "/d/brain.nii");
  console.m_InFilePageBrowser->value("/d/brain.flt");
  console.m_InFilePageBrowser->do_callback();
  EXPECT_EQ(console.formatIndex, 10);
  EXPECT_EQ(console.currentFileName, "/d/brain.flt");

  // Either window's detection or choice sets the current format, the one the loaders read; each window's
  // "Ok" then reads in the format its own window shows (EachFileWindowReadsInTheFormatItShows).
  console.m_InFilePageTensorBrowser->value("/d/t.nrrd");
  console.OnFileInputChange(1);
  EXPECT_EQ(console.formatIndex, 2);
  EXPECT_EQ(console.m_InFilePageTensorFormat->value(), 2);
  console.m_InFilePageFormat->value(5);
  console.OnFileFormatChange(0);
  EXPECT_EQ(console.formatIndex, 5);
}

TEST(ConsoleFiles, ChoosersStoreTheNameAndCancelClearsIt)
{
  ScriptedConsole console;
  console.answers = { "/x/a.mha", "", "/x/t.vtk", "/x/d.nhdr" };
  console.Load();
  EXPECT_EQ(console.currentFileName, "/x/a.mha");
  EXPECT_STREQ(console.m_InFilePageBrowser->value(), "/x/a.mha");
  console.Load(); // cancelled: no current name, the field keeps its text
  EXPECT_TRUE(console.currentFileName.empty());
  EXPECT_STREQ(console.m_InFilePageBrowser->value(), "/x/a.mha");
  console.LoadTensor();
  EXPECT_STREQ(console.m_InFilePageTensorBrowser->value(), "/x/t.vtk");
  console.LoadDWI();
  EXPECT_STREQ(console.m_InFilePageDWIBrowser->value(), "/x/d.nhdr");
  EXPECT_EQ(console.patterns,
            (std::vector<std::string>{
              "*.{raw,mhd,mha,VOL,jpeg,jpg,tif,tiff,png,vtk,nhdr,flt,vol,vols,volf,ush,chr,char,nii,nii.gz}",
              "*.{raw,mhd,mha,VOL,jpeg,jpg,tif,tiff,png,vtk,nhdr,flt,vol,vols,volf,ush,chr,char,nii,nii.gz}",
              "*.{raw,mhd,mha,vtk,nhdr,flt}",
              "*" }));
}

TEST(ConsoleFiles, OpensVolumesWrittenByOtherToolsKeepingVoxelsAndGeometry)
{
  ScratchDir                   dir;
  const itk::Vector<double, 3> spacing = [] {
    itk::Vector<double, 3> s;
    s[0] = 0.5;
    s[1] = 0.75;
    s[2] = 2.0;
    return s;
  }();
  itk::Point<double, 3> origin;
  origin[0] = -10;
  origin[1] = 4.5;
  origin[2] = 7;
  auto volume = Ramp({ { 7, 5, 3 } }, spacing, origin, 0.25);
  auto flat = Ramp<itk::Image<unsigned char, 3>>({ { 9, 8, 1 } });
  auto shorts = Ramp<itk::Image<short, 3>>({ { 7, 5, 3 } }, spacing, origin);
  // A DICOM file holds one plane: the first plane of `shorts`.
  auto plane = itk::Image<short, 2>::New();
  plane->SetRegions(itk::Size<2>{ { 7, 5 } });
  plane->Allocate();
  std::copy_n(shorts->GetBufferPointer(), 35, plane->GetBufferPointer());

  struct Case
  {
    std::string               file;
    int                       row;
    std::function<void()>     write;
    const itk::ImageBase<3> * expected;
  };
  const std::vector<Case> cases = {
    { "meta.mha", 1, [&] { WriteVolume(volume.GetPointer(), dir / "meta.mha"); }, volume },
    { "itk.nrrd", 9, [&] { WriteVolume(volume.GetPointer(), dir / "itk.nrrd"); }, volume },
    { "brain.nii.gz",
      10,
      [&] { WriteVolume(volume.GetPointer(), dir / "brain.nii.gz", itk::NiftiImageIO::New()); },
      volume },
    { "legacy.vtk", 8, [&] { WriteVolume(volume.GetPointer(), dir / "legacy.vtk"); }, volume },
    { "stack.tif", 6, [&] { WriteVolume(shorts.GetPointer(), dir / "stack.tif", itk::TIFFImageIO::New()); }, shorts },
    { "plane.png", 5, [&] { WriteVolume(flat.GetPointer(), dir / "plane.png"); }, flat },
    { "slice.dcm", 7, [&] { WriteVolume(plane.GetPointer(), dir / "slice.dcm", itk::GDCMImageIO::New()); }, shorts },
  };
  for (const Case & c : cases)
  {
    SCOPED_TRACE(c.file);
    c.write();
    AlertCapture      alerts;
    BralokToolConsole console;
    console.m_InFilePageBrowser->value((dir / c.file).c_str());
    console.OnFileInputChange(0);
    ASSERT_EQ(console.formatIndex, c.row);
    console.Abrir(console.formatIndex);
    EXPECT_TRUE(alerts.alerts.empty()) << (alerts.alerts.empty() ? "" : alerts.alerts[0]);
    ASSERT_EQ(console.m_VectorData.size(), 1u);
    EXPECT_EQ(console.m_VectorData[0].name, c.file);
    const ScalarImageType * read = console.m_VectorData[0].image;
    if (auto * f = dynamic_cast<const ScalarImageType *>(c.expected))
      ExpectSameVolume(f, read, 1e-6);
    else if (auto * u = dynamic_cast<const itk::Image<unsigned char, 3> *>(c.expected))
      ExpectSameVolume(u, read);
    else if (auto * s = dynamic_cast<const itk::Image<short, 3> *>(c.expected))
    {
      // TIFF keeps no origin and a DICOM file only its own slice geometry: compare the voxels.
      ASSERT_EQ(s->GetLargestPossibleRegion().GetSize()[0], read->GetLargestPossibleRegion().GetSize()[0]);
      EXPECT_EQ(read->GetPixel({ { 3, 2, 0 } }), s->GetPixel({ { 3, 2, 0 } }));
      EXPECT_EQ(read->GetPixel({ { 6, 4, 0 } }), s->GetPixel({ { 6, 4, 0 } }));
    }
    EXPECT_EQ(console.m_ImageViewer[0]->GetInputImage().GetPointer(), read);
  }

  // A JPEG is lossy: its size and rough values survive.
  auto photo = itk::Image<unsigned char, 2>::New();
  photo->SetRegions(itk::Size<2>{ { 9, 8 } });
  photo->Allocate();
  std::copy_n(flat->GetBufferPointer(), 72, photo->GetBufferPointer());
  WriteVolume(photo.GetPointer(), dir / "photo.jpg");
  BralokToolConsole console;
  console.currentFileName = dir / "photo.jpg";
  console.formatIndex = 4;
  console.Abrir(4);
  ASSERT_EQ(console.m_VectorData.size(), 1u);
  EXPECT_EQ(console.m_VectorData[0].image->GetLargestPossibleRegion().GetSize(), (itk::Size<3>{ { 9, 8, 1 } }));
  EXPECT_NEAR(console.m_VectorData[0].image->GetPixel({ { 8, 7, 0 } }), 78.0, 8.0);
}

TEST(ConsoleFiles, LoadGoesToTheChosenRowAndReplacesTheWorkspace)
{
  LoadedWorkspace w;
  auto            second = Ramp({ { 3, 3, 3 } });
  WriteVolume(second.GetPointer(), w.dir / "second.nrrd");
  w.console.activeInput = 2;
  w.console.currentFileName = w.dir / "second.nrrd";
  w.console.formatIndex = 9;
  w.console.Abrir(9);
  EXPECT_EQ(BrowserLines(w.console.m_dataBrowser), std::vector<std::string>{ "second.nrrd" });
  // The finished read fills the progress bar.
  EXPECT_EQ(w.console.m_ProgressBar->value(), 100.0);
  EXPECT_EQ(w.console.m_ProgressCounter->value(), 100.0);
  EXPECT_EQ(w.console.m_ImageViewer[2]->GetInputImage().GetPointer(), w.console.m_VectorData[0].image.GetPointer());
  EXPECT_EQ(w.console.m_VectorModelData.size(), 0u);
  EXPECT_EQ(ActorCount(w.console), 0);
}

TEST(ConsoleFiles, FailedLoadsAlertAndLeaveTheWorkspaceAsItWas)
{
  LoadedWorkspace w;
  WriteFile(w.dir / "garbage.mha", "ObjectType = Image\nNDims = 3\nDimSize = 4 4\nElementType = MET_FLOAT\n");
  WriteFile(w.dir / "text.png", "not a png");
  // Headers that promise more voxels than the files hold (MetaIO itself only complains on stderr).
  WriteFile(w.dir / "empty.mha",
            "ObjectType = Image\nNDims = 3\nDimSize = 300 300 300\nElementType = MET_FLOAT\n"
            "ElementDataFile = LOCAL\n");
  WriteFile(w.dir / "short.mhd",
            "ObjectType = Image\nNDims = 3\nDimSize = 4 4 4\nElementType = MET_FLOAT\n"
            "ElementDataFile = short.dat\n");
  WriteFile(w.dir / "short.dat", std::string(255, '\0'));
  WriteFile(w.dir / "huge.nrrd",
            "NRRD0004\ntype: float\ndimension: 3\nsizes: 65536 65536 65537\nencoding: raw\nendian: little\n\n" +
              std::string(16384, '\0'));
  WriteFile(w.dir / "short.raw", std::string(100, '\0'));
  // NIfTI files cut short (the toolkit would read the missing voxels as zeros), and a 4-D one (a DWI
  // set; the toolkit would keep its first volume without its orientation).
  WriteVolume(w.first.GetPointer(), w.dir / "whole.nii", itk::NiftiImageIO::New());
  WriteVolume(w.first.GetPointer(), w.dir / "whole.nii.gz", itk::NiftiImageIO::New());
  for (const char * name : { "whole.nii", "whole.nii.gz" })
  {
    const std::string bytes = ReadFile(w.dir / name);
    WriteFile(w.dir / (std::string("cut") + (name + 5)), bytes.substr(0, bytes.size() * 7 / 10));
  }
  using Series = itk::Image<float, 4>;
  auto series = Series::New();
  series->SetRegions(Series::SizeType{ { 6, 5, 4, 31 } });
  series->Allocate(true);
  WriteVolume(series.GetPointer(), w.dir / "dwi.nii.gz", itk::NiftiImageIO::New());
  struct Case
  {
    std::string file;
    int         row;
    std::string alert; // how the alert begins
  };
  const Case cases[] = {
    { "missing.mha", 1, "File not found: " + w.dir / "missing.mha" },
    { "garbage.mha", 1, "Cannot read " + w.dir / "garbage.mha" + ": " },
    { "empty.mha", 1, "The voxel data of " + w.dir / "empty.mha" + " are shorter than its header declares" },
    { "short.mhd", 1, "The voxel data of " + w.dir / "short.mhd" + " are shorter than its header declares" },
    { "text.png", 5, w.dir / "text.png" + " is not a PNG file, or it is damaged" },
    { "missing.nrrd", 9, "File not found: " },
    { "huge.nrrd", 9, "The voxel data of " + w.dir / "huge.nrrd" + " are shorter than its header declares" },
    { "missing.nii", 10, "File not found: " },
    { "cut.nii", 10, "The voxel data of " + w.dir / "cut.nii" + " are shorter than its header declares" },
    { "cut.nii.gz", 10, "The voxel data of " + w.dir / "cut.nii.gz" + " are shorter than its header declares" },
    { "dwi.nii.gz", 10, w.dir / "dwi.nii.gz" + " holds 31 volumes (a 4-D image, such as a DWI set)" },
    { "missing.dcm", 7, "File not found: " },
    { "missing.vtk", 8, "File not found: " },
    { "missing.VOL", 2, "File not found: " },
    { "text.png", 2, w.dir / "text.png" + " is not a Kretz VOL file, or it is damaged" },
    { "missing.tif", 6, "File not found: " },
    { "missing.jpg", 4, "File not found: " },
    { "nothing/x.dcm", 11, "Folder not found: " + w.dir / "nothing" },
    { "missing.mha", 12, "File not found: " },
  };
  for (const Case & c : cases)
  {
    SCOPED_TRACE(c.file);
    AlertCapture alerts;
    w.console.currentFileName = w.dir / c.file;
    w.console.formatIndex = c.row;
    w.console.Abrir(c.row);
    ASSERT_EQ(alerts.alerts.size(), 1u);
    EXPECT_EQ(alerts.alerts[0].rfind(c.alert, 0), 0u) << alerts.alerts[0];
    // Never the toolkit's class-and-address prefix, nor its advice about file suffixes.
    EXPECT_EQ(alerts.alerts[0].find("(0x"), std::string::npos) << alerts.alerts[0];
    EXPECT_EQ(alerts.alerts[0].find("Could not create IO object"), std::string::npos) << alerts.alerts[0];
    w.ExpectUnchanged();
  }
  // Raw: too short for the typed geometry.
  AlertCapture alerts;
  w.console.m_InPixelType->value(3);
  w.console.OnPixelTypeChange();
  w.console.currentFileName = w.dir / "short.raw";
  w.console.LoadRaw(w.console.currentFileName.c_str());
  EXPECT_EQ(alerts.alerts.size(), 1u);
  w.ExpectUnchanged();
}

TEST(ConsoleFiles, ColourVolumesGoToTheColourViewerOnly)
{
  LoadedWorkspace w;
  using RGBImage = itk::Image<itk::RGBPixel<unsigned char>, 3>;
  auto rgb = RGBImage::New();
  rgb->SetRegions(itk::Size<3>{ { 5, 4, 3 } });
  rgb->Allocate();
  itk::RGBPixel<unsigned char> colour;
  colour[0] = 200;
  colour[1] = 100;
  colour[2] = 7;
  rgb->FillBuffer(colour);
  WriteVolume(rgb.GetPointer(), w.dir / "colour.mha");
  AlertCapture   alerts;
  const unsigned before = w.console.nImagesCargadas;
  // Opened in the "3D" layout, where the colour row has no place: the four views come back.
  w.console.ViewMode3D();
  w.console.currentFileName = w.dir / "colour.mha";
  w.console.formatIndex = 12;
  w.console.Abrir(12);
  ASSERT_TRUE(alerts.alerts.empty()) << alerts.alerts[0];
  EXPECT_EQ(w.console.nImagesCargadas, before + 1);
  EXPECT_EQ(w.console.viewMode, 0);
  // No grey row shows a volume of its size: it opens on its middle slice, as a grey row would.
  EXPECT_EQ(w.console.m_ColorViewer->GetNumSlices(), 1u);
  EXPECT_EQ(w.console.sliceNumberSlider[3]->value(), 1.0);
  const auto & shown = w.console.m_ColorViewer->GetInputImage();
  ASSERT_NE(shown.GetPointer(), nullptr);
  EXPECT_EQ(shown->GetLargestPossibleRegion().GetSize(), (itk::Size<3>{ { 5, 4, 3 } }));
  EXPECT_EQ(shown->GetPixel({ { 4, 3, 2 } })[1], 100.0f);
  w.ExpectUnchanged();
}

TEST(ConsoleFiles, RawRowsMapToTheToolkitComponentTypes)
{
  BralokToolConsole console;
  using C = itk::IOComponentEnum;
  EXPECT_EQ(console.rawComponentType, C::UNKNOWNCOMPONENTTYPE);
  const C expected[] = { C::UCHAR, C::CHAR, C::USHORT, C::SHORT, C::FLOAT, C::DOUBLE };
  for (int row = 1; row <= 6; ++row)
  {
    console.m_InPixelType->value(row);
    console.OnPixelTypeChange();
    EXPECT_EQ(console.rawComponentType, expected[row - 1]) << ChoiceItems(console.m_InPixelType)[row];
  }
  console.m_InPixelType->value(0);
  console.OnPixelTypeChange();
  EXPECT_EQ(console.rawComponentType, C::DOUBLE);
}

TEST(ConsoleFiles, ReadsRawVolumesFromTheEndOfTheFile)
{
  ScratchDir dir;
  // 256 x 256 x 1 unsigned 16-bit voxels, value = x + 256 y (mod 65536), after a 512-byte header.
  std::string little(512, 'h');
  std::string big(512, 'h');
  for (unsigned v = 0; v < 256u * 256u; ++v)
  {
    const auto value = static_cast<std::uint16_t>(v % 60000);
    little += static_cast<char>(value & 0xff);
    little += static_cast<char>(value >> 8);
    big += static_cast<char>(value >> 8);
    big += static_cast<char>(value & 0xff);
  }
  WriteFile(dir / "little.raw", little);
  WriteFile(dir / "big.rawdata", big);

  AlertCapture      alerts;
  BralokToolConsole console;
  console.m_InPixelType->value(3); // USHORT
  console.OnPixelTypeChange();
  console.m_RawSpacingZ->value(2.5);
  struct Case
  {
    std::string file;
    int         byteOrderRow; // -1 never picked
  };
  for (const Case & c : { Case{ "big.rawdata", -1 }, Case{ "little.raw", 1 }, Case{ "big.rawdata", 2 } })
  {
    SCOPED_TRACE(c.file);
    if (c.byteOrderRow > 0)
    {
      console.m_InByteOrder->value(c.byteOrderRow);
      console.OnByteOrderChange();
    }
    console.currentFileName = dir / c.file;
    console.formatIndex = 3;
    console.Abrir(3);
    EXPECT_TRUE(console.m_RawParametersWindow->visible());
    console.m_RawParametersWindow->hide();
    console.LoadRaw(console.currentFileName.c_str());
    ASSERT_EQ(console.m_VectorData.size(), 1u);
    const ScalarImageType * image = console.m_VectorData[0].image;
    EXPECT_EQ(console.m_VectorData[0].name, c.file);
    EXPECT_EQ(image->GetLargestPossibleRegion().GetSize(), (itk::Size<3>{ { 256, 256, 1 } }));
    EXPECT_EQ(image->GetPixel({ { 5, 0, 0 } }), 5.0f);
    EXPECT_EQ(image->GetPixel({ { 7, 200, 0 } }), float((7 + 256 * 200) % 60000));
    EXPECT_EQ(image->GetSpacing()[2], 2.5);
  }
  EXPECT_TRUE(alerts.alerts.empty());

  // Typed dimensions lose their fraction.
  std::string floats(100 * 50 * 2 * 4, '\0');
  WriteFile(dir / "f.raw", floats);
  console.m_RawDimX->value(100.7);
  console.m_RawDimY->value(50);
  console.m_RawDimZ->value(2);
  console.m_InPixelType->value(5);
  console.OnPixelTypeChange();
  console.currentFileName = dir / "f.raw";
  console.LoadRaw(console.currentFileName.c_str());
  ASSERT_EQ(console.m_VectorData.size(), 1u);
  EXPECT_EQ(console.m_VectorData[0].image->GetLargestPossibleRegion().GetSize(), (itk::Size<3>{ { 100, 50, 2 } }));

  // Without a picked pixel type nothing is read.
  BralokToolConsole fresh;
  fresh.currentFileName = dir / "f.raw";
  fresh.LoadRaw(fresh.currentFileName.c_str());
  EXPECT_EQ(alerts.alerts.size(), 1u);
  EXPECT_EQ(fresh.m_VectorData.size(), 0u);
}

TEST(ConsoleFiles, ReadsTheFirstDicomSeriesOfTheChosenFilesFolder)
{
  ScratchDir dir;
  using SliceType = itk::Image<short, 2>;
  using VolumeType = itk::Image<short, 3>;
  auto volume = Ramp<VolumeType>({ { 8, 6, 3 } });
  auto io = itk::GDCMImageIO::New();
  io->KeepOriginalUIDOn();
  std::vector<std::string>               names;
  std::vector<itk::MetaDataDictionary>   dictionaries(3);
  std::vector<itk::MetaDataDictionary *> pointers;
  for (unsigned z = 0; z < 3; ++z)
  {
    names.push_back(dir / ("IM" + std::to_string(z) + ".dcm"));
    auto & d = dictionaries[z];
    itk::EncapsulateMetaData<std::string>(d, "0008|0060", "MR");
    itk::EncapsulateMetaData<std::string>(d, "0020|000d", "1.2.826.0.1.3680043.2.1125.1");
    itk::EncapsulateMetaData<std::string>(d, "0020|000e", "1.2.826.0.1.3680043.2.1125.2");
    itk::EncapsulateMetaData<std::string>(d, "0008|0018", "1.2.826.0.1.3680043.2.1125.3." + std::to_string(z));
    itk::EncapsulateMetaData<std::string>(d, "0020|0013", std::to_string(z + 1));
    itk::EncapsulateMetaData<std::string>(d, "0020|0032", "0\\0\\" + std::to_string(2.5 * z));
    itk::EncapsulateMetaData<std::string>(d, "0020|0037", "1\\0\\0\\0\\1\\0");
    itk::EncapsulateMetaData<std::string>(d, "0028|0030", "1\\1");
    itk::EncapsulateMetaData<std::string>(d, "0018|0050", "2.5");
    pointers.push_back(&d);
  }
  auto writer = itk::ImageSeriesWriter<VolumeType, SliceType>::New();
  writer->SetInput(volume);
  writer->SetImageIO(io);
  writer->SetFileNames(names);
  writer->SetMetaDataDictionaryArray(&pointers);
  writer->Update();

  AlertCapture      alerts;
  BralokToolConsole console;
  console.currentFileName = names[1];
  console.formatIndex = 11;
  testing::internal::CaptureStdout();
  console.Abrir(11);
  const std::string report = testing::internal::GetCapturedStdout();
  EXPECT_NE(report.find("1.2.826.0.1.3680043.2.1125.2"), std::string::npos) << report;
  EXPECT_NE(report.find("Now reading series: "), std::string::npos);
  EXPECT_TRUE(alerts.alerts.empty()) << (alerts.alerts.empty() ? "" : alerts.alerts[0]);
  ASSERT_EQ(console.m_VectorData.size(), 1u);
  EXPECT_EQ(console.m_VectorData[0].name, "IM1.dcm");
  const ScalarImageType * read = console.m_VectorData[0].image;
  EXPECT_EQ(read->GetLargestPossibleRegion().GetSize(), (itk::Size<3>{ { 8, 6, 3 } }));
  EXPECT_NEAR(read->GetSpacing()[2], 2.5, 1e-6);
  EXPECT_EQ(read->GetPixel({ { 7, 5, 2 } }), 257.0f);
}

TEST(ConsoleFiles, ReorientationFlipsVoxelsAndKeepsTheVolumeOnFailure)
{
  BralokToolConsole        console;
  auto                     volume = Ramp({ { 4, 3, 2 } });
  ScalarImageType::Pointer image = volume;
  // The identity direction is RAI in the toolkit's terms; RPI reverses the y axis.
  console.OrientarImagen(image, 2);
  ASSERT_NE(image.GetPointer(), volume.GetPointer());
  EXPECT_EQ(image->GetDirection()[1][1], -1.0);
  EXPECT_EQ(image->GetPixel({ { 1, 0, 1 } }), volume->GetPixel({ { 1, 2, 1 } }));
  EXPECT_EQ(image->GetPixel({ { 3, 2, 0 } }), volume->GetPixel({ { 3, 0, 0 } }));

  AlertCapture             alerts;
  ScalarImageType::Pointer none;
  console.OrientarImagen(none, 0);
  EXPECT_EQ(alerts.alerts.size(), 1u);
  EXPECT_EQ(none.GetPointer(), nullptr);
}

TEST(ConsoleFiles, SavedVolumesReadBackAndFailedSavesSaySo)
{
  LoadedWorkspace w;
  AlertCapture    alerts;
  // No selection: nothing written, and no name asked for (the alert is in the test of saves with
  // nothing selected).
  w.console.m_dataBrowser->deselect();
  w.console.answers = { w.dir / "none.mha" };
  w.console.Save();
  EXPECT_FALSE(fs::exists(w.dir / "none.mha"));
  EXPECT_EQ(w.console.answers.size(), 1u);
  EXPECT_EQ(alerts.Take().size(), 1u);
  w.console.answers.clear();

  w.console.m_dataBrowser->value(1);
  w.console.activeInput = 1;
  for (const char * name : { "copy.mha", "copy.nrrd", "copy.vtk" })
  {
    SCOPED_TRACE(name);
    w.console.answers = { w.dir / name };
    w.console.Save();
    EXPECT_TRUE(alerts.alerts.empty());
    EXPECT_EQ(w.console.m_ImageViewer[1]->GetInputImage().GetPointer(), w.console.m_VectorData[0].image.GetPointer());
    ScriptedConsole reader;
    reader.currentFileName = w.dir / name;
    reader.OnFileInputChange(0); // field empty: nothing
    reader.m_InFilePageBrowser->value((w.dir / name).c_str());
    reader.OnFileInputChange(0);
    reader.Abrir(reader.formatIndex);
    ASSERT_EQ(reader.m_VectorData.size(), 1u);
    ExpectSameVolume(w.first.GetPointer(), reader.m_VectorData[0].image.GetPointer());
  }
  for (const std::string & bad : { w.dir / "x.nii", w.dir / "no/such/folder/x.mha" })
  {
    alerts.alerts.clear();
    w.console.answers = { bad };
    w.console.Save();
    EXPECT_EQ(alerts.alerts.size(), 1u) << bad;
  }
  w.ExpectUnchanged();
}

TEST(ConsoleFiles, OverlaysRoundTripAndInfoDescribesTheVolume)
{
  LoadedWorkspace w;
  AlertCapture    alerts;
  // Paint two labels into the row-0 overlay through the controller's shared overlay.
  w.console.InitializeOverlay(0);
  w.console.imageOverlay->SetPixel({ { 1, 2, 3 } }, 7);
  w.console.imageOverlay->SetPixel({ { 5, 4, 0 } }, 200);
  w.console.SetOverlay(0);
  w.console.activeInput = 0;
  w.console.answers = { w.dir / "rois.mha" };
  w.console.SaveOverlay();
  ASSERT_TRUE(alerts.alerts.empty()) << alerts.alerts[0];

  w.console.imageOverlay->FillBuffer(0);
  w.console.answers = { w.dir / "rois.mha" };
  w.console.LoadOverlay(0);
  EXPECT_EQ(w.console.imageOverlay->GetPixel({ { 1, 2, 3 } }), 7);
  EXPECT_EQ(w.console.imageOverlay->GetPixel({ { 5, 4, 0 } }), 200);

  // Another size, from the menu: the labels are not taken, and the alert says why.
  auto small = Ramp<OverlayImageType>({ { 2, 2, 2 } });
  WriteVolume(small.GetPointer(), w.dir / "small.mha");
  w.console.answers = { w.dir / "small.mha" };
  w.console.LoadOverlayMenuItem->do_callback(w.console.BralokToolMainMenu);
  EXPECT_EQ(w.console.imageOverlay->GetLargestPossibleRegion().GetSize(), (itk::Size<3>{ { 6, 5, 4 } }));
  EXPECT_EQ(w.console.imageOverlay->GetPixel({ { 5, 4, 0 } }), 200);
  ASSERT_EQ(alerts.alerts.size(), 1u);
  EXPECT_EQ(alerts.alerts[0],
            "The labels of " + w.dir / "small.mha" +
              " (2 x 2 x 2) and the volume of viewer row 1 (6 x 5 x 4) differ in size: the overlay is "
              "unchanged");
  // A missing file alerts and changes nothing.
  w.console.answers = { w.dir / "none.mha" };
  w.console.LoadOverlay(0);
  EXPECT_EQ(alerts.alerts.size(), 2u);
  EXPECT_EQ(w.console.imageOverlay->GetPixel({ { 1, 2, 3 } }), 7);

  w.console.m_dataBrowser->value(1);
  w.console.InfoImagen();
  EXPECT_STREQ(
    w.console.m_MessageText[0]->buffer()->text(),
    "Orientation \n 1.000000, 0.000000, 0.000000 \n 0.000000 1.000000 0.000000 \n 0.000000 0.000000 1.000000");
  EXPECT_STREQ(w.console.m_MessageText[1]->buffer()->text(), "Origin 2.000000, 2.000000, 2.000000");
  EXPECT_STREQ(w.console.m_MessageText[2]->buffer()->text(), "Min 0.000000, Max 345.000000");
  EXPECT_TRUE(w.console.m_MessageWindow->visible());
}

// "Load ROIs" reads a label file as "Open Scalar" reads the format its name shows, NIfTI included,
// which the image-format registry leaves out.
TEST(ConsoleFiles, LoadROIsReadsTheFormatsOpenScalarReads)
{
  LoadedWorkspace w;
  AlertCapture    alerts;
  auto            labels = Ramp<OverlayImageType>({ { 6, 5, 4 } });
  for (const char * name : { "rois.nii", "rois.nii.gz", "rois.nrrd" })
  {
    SCOPED_TRACE(name);
    const bool nifti = std::string(name).find(".nii") != std::string::npos;
    WriteVolume(labels.GetPointer(), w.dir / name, nifti ? itk::NiftiImageIO::New().GetPointer() : nullptr);
    w.console.InitializeOverlay(0);
    w.console.imageOverlay->FillBuffer(0);
    w.console.answers = { w.dir / name };
    w.console.LoadOverlayMenuItem->do_callback(w.console.BralokToolMainMenu);
    const std::vector<std::string> said = alerts.Take();
    EXPECT_TRUE(said.empty()) << said[0];
    EXPECT_EQ(w.console.imageOverlay->GetPixel({ { 5, 4, 3 } }), labels->GetPixel({ { 5, 4, 3 } }));
    EXPECT_EQ(w.console.imageOverlay->GetPixel({ { 1, 2, 0 } }), labels->GetPixel({ { 1, 2, 0 } }));
  }
}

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
  EXPECT_NE(alerts.alerts[0].find("less than 6 gradient directions"), std::string::npos) << alerts.alerts[0];
  // An empty DICOM folder.
  fs::create_directory(w.dir / "empty");
  WriteFile(w.dir / "empty/x.dcm", "");
  w.console.currentFileName = w.dir / "empty/x.dcm";
  w.console.LoadGenericDWI();
  EXPECT_EQ(alerts.alerts.size(), 2u);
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

TEST(ConsoleFiles, ModelsAndFibresJoinTheModelListAndTheScene)
{
  ScratchDir dir;
  WriteSphere(dir / "sphere.vtk");
  WriteFibres(dir / "tracts.vtk", 4);
  AlertCapture    alerts;
  ScriptedConsole console;
  console.answers = { dir / "sphere.vtk", dir / "tracts.vtk" };
  console.LoadModel();
  console.LoadFibers();
  ASSERT_TRUE(alerts.alerts.empty()) << alerts.alerts[0];
  EXPECT_EQ(BrowserLines(console.m_modeldataBrowser), (std::vector<std::string>{ "sphere.vtk", "tracts.vtk" }));
  EXPECT_EQ(console.m_VectorModelData[0].kind, MODEL_SURFACE);
  EXPECT_EQ(console.m_VectorModelData[1].kind, MODEL_FIBERS);
  EXPECT_EQ(console.m_VectorModelData[1].objectIndex, 1);
  EXPECT_EQ(console.m_VectorModelData[1].polyData->GetNumberOfLines(), 4);
  ASSERT_NE(console.m_VectorModelData[1].polyData->GetPointData()->GetScalars(), nullptr);
  EXPECT_FLOAT_EQ(console.m_VectorModelData[1].polyData->GetPointData()->GetScalars()->GetTuple1(5), 0.3f);
  EXPECT_EQ(ActorCount(console), 2);
  EXPECT_EQ(console.patterns, (std::vector<std::string>{ "*.{vtk}", "*.{vtk}" }));

  // Missing, cut short, a coordinate that is not a number, an image as a fibre bundle: an alert and no
  // model.
  auto image = Ramp({ { 3, 3, 3 } });
  WriteVolume(image.GetPointer(), dir / "image.vtk");
  WriteFile(dir / "junk.vtk", "# vtk DataFile Version 3.0\njunk\nASCII\nDATASET POLYDATA\nPOINTS 99 float\n1 2");
  WriteFile(dir / "nan.vtk",
            "# vtk DataFile Version 3.0\nfibres\nASCII\nDATASET POLYDATA\nPOINTS 2 float\n0 0 0\n1 nan 0\n"
            "LINES 1 3\n2 0 1\n");
  const std::string nan = "point 1 (line 7) the coordinate \"nan\", which is not a finite number";
  const struct
  {
    std::string file;
    bool        fibres;
    std::string says;
  } refused[] = { { "missing.vtk", false, "" }, { "missing.vtk", true, "" }, { "junk.vtk", false, "" },
                  { "junk.vtk", true, "" },     { "nan.vtk", false, nan },   { "nan.vtk", true, nan },
                  { "image.vtk", true, "" } };
  for (const auto & [file, fibres, says] : refused)
  {
    SCOPED_TRACE(file + (fibres ? " as fibres" : " as model"));
    alerts.alerts.clear();
    console.answers = { dir / file };
    fibres ? console.LoadFibers() : console.LoadModel();
    ASSERT_EQ(alerts.alerts.size(), 1u);
    EXPECT_NE(alerts.alerts[0].find(says), std::string::npos) << alerts.alerts[0];
    EXPECT_EQ(console.m_VectorModelData.size(), 2u);
  }
  // A cancelled chooser adds nothing and says nothing.
  alerts.alerts.clear();
  console.LoadModel();
  EXPECT_TRUE(console.currentFileName.empty());
  EXPECT_TRUE(alerts.alerts.empty());

  // Saved models read back; a failed save says so.
  console.m_modeldataBrowser->value(2);
  console.answers = { dir / "saved.vtk" };
  console.SaveModel();
  ASSERT_TRUE(alerts.alerts.empty()) << alerts.alerts[0];
  console.answers = { dir / "saved.vtk" };
  console.LoadFibers();
  ASSERT_EQ(console.m_VectorModelData.size(), 3u);
  EXPECT_EQ(console.m_VectorModelData[2].polyData->GetNumberOfPoints(), 12);
  EXPECT_EQ(console.m_VectorModelData[2].polyData->GetPointData()->GetScalars()->GetNumberOfTuples(), 12);
  console.answers = { dir / "no/such/dir/x.vtk" };
  console.SaveModel();
  EXPECT_EQ(alerts.alerts.size(), 1u);

  // WriteFibers writes the given bundle as ASCII legacy VTK; a cancelled chooser writes nothing.
  console.answers = { dir / "written.vtk", "" };
  console.WriteFibers(console.m_VectorModelData[1].polyData);
  console.WriteFibers(console.m_VectorModelData[1].polyData);
  std::ifstream written(dir / "written.vtk");
  std::string   firstLine, title, type;
  std::getline(written, firstLine);
  std::getline(written, title);
  std::getline(written, type);
  EXPECT_EQ(firstLine, "# vtk DataFile Version 4.2");
  EXPECT_EQ(type, "ASCII");

  // Deleting takes the actor out of the scene; an index past the end changes nothing.
  console.DeleteModel(3);
  EXPECT_EQ(console.m_VectorModelData.size(), 3u);
  console.DeleteModel(0);
  EXPECT_EQ(BrowserLines(console.m_modeldataBrowser), (std::vector<std::string>{ "tracts.vtk", "saved.vtk" }));
  EXPECT_EQ(console.m_VectorModelData.size(), 2u);
  EXPECT_EQ(ActorCount(console), 2);
}

namespace
{
// Counts the renders of the 3-D view's default renderer.
struct RenderCounter
{
  int                        renders = 0;
  vtkNew<vtkCallbackCommand> onRender;
  explicit RenderCounter(vtkRenderer * renderer)
  {
    onRender->SetClientData(&renders);
    onRender->SetCallback([](vtkObject *, unsigned long, void * count, void *) { ++*static_cast<int *>(count); });
    renderer->AddObserver(vtkCommand::EndEvent, onRender);
  }
  // Whether the view draws again within a minute (a loaded X server can take a while to map the window
  // and software OpenGL to draw it).
  bool
  DrawsAgain()
  {
    const int  before = renders;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (renders == before && std::chrono::steady_clock::now() < deadline)
      Fl::wait(0.01);
    return renders > before;
  }
};
} // namespace

// "Open model..." reads any legacy data set through the geometry filter: an unstructured grid of one
// tetrahedron and a 2 x 2 x 2 image become the surfaces they bound, a file that lies about its cells is
// refused. A data set without points becomes an empty model, which the shown 3-D view draws as nothing;
// the next model is still put in view.
TEST(ConsoleFiles, OpenModelTakesEveryLegacyDataSetKind)
{
  ScratchDir dir;
  WriteTetrahedron(dir / "tetrahedron.vtk");
  WriteTetrahedron(dir / "empty.vtk", true);
  WriteVolume(Ramp({ { 2, 2, 2 } }).GetPointer(), dir / "image.vtk");
  WriteFile(dir / "lying.vtk",
            "# vtk DataFile Version 4.2\nlie\nASCII\nDATASET UNSTRUCTURED_GRID\nPOINTS 4 float\n"
            "0 0 0 1 0 0 0 1 0 0 0 1\nCELLS 1 4\n3 0 1 2\nCELL_TYPES 1\n10\n");
  AlertCapture    alerts;
  ScriptedConsole console;
  console.m_MainWindow->show();
  console.ViewMode3D();
  Fl::check();
  vtkRenderer * renderer = console.m_Viewer3D->GetDefaultRenderer();
  RenderCounter counter(renderer);

  console.answers = { dir / "empty.vtk" };
  console.LoadModel();
  EXPECT_TRUE(counter.DrawsAgain()) << "the 3-D view draws with the empty model";
  console.answers = { dir / "tetrahedron.vtk", dir / "image.vtk", dir / "lying.vtk" };
  console.LoadModel();
  console.LoadModel();
  console.LoadModel();
  Fl::flush();
  Fl::check();
  EXPECT_EQ(alerts.Take(),
            std::vector<std::string>{ "Cannot read a data set from " + dir / "lying.vtk" +
                                      ": its cell 0 is of type 10 with 3 points where that type has 4" });
  EXPECT_EQ(BrowserLines(console.m_modeldataBrowser),
            (std::vector<std::string>{ "empty.vtk", "tetrahedron.vtk", "image.vtk" }));
  const std::pair<vtkIdType, vtkIdType> counts[] = { { 0, 0 }, { 4, 4 }, { 8, 6 } };
  for (std::size_t i = 0; i < 3; ++i)
  {
    SCOPED_TRACE(console.m_VectorModelData[i].name);
    EXPECT_EQ(console.m_VectorModelData[i].kind, MODEL_SURFACE);
    EXPECT_EQ(console.m_VectorModelData[i].polyData->GetNumberOfPoints(), counts[i].first);
    EXPECT_EQ(console.m_VectorModelData[i].polyData->GetNumberOfPolys(), counts[i].second);
  }
  EXPECT_EQ(ActorCount(console), 3);
  // The tetrahedron, the first model with something to see, was put in view.
  double focus[3];
  renderer->GetActiveCamera()->GetFocalPoint(focus);
  for (int i = 0; i < 3; ++i)
    EXPECT_DOUBLE_EQ(focus[i], 0.5) << "axis " << i;

  console.DeleteModel(0);
  EXPECT_EQ(BrowserLines(console.m_modeldataBrowser), (std::vector<std::string>{ "tetrahedron.vtk", "image.vtk" }));
  EXPECT_EQ(ActorCount(console), 2);
  console.m_MainWindow->hide();
}

// "Open fibers..." of poly data without points adds an empty bundle, which the shown 3-D view draws as
// nothing; the next bundle is still put in view.
TEST(ConsoleFiles, OpenFibersTakesAnEmptyBundle)
{
  ScratchDir dir;
  WriteFibres(dir / "empty.vtk", 0);
  WriteFibres(dir / "tracts.vtk", 4);
  AlertCapture    alerts;
  ScriptedConsole console;
  console.m_MainWindow->show();
  console.ViewMode3D();
  Fl::check();
  vtkRenderer * renderer = console.m_Viewer3D->GetDefaultRenderer();
  RenderCounter counter(renderer);

  console.answers = { dir / "empty.vtk" };
  console.LoadFibers();
  EXPECT_TRUE(counter.DrawsAgain()) << "the 3-D view draws with the empty bundle";
  console.answers = { dir / "tracts.vtk" };
  console.LoadFibers();
  EXPECT_TRUE(counter.DrawsAgain()) << "the 3-D view draws with the bundle";
  EXPECT_EQ(alerts.Take(), std::vector<std::string>{});
  EXPECT_EQ(BrowserLines(console.m_modeldataBrowser), (std::vector<std::string>{ "empty.vtk", "tracts.vtk" }));
  ASSERT_EQ(console.m_VectorModelData.size(), 2u);
  const vtkIdType points[] = { 0, 12 };
  for (std::size_t i = 0; i < 2; ++i)
  {
    SCOPED_TRACE(console.m_VectorModelData[i].name);
    EXPECT_EQ(console.m_VectorModelData[i].kind, MODEL_FIBERS);
    EXPECT_EQ(console.m_VectorModelData[i].polyData->GetNumberOfPoints(), points[i]);
  }
  EXPECT_EQ(ActorCount(console), 2);
  // The bundle, the first thing with something to see, was put in view: the camera looks at its middle
  // (give or take its tubes' radius, 0.2).
  double bounds[6], focus[3];
  console.m_VectorModelData[1].polyData->GetBounds(bounds);
  renderer->GetActiveCamera()->GetFocalPoint(focus);
  for (int i = 0; i < 3; ++i)
    EXPECT_NEAR(focus[i], 0.5 * (bounds[2 * i] + bounds[2 * i + 1]), 0.2) << "axis " << i;
  console.m_MainWindow->hide();
}

namespace
{
// Distances in voxels from the index `centre` of a 16^3 volume: the contour at r is a sphere of
// radius r voxels about it.
ScalarImageType::Pointer
Ball(double cx = 8, double cy = 8, double cz = 8)
{
  auto ball = ScalarImageType::New();
  ball->SetRegions(ScalarImageType::RegionType(itk::Size<3>{ { 16, 16, 16 } }));
  ball->Allocate();
  itk::ImageRegionIteratorWithIndex<ScalarImageType> it(ball, ball->GetLargestPossibleRegion());
  for (; !it.IsAtEnd(); ++it)
  {
    const auto i = it.GetIndex();
    it.Set(
      static_cast<float>(std::sqrt((i[0] - cx) * (i[0] - cx) + (i[1] - cy) * (i[1] - cy) + (i[2] - cz) * (i[2] - cz))));
  }
  return ball;
}
} // namespace

TEST(ConsoleFiles, IsosurfaceFollowsThePanelAndDoesNotClearTheWorkspace)
{
  LoadedWorkspace w;
  // A sphere of radius 5 in a 16^3 volume: distance values, so the contour at 5 is a closed surface.
  auto         ball = Ball();
  AlertCapture alerts;
  // The panel's own range (one value at "min" = 0 %, the volume's lowest value) bounds no surface:
  // said, and no empty model added. With no volume selected the button says so too.
  w.console.AppendScalar(ball, "ball");
  w.console.m_dataBrowser->value(2);
  testing::internal::CaptureStdout();
  w.console.OnMakeIsosurface();
  testing::internal::GetCapturedStdout();
  w.console.m_dataBrowser->deselect();
  w.console.OnMakeIsosurface();
  EXPECT_EQ(alerts.Take(),
            (std::vector<std::string>{
              "The isosurface of ball holds no surface at the chosen values (1 from min 0 % to Max 100 % of "
              "its voxel range; a single value lies at min): no model added",
              "No scalar volume selected: select one in the scalar data list" }));
  EXPECT_EQ(w.console.m_VectorModelData.size(), 1u);
  w.console.DeleteScalar(1);

  w.console.m_IsoNum->value(1);
  w.console.m_IsoMin->value(40); // 40 % of the range 0..13.86
  w.console.m_IsoReduction->value(100);
  testing::internal::CaptureStdout();
  w.console.DoModel(ball, "ball");
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Create Isosurfaces: Extraction range min:0\t MAX:13.8564"), std::string::npos) << out;
  ASSERT_EQ(w.console.m_VectorModelData.size(), 2u);
  EXPECT_EQ(w.console.m_VectorModelData[1].name, "MODEL_ball");
  vtkPolyData * surface = w.console.m_VectorModelData[1].polyData;
  ASSERT_GT(surface->GetNumberOfPoints(), 100);
  double bounds[6];
  surface->GetBounds(bounds);
  EXPECT_NEAR((bounds[1] - bounds[0]) / 2, 0.4 * 13.8564, 0.6);
  EXPECT_NE(surface->GetPointData()->GetNormals(), nullptr);
  EXPECT_EQ(ActorCount(w.console), 2);
  w.console.DeleteModel(1);
  w.ExpectUnchanged();
}

// Models, bundles and VTK tensor volumes are in their image's voxel frame: the README's mapping
// x = origin + D (p - origin) brings them to world coordinates, and an oblique image says so once.
TEST(ConsoleFiles, FilesForOtherToolsAreInTheVoxelFrameAndAnObliqueImageSaysSoOnce)
{
  LoadedWorkspace        w;
  AlertCapture           alerts;
  const itk::Index<3>    centre{ { 6, 9, 7 } };
  auto                   ball = Ball(centre[0], centre[1], centre[2]);
  itk::Vector<double, 3> spacing;
  spacing[0] = 1.5;
  spacing[1] = 2.0;
  spacing[2] = 2.5;
  itk::Point<double, 3> origin;
  origin[0] = 10;
  origin[1] = -20;
  origin[2] = 5;
  ScalarImageType::DirectionType d; // a turn about z, then a mirror of z
  d.Fill(0.0);
  d[0][1] = -1;
  d[1][0] = 1;
  d[2][2] = -1;
  ball->SetSpacing(spacing);
  ball->SetOrigin(origin);
  ball->SetDirection(d);
  w.console.AppendScalar(ball, "oblique");
  w.console.m_dataBrowser->value(2);
  w.console.m_IsoNum->value(1);
  w.console.m_IsoMin->value(25); // 25 % of 0 .. |(9, 9, 8)| = 15.03: radius 3.76 voxels
  testing::internal::CaptureStdout();
  w.console.OnMakeIsosurface();
  testing::internal::GetCapturedStdout();
  ASSERT_TRUE(alerts.alerts.empty()) << alerts.alerts[0];
  ASSERT_EQ(w.console.m_VectorModelData.size(), 2u);
  w.console.m_modeldataBrowser->value(2);
  w.console.answers = { w.dir / "ball.vtk" };
  w.console.SaveModelMenuItem->do_callback(w.console.BralokToolMainMenu);
  ASSERT_EQ(alerts.alerts.size(), 1u);
  EXPECT_EQ(alerts.alerts[0].rfind("oblique has axes that are not the identity.", 0), 0u) << alerts.alerts[0];
  EXPECT_NE(alerts.alerts[0].find("\"Files written for other tools\""), std::string::npos) << alerts.alerts[0];

  // The file's points: the sphere about origin + centre x spacing; mapped, about the centre's world point.
  auto   read = kelvix::ReadSurface(w.dir / "ball.vtk");
  double bounds[6];
  read->GetBounds(bounds);
  itk::Point<double, 3> world;
  ball->TransformIndexToPhysicalPoint(centre, world);
  for (unsigned a = 0; a < 3; ++a)
  {
    const double p = 0.5 * (bounds[2 * a] + bounds[2 * a + 1]);
    EXPECT_NEAR(p, origin[a] + centre[a] * spacing[a], 0.3) << a;
    double mapped = origin[a];
    for (unsigned b = 0; b < 3; ++b)
      mapped += d[a][b] * (0.5 * (bounds[2 * b] + bounds[2 * b + 1]) - origin[b]);
    EXPECT_NEAR(mapped, world[a], 0.3) << a;
  }

  // Once a session: the next save says nothing; a new session says it again for an oblique tensor
  // volume saved to a .vtk name, not for the same volume in NRRD, which keeps the direction.
  w.console.answers = { w.dir / "again.vtk" };
  w.console.SaveModelMenuItem->do_callback(w.console.BralokToolMainMenu);
  EXPECT_EQ(alerts.alerts.size(), 1u);
  for (const char * name : { "t.nrrd", "t.vtk" })
  {
    ScriptedConsole session;
    auto            tensor = TensorImageType::New();
    tensor->SetRegions(TensorImageType::RegionType(itk::Size<3>{ { 2, 2, 2 } }));
    tensor->Allocate();
    tensor->FillBuffer(itk::DTITensor<float>(1, 0, 0, 1, 0, 1));
    tensor->SetDirection(d);
    DataTensorElementType element;
    element.name = "T";
    element.image = tensor;
    session.m_VectorTensorData.push_back(element);
    session.m_tensordataBrowser->value(1);
    session.answers = { w.dir / name };
    alerts.Take();
    session.SaveTensorVTKMenuItem->do_callback(session.BralokToolMainMenu);
    EXPECT_EQ(alerts.alerts.size(), std::string(name) == "t.vtk" ? 1u : 0u) << name;
    EXPECT_TRUE(fs::exists(w.dir / name)) << name;
  }
}

TEST(ConsoleFiles, SavesWithNothingSelectedSaySoBeforeAskingForAName)
{
  ScriptedConsole console;
  AlertCapture    alerts;
  const struct
  {
    const Fl_Menu_Item * item;
    std::string          says;
  } cases[] = {
    { BralokToolGUI::SaveTensorVTKMenuItem, "No tensor volume selected: select one in the tensor data list" },
    { BralokToolGUI::SaveTensorMenuItem, "No tensor volume selected: select one in the tensor data list" },
    { BralokToolGUI::SaveModelMenuItem, "No model selected: select one in the model data list" },
    { BralokToolGUI::SaveDWIMenuItem, "No DWI set selected: select one in the DWI data list" },
    { BralokToolGUI::SaveMenuItem, "No scalar volume selected: select one in the scalar data list" },
  };
  for (const auto & c : cases)
  {
    SCOPED_TRACE(c.item->label());
    c.item->do_callback(console.BralokToolMainMenu);
    EXPECT_EQ(alerts.Take(), std::vector<std::string>{ c.says });
    EXPECT_TRUE(console.patterns.empty()); // no chooser was shown
  }
}

// A NIfTI file whose qform and sform disagree opens as the toolkit reads it, and the user hears which
// of the two that is and how the other differs, once for each file.
TEST(ConsoleFiles, NiftiWhoseTwoTransformsDisagreeSaysOncePerFileWhichOneIsUsed)
{
  ScratchDir      dir;
  ScriptedConsole c;
  AlertCapture    alerts;
  // 1 mm voxels in pixdim and the qform; 2 mm voxels, turned by 30 degrees and shifted, in the sform.
  kelvixtest::NiftiTransforms qformUsed;
  const float                 offset[3] = { 10, -5, 7 };
  kelvixtest::SetTurnedSForm(qformUsed, 2.0, 30.0, offset);
  // The same sform with 2 mm voxels in pixdim too: the toolkit takes the sform.
  kelvixtest::NiftiTransforms sformUsed = qformUsed;
  sformUsed.pixdim[1] = sformUsed.pixdim[2] = sformUsed.pixdim[3] = 2;
  kelvixtest::WriteNifti1(dir / "qform.nii", qformUsed);
  kelvixtest::WriteNifti1(dir / "sform.nii", sformUsed);
  kelvixtest::WriteNifti1(dir / "agreeing.nii", kelvixtest::NiftiTransforms{});

  const double cos30 = std::cos(M_PI / 6);
  const struct
  {
    std::string file;
    std::string says; // the start of the alert after the file's name; empty: no alert
    double      spacing, xx;
  } steps[] = {
    { "qform.nii",
      " holds two transforms from voxels to space that disagree. The qform is used (voxels of 1 x 1 x 1 mm",
      1,
      -1 },
    { "qform.nii", "", 1, -1 }, // opened again: said before
    { "sform.nii",
      " holds two transforms from voxels to space that disagree. The sform is used (voxels of 2 x 2 x 2 mm, rotated by "
      "30 degrees",
      2,
      -cos30 },
    { "agreeing.nii", "", 1, -1 },
  };
  for (const auto & step : steps)
  {
    SCOPED_TRACE(step.file);
    c.m_ScalarInputWindow->show();
    c.answers = { dir / step.file };
    kelvixtest::Press(c.m_ScalarInputWindow, "&Explore...");
    kelvixtest::Press(c.m_ScalarInputWindow, "Ok");
    const std::vector<std::string> said = alerts.Take();
    if (step.says.empty())
      EXPECT_TRUE(said.empty()) << said[0];
    else
    {
      ASSERT_EQ(said.size(), 1u);
      EXPECT_EQ(said[0].rfind(dir / step.file + step.says, 0), 0u) << said[0];
    }
    // The toolkit's choice stands: voxel size and axes (in the toolkit's left-posterior frame).
    ASSERT_EQ(BrowserLines(c.m_dataBrowser), std::vector<std::string>{ step.file });
    const ScalarImageType * image = c.m_VectorData[0].image;
    EXPECT_NEAR(image->GetSpacing()[0], step.spacing, 1e-5);
    EXPECT_NEAR(image->GetDirection()[0][0], step.xx, 1e-5);
  }

  // A copy saved from the first file keeps the qform's geometry, as the alert said.
  c.m_ScalarInputWindow->show();
  c.answers = { dir / "qform.nii" };
  kelvixtest::Press(c.m_ScalarInputWindow, "&Explore...");
  kelvixtest::Press(c.m_ScalarInputWindow, "Ok");
  c.m_dataBrowser->value(1);
  c.answers = { dir / "copy.nrrd" };
  c.Save();
  EXPECT_TRUE(alerts.Take().empty());
  const ScalarImageType::Pointer copy = kelvix::ReadImage<ScalarImageType>(dir / "copy.nrrd", nullptr, 1, nullptr);
  EXPECT_NEAR(copy->GetSpacing()[2], 1.0, 1e-6);
  EXPECT_NEAR(copy->GetDirection()[0][1], 0.0, 1e-6);
  EXPECT_NEAR(copy->GetOrigin()[0], 0.0, 1e-6);
}

TEST(ConsoleFiles, SliceOfTheSelectedVolumeGoesToThe3DView)
{
  LoadedWorkspace w;
  vtkDataObject * before = w.console.m_Viewer3D->m_SliceWidgetZ->GetInput();
  w.console.m_dataBrowser->deselect();
  w.console.ViewSliceIn3DWindow(2);
  EXPECT_EQ(w.console.m_Viewer3D->m_SliceWidgetZ->GetInput(), before);
  w.console.m_dataBrowser->value(1);
  w.console.ViewSliceIn3DWindow(2);
  auto * shown = vtkImageData::SafeDownCast(w.console.m_Viewer3D->m_SliceWidgetZ->GetInput());
  ASSERT_NE(shown, nullptr);
  int dims[3];
  shown->GetDimensions(dims);
  EXPECT_EQ(dims[0] * 100 + dims[1] * 10 + dims[2], 654);
  EXPECT_EQ(shown->GetSpacing()[0], 1.5);
  EXPECT_EQ(shown->GetScalarComponentAsFloat(5, 4, 3, 0), 345.0f);
  // The slice owns its voxels: deleting the volume leaves it intact.
  w.console.DeleteScalar(0);
  EXPECT_EQ(shown->GetScalarComponentAsFloat(5, 4, 3, 0), 345.0f);
}

TEST(ConsoleFiles, AuxiliaryViewersOpenOneAfterAnotherUpToTen)
{
  BralokToolConsole console;
  auto              volume = Ramp({ { 4, 4, 150 } });
  volume->FillBuffer(0.0f);
  volume->SetPixel({ { 0, 0, 0 } }, 1234.5f);
  for (int press = 0; press < 11; ++press)
    console.ShowImageOut(console.auxViewerCount, volume);
  EXPECT_EQ(console.auxViewerCount, 10u);
  ASSERT_EQ(console.auxViewers.size(), 10u);
  auto & first = *console.auxViewers[0];
  EXPECT_STREQ(first.viewerWindow->label(), "Aux 0");
  EXPECT_STREQ(console.auxViewers[9]->viewerWindow->label(), "Aux 9");
  EXPECT_TRUE(console.auxViewers[9]->viewerWindow->shown());
  EXPECT_EQ(first.GetSliceViewPointer()->GetInputImage().GetPointer(), volume.GetPointer());
  EXPECT_FALSE(first.viewDetails());
  EXPECT_FALSE(first.viewValue());
  // The window sliders keep three significant digits of 0..1234.5.
  EXPECT_FLOAT_EQ(first.intensityWindowingMaxSlider->value(), 1230.0f);
  EXPECT_FLOAT_EQ(first.intensityWindowingMinSlider->value(), 0.0f);
  EXPECT_FLOAT_EQ(first.intensityWindowingMaxSlider->maximum(), 1242.3f);
  EXPECT_FLOAT_EQ(first.intensityWindowingMinSlider->minimum(), -12.3f);
  EXPECT_EQ(first.sliceNumberSlider->maximum(), 100.0);
  for (auto & viewer : console.auxViewers)
    viewer->Hide();

  // A constant volume still gives usable sliders.
  auto flat = Ramp({ { 2, 2, 2 } });
  flat->FillBuffer(5.0f);
  BralokToolConsole other;
  other.ShowImageOut(0, flat);
  EXPECT_LT(other.auxViewers[0]->intensityWindowingMinSlider->minimum(),
            other.auxViewers[0]->intensityWindowingMaxSlider->maximum());
  other.auxViewers[0]->Hide();
}
