// Every file road through the reader program gives what the same read gives in the workstation's own
// process: the same voxels, geometry and meta data, the same bookkeeping of DWI sets, the same poly
// data, the same refusals; and what it hands over stays the workstation's as long as it is used.
#include "reading/ReadFiles.h"
#include "reading/ReaderProcess.h"

#include "formats/itkFilesOfARead.h"
#include "formats/itkKelvixImageIOFactory.h"
#include "formats/itkSaveDWI.h"
#include "models/PolyDataFiles.h"
#include "workspace/ImageFiles.h"
#include "workspace/TensorFiles.h"

#include "../testing/Sanitizer.h"
#include "../formats/dicom/GEDicomSlice.h"
#include "../testing/ChildText.h"
#include "../testing/DicomEdits.h"
#include "../testing/Bzip2Bytes.h"
#include "../testing/GzipBytes.h"
#include "../testing/NiftiFiles.h"
#include "../testing/OtherSizesFiles.h"
#include "../testing/StreamCapture.h"
#include "../testing/SyntheticVolumes.h"
#include "../testing/TestSupport.h"

#include <itkImageFileWriter.h>
#include <itkMetaDataObject.h>
#include <itkNrrdImageIO.h>
#include <itkProcessObject.h>
#include <vtkCellArray.h>
#include <vtkCellData.h>
#include <vtkDoubleArray.h>
#include <vtkFieldData.h>
#include <vtkFloatArray.h>
#include <vtkIntArray.h>
#include <vtkNew.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkStringArray.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <set>

namespace
{
using kelvix::reading::ImagePlugin;
using kelvixtest::ExceptionText;
using kelvixtest::ScratchDir;

template<typename TImage>
void
ExpectSameImage(const TImage & inProcess, const TImage & reader)
{
  ASSERT_EQ(inProcess.GetBufferedRegion(), reader.GetBufferedRegion());
  EXPECT_EQ(inProcess.GetLargestPossibleRegion(), reader.GetLargestPossibleRegion());
  EXPECT_EQ(inProcess.GetSpacing(), reader.GetSpacing());
  EXPECT_EQ(inProcess.GetOrigin(), reader.GetOrigin());
  EXPECT_EQ(inProcess.GetDirection(), reader.GetDirection());
  EXPECT_EQ(inProcess.GetNumberOfComponentsPerPixel(), reader.GetNumberOfComponentsPerPixel());
  const std::size_t bytes = inProcess.GetPixelContainer()->Size() * sizeof(*inProcess.GetBufferPointer());
  ASSERT_EQ(reader.GetPixelContainer()->Size(), inProcess.GetPixelContainer()->Size());
  EXPECT_EQ(std::memcmp(inProcess.GetBufferPointer(), reader.GetBufferPointer(), bytes), 0);
  // Text meta data come across as they are.
  for (const std::string & key : inProcess.GetMetaDataDictionary().GetKeys())
  {
    std::string a, b;
    if (itk::ExposeMetaData(inProcess.GetMetaDataDictionary(), key, a))
    {
      EXPECT_TRUE(itk::ExposeMetaData(reader.GetMetaDataDictionary(), key, b)) << key;
      EXPECT_EQ(a, b) << key;
    }
  }
}

ScalarImageType::Pointer
ObliqueVolume()
{
  auto                           image = kelvixtest::LinearRamp(5, 4, 3, -7.5f, 1000.25f);
  ScalarImageType::DirectionType direction;
  direction.Fill(0);
  direction[0][1] = 1;
  direction[1][0] = -1;
  direction[2][2] = 1;
  image->SetDirection(direction);
  image->SetSpacing(itk::Vector<double, 3>(std::array<double, 3>{ 0.5, 1.25, 3 }.data()));
  image->SetOrigin(itk::Point<double, 3>(std::array<double, 3>{ -12, 4.5, 30 }.data()));
  return image;
}

template<typename TImage>
void
ExpectSameRead(const std::string & file, int row)
{
  SCOPED_TRACE(file);
  const kelvix::ScalarFormatReader   road = kelvix::ScalarFormatReaderOfRow(row);
  kelvix::NiftiTransformDisagreement here, there;
  const auto inProcess = kelvix::ReadImage<TImage>(file, road.io, 1, nullptr, road.formatName, &here);
  const auto reader = kelvix::reading::ReadImageThroughReader<TImage>(file, ImagePlugin::Row(row), 2, nullptr, &there);
  ExpectSameImage(*inProcess, *reader);
  EXPECT_EQ(here.used, there.used);
  EXPECT_EQ(here.message, there.message);
}

TEST(ReadFiles, ImageRoadsGiveTheVolumesTheWorkstationsOwnReadGives)
{
  ScratchDir scratch("kelvix-read-files");
  const auto volume = ObliqueVolume();
  kelvixtest::WriteVolume(volume.GetPointer(), scratch / "oblique.nrrd");
  kelvixtest::WriteVolume(volume.GetPointer(), scratch / "oblique.mha");
  ExpectSameRead<ScalarImageType>(scratch / "oblique.nrrd", 9);
  ExpectSameRead<ScalarImageType>(scratch / "oblique.mha", 0);

  // Labels, colours and tensors through the registry.
  auto labels = kelvixtest::Ramp<OverlayImageType>(itk::Size<3>{ { 6, 5, 2 } });
  kelvixtest::WriteVolume(labels.GetPointer(), scratch / "labels.mhd");
  ExpectSameRead<OverlayImageType>(scratch / "labels.mhd", 0);
  auto colours = ColorImageType::New();
  colours->SetRegions(ColorImageType::SizeType{ { 3, 2, 2 } });
  colours->Allocate();
  for (unsigned int i = 0; i < 12; ++i)
    colours->GetBufferPointer()[i].Set(i, 2.5f * i, -1.0f * i);
  kelvixtest::WriteVolume(colours.GetPointer(), scratch / "colours.mha");
  ExpectSameRead<ColorImageType>(scratch / "colours.mha", 0);
  auto tensors = TensorImageType::New();
  tensors->SetRegions(TensorImageType::SizeType{ { 3, 3, 2 } });
  tensors->Allocate();
  for (unsigned int i = 0; i < 18; ++i)
    for (unsigned int c = 0; c < 6; ++c)
      tensors->GetBufferPointer()[i][c] = static_cast<float>(i + 0.1 * c);
  kelvix::WriteImage<TensorImageType>(tensors, scratch / "tensors.nrrd");
  ExpectSameRead<TensorImageType>(scratch / "tensors.nrrd", 0);

  // A NIfTI file whose two transforms disagree says so through the reader as it does here.
  kelvixtest::NiftiTransforms transforms;
  const float                 offset[3] = { 3, -2, 7 };
  kelvixtest::SetTurnedSForm(transforms, 2.0, 30.0, offset);
  kelvixtest::WriteNifti(scratch / "turned.nii", transforms, 1);
  ExpectSameRead<ScalarImageType>(scratch / "turned.nii", 10);
}

TEST(ReadFiles, RawVolumesAreReadWithTheirParameters)
{
  ScratchDir  scratch("kelvix-read-files");
  std::string bytes(16, 'h'); // a header the voxels follow
  for (std::uint16_t v = 0; v < 24; ++v)
    bytes.append(reinterpret_cast<const char *>(&v), sizeof(v));
  kelvixtest::WriteFile(scratch / "volume.raw", bytes);
  kelvix::RawParameters raw;
  raw.dimensions[0] = 4;
  raw.dimensions[1] = 3;
  raw.dimensions[2] = 2;
  raw.spacing[2] = 2.5;
  raw.componentType = itk::IOComponentEnum::USHORT;
  raw.byteOrderRow = 1;
  const auto inProcess =
    kelvix::ReadImage<ScalarImageType>(scratch / "volume.raw", kelvix::MakeRawImageIO(raw), 1, nullptr);
  const auto reader =
    kelvix::reading::ReadImageThroughReader<ScalarImageType>(scratch / "volume.raw", ImagePlugin::Raw(raw), 1, nullptr);
  ExpectSameImage(*inProcess, *reader);
  EXPECT_EQ(reader->GetPixel({ { 3, 2, 1 } }), 23.0f);
  EXPECT_EQ(reader->GetSpacing()[2], 2.5);

  // In a locale that writes decimal commas the parameters travel to the reader as they are: 1.5 stays
  // 1.5 (a number printed in that locale and read back in the reader's would be 1).
  const std::string locales = scratch / "locales";
  std::filesystem::create_directory(locales);
  if (std::system(("localedef -i de_DE -f UTF-8 " + locales + "/de_DE.UTF-8 >/dev/null 2>&1").c_str()) != 0)
    GTEST_SKIP() << "no German locale can be made here (localedef)";
  kelvixtest::EnvironmentVariable path("LOCPATH", locales.c_str());
  const std::string               previous = std::setlocale(LC_ALL, nullptr);
  ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr);
  char written[16];
  std::snprintf(written, sizeof(written), "%g", 1.5);
  raw.spacing[0] = 1.5;
  raw.dimensions[0] = 4.5;
  const auto decimalComma =
    kelvix::reading::ReadImageThroughReader<ScalarImageType>(scratch / "volume.raw", ImagePlugin::Raw(raw), 1, nullptr);
  std::setlocale(LC_ALL, previous.c_str());
  EXPECT_STREQ(written, "1,5");
  EXPECT_EQ(decimalComma->GetSpacing()[0], 1.5);
  EXPECT_EQ(decimalComma->GetLargestPossibleRegion().GetSize(0), 4u);
}

// A small GE DWI folder: two slices, a baseline and six directions.
std::string
WriteDWIFolder(const ScratchDir & scratch)
{
  const std::string folder = scratch / "dwi";
  std::filesystem::create_directory(folder);
  const double pixels[2] = { 1.2, 0.9 };
  kelvixtest::WriteGEDWIFolder(folder, pixels, [](unsigned int file, unsigned int, unsigned int voxel) {
    return static_cast<short>(100 * file + voxel);
  });
  return folder;
}

void
ExpectSameSet(const DWImagesType & inProcess, const DWImagesType & reader)
{
  ExpectSameImage(inProcess, reader);
  EXPECT_EQ(inProcess.GetNumImages(), reader.GetNumImages());
  EXPECT_EQ(inProcess.GetNumBaselines(), reader.GetNumBaselines());
  EXPECT_EQ(inProcess.GetNumDWImages(), reader.GetNumDWImages());
  EXPECT_EQ(inProcess.GetB_Value(), reader.GetB_Value());
  EXPECT_EQ(inProcess.GetUniqueB(), reader.GetUniqueB());
  EXPECT_EQ(inProcess.GetDiffusionDirections(), reader.GetDiffusionDirections());
  EXPECT_EQ(inProcess.GetDWIndexes(), reader.GetDWIndexes());
  EXPECT_EQ(inProcess.GetBaselineIndexes(), reader.GetBaselineIndexes());
  EXPECT_EQ(inProcess.GetBValues(), reader.GetBValues());
}

TEST(ReadFiles, TensorDWIAndDicomRoadsGiveWhatTheirOwnReadsGive)
{
  ScratchDir                scratch("kelvix-read-files");
  kelvixtest::StreamCapture output(std::cout);

  // Tensor VTK, with the line the road prints on standard output.
  auto tensors = TensorImageType::New();
  tensors->SetRegions(TensorImageType::SizeType{ { 3, 2, 2 } });
  tensors->SetSpacing(itk::Vector<double, 3>(2.0));
  tensors->Allocate();
  for (unsigned int i = 0; i < 12; ++i)
    for (unsigned int c = 0; c < 6; ++c)
      tensors->GetBufferPointer()[i][c] = static_cast<float>(1 + i + 0.25 * c);
  kelvix::WriteImage<TensorImageType>(tensors, scratch / "tensors.vtk");
  const auto        vtkHere = kelvix::ReadTensorVTK(scratch / "tensors.vtk", 1, nullptr);
  const std::string printedHere = output.Text();
  const auto        vtkThere = kelvix::reading::ReadTensorVTKThroughReader(scratch / "tensors.vtk", 1, nullptr);
  ExpectSameImage(*vtkHere, *vtkThere);
  EXPECT_NE(printedHere.find("Opening a VTK file"), std::string::npos);
  EXPECT_EQ(output.Text(), printedHere + printedHere);
  // Field data before the grid, a line of one form feed after an array's values, which VTK's reader
  // passes over: the reader program reads the tensors as the plug-in reads them here.
  std::string fieldData = kelvixtest::ReadFile(scratch / "tensors.vtk");
  fieldData.insert(fieldData.find("DIMENSIONS"), "FIELD FieldData 1\nnote 2 1 float\n0.5 1.5 \n\f\n");
  kelvixtest::WriteFile(scratch / "field.vtk", fieldData);
  ExpectSameImage(*kelvix::ReadTensorVTK(scratch / "field.vtk", 1, nullptr),
                  *kelvix::reading::ReadTensorVTKThroughReader(scratch / "field.vtk", 1, nullptr));
  ExpectSameImage(*vtkHere, *kelvix::reading::ReadTensorVTKThroughReader(scratch / "field.vtk", 1, nullptr));

  // A DICOM DWI set, with the line its reader prints on standard output, which the reader program's
  // read prints on the workstation's.
  const std::string dicomFolder = WriteDWIFolder(scratch);
  const std::string beforeDicom = output.Text();
  const auto        dicomHere = kelvix::ReadDicomDWI(dicomFolder, 1, nullptr);
  const std::string printedByDicom = output.Text().substr(beforeDicom.size());
  ExpectSameSet(*dicomHere, *kelvix::reading::ReadDicomDWIThroughReader(dicomFolder, 2, nullptr));
  EXPECT_EQ(printedByDicom.rfind("row or col", 0), 0u) << printedByDicom;
  EXPECT_EQ(output.Text(), beforeDicom + printedByDicom + printedByDicom);

  // A NRRD DWI set as SaveDWI writes it.
  std::ostringstream summary;
  itk::SaveDWI(dicomHere, scratch / "set", summary);
  ExpectSameSet(*kelvix::ReadNrrdDWI(scratch / "set.nhdr", 1, nullptr),
                *kelvix::reading::ReadNrrdDWIThroughReader(scratch / "set.nhdr", 1, nullptr));

  // The scanners' series of the workspace tests, with their rescale; the CT series with five zeros after
  // each slice's pixel data too, which GDCM, handed each slice without them, reads in the reader program
  // as here.
  const std::string padded = scratch / "padded";
  std::filesystem::create_directory(padded);
  for (const char * slice : { "1.dcm", "2.dcm", "3.dcm" })
    kelvixtest::WriteFile(padded + "/" + slice,
                          kelvixtest::ReadFile(std::string(KELVIX_DICOM_SERIES_DIR) + "/ct/" + slice) +
                            std::string(5, '\0'));
  for (const std::string & folder :
       { std::string(KELVIX_DICOM_SERIES_DIR) + "/ct", std::string(KELVIX_DICOM_SERIES_DIR) + "/mr", padded })
  {
    ExpectSameImage(*kelvix::ReadFirstDicomSeries(folder, 1, nullptr),
                    *kelvix::reading::ReadFirstDicomSeriesThroughReader(folder, 1, nullptr));
  }
}

vtkSmartPointer<vtkPolyData>
Bundle()
{
  auto              data = vtkSmartPointer<vtkPolyData>::New();
  vtkNew<vtkPoints> points;
  points->SetDataTypeToFloat();
  vtkNew<vtkCellArray> lines;
  for (int f = 0; f < 3; ++f)
  {
    lines->InsertNextCell(4);
    for (int p = 0; p < 4; ++p)
      lines->InsertCellPoint(points->InsertNextPoint(f, p * 0.5, p * p * 0.25));
  }
  data->SetPoints(points);
  data->SetLines(lines);
  vtkNew<vtkFloatArray> fa;
  fa->SetName("FA");
  for (int i = 0; i < 12; ++i)
    fa->InsertNextValue(i / 12.0f);
  data->GetPointData()->SetScalars(fa);
  vtkNew<vtkDoubleArray> normals;
  normals->SetName("normals");
  normals->SetNumberOfComponents(3);
  for (int i = 0; i < 12; ++i)
    normals->InsertNextTuple3(0, 0, 1);
  data->GetPointData()->SetNormals(normals);
  vtkNew<vtkIntArray> tract;
  tract->SetName("tract");
  for (int i = 0; i < 3; ++i)
    tract->InsertNextValue(7 * i);
  data->GetCellData()->AddArray(tract);
  vtkNew<vtkStringArray> names;
  names->SetName("names");
  names->InsertNextValue("cst left");
  names->InsertNextValue("");
  data->GetFieldData()->AddArray(names);
  return data;
}

void
ExpectSameArrays(vtkFieldData * a, vtkFieldData * b)
{
  ASSERT_EQ(a->GetNumberOfArrays(), b->GetNumberOfArrays());
  for (int i = 0; i < a->GetNumberOfArrays(); ++i)
  {
    vtkAbstractArray * x = a->GetAbstractArray(i);
    vtkAbstractArray * y = b->GetAbstractArray(i);
    EXPECT_STREQ(x->GetName(), y->GetName());
    EXPECT_EQ(x->GetDataType(), y->GetDataType());
    ASSERT_EQ(x->GetNumberOfValues(), y->GetNumberOfValues());
    for (vtkIdType v = 0; v < x->GetNumberOfValues(); ++v)
      EXPECT_EQ(x->GetVariantValue(v), y->GetVariantValue(v)) << x->GetName() << " " << v;
  }
  auto * da = vtkDataSetAttributes::SafeDownCast(a);
  auto * db = vtkDataSetAttributes::SafeDownCast(b);
  if (da && db)
    for (int role = 0; role < vtkDataSetAttributes::NUM_ATTRIBUTES; ++role)
    {
      vtkAbstractArray * x = da->GetAbstractAttribute(role);
      vtkAbstractArray * y = db->GetAbstractAttribute(role);
      EXPECT_EQ(x == nullptr, y == nullptr) << role;
      if (x && y)
      {
        EXPECT_STREQ(x->GetName(), y->GetName()) << role;
      }
    }
}

void
ExpectSamePolyData(vtkPolyData * inProcess, vtkPolyData * reader)
{
  ASSERT_EQ(inProcess->GetNumberOfPoints(), reader->GetNumberOfPoints());
  for (vtkIdType p = 0; p < inProcess->GetNumberOfPoints(); ++p)
    for (int c = 0; c < 3; ++c)
      EXPECT_EQ(inProcess->GetPoint(p)[c], reader->GetPoint(p)[c]);
  EXPECT_EQ(inProcess->GetPoints()->GetDataType(), reader->GetPoints()->GetDataType());
  for (auto list : { &vtkPolyData::GetVerts, &vtkPolyData::GetLines, &vtkPolyData::GetPolys, &vtkPolyData::GetStrips })
  {
    vtkCellArray * x = (inProcess->*list)();
    vtkCellArray * y = (reader->*list)();
    ASSERT_EQ(x->GetNumberOfCells(), y->GetNumberOfCells());
    EXPECT_EQ(x->GetNumberOfConnectivityIds(), y->GetNumberOfConnectivityIds());
    x->InitTraversal();
    y->InitTraversal();
    vtkIdType         nx, ny;
    const vtkIdType * px;
    const vtkIdType * py;
    while (x->GetNextCell(nx, px) && y->GetNextCell(ny, py))
      EXPECT_EQ(std::vector<vtkIdType>(px, px + nx), std::vector<vtkIdType>(py, py + ny));
  }
  ExpectSameArrays(inProcess->GetPointData(), reader->GetPointData());
  ExpectSameArrays(inProcess->GetCellData(), reader->GetCellData());
  ExpectSameArrays(inProcess->GetFieldData(), reader->GetFieldData());
}

TEST(ReadFiles, PolyDataRoadsGiveThePolyDataTheWorkstationsOwnReadGives)
{
  ScratchDir scratch("kelvix-read-files");
  const auto bundle = Bundle();
  kelvix::WritePolyData(bundle, scratch / "bundle.vtk");
  ExpectSamePolyData(kelvix::ReadPolyData(scratch / "bundle.vtk"),
                     kelvix::reading::ReadPolyDataThroughReader(scratch / "bundle.vtk"));
  ExpectSamePolyData(kelvix::ReadSurface(scratch / "bundle.vtk"),
                     kelvix::reading::ReadSurfaceThroughReader(scratch / "bundle.vtk"));
  // A structured grid goes through the geometry filter into poly data of quadrilaterals.
  kelvixtest::WriteFile(scratch / "grid.vtk",
                        "# vtk DataFile Version 4.2\ngrid\nASCII\nDATASET STRUCTURED_GRID\n"
                        "DIMENSIONS 2 2 1\nPOINTS 4 float\n0 0 0 1 0 0 0 1 0 1 1 0\n");
  const auto surface = kelvix::reading::ReadSurfaceThroughReader(scratch / "grid.vtk");
  ExpectSamePolyData(kelvix::ReadSurface(scratch / "grid.vtk"), surface);
  EXPECT_EQ(surface->GetNumberOfPolys(), 1);
}

// Large volumes and poly data go through the memory a read hands over, which the next read uses again:
// each read gives its own values, whatever the one before left there.
TEST(ReadFiles, LargeResultsReadOneAfterAnotherKeepTheirOwnValues)
{
  ScratchDir scratch("kelvix-read-files");
  const auto rising = kelvixtest::LinearRamp(128, 96, 40, 0.0f, 1.0f);
  const auto falling = kelvixtest::LinearRamp(100, 90, 30, 7.0f, -7.0f);
  kelvixtest::WriteVolume(rising.GetPointer(), scratch / "rising.nrrd");
  kelvixtest::WriteVolume(falling.GetPointer(), scratch / "falling.nrrd");
  for (int round = 0; round < 2; ++round)
    for (const char * name : { "rising.nrrd", "falling.nrrd" })
      ExpectSameRead<ScalarImageType>(scratch / name, 9);

  // 40,000 fibres of 10 points: arrays of several megabytes.
  auto                  data = vtkSmartPointer<vtkPolyData>::New();
  vtkNew<vtkPoints>     points;
  vtkNew<vtkCellArray>  lines;
  vtkNew<vtkFloatArray> value;
  value->SetName("value");
  for (int f = 0; f < 40000; ++f)
  {
    lines->InsertNextCell(10);
    for (int p = 0; p < 10; ++p)
    {
      lines->InsertCellPoint(points->InsertNextPoint(f * 0.01, p, -p));
      value->InsertNextValue(static_cast<float>(f % 97 + p));
    }
  }
  data->SetPoints(points);
  data->SetLines(lines);
  data->GetPointData()->SetScalars(value);
  kelvix::WritePolyData(data, scratch / "large.vtk");
  for (int round = 0; round < 2; ++round)
  {
    const auto read = kelvix::reading::ReadPolyDataThroughReader(scratch / "large.vtk");
    ExpectSamePolyData(kelvix::ReadPolyData(scratch / "large.vtk"), read);
    // The arrays are the workstation's to change and to grow.
    auto * scalars = vtkFloatArray::SafeDownCast(read->GetPointData()->GetScalars());
    ASSERT_NE(scalars, nullptr);
    scalars->SetValue(0, -1.0f);
    scalars->InsertNextValue(5.0f);
    EXPECT_EQ(scalars->GetValue(0), -1.0f);
    EXPECT_EQ(scalars->GetValue(400000), 5.0f);
    EXPECT_EQ(scalars->GetValue(399999), static_cast<float>(39999 % 97 + 9));
  }
}

TEST(ReadFiles, RefusalsAreTheWordsOfTheWorkstationsOwnRead)
{
  ScratchDir scratch("kelvix-read-files");
  kelvixtest::WriteVolume(ObliqueVolume().GetPointer(), scratch / "whole.nrrd");
  const std::string whole = kelvixtest::ReadFile(scratch / "whole.nrrd");
  kelvixtest::WriteFile(scratch / "cut.nrrd", whole.substr(0, whole.size() - 40));
  kelvixtest::WriteFile(scratch / "cut.vtk",
                        "# vtk DataFile Version 4.2\ncut\nASCII\nDATASET POLYDATA\nPOINTS 4 float\n0 0 0 1\n");
  kelvixtest::WriteFile(scratch / "text.mha", "not a header at all\n");
  const std::string missing = scratch / "missing.nii";
  struct Road
  {
    std::function<void()> here, there;
  };
  const Road roads[] = {
    { [&] { kelvix::ReadImage<ScalarImageType>(scratch / "cut.nrrd", nullptr, 1, nullptr); },
      [&] {
        kelvix::reading::ReadImageThroughReader<ScalarImageType>(
          scratch / "cut.nrrd", ImagePlugin::Registry(), 1, nullptr);
      } },
    { [&] { kelvix::ReadImage<OverlayImageType>(scratch / "text.mha", nullptr, 1, nullptr); },
      [&] {
        kelvix::reading::ReadImageThroughReader<OverlayImageType>(
          scratch / "text.mha", ImagePlugin::Registry(), 1, nullptr);
      } },
    { [&] { kelvix::ReadImage<ScalarImageType>(missing, kelvix::ScalarFormatReaderOfRow(10).io, 1, nullptr); },
      [&] { kelvix::reading::ReadImageThroughReader<ScalarImageType>(missing, ImagePlugin::Row(10), 1, nullptr); } },
    { [&] { kelvix::ReadPolyData(scratch / "cut.vtk"); },
      [&] { kelvix::reading::ReadPolyDataThroughReader(scratch / "cut.vtk"); } },
    { [&] { kelvix::ReadNrrdDWI(scratch / "whole.nrrd", 1, nullptr); },
      [&] { kelvix::reading::ReadNrrdDWIThroughReader(scratch / "whole.nrrd", 1, nullptr); } },
    { [&] { kelvix::ReadDicomDWI(scratch.path.string(), 1, nullptr); },
      [&] { kelvix::reading::ReadDicomDWIThroughReader(scratch.path.string(), 1, nullptr); } },
  };
  for (const Road & road : roads)
  {
    const std::string here = ExceptionText(road.here);
    EXPECT_NE(here, "");
    EXPECT_EQ(ExceptionText(road.there), here);
  }
}

// Labels for a row's volume whose header gives another size are refused before their voxels are
// measured or read, in the words the window uses for labels of another size once read: files that
// announce 1024^3 voxels and hold a few are refused for their size, not for their data.
TEST(ReadFiles, LabelsOfAnotherSizeAreRefusedFromTheirHeaderBeforeTheirVoxels)
{
  ScratchDir        scratch("kelvix-read-files");
  const std::string huge = "NRRD0004\ntype: uchar\ndimension: 3\nsizes: 1024 1024 1024\n";
  kelvixtest::WriteFile(scratch / "huge.raw", std::string(64, '\1'));
  kelvixtest::WriteFile(scratch / "huge.nhdr", huge + "encoding: raw\ndata file: huge.raw\n\n");
  kelvixtest::WriteFile(scratch / "huge.nrrd", huge + "encoding: gzip\n\n" + kelvixtest::Gzip(std::string(64, '\1')));
  // A NIfTI file of 4^3 voxels whose header says 1024^3, as it stands and compressed.
  kelvixtest::NiftiVoxels voxels;
  voxels.datatype = 2;
  kelvixtest::WriteNifti(scratch / "huge.nii", kelvixtest::NiftiTransforms(), 1, voxels);
  std::string nifti = kelvixtest::ReadFile(scratch / "huge.nii");
  for (const std::size_t at : { 42, 44, 46 })
  {
    const std::int16_t dim = 1024;
    std::memcpy(&nifti[at], &dim, sizeof(dim));
  }
  kelvixtest::WriteFile(scratch / "huge.nii", nifti);
  kelvixtest::WriteFile(scratch / "huge.nii.gz", kelvixtest::Gzip(nifti));
  const itk::Size<3> shown{ { 128, 128, 128 } };
  const struct
  {
    const char * file;
    int          row; // the format row "Load ROIs" reads the name with
  } cases[] = { { "huge.nhdr", 9 }, { "huge.nrrd", 9 }, { "huge.nii", 10 }, { "huge.nii.gz", 10 } };
  for (const auto & c : cases)
  {
    SCOPED_TRACE(c.file);
    ImagePlugin plugin = ImagePlugin::Row(c.row);
    plugin.labelsFor = ImagePlugin::LabelsTarget{ 2, shown };
    EXPECT_EQ(ExceptionText([&] {
                kelvix::reading::ReadImageThroughReader<OverlayImageType>(scratch / c.file, plugin, 1, nullptr);
              }),
              kelvix::LabelsOfAnotherSize(scratch / c.file, { { 1024, 1024, 1024 } }, 2, shown));
    // Read for no row, the file is refused for its data, which it does not hold.
    const std::string data = ExceptionText([&] {
      kelvix::reading::ReadImageThroughReader<OverlayImageType>(scratch / c.file, ImagePlugin::Row(c.row), 1, nullptr);
    });
    EXPECT_NE(data, "");
    EXPECT_EQ(data.find("differ in size"), std::string::npos) << data;
  }
  // Labels of the row's size are read as they stand.
  auto labels = kelvixtest::Ramp<OverlayImageType>(itk::Size<3>{ { 6, 5, 4 } });
  kelvixtest::WriteVolume(labels.GetPointer(), scratch / "labels.nrrd");
  ImagePlugin plugin = ImagePlugin::Row(9);
  plugin.labelsFor = ImagePlugin::LabelsTarget{ 0, { { 6, 5, 4 } } };
  const auto read =
    kelvix::reading::ReadImageThroughReader<OverlayImageType>(scratch / "labels.nrrd", plugin, 1, nullptr);
  EXPECT_EQ(read->GetPixel({ { 5, 4, 3 } }), labels->GetPixel({ { 5, 4, 3 } }));
}

using kelvixtest::Bzip2;

// What the workstation's progress commands hear: the progress of a process object.
struct ProgressHeard
{
  std::vector<float> values;
  void
  Hear(itk::Object * caller, const itk::EventObject &)
  {
    values.push_back(dynamic_cast<itk::ProcessObject *>(caller)->GetProgress());
  }
};

TEST(ReadFiles, VoxelsHandedOverStayTheImagesOwnAndProgressIsHeard)
{
  ScratchDir scratch("kelvix-read-files");
  kelvixtest::WriteVolume(ObliqueVolume().GetPointer(), scratch / "volume.nrrd");
  ProgressHeard heard;
  auto          command = itk::MemberCommand<ProgressHeard>::New();
  command->SetCallbackFunction(&heard, &ProgressHeard::Hear);
  ScalarImageType::Pointer image =
    kelvix::reading::ReadImageThroughReader<ScalarImageType>(scratch / "volume.nrrd", ImagePlugin::Row(9), 1, command);
  ASSERT_FALSE(heard.values.empty());
  EXPECT_FLOAT_EQ(heard.values.back(), 1.0f);

  // Compressed data are inflated by a step of the reader's own before and as the toolkit's reader reads
  // them: each step says how far it has come, not only where the read begins and ends.
  auto noise = ScalarImageType::New();
  noise->SetRegions(ScalarImageType::SizeType{ { 128, 128, 64 } });
  noise->Allocate();
  for (std::size_t k = 0; k < 128 * 128 * 64; ++k)
    noise->GetBufferPointer()[k] = static_cast<float>((k * 2654435761u) % 65521u);
  auto writer = itk::ImageFileWriter<ScalarImageType>::New();
  writer->SetInput(noise);
  writer->SetImageIO(itk::NrrdImageIO::New());
  writer->SetUseCompression(true);
  writer->SetFileName(scratch / "noise.nrrd");
  writer->Update();
  heard.values.clear();
  kelvix::reading::ReadImageThroughReader<ScalarImageType>(scratch / "noise.nrrd", ImagePlugin::Row(9), 1, command);
  std::set<float> distinct(heard.values.begin(), heard.values.end());
  EXPECT_GE(distinct.size(), 10u);
  // One run from 0 to 1 a read, whatever steps it takes.
  EXPECT_TRUE(std::is_sorted(heard.values.begin(), heard.values.end()));
  EXPECT_FLOAT_EQ(heard.values.back(), 1.0f);

  // 16 MB of zeros in bzip2 are read in a moment and decompress for long after, once to be checked and
  // once as they are read: both steps move the one run on by the bytes they give, the check the first
  // half and the read the rest.
  const std::string zeros(std::size_t{ 16 } << 20, '\0');
  kelvixtest::WriteFile(scratch / "zeros.nrrd",
                        "NRRD0004\ntype: float\ndimension: 3\nsizes: 256 256 64\nencoding: bzip2\nendian: little\n\n" +
                          Bzip2(zeros));
  heard.values.clear();
  kelvix::reading::ReadImageThroughReader<ScalarImageType>(scratch / "zeros.nrrd", ImagePlugin::Row(9), 1, command);
  EXPECT_TRUE(std::is_sorted(heard.values.begin(), heard.values.end()));
  EXPECT_FLOAT_EQ(heard.values.back(), 1.0f);
  const auto half = std::lower_bound(heard.values.begin(), heard.values.end(), 0.5f);
  EXPECT_GE(std::set<float>(heard.values.begin(), half).size(), 10u);
  EXPECT_GE(std::set<float>(half, heard.values.end()).size(), 10u);

  // The pages of a large volume are made first, in a share of the read of their own: the inflation
  // after them moves the run on from there with its first bytes. Gzip data of 160 MB whose last
  // trailer says so, and whose first member holds a tenth of them, are allocated and refused when the
  // member ends: the bar has moved past the pages' sixth by the tenth inflated meanwhile.
  std::string packed = kelvixtest::Gzip(std::string(std::size_t{ 16 } << 20, '\0'));
  packed += std::string(std::size_t{ 1 } << 20, 'x'); // no member: as large as a file that could hold them
  const std::uint32_t crc = 0, length = std::uint32_t{ 160 } << 20;
  packed.append(reinterpret_cast<const char *>(&crc), 4).append(reinterpret_cast<const char *>(&length), 4);
  kelvixtest::WriteFile(scratch / "tenth.nrrd",
                        "NRRD0004\ntype: float\ndimension: 3\nsizes: 512 512 160\nencoding: gzip\nendian: "
                        "little\n\n" +
                          packed);
  heard.values.clear();
  EXPECT_NE(ExceptionText([&] {
              kelvix::reading::ReadImageThroughReader<ScalarImageType>(
                scratch / "tenth.nrrd", ImagePlugin::Row(9), 1, command);
            }),
            "");
  EXPECT_TRUE(std::is_sorted(heard.values.begin(), heard.values.end()));
  ASSERT_FALSE(heard.values.empty());
  EXPECT_GT(heard.values.back(), 1.0f / 6.0f + 0.05f);
  EXPECT_LT(heard.values.back(), 0.5f);

  // Values of another type than the volume's are converted a part at a time after the read, each part
  // moving the run on: a raw file, which the toolkit reads without a word, is then seen to go on too.
  std::string shorts(std::size_t{ 2 } << 24, '\0');
  for (std::size_t k = 0; k < shorts.size(); k += 2)
    shorts[k] = static_cast<char>(k / 2 % 251);
  kelvixtest::WriteFile(scratch / "shorts.nrrd",
                        "NRRD0004\ntype: short\ndimension: 3\nsizes: 256 256 256\nencoding: raw\nendian: little\n\n" +
                          shorts);
  heard.values.clear();
  const ScalarImageType::Pointer converted =
    kelvix::reading::ReadImageThroughReader<ScalarImageType>(scratch / "shorts.nrrd", ImagePlugin::Row(9), 1, command);
  EXPECT_TRUE(std::is_sorted(heard.values.begin(), heard.values.end()));
  EXPECT_FLOAT_EQ(heard.values.back(), 1.0f);
  EXPECT_GE(std::set<float>(heard.values.begin(), heard.values.end()).size(), 4u);
  // Every part lands where it belongs, the last one too.
  for (const std::size_t k : { std::size_t{ 0 }, std::size_t{ 1 } << 22, (std::size_t{ 1 } << 24) - 1 })
    EXPECT_EQ(converted->GetBufferPointer()[k], static_cast<float>(k % 251)) << k;

  // The voxels are written to and shared like any image's, and outlive every other owner.
  image->GetBufferPointer()[0] = 42.0f;
  auto graft = ScalarImageType::New();
  graft->Graft(image);
  const float * voxels = image->GetBufferPointer();
  image = nullptr;
  EXPECT_EQ(graft->GetBufferPointer(), voxels);
  EXPECT_EQ(graft->GetPixel({ { 0, 0, 0 } }), 42.0f);
  EXPECT_EQ(graft->GetPixel({ { 4, 3, 2 } }), 1000.25f);
  // A larger buffer replaces them (and lets the handed-over bytes go).
  graft->SetRegions(ScalarImageType::SizeType{ { 50, 50, 50 } });
  graft->Allocate(true);
  EXPECT_EQ(graft->GetPixel({ { 49, 49, 49 } }), 0.0f);
}
} // namespace

namespace
{
// The reader program that fails on purpose (tests/reading/FailingReader.cxx) behaving as `does` for
// every read of the scope.
struct FailingReaderDoing
{
  kelvixtest::EnvironmentVariable does, pids;
  FailingReaderDoing(const char * behaviour, const std::string & pidFile)
      : does("KELVIX_FAILING_READER_DOES", behaviour)
      , pids("KELVIX_FAILING_READER_PIDS", pidFile.c_str())
  {
    kelvix::reading::UseReaderProgram(KELVIX_FAILING_READER);
  }
  ~FailingReaderDoing() { kelvix::reading::UseReaderProgram(""); }
};

// A reader parses files from outside: what it says of its result is checked against the memory file
// before the workstation touches a voxel or a value.
TEST(ReadFiles, AResultThatDoesNotFitItsMemoryFileIsRefusedBeforeItIsTouched)
{
  ScratchDir scratch("kelvix-read-files");
  struct Case
  {
    const char *          behaviour;
    std::function<void()> read;
    std::string           says;
  };
  const std::string file = "/data/c.nrrd";
  const auto        image = [&] {
    kelvix::reading::ReadImageThroughReader<ScalarImageType>(file, ImagePlugin::Row(9), 1, nullptr);
  };
  const Case cases[] = {
    { "region-past-buffer", image, "the reader's result holds a region of no possible size" },
    { "voxels-past-file", image, "the reader's result is not where it says" },
    { "wrapping-array",
      [&] { kelvix::reading::ReadPolyDataThroughReader(file); },
      "the reader's result holds an array of no possible size" },
    { "unfitting-set",
      [&] { kelvix::reading::ReadNrrdDWIThroughReader(file, 1, nullptr); },
      "the reader's result holds a DWI set whose channels and directions do not fit" },
  };
  for (const Case & c : cases)
  {
    SCOPED_TRACE(c.behaviour);
    FailingReaderDoing reader(c.behaviour, scratch / "pids");
    EXPECT_EQ(ExceptionText(c.read), "Cannot read " + file + ": " + c.says + " (the file reader failed)");
  }
}

TEST(ReadFiles, ANameFromAWorkingFolderThatWasRemovedIsSaidToBeSo)
{
  ScratchDir scratch("kelvix-read-files");
  kelvixtest::WriteVolume(ObliqueVolume().GetPointer(), scratch / "volume.nrrd");
  std::filesystem::create_directory(scratch / "gone");
  kelvixtest::WorkingFolder folder(scratch / "gone");
  std::filesystem::remove(scratch / "gone");
  EXPECT_EQ(ExceptionText([] {
              kelvix::reading::ReadImageThroughReader<ScalarImageType>("volume.nrrd", ImagePlugin::Row(9), 1, nullptr);
            }),
            "Cannot read volume.nrrd: the working folder it is named from has been removed");
  // A name that does not need it reads.
  EXPECT_EQ(
    kelvix::reading::ReadImageThroughReader<ScalarImageType>(scratch / "volume.nrrd", ImagePlugin::Row(9), 1, nullptr)
      ->GetBufferedRegion()
      .GetNumberOfPixels(),
    60u);
}

// The address space this program holds (field 1 of /proc/self/statm).
std::uint64_t
AddressSpaceInUse()
{
  std::ifstream statm("/proc/self/statm");
  std::uint64_t pages = 0;
  statm >> pages;
  return pages * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
}

// What `read` says in a workstation started under a limit of `bytes` on its address space, as a
// user's `ulimit -v` starts one: a child of this program, whose reader server, started there, keeps
// the limit.
std::string
UnderAddressSpaceLimit(std::uint64_t bytes, const std::function<std::string()> & read)
{
  kelvix::reading::UseReaderProgram(""); // no server of this program's is left for the child to use
  return kelvixtest::TextOfAChild([&] {
    const rlimit limit{ bytes, bytes };
    return ::setrlimit(RLIMIT_AS, &limit) == 0 ? read() : std::string("no limit");
  });
}

TEST(ReadFiles, AVolumeLargerThanAReadMayTakeIsRefusedNamingWhatItNeeds)
{
#ifdef KELVIX_TEST_ASAN
  GTEST_SKIP() << "the sanitizer's allocator reserves more than any bound would leave: readers take none";
#endif
  ScratchDir scratch("kelvix-read-files");
  // 320 MB of voxels a sparse data file holds, for a read that may take 256 MB.
  kelvixtest::WriteFile(scratch / "big.nhdr",
                        "NRRD0004\ntype: float\ndimension: 3\nsizes: 512 512 320\nencoding: raw\nendian: little\n"
                        "data file: big.raw\n\n");
  std::filesystem::resize_file((kelvixtest::WriteFile(scratch / "big.raw", ""), scratch / "big.raw"),
                               std::uintmax_t{ 320 } << 20);
  kelvix::reading::ReaderLimits limits = kelvix::reading::DefaultLimits(0);
  limits.memoryBytes = std::uint64_t{ 256 } << 20;
  kelvix::reading::UseReaderLimits(limits);
  const std::string text = ExceptionText([&] {
    kelvix::reading::ReadImageThroughReader<ScalarImageType>(scratch / "big.nhdr", ImagePlugin::Row(9), 1, nullptr);
  });
  kelvix::reading::UseReaderLimits(std::nullopt);
  EXPECT_EQ(text,
            scratch / "big.nhdr" +
              " could not be read: the NRRD reader needed 320 MB more for its volume, beyond the 256 MB of memory "
              "a read may take, so the file is damaged or too large");

  // Where the user's own limit on a program's address space (ulimit -v) is the lower, it is the one
  // named: 8 GB of voxels under a limit of 6 GB, for a read that may take 12 GB.
  if (AddressSpaceInUse() > (std::uint64_t{ 4 } << 30))
    GTEST_SKIP() << "this test program holds too much address space to read under a limit of 6 GB";
  kelvixtest::WriteFile(scratch / "huge.nhdr",
                        "NRRD0004\ntype: float\ndimension: 3\nsizes: 2048 1024 1024\nencoding: raw\nendian: little\n"
                        "data file: big.raw\n\n");
  std::filesystem::resize_file(scratch / "big.raw", std::uintmax_t{ 8 } << 30);
  const std::string limited = UnderAddressSpaceLimit(std::uint64_t{ 6 } << 30, [&] {
    limits.memoryBytes = std::uint64_t{ 12 } << 30;
    kelvix::reading::UseReaderLimits(limits);
    return ExceptionText([&] {
      kelvix::reading::ReadImageThroughReader<ScalarImageType>(scratch / "huge.nhdr", ImagePlugin::Row(9), 1, nullptr);
    });
  });
  EXPECT_EQ(limited,
            scratch / "huge.nhdr" +
              " could not be read: the NRRD reader needed 8.0 GB more for its volume, beyond the 6.0 GB of address "
              "space the user's own limit gives a program (ulimit -v), so the file is damaged or too large for that "
              "limit");
}

// Sound DICOM images of ten frames of 4096 x 4096 16-bit samples (160 M samples), read through the reader
// program under a bound of 256 MB on the DICOM row and the series road, are refused in the reader's words for
// a volume beyond the bound, naming what the read needs (the pixel data, and each sample decoded and made a
// float): uncompressed (320 MB of pixel data, which GDCM failed to set aside in the checks: "not a DICOM
// file, or it is damaged"), and in RLE runs of zeros (5 MB of fragments).
TEST(ReadFiles, ASoundDicomFileLargerThanAReadMayTakeIsRefusedNamingWhatItNeeds)
{
#ifdef KELVIX_TEST_ASAN
  GTEST_SKIP() << "the sanitizer's allocator reserves more than any bound would leave: readers take none";
#endif
  ScratchDir        scratch("kelvix-read-files");
  const std::string data = KELVIX_DICOM_SERIES_DIR;
  const struct
  {
    const char * name;
    std::string  needs;
  } cases[] = { { "uncompressed", "1.2 GB" }, { "RLE", "965 MB" } };
  kelvix::reading::ReaderLimits limits = kelvix::reading::DefaultLimits(0);
  limits.memoryBytes = std::uint64_t{ 256 } << 20;
  kelvix::reading::UseReaderLimits(limits);
  for (const auto & c : cases)
  {
    SCOPED_TRACE(c.name);
    const std::string folder = scratch / c.name;
    std::filesystem::create_directories(folder);
    const std::string file = folder + "/frames.dcm";
    if (std::string(c.name) == "RLE")
      kelvixtest::WriteZeroRLEFrames(file, data + "/compressed/ct-1-rle.dcm", 4096, 4096, 10);
    else
      kelvixtest::WriteZeroFrames(file, kelvixtest::ReadFile(data + "/ct/1.dcm"), 4096, 4096, 10);
    const std::string words = file + " could not be read: the DICOM reader needed " + c.needs +
                              " more for its volume, beyond the 256 MB of memory a read may take, so the file is "
                              "damaged or too large";
    EXPECT_EQ(ExceptionText([&] {
                kelvix::reading::ReadImageThroughReader<ScalarImageType>(file, ImagePlugin::Row(7), 1, nullptr);
              }),
              words);
    testing::internal::CaptureStdout();
    EXPECT_EQ(ExceptionText([&] { kelvix::reading::ReadFirstDicomSeriesThroughReader(folder, 1, nullptr); }), words);
    testing::internal::GetCapturedStdout();
  }
  kelvix::reading::UseReaderLimits(std::nullopt);
}

// The first CT slice of the test data, with other pixels (DicomEdits.h).
std::string
PlainCT(std::uint16_t rows, std::uint16_t columns, const std::string & pixels, std::size_t privateBytes = 0)
{
  const std::filesystem::path data(KELVIX_TEST_DATA_DIR);
  return kelvixtest::WithPixels(
    kelvixtest::ReadFile((data.parent_path().parent_path() / "workspace/data/dicom/ct/1.dcm").string()),
    rows,
    columns,
    pixels,
    privateBytes);
}

// The library of a PNG picture or a DICOM file reads the file held, or a copy in memory of what it reads of
// it where its layout needs an edit, in the reader as in place (LibraryCopiesTest.cxx). A picture and a CT
// slice followed by 2 GiB of zeros (sparse files) read within a read's bound of 1 GiB and under a
// file-size limit of 8 MiB (ulimit -f, which the reader takes from the workstation), giving the values of
// the files without the zeros; so does a picture of which libpng reads 300 MB, more than a read may take,
// which is not copied. The slice alone reads under a limit of 512 bytes, smaller than the file; followed by
// zeros, which GDCM reads from a copy without them, and under a limit of 64 kB, smaller than the voxels of
// a picture of 256 x 256 handed over, each is refused naming the limit, never called damaged; a slice
// whose data set GDCM reads from a copy larger than a read may take is refused naming both sizes.
TEST(ReadFiles, LibrariesCopiesStayWithinTheReadsBoundAndTheFileSizeLimit)
{
#ifdef KELVIX_TEST_ASAN
  GTEST_SKIP() << "the sanitizer's allocator reserves more than any bound would leave: readers take none";
#endif
  ScratchDir        scratch("kelvix-read-files");
  const std::string ct = kelvixtest::ReadFile(
    (std::filesystem::path(KELVIX_TEST_DATA_DIR).parent_path().parent_path() / "workspace/data/dicom/ct/1.dcm")
      .string());
  for (const kelvixtest::OtherSizesFormat & format : kelvixtest::OtherSizesFormats())
    if (std::string(format.file) == "v.png")
      kelvixtest::WriteOtherSizesVersion(format, 0, scratch.path);
  auto large = itk::Image<unsigned char, 2>::New();
  large->SetRegions(itk::Size<2>{ { 256, 256 } });
  large->Allocate();
  for (std::size_t n = 0; n < 256 * 256; ++n)
    large->GetBufferPointer()[n] = static_cast<unsigned char>(n % 251);
  kelvixtest::WriteVolume(large.GetPointer(), scratch / "large.png");
  kelvixtest::WriteFile(scratch / "one.dcm", ct);
  for (const char * name : { "v.png", "one.dcm" })
  {
    std::filesystem::copy_file(scratch / name, scratch / ("padded-" + std::string(name)));
    std::filesystem::resize_file(scratch / ("padded-" + std::string(name)),
                                 std::filesystem::file_size(scratch / name) + (std::uintmax_t{ 2 } << 30));
  }
  // A picture whose libpng reads 300 MB: an ancillary chunk of zeros (the file holds none of them on the
  // disk) before its IEND chunk.
  const std::string   png = kelvixtest::ReadFile(scratch / "v.png");
  const std::uint32_t zeros = 300u << 20;
  const std::string   chunk{
    static_cast<char>(zeros >> 24), static_cast<char>((zeros >> 16) & 0xFF), 0, 0, 'z', 'e', 'R', 'o'
  };
  kelvixtest::WriteFile(scratch / "huge.png", png.substr(0, png.size() - 12) + chunk);
  std::filesystem::resize_file(scratch / "huge.png", png.size() - 12 + chunk.size() + zeros);
  uLong             crc = ::crc32(0, reinterpret_cast<const Bytef *>(chunk.data() + 4), 4);
  const std::string zeroBytes(std::size_t{ 1 } << 20, '\0');
  for (std::uint32_t n = 0; n < zeros >> 20; ++n)
    crc = ::crc32(crc, reinterpret_cast<const Bytef *>(zeroBytes.data()), static_cast<uInt>(zeroBytes.size()));
  const std::string crcBytes{ static_cast<char>(crc >> 24),
                              static_cast<char>((crc >> 16) & 0xFF),
                              static_cast<char>((crc >> 8) & 0xFF),
                              static_cast<char>(crc & 0xFF) };
  std::ofstream(scratch / "huge.png", std::ios::binary | std::ios::app) << crcBytes << png.substr(png.size() - 12);

  kelvix::reading::ReaderLimits limits = kelvix::reading::DefaultLimits(0);
  limits.memoryBytes = std::uint64_t{ 1 } << 30;
  const auto read = [&](const std::string & name, rlim_t fileSize, ScalarImageType::Pointer & volume) {
    rlimit before{};
    ::getrlimit(RLIMIT_FSIZE, &before);
    const rlimit limit{ fileSize, before.rlim_max };
    ::setrlimit(RLIMIT_FSIZE, &limit);
    // A new reader server, which takes the limit with the workstation's environment.
    kelvix::reading::UseReaderProgram("");
    kelvix::reading::UseReaderLimits(limits);
    const std::string said = ExceptionText([&] {
      volume = kelvix::reading::ReadImageThroughReader<ScalarImageType>(
        scratch / name, ImagePlugin::Row(name.find(".png") != std::string::npos ? 5 : 7), 1, nullptr);
    });
    ::setrlimit(RLIMIT_FSIZE, &before);
    kelvix::reading::UseReaderLimits(std::nullopt);
    kelvix::reading::UseReaderProgram("");
    return said;
  };
  for (const char * name : { "v.png", "one.dcm" })
  {
    SCOPED_TRACE(name);
    ScalarImageType::Pointer plain, padded;
    ASSERT_EQ(read(name, RLIM_INFINITY, plain), "");
    EXPECT_EQ(read("padded-" + std::string(name), rlim_t{ 8 } << 20, padded), "");
    ASSERT_TRUE(padded);
    ExpectSameImage(*plain, *padded);
  }
  ScalarImageType::Pointer plain, held;
  ASSERT_EQ(read("v.png", RLIM_INFINITY, plain), "");
  limits.memoryBytes = std::uint64_t{ 256 } << 20;
  EXPECT_EQ(read("huge.png", RLIM_INFINITY, held), "");
  limits.memoryBytes = std::uint64_t{ 1 } << 30;
  ASSERT_TRUE(held);
  ExpectSameImage(*plain, *held);
  ASSERT_EQ(read("one.dcm", RLIM_INFINITY, plain), "");
  EXPECT_EQ(read("one.dcm", 512, held), "");
  ASSERT_TRUE(held);
  ExpectSameImage(*plain, *held);
  ScalarImageType::Pointer none;
  EXPECT_EQ(read("padded-one.dcm", 512, none),
            "Cannot read " + scratch / "padded-one.dcm" +
              ": the copy of it in memory that the DICOM library (GDCM) reads in its place could not be made "
              "(setting the copy's size: the file-size limit this program was started with, 512 bytes (ulimit -f), "
              "is smaller than the copy): read it where that limit is larger");
  EXPECT_EQ(read("large.png", 65536, none),
            scratch / "large.png" +
              " cannot be read here: its values (262144 bytes) go to the workstation in a memory file, and the "
              "file-size limit this program was started with, 65536 bytes (ulimit -f), is smaller than that: read "
              "it where that limit is larger");
  // The slice with a Data Set Trailing Padding (FFFC,FFFC) of 300 MB (zeros the file holds none of on the
  // disk), and four zeros after its data set, which GDCM reads from a copy without them.
  const std::uint32_t trailing = 300u << 20;
  kelvixtest::WriteFile(scratch / "huge.dcm",
                        ct + std::string("\xFC\xFF\xFC\xFFOB\0\0", 8) +
                          std::string{ static_cast<char>(trailing & 0xFF),
                                       static_cast<char>((trailing >> 8) & 0xFF),
                                       static_cast<char>((trailing >> 16) & 0xFF),
                                       static_cast<char>(trailing >> 24) });
  std::filesystem::resize_file(scratch / "huge.dcm", ct.size() + 12 + trailing + 4);
  const std::uintmax_t dataSet = ct.size() + 12 + trailing;
  limits.memoryBytes = std::uint64_t{ 256 } << 20;
  EXPECT_EQ(read("huge.dcm", RLIM_INFINITY, none),
            "Cannot read " + scratch / "huge.dcm" + ": the DICOM library (GDCM) reads " + std::to_string(dataSet) +
              " bytes (300 MB) of it, more than the 256 MB of memory a read may take, and it reads them from a copy "
              "in memory");
}

// A deflated DICOM slice reads through the reader program, on the DICOM row and the registry's, however
// large or small it inflates within what a read may take: a slice of 4096 x 4096 (32 MiB inflated from
// 200 kB) was "not a DICOM file, or damaged" there, and "in no image format" on the registry's row, when
// the element walk held the whole inflated data set under the checks' bound of memory. One that inflates to
// more than a read may take is refused naming the bound; one whose elements before the pixel data
// inflate to more than the checks hold in memory, naming how much they take.
TEST(ReadFiles, DeflatedDicomSlicesReadHoweverLargeTheyInflateWithinWhatAReadMayTake)
{
#ifdef KELVIX_TEST_ASAN
  GTEST_SKIP() << "the sanitizer's allocator reserves more than any bound would leave: readers take none";
#endif
  ScratchDir  scratch("kelvix-read-files");
  std::string pixels(std::size_t{ 4096 } * 4096 * 2, '\0');
  for (std::size_t y = 0; y < 4096; ++y)
    for (std::size_t x = 0; x < 4096; ++x)
      pixels[2 * (4096 * y + x)] = static_cast<char>((x / 64 + y / 64) % 50);
  const std::string file = scratch / "large.dcm";
  kelvixtest::WriteFile(file, kelvixtest::DeflatedDicom(PlainCT(4096, 4096, pixels), 1));
  for (const int row : { 7, 0 })
  {
    SCOPED_TRACE(row);
    ScalarImageType::Pointer read;
    ASSERT_EQ(ExceptionText([&] {
                read =
                  kelvix::reading::ReadImageThroughReader<ScalarImageType>(file, ImagePlugin::Row(row), 1, nullptr);
              }),
              "");
    ASSERT_EQ(read->GetLargestPossibleRegion().GetSize(), (itk::Size<3>{ { 4096, 4096, 1 } }));
    for (const auto & [x, y] : { std::pair<unsigned, unsigned>{ 0, 0 }, { 4095, 0 }, { 130, 200 }, { 4095, 4095 } })
      EXPECT_EQ(read->GetPixel({ { x, y, 0 } }), static_cast<float>((x / 64 + y / 64) % 50) - 1024) << x << ", " << y;
  }

  // Small sound ones as dcmtk's dcmconv +td and GDCM's gdcmconv -d write them, whose header GDCM's read
  // reports failed once it has left the Pixel Data out: refused as "... inflates to 774 bytes before its
  // pixel data, more than the checks may hold in memory" in the reader, where memory had not run out.
  const std::string deflated =
    (std::filesystem::path(KELVIX_TEST_DATA_DIR).parent_path().parent_path() / "workspace/data/dicom/deflated/")
      .string();
  const ScalarImageType::Pointer source = kelvix::ReadImage<ScalarImageType>(
    deflated + "noise12-45x45.dcm", kelvix::ScalarFormatReaderOfRow(7).io, 1, nullptr);
  for (const char * name : { "noise12-45x45-deflated.dcm", "noise12-45x45-gdcm-deflated.dcm" })
    for (const int row : { 7, 0 })
    {
      SCOPED_TRACE(std::string(name) + ", row " + std::to_string(row));
      ScalarImageType::Pointer read;
      ASSERT_EQ(ExceptionText([&] {
                  read = kelvix::reading::ReadImageThroughReader<ScalarImageType>(
                    deflated + name, ImagePlugin::Row(row), 1, nullptr);
                }),
                "");
      ASSERT_EQ(read->GetLargestPossibleRegion(), source->GetLargestPossibleRegion());
      EXPECT_TRUE(std::equal(source->GetBufferPointer(),
                             source->GetBufferPointer() + source->GetLargestPossibleRegion().GetNumberOfPixels(),
                             read->GetBufferPointer()));
    }

  kelvix::reading::ReaderLimits limits = kelvix::reading::DefaultLimits(0);
  limits.memoryBytes = std::uint64_t{ 256 } << 20;
  kelvix::reading::UseReaderLimits(limits);
  const std::string bomb = scratch / "bomb.dcm", header = scratch / "header.dcm", twice = scratch / "twice.dcm";
  kelvixtest::WriteFile(
    bomb, kelvixtest::DeflatedDicom(PlainCT(8192, 16400, std::string(std::size_t{ 8192 } * 16400 * 2, '\0')), 1));
  const std::string plainHeader = PlainCT(3, 4, std::string(24, '\0'), std::size_t{ 40 } << 20);
  kelvixtest::WriteFile(header, kelvixtest::DeflatedDicom(plainHeader, 1));
  // The 45 x 45 slice with its Modality given twice: GDCM's read of the header keeps one of the two, and
  // reports failure as for the sound file, so it is not taken as whole; no memory ran out.
  std::string       modalityTwice = kelvixtest::ReadFile(deflated + "noise12-45x45.dcm");
  const std::string modality("\x08\x00\x60\x00"
                             "CS\x02\x00"
                             "OT",
                             10);
  modalityTwice.insert(modalityTwice.find(modality), modality);
  kelvixtest::WriteFile(twice, kelvixtest::DeflatedDicom(modalityTwice));
  const struct
  {
    std::string file, refusal;
  } refused[] = {
    { bomb,
      bomb + " cannot be read: its deflated data set inflates to more than the 256 MB of memory a read may take" },
    { header,
      header + " cannot be read: its deflated data set inflates to " +
        // Where its pixel data's value begins: the deflated syntax's UID is two bytes longer.
        std::to_string(plainHeader.size() - 24 + 2) +
        " bytes before its pixel data, more than the checks may hold in memory" },
    { twice, twice + " is not a DICOM file, or it is damaged" },
  };
  std::vector<std::string> refusals;
  for (const auto & r : refused)
    refusals.push_back(ExceptionText(
      [&] { kelvix::reading::ReadImageThroughReader<ScalarImageType>(r.file, ImagePlugin::Row(7), 1, nullptr); }));
  kelvix::reading::UseReaderLimits(std::nullopt);
  for (std::size_t k = 0; k < refusals.size(); ++k)
    EXPECT_EQ(refusals[k], refused[k].refusal);
}

// Images of 32-bit MONOCHROME1 samples, uncompressed and in RLE (dcmcrle), read through the reader program
// twice give the volume the workstation's own read gives, each time: GDCM left their image unwritten, and
// the reader handed over whatever its memory held (the 5 x 3 x 2 image summed 5.89e10 through it, and 1.79e9
// and 2.09e9 at two reads in place).
TEST(ReadFiles, ThirtyTwoBitMonochrome1ReadsThroughTheReaderAsInPlaceEveryTime)
{
  const std::filesystem::path compressed =
    std::filesystem::path(KELVIX_TEST_DATA_DIR).parent_path().parent_path() / "workspace/data/dicom/compressed";
  for (const char * name : { "gray32-m1-frames.dcm", "gray32-m1-frames-rle.dcm" })
    for (const char * read : { "first", "second" })
    {
      SCOPED_TRACE(read);
      ExpectSameRead<ScalarImageType>((compressed / name).string(), 7);
    }
}

// A JPEG frame in 100,000 fragments of two bytes reads through the reader program as in place (its check
// took 12.5 s of processor time there; at 140,000 fragments the file was "in no image format"). A file
// of 12.5 million empty fragments, whose list the checks cannot hold within 256 MB, is refused saying so.
TEST(ReadFiles, DicomFramesOverManyFragmentsReadOrAreRefusedNamingTheirNumber)
{
  ScratchDir        scratch("kelvix-read-files");
  const std::string source = (std::filesystem::path(KELVIX_TEST_DATA_DIR).parent_path().parent_path() /
                              "workspace/data/dicom/compressed/gray8-jpeg-baseline.dcm")
                               .string();
  const std::string baseline = kelvixtest::DicomFragments(source).front();
  const std::string padded = kelvixtest::LedByFillBytes(baseline, 200000);
  const std::string many = scratch / "many.dcm";
  kelvixtest::WithDicomFragments(source, many, kelvixtest::CutIntoFragments(padded, 2));
  for (const int row : { 7, 0 })
  {
    SCOPED_TRACE(row);
    ScalarImageType::Pointer read;
    ASSERT_EQ(ExceptionText([&] {
                read =
                  kelvix::reading::ReadImageThroughReader<ScalarImageType>(many, ImagePlugin::Row(row), 1, nullptr);
              }),
              "");
    double sum = 0;
    for (std::size_t k = 0; k < read->GetLargestPossibleRegion().GetNumberOfPixels(); ++k)
      sum += read->GetBufferPointer()[k];
    EXPECT_EQ(sum, 1787); // pydicom's
  }

#ifdef KELVIX_TEST_ASAN
  GTEST_SKIP() << "the sanitizer's allocator reserves more than any bound would leave: readers take none";
#endif
  // The same file with its fragments replaced by empty ones: items of eight bytes each.
  std::string       bytes = kelvixtest::ReadFile(many);
  const std::size_t pixelData = bytes.rfind(std::string("\xE0\x7F\x10\x00OB\0\0\xFF\xFF\xFF\xFF", 12));
  ASSERT_NE(pixelData, std::string::npos);
  std::string empties;
  empties.reserve(std::size_t{ 100 } << 20);
  empties.append(std::string("\xFE\xFF\x00\xE0\0\0\0\0", 8)); // the table of offsets
  for (std::size_t k = 0; k < 12500000; ++k)
    empties.append(std::string("\xFE\xFF\x00\xE0\0\0\0\0", 8));
  empties.append(std::string("\xFE\xFF\xDD\xE0\0\0\0\0", 8));
  const std::string empty = scratch / "empty.dcm";
  kelvixtest::WriteFile(empty, bytes.substr(0, pixelData + 12) + empties);
  empties.clear();
  empties.shrink_to_fit();
  kelvix::reading::ReaderLimits limits = kelvix::reading::DefaultLimits(0);
  limits.memoryBytes = std::uint64_t{ 256 } << 20;
  kelvix::reading::UseReaderLimits(limits);
  const std::string refusal = ExceptionText(
    [&] { kelvix::reading::ReadImageThroughReader<ScalarImageType>(empty, ImagePlugin::Row(7), 1, nullptr); });
  kelvix::reading::UseReaderLimits(std::nullopt);
  const std::string before = empty + " cannot be read: its Pixel Data (7FE0,0010) hold more than ";
  const std::string after = " fragments of compressed data, more than the checks may hold in memory";
  EXPECT_EQ(refusal.substr(0, before.size()), before) << refusal;
  EXPECT_GE(refusal.size(), before.size() + after.size()) << refusal;
  EXPECT_EQ(refusal.substr(refusal.size() - std::min(refusal.size(), after.size())), after) << refusal;
}

// Tensors of one grid and value type, other values, spacing and origin, as a saving program writes them.
TensorImageType::Pointer
SavedTensors(int version)
{
  auto tensors = TensorImageType::New();
  tensors->SetRegions(TensorImageType::SizeType{ { 4, 4, 2 } });
  tensors->SetSpacing(itk::Vector<double, 3>(version == 0 ? 1.5 : 2.5));
  tensors->SetOrigin(itk::Point<double, 3>(version == 0 ? -7.5 : -3.5));
  tensors->Allocate();
  for (unsigned int i = 0; i < 32; ++i)
    for (unsigned int c = 0; c < 6; ++c)
      tensors->GetBufferPointer()[i][c] = static_cast<float>((version == 0 ? 1 : 900) + i + 0.25 * c);
  return tensors;
}

bool
SameTensors(const TensorImageType & read, const TensorImageType & saved)
{
  if (read.GetBufferedRegion() != saved.GetBufferedRegion() || read.GetSpacing() != saved.GetSpacing() ||
      read.GetOrigin() != saved.GetOrigin() || read.GetDirection() != saved.GetDirection())
    return false;
  const std::size_t n = saved.GetBufferedRegion().GetNumberOfPixels();
  return std::equal(saved.GetBufferPointer(), saved.GetBufferPointer() + n, read.GetBufferPointer());
}

// Whether `said` refuses a read of `file` that changed while it was read. Both of the rule's words
// may: two saves within one tick of the clock the file system stamps changes with give the file the same
// modification time, and a file system that gives the second save the inode number the first had freed
// leaves the name a file that differs from the one first seen only in its status-change time.
bool
IsTheRulesRefusal(const std::string & said, const std::string & file)
{
  return said == itk::FilesOfARead::ChangedWords(file) || said == itk::FilesOfARead::StatusChangedWords(file);
}

// Saves the two versions over one name by turns, two renamed over it from a new copy, then two rewritten
// into it in place (versions of one size only: a smaller version written in place would leave the file
// a mixture of two for a moment), for as long as it lives, in a process of its own.
class SavingProgram
{
public:
  SavingProgram(const std::string & file, const std::string (&versions)[2])
      : m_Saving(file + ".saving")
      , m_Probe(file + ".clock")
  {
    m_Pid = ::fork();
    if (m_Pid != 0)
      return;
    // Only system calls in the child: the test's toolkit threads are not copied, nor whatever they held.
    const int probe = ::open(m_Probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    for (unsigned int k = 0;; ++k)
    {
      const std::string & bytes = versions[k % 2];
      const bool          renamed = (k / 2) % 2 == 0 || versions[0].size() != versions[1].size();
      const int           out = renamed ? ::open(m_Saving.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600)
                                        : ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
      for (std::size_t done = 0; out >= 0 && done < bytes.size();)
      {
        const ssize_t n = ::pwrite(out, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        if (n <= 0)
          std::_Exit(1);
        done += static_cast<std::size_t>(n);
      }
      ::close(out);
      if (renamed)
        ::rename(m_Saving.c_str(), file.c_str());
      // Two saves within one tick of the clock the kernel stamps changes with leave the file the times of
      // the first, and no reader can tell them apart: the next save waits for the clock to pass the
      // times of this one, as a program saving a file it has just made does. Then a pause of a few
      // milliseconds, more or less, so that some reads fall between two saves.
      struct stat saved, now;
      ::stat(file.c_str(), &saved);
      do
      {
        ::futimens(probe, nullptr);
        ::fstat(probe, &now);
      } while (now.st_ctim.tv_sec < saved.st_ctim.tv_sec ||
               (now.st_ctim.tv_sec == saved.st_ctim.tv_sec && now.st_ctim.tv_nsec <= saved.st_ctim.tv_nsec));
      const timespec pause{ 0, static_cast<long>(k % 4) * 1000000L };
      ::nanosleep(&pause, nullptr);
    }
  }
  ~SavingProgram()
  {
    if (m_Pid <= 0)
      return;
    ::kill(m_Pid, SIGKILL);
    ::waitpid(m_Pid, nullptr, 0);
  }
  SavingProgram(const SavingProgram &) = delete;
  SavingProgram &
  operator=(const SavingProgram &) = delete;

private:
  std::string m_Saving, m_Probe;
  pid_t       m_Pid = -1;
};

// A program saves a tensor file over and over, renaming a new copy over it and rewriting it in place by
// turns, while "Open Tensor" reads it, through the reader program and in place by turns: every read
// gives one version's tensors in that version's geometry exactly, or is refused as a read of a file that
// changed while it was read; once the program has stopped, the file reads as it was last saved.
TEST(ReadFiles, AFileSavedOverWhileItIsReadGivesOneVersionExactlyOrIsRefused)
{
  ScratchDir                     scratch("kelvix-read-files");
  const std::string              file = scratch / "saved.vtk";
  const TensorImageType::Pointer saved[2] = { SavedTensors(0), SavedTensors(1) };
  std::string                    versions[2];
  for (int v = 0; v < 2; ++v)
  {
    kelvix::WriteImage<TensorImageType>(saved[v], file);
    versions[v] = kelvixtest::ReadFile(file);
  }
  ASSERT_EQ(versions[0].size(), versions[1].size());
  kelvixtest::StreamCapture output(std::cout); // the road tells each file's pixel type
  int                       read[2] = { 0, 0 }, refused = 0;
  const auto                readFile = [&](bool throughReader) {
    TensorImageType::Pointer tensors;
    const std::string        said = ExceptionText([&] {
      tensors = throughReader ? kelvix::reading::ReadTensorVTKThroughReader(file, 1, nullptr)
                                                    : kelvix::ReadTensorVTK(file, 1, nullptr);
    });
    if (!said.empty())
    {
      EXPECT_TRUE(IsTheRulesRefusal(said, file)) << said;
      ++refused;
      return -1;
    }
    for (int v = 0; v < 2; ++v)
      if (SameTensors(*tensors, *saved[v]))
      {
        ++read[v];
        return v;
      }
    ADD_FAILURE() << "a read gave tensors no version holds, or one version's in another's geometry (spacing "
                  << tensors->GetSpacing() << ", origin " << tensors->GetOrigin() << ")";
    return -1;
  };
  {
    const SavingProgram saving(file, versions);
    for (int r = 0; r < 300; ++r)
      readFile(r % 2 == 0);
  }
  std::cout.flush();
  std::printf("%d reads of the first version, %d of the second, %d refused\n", read[0], read[1], refused);
  // Still: the version saved last.
  EXPECT_NE(readFile(true), -1);
}

// Versions of other sizes and voxel types renamed over the name by turns while "Open Scalar" reads it on
// the NRRD and NIfTI rows, through the reader program and in place by turns: every read gives one
// version exactly or is refused as a read of a file that changed while it was read; none ends the
// workstation or the reader, and none calls the file damaged.
TEST(ReadFiles, AFileSavedOverByAVersionOfOtherSizesGivesOneVersionExactlyOrIsRefused)
{
  for (const kelvixtest::OtherSizesFormat & format : kelvixtest::OtherSizesFormats())
  {
    const std::string name = format.file;
    if (format.gzip || (name != "v.nrrd" && name != "v.nii" && name != "v.nii.gz"))
      continue;
    SCOPED_TRACE(format.name);
    ScratchDir        scratch("kelvix-read-files");
    const std::string file = scratch / format.file;
    std::string       versions[2];
    for (int v = 0; v < 2; ++v)
    {
      kelvixtest::WriteOtherSizesVersion(format, v, scratch.path / std::to_string(v));
      versions[v] = kelvixtest::ReadFile((scratch.path / std::to_string(v) / format.file).string());
    }
    kelvixtest::WriteFile(file, versions[0]);
    int        read[2] = { 0, 0 }, refused = 0;
    const auto readFile = [&](bool throughReader) {
      ScalarImageType::Pointer volume;
      const std::string        said = ExceptionText([&] {
        volume =
          throughReader
                   ? kelvix::reading::ReadImageThroughReader<ScalarImageType>(file, ImagePlugin::Row(format.row), 1, nullptr)
                   : kelvix::ReadImage<ScalarImageType>(file, kelvix::ScalarFormatReaderOfRow(format.row).io, 1, nullptr);
      });
      if (!said.empty())
      {
        EXPECT_TRUE(IsTheRulesRefusal(said, file)) << said;
        ++refused;
        return -1;
      }
      for (int v = 0; v < 2; ++v)
        if (kelvixtest::IsOtherSizesVersion(format, v, *volume))
        {
          ++read[v];
          return v;
        }
      ADD_FAILURE() << "a read gave a volume no version holds";
      return -1;
    };
    // At least 60 reads, and on until one has met the race: the second version, or the rule's refusal of
    // a file saved over under it (on a busy machine the saving program may not have saved yet).
    {
      const SavingProgram saving(file, versions);
      for (int r = 0; r < 60 || (read[1] + refused == 0 && r < 100000); ++r)
        readFile(r % 2 == 0);
    }
    std::printf("%d reads of the first version, %d of the second, %d refused\n", read[0], read[1], refused);
    EXPECT_GT(read[1] + refused, 0) << "no read met a save";
    EXPECT_NE(readFile(true), -1);
  }
}

} // namespace
