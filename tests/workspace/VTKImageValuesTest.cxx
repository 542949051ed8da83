// The values of legacy VTK images as the file roads read them ("Open Scalar"'s VTK row and "Load ROIs",
// through the registry): ASCII words read whole as numbers of the file's type, and the point data read
// where they lie when VTK's writer put cell data before them.
#include "workspace/ImageFiles.h"
#include "workspace/TensorFiles.h"

#include <vtkCallbackCommand.h>
#include <vtkCellData.h>
#include <vtkDataArray.h>
#include <vtkFloatArray.h>
#include <vtkIdTypeArray.h>
#include <vtkFieldData.h>
#include <vtkIntArray.h>
#include <vtkDoubleArray.h>
#include <vtkImageData.h>
#include <vtkInformation.h>
#include <vtkLookupTable.h>
#include <vtkNew.h>
#include <vtkOutputWindow.h>
#include <vtkPointData.h>
#include <vtkStructuredPoints.h>
#include <vtkStructuredPointsReader.h>
#include <vtkStructuredPointsWriter.h>
#include <vtkStringOutputWindow.h>
#include <vtkUnsignedCharArray.h>

#include <gtest/gtest.h>

#include "../testing/TestSupport.h"
#include "../testing/VTKArrayTypes.h"
#include "../testing/VTKLegacyLayouts.h"

#include <cmath>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace
{
using kelvixtest::ExceptionText;
using kelvixtest::ReadFile;
using kelvixtest::WriteFile;

struct ScratchDir : kelvixtest::ScratchDir
{
  ScratchDir()
      : kelvixtest::ScratchDir("kelvix-vtk-values")
  {}
};

// An ASCII structured-points file of 4 x 1 x 1 points whose SCALARS of `type` are `words`.
std::string
AsciiImage(const std::string & type, const std::string & words)
{
  return "# vtk DataFile Version 3.0\nimage\nASCII\nDATASET STRUCTURED_POINTS\nDIMENSIONS 4 1 1\nSPACING 1 1 1\n"
         "ORIGIN 0 0 0\nPOINT_DATA 4\nSCALARS s " +
         type + "\nLOOKUP_TABLE default\n" + words + "\n";
}

// The point scalars VTK's own reader makes of a file; `reported`, when given, tells whether it reported an
// error or a warning on it (those of its helpers go to the output window, not to the reader's observers).
std::vector<double>
ReadByVTK(const std::string & file, bool * reported = nullptr)
{
  vtkNew<vtkStructuredPointsReader> reader;
  reader->SetFileName(file.c_str());
  vtkNew<vtkCallbackCommand> heard;
  bool                       said = false;
  heard->SetClientData(&said);
  heard->SetCallback([](vtkObject *, unsigned long, void * said, void *) { *static_cast<bool *>(said) = true; });
  reader->AddObserver(vtkCommand::ErrorEvent, heard);
  reader->AddObserver(vtkCommand::WarningEvent, heard);
  vtkOutputWindow * const       before = vtkOutputWindow::GetInstance();
  vtkNew<vtkStringOutputWindow> window;
  before->Register(nullptr);
  vtkOutputWindow::SetInstance(window);
  reader->Update();
  vtkOutputWindow::SetInstance(before);
  before->UnRegister(nullptr);
  if (reported)
    *reported = said || !window->GetOutput().empty();
  vtkDataArray *      scalars = reader->GetOutput()->GetPointData()->GetScalars();
  std::vector<double> values;
  for (vtkIdType k = 0; scalars && k < scalars->GetNumberOfValues(); ++k)
    values.push_back(scalars->GetComponent(k / scalars->GetNumberOfComponents(), k % scalars->GetNumberOfComponents()));
  return values;
}

template<typename TImage>
std::vector<double>
Values(const TImage & image)
{
  const std::size_t n = image.GetBufferedRegion().GetNumberOfPixels();
  return std::vector<double>(image.GetBufferPointer(), image.GetBufferPointer() + n);
}

// "Open Scalar"'s VTK row and "Load ROIs" (the registry).
ScalarImageType::Pointer
ReadScalar(const std::string & file)
{
  const kelvix::ScalarFormatReader vtkRow = kelvix::ScalarFormatReaderOfRow(8);
  return kelvix::ReadImage<ScalarImageType>(file, vtkRow.io, 1, nullptr, vtkRow.formatName);
}

OverlayImageType::Pointer
ReadLabels(const std::string & file)
{
  return kelvix::ReadImage<OverlayImageType>(file, nullptr, 1, nullptr);
}

// `data` as VTK's structured-points writer writes it into `file`, in the file version `version` (0: the
// writer's own); the file's text.
std::string
WrittenByVTK(vtkImageData * data, const std::string & file, bool binary, int version = 0)
{
  vtkNew<vtkStructuredPointsWriter> writer;
  writer->SetInputData(data);
  writer->SetFileName(file.c_str());
  binary ? writer->SetFileTypeToBinary() : writer->SetFileTypeToASCII();
  if (version != 0)
    writer->SetFileVersion(version);
  EXPECT_EQ(writer->Write(), 1);
  return ReadFile(file);
}

// "Open Tensor", without the line it prints on what it opened.
TensorImageType::Pointer
ReadTensors(const std::string & file)
{
  testing::internal::CaptureStdout();
  try
  {
    auto tensors = kelvix::ReadTensorVTK(file, 1, nullptr);
    testing::internal::GetCapturedStdout();
    return tensors;
  }
  catch (...)
  {
    testing::internal::GetCapturedStdout();
    throw;
  }
}
} // namespace

// The toolkit's VTK image plug-in reads ASCII values with a stream: a word that is no number of the
// file's type ("x", "nan", "1.5" or "1e2" of 8-bit values) ended the reading and every later voxel read
// as 0, and 300 and -1 of 8-bit values wrapped to 44 and 255, all without a word. Each is refused on
// both roads, naming the file, the word and its voxel; numbers in the forms VTK reads read as VTK reads
// them.
TEST(VTKImageValues, AsciiWordsAreReadWholeAsNumbersOfTheFilesTypeOrRefusedNamingTheVoxel)
{
  ScratchDir        dir;
  const std::string file = dir / "values.vtk";
  const struct
  {
    const char * type;
    const char * words;
    std::string  refusal; // after "The voxel data of <file> hold "; empty: read as VTK reads it
  } cases[] = {
    { "unsigned_char", "1 x 3 4", "\"x\" at voxel (1, 0, 0), which is not a number (its values are unsigned_char)" },
    { "unsigned_char",
      "1 2 1.5 4",
      "\"1.5\" at voxel (2, 0, 0), which is not a whole number (its values are "
      "unsigned_char)" },
    { "unsigned_char",
      "1 2 3 1e2",
      "\"1e2\" at voxel (3, 0, 0), which is not a whole number (its values are "
      "unsigned_char)" },
    { "unsigned_char", "300 2 3 4", "300 at voxel (0, 0, 0), outside the 0 to 255 of its unsigned_char values" },
    { "unsigned_char", "1 -1 3 4", "-1 at voxel (1, 0, 0), outside the 0 to 255 of its unsigned_char values" },
    { "short", "1 2 70000 4", "70000 at voxel (2, 0, 0), outside the -32768 to 32767 of its short values" },
    { "float", "1 nan 3 4", "nan at voxel (1, 0, 0), which is not a finite number" },
    { "float", "1 2 -inf 4", "-inf at voxel (2, 0, 0), which is not a finite number" },
    { "float",
      "1 2 3 1e39",
      "1e39 at voxel (3, 0, 0), beyond the largest magnitude of its float values (3.40282e+38)" },
    { "double",
      "1 2,5 3 4",
      "\"2,5\" at voxel (1, 0, 0), which is not a number (VTK files write a decimal point, as "
      "in 2.5)" },
    { "unsigned_char", "+1 2 003 255", "" },
    { "float", "1.5 -2e1 .25 +7", "" },
    // The ends of each type's range as writers spell them: the largest float in the decimals numpy and
    // VTK write (3.4028235e38, a little above it as a double) rounds to it; unsigned long values reach
    // 2^64 - 1, beyond any long.
    { "float", "3.4028235e38 -3.4028235e38 0 1", "" },
    { "float",
      "1 2 3 3.4028236e38",
      "3.4028236e38 at voxel (3, 0, 0), beyond the largest magnitude of its float values (3.40282e+38)" },
    { "unsigned_long", "0 18446744073709551615 9223372036854775808 1", "" },
    { "unsigned_long",
      "1 2 3 18446744073709551616",
      "18446744073709551616 at voxel (3, 0, 0), outside the 0 to 18446744073709551615 of its unsigned_long values" },
    { "unsigned_long",
      "1 -1 3 4",
      "-1 at voxel (1, 0, 0), outside the 0 to 18446744073709551615 of its unsigned_long values" },
    // The plug-in reads whole numbers in digits only: it would stop at the decimal point.
    { "unsigned_long",
      "1 1.8446744073709551615e19 3 4",
      "\"1.8446744073709551615e19\" at voxel (1, 0, 0), which is not a whole number (its values are unsigned_long)" },
    { "long", "-9223372036854775808 9223372036854775807 0 1", "" },
    { "long",
      "1 9223372036854775808 3 4",
      "\"9223372036854775808\" at voxel (1, 0, 0), which is out of the range of numbers (its values are long)" },
    { "unsigned_int", "0 4294967295 0 1", "" },
    { "int", "-2147483648 2147483647 0 1", "" },
    { "unsigned_short", "0 65535 0 1", "" },
    { "char", "-128 127 0 1", "" },
  };
  for (const auto & c : cases)
  {
    SCOPED_TRACE(std::string(c.type) + " " + c.words);
    WriteFile(file, AsciiImage(c.type, c.words));
    if (!c.refusal.empty())
    {
      const std::string refusal = "The voxel data of " + file + " hold " + c.refusal;
      EXPECT_EQ(ExceptionText([&] { ReadScalar(file); }), refusal);
      EXPECT_EQ(ExceptionText([&] { ReadLabels(file); }), refusal);
      continue;
    }
    const std::vector<double> expected = ReadByVTK(file);
    ASSERT_EQ(expected.size(), 4u);
    // A volume of floats holds VTK's values as the nearest floats (4294967295 as 4294967296).
    std::vector<double> asFloats;
    for (const double v : expected)
      asFloats.push_back(static_cast<float>(v));
    EXPECT_EQ(Values(*ReadScalar(file)), asFloats);
    if (std::string(c.type) == "unsigned_char")
    {
      EXPECT_EQ(Values(*ReadLabels(file)), expected);
    }
  }
}

// "Load ROIs" of a sound file that holds no labels names its first value that is none as the file writes
// it, whatever its type: 64-bit integers beyond 2^53 too, which a double rounds (2^64 - 1 was named
// 18446744073709551616).
TEST(VTKImageValues, AValueThatIsNoLabelIsNamedAsWritten)
{
  ScratchDir        dir;
  const std::string file = dir / "values.vtk";
  const struct
  {
    const char * type;
    const char * words;
    std::string  named; // the value as the refusal names it
    const char * voxel;
  } cases[] = {
    { "unsigned_long", "0 18446744073709551615 9223372036854775808 1", "18446744073709551615", "(1, 0, 0)" },
    { "unsigned_long", "0 1 9007199254740993 1", "9007199254740993", "(2, 0, 0)" },
    { "long", "0 9223372036854775807 0 1", "9223372036854775807", "(1, 0, 0)" },
    { "long", "0 1 2 -9223372036854775807", "-9223372036854775807", "(3, 0, 0)" },
    { "int", "0 -2147483648 0 1", "-2147483648", "(1, 0, 0)" },
    { "unsigned_short", "0 1 65535 1", "65535", "(2, 0, 0)" },
    { "float", "0 32.9 0 1", "32.9", "(1, 0, 0)" },
    { "double", "0 1 2 1e300", "1e+300", "(3, 0, 0)" },
  };
  for (const auto & c : cases)
  {
    SCOPED_TRACE(std::string(c.type) + " " + c.words);
    WriteFile(file, AsciiImage(c.type, c.words));
    EXPECT_EQ(ExceptionText([&] { ReadLabels(file); }),
              file + " holds " + c.named + " at voxel " + c.voxel +
                ", which is no label: labels are whole numbers from 0 to 255");
  }
}

// VTK's legacy writer writes the cell data of an image before its point data: the toolkit's plug-in
// took the first array for the point data, and read the six cell values into the first voxels and
// zeros after them (a sum of 54 where VTK reads 276). The point data are read where they lie, past
// any arrays of cell data, in either encoding and version, on both roads; a file of cell data alone
// says so.
TEST(VTKImageValues, PointDataAfterCellDataAreReadAsVTKReadsThem)
{
  ScratchDir           dir;
  vtkNew<vtkImageData> image;
  image->SetDimensions(4, 3, 2); // 24 points, 6 cells
  vtkNew<vtkFloatArray> points, cellValues, cellVectors;
  points->SetName("labels");
  cellValues->SetName("cells");
  cellVectors->SetName("flow");
  cellVectors->SetNumberOfComponents(3);
  for (int k = 0; k < 24; ++k)
    points->InsertNextValue(static_cast<float>(k));
  for (int k = 0; k < 6; ++k)
  {
    cellValues->InsertNextValue(9.0f);
    cellVectors->InsertNextTuple3(k, 100 + k, 200 + k);
  }
  image->GetPointData()->SetScalars(points);
  image->GetCellData()->SetScalars(cellValues);
  image->GetCellData()->SetVectors(cellVectors);
  for (const bool binary : { false, true })
    for (const int version : { 42, 51 })
    {
      SCOPED_TRACE(std::string(binary ? "binary " : "ASCII ") + std::to_string(version));
      const std::string file = dir / "cells-first.vtk";
      WrittenByVTK(image, file, binary, version);
      const std::string text = ReadFile(file);
      ASSERT_LT(text.find("CELL_DATA"), text.find("POINT_DATA"));
      const std::vector<double> expected = ReadByVTK(file);
      ASSERT_EQ(expected.size(), 24u);
      EXPECT_EQ(expected[23], 23.0);
      EXPECT_EQ(Values(*ReadScalar(file)), expected);
      EXPECT_EQ(Values(*ReadLabels(file)), expected);
    }

  // Cell data alone.
  image->GetPointData()->SetScalars(nullptr);
  const std::string cellsOnly = dir / "cells-only.vtk";
  WrittenByVTK(image, cellsOnly, false, 42);
  const std::string refusal = cellsOnly +
                              " holds its values at the cells of its grid (CELL_DATA 6) and none at its points: "
                              "volumes are read from the values at the points (POINT_DATA)";
  EXPECT_EQ(ExceptionText([&] { ReadScalar(cellsOnly); }), refusal);
  EXPECT_EQ(ExceptionText([&] { ReadLabels(cellsOnly); }), refusal);
}

// Cell arrays of every value type and every kind VTK's writer writes before the point data are passed
// over as VTK's reader passes over them, in either encoding and version, and the scalars read are VTK's,
// also where the toolkit's plug-in stops on the value type of a first cell array it does not read
// (signed_char, vtkIdType).
TEST(VTKImageValues, CellArraysOfEveryValueTypeAndKindArePassedOverToTheScalars)
{
  ScratchDir dir;
  const auto image = [](vtkImageData * data) {
    data->SetDimensions(18, 18, 18); // past 64 KiB of cell values of 8 bytes
    vtkNew<vtkFloatArray> points;
    points->SetName("labels");
    for (vtkIdType k = 0; k < data->GetNumberOfPoints(); ++k)
      points->InsertNextValue(static_cast<float>(k % 200));
    data->GetPointData()->SetScalars(points);
  };
  const vtkIdType cells = 17 * 17 * 17;
  struct Layout
  {
    std::string                         what;
    std::function<void(vtkImageData *)> make;
  };
  std::vector<Layout> layouts;
  for (const kelvixtest::VTKArrayType & type : kelvixtest::kEveryVTKArrayType)
  {
    layouts.push_back({ std::string("cell scalars and vectors of ") + type.word, [=](vtkImageData * data) {
                         data->GetCellData()->SetScalars(type.make("c", 2, cells));
                         data->GetCellData()->SetVectors(type.make("v", 3, cells));
                       } });
  }
  layouts.push_back({ "cell arrays of every kind, names holding attribute words", [=](vtkImageData * data) {
                       auto                   scalars = kelvixtest::MakeVTKArray<vtkFloatArray>("vectors_c", 1, cells);
                       vtkNew<vtkLookupTable> table;
                       table->SetNumberOfTableValues(3);
                       table->Build();
                       scalars->SetLookupTable(table);
                       data->GetCellData()->SetScalars(scalars);
                       data->GetCellData()->SetNormals(kelvixtest::MakeVTKArray<vtkFloatArray>("scalars_n", 3, cells));
                       data->GetCellData()->SetTCoords(kelvixtest::MakeVTKArray<vtkDoubleArray>("tensors_t", 2, cells));
                       auto tensors = kelvixtest::MakeVTKArray<vtkFloatArray>("t", 6, cells);
                       tensors->SetComponentName(2, "zz");
                       data->GetCellData()->SetTensors(tensors);
                       data->GetCellData()->SetGlobalIds(kelvixtest::MakeVTKArray<vtkIdTypeArray>("ids", 1, cells));
                       data->GetCellData()->AddArray(kelvixtest::MakeVTKArray<vtkLongLongArray>("more", 4, cells));
                     } });
  const std::string file = dir / "cells.vtk";
  for (const Layout & layout : layouts)
    for (const bool binary : { false, true })
      for (const int version : { 42, 51 })
      {
        SCOPED_TRACE(layout.what + (binary ? ", binary " : ", ASCII ") + std::to_string(version));
        vtkNew<vtkImageData> data;
        image(data);
        layout.make(data);
        WrittenByVTK(data, file, binary, version);
        const std::vector<double> expected = ReadByVTK(file);
        ASSERT_EQ(expected.size(), 18u * 18 * 18);
        EXPECT_EQ(Values(*ReadScalar(file)), expected);
        EXPECT_EQ(Values(*ReadLabels(file)), expected);
      }

  // Cell values of more bytes than a file can hold are measured without overflow, and refused.
  WriteFile(file,
            "# vtk DataFile Version 3.0\nimage\nBINARY\nDATASET STRUCTURED_POINTS\nDIMENSIONS 2 2 2\n"
            "CELL_DATA 2305843009213693952\nSCALARS c double\nLOOKUP_TABLE default\n" +
              std::string(64, '\0') + "\nPOINT_DATA 8\nSCALARS s float\nLOOKUP_TABLE default\n" +
              std::string(32, '\0'));
  EXPECT_EQ(ExceptionText([&] { ReadScalar(file); }),
            "The cell data of " + file +
              " (CELL_DATA 2305843009213693952) end inside the values of their array \"c\" (2305843009213693952 values "
              "declared)");
}

// Point scalars of every value type VTK's writer writes, after arrays of every kind in the point and cell
// data and the data set's own field data whose names and component names hold the words the toolkit's
// VTK image plug-in looked for anywhere in a line ("cell_scalars", "flow_vectors", a component named
// "tensors"): the plug-in took such a line for its point data and stopped ("Unrecognized pixel type") or
// took other values, and on a line of the word alone read its value type from memory it never wrote.
// The header walk alone describes the values: each file reads VTK's values on both roads, in both
// encodings and versions.
TEST(VTKImageValues, ArraysNamedWithAnyWordReadAsVTKReadsThem)
{
  ScratchDir      dir;
  const vtkIdType points = 3 * 2 * 2, cells = 2;
  const auto      image = [&](vtkImageData * data, vtkSmartPointer<vtkDataArray> scalars) {
    data->SetDimensions(3, 2, 2);
    data->SetSpacing(0.5, 1.0, 2.0);
    data->SetOrigin(-1.0, 0.0, 3.0);
    data->GetPointData()->SetScalars(scalars);
  };
  struct Layout
  {
    std::string                         what;
    std::function<void(vtkImageData *)> make;
  };
  std::vector<Layout> layouts;
  for (const char * word : { "scalars",
                             "cell_scalars",
                             "color_scalars",
                             "flow_vectors",
                             "vector",
                             "tensors_c",
                             "tensors",
                             "spacing",
                             "aspect_ratio",
                             "origin",
                             "dimensions",
                             "lookup_table" })
  {
    const std::string name = word;
    layouts.push_back(
      { "arrays of every kind named " + name, [=](vtkImageData * data) {
         data->GetFieldData()->AddArray(kelvixtest::MakeVTKArray<vtkFloatArray>(word, 1, 2));
         data->GetPointData()->AddArray(kelvixtest::MakeVTKArray<vtkDoubleArray>(word, 2, points));
         data->GetPointData()->SetVectors(kelvixtest::MakeVTKArray<vtkFloatArray>((name + "_v").c_str(), 3, points));
         data->GetCellData()->AddArray(kelvixtest::MakeVTKArray<vtkIntArray>(word, 1, cells));
         data->GetCellData()->SetTCoords(kelvixtest::MakeVTKArray<vtkFloatArray>((name + "_t").c_str(), 2, cells));
       } });
    layouts.push_back({ "components named " + name, [=](vtkImageData * data) {
                         auto named = kelvixtest::MakeVTKArray<vtkFloatArray>("named", 3, points);
                         named->SetComponentName(0, word);
                         named->SetComponentName(2, (name + " " + name).c_str());
                         data->GetPointData()->AddArray(named);
                         auto normals = kelvixtest::MakeVTKArray<vtkFloatArray>("n", 3, cells);
                         normals->SetComponentName(1, word);
                         data->GetCellData()->SetNormals(normals);
                       } });
  }
  const std::string file = dir / "named.vtk";
  const auto        same = [&](const std::string & what) {
    SCOPED_TRACE(what);
    const std::vector<double> expected = ReadByVTK(file);
    ASSERT_EQ(expected.size(), static_cast<std::size_t>(points));
    EXPECT_EQ(ExceptionText([&] {
                const auto read = ReadScalar(file);
                EXPECT_EQ(Values(*read), expected);
                EXPECT_EQ(read->GetSpacing()[2], 2.0);
                EXPECT_EQ(read->GetOrigin()[0], -1.0);
                EXPECT_EQ(Values(*ReadLabels(file)), expected);
              }),
              "");
  };
  for (const bool binary : { false, true })
    for (const int version : { 42, 51 })
    {
      const std::string variant = (binary ? ", binary " : ", ASCII ") + std::to_string(version);
      for (const Layout & layout : layouts)
      {
        vtkNew<vtkImageData> data;
        image(data, kelvixtest::MakeVTKArray<vtkFloatArray>("s", 1, points));
        layout.make(data);
        WrittenByVTK(data, file, binary, version);
        same(layout.what + variant);
      }
      // Point scalars of every value type, also those the toolkit's plug-in could not describe itself.
      for (const kelvixtest::VTKArrayType & type : kelvixtest::kEveryVTKArrayType)
      {
        vtkNew<vtkImageData> data;
        image(data, type.make("s", 1, points));
        WrittenByVTK(data, file, binary, version);
        same(std::string("point scalars of ") + type.word + variant);
      }
    }
}

// Binary values of an array that end elsewhere than its line declares throw the walk off inside the text
// that follows them: a vtkIdType cell array two values short was refused as a line "ATA 27" that is no
// word of the cell data (a torn POINT_DATA, at a line number where the damage is not), and a vtkIdType
// point array one value short before the tensors as a file that holds no tensors. Both are refused naming
// the array, what stands where its values were to end, and the line of a keyword nearest to it.
TEST(VTKImageValues, ValuesThatEndElsewhereThanDeclaredAreRefusedNamingTheArray)
{
  ScratchDir      dir;
  const vtkIdType points = 27, cells = 8;
  const auto      written = [&](const std::string & file, const std::function<void(vtkImageData *)> & arrays) {
    vtkNew<vtkImageData> data;
    data->SetDimensions(3, 3, 3);
    arrays(data);
    return WrittenByVTK(data, file, true);
  };
  // `text` with `bytes` bytes of the values after the line `line` left out.
  const auto cut = [](std::string text, const std::string & line, std::size_t bytes) {
    const std::size_t values = text.find(line) + line.size();
    return text.erase(values, bytes);
  };
  const std::string file = dir / "damaged.vtk";

  const std::string cellIds = written(file, [&](vtkImageData * data) {
    data->GetCellData()->SetScalars(kelvixtest::MakeVTKArray<vtkIdTypeArray>("c", 1, cells));
    data->GetPointData()->SetScalars(kelvixtest::MakeVTKArray<vtkFloatArray>("s", 1, points));
  });
  WriteFile(file, cut(cellIds, "SCALARS c vtkIdType\nLOOKUP_TABLE default\n", 8));
  const std::string cellRefusal =
    "The cell data of " + file +
    " (CELL_DATA 8) hold the array \"c\" of 8 vtkIdType values, 32 bytes, whose end is followed by \"ATA 27\", "
    "where VTK's reader looks for what follows them: the values of \"c\" end elsewhere than its line declares "
    "(the line \"POINT_DATA 27\" begins 7 bytes before their declared end)";
  EXPECT_EQ(ExceptionText([&] { ReadScalar(file); }), cellRefusal);
  EXPECT_EQ(ExceptionText([&] { ReadLabels(file); }), cellRefusal);

  const std::string pointIds = written(file, [&](vtkImageData * data) {
    data->GetPointData()->SetScalars(kelvixtest::MakeVTKArray<vtkIdTypeArray>("ids", 1, points));
    data->GetPointData()->SetTensors(kelvixtest::MakeVTKArray<vtkFloatArray>("t", 9, points));
  });
  WriteFile(file, cut(pointIds, "SCALARS ids vtkIdType\nLOOKUP_TABLE default\n", 4));
  testing::internal::CaptureStdout(); // the tensor road's line on what it opened
  const std::string said = ExceptionText([&] { kelvix::ReadTensorVTK(file, 1, nullptr); });
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(said,
            "The point data of " + file +
              " hold the array \"ids\" of 27 vtkIdType values, 108 bytes, whose end is followed by \"SORS t "
              "float\", where VTK's reader looks for what follows them: the values of \"ids\" end elsewhere than its "
              "line declares (the line \"TENSORS t float\" begins 3 bytes before their declared end)");
}

// The volume's own values are checked as every other array: one value short or one long before the vectors
// VTK's writer puts after them, they were read without a word, the last voxel holding the bytes "\nVEC" or
// every voxel after the first shifted, where VTK's reader reports an error. Each is refused on "Open
// Scalar" and "Load ROIs" naming the values, what stands where they were to end and the line of a keyword
// nearest to it; an 8-bit volume one short, whose last value VTK's reader takes from the line end its
// writer puts after binary values, is read as VTK reads it. So are the tensors of "Open Tensor".
TEST(VTKImageValues, AVolumesValuesThatEndElsewhereThanDeclaredAreRefusedNamingThem)
{
  ScratchDir        dir;
  const std::string file = dir / "volume.vtk";
  const auto        written = [&](const kelvixtest::VTKArrayType & type, bool binary) {
    vtkNew<vtkImageData> data;
    data->SetDimensions(3, 3, 3);
    data->GetPointData()->SetScalars(type.make("s", 1, 27));
    data->GetPointData()->SetVectors(kelvixtest::MakeVTKArray<vtkFloatArray>("v", 3, 27));
    return WrittenByVTK(data, file, binary);
  };
  const kelvixtest::VTKArrayType & floats = kelvixtest::kEveryVTKArrayType[11];
  const kelvixtest::VTKArrayType & bytes = kelvixtest::kEveryVTKArrayType[2];
  ASSERT_STREQ(floats.word, "float");
  ASSERT_STREQ(bytes.word, "unsigned_char");
  const std::string lost = "The point data of " + file + " hold the array \"s\" of 27 ";
  const std::string where =
    ", where VTK's reader looks for what follows them: the values of \"s\" end elsewhere than its "
    "line declares";
  const struct
  {
    const char *                     what;
    const kelvixtest::VTKArrayType & type;
    bool                             binary;
    int                              change;  // values left out at the end (-1) or put in at the start (+1)
    std::string                      refusal; // empty: read as VTK reads it
  } rows[] = {
    { "floats one short",
      floats,
      true,
      -1,
      lost + "float values, 108 bytes, whose end is followed by \"TORS v float\"" + where +
        " (the line \"VECTORS v float\" begins 3 bytes before their declared end)" },
    { "floats one long",
      floats,
      true,
      +1,
      lost + "float values, 108 bytes, whose end is followed by \"@???\"" + where +
        " (the line \"VECTORS v float\" begins 5 bytes after their declared end)" },
    { "ASCII floats one long", floats, false, +1, lost + "float values, whose end is followed by \"5\"" + where },
    { "ASCII floats one short",
      floats,
      false,
      -1,
      "The voxel data of " + file + " hold \"VECTORS\" at voxel (2, 2, 2), which is not a number" },
    { "8-bit labels one long",
      bytes,
      true,
      +1,
      lost + "unsigned_char values, 27 bytes, whose end is followed by \"?\"" + where +
        " (the line \"VECTORS v float\" begins 2 bytes after their declared end)" },
    { "8-bit labels one short, the line end taken for the last", bytes, true, -1, "" },
  };
  for (const auto & row : rows)
  {
    SCOPED_TRACE(row.what);
    std::string text = written(row.type, row.binary);
    // VTK's writer writes 8-bit scalars as COLOR_SCALARS, without a table.
    std::size_t start = text.find("SCALARS s ");
    ASSERT_NE(start, std::string::npos);
    start = text.find('\n', start) + 1;
    if (text.compare(start, 12, "LOOKUP_TABLE") == 0)
      start = text.find('\n', start) + 1;
    const std::size_t end = text.find("VECTORS", start);
    std::string       values = text.substr(start, end - start);
    if (row.binary)
    {
      const std::size_t size = row.type.word == std::string("float") ? 4 : 1;
      row.change < 0 ? values.erase(values.size() - 1 - size, size) : values.insert(0, std::string(size, '\x09'));
    }
    else
    {
      std::vector<std::string> words;
      std::istringstream       split(values);
      for (std::string word; split >> word;)
        words.push_back(word);
      row.change < 0 ? words.pop_back() : void(words.insert(words.begin(), "9"));
      values.clear();
      for (const std::string & word : words)
        values += word + " ";
      values += "\n";
    }
    text.replace(start, end - start, values);
    WriteFile(file, text);
    bool                      vtkReports = false;
    const std::vector<double> vtkValues = ReadByVTK(file, &vtkReports);
    EXPECT_EQ(vtkReports, !row.refusal.empty());
    EXPECT_EQ(ExceptionText([&] {
                if (row.type.word == std::string("float"))
                {
                  EXPECT_EQ(Values(*ReadScalar(file)), vtkValues);
                }
                EXPECT_EQ(Values(*ReadLabels(file)), vtkValues);
              }),
              row.refusal);
  }

  // Tensors one value short and one long, before a point array VTK's writer writes as field data.
  vtkNew<vtkImageData> data;
  data->SetDimensions(3, 3, 3);
  data->GetPointData()->SetTensors(kelvixtest::MakeVTKArray<vtkFloatArray>("t", 9, 27));
  data->GetPointData()->AddArray(kelvixtest::MakeVTKArray<vtkFloatArray>("extra", 1, 27));
  const std::string tensors = WrittenByVTK(data, file, true);
  const std::size_t start = tensors.find("TENSORS t float\n") + 16, field = tensors.find("\nFIELD");
  ASSERT_LT(start, field);
  const std::string tensorsLost = "The point data of " + file +
                                  " hold the array \"t\" of 243 float values, 972 bytes, " +
                                  "whose end is followed by ";
  const std::pair<std::string, std::string> edits[] = {
    { std::string(tensors).erase(field - 4, 4),
      tensorsLost +
        "\"LD FieldData 1\", where VTK's reader looks for what follows them: the values of \"t\" end "
        "elsewhere than its line declares (the line \"FIELD FieldData 1\" begins 3 bytes before their declared end)" },
    { std::string(tensors).insert(start, 4, '\0'),
      tensorsLost + "\"@???\", where VTK's reader looks for what follows them: the values of \"t\" end elsewhere "
                    "than its line declares (the line \"FIELD FieldData 1\" begins 5 bytes after their declared end)" },
  };
  for (const auto & [text, refusal] : edits)
  {
    WriteFile(file, text);
    bool vtkReports = false;
    ReadByVTK(file, &vtkReports);
    EXPECT_TRUE(vtkReports);
    EXPECT_EQ(ExceptionText([&] { ReadTensors(file); }), refusal);
  }
}

// VTK's reader takes the words after a SCALARS line's value type one by one, across line ends: a number of
// components unless the first is LOOKUP_TABLE, LOOKUP_TABLE, and the table's name. The walk looked for
// LOOKUP_TABLE on the next line only and otherwise took the values from there, so that binary values began
// at the text of the table (sums of 1e31 and more) and ASCII ones at its word, and the tensor road lost its
// way among them. Every layout VTK's reader reads is read with VTK's values on "Open Scalar", "Load ROIs"
// and "Open Tensor" (the scalars before the tensors), in both encodings. Without a LOOKUP_TABLE, which VTK
// refuses, ASCII values are read from the line after SCALARS, and binary values are refused saying so.
TEST(VTKImageValues, EveryLayoutOfTheScalarsHeaderVTKReadsIsReadWithVTKsValues)
{
  using Outcome = kelvixtest::VTKScalarsLayout::Outcome;
  ScratchDir                dir;
  const std::string         image = dir / "image.vtk", tensors = dir / "tensors.vtk";
  const std::vector<float>  values = kelvixtest::VTKScalarsValues();
  const std::vector<double> written(values.begin(), values.end());
  // The upper triangle (xx, xy, xz, yy, yz, zz) of the nine values k / 8 each point is written with.
  const auto expectWrittenTensors = [](const TensorImageType & read) {
    const int upper[6] = { 0, 1, 2, 4, 5, 8 };
    ASSERT_EQ(read.GetBufferedRegion().GetNumberOfPixels(), static_cast<std::size_t>(kelvixtest::kVTKScalarsPoints));
    for (int p = 0; p < kelvixtest::kVTKScalarsPoints; ++p)
      for (int c = 0; c < 6; ++c)
        ASSERT_EQ(read.GetBufferPointer()[p][c], static_cast<float>(9 * p + upper[c]) / 8) << p << " " << c;
  };
  for (const auto & layout : kelvixtest::kVTKScalarsLayouts)
    for (const bool binary : { false, true })
    {
      SCOPED_TRACE(std::string(layout.what) + (binary ? ", binary" : ", ASCII"));
      WriteFile(image, kelvixtest::VTKImageWithScalars(layout.words, binary, false));
      WriteFile(tensors, kelvixtest::VTKImageWithScalars(layout.words, binary, true));
      vtkNew<vtkStructuredPointsReader> vtkTensors;
      vtkTensors->SetFileName(tensors.c_str());
      vtkTensors->Update();
      const bool vtkReads = layout.outcome == Outcome::Read;
      bool       vtkReports = false;
      ASSERT_EQ(ReadByVTK(image, &vtkReports), vtkReads ? written : std::vector<double>());
      ASSERT_EQ(vtkReports, !vtkReads);
      ASSERT_EQ(vtkTensors->GetOutput()->GetPointData()->GetTensors() != nullptr, vtkReads);
      if (vtkReads || (layout.outcome == Outcome::NoTable && !binary))
      {
        EXPECT_EQ(ExceptionText([&] {
                    EXPECT_EQ(Values(*ReadScalar(image)), written);
                    EXPECT_EQ(Values(*ReadLabels(image)), written);
                    expectWrittenTensors(*ReadTensors(tensors));
                  }),
                  "");
        continue;
      }
      // Refused on every road: binary values without a table, or the word after SCALARS taken for a value.
      for (const auto & [road, read] : std::initializer_list<std::pair<const char *, std::function<void()>>>{
             { "Open Scalar", [&] { ReadScalar(image); } },
             { "Load ROIs", [&] { ReadLabels(image); } },
             { "Open Tensor", [&] { ReadTensors(tensors); } } })
      {
        const std::string refusal = ExceptionText(read);
        EXPECT_NE(refusal.find(binary ? ": no LOOKUP_TABLE follows it before its binary values, where VTK's reader "
                                        "requires one (as in \"LOOKUP_TABLE default\")"
                                      : "\"LOOKUP_TABLES\""),
                  std::string::npos)
          << road << ": " << refusal;
      }
    }
}

// VTK's writer writes an INFORMATION key a program defined as any other (NAME K_STR LOCATION KLoc and its
// text); VTK's reader passes over a key it does not know with a warning, and so does the walk, after the
// field data of the data set, after the scalars read and after those before the tensors: "Open Scalar",
// "Load ROIs" and "Open Tensor" read the file as VTK reads it, in both encodings and versions.
TEST(VTKImageValues, AnInformationKeyOfAProgramsOwnIsPassedOverAsVTKPassesItOver)
{
  ScratchDir           dir;
  const std::string    file = dir / "keys.vtk";
  vtkNew<vtkImageData> data;
  data->SetDimensions(3, 3, 3);
  const auto keyed = [](vtkSmartPointer<vtkDataArray> array) {
    array->GetInformation()->Set(vtkDataArray::UNITS_LABEL(), "mm");
    return array;
  };
  data->GetFieldData()->AddArray(keyed(kelvixtest::MakeVTKArray<vtkDoubleArray>("note", 1, 2)));
  data->GetPointData()->SetScalars(keyed(kelvixtest::MakeVTKArray<vtkFloatArray>("s", 1, 27)));
  data->GetPointData()->SetTensors(kelvixtest::MakeVTKArray<vtkFloatArray>("t", 9, 27));
  for (const bool binary : { false, true })
    for (const int version : { 42, 51 })
    {
      SCOPED_TRACE(std::string(binary ? "binary " : "ASCII ") + std::to_string(version));
      const std::string text = kelvixtest::WithProgramDefinedKey(WrittenByVTK(data, file, binary, version));
      ASSERT_EQ(text.find("UNITS_LABEL"), std::string::npos);
      WriteFile(file, text);
      bool                      vtkReports = false;
      const std::vector<double> expected = ReadByVTK(file, &vtkReports);
      ASSERT_TRUE(vtkReports) << "VTK's reader knows the key";
      ASSERT_EQ(expected.size(), 27u);
      vtkNew<vtkStructuredPointsReader> reader;
      reader->SetFileName(file.c_str());
      reader->Update();
      vtkDataArray * vtkTensors = reader->GetOutput()->GetPointData()->GetTensors();
      ASSERT_NE(vtkTensors, nullptr);
      EXPECT_EQ(ExceptionText([&] {
                  EXPECT_EQ(Values(*ReadScalar(file)), expected);
                  EXPECT_EQ(Values(*ReadLabels(file)), expected);
                  const auto tensors = ReadTensors(file);
                  const int  upper[6] = { 0, 1, 2, 4, 5, 8 };
                  for (vtkIdType p = 0; p < 27; ++p)
                    for (int c = 0; c < 6; ++c)
                      ASSERT_EQ(tensors->GetBufferPointer()[p][c], vtkTensors->GetComponent(p, upper[c]));
                }),
                "");
    }
}
