// The scalar roads: the input window's choosers, format detection and dispatch, the one-file loaders,
// raw volumes and DICOM series, saving volumes and overlays, and the image information window.
#include "ConsoleFilesSupport.h"

#include <FL/Fl_File_Chooser.H>
#include <FL/filename.H>
#include <FL/Fl_Text_Buffer.H>
#include <itkGDCMImageIO.h>
#include <itkGDCMSeriesFileNames.h>
#include <itkImageFileWriter.h>
#include <itkImageRegionConstIterator.h>
#include <itkImageSeriesReader.h>
#include <itkJPEGImageIO.h>
#include <itkMetaImageIO.h>
#include <metaImage.h>
#include <itkMinimumMaximumImageCalculator.h>
#include <itkNiftiImageIO.h>
#include <itkNrrdImageIO.h>
#include <itkOrientImageFilter.h>
#include <itkPNGImageIO.h>
#include <itkRawImageIO.h>
#include <itkTIFFImageIO.h>
#include <itkVector.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <cstdio>
#include <iostream>

namespace files = kelvix::files;

void kelvix::files::CheckMetaImageDataSize(const std::string& fileName, itk::ImageIOBase* io)
{
  const bool metaName = fl_filename_match(fileName.c_str(), "*.{mha,mhd}") != 0;
  if (io ? dynamic_cast<itk::MetaImageIO*>(io) == nullptr : !metaName)
    return;
  auto meta = itk::MetaImageIO::New();
  meta->SetFileName(fileName);
  meta->ReadImageInformation(); // an unreadable header raises here
  MetaImage* header = meta->GetMetaImagePointer();
  const std::string data = header->ElementDataFileName();
  if (header->CompressedData() || data.empty() || data == "LIST" || data.find('%') != std::string::npos)
    return; // compressed and multi-file data are left to the toolkit
  namespace fs = std::filesystem;
  std::uintmax_t available = 0;
  std::error_code error;
  if (data == "LOCAL")
  {
    // The data follow the header line that names them.
    std::ifstream in(fileName, std::ios::binary);
    std::string   line;
    std::uintmax_t headerBytes = 0;
    while (std::getline(in, line))
    {
      headerBytes += line.size() + 1;
      if (line.compare(0, 15, "ElementDataFile") == 0)
        break;
    }
    const std::uintmax_t size = fs::file_size(fileName, error);
    available = !error && size > headerBytes ? size - headerBytes : 0;
  }
  else
  {
    const fs::path dataPath = fs::path(data).is_absolute() ? fs::path(data) : fs::path(fileName).parent_path() / data;
    available = fs::file_size(dataPath, error);
    if (error)
      return; // the toolkit reports a missing data file itself
  }
  const auto declared = static_cast<std::uintmax_t>(meta->GetImageSizeInBytes());
  if (available < declared)
    itkGenericExceptionMacro(<< "The voxel data of " << fileName << " are shorter than its header declares ("
                             << available << " of " << declared << " bytes)");
}


namespace
{
const char* const kChooserTitle = "Image Filename";
const char* const kScalarPattern =
  "*.{raw,mhd,mha,VOL,jpeg,jpg,tif,tiff,png,vtk,nhdr,flt,vol,vols,volf,ush,chr,char,nii,nii.gz}";

// printf-style text of any length.
template <typename... Args>
std::string Format(const char* format, Args... args)
{
  const int n = std::snprintf(nullptr, 0, format, args...);
  std::string text(n > 0 ? static_cast<std::size_t>(n) : 0u, '\0');
  if (n > 0)
    std::snprintf(&text[0], text.size() + 1, format, args...);
  return text;
}

// Puts `text` into the display, reusing the buffer it already shows.
void ShowText(Fl_Text_Display* display, const std::string& text)
{
  Fl_Text_Buffer* buffer = display->buffer();
  if (!buffer)
  {
    buffer = new Fl_Text_Buffer();
    display->buffer(buffer);
  }
  buffer->text(text.c_str());
}
} // namespace

std::string BralokToolConsole::DefaultFileChooser(const char* title, const char* pattern)
{
  const char* chosen = fl_file_chooser(title, pattern, "", 0);
  return chosen ? std::string(chosen) : std::string();
}

unsigned int BralokToolConsole::ThreadCount() const
{
  const double v = m_Threads->value();
  return v >= 1.0 ? static_cast<unsigned int>(std::min(v, 4294967295.0)) : 1u;
}

// ---- Choosers, detection and dispatch

void BralokToolConsole::Load()
{
  currentFileName = fileChooser(kChooserTitle, kScalarPattern);
  if (!currentFileName.empty())
    m_InFilePageBrowser->value(currentFileName.c_str());
}

void BralokToolConsole::LoadTensor()
{
  currentFileName = fileChooser(kChooserTitle, "*.{raw,mhd,mha,vtk,nhdr,flt}");
  if (!currentFileName.empty())
    m_InFilePageTensorBrowser->value(currentFileName.c_str());
}

void BralokToolConsole::LoadDWI()
{
  currentFileName = fileChooser(kChooserTitle, "*");
  if (!currentFileName.empty())
    m_InFilePageDWIBrowser->value(currentFileName.c_str());
}

void BralokToolConsole::OnFileInputChange(int page)
{
  Fl_Input* field = page == 0 ? m_InFilePageBrowser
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
  Fl_Choice* choice = page == 0 ? m_InFilePageFormat : m_InFilePageTensorFormat;
  choice->value(row + 1);
  formatIndex = choice->value();
}

int BralokToolConsole::DetermineFileFormatFromFileName(const char* fileName, int page)
{
  if (!fileName || (page != 0 && page != 1))
    return -1;
  const std::string* patterns = page == 0 ? scalarFormatPatterns : tensorFormatPatterns;
  const unsigned rows = page == 0 ? NumberOfFormatPatterns : 2u;
  for (unsigned r = 0; r < rows; ++r)
  {
    const std::string pattern = "*.{" + patterns[r] + "}";
    if (fl_filename_match(fileName, pattern.c_str()))
      return static_cast<int>(r);
  }
  return -1;
}

void BralokToolConsole::OnFileFormatChange(int page)
{
  if (page == 0)
    formatIndex = m_InFilePageFormat->value();
  else if (page == 1)
    formatIndex = m_InFilePageTensorFormat->value();
}

void BralokToolConsole::Abrir(int /*format*/)
{
  switch (formatIndex)
  {
    case 1: LoadMeta(); break;
    case 2: LoadVOL(); break;
    case 3: LoadRaw(); break;
    case 4: LoadJPEG(); break;
    case 5: LoadPNG(); break;
    case 6: LoadTIFF(); break;
    case 7: LoadDicom(); break;
    case 8: LoadVTK(); break;
    case 9: LoadNrrd(); break;
    case 10: LoadNifti(); break;
    case 11: LoadDicomSeries(); break;
    case 12: LoadColor(); break;
    case 13: LoadGenericDWI(); break;
    default: break;
  }
}

// ---- One-file loaders

namespace
{
// The common road: read with the given plug-in (or the registry's), then distribute. The workspace
// is not touched when the read fails.
void LoadScalar(BralokToolConsole& console, itk::ImageIOBase* io)
{
  if (console.currentFileName.empty())
    return;
  const std::string fileName = console.currentFileName;
  if (auto image = files::ReadImage<ScalarImageType>(console, fileName, io))
    console.Distribuir(image, static_cast<int>(console.activeInput), fileName.c_str());
}
} // namespace

void BralokToolConsole::LoadMeta()
{
  if (currentFileName.empty())
    return;
  const double components = m_PixelComponents->value();
  if (components == 1)
    LoadScalar(*this, itk::MetaImageIO::New());
  else if (components == 2)
    // Two-component planes are read and dropped: nothing of them reaches the workspace.
    files::ReadImage<itk::Image<itk::Vector<float, 2>, 2>>(*this, currentFileName);
}

void BralokToolConsole::LoadVOL() { LoadScalar(*this, nullptr); }
void BralokToolConsole::LoadJPEG() { LoadScalar(*this, itk::JPEGImageIO::New()); }
void BralokToolConsole::LoadPNG() { LoadScalar(*this, itk::PNGImageIO::New()); }
void BralokToolConsole::LoadTIFF() { LoadScalar(*this, itk::TIFFImageIO::New()); }
void BralokToolConsole::LoadDicom() { LoadScalar(*this, itk::GDCMImageIO::New()); }
void BralokToolConsole::LoadVTK() { LoadScalar(*this, nullptr); }
void BralokToolConsole::LoadNrrd() { LoadScalar(*this, itk::NrrdImageIO::New()); }
void BralokToolConsole::LoadNifti() { LoadScalar(*this, itk::NiftiImageIO::New()); }

void BralokToolConsole::LoadColor()
{
  if (currentFileName.empty())
    return;
  auto image = files::ReadImage<ColorImageType>(*this, currentFileName);
  if (!image)
    return;
  // The colour volume joins no list: it goes to the colour viewer only.
  DistribuirColor(image, static_cast<int>(activeInput), currentFileName.c_str());
}

// ---- Raw volumes, DICOM series, reorientation

void BralokToolConsole::LoadRaw()
{
  m_RawParametersWindow->show();
}

void BralokToolConsole::OnPixelTypeChange()
{
  using C = itk::IOComponentEnum;
  // Rows of "Pixel Type:" after the placeholder, as the toolkit's enumerators.
  static const C kTypes[] = { C::UCHAR, C::CHAR, C::USHORT, C::SHORT, C::FLOAT, C::DOUBLE };
  const int row = m_InPixelType->value();
  if (row >= 1 && row <= 6)
    rawComponentType = kTypes[row - 1];
}

void BralokToolConsole::OnByteOrderChange()
{
  rawByteOrderRow = m_InByteOrder->value();
}

void BralokToolConsole::LoadRaw(const char* fileName)
{
  if (currentFileName.empty() || !fileName)
    return;
  const std::string name = fileName; // may point into currentFileName
  auto io = itk::RawImageIO<float, 3>::New();
  io->SetFileDimensionality(3);
  const Fl_Value_Input* dims[3] = { m_RawDimX, m_RawDimY, m_RawDimZ };
  const Fl_Value_Input* sizes[3] = { m_RawSpacingX, m_RawSpacingY, m_RawSpacingZ };
  for (unsigned i = 0; i < 3; ++i)
  {
    const double d = dims[i]->value();
    io->SetDimensions(i, d > 0 ? static_cast<unsigned int>(d) : 0u);
    // The voxel size typed beside the dimensions; a size that is not positive keeps 1.
    const double s = sizes[i]->value();
    io->SetSpacing(i, s > 0 ? s : 1.0);
  }
  io->SetComponentType(rawComponentType);
  if (rawByteOrderRow == 1)
    io->SetByteOrderToLittleEndian();
  else
    io->SetByteOrderToBigEndian();
  if (rawComponentType == itk::IOComponentEnum::UNKNOWNCOMPONENTTYPE)
  {
    kelvix::ShowAlert("Choose the pixel type of the raw file");
    return;
  }
  if (auto image = files::ReadImage<ScalarImageType>(*this, name, io))
    Distribuir(image, static_cast<int>(activeInput), name.c_str());
}

void BralokToolConsole::LoadDicomSeries()
{
  if (currentFileName.empty())
    return;
  const std::string fileName = currentFileName;
  const std::string folder = files::DirectoryPart(fileName);
  std::cout << "\nThe directory: \n\n" << folder << "\n\nContains the following DICOM Series: \n\n";

  ScalarImageType::Pointer image;
  const bool read = files::Guarded([&] {
    auto names = itk::GDCMSeriesFileNames::New();
    names->SetRecursive(false);
    names->SetUseSeriesDetails(true);
    names->SetDirectory(folder);
    const auto& uids = names->GetSeriesUIDs();
    for (const auto& uid : uids)
      std::cout << uid << '\n';
    std::cout << "\n\nNow reading series: \n\n" << (uids.empty() ? std::string() : uids.front()) << '\n';
    const auto fileNames = uids.empty() ? std::vector<std::string>() : names->GetFileNames(uids.front());
    std::cout << "\n\n";

    using SeriesReaderType = itk::ImageSeriesReader<ScalarImageType>;
    auto reader = SeriesReaderType::New();
    files::UseThreads(reader, ThreadCount());
    reader->SetImageIO(itk::GDCMImageIO::New());
    reader->SetFileNames(fileNames);
    reader->AddObserver(itk::ProgressEvent(), MakeProgressCommand());
    reader->Update();
    image = reader->GetOutput();
    image->DisconnectPipeline();
  });
  if (read)
    Distribuir(image, static_cast<int>(activeInput), fileName.c_str());
}

void BralokToolConsole::OrientarImagen(ScalarImageType::Pointer& image, int code)
{
  using FilterType = itk::OrientImageFilter<ScalarImageType, ScalarImageType>;
  using O = itk::SpatialOrientation::ValidCoordinateOrientationFlags;
  auto filter = FilterType::New();
  filter->SetInput(image);
  filter->SetUseImageDirection(true);
  if (code == 0)
    filter->SetDesiredCoordinateOrientation(O::ITK_COORDINATE_ORIENTATION_AIL);
  else if (code == 1)
    filter->SetDesiredCoordinateOrientation(O::ITK_COORDINATE_ORIENTATION_LIP);
  else if (code == 2)
    filter->SetDesiredCoordinateOrientation(O::ITK_COORDINATE_ORIENTATION_RPI);
  if (files::Guarded([&] { filter->Update(); }))
  {
    ScalarImageType::Pointer oriented = filter->GetOutput();
    oriented->DisconnectPipeline();
    image = oriented;
  }
}

// ---- Saving, overlays, information

void BralokToolConsole::Save()
{
  currentFileName = fileChooser(kChooserTitle, "*");
  if (!currentFileName.empty())
    Save(currentFileName.c_str());
}

void BralokToolConsole::Save(const char* fileName)
{
  const int index = m_dataBrowser->value() - 1;
  if (index < 0 || static_cast<std::size_t>(index) >= m_VectorData.size() || !fileName)
    return;
  const std::string name = fileName;
  ViewData(static_cast<int>(activeInput), index);
  itk::KelvixImageIOFactory::RegisterBuiltInFactories();
  auto writer = itk::ImageFileWriter<ScalarImageType>::New();
  writer->SetFileName(name);
  writer->SetInput(m_VectorData[static_cast<std::size_t>(index)].image);
  files::Guarded([&] { writer->Write(); });
}

void BralokToolConsole::SaveOverlay()
{
  currentFileName = fileChooser(kChooserTitle, "*");
  if (currentFileName.empty())
    return;
  itk::KelvixImageIOFactory::RegisterBuiltInFactories();
  auto writer = itk::ImageFileWriter<OverlayImageType>::New();
  writer->SetFileName(currentFileName);
  // A row without a grey viewer, or a viewer without an overlay, leaves the writer without input,
  // which it reports.
  if (activeInput < 3)
    if (OverlayImageType* overlay = m_ImageViewer[activeInput]->GetInputOverlay())
      writer->SetInput(overlay);
  files::Guarded([&] { writer->Write(); });
}

void BralokToolConsole::LoadOverlay(int viewer)
{
  currentFileName = fileChooser(kChooserTitle, "*");
  if (currentFileName.empty())
    return;
  auto labels = files::ReadImage<OverlayImageType>(*this, currentFileName);
  if (!labels)
    return;
  const ScalarImageType* shown =
    viewer >= 0 && viewer < 3 ? m_ImageViewer[viewer]->GetInputImage().GetPointer() : nullptr;
  if (shown && shown->GetLargestPossibleRegion().GetSize() == labels->GetLargestPossibleRegion().GetSize())
  {
    imageOverlay->SetRegions(shown->GetLargestPossibleRegion());
    imageOverlay->Allocate();
    const std::size_t n = imageOverlay->GetBufferedRegion().GetNumberOfPixels();
    std::copy_n(labels->GetBufferPointer(), n, imageOverlay->GetBufferPointer());
    imageOverlay->Modified();
  }
  SetOverlay(viewer);
}

void BralokToolConsole::InfoImagen()
{
  const int index = m_dataBrowser->value() - 1;
  if (index < 0 || static_cast<std::size_t>(index) >= m_VectorData.size())
    return;
  const ScalarImageType* image = m_VectorData[static_cast<std::size_t>(index)].image;
  if (!image)
    return;
  const auto& d = image->GetDirection();
  auto f = [&](unsigned r, unsigned c) { return static_cast<double>(static_cast<float>(d[r][c])); };
  ShowText(m_MessageText[0], Format("Orientation \n %f, %f, %f \n %f %f %f \n %f %f %f", f(0, 0), f(0, 1),
                                    f(0, 2), f(1, 0), f(1, 1), f(1, 2), f(2, 0), f(2, 1), f(2, 2)));
  const auto& o = image->GetOrigin();
  ShowText(m_MessageText[1], Format("Origin %f, %f, %f", static_cast<double>(static_cast<float>(o[0])),
                                    static_cast<double>(static_cast<float>(o[1])),
                                    static_cast<double>(static_cast<float>(o[2]))));
  auto calculator = itk::MinimumMaximumImageCalculator<ScalarImageType>::New();
  calculator->SetImage(image);
  calculator->Compute();
  const float lo = calculator->GetMinimum();
  const float hi = calculator->GetMaximum();
  std::cout << "maxIntensity " << hi << " minIntensity " << lo << std::endl;
  ShowText(m_MessageText[2], Format("Min %f, Max %f", static_cast<double>(lo), static_cast<double>(hi)));
  m_MessageWindow->show();
}
