// The controller's scalar file roads, called as the main window's callbacks call them: format detection,
// every loader with a file written by the toolkits themselves, failures that must leave the workspace as
// it was, saving and reading back, overlays, NIfTI transforms, saves with nothing selected and the slice
// sent to the 3-D view.
#include "ConsoleFilesFixtures.h"
#include "FailingReaderFixtures.h"
#include "DTIFixtures.h"

#include "reading/ReaderProcess.h"
#include "../formats/vol/VolFileBuilder.h"
#include "../testing/LabelFiles.h"
#include "../testing/NiftiFiles.h"
#include "../testing/PanelWidgets.h"

#include "gui/SegmentationConsole.h"
#include "gui/TensorConsole.h"
#include "view3d/Viewer3D.h"
#include "workspace/ImageFiles.h"

#include <FL/Fl_Text_Buffer.H>
#include <itkGDCMImageIO.h>
#include <itkImageSeriesWriter.h>
#include <itkJPEGImageIO.h>
#include <itkMetaDataObject.h>
#include <itkNiftiImageIO.h>
#include <itkPNGImageIO.h>
#include <itkTIFFImageIO.h>
#include <vtkImageData.h>
#include <vtkImagePlaneWidget.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>

using namespace roads;

namespace
{
// "cut.jpg" and "cut.png" in `dir`: a 16 x 12 picture written by the toolkit, cut after 60% of its bytes.
void
CutPictures(const kelvixtest::ScratchDir & dir)
{
  using Slice = itk::Image<unsigned char, 2>;
  auto slice = Slice::New();
  slice->SetRegions(Slice::SizeType{ { 16, 12 } });
  slice->Allocate(true);
  const itk::ImageIOBase::Pointer plugins[] = { itk::JPEGImageIO::New().GetPointer(),
                                                itk::PNGImageIO::New().GetPointer() };
  for (const itk::ImageIOBase::Pointer & plugin : plugins)
  {
    const std::string format = plugin == plugins[0] ? "jpg" : "png";
    WriteVolume(slice.GetPointer(), dir / ("whole." + format), plugin.GetPointer());
    const std::string bytes = ReadFile(dir / ("whole." + format));
    WriteFile(dir / ("cut." + format), bytes.substr(0, bytes.size() * 6 / 10));
  }
}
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
  // Headers MetaIO would loop on for good, or whose compressed voxels are missing (it would hand out
  // the buffer as it was); VTK images whose spacing would abort the program, or whose grid drops data.
  WriteFile(w.dir / "axes.mha",
            "ObjectType = Image\nNDims = 2147483647\nDimSize = 4 4 4\nElementType = MET_FLOAT\n"
            "ElementDataFile = LOCAL\n" +
              std::string(256, '\0'));
  WriteFile(w.dir / "packed.mha",
            "ObjectType = Image\nNDims = 3\nDimSize = 4 4 4\nElementType = MET_FLOAT\nCompressedData = True\n"
            "CompressedDataSize = 133\nElementDataFile = LOCAL\n");
  const std::string vtkHead = "# vtk DataFile Version 3.0\nimage\nASCII\nDATASET STRUCTURED_POINTS\nDIMENSIONS 2 2 ";
  const std::string vtkData = "SCALARS s float\nLOOKUP_TABLE default\n1 2 3 4 5 6 7 8\n";
  WriteFile(w.dir / "nan.vtk", vtkHead + "2\nSPACING 1 nan 1\nPOINT_DATA 8\n" + vtkData);
  WriteFile(w.dir / "grid.vtk", vtkHead + "1\nSPACING 1 1 1\nPOINT_DATA 8\n" + vtkData);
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
  // DICOM: a CT slice without its Rescale Slope (GDCM aborts on one in an MR series), a series of two
  // copies of one slice.
  kelvixtest::EditDicom(CtSlice(1), w.dir / "nosl.dcm", { { gdcm::Tag(0x0028, 0x1053), std::nullopt } });
  const std::vector<std::string> shared = SlicesAtOnePosition(w.dir / "shared", 2);
  // Kretz VOL files the plug-in accepts but whose first volume makes no image.
  using kelvixtest::VolBuilder;
  WriteFile(w.dir / "short-item.vol",
            VolBuilder().Type(1).Item(0xC000, 0x0001, "a").Volume(0, 1, 1, 1, 1, "x").End().bytes);
  WriteFile(w.dir / "tiny-voxels.vol", VolBuilder().Type(1).Volume(0, 2, 1, 1, 1e-300, "ab").End().bytes);
  WriteFile(w.dir / "long-data.vol", VolBuilder().Type(1).Volume(0, 2, 1, 1, 1.0, "abc").End().bytes);
  // Pictures cut short, one a PNG under a VOL name that the registry hands to the PNG plug-in: libjpeg
  // and libpng, as the toolkit's plug-ins call them, crashed or ended the program on such files.
  CutPictures(w.dir);
  WriteFile(w.dir / "cut-png.vol", ReadFile(w.dir / "cut.png"));
  struct Case
  {
    std::string file;
    int         row;
    std::string alert; // how the alert begins
  };
  const Case cases[] = {
    { "nosl.dcm", 7, w.dir / "nosl.dcm" + " has a Rescale Intercept (0028,1052) (-1024.0) but no Rescale Slope" },
    { "shared/0.dcm", 11, "The slices " + shared[0] + " and " + shared[1] + " of the series in " + w.dir / "shared" },
    { "missing.mha", 1, "File not found: " + w.dir / "missing.mha" },
    { "garbage.mha",
      1,
      "The MetaImage header of " + w.dir / "garbage.mha" + " gives DimSize = 4 4: NDims = 3 calls for 3 numbers" },
    { "axes.mha",
      1,
      "The MetaImage header of " + w.dir / "axes.mha" +
        " gives NDims = 2147483647: a MetaImage volume has 1 to 10 axes" },
    { "packed.mha",
      1,
      "The MetaImage header of " + w.dir / "packed.mha" + " gives CompressedDataSize = 133, but " +
        w.dir / "packed.mha" + " holds 0 bytes from where the compressed data begin" },
    { "nan.vtk",
      8,
      "The VTK header of " + w.dir / "nan.vtk" + " gives SPACING 1 nan 1: a spacing is a finite number other than 0" },
    { "grid.vtk",
      8,
      "The VTK header of " + w.dir / "grid.vtk" +
        " gives DIMENSIONS 2 2 1 (4 points) but POINT_DATA 8: the grid and its point data must count the same points" },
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
    { "short-item.vol",
      2,
      "Cannot read " + w.dir / "short-item.vol" +
        ": No se pudo cargar el volumen: the voxel-count item of axis 1 of the first volume holds 1 byte, too few "
        "for its 2-byte value" },
    { "tiny-voxels.vol",
      2,
      "Cannot read " + w.dir / "tiny-voxels.vol" +
        ": No se pudo cargar el volumen: the voxel size of the first volume is 1e-300, too small to place its voxels "
        "in space" },
    { "long-data.vol",
      2,
      "Cannot read " + w.dir / "long-data.vol" +
        ": No se pudo cargar el volumen: the voxel data of the first volume hold 3 bytes, more than the 2 of its size "
        "2 x 1 x 1" },
    { "missing.tif", 6, "File not found: " },
    { "missing.jpg", 4, "File not found: " },
    { "cut.jpg",
      4,
      "The image data of " + w.dir / "cut.jpg" + " end before its JPEG image does (the file is cut short)" },
    { "cut.jpg",
      12,
      "The image data of " + w.dir / "cut.jpg" + " end before its JPEG image does (the file is cut short)" },
    { "cut.png",
      5,
      "The image data of " + w.dir / "cut.png" + " end before its PNG image does (the file is cut short)" },
    { "cut-png.vol",
      2,
      "The image data of " + w.dir / "cut-png.vol" + " end before its PNG image does (the file is cut short)" },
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

// Whatever a file does to the reader that reads it (ends it by a signal, holds it for good, takes all
// the memory it may), the road refuses the file by name and the workstation goes on as it was, with
// no reader left running, on every road.
TEST(ConsoleFiles, AReaderThatCrashesHangsOrRunsOutOfMemoryLeavesTheWorkspaceAsItWas)
{
  LoadedWorkspace   w;
  const std::string file = w.dir / "second.nrrd";
  WriteVolume(w.first.GetPointer(), file);
  struct Case
  {
    const char * behaviour;
    std::string  alert;
  };
  const Case cases[] = {
    { "crash", file + " could not be read: the NRRD reader stopped on it, so the file is damaged" },
    { "hang", file + " could not be read: the NRRD reader made no progress on it for 2 s and was stopped" },
    { "eat", file + " could not be read: the NRRD reader needed more than the 256 MB of memory a read may take" },
  };
  for (const Case & c : cases)
  {
    SCOPED_TRACE(c.behaviour);
    const std::string  pidFile = w.dir / (std::string(c.behaviour) + ".pids");
    FailingReaderScope reader(c.behaviour, pidFile);
    AlertCapture       alerts;
    w.console.currentFileName = file;
    w.console.formatIndex = 9;
    w.console.Abrir(9);
    ASSERT_EQ(alerts.alerts.size(), 1u);
    EXPECT_EQ(alerts.alerts[0].rfind(c.alert, 0), 0u) << alerts.alerts[0];
    w.ExpectUnchanged();
    EXPECT_TRUE(ReaderProcessesGone(pidFile));
  }

  // The other roads, each with a reader that dies.
  struct Road
  {
    const char *          name;
    std::string           alert;
    std::function<void()> open;
  };
  const std::string fibres = w.dir / "fibres.vtk", dicom = w.dir / "series/1.dcm", dwi = w.dir / "set.nhdr";
  const Road        roads[] = {
           { "Open Tensor",
             file + " could not be read: the NRRD reader stopped",
             [&] {
        w.console.currentFileName = file;
        w.console.formatIndex = 2;
        w.console.AbrirTensor(2);
      } },
    { "Open DWI",
      dwi + " could not be read: the NRRD reader stopped",
      [&] {
        w.console.currentFileName = dwi;
        w.console.LoadGenericDWI();
      } },
    { "DICOM Series",
      w.dir / "series" + " could not be read: the DICOM reader stopped",
      [&] {
        w.console.currentFileName = dicom;
        w.console.formatIndex = 11;
        w.console.Abrir(11);
      } },
    { "Open fibers...",
      fibres + " could not be read: the legacy VTK reader stopped",
      [&] {
        w.console.answers = { fibres };
        w.console.LoadFibers();
      } },
    { "Open model...",
      fibres + " could not be read: the legacy VTK reader stopped",
      [&] {
        w.console.answers = { fibres };
        w.console.LoadModel();
      } },
    { "Load ROIs",
      file + " could not be read: the NRRD reader stopped",
      [&] {
        w.console.answers = { file };
        w.console.LoadOverlay(0);
      } },
  };
  std::filesystem::create_directories(w.dir / "series");
  for (const Road & road : roads)
  {
    SCOPED_TRACE(road.name);
    const std::string  pidFile = w.dir / "road.pids";
    FailingReaderScope reader("crash", pidFile);
    AlertCapture       alerts;
    road.open();
    ASSERT_EQ(alerts.alerts.size(), 1u);
    EXPECT_EQ(alerts.alerts[0].rfind(road.alert, 0), 0u) << alerts.alerts[0];
    w.ExpectUnchanged();
    EXPECT_TRUE(w.console.m_VectorDWIData.empty());
    EXPECT_TRUE(ReaderProcessesGone(pidFile));
    std::filesystem::remove(pidFile);
  }
}

// Every read shows in the window from its first moment, with a "Cancel" in the logo's place; its
// "Cancel" or Escape ends the reader at once, and the workspace, the window and the next read are as
// they were.
TEST(ConsoleFiles, AReadShowsFromItsFirstMomentAndItsCancelEndsTheReaderAtOnce)
{
  LoadedWorkspace w;
  w.console.Show();
  const std::string file = w.dir / "second.nrrd";
  WriteVolume(w.first.GetPointer(), file);
  struct Seen
  {
    bool                cancelShown = false, logoShown = true, guarded = false;
    double              bar = -1;
    BralokToolConsole * console = nullptr;
    bool                escape = false;
  };
  for (const bool escape : { false, true })
  {
    SCOPED_TRACE(escape ? "Escape" : "Cancel");
    const std::string             pidFile = w.dir / "cancel.pids";
    FailingReaderScope            reader("hang", pidFile);
    kelvix::reading::ReaderLimits limits;
    limits.seconds = 600; // the cancel alone ends this reader
    kelvix::reading::UseReaderLimits(limits);
    AlertCapture alerts;
    Seen         seen;
    seen.console = &w.console;
    seen.escape = escape;
    w.console.m_ProgressBar->value(77);
    // Runs on the first turn of the window's events during the read, as a click or a key would.
    Fl::add_timeout(
      0.0,
      [](void * data) {
        auto & s = *static_cast<Seen *>(data);
        s.cancelShown = s.console->m_CancelReadButton->visible();
        s.logoShown = s.console->m_LogoBox->visible();
        s.bar = s.console->m_ProgressBar->value();
        s.guarded = kelvix::OperationRunning();
        if (s.escape)
        {
          Fl::e_number = FL_SHORTCUT;
          Fl::e_keysym = FL_Escape;
          s.console->m_MainWindow->do_callback();
        }
        else
          s.console->m_CancelReadButton->do_callback();
      },
      &seen);
    w.console.currentFileName = file;
    w.console.formatIndex = 9;
    kelvix::RunOperation([&] { w.console.Abrir(9); });
    EXPECT_TRUE(seen.cancelShown);
    EXPECT_FALSE(seen.logoShown);
    EXPECT_EQ(seen.bar, 0.0);
    EXPECT_TRUE(seen.guarded);
    EXPECT_EQ(alerts.alerts, std::vector<std::string>{ "The read of " + file + " was cancelled" });
    EXPECT_FALSE(w.console.m_CancelReadButton->visible());
    EXPECT_TRUE(w.console.m_LogoBox->visible());
    EXPECT_TRUE(w.console.m_MainWindow->shown());
    w.ExpectUnchanged();
    EXPECT_TRUE(ReaderProcessesGone(pidFile));
    std::filesystem::remove(pidFile);
  }
  // Escape with no read running cancels nothing and keeps the window.
  Fl::e_number = FL_SHORTCUT;
  Fl::e_keysym = FL_Escape;
  w.console.m_MainWindow->do_callback();
  EXPECT_TRUE(w.console.m_MainWindow->shown());
  // The next read is read.
  w.console.currentFileName = file;
  w.console.formatIndex = 9;
  AlertCapture alerts;
  w.console.Abrir(9);
  EXPECT_TRUE(alerts.alerts.empty());
  ASSERT_EQ(w.console.m_VectorData.size(), 1u);
  EXPECT_EQ(w.console.m_VectorData[0].name, "second.nrrd");
  w.console.m_MainWindow->hide();
}

// The roads of the panels and of the 3-D view read through the reader program as the file windows
// do: a reader that dies is a refusal naming the file, and nothing those roads would change has changed.
TEST(ConsoleFiles, ThePanelsAndTheViewReadThroughTheReaderProgramToo)
{
  dtitest::Workstation     ws;
  roads::ScriptedConsole & c = *ws.console;
  TensorConsole &          dti = ws.dti();
  // A study of tensors, T2 and FA, read by the real reader.
  const std::string dwi = dtitest::WriteHead(ws.dir, "head", dtitest::Head{}, 15.0);
  ws.OpenDWI(dwi, "Open and process");
  ASSERT_TRUE(ws.alerts.alerts.empty()) << ws.alerts.alerts[0];
  const std::string labels = ws.dir / "rois.mhd", marks = ws.dir / "kidney";
  WriteVolume(kelvixtest::Ramp<OverlayImageType>(itk::Size<3>{ { 32, 32, 12 } }).GetPointer(), labels);
  kelvixtest::WriteFile(marks + ".Punt.vtk",
                        "# vtk DataFile Version 3.0\nmarks\nASCII\nDATASET POLYDATA\nPOINTS 0 float\n");
  std::filesystem::create_directory(ws.dir / "atlas");
  kelvixtest::WriteFile(ws.dir / "atlas/modelo.vtk", "tensors");
  kelvixtest::WriteFile(ws.dir / "atlas/ROIs.mhd", "labels");
  const std::string               atlas = ws.dir / "atlas/";
  kelvixtest::EnvironmentVariable atlasFolder("KELVIX_APPDATA_DIR", atlas.c_str());
  OverlayImageType * const        painted = dti.m_ImageOverlay;
  const std::size_t               scalars = c.m_VectorData.size(), tensors = c.m_VectorTensorData.size(),
                    models = c.m_VectorModelData.size();
  struct Road
  {
    const char *          name;
    std::string           alert;
    std::function<void()> open;
  };
  const Road roads[] = {
    { "the DTI panel's Load ROI",
      labels + " could not be read: the MetaImage reader stopped",
      [&] {
        ws.panelAnswers = { labels };
        kelvixtest::Press(dti.m_TractographyAutoGroup, "Load ROI");
      } },
    { "the atlas folder",
      atlas + "modelo.vtk could not be read: the tensor VTK reader stopped",
      [&] { kelvixtest::Press(dti.m_TractographyAutoGroup, "Normalize"); } },
    { "Open and process",
      dwi + " could not be read: the NRRD reader stopped",
      [&] { ws.OpenDWI(dwi, "Open and process"); } },
    { "the kidney files",
      marks + ".Punt.vtk could not be read: the legacy VTK reader stopped",
      [&] {
        c.m_SegmentationConsole->fileChooser = [&](const char *, const char *) { return marks; };
        c.m_SegmentationConsole->m_MRFExplore->do_callback();
        c.m_Op1->value(0);
        c.m_SegmentationConsole->m_MRFApply->do_callback();
      } },
    { "the 3-D view's Load Model",
      marks + ".Punt.vtk could not be read: the legacy VTK reader stopped",
      [&] {
        const std::string text = kelvixtest::ExceptionText([&] { c.m_Viewer3D->LoadFile(marks + ".Punt.vtk"); });
        if (!text.empty())
          kelvix::ShowAlert(text);
      } },
  };
  for (const Road & road : roads)
  {
    SCOPED_TRACE(road.name);
    const std::string  pidFile = ws.dir / "road.pids";
    FailingReaderScope reader("crash", pidFile);
    road.open();
    const auto alerts = ws.alerts.Take();
    ASSERT_FALSE(alerts.empty());
    EXPECT_EQ(alerts[0].rfind(road.alert, 0), 0u) << alerts[0];
    EXPECT_EQ(c.m_VectorData.size(), scalars);
    EXPECT_EQ(c.m_VectorTensorData.size(), tensors);
    EXPECT_EQ(c.m_VectorModelData.size(), models);
    EXPECT_EQ(dti.m_ImageOverlay, painted);
    EXPECT_FALSE(dti.seedsRegistered);
    // The failing reader noted its process: it was started, so the road did not read in the workstation.
    EXPECT_FALSE(kelvixtest::ReadFile(pidFile).empty());
    EXPECT_TRUE(ReaderProcessesGone(pidFile));
    std::filesystem::remove(pidFile);
  }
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

  // A CT series reads in its rescaled values (Hounsfield units).
  BralokToolConsole ct;
  ct.currentFileName = CtSlice(2);
  ct.formatIndex = 11;
  testing::internal::CaptureStdout();
  ct.Abrir(11);
  testing::internal::GetCapturedStdout();
  EXPECT_TRUE(alerts.alerts.empty()) << (alerts.alerts.empty() ? "" : alerts.alerts[0]);
  ASSERT_EQ(ct.m_VectorData.size(), 1u);
  EXPECT_EQ(ct.m_VectorData[0].image->GetLargestPossibleRegion().GetSize(), (itk::Size<3>{ { 4, 3, 3 } }));
  EXPECT_EQ(ct.m_VectorData[0].image->GetPixel({ { 3, 2, 2 } }), 200.0f + 20 + 3 - 20 - 1024);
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

// "Load ROIs" takes labels as the file holds them, as "Load ROI" of the DTI panel and the atlas folder
// do: a damaged file, or values an 8-bit label cannot be, are alerted by cause and the overlay stays;
// whole numbers of a float file are labels.
TEST(ConsoleFiles, LoadROIsRefusesDamagedLabelFilesAndValuesThatAreNoLabels)
{
  LoadedWorkspace w;
  AlertCapture    alerts;
  w.console.InitializeOverlay(0);
  w.console.imageOverlay->SetPixel({ { 1, 2, 3 } }, 7);
  w.console.SetOverlay(0);
  for (const kelvixtest::DamagedLabelFile & damaged : kelvixtest::DamagedLabelFiles())
  {
    SCOPED_TRACE(damaged.what);
    const std::string path = w.dir / "damaged.mhd";
    damaged.write(path);
    w.console.answers = { path };
    w.console.LoadOverlayMenuItem->do_callback(w.console.BralokToolMainMenu);
    std::vector<std::string> said = alerts.Take();
    // Labels whose header gives another size than the row's volume are refused for that before their
    // voxels are read: on a row of their size, the cause in them is said.
    unsigned long     size[3] = {};
    const std::string other = "The labels of " + path + " (";
    if (said.size() == 1 && said[0].rfind(other, 0) == 0 &&
        std::sscanf(said[0].c_str() + other.size(), "%lu x %lu x %lu", &size[0], &size[1], &size[2]) == 3)
    {
      const itk::Size<3> labels{ { size[0], size[1], size[2] } };
      EXPECT_EQ(said[0], kelvix::LabelsOfAnotherSize(path, labels, 0, { { 6, 5, 4 } }));
      auto blank = ScalarImageType::New();
      blank->SetRegions(labels);
      blank->Allocate(true);
      w.console.m_ImageViewer[1]->SetImage(blank);
      w.console.activeInput = 1;
      w.console.answers = { path };
      w.console.LoadOverlayMenuItem->do_callback(w.console.BralokToolMainMenu);
      w.console.activeInput = 0;
      said = alerts.Take();
    }
    EXPECT_EQ(said, std::vector<std::string>{ damaged.says(path) });
    EXPECT_EQ(w.console.imageOverlay->GetPixel({ { 1, 2, 3 } }), 7);
    EXPECT_EQ(w.console.m_ImageViewer[0]->GetInputOverlay(), w.console.imageOverlay.GetPointer());
  }

  // A picture cut short, which libpng ended the program on.
  CutPictures(w.dir);
  w.console.answers = { w.dir / "cut.png" };
  w.console.LoadOverlayMenuItem->do_callback(w.console.BralokToolMainMenu);
  EXPECT_EQ(alerts.Take(),
            std::vector<std::string>{ "The image data of " + w.dir / "cut.png" +
                                      " end before its PNG image does (the file is cut short)" });
  EXPECT_EQ(w.console.imageOverlay->GetPixel({ { 1, 2, 3 } }), 7);

  auto labels = Ramp({ { 6, 5, 4 } });
  labels->FillBuffer(3.0f);
  labels->SetPixel({ { 5, 4, 3 } }, 255.0f);
  WriteVolume(labels.GetPointer(), w.dir / "float.mha");
  w.console.answers = { w.dir / "float.mha" };
  w.console.LoadOverlayMenuItem->do_callback(w.console.BralokToolMainMenu);
  EXPECT_TRUE(alerts.alerts.empty()) << alerts.alerts[0];
  EXPECT_EQ(w.console.imageOverlay->GetPixel({ { 5, 4, 3 } }), 255);
  EXPECT_EQ(w.console.imageOverlay->GetPixel({ { 1, 2, 3 } }), 3);
  w.ExpectUnchanged();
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
