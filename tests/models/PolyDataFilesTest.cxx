// Legacy VTK files: fibre bundles come back exactly as written, surface models are any legacy data set
// through the geometry filter, and every kind of bad file raises the toolkit exception instead of a
// crash or a model that is not there.
#include "models/PolyDataFiles.h"

#include "../testing/ProcessMemory.h"
#include "../testing/TestSupport.h"
#include "../testing/VTKArrayTypes.h"
#include "../testing/VTKLegacyLayouts.h"

#include <itkMacro.h>
#include <vtkAbstractArray.h>
#include <vtkCellArray.h>
#include <vtkCellData.h>
#include <vtkCellType.h>
#include <vtkDataWriter.h>
#include <vtkFloatArray.h>
#include <vtkVariant.h>
#include <vtkDoubleArray.h>
#include <vtkIdTypeArray.h>
#include <vtkFieldData.h>
#include <vtkGeometryFilter.h>
#include <vtkDataSetReader.h>
#include <vtkImageData.h>
#include <vtkInformation.h>
#include <vtkNew.h>
#include <vtkOutputWindow.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyDataReader.h>
#include <vtkPolyDataWriter.h>
#include <vtkRectilinearGrid.h>
#include <vtkRectilinearGridWriter.h>
#include <vtkSphereSource.h>
#include <vtkStructuredGrid.h>
#include <vtkStructuredGridWriter.h>
#include <vtkStringArray.h>
#include <vtkStringOutputWindow.h>
#include <vtkStructuredPointsWriter.h>
#include <vtkUnstructuredGrid.h>
#include <vtkUnstructuredGridWriter.h>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace
{
using kelvixtest::ExceptionText;
using kelvixtest::ReadFile;
using kelvixtest::WriteFile;

struct ScratchDir : kelvixtest::ScratchDir
{
  ScratchDir()
      : kelvixtest::ScratchDir("kelvix-models")
  {}
};

// `lines` polylines of three points each, with a point scalar "FA".
vtkSmartPointer<vtkPolyData>
Fibres(int lines)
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
  auto data = vtkSmartPointer<vtkPolyData>::New();
  data->SetPoints(points);
  data->SetLines(cells);
  data->GetPointData()->SetScalars(fa);
  return data;
}

// `data` with string arrays: two names in its own field data ahead of its points, a label per point.
vtkSmartPointer<vtkPolyData>
WithStrings(vtkSmartPointer<vtkPolyData> data)
{
  vtkNew<vtkStringArray> names;
  names->SetName("names");
  names->InsertNextValue("left tract");
  names->InsertNextValue("");
  data->GetFieldData()->AddArray(names);
  vtkNew<vtkStringArray> labels;
  labels->SetName("labels");
  for (vtkIdType i = 0; i < data->GetNumberOfPoints(); ++i)
    labels->InsertNextValue("p" + std::to_string(i));
  data->GetPointData()->AddArray(labels);
  return data;
}

// A point scalar over `data`'s points, so that grids described by a few numbers hold values.
template<typename TData>
vtkSmartPointer<TData>
WithScalars(vtkSmartPointer<TData> data)
{
  vtkNew<vtkFloatArray> values;
  values->SetName("values");
  for (vtkIdType i = 0; i < data->GetNumberOfPoints(); ++i)
    values->InsertNextValue(0.25f * static_cast<float>(i));
  data->GetPointData()->SetScalars(values);
  return data;
}

// The corners of the unit cube, or of a cube of n points a side spaced 1.
vtkSmartPointer<vtkPoints>
CubePoints(int n)
{
  vtkNew<vtkPoints> points;
  for (int z = 0; z < n; ++z)
    for (int y = 0; y < n; ++y)
      for (int x = 0; x < n; ++x)
        points->InsertNextPoint(x, y, z);
  return points;
}

// One tetrahedron, or the unit cube cut into six tetrahedra about its diagonal 0-7.
vtkSmartPointer<vtkDataSet>
Tetrahedra(bool cube)
{
  auto grid = vtkSmartPointer<vtkUnstructuredGrid>::New();
  grid->SetPoints(CubePoints(2));
  const vtkIdType one[][4] = { { 0, 1, 2, 4 } };
  const vtkIdType six[][4] = { { 0, 1, 3, 7 }, { 0, 1, 5, 7 }, { 0, 2, 3, 7 },
                               { 0, 2, 6, 7 }, { 0, 4, 5, 7 }, { 0, 4, 6, 7 } };
  if (cube)
    for (const auto & tetra : six)
      grid->InsertNextCell(VTK_TETRA, 4, tetra);
  else
  {
    vtkNew<vtkPoints> points;
    for (vtkIdType id : one[0])
      points->InsertNextPoint(grid->GetPoint(id));
    grid->SetPoints(points);
    const vtkIdType ids[4] = { 0, 1, 2, 3 };
    grid->InsertNextCell(VTK_TETRA, 4, ids);
  }
  return WithScalars(grid);
}

// A tetrahedron as a polyhedron cell: four triangular faces, whose face counts in the file are no
// point indices.
vtkSmartPointer<vtkDataSet>
Polyhedron()
{
  auto grid = vtkSmartPointer<vtkUnstructuredGrid>::New();
  grid->SetPoints(vtkUnstructuredGrid::SafeDownCast(Tetrahedra(false))->GetPoints());
  const vtkIdType points[4] = { 0, 1, 2, 3 };
  const vtkIdType faces[] = { 3, 0, 2, 1, 3, 0, 1, 3, 3, 0, 3, 2, 3, 1, 2, 3 };
  grid->InsertNextCell(VTK_POLYHEDRON, 4, points, 4, faces);
  return grid;
}

vtkSmartPointer<vtkDataSet>
Image(int n)
{
  auto image = vtkSmartPointer<vtkImageData>::New();
  image->SetDimensions(n, n, n);
  image->SetSpacing(0.5, 1.0, 2.0);
  image->SetOrigin(-1.0, 0.0, 3.0);
  return WithScalars(image);
}

vtkSmartPointer<vtkDataSet>
Curvilinear(int n)
{
  auto grid = vtkSmartPointer<vtkStructuredGrid>::New();
  grid->SetDimensions(n, n, n);
  grid->SetPoints(CubePoints(n));
  return grid;
}

vtkSmartPointer<vtkDataSet>
Rectilinear(int n)
{
  auto grid = vtkSmartPointer<vtkRectilinearGrid>::New();
  grid->SetDimensions(n, n, n);
  vtkNew<vtkFloatArray> x, y, z;
  for (int i = 0; i < n; ++i)
  {
    x->InsertNextValue(static_cast<float>(i));
    y->InsertNextValue(static_cast<float>(2 * i));
    z->InsertNextValue(static_cast<float>(i * i));
  }
  grid->SetXCoordinates(x);
  grid->SetYCoordinates(y);
  grid->SetZCoordinates(z);
  return WithScalars(grid);
}

vtkSmartPointer<vtkDataSet>
Sphere()
{
  vtkNew<vtkSphereSource> sphere;
  sphere->Update();
  return sphere->GetOutput();
}

// Writes `data` with the legacy writer of its kind.
bool
Write(vtkDataSet * data, const std::string & path, bool binary, int version)
{
  vtkSmartPointer<vtkDataWriter> writer;
  if (vtkPolyData::SafeDownCast(data))
    writer = vtkSmartPointer<vtkPolyDataWriter>::New();
  else if (vtkUnstructuredGrid::SafeDownCast(data))
    writer = vtkSmartPointer<vtkUnstructuredGridWriter>::New();
  else if (vtkImageData::SafeDownCast(data))
    writer = vtkSmartPointer<vtkStructuredPointsWriter>::New();
  else if (vtkStructuredGrid::SafeDownCast(data))
    writer = vtkSmartPointer<vtkStructuredGridWriter>::New();
  else
    writer = vtkSmartPointer<vtkRectilinearGridWriter>::New();
  writer->SetInputData(data);
  writer->SetFileName(path.c_str());
  binary ? writer->SetFileTypeToBinary() : writer->SetFileTypeToASCII();
  writer->SetFileVersion(version);
  return writer->Write() == 1;
}

// Every encoding and layout of the cell lists a legacy writer gives.
struct Variant
{
  bool binary;
  int  version;
  std::string
  Name() const
  {
    return std::string(binary ? "binary " : "ascii ") + std::to_string(version);
  }
};
const Variant kVariants[] = { { false, 42 }, { true, 42 }, { false, 51 }, { true, 51 } };

// A copy of `data` of its own kind, whose arrays can change.
vtkSmartPointer<vtkDataSet>
Copy(vtkDataSet * data)
{
  vtkSmartPointer<vtkDataSet> copy;
  copy.TakeReference(data->NewInstance());
  copy->DeepCopy(data);
  return copy;
}

// One data set of each kind a model may be, each with the values a grid of a few numbers needs.
std::vector<std::pair<std::string, vtkSmartPointer<vtkDataSet>>>
EveryKind()
{
  return { { "poly data", Fibres(2) },
           { "an unstructured grid", Tetrahedra(false) },
           { "a structured grid", Curvilinear(2) },
           { "a rectilinear grid", Rectilinear(2) },
           { "structured points", Image(2) } };
}

// `text` with the line that begins `line` ending in `word` instead of its last word.
std::string
LastWordReplaced(std::string text, const std::string & line, const std::string & word)
{
  const std::size_t start = text.find(line);
  const std::size_t end = text.find('\n', start + 1);
  const std::size_t last = text.rfind(' ', end) + 1;
  return text.replace(last, end - last, word);
}
} // namespace

TEST(PolyDataFiles, FibresComeBackAsWrittenInTheOldLegacyVersion)
{
  ScratchDir dir;
  const auto written = Fibres(4);
  kelvix::WritePolyData(written, dir / "fibres.vtk");
  const std::string text = ReadFile(dir / "fibres.vtk");
  EXPECT_EQ(text.rfind("# vtk DataFile Version 4.2\n", 0), 0u) << text.substr(0, 40);
  EXPECT_NE(text.find("ASCII"), std::string::npos);

  const auto read = kelvix::ReadPolyData(dir / "fibres.vtk");
  ASSERT_EQ(read->GetNumberOfPoints(), 12);
  EXPECT_EQ(read->GetNumberOfLines(), 4);
  EXPECT_EQ(read->GetNumberOfPolys(), 0);
  double p[3];
  read->GetPoint(11, p);
  EXPECT_DOUBLE_EQ(p[0], 3.0);
  EXPECT_DOUBLE_EQ(p[2], 1.0);
  vtkDataArray * fa = read->GetPointData()->GetScalars();
  ASSERT_NE(fa, nullptr);
  EXPECT_STREQ(fa->GetName(), "FA");
  EXPECT_FLOAT_EQ(static_cast<float>(fa->GetTuple1(11)), 0.5f);
}

// A model is any legacy data set: the geometry filter turns it into the polygons of its surface, in
// every encoding and layout. A data set without points is an empty model, or an empty bundle.
TEST(PolyDataFiles, EveryDataSetKindBecomesTheSurfaceItBounds)
{
  ScratchDir dir;
  const auto sphere = Sphere();
  const struct Row
  {
    const char *                name;
    vtkSmartPointer<vtkDataSet> data;
    vtkIdType                   points;
    vtkIdType                   polygons;
  } rows[] = {
    { "poly data", sphere, sphere->GetNumberOfPoints(), vtkPolyData::SafeDownCast(sphere)->GetNumberOfPolys() },
    { "one tetrahedron", Tetrahedra(false), 4, 4 },
    { "a cube of six tetrahedra", Tetrahedra(true), 8, 12 },
    { "a polyhedron", Polyhedron(), 4, 4 },
    { "structured points 2 x 2 x 2", Image(2), 8, 6 },
    { "a structured grid 2 x 2 x 2", Curvilinear(2), 8, 6 },
    { "a rectilinear grid 2 x 2 x 2", Rectilinear(2), 8, 6 },
    { "structured points 3 x 3 x 3", Image(3), 26, 24 },
  };
  for (const Row & row : rows)
    for (const Variant & variant : kVariants)
    {
      SCOPED_TRACE(std::string(row.name) + ", " + variant.Name());
      const std::string path = dir / "model.vtk";
      ASSERT_TRUE(Write(row.data, path, variant.binary, variant.version));
      const auto surface = kelvix::ReadSurface(path);
      EXPECT_EQ(surface->GetNumberOfPoints(), row.points);
      EXPECT_EQ(surface->GetNumberOfPolys(), row.polygons);
      // The surface keeps the data set's place (ASCII files keep six digits).
      double in[6], out[6];
      row.data->GetBounds(in);
      surface->GetBounds(out);
      for (int i = 0; i < 6; ++i)
        EXPECT_NEAR(out[i], in[i], 1e-6) << "bound " << i;
    }

  // Empty data sets of every kind: an empty surface; empty poly data is an empty bundle too.
  auto emptyImage = vtkSmartPointer<vtkImageData>::New();
  emptyImage->SetDimensions(0, 0, 0);
  auto emptyGrid = vtkSmartPointer<vtkUnstructuredGrid>::New();
  emptyGrid->SetPoints(vtkNew<vtkPoints>());
  const std::pair<const char *, vtkSmartPointer<vtkDataSet>> empties[] = {
    { "poly data", vtkSmartPointer<vtkPolyData>::New() },
    { "unstructured grid", emptyGrid },
    { "structured points", emptyImage },
  };
  for (const auto & [name, data] : empties)
  {
    SCOPED_TRACE(std::string("empty ") + name);
    const std::string path = dir / "empty.vtk";
    ASSERT_TRUE(Write(data, path, false, 42));
    EXPECT_EQ(ExceptionText([&] { EXPECT_EQ(kelvix::ReadSurface(path)->GetNumberOfPoints(), 0); }), "");
  }
  ASSERT_TRUE(Write(vtkSmartPointer<vtkPolyData>::New(), dir / "empty.vtk", false, 42));
  EXPECT_EQ(ExceptionText([&] { EXPECT_EQ(kelvix::ReadPolyData(dir / "empty.vtk")->GetNumberOfPoints(), 0); }), "");
}

// VTK reads a version of a major number alone as version 0, in the layout of the versions below 5, and
// warns of it: such files of every kind read as their "N.2" form does. A version 5 alone (VTK would read
// its cells in the old layout, past their end) and versions newer than VTK's are refused.
TEST(PolyDataFiles, AVersionOfAMajorNumberAloneIsReadAsVTKReadsIt)
{
  ScratchDir        dir;
  const std::string path = dir / "version.vtk";
  for (const auto & [kind, data] : EveryKind())
    for (bool binary : { false, true })
    {
      ASSERT_TRUE(Write(data, path, binary, 42));
      const std::string text = ReadFile(path);
      const auto        surface = kelvix::ReadSurface(path);
      for (const char * version : { "2", "3", "4", "3.x" })
      {
        SCOPED_TRACE(kind + (binary ? ", binary, version " : ", ASCII, version ") + version);
        WriteFile(path, LastWordReplaced(text, "# vtk DataFile Version", version));
        EXPECT_EQ(ExceptionText([&] {
                    const auto read = kelvix::ReadSurface(path);
                    EXPECT_EQ(read->GetNumberOfPoints(), surface->GetNumberOfPoints());
                    EXPECT_EQ(read->GetNumberOfCells(), surface->GetNumberOfCells());
                  }),
                  "");
        if (kind == "poly data")
        {
          EXPECT_EQ(ExceptionText([&] { EXPECT_EQ(kelvix::ReadPolyData(path)->GetNumberOfLines(), 2); }), "");
        }
      }
    }
  const struct
  {
    int          written;
    const char * version;
    std::string  reason;
  } refused[] = {
    { 51, "5", "its first line names version 5 without its minor number, as in 5.1" },
    { 42, "5.2", "it is of version 5.2, newer than the 5.1 that VTK reads" },
    { 51, "6.0", "it is of version 6.0, newer than the 5.1 that VTK reads" },
  };
  for (const auto & row : refused)
  {
    ASSERT_TRUE(Write(Fibres(2), path, false, row.written));
    WriteFile(path, LastWordReplaced(ReadFile(path), "# vtk DataFile Version", row.version));
    EXPECT_EQ(ExceptionText([&] { kelvix::ReadPolyData(path); }),
              "Cannot read poly data from " + path + ": " + row.reason);
  }
}

// VTK's reader takes a value type by its first letters ("int32" is int), and of the sized names only the
// 64-bit ones: an array of "vtktypeint32" or its kin is refused naming the type (in a FIELD block VTK's
// reader of structured grids crashed on one, the others refused it without a cause). Every kind of data
// set, both encodings, the array in the point data, the cell data or the data set's own field data.
TEST(PolyDataFiles, ValueTypesAreTakenAsVTKReadsThemInEveryKindAndPlace)
{
  ScratchDir        dir;
  const std::string path = dir / "types.vtk";
  // The type the array is written in, and the word put in the file in its place.
  const struct
  {
    int          type;
    const char * word;
    bool         read;
  } words[] = {
    { VTK_INT, "vtktypeint32", false },
    { VTK_UNSIGNED_INT, "vtktypeuint32", false },
    { VTK_SHORT, "vtktypeint16", false },
    { VTK_UNSIGNED_SHORT, "vtktypeuint16", false },
    { VTK_SIGNED_CHAR, "vtktypeint8", false },
    { VTK_UNSIGNED_CHAR, "vtktypeuint8", false },
    { VTK_FLOAT, "vtktypefloat32", false },
    { VTK_DOUBLE, "vtktypefloat64", false },
    { VTK_INT, "int32", true },
    { VTK_FLOAT, "Float", true },
    { VTK_LONG_LONG, "vtktypeint64", true },
    { VTK_LONG_LONG, "long_long", true },
  };
  const char * places[] = { "POINT_DATA FIELD", "CELL_DATA FIELD", "FIELD" };
  for (const auto & [kind, data] : EveryKind())
    for (const char * place : places)
      for (const auto & row : words)
        for (bool binary : { false, true })
        {
          SCOPED_TRACE(kind + ", " + place + ", " + row.word + (binary ? ", binary" : ", ASCII"));
          const auto                    probed = Copy(data);
          vtkSmartPointer<vtkDataArray> array;
          array.TakeReference(vtkDataArray::CreateDataArray(row.type));
          array->SetName("probe");
          const std::string where = place;
          array->SetNumberOfTuples(where == "FIELD"             ? 1
                                   : where == "CELL_DATA FIELD" ? probed->GetNumberOfCells()
                                                                : probed->GetNumberOfPoints());
          array->Fill(1);
          (where == "FIELD"             ? probed->GetFieldData()
           : where == "CELL_DATA FIELD" ? static_cast<vtkFieldData *>(probed->GetCellData())
                                        : static_cast<vtkFieldData *>(probed->GetPointData()))
            ->AddArray(array);
          ASSERT_TRUE(Write(probed, path, binary, 42));
          WriteFile(path, LastWordReplaced(ReadFile(path), "\nprobe 1 ", row.word));
          const std::string refusal = std::string("its arrays hold the array \"probe\" of \"") + row.word +
                                      "\" values, which VTK's reader does not read";
          EXPECT_EQ(ExceptionText([&] { kelvix::ReadSurface(path); }),
                    row.read ? "" : "Cannot read a data set from " + path + ": " + refusal);
          if (kind == "poly data")
          {
            EXPECT_EQ(ExceptionText([&] { kelvix::ReadPolyData(path); }),
                      row.read ? "" : "Cannot read poly data from " + path + ": " + refusal);
          }
        }
}

// VTK makes no cells of an unstructured grid without both its CELLS and its CELL_TYPES, and says nothing:
// such a grid is refused in every encoding and layout, also one cut short before its types, or whose
// cell data follow cells without types (VTK reads them against the types).
TEST(PolyDataFiles, AGridMissingItsCellsOrTheirTypesIsRefused)
{
  ScratchDir            dir;
  const std::string     path = dir / "grid.vtk";
  auto                  grid = Copy(Tetrahedra(true));
  vtkNew<vtkFloatArray> values;
  values->SetName("cells");
  for (vtkIdType i = 0; i < grid->GetNumberOfCells(); ++i)
    values->InsertNextValue(static_cast<float>(i));
  grid->GetCellData()->SetScalars(values);
  const std::string cellsWithoutTypes =
    "its CELLS section declares 6 cells, but it holds no CELL_TYPES section for them";
  for (const Variant & variant : kVariants)
  {
    ASSERT_TRUE(Write(grid, path, variant.binary, variant.version)) << variant.Name();
    const std::string text = ReadFile(path);
    ASSERT_NO_THROW(kelvix::ReadSurface(path)) << variant.Name();
    const std::size_t cells = text.find("\nCELLS ") + 1;
    const std::size_t types = text.find("\nCELL_TYPES ") + 1;
    const std::size_t data = text.find("\nCELL_DATA ", types) + 1;
    ASSERT_TRUE(cells < types && types < data) << variant.Name();
    const std::pair<std::string, std::string> cases[] = {
      { text.substr(0, types), cellsWithoutTypes },
      { text.substr(0, types) + text.substr(data), cellsWithoutTypes },
      { text.substr(0, cells) + text.substr(types),
        "its CELL_TYPES section declares 6 cell types, but it holds no "
        "CELLS section" },
    };
    for (const auto & [damaged, reason] : cases)
    {
      WriteFile(path, damaged);
      EXPECT_EQ(ExceptionText([&] { kelvix::ReadSurface(path); }),
                "Cannot read a data set from " + path + ": " + reason)
        << variant.Name();
    }
  }
}

// VTK writes the names of an array's components and its INFORMATION keys in a METADATA block after its
// values: such files read back in every encoding and layout, with keys of each kind VTK writes.
TEST(PolyDataFiles, ArrayMetadataAsVTKWritesItIsRead)
{
  ScratchDir            dir;
  const std::string     path = dir / "metadata.vtk";
  auto                  fibres = Fibres(3);
  vtkNew<vtkFloatArray> directions;
  directions->SetName("directions");
  directions->SetNumberOfComponents(2);
  directions->SetNumberOfTuples(fibres->GetNumberOfPoints());
  directions->Fill(0.5);
  directions->SetComponentName(0, "left right");
  directions->SetComponentName(1, "up");
  const double range[2] = { 0.0, 1.0 };
  directions->GetInformation()->Set(vtkAbstractArray::GUI_HIDE(), 1);
  directions->GetInformation()->Set(vtkDataArray::COMPONENT_RANGE(), range, 2);
  directions->GetInformation()->Set(vtkDataArray::UNITS_LABEL(), "mm");
  fibres->GetPointData()->AddArray(directions);
  for (const Variant & variant : kVariants)
  {
    SCOPED_TRACE(variant.Name());
    ASSERT_TRUE(Write(fibres, path, variant.binary, variant.version));
    ASSERT_NE(ReadFile(path).find("METADATA\nCOMPONENT_NAMES\n"), std::string::npos);
    EXPECT_EQ(ExceptionText([&] {
                const auto     fibresRead = kelvix::ReadPolyData(path);
                vtkDataArray * read = fibresRead->GetPointData()->GetArray("directions");
                ASSERT_NE(read, nullptr);
                EXPECT_STREQ(read->GetComponentName(0), "left right");
                EXPECT_STREQ(read->GetInformation()->Get(vtkDataArray::UNITS_LABEL()), "mm");
                EXPECT_EQ(kelvix::ReadSurface(path)->GetNumberOfPoints(), fibres->GetNumberOfPoints());
              }),
              "");
  }
}

// Whether `ours` holds every array of `theirs` with its values: data arrays value by value, string
// arrays text by text, component names and the INFORMATION keys VTK's writer writes.
void
ExpectSameArrays(vtkFieldData * ours, vtkFieldData * theirs, const std::string & where)
{
  ASSERT_NE(theirs, nullptr) << where;
  ASSERT_EQ(ours->GetNumberOfArrays(), theirs->GetNumberOfArrays()) << where;
  for (int a = 0; a < theirs->GetNumberOfArrays(); ++a)
  {
    vtkAbstractArray * expected = theirs->GetAbstractArray(a);
    vtkAbstractArray * read = ours->GetAbstractArray(expected->GetName());
    ASSERT_NE(read, nullptr) << where << " " << expected->GetName();
    ASSERT_EQ(read->GetNumberOfValues(), expected->GetNumberOfValues()) << where << " " << expected->GetName();
    ASSERT_EQ(read->GetDataType(), expected->GetDataType()) << where << " " << expected->GetName();
    for (vtkIdType k = 0; k < expected->GetNumberOfValues(); ++k)
      ASSERT_EQ(read->GetVariantValue(k), expected->GetVariantValue(k)) << where << " " << expected->GetName();
    for (int c = 0; c < expected->GetNumberOfComponents(); ++c)
      EXPECT_STREQ(read->GetComponentName(c) ? read->GetComponentName(c) : "",
                   expected->GetComponentName(c) ? expected->GetComponentName(c) : "")
        << where << " " << expected->GetName();
    EXPECT_EQ(read->GetInformation()->Get(vtkDataArray::UNITS_LABEL()) != nullptr,
              expected->GetInformation()->Get(vtkDataArray::UNITS_LABEL()) != nullptr)
      << where << " " << expected->GetName();
  }
}

// `data` with arrays of every value type VTK's writer writes in its point data, its cell data and its own
// field data, attributes of every kind among them, some components named and some arrays with
// INFORMATION keys (METADATA), and labels of strings.
vtkSmartPointer<vtkDataSet>
WithEveryArray(vtkDataSet * data)
{
  auto            full = Copy(data);
  const vtkIdType points = full->GetNumberOfPoints(), cells = full->GetNumberOfCells();
  const std::pair<vtkDataSetAttributes *, vtkIdType> owners[] = { { full->GetPointData(), points },
                                                                  { full->GetCellData(), cells } };
  for (const auto & [owner, tuples] : owners)
  {
    for (const auto & type : kelvixtest::kEveryVTKArrayType)
    {
      auto array = type.make((std::string("a_") + type.word).c_str(), 2, tuples);
      array->SetComponentName(0, "first");
      owner->AddArray(array);
    }
    owner->SetScalars(kelvixtest::MakeVTKArray<vtkFloatArray>("scalars", 1, tuples));
    owner->SetVectors(kelvixtest::MakeVTKArray<vtkDoubleArray>("vectors", 3, tuples));
    owner->SetNormals(kelvixtest::MakeVTKArray<vtkFloatArray>("normals", 3, tuples));
    owner->SetTCoords(kelvixtest::MakeVTKArray<vtkFloatArray>("tcoords", 2, tuples));
    owner->SetTensors(kelvixtest::MakeVTKArray<vtkFloatArray>("tensors", 9, tuples));
    owner->SetGlobalIds(kelvixtest::MakeVTKArray<vtkIdTypeArray>("global_ids", 1, tuples));
    auto         keyed = kelvixtest::MakeVTKArray<vtkDoubleArray>("keyed", 3, tuples);
    const double range[2] = { 0.0, 6.0 };
    keyed->SetComponentName(0, "left right");
    keyed->SetComponentName(2, "up");
    keyed->GetInformation()->Set(vtkAbstractArray::GUI_HIDE(), 1);
    keyed->GetInformation()->Set(vtkDataArray::COMPONENT_RANGE(), range, 2);
    keyed->GetInformation()->Set(vtkDataArray::UNITS_LABEL(), "mm");
    owner->AddArray(keyed);
    vtkNew<vtkStringArray> labels;
    labels->SetName("labels");
    for (vtkIdType i = 0; i < tuples; ++i)
      labels->InsertNextValue(i % 2 == 0 ? "tract " + std::to_string(i) : std::string());
    owner->AddArray(labels);
  }
  for (const auto & type : kelvixtest::kEveryVTKArrayType)
    full->GetFieldData()->AddArray(type.make((std::string("f_") + type.word).c_str(), 1, 3));
  return full;
}

// What VTK's own readers make of `path`, as the roads set them: the data set, and its surface through the
// geometry filter.
std::pair<vtkSmartPointer<vtkDataSet>, vtkSmartPointer<vtkPolyData>>
ReadByVTK(const std::string & path)
{
  vtkNew<vtkDataSetReader> reader;
  reader->SetFileName(path.c_str());
  vtkNew<vtkGeometryFilter> geometry;
  geometry->SetInputConnection(reader->GetOutputPort());
  geometry->Update();
  return { reader->GetOutput(), geometry->GetOutput() };
}

// Every file VTK's writers write of a model's kinds (poly data, unstructured, structured and rectilinear
// grids, structured points), in both encodings and both file versions, reads as VTK's own reader reads
// it: points of every value type, and arrays of every value type and kind in the point data, the cell
// data and the data set's field data, components named and INFORMATION keys among them.
TEST(PolyDataFiles, EveryLayoutVTKsWritersWriteReadsAsVTKReadsIt)
{
  ScratchDir                                                       dir;
  const std::string                                                path = dir / "written.vtk";
  std::vector<std::pair<std::string, vtkSmartPointer<vtkDataSet>>> rows;
  for (const auto & [name, data] : EveryKind())
    rows.emplace_back(name + " with arrays of every kind", WithEveryArray(data));
  // Points of every value type, where the file gives them one by one.
  for (const auto & type : kelvixtest::kEveryVTKArrayType)
    for (const vtkSmartPointer<vtkDataSet> & data :
         std::vector<vtkSmartPointer<vtkDataSet>>{ Fibres(2), Tetrahedra(true), Curvilinear(2) })
    {
      auto copy = Copy(data);
      auto coordinates = type.make("points", 3, copy->GetNumberOfPoints());
      for (vtkIdType i = 0; i < copy->GetNumberOfPoints(); ++i)
        coordinates->SetTuple(i, copy->GetPoint(i));
      vtkPointSet::SafeDownCast(copy)->GetPoints()->SetData(coordinates);
      rows.emplace_back(std::string(copy->GetClassName()) + " of " + type.word + " points", copy);
    }
  for (const auto & [name, data] : rows)
    for (const Variant & variant : kVariants)
    {
      SCOPED_TRACE(name + ", " + variant.Name());
      ASSERT_TRUE(Write(data, path, variant.binary, variant.version));
      const auto [set, theirs] = ReadByVTK(path);
      EXPECT_EQ(ExceptionText([&, &set = set, &theirs = theirs] {
                  const auto ours = kelvix::ReadSurface(path);
                  EXPECT_EQ(ours->GetNumberOfPoints(), theirs->GetNumberOfPoints());
                  EXPECT_EQ(ours->GetNumberOfCells(), theirs->GetNumberOfCells());
                  ExpectSameArrays(ours->GetPointData(), theirs->GetPointData(), "surface points");
                  ExpectSameArrays(ours->GetCellData(), theirs->GetCellData(), "surface cells");
                  if (!vtkPolyData::SafeDownCast(set))
                    return;
                  const auto bundle = kelvix::ReadPolyData(path);
                  ASSERT_EQ(bundle->GetNumberOfPoints(), set->GetNumberOfPoints());
                  for (vtkIdType i = 0; i < set->GetNumberOfPoints(); ++i)
                    for (int k = 0; k < 3; ++k)
                      ASSERT_EQ(bundle->GetPoint(i)[k], set->GetPoint(i)[k]);
                  ExpectSameArrays(bundle->GetPointData(), set->GetPointData(), "bundle points");
                  ExpectSameArrays(bundle->GetCellData(), set->GetCellData(), "bundle cells");
                  ExpectSameArrays(bundle->GetFieldData(), set->GetFieldData(), "bundle field");
                }),
                "");
    }
}

TEST(PolyDataFiles, BadFilesRaiseTheToolkitExceptionAndLeaveVTKOutputAsItWas)
{
  ScratchDir dir;
  kelvix::WritePolyData(Fibres(50), dir / "whole.vtk");
  const std::string whole = ReadFile(dir / "whole.vtk");
  WriteFile(dir / "truncated.vtk", whole.substr(0, whole.find("LINES") / 2));
  WriteFile(dir / "garbage.vtk", "not a VTK file\n");
  ASSERT_TRUE(Write(Image(2), dir / "image.vtk", false, 42));
  WriteFile(dir / "table.vtk", "# vtk DataFile Version 4.2\ntable\nASCII\nDATASET TABLE\nROW_DATA 0\n");
  // What opens like a file but is none: a pipe would block the reader for good, a device feed it
  // without end.
  ASSERT_EQ(::mkfifo((dir / "pipe.vtk").c_str(), 0600), 0);
  std::filesystem::create_symlink("/dev/zero", dir / "zero.vtk");
  std::filesystem::create_directory(dir / "folder.vtk");

  const struct
  {
    const char * name;
    std::string  asFibres;
    std::string  asSurface;
  } cases[] = {
    { "missing.vtk", "File not found: " + dir / "missing.vtk", "File not found: " + dir / "missing.vtk" },
    { "truncated.vtk",
      "Cannot read poly data from " + dir / "truncated.vtk" +
        ": it ends inside its POINTS section (450 values declared)",
      "Cannot read a data set from " + dir / "truncated.vtk" +
        ": it ends inside its POINTS section (450 values declared)" },
    { "garbage.vtk",
      dir / "garbage.vtk" + " is not a legacy VTK poly data file",
      dir / "garbage.vtk" + " is not a legacy VTK data set file" },
    // Fibre bundles are poly data; a model may be any data set.
    { "image.vtk", dir / "image.vtk" + " is not a legacy VTK poly data file", "" },
    { "table.vtk",
      dir / "table.vtk" + " is not a legacy VTK poly data file",
      dir / "table.vtk" + " is not a legacy VTK data set file" },
    { "pipe.vtk",
      dir / "pipe.vtk" + " is a pipe, not a legacy VTK file",
      dir / "pipe.vtk" + " is a pipe, not a legacy VTK file" },
    { "zero.vtk",
      dir / "zero.vtk" + " is a device, not a legacy VTK file",
      dir / "zero.vtk" + " is a device, not a legacy VTK file" },
    { "folder.vtk",
      dir / "folder.vtk" + " is a folder, not a legacy VTK file",
      dir / "folder.vtk" + " is a folder, not a legacy VTK file" },
  };
  vtkOutputWindow * before = vtkOutputWindow::GetInstance();
  for (const auto & c : cases)
  {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ExceptionText([&] { kelvix::ReadPolyData(dir / c.name); }), c.asFibres);
    EXPECT_EQ(vtkOutputWindow::GetInstance(), before);
    EXPECT_EQ(ExceptionText([&] { kelvix::ReadSurface(dir / c.name); }), c.asSurface);
    EXPECT_EQ(vtkOutputWindow::GetInstance(), before);
  }
}

// VTK's reader reads a file's first line to its end before it says whether the file is legacy VTK: a
// file of 2 GB of zeros (one line) is told by its first bytes instead, on both roads, which read no
// more of it than a buffer's worth.
TEST(PolyDataFiles, AFileOfZerosIsToldByItsFirstBytes)
{
  ScratchDir        dir;
  const std::string zeros = dir / "zeros.vtk";
  WriteFile(zeros, "");
  ASSERT_EQ(::truncate(zeros.c_str(), off_t{ 2 } << 30), 0); // sparse: no disk taken
  const std::uint64_t read = kelvixtest::BytesRead();
  EXPECT_EQ(ExceptionText([&] { kelvix::ReadPolyData(zeros); }), zeros + " is not a legacy VTK poly data file");
  EXPECT_EQ(ExceptionText([&] { kelvix::ReadSurface(zeros); }), zeros + " is not a legacy VTK data set file");
  EXPECT_LT(kelvixtest::BytesRead() - read, std::uint64_t{ 1 } << 20);
}

// VTK 9.1's legacy readers crash on a file cut short inside a cell list and believe counts larger than
// the file: every such file of every kind is refused before VTK parses it, in both encodings and both
// layouts of the cell lists (the old "n id id ..." list and the offsets and connectivity of version 5).
TEST(PolyDataFiles, FilesCutShortOrCountingPastTheirEndAreRefusedBeforeVTKParsesThem)
{
  ScratchDir dir;
  // Each kind with the section its cuts fall in (from its keyword to the next one) and the counts that,
  // made far larger than the file, still agree with each other.
  using Replacements = std::vector<std::pair<std::string, std::string>>;
  const struct
  {
    const char *                name;
    vtkSmartPointer<vtkDataSet> data;
    const char *                from;
    const char *                to;
    Replacements                larger;
  } kinds[] = {
    { "fibres", Fibres(50), "LINES", "POINT_DATA", { { "POINTS 150 ", "POINTS 150000000 " } } },
    // String arrays hold their values as lines or behind lengths: the check reads past them.
    { "fibres with string arrays",
      WithStrings(Fibres(50)),
      "LINES",
      "POINT_DATA",
      { { "POINTS 150 ", "POINTS 150000000 " } } },
    { "tetrahedra", Tetrahedra(true), "CELLS", "CELL_TYPES", { { "CELL_TYPES 6", "CELL_TYPES 60000000" } } },
    { "structured points",
      Image(4),
      "SCALARS",
      "",
      { { "DIMENSIONS 4 4 4", "DIMENSIONS 4 4 4000000" }, { "POINT_DATA 64", "POINT_DATA 64000000" } } },
    { "structured grid", Curvilinear(4), "POINTS", "", { { "POINTS 64 ", "POINTS 64000000 " } } },
    { "rectilinear grid", Rectilinear(4), "POINT_DATA", "", { { "X_COORDINATES 4 ", "X_COORDINATES 4000000 " } } },
  };
  for (const auto & kind : kinds)
    for (const Variant & variant : kVariants)
    {
      const std::string name = std::string(kind.name) + ", " + variant.Name();
      const std::string path = dir / "whole.vtk";
      ASSERT_TRUE(Write(kind.data, path, variant.binary, variant.version)) << name;
      const std::string whole = ReadFile(path);
      ASSERT_NO_THROW(kelvix::ReadSurface(path)) << name;

      const std::size_t from = whole.find(kind.from);
      const std::size_t to = *kind.to ? whole.find(kind.to, from) : whole.size();
      ASSERT_NE(from, std::string::npos) << name;
      ASSERT_NE(to, std::string::npos) << name;
      std::vector<std::pair<std::string, std::string>> broken;
      for (double at : { 0.05, 0.3, 0.6, 0.9 })
        broken.push_back(
          { "cut at " + std::to_string(at), whole.substr(0, from + static_cast<std::size_t>(at * double(to - from))) });
      // Counts larger than the file: VTK would allocate for them.
      std::string larger = whole;
      for (const auto & [count, replacement] : kind.larger)
      {
        const std::size_t at = larger.find(count);
        ASSERT_NE(at, std::string::npos) << name << ": " << count;
        larger.replace(at, count.size(), replacement);
      }
      broken.push_back({ "counting past the end", larger });
      for (const auto & [what, text] : broken)
      {
        const std::string file = dir / "broken.vtk";
        WriteFile(file, text);
        // Cut short, in the words every section uses, a section's or an array's of the data: where the file
        // ends (or, on the line of scalars, that their LOOKUP_TABLE is not there).
        const std::string failure = ExceptionText([&] { kelvix::ReadSurface(file); });
        const std::string cause =
          failure.substr(std::min(failure.size(), ("Cannot read a data set from " + file + ": ").size()));
        const std::string noTable = ": no LOOKUP_TABLE follows it before the end of the file";
        EXPECT_EQ(failure.rfind("Cannot read a data set from " + file + ": ", 0), 0u) << name << ", " << what;
        EXPECT_TRUE(
          cause.rfind("it ends inside ", 0) == 0 ||
          (cause.rfind("its line \"SCALARS ", 0) == 0 &&
           cause.compare(cause.size() - std::min(cause.size(), noTable.size()), noTable.size(), noTable) == 0))
          << name << ", " << what << ": " << failure;
      }
    }
}

// A file cut inside the values of an array of the data, or of a section of the geometry, is refused in the
// words of every section: where it ends, the array or section, and how many values it declares (they said
// "its arrays end inside the values of their array", of X_COORDINATES too). So is a grid whose data the
// file does not hold.
TEST(PolyDataFiles, FilesEndingInsideValuesAreRefusedNamingWhereAndTheValuesDeclared)
{
  ScratchDir        dir;
  const std::string path = dir / "cut.vtk";
  const struct
  {
    const char *                what;
    vtkSmartPointer<vtkDataSet> data;
    const char *                values; // the line their values follow
    std::string                 reason;
  } rows[] = {
    { "structured points",
      Image(3),
      "LOOKUP_TABLE default\n",
      "it ends inside the values of its array \"values\" (27 values declared)" },
    { "rectilinear coordinates",
      Rectilinear(4),
      "Y_COORDINATES 4 float\n",
      "it ends inside its Y_COORDINATES section (4 values declared)" },
    { "unstructured point data",
      Tetrahedra(true),
      "LOOKUP_TABLE default\n",
      "it ends inside the values of its array \"values\" (8 values declared)" },
  };
  for (const auto & row : rows)
    for (const Variant & variant : kVariants)
    {
      SCOPED_TRACE(std::string(row.what) + ", " + variant.Name());
      ASSERT_TRUE(Write(row.data, path, variant.binary, variant.version));
      const std::string whole = ReadFile(path);
      const std::size_t values = whole.find(row.values);
      ASSERT_NE(values, std::string::npos);
      WriteFile(path, whole.substr(0, values + std::strlen(row.values) + 6));
      EXPECT_EQ(ExceptionText([&] { kelvix::ReadSurface(path); }),
                "Cannot read a data set from " + path + ": " + row.reason);
    }
  WriteFile(path,
            "# vtk DataFile Version 4.2\nlarge\nASCII\nDATASET STRUCTURED_POINTS\nDIMENSIONS 3000 3000 3000\n"
            "SPACING 1 1 1\nORIGIN 0 0 0\nPOINT_DATA 27000000000\nSCALARS s float\nLOOKUP_TABLE default\n1 2 3\n");
  EXPECT_EQ(ExceptionText([&] { kelvix::ReadSurface(path); }),
            "Cannot read a data set from " + path +
              ": it ends inside the values of its array \"s\" (27000000000 values declared)");
}

// Files whose sections hold all their values but do not fit together: each is refused with its cause
// before VTK or the geometry filter trusts it (cells shorter than their type and grids with fewer
// points than their dimensions make them read past their arrays; a grid of a few numbers without data
// makes them allocate for every point it declares).
TEST(PolyDataFiles, FilesWhoseSectionsContradictEachOtherAreRefusedWithTheirCause)
{
  ScratchDir        dir;
  const std::string v42 = "# vtk DataFile Version 4.2\nlie\nASCII\nDATASET ";
  const std::string v51 = "# vtk DataFile Version 5.1\nlie\nASCII\nDATASET ";
  const std::string polyPoints = "POLYDATA\nPOINTS 3 float\n0 0 0 1 0 0 2 0 0\n";
  const std::string tetraPoints = "UNSTRUCTURED_GRID\nPOINTS 4 float\n0 0 0 1 0 0 0 1 0 0 0 1\n";
  const struct
  {
    const char * what;
    std::string  text;
    const char * reason;
  } cases[] = {
    // Poly-data cell lists.
    { "point past the end", v42 + polyPoints + "LINES 1 4\n3 0 1 3\n", "its LINES section names point 3 of 3" },
    { "more cells than declared",
      v42 + polyPoints + "LINES 1 6\n2 0 1\n1 2\n",
      "its LINES section holds more cells than the 1 declared" },
    { "fewer cells than declared",
      v42 + polyPoints + "LINES 2 3\n2 0 1\n",
      "its LINES section does not add up: 2 cells declared, 1 found in 3 values" },
    { "offsets past the connectivity",
      v51 + polyPoints + "LINES 2 3\nOFFSETS vtktypeint64\n0 4\nCONNECTIVITY vtktypeint64\n0 1 2\n",
      "its LINES offsets are out of order or past its connectivity" },
    { "cells before fewer points",
      v42 + "POLYDATA\nLINES 1 3\n2 0 5\nPOINTS 3 float\n0 0 0 1 0 0 2 0 0\n",
      "its cells name point 5 of 3" },
    { "point data for other points",
      v42 + polyPoints + "VERTICES 1 2\n1 0\nPOINT_DATA 2\nSCALARS s float\nLOOKUP_TABLE default\n1 2\n",
      "its POINT_DATA section declares 2 values for its 3 points" },
    { "cell data for other cells",
      v42 + polyPoints + "VERTICES 1 2\n1 0\nCELL_DATA 3\nSCALARS s float\nLOOKUP_TABLE default\n1 2 3\n",
      "its CELL_DATA section declares 3 values for its 1 cells" },
    // Unstructured grids: cells against their types.
    { "a tetrahedron of three points",
      v42 + tetraPoints + "CELLS 2 9\n3 0 1 2\n4 0 1 2 3\nCELL_TYPES 2\n10\n10\n",
      "its cell 0 is of type 10 with 3 points where that type has 4" },
    { "fewer types than cells",
      v42 + tetraPoints + "CELLS 2 10\n4 0 1 2 3\n4 0 1 2 3\nCELL_TYPES 1\n10\n",
      "its CELL_TYPES section declares 1 cell types for its 2 cells" },
    { "a type VTK does not define",
      v42 + tetraPoints + "CELLS 1 5\n4 0 1 2 3\nCELL_TYPES 1\n99\n",
      "its cell 0 is of type 99, not a linear or quadratic VTK cell type" },
    { "a higher-order cell",
      v51 + tetraPoints +
        "CELLS 2 4\nOFFSETS vtktypeint64\n0 4\nCONNECTIVITY vtktypeint64\n0 1 2 3\nCELL_TYPES 1\n71\n",
      "its cell 0 is of type 71, not a linear or quadratic VTK cell type" },
    { "a cell past the points",
      v51 + tetraPoints +
        "CELLS 2 4\nOFFSETS vtktypeint64\n0 4\nCONNECTIVITY vtktypeint64\n0 1 2 4\nCELL_TYPES 1\n10\n",
      "its CELLS section names point 4 of 4" },
    { "a polyhedron whose faces do not add up",
      v42 + tetraPoints + "CELLS 1 9\n8 2 3 0 1 2 4 0 1\nCELL_TYPES 1\n42\n",
      "its cell 0 is a polyhedron whose faces do not add up to its 8 values" },
    // Grids against their dimensions.
    { "a structured grid of fewer points",
      v42 + "STRUCTURED_GRID\nDIMENSIONS 3 3 3\nPOINTS 8 float\n0 0 0 1 0 0 0 1 0 1 1 0 0 0 1 1 0 1 0 1 1 1 1 1\n",
      "its POINTS section holds 8 points for a grid of 3 x 3 x 3" },
    { "a rectilinear grid of fewer coordinates",
      v42 + "RECTILINEAR_GRID\nDIMENSIONS 3 2 2\nX_COORDINATES 2 float\n0 1\nY_COORDINATES 2 float\n0 1\n"
            "Z_COORDINATES 2 float\n0 1\nPOINT_DATA 12\nSCALARS s float\nLOOKUP_TABLE default\n"
            "1 1 1 1 1 1 1 1 1 1 1 1\n",
      "its X_COORDINATES section holds 2 values for a grid of 3 x 2 x 2" },
    { "a huge image without data",
      v42 + "STRUCTURED_POINTS\nDIMENSIONS 3000 3000 3000\nSPACING 1 1 1\nORIGIN 0 0 0\n",
      "it declares a grid of 3000 x 3000 x 3000 points without point or cell data for them" },
    { "image data for other points",
      v42 + "STRUCTURED_POINTS\nDIMENSIONS 2 2 1\nSPACING 1 1 1\nORIGIN 0 0 0\nPOINT_DATA 3\nSCALARS s float\n"
            "LOOKUP_TABLE default\n1 2 3\n",
      "its POINT_DATA section declares 3 values for its 4 points" },
    { "negative dimensions",
      v42 + "STRUCTURED_POINTS\nDIMENSIONS 2 -2 1\nSPACING 1 1 1\nORIGIN 0 0 0\n",
      "its DIMENSIONS section declares the dimension -2" },
    // A field array of the point data with fewer values than points: filters index it by point.
    { "a short array of the point data",
      v42 + polyPoints + "VERTICES 3 6\n1 0\n1 1\n1 2\nPOINT_DATA 3\nFIELD FieldData 1\nshort 1 1 float\n7\n",
      "its point data array \"short\" holds 1 values for 3 points" },
  };
  for (const auto & c : cases)
  {
    const std::string name = dir / "lie.vtk";
    WriteFile(name, c.text);
    EXPECT_EQ(ExceptionText([&] { kelvix::ReadSurface(name); }),
              "Cannot read a data set from " + name + ": " + c.reason)
      << c.what;
  }
}

// A rectilinear grid of a few coordinates without point or cell data (as VTK's file-format examples
// show one) is a model like the same grid with its points given one by one: its surface is read, in
// every encoding and layout. The geometry filter allocates for every point of a grid, which the values
// of a grid with data bound: one without data is read up to 2^24 points and refused beyond.
TEST(PolyDataFiles, ARectilinearGridWithoutDataIsReadAsTheSameStructuredGridIs)
{
  ScratchDir        dir;
  const std::string path = dir / "grid.vtk";
  const std::string example =
    "# vtk DataFile Version 2.0\nRectilinear grid 2 x 3 x 2\nASCII\nDATASET RECTILINEAR_GRID\n"
    "DIMENSIONS 2 3 2\nX_COORDINATES 2 float\n0 1\nY_COORDINATES 3 float\n0 1 2\n"
    "Z_COORDINATES 2 float\n0 1\n";
  std::string structured = "# vtk DataFile Version 2.0\nStructured grid 2 x 3 x 2\nASCII\nDATASET STRUCTURED_GRID\n"
                           "DIMENSIONS 2 3 2\nPOINTS 12 float\n";
  for (int z = 0; z < 2; ++z)
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 2; ++x)
        structured += std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(z) + "\n";
  auto                  grid = vtkSmartPointer<vtkRectilinearGrid>::New();
  vtkNew<vtkFloatArray> x, y, z;
  for (float v : { 0.0f, 1.0f })
  {
    x->InsertNextValue(v);
    z->InsertNextValue(v);
  }
  for (float v : { 0.0f, 1.0f, 2.0f })
    y->InsertNextValue(v);
  grid->SetDimensions(2, 3, 2);
  grid->SetXCoordinates(x);
  grid->SetYCoordinates(y);
  grid->SetZCoordinates(z);

  std::vector<std::pair<std::string, std::string>> files = { { "the example, by hand", example },
                                                             { "the structured grid, by hand", structured } };
  for (const Variant & variant : kVariants)
  {
    ASSERT_TRUE(Write(grid, path, variant.binary, variant.version));
    const std::string written = ReadFile(path);
    ASSERT_EQ(written.find("_DATA"), std::string::npos) << variant.Name();
    files.emplace_back("VTK's writer, " + variant.Name(), written);
  }
  for (const auto & [what, text] : files)
  {
    SCOPED_TRACE(what);
    WriteFile(path, text);
    EXPECT_EQ(ExceptionText([&] {
                const auto surface = kelvix::ReadSurface(path);
                EXPECT_EQ(surface->GetNumberOfPoints(), 12);
                EXPECT_EQ(surface->GetNumberOfPolys(), 10);
                double bounds[6];
                surface->GetBounds(bounds);
                EXPECT_EQ(std::vector<double>(bounds, bounds + 6), (std::vector<double>{ 0, 1, 0, 2, 0, 1 }));
              }),
              "");
  }

  // Grids without data of more points than 2^24 = 256 x 256 x 256.
  const auto coordinates = [](const char * axis, int n) {
    std::string text = std::string(axis) + "_COORDINATES " + std::to_string(n) + " float\n";
    for (int i = 0; i < n; ++i)
      text += std::to_string(i) + " ";
    return text + "\n";
  };
  for (const std::array<int, 3> & size : { std::array<int, 3>{ 257, 256, 256 }, std::array<int, 3>{ 4096, 4096, 2 } })
  {
    const std::string dims =
      std::to_string(size[0]) + " x " + std::to_string(size[1]) + " x " + std::to_string(size[2]);
    WriteFile(path,
              "# vtk DataFile Version 4.2\nlarge\nASCII\nDATASET RECTILINEAR_GRID\nDIMENSIONS " +
                std::to_string(size[0]) + " " + std::to_string(size[1]) + " " + std::to_string(size[2]) + "\n" +
                coordinates("X", size[0]) + coordinates("Y", size[1]) + coordinates("Z", size[2]));
    EXPECT_EQ(ExceptionText([&] { kelvix::ReadSurface(path); }),
              "Cannot read a data set from " + path + ": it declares a grid of " + dims +
                " points without point or cell data for them, more than the 16777216 points a grid without data may "
                "have");
  }
}

// VTK's readers take each name and type word of a section's header line into 256 bytes: a longer one
// overruns them (their readers of FIELD blocks crash on it, in every data-set kind) or is cut, its rest
// read as the next word. A name of 255 characters reads; one of 256 is refused before VTK parses it,
// naming where it stands: in the data set's field data as VTK's writers write it, in every kind,
// encoding and layout, and in each place a name or a type word stands.
TEST(PolyDataFiles, NamesLongerThanVTKReadsAreRefusedNamingWhereTheyStand)
{
  ScratchDir        dir;
  const std::string path = dir / "names.vtk";
  const auto        refusal = [&](const std::string & reason, const std::string & word) {
    return "Cannot read a data set from " + path + ": " + reason + " of " + std::to_string(word.size()) +
           " characters (\"" + word.substr(0, 60) + "...\"), longer than the 255 that VTK's reader reads";
  };
  // The refusal of the line `text` that begins with `start`, as a message shows the line: cut at 60.
  const auto line = [](const std::string & text, const std::string & start) {
    const std::size_t at = text.find(start);
    return "its line \"" + text.substr(at, 60) + "...\": ";
  };
  for (const auto & [kind, data] : EveryKind())
    for (const Variant & variant : kVariants)
      for (const std::size_t length : { 255, 256 })
      {
        SCOPED_TRACE(kind + ", " + variant.Name() + ", " + std::to_string(length));
        const auto            named = Copy(data);
        const std::string     name(length, 'n');
        vtkNew<vtkFloatArray> array;
        array->SetName(name.c_str());
        array->InsertNextValue(2.5f);
        named->GetFieldData()->AddArray(array);
        ASSERT_TRUE(Write(named, path, variant.binary, variant.version));
        if (length == 256)
        {
          EXPECT_EQ(ExceptionText([&] { kelvix::ReadSurface(path); }),
                    refusal("its arrays give their array 1 a name", name));
          continue;
        }
        EXPECT_EQ(ExceptionText([&] { kelvix::ReadSurface(path); }), "");
        if (kind == "poly data")
        {
          EXPECT_EQ(ExceptionText([&] {
                      const auto     fibres = kelvix::ReadPolyData(path);
                      vtkDataArray * read = fibres->GetFieldData()->GetArray(name.c_str());
                      ASSERT_NE(read, nullptr);
                      EXPECT_EQ(read->GetTuple1(0), 2.5);
                    }),
                    "");
        }
      }

  // "@" stands for the word.
  const std::string fibres = "# vtk DataFile Version 4.2\nnames\nASCII\nDATASET POLYDATA\nPOINTS 2 float\n0 0 0 1 0 0\n"
                             "LINES 1 3\n2 0 1\n";
  const struct
  {
    const char * where;
    std::string  text;
    std::string  reason; // before " of <n> characters"; a line's refusal ends in ": " and is followed by its words
    bool         type;   // the word is a type word, which begins "float"
  } places[] = {
    { "the data set's field", fibres + "FIELD @ 1\nid 1 1 int\n7\n", "FIELD ", false },
    { "an array of the point data's field",
      fibres + "POINT_DATA 2\nFIELD FieldData 1\n@ 1 2 int\n7 8\n",
      "its arrays give their array 1 a name",
      false },
    { "the cell data's field", fibres + "CELL_DATA 1\nFIELD @ 1\nid 1 1 int\n7\n", "FIELD ", false },
    { "scalars", fibres + "POINT_DATA 2\nSCALARS @ float\nLOOKUP_TABLE default\n1 2\n", "SCALARS ", false },
    { "the lookup table of scalars",
      fibres + "POINT_DATA 2\nSCALARS s float\nLOOKUP_TABLE @\n1 2\n",
      "LOOKUP_TABLE ",
      false },
    { "vectors", fibres + "CELL_DATA 1\nVECTORS @ float\n1 2 3\n", "VECTORS ", false },
    { "the type of scalars", fibres + "POINT_DATA 2\nSCALARS s @\nLOOKUP_TABLE default\n1 2\n", "SCALARS s ", true },
    { "the type of a field array",
      fibres + "FIELD FieldData 1\nid 1 1 @\n7\n",
      "its arrays give their array \"id\" a value type",
      true },
  };
  for (const auto & place : places)
    for (const std::size_t length : { 255, 256 })
    {
      SCOPED_TRACE(std::string(place.where) + ", " + std::to_string(length));
      const std::string word = place.type ? "float" + std::string(length - 5, 'x') : std::string(length, 'w');
      std::string       text = place.text;
      text.replace(text.find('@'), 1, word);
      WriteFile(path, text);
      const std::string reason = place.reason.rfind("its ", 0) == 0
                                   ? place.reason
                                   : line(text, place.reason) + (place.type ? "a value type" : "a name");
      EXPECT_EQ(ExceptionText([&] { kelvix::ReadSurface(path); }), length == 255 ? "" : refusal(reason, word));
    }
}

// Files damaged where the counts of their header lines do not show it: string arrays are walked like
// any other (VTK takes their lines and lengths as they come, and its cell lists after them unchecked),
// every count is bounded by the bytes the file has left (VTK makes room for it first), METADATA blocks
// are read as VTK reads them, and the numbers of an image's geometry, the encoding and the version the
// file declares are checked. Each is refused at once on both roads, naming the cause; what VTK alone
// finds is named in its words.
TEST(PolyDataFiles, DamagedFilesAreRefusedAtOnceNamingTheCause)
{
  ScratchDir        dir;
  const std::string ascii = "# vtk DataFile Version 4.2\ndamaged\nASCII\nDATASET ";
  const std::string binary = "# vtk DataFile Version 4.2\ndamaged\nBINARY\nDATASET ";
  const std::string named = "POLYDATA\nFIELD FieldData 1\nnames 1 1 string\nabc\nPOINTS 3 float\n0 0 0 1 0 0 2 0 0\n";
  const std::string labelled =
    "POLYDATA\nPOINTS 4 float\n0 0 0 1 0 0 2 0 0 3 0 0\nLINES 1 5\n4 0 1 2 3\nPOINT_DATA 4\n";
  const std::string manyArrays = ascii + labelled + "FIELD fd 1000000\nlabels 1 4 string\np0 p1 p2 p3\n";
  const std::string length = std::string("\x10\0\0\0\0\0\0\0", 8); // 2^60, in the 8-byte form
  const std::string longString =
    binary + "POLYDATA\nFIELD FieldData 1\nnames 1 1 string\n" + length + "abc\nPOINTS 0 float\n";
  const std::string emptyArray = ascii + "POLYDATA\nFIELD FieldData 1\nnone 4000000000 0 float\nPOINTS 0 float\n";
  const std::string fieldWord = ascii + "STRUCTURED_GRID\nDIMENSIONS 1 1 1\nPOINTS 1 float\n0 0 0\nPOINT_DATA 1\n"
                                        "SCALARS field float\nLOOKUP_TABLE default\n1\n";
  const std::string fieldAfterDimensions = ascii + "STRUCTURED_GRID\nDIMENSIONS 1 1 1\nPOINTS 1 float\n0 0 0\n"
                                                   "POINT_DATA 1\nSCALARS dimensions float\nLOOKUP_TABLE field\n1\n";
  const std::string image = "STRUCTURED_POINTS\nDIMENSIONS 2 1 1\n";
  const std::string fibres = "POLYDATA\nPOINTS 2 float\n0 0 0 1 0 0\nLINES 1 3\n2 0 1\n";
  const std::string v51 = "# vtk DataFile Version 5.1\ndamaged\nASCII\nDATASET ";
  const std::string keys = ascii + "POLYDATA\nPOINTS 2 float\n0 0 0 1 0 0\nMETADATA\nINFORMATION ";
  const std::string lines = "LINES 1 3\n2 0 1\n";
  const std::string percent = "too short for the code its '%' begins (such as %20): VTK's reader would write past its "
                              "memory";
  const std::string manyKeys = keys + "1000000000\nNAME L2_NORM_RANGE LOCATION vtkDataArray\nDATA 2 0 1\n\n" + lines;
  const std::string longKey = keys + "1\nNAME L2_NORM_RANGE LOCATION vtkDataArray\nDATA 2000000000 0 1\n\n" + lines;
  const std::string imageData = "POINT_DATA 2\nSCALARS s float\nLOOKUP_TABLE default\n1 2\n";
  // The bytes of `text` after the first `after`.
  const auto left = [](const std::string & text, const std::string & after) {
    return std::to_string(text.size() - text.find(after) - after.size());
  };
  const struct
  {
    const char * what;
    std::string  text;
    std::string  reason;
  } cases[] = {
    { "a cell list cut short behind a string array",
      ascii + named + "LINES 3 20\n2 0 1\n",
      "it ends inside its LINES section (20 values declared)" },
    { "a point past the end behind a string array",
      ascii + named + "LINES 1 3\n2 0 9999999\n",
      "its LINES section names point 9999999 of 3" },
    { "a million arrays in 200 bytes",
      manyArrays,
      "its arrays declare 1000000 arrays, more than the " + left(manyArrays, "1000000") +
        " bytes left in the file can hold" },
    { "fewer strings than declared",
      ascii + labelled + "FIELD fd 1\nlabels 1 4 string\np0 p1 p2 p3\n",
      "it ends inside the values of its array \"labels\" (4 values declared)" },
    { "a binary string longer than the file",
      longString,
      "its arrays give string 0 of their array \"names\" a length of 1152921504606846976 bytes, more than the " +
        left(longString, length) + " bytes left in the file" },
    { "an empty array of four billion components",
      emptyArray,
      "its arrays declare 4000000000 components for their array \"none\", more than the " + left(emptyArray, " float") +
        " bytes left in the file can hold" },
    { "a variant of a type VTK does not have",
      ascii + named + "POINT_DATA 3\nFIELD fd 1\nv 1 3 variant\n6 12 99 x 11 0.5\n",
      "its arrays hold \"99\" among the values of their array \"v\", where the type number of a variant belongs" },
    { "a spacing that is not a number",
      ascii + image + "SPACING nan 1 1\nORIGIN 0 0 0\n" + imageData,
      "its SPACING section holds \"nan\", which is not a finite positive number" },
    { "an aspect ratio of 0",
      ascii + image + "ASPECT_RATIO 1 0 1\nORIGIN 0 0 0\n" + imageData,
      "its ASPECT_RATIO section holds \"0\", which is not a finite positive number" },
    { "an origin beyond double precision",
      ascii + image + "SPACING 1 1 1\nORIGIN 0 1e999 0\n" + imageData,
      "its ORIGIN section holds \"1e999\", which is not a finite number" },
    { "text where BINARY says binary data",
      binary + "POLYDATA\nPOINTS 3 float\n0 0 0 1 0 0 2 0 0\nLINES 1 3\n2 0 1\n",
      "it says BINARY, but its POINTS section holds text: binary data expected" },
    { "no points at all", ascii + "POLYDATA\n", "it holds no POINTS section" },
    // A stream that fails on a value leaves the rest of the file unread, and the reader goes on with what
    // it has not read.
    { "a word where a value belongs",
      ascii + "STRUCTURED_GRID\nDIMENSIONS 1 1 1\nPOINTS 1 float\n0 0 0\nFIELD FieldData 1\nid 1 1 int\nFIELD0\n",
      "its arrays hold \"FIELD0\" (line 10) among the values of their array \"id\", which is not a value of type int" },
    { "a count that is a NUL byte",
      ascii + "POLYDATA\nFIELD FieldData " + std::string(1, '\0') + "\nPOINTS 0 float\n",
      "its line \"FIELD FieldData ?\": field data have a name and a number of arrays" },
    // VTK's reader of structured grids reads every word while it looks for the dimensions.
    { "a structured grid's array named like a FIELD block",
      fieldWord,
      "VTK's reader of structured grids takes the word \"field\" (byte " +
        std::to_string(fieldWord.find("SCALARS field") + 8) + ") for a FIELD block, which it is not" },
    { "a word like a FIELD block after a word like the grid's dimensions", // VTK reads on past the second
      fieldAfterDimensions,
      "VTK's reader of structured grids takes the word \"field\" (byte " +
        std::to_string(fieldAfterDimensions.find("LOOKUP_TABLE field") + 13) + ") for a FIELD block, which it is not" },
    // VTK takes a version it cannot read for 0, and the cell lists of version 5 for old ones.
    { "a version that is not major.minor",
      "# vtk DataFile Version 5e1\ndamaged\nASCII\nDATASET POLYDATA\nPOINTS 3 float\n0 0 0 1 0 0 2 0 0\n"
      "LINES 2 3\nOFFSETS vtktypeint64\n0 3\nCONNECTIVITY vtktypeint64\n0 1 2\n",
      "its first line names version 5 without its minor number, as in 5.1" },
    { "a version newer than VTK's",
      "# vtk DataFile Version 5.2\ndamaged\nASCII\nDATASET " + fibres,
      "it is of version 5.2, newer than the 5.1 that VTK reads" },
    // VTK makes no cells without their types, and reads cell data against the types.
    { "cell data of a 5.1 grid without cell types",
      v51 + "UNSTRUCTURED_GRID\nPOINTS 4 float\n0 0 0 1 0 0 0 1 0 0 0 1\nCELLS 2 4\nOFFSETS vtktypeint64\n0 4\n"
            "CONNECTIVITY vtktypeint64\n0 1 2 3\nCELL_DATA 1\nSCALARS s float\nLOOKUP_TABLE default\n1\n",
      "its CELLS section declares 1 cells, but it holds no CELL_TYPES section for them" },
    { "cells of two index types",
      v51 + "POLYDATA\nPOINTS 2 float\n0 0 0 1 0 0\nLINES 2 2\nOFFSETS int\n0 2\nCONNECTIVITY vtktypeint64\n0 1\n",
      "its LINES OFFSETS are of type int and its CONNECTIVITY of type vtktypeint64: VTK takes cells from two arrays "
      "of one type only" },
    { "cells of short indices",
      v51 + "POLYDATA\nPOINTS 2 float\n0 0 0 1 0 0\nLINES 2 2\nOFFSETS short\n0 2\nCONNECTIVITY short\n0 1\n",
      "its LINES OFFSETS array holds values of type short, where VTK takes cells from int, long or vtktypeint64 "
      "values only" },
    { "a second CELL_DATA block",
      ascii + fibres +
        "CELL_DATA 1\nSCALARS s float\nLOOKUP_TABLE default\n1\nCELL_DATA 1\nSCALARS t float\n"
        "LOOKUP_TABLE default\n2\n",
      "it holds a second CELL_DATA section with no POINT_DATA section between the two" },
    { "texture coordinates of 4 components",
      ascii + fibres + "POINT_DATA 2\nTEXTURE_COORDINATES t 4 float\n1 2 3 4 5 6 7 8\n",
      "its line \"TEXTURE_COORDINATES t 4 float\": texture coordinates have 1, 2 or 3 components and a value type" },
    { "texture coordinates of 0 components before values",
      ascii + fibres + "POINT_DATA 2\nTEXTURE_COORDINATES t 0 float\n0 0\n",
      "its line \"TEXTURE_COORDINATES t 0 float\": texture coordinates have 1, 2 or 3 components and a value type" },
    // VTK drops a section of strings where it reads numbers, and every section after it.
    { "scalars of strings",
      ascii + fibres + "POINT_DATA 2\nSCALARS s string\nLOOKUP_TABLE default\na\nb\n",
      "its arrays hold the array \"s\" of string values, where VTK reads numbers only" },
    { "a value type VTK's reader does not read, of binary bytes",
      ascii + fibres + "POINT_DATA 2\nSCALARS s \xff\xfe\x01x\nLOOKUP_TABLE default\n1 2\n",
      "its arrays hold the array \"s\" of \"???x\" values, which VTK's reader does not read" },
    { "a point value that is not a number",
      ascii + fibres + "POINT_DATA 2\nSCALARS FA float\nLOOKUP_TABLE default\n0.5 nan\n",
      "its arrays hold \"nan\" (line 12) among the values of their array \"FA\", which is not a finite number" },
    // After an array VTK looks for METADATA past spaces, 256 at a time, and looks at 256 spaces forever.
    { "a run of spaces after an array",
      ascii + "POLYDATA\nPOINTS 2 float\n0 0 0 1 0 0" + std::string(300, ' ') + "\nLINES 1 3\n2 0 1\n",
      "its arrays follow the values of their array \"POINTS\" with a run of 256 or more spaces, on which VTK's reader "
      "never ends" },
    { "METADATA where no array ends", ascii + fibres + "METADATA\n\n", "it holds the unknown section \"METADATA\"" },
    { "a word after the header of an empty binary array", // VTK reads no line for no values
      binary + "POLYDATA\nPOINTS 0 float junk\n",
      "it holds the unknown section \"junk\"" },
    { "a word after the data set's kind",
      ascii + "POLYDATA t\nPOINTS 2 float\n0 0 0 1 0 0\n" + lines,
      "it holds the unknown section \"t\"" },
    { "a billion INFORMATION keys",
      manyKeys,
      "its arrays declare 1000000000 INFORMATION keys in the METADATA of their array \"POINTS\", more than the " +
        left(manyKeys, "1000000000\n") + " bytes left in the file can hold" },
    { "fewer INFORMATION keys than declared",
      keys + "3\nNAME L2_NORM_RANGE LOCATION vtkDataArray\nDATA 2 0 1\n\n" + lines,
      "VTK reports \"Ignoring line in INFORMATION block: LINES 1 3\"" },
    { "a key of two billion values",
      longKey,
      "its arrays declare 2000000000 DATA values for the INFORMATION key \"vtkDataArray::L2_NORM_RANGE\" of their "
      "array \"POINTS\", more than the " +
        left(longKey, "DATA 2000000000") + " bytes left in the file can hold" },
    // VTK decodes names and texts, a '%' beginning a code such as %20, past the end of a short one.
    { "a variant too short for its percent code",
      ascii + fibres + "POINT_DATA 2\nPEDIGREE_IDS ids variant\n6 1 6 1%\n",
      "its arrays hold the text \"1%\" in their array \"ids\", " + percent },
    { "an array named by a percent sign",
      ascii + fibres + "POINT_DATA 2\nSCALARS % float\nLOOKUP_TABLE default\n1 2\n",
      "its arrays hold the text \"%\" in their array \"%\", " + percent },
    { "a component name too short for its percent code",
      ascii + "POLYDATA\nPOINTS 2 float\n0 0 0 1 0 0\nMETADATA\nCOMPONENT_NAMES\nx\n%a\nz\n\n" + lines,
      "its arrays hold the text \"%a\" in their array \"POINTS\", " + percent },
    // VTK takes utf8_string values only as UTF-8 text.
    { "a utf8_string value that is not UTF-8 once decoded",
      ascii + fibres + "POINT_DATA 2\nFIELD fd 1\nnames 1 2 utf8_string\ncaf%C3%A9\na%FFb\n",
      "its arrays give string 1 of their array \"names\" bytes that are not UTF-8 text, where its type is "
      "utf8_string" },
    { "a binary utf8_string value that is not UTF-8",
      binary + "POLYDATA\nFIELD FieldData 1\nnames 1 1 utf8_string\n\xc1\xff\nPOINTS 0 float\n",
      "its arrays give string 0 of their array \"names\" bytes that are not UTF-8 text, where its type is "
      "utf8_string" },
    // VTK passes over the rest of a binary section's line with a read of 255 characters: past them it took
    // the points from the spaces (values of 1e-41), and at the end of the file it read on from a failed
    // stream and crashed (a fuzz find). A longer rest is refused at its 256th character, however far it runs.
    { "a binary POINTS line with 256 characters after its numbers",
      binary + "POLYDATA\nPOINTS 1 float" + std::string(256, ' ') + "\n" + std::string(12, '\0'),
      "its POINTS line runs on for more than 255 characters after its numbers, where VTK passes over no more than "
      "255 before its binary values" },
    { "a binary cell list line with 300 characters after its numbers",
      binary + "POLYDATA\nPOINTS 2 float\n" + std::string(24, '\0') + "\nLINES 1 3" + std::string(300, ' ') + "\n" +
        std::string("\0\0\0\2\0\0\0\0\0\0\0\1", 12),
      "its LINES line runs on for more than 255 characters after its numbers, where VTK passes over no more than "
      "255 before its binary values" },
    { "a binary POINTS line with 64 MB of spaces after its numbers",
      binary + "POLYDATA\nPOINTS 1 float" + std::string(std::size_t{ 64 } << 20, ' ') + "\n" + std::string(12, '\0'),
      "its POINTS line runs on for more than 255 characters after its numbers, where VTK passes over no more than "
      "255 before its binary values" },
    { "a binary cell list of none that ends with the file on its line",
      binary + "POLYDATA\nPOINTS 1 float\n" + std::string(12, '\0') + "\nPOLYGONS 0 0" + std::string(40, ' '),
      "it ends on the line of its POLYGONS section, before the line end its binary values follow" },
    { "a key VTK holds no other length of",
      keys + "1\nNAME L2_NORM_RANGE LOCATION vtkDataArray\nDATA 3 0 1 2\n\n" + lines,
      "VTK reports \"Cannot store double vector of length 3 with key vtkDataArray::L2_NORM_RANGE which requires a "
      "vector of length 2.  Removing the key instead.\"" },
  };
  for (const auto & c : cases)
  {
    SCOPED_TRACE(c.what);
    const std::string name = dir / "damaged.vtk";
    WriteFile(name, c.text);
    const std::uint64_t read = kelvixtest::BytesRead();
    EXPECT_EQ(ExceptionText([&] { kelvix::ReadSurface(name); }),
              "Cannot read a data set from " + name + ": " + c.reason);
    if (c.text.find("POLYDATA") != std::string::npos)
    {
      EXPECT_EQ(ExceptionText([&] { kelvix::ReadPolyData(name); }),
                "Cannot read poly data from " + name + ": " + c.reason);
    }
    // At once: the two roads read a few buffers of the file at most, however much of it follows the cause.
    EXPECT_LT(kelvixtest::BytesRead() - read, std::uint64_t{ 8 } << 20);
  }
  // The longest rest VTK passes over reads, its values from the line after it.
  const std::string name = dir / "good.vtk";
  WriteFile(name,
            binary + "POLYDATA\nPOINTS 1 float" + std::string(255, ' ') + "\n" + std::string("\x3f\x80\0\0", 4) +
              std::string(8, '\0'));
  EXPECT_EQ(ExceptionText([&] { EXPECT_EQ(kelvix::ReadPolyData(name)->GetPoint(0)[0], 1.0); }), "");
  EXPECT_EQ(ExceptionText([&] { kelvix::ReadSurface(name); }), "");
}

// A point coordinate that is not a finite number: VTK would take it from a binary file as it stands, and
// refuse an ASCII one without saying where. The refusal names the point, and the line of an ASCII file.
TEST(PolyDataFiles, PointsThatAreNotFiniteNumbersAreRefusedNamingThePoint)
{
  ScratchDir dir;
  for (bool binary : { false, true })
    for (int type : { VTK_FLOAT, VTK_DOUBLE })
    {
      auto              fibres = Fibres(3);
      vtkNew<vtkPoints> points;
      points->SetDataType(type);
      points->SetNumberOfPoints(9);
      for (vtkIdType i = 0; i < 9; ++i)
        points->SetPoint(i, double(i), i == 4 ? std::nan("") : 1.0, 2.0);
      fibres->SetPoints(points);
      const std::string         name = dir / "nan.vtk";
      vtkNew<vtkPolyDataWriter> writer;
      writer->SetInputData(fibres);
      writer->SetFileName(name.c_str());
      binary ? writer->SetFileTypeToBinary() : writer->SetFileTypeToASCII();
      writer->SetFileVersion(42);
      ASSERT_EQ(writer->Write(), 1);
      const std::string failure = ExceptionText([&] { kelvix::ReadPolyData(name); });
      const std::string reason =
        binary ? "point 4 a coordinate that is not a finite number (NaN or infinite)" : "point 4 (line ";
      EXPECT_EQ(failure.rfind("Cannot read poly data from " + name + ": its POINTS section gives " + reason, 0), 0u)
        << (binary ? "binary " : "ASCII ") << type << ": " << failure;
    }

  const std::string header = "# vtk DataFile Version 4.2\nfibres\nASCII\nDATASET POLYDATA\n";
  const struct
  {
    const char * what;
    std::string  points;
    const char * reason;
  } cases[] = {
    { "nan",
      "POINTS 3 float\n0 0 0\n1 nan 0\n2 0 0\n",
      "point 1 (line 7) the coordinate \"nan\", which is not a finite number" },
    { "-inf on a later line",
      "POINTS 3 double\n0 0 0 1 0 0\n\n2 0 -inf\n",
      "point 2 (line 8) the coordinate \"-inf\", which is not a finite number" },
    { "beyond single precision",
      "POINTS 3 float\n0 0 0 1 0 0 2 1e39 0\n",
      "point 2 (line 6) the coordinate \"1e39\", beyond the range of float" },
    { "a word",
      "POINTS 3 float\n0 0 0 1 0 0 2 0 zero\n",
      "point 2 (line 6) the coordinate \"zero\", which is not a number" },
  };
  for (const auto & c : cases)
  {
    const std::string name = dir / "points.vtk";
    std::ofstream(name, std::ios::binary | std::ios::trunc) << header << c.points << "LINES 1 4\n3 0 1 2\n";
    EXPECT_EQ(ExceptionText([&] { kelvix::ReadPolyData(name); }),
              "Cannot read poly data from " + name + ": its POINTS section gives " + c.reason)
      << c.what;
  }
}

// A point value of a bundle (not a coordinate) that is not a finite number: VTK cannot read it from an
// ASCII file, which is refused naming the value as coordinates are; a binary file's is read as it stands.
TEST(PolyDataFiles, PointValuesThatAreNotFiniteNumbersAreNamedInASCIIAndKeptFromBinary)
{
  ScratchDir        dir;
  const std::string name = dir / "values.vtk";
  for (double value : { std::nan(""), -HUGE_VAL })
    for (bool binary : { false, true })
    {
      auto fibres = Fibres(3);
      fibres->GetPointData()->GetScalars()->SetTuple1(4, value);
      vtkNew<vtkPolyDataWriter> writer;
      writer->SetInputData(fibres);
      writer->SetFileName(name.c_str());
      binary ? writer->SetFileTypeToBinary() : writer->SetFileTypeToASCII();
      ASSERT_EQ(writer->Write(), 1);
      const std::string failure = ExceptionText([&] {
        const double read = kelvix::ReadPolyData(name)->GetPointData()->GetScalars()->GetTuple1(4);
        EXPECT_TRUE(binary && (std::isnan(value) ? std::isnan(read) : read == value));
      });
      const std::string word = ReadFile(name).find("-inf") != std::string::npos ? "-inf" : "nan";
      const std::string refusal = "Cannot read poly data from " + name + ": its arrays hold \"" + word + "\" (line ";
      if (binary)
        EXPECT_EQ(failure, "") << value;
      else
        EXPECT_TRUE(failure.rfind(refusal, 0) == 0 &&
                    failure.find(") among the values of their array \"FA\", which is not a finite number") !=
                      std::string::npos)
          << failure;
    }
}

TEST(PolyDataFiles, AnUnwritableNameRaisesTheToolkitException)
{
  ScratchDir        dir;
  const std::string name = dir / "no-such-folder/fibres.vtk";
  EXPECT_EQ(ExceptionText([&] { kelvix::WritePolyData(Fibres(1), name); }), "Cannot write " + name);
}

// VTK's reader takes the words after a SCALARS line's value type one by one, across line ends: the walk
// before its read looked for LOOKUP_TABLE on the next line only, and refused what VTK reads (a torn word of
// binary values taken for a section, the word LOOKUP_TABLE among ASCII values). Every layout VTK's reader
// reads is read on "Open model..." and "Open fibers..." with VTK's values, in both encodings; what it
// refuses is refused, binary scalars without a table in the walk's words, ASCII ones in VTK's.
TEST(PolyDataFiles, EveryLayoutOfTheScalarsHeaderVTKReadsIsReadWithVTKsValues)
{
  using Outcome = kelvixtest::VTKScalarsLayout::Outcome;
  ScratchDir                dir;
  const std::string         path = dir / "layout.vtk";
  const std::vector<float>  values = kelvixtest::VTKScalarsValues();
  const std::vector<double> written(values.begin(), values.end());
  const auto                scalars = [](vtkDataSet * data) {
    std::vector<double> read;
    vtkDataArray *      array = data->GetPointData()->GetArray("s");
    for (vtkIdType k = 0; array && k < array->GetNumberOfTuples(); ++k)
      read.push_back(array->GetTuple1(k));
    return read;
  };
  for (const auto & layout : kelvixtest::kVTKScalarsLayouts)
    for (const bool binary : { false, true })
    {
      SCOPED_TRACE(std::string(layout.what) + (binary ? ", binary" : ", ASCII"));
      WriteFile(path, kelvixtest::VTKPolylineWithScalars(layout.words, binary));
      vtkNew<vtkPolyDataReader> reader;
      reader->SetFileName(path.c_str());
      vtkNew<vtkStringOutputWindow> window;
      vtkOutputWindow * const       before = vtkOutputWindow::GetInstance();
      before->Register(nullptr);
      vtkOutputWindow::SetInstance(window);
      reader->Update();
      vtkOutputWindow::SetInstance(before);
      before->UnRegister(nullptr);
      const bool vtkReads = layout.outcome == Outcome::Read;
      ASSERT_EQ(scalars(reader->GetOutput()), vtkReads ? written : std::vector<double>());
      ASSERT_EQ(window->GetOutput().empty(), vtkReads);
      if (vtkReads)
      {
        EXPECT_EQ(ExceptionText([&] {
                    EXPECT_EQ(scalars(kelvix::ReadPolyData(path)), written);
                    EXPECT_EQ(scalars(kelvix::ReadSurface(path)), written);
                  }),
                  "");
        continue;
      }
      const std::string refusal = ExceptionText([&] { kelvix::ReadSurface(path); });
      EXPECT_EQ(ExceptionText([&] { kelvix::ReadPolyData(path); }),
                "Cannot read poly data from " + refusal.substr(std::string("Cannot read a data set from ").size()));
      EXPECT_EQ(refusal.substr(0, refusal.find(": ") + 2), "Cannot read a data set from " + path + ": ");
      const std::string cause = refusal.substr(refusal.find(": ") + 2);
      if (binary)
        EXPECT_EQ(cause,
                  "its line \"SCALARS s float 1\": no LOOKUP_TABLE follows it before its binary values, where VTK's "
                  "reader requires one (as in \"LOOKUP_TABLE default\")");
      else if (layout.outcome == Outcome::NoTable)
        EXPECT_EQ(cause.rfind("VTK reports \"Lookup table must be specified with scalar.", 0), 0u) << cause;
      else
        EXPECT_EQ(cause,
                  "its arrays hold \"LOOKUP_TABLES\" (line 11) among the values of their array \"s\", which is not a "
                  "value of type float");
    }
}

// VTK's writer writes an INFORMATION key a program defined as any other (NAME K_STR LOCATION KLoc and its
// text), and VTK's reader passes over a key it does not know with a warning, which was taken for a
// refusal: a file of fibres with such keys reads as VTK reads it on both roads, as it does on the image
// and tensor roads. Any other warning of VTK's reader still refuses, one that quotes those words too.
TEST(PolyDataFiles, AnInformationKeyOfAProgramsOwnIsPassedOverAsVTKPassesItOver)
{
  ScratchDir        dir;
  const std::string path = dir / "keys.vtk";
  auto              fibres = Fibres(2);
  fibres->GetPointData()->GetScalars()->GetInformation()->Set(vtkDataArray::UNITS_LABEL(), "mm");
  vtkNew<vtkFloatArray> note;
  note->SetName("note");
  note->InsertNextValue(0.5f);
  note->GetInformation()->Set(vtkDataArray::UNITS_LABEL(), "s");
  fibres->GetFieldData()->AddArray(note);
  for (const Variant & variant : kVariants)
  {
    SCOPED_TRACE(variant.Name());
    ASSERT_TRUE(Write(fibres, path, variant.binary, variant.version));
    const std::string text = kelvixtest::WithProgramDefinedKey(ReadFile(path));
    ASSERT_NE(text.find("NAME K_STR LOCATION KLoc"), std::string::npos);
    WriteFile(path, text);
    EXPECT_EQ(ExceptionText([&] {
                for (const auto & read : { kelvix::ReadPolyData(path), kelvix::ReadSurface(path) })
                {
                  EXPECT_EQ(read->GetNumberOfPoints(), 6);
                  EXPECT_EQ(read->GetNumberOfCells(), 2);
                  ASSERT_NE(read->GetPointData()->GetArray("FA"), nullptr);
                  EXPECT_FLOAT_EQ(read->GetPointData()->GetArray("FA")->GetTuple1(5), 0.1f * 3);
                }
              }),
              "");
  }
  // Two keys declared and one written: VTK's reader takes the line after the one it does not know for the
  // second.
  const std::string keys = "# vtk DataFile Version 4.2\nkeys\nASCII\nDATASET POLYDATA\nPOINTS 2 float\n0 0 0 1 0 0\n"
                           "METADATA\nINFORMATION 2\nNAME K_STR LOCATION KLoc\n";
  const std::string lines = "\nLINES 1 3\n2 0 1\n";
  const struct
  {
    const char * what;
    std::string  text;
    std::string  reason;
  } others[] = {
    { "a second key that is the first's text",
      keys + "DATA mm\n" + lines,
      "VTK reports \"Ignoring line in INFORMATION block: DATA mm\"" },
    { "a second key that quotes the warning on a key VTK does not know",
      keys + "Could not locate key a::b. Is the module in which it is defined linked?\n" + lines,
      "VTK reports \"Ignoring line in INFORMATION block: Could not locate key a::b. Is the module in which it is "
      "defined linked?\"" },
  };
  for (const auto & other : others)
  {
    SCOPED_TRACE(other.what);
    WriteFile(path, other.text);
    EXPECT_EQ(ExceptionText([&] { kelvix::ReadPolyData(path); }),
              "Cannot read poly data from " + path + ": " + other.reason);
  }
}
