// The scalar roads: the input window's choosers, format detection and dispatch, the one-file loaders,
// raw volumes and DICOM series, saving volumes and overlays, and the image information window.
#include "ConsoleFilesSupport.h"

#include "reading/ReaderProcess.h"
#include "sliceview/fltkMyImageViewer.h"
#include "widgets/ThreadsInput.h"
#include "workspace/FileNames.h"
#include "formats/NiftiTransforms.h"

#include <FL/Fl_File_Chooser.H>
#include <FL/Fl_Text_Buffer.H>

#include <algorithm>
#include <filesystem>
#include <iostream>

namespace files = kelvix::files;
using kelvix::files::ChooserTitle;

namespace
{
const char * const kScalarPattern =
  "*.{raw,mhd,mha,VOL,jpeg,jpg,tif,tiff,png,vtk,nhdr,flt,vol,vols,volf,ush,chr,char,nii,nii.gz}";

// Puts `text` into the display, reusing the buffer it already shows.
void
ShowText(Fl_Text_Display * display, const std::string & text)
{
  Fl_Text_Buffer * buffer = display->buffer();
  if (!buffer)
  {
    buffer = new Fl_Text_Buffer();
    display->buffer(buffer);
  }
  buffer->text(text.c_str());
}
} // namespace

std::string
BralokToolConsole::DefaultFileChooser(const char * title, const char * pattern)
{
  const char * chosen = fl_file_chooser(title, pattern, "", 0);
  return chosen ? std::string(chosen) : std::string();
}

unsigned int
BralokToolConsole::ThreadCount() const
{
  return kelvix::ThreadCountOf(*m_Threads);
}

// ---- Choosers, detection and dispatch

void
BralokToolConsole::Load()
{
  currentFileName = fileChooser(ChooserTitle, kScalarPattern);
  if (!currentFileName.empty())
    m_InFilePageBrowser->value(currentFileName.c_str());
}

void
BralokToolConsole::LoadTensor()
{
  currentFileName = fileChooser(ChooserTitle, "*.{raw,mhd,mha,vtk,nhdr,flt}");
  if (!currentFileName.empty())
    m_InFilePageTensorBrowser->value(currentFileName.c_str());
}

void
BralokToolConsole::LoadDWI()
{
  currentFileName = fileChooser(ChooserTitle, "*");
  if (!currentFileName.empty())
    m_InFilePageDWIBrowser->value(currentFileName.c_str());
}

void
BralokToolConsole::OnFileInputChange(int page)
{
  Fl_Input * field = page == 0   ? m_InFilePageBrowser
                     : page == 1 ? m_InFilePageTensorBrowser
                     : page == 2 ? m_InFilePageDWIBrowser
                                 : nullptr;
  if (!field || !field->value() || !*field->value())
    return;
  currentFileName = field->value();
  if (page == 2)
    return;
  const int row = DetermineFileFormatFromFileName(currentFileName.c_str(), page);
  if (row < 0)
    return;
  Fl_Choice * choice = page == 0 ? m_InFilePageFormat : m_InFilePageTensorFormat;
  choice->value(row + 1);
  formatIndex = choice->value();
}

int
BralokToolConsole::DetermineFileFormatFromFileName(const char * fileName, int page)
{
  if (!fileName || (page != 0 && page != 1))
    return -1;
  return page == 0 ? kelvix::FormatRowFromFileName(fileName, scalarFormatPatterns, NumberOfFormatPatterns)
                   : kelvix::FormatRowFromFileName(fileName, tensorFormatPatterns, 2u);
}

void
BralokToolConsole::OnFileFormatChange(int page)
{
  if (page == 0)
    formatIndex = m_InFilePageFormat->value();
  else if (page == 1)
    formatIndex = m_InFilePageTensorFormat->value();
}

void
BralokToolConsole::Abrir(int /*format*/)
{
  switch (formatIndex)
  {
    case 1:
      LoadMeta();
      break;
    case 2:
      LoadVOL();
      break;
    case 3:
      LoadRaw();
      break;
    case 4:
      LoadJPEG();
      break;
    case 5:
      LoadPNG();
      break;
    case 6:
      LoadTIFF();
      break;
    case 7:
      LoadDicom();
      break;
    case 8:
      LoadVTK();
      break;
    case 9:
      LoadNrrd();
      break;
    case 10:
      LoadNifti();
      break;
    case 11:
      LoadDicomSeries();
      break;
    case 12:
      LoadColor();
      break;
    case 13:
      LoadGenericDWI();
      break;
    default:
      break;
  }
}

// ---- One-file loaders

namespace
{
// The common road: read with the row's plug-in (or the registry's), then distribute. The workspace
// is not touched when the read fails.
void
LoadScalar(BralokToolConsole & console, int row)
{
  if (console.currentFileName.empty())
    return;
  const std::string fileName = console.currentFileName;
  if (auto image =
        files::ReadImageThroughReader<ScalarImageType>(console, fileName, kelvix::reading::ImagePlugin::Row(row)))
    console.Distribuir(image, static_cast<int>(console.activeInput), fileName.c_str());
}
} // namespace

void
BralokToolConsole::LoadMeta()
{
  if (currentFileName.empty())
    return;
  const double components = m_PixelComponents->value();
  if (components == 1)
    LoadScalar(*this, 1);
  else if (components == 2)
    // Two-component planes are read and dropped: nothing of them reaches the workspace.
    files::ReadImageThroughReader<kelvix::Vector2DImageType>(*this, currentFileName);
}

void
BralokToolConsole::LoadVOL()
{
  LoadScalar(*this, 2);
}
void
BralokToolConsole::LoadJPEG()
{
  LoadScalar(*this, 4);
}
void
BralokToolConsole::LoadPNG()
{
  LoadScalar(*this, 5);
}
void
BralokToolConsole::LoadTIFF()
{
  LoadScalar(*this, 6);
}
void
BralokToolConsole::LoadDicom()
{
  LoadScalar(*this, 7);
}
void
BralokToolConsole::LoadVTK()
{
  LoadScalar(*this, 8);
}
void
BralokToolConsole::LoadNrrd()
{
  LoadScalar(*this, 9);
}
void
BralokToolConsole::LoadNifti()
{
  LoadScalar(*this, 10);
}

void
BralokToolConsole::LoadColor()
{
  if (currentFileName.empty())
    return;
  auto image = files::ReadImageThroughReader<ColorImageType>(*this, currentFileName);
  if (!image)
    return;
  // The colour volume joins no list: it goes to the colour viewer only.
  DistribuirColor(image, static_cast<int>(activeInput), currentFileName.c_str());
}

// ---- Raw volumes, DICOM series, reorientation

void
BralokToolConsole::LoadRaw()
{
  m_RawParametersWindow->show();
}

void
BralokToolConsole::OnPixelTypeChange()
{
  // The placeholder row keeps the type chosen before.
  if (const auto type = kelvix::RawComponentTypeOfRow(m_InPixelType->value()))
    rawComponentType = *type;
}

void
BralokToolConsole::OnByteOrderChange()
{
  rawByteOrderRow = m_InByteOrder->value();
}

void
BralokToolConsole::LoadRaw(const char * fileName)
{
  if (currentFileName.empty() || !fileName)
    return;
  const std::string      name = fileName; // may point into currentFileName
  kelvix::RawParameters  raw;
  const Fl_Value_Input * dims[3] = { m_RawDimX, m_RawDimY, m_RawDimZ };
  const Fl_Value_Input * sizes[3] = { m_RawSpacingX, m_RawSpacingY, m_RawSpacingZ };
  for (unsigned i = 0; i < 3; ++i)
  {
    raw.dimensions[i] = dims[i]->value();
    raw.spacing[i] = sizes[i]->value();
  }
  raw.componentType = rawComponentType;
  raw.byteOrderRow = rawByteOrderRow;
  if (rawComponentType == itk::IOComponentEnum::UNKNOWNCOMPONENTTYPE)
  {
    kelvix::ShowAlert("Choose the pixel type of the raw file");
    return;
  }
  if (auto image = files::ReadImageThroughReader<ScalarImageType>(*this, name, kelvix::reading::ImagePlugin::Raw(raw)))
    Distribuir(image, static_cast<int>(activeInput), name.c_str());
}

void
BralokToolConsole::LoadDicomSeries()
{
  if (currentFileName.empty())
    return;
  const std::string        fileName = currentFileName;
  ScalarImageType::Pointer image;
  if (files::Guarded([&] {
        image = kelvix::reading::ReadFirstDicomSeriesThroughReader(
          kelvix::DirectoryPart(fileName), ThreadCount(), MakeProgressCommand());
      }))
    Distribuir(image, static_cast<int>(activeInput), fileName.c_str());
}

void
BralokToolConsole::OrientarImagen(ScalarImageType::Pointer & image, int code)
{
  ScalarImageType::Pointer oriented;
  if (files::Guarded([&] { oriented = kelvix::OrientImage(image, code); }))
    image = oriented;
}

// ---- Saving, overlays, information

void
BralokToolConsole::Save()
{
  const int index = m_dataBrowser->value() - 1;
  if (index < 0 || static_cast<std::size_t>(index) >= m_VectorData.size())
  {
    kelvix::ShowAlert("No scalar volume selected: select one in the scalar data list");
    return;
  }
  currentFileName = fileChooser(ChooserTitle, "*");
  if (!currentFileName.empty())
    Save(currentFileName.c_str());
}

void
BralokToolConsole::Save(const char * fileName)
{
  const int index = m_dataBrowser->value() - 1;
  if (index < 0 || static_cast<std::size_t>(index) >= m_VectorData.size() || !fileName)
    return;
  const std::string name = fileName;
  ViewData(static_cast<int>(activeInput), index);
  const ScalarImageType * image = m_VectorData[static_cast<std::size_t>(index)].image;
  files::Guarded([&] { kelvix::WriteImage(image, name); });
}

void
BralokToolConsole::SaveOverlay()
{
  currentFileName = fileChooser(ChooserTitle, "*");
  if (currentFileName.empty())
    return;
  // A row without a grey viewer, or a viewer without an overlay, leaves the writer without input,
  // which it reports.
  const OverlayImageType * overlay =
    activeInput < NumberOfGreyRows ? m_ImageViewer[activeInput]->GetInputOverlay() : nullptr;
  files::Guarded([&] { kelvix::WriteImage(overlay, currentFileName); });
}

void
BralokToolConsole::LoadOverlay(int viewer)
{
  currentFileName = fileChooser(ChooserTitle, "*");
  if (currentFileName.empty())
    return;
  // Labels are read as "Open Scalar" reads the format their name shows (NIfTI among them, which the
  // registry leaves out); other names go to the registry.
  const int                     row = DetermineFileFormatFromFileName(currentFileName.c_str(), 0) + 1;
  kelvix::reading::ImagePlugin  plugin = kelvix::reading::ImagePlugin::Row(row);
  const ScalarImageType * const shown =
    viewer >= 0 && viewer < NumberOfGreyRows ? m_ImageViewer[viewer]->GetInputImage().GetPointer() : nullptr;
  // Labels go voxel by voxel onto the volume the row shows: of another size they would not lie on it,
  // and a file whose header says so is refused before its voxels are read.
  if (shown)
    plugin.labelsFor =
      kelvix::reading::ImagePlugin::LabelsTarget{ viewer, shown->GetLargestPossibleRegion().GetSize() };
  auto labels = files::ReadImageThroughReader<OverlayImageType>(*this, currentFileName, plugin);
  if (!labels)
    return;
  if (!kelvix::CopyLabelsIntoOverlay(imageOverlay, shown, labels))
  {
    // The read ended well, but its result is not taken: the bar does not say it was.
    kelvix::reading::TellResultRefused();
    kelvix::ShowAlert(shown ? kelvix::LabelsOfAnotherSize(currentFileName,
                                                          labels->GetLargestPossibleRegion().GetSize(),
                                                          viewer,
                                                          shown->GetLargestPossibleRegion().GetSize())
                            : "No grey viewer row " + std::to_string(viewer + 1) + " to put the labels on");
    return;
  }
  SetOverlay(viewer);
}

void
BralokToolConsole::InfoImagen()
{
  const int index = m_dataBrowser->value() - 1;
  if (index < 0 || static_cast<std::size_t>(index) >= m_VectorData.size())
  {
    kelvix::ShowAlert("No scalar volume selected: select one in the scalar data list");
    return;
  }
  const ScalarImageType * image = m_VectorData[static_cast<std::size_t>(index)].image;
  if (!image)
    return;
  const kelvix::ImageDescription description = kelvix::DescribeImage(image);
  ShowText(m_MessageText[0], description.orientation);
  ShowText(m_MessageText[1], description.origin);
  std::cout << "maxIntensity " << description.maximum << " minIntensity " << description.minimum << std::endl;
  ShowText(m_MessageText[2], description.range);
  m_MessageWindow->show();
}

void
BralokToolConsole::NoteNiftiTransforms(const std::string & fileName, const kelvix::NiftiTransformDisagreement & found)
{
  if (found.used == kelvix::NiftiTransform::NothingToTell)
    return;
  std::error_code error;
  const auto      path = std::filesystem::absolute(fileName, error).lexically_normal();
  if (niftiTransformsNoted.insert(error ? fileName : path.string()).second)
    kelvix::ShowAlert(found.message);
}
