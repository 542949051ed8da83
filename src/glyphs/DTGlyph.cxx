/*
 * Builds DTGlyph's glyph geometry from one or more polydata sources connected on input port 1, and
 * prints its settings. RequestData reads the inputs, checks that index mode has the data it needs,
 * and puts a unit line in place of a missing source 0. It then reads each source once into a
 * GlyphSource and hands a SourceTable to WriteGlyphs. SourceTable supplies the glyph shapes: in
 * table mode (IndexMode 0) every point uses source 0, otherwise each point picks a source from its
 * scalar or vector magnitude. The name helpers turn mode numbers into the text PrintSelf shows.
 */
#include "glyphs/DTGlyph.h"

#include "GlyphPass.h"

#include <vtkAlgorithmOutput.h>
#include <vtkCellArray.h>
#include <vtkDataSet.h>
#include <vtkInformation.h>
#include <vtkInformationVector.h>
#include <vtkObjectFactory.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkStreamingDemandDrivenPipeline.h>
#include <vtkTrivialProducer.h>

#include <typeinfo>
#include <utility>
#include <vector>

using namespace glyphs_detail;

vtkObjectFactoryNewMacro(DTGlyph);

namespace
{
//! One source of the table, read once per run.
struct GlyphSource
{
  // Stays null when the connection has no polydata; Select then reports that source as empty.
  vtkPolyData *       data = nullptr;
  vtkIdType           numberOfPoints = 0;
  std::vector<double> points;  // 3 per point
  std::vector<double> normals; // 3 per point, when the source has normals
  CellTopology        cells;

  // Copies the points into a flat array (x, y, z of point j at 3*j), the normals the same way only
  // when the source has point normals, and the cell topology.
  void
  Read(vtkPolyData * source)
  {
    data = source;
    numberOfPoints = source->GetNumberOfPoints();
    points.resize(static_cast<size_t>(3 * numberOfPoints));
    for (vtkIdType j = 0; j < numberOfPoints; ++j)
    {
      source->GetPoint(j, points.data() + 3 * j);
    }
    // Cleared first so that a source without normals never keeps those of an earlier Read.
    normals.clear();
    if (vtkDataArray * n = source->GetPointData()->GetNormals())
    {
      normals.resize(static_cast<size_t>(3 * numberOfPoints));
      for (vtkIdType j = 0; j < numberOfPoints; ++j)
      {
        n->GetTuple(j, normals.data() + 3 * j);
      }
    }
    cells.Read(source);
  }
};

// Modes 0..13 index the names; any other value prints as "ColorByScale".
const char *
ColorModeName(int mode)
{
  static const char * names[] = { "ColorByScale",
                                  "Color By Scalar",
                                  "Color By Vector",
                                  "ColorByFA",
                                  "ColorByRA",
                                  "ColorByCl",
                                  "ColorByCp",
                                  "ColorByCs",
                                  "ColorByTrace",
                                  "ColorByMaxEigenvalue",
                                  "ColorByMidEigenvalue",
                                  "ColorByMinEigenvalue",
                                  "ColorByOrientation",
                                  "ColorByIntervoxelIndex" };
  return (mode >= 0 && mode <= 13) ? names[mode] : "ColorByScale";
}

// Any mode without its own case prints the FA text.
const char *
ElevModeName(int mode)
{
  switch (mode)
  {
    case 0:
      return "Elevation Direction Color Change Type To Fractional Anisotropy";
    case 1:
      return "Elevation Direction Color Change Type To Relative Anisotropy";
    case 2:
      return "Elevation Direction Color Change Type To Trace";
    case 3:
      return "Elevation Direction Color Change Type To Cl";
    case 4:
      return "Elevation Direction Color Change Type To Cp";
    case 5:
      return "Elevation Direction Color Change Type To Cs";
    case 7:
      return "Elevation Direction Color Change Type To Intervoxel Index";
    default:
      return "Elevation Direction Color Change Type To FA";
  }
}

// Modes 0..6 have their own text; any other value prints "Filter By FA".
const char *
FilterModeName(int mode)
{
  switch (mode)
  {
    case 0:
      return "Filter By Fractional Anisotropy";
    case 1:
      return "Filter By RelativeAnisotropy";
    case 2:
      return "Filter By Trace";
    case 3:
      return "Filter By Cl";
    case 4:
      return "Filter By Cp";
    case 5:
      return "Filter By Cs";
    case 6:
      return "Filter By Intervoxel Index";
    default:
      return "Filter By FA";
  }
}

} // namespace

// ColorMode 3 is the mode ColorModeName prints as "ColorByFA".
DTGlyph::DTGlyph()
{
  this->ScaleMode = 3;
  this->ColorMode = 3;
}

// Wraps `source` in a trivial producer and connects it as source `id` on port 1. An existing id is
// replaced and an id equal to the count appends. A larger id is ignored without a message, while
// negative ids and null sources are refused with an error.
void
DTGlyph::SetSourceData(int id, vtkPolyData * source)
{
  if (id < 0)
  {
    vtkErrorMacro("Bad index " << id << " for source.");
    return;
  }
  if (source == nullptr)
  {
    vtkErrorMacro("Cannot set NULL source.");
    return;
  }
  const int count = this->GetNumberOfInputConnections(1);
  if (id > count)
  {
    return;
  }
  vtkNew<vtkTrivialProducer> producer;
  producer->SetOutput(source);
  if (id < count)
  {
    this->SetNthInputConnection(1, id, producer->GetOutputPort());
  }
  else
  {
    this->AddInputConnection(1, producer->GetOutputPort());
  }
}

// Unlike SetSourceData, an existing id can be replaced by a null output, and an id past the end
// appends at the end with a warning. For example, with 2 connections, id 5 becomes source 2. A
// null output past the end is ignored.
void
DTGlyph::SetSourceConnection(int id, vtkAlgorithmOutput * algOutput)
{
  if (id < 0)
  {
    vtkErrorMacro("Bad index " << id << " for source.");
    return;
  }
  const int count = this->GetNumberOfInputConnections(1);
  if (id < count)
  {
    this->SetNthInputConnection(1, id, algOutput);
  }
  else if (algOutput != nullptr)
  {
    if (id != count)
    {
      vtkWarningMacro("The source id provided is larger than the maximum source id, using " << count << " instead.");
    }
    this->AddInputConnection(1, algOutput);
  }
}

// Null for an id outside the connections, or for a connection that holds no polydata.
vtkPolyData *
DTGlyph::GetSource(int id)
{
  if (id < 0 || id >= this->GetNumberOfInputConnections(1))
  {
    return nullptr;
  }
  return vtkPolyData::SafeDownCast(this->GetExecutive()->GetInputData(1, id));
}

// Reads source `id` from the request's information vector rather than from the executive; null
// when that entry has no information or no polydata.
vtkPolyData *
DTGlyph::GetSource(int id, vtkInformationVector * sourceInfo)
{
  vtkInformation * info = sourceInfo->GetInformationObject(id);
  return (info != nullptr) ? vtkPolyData::SafeDownCast(info->Get(vtkDataObject::DATA_OBJECT())) : nullptr;
}

namespace
{
//! The glyph geometry of DTGlyph: the table of sources, one chosen per point in index mode.
class SourceTable
{
public:
  static constexpr bool      AsExtracted = false;
  static constexpr double    NoData = 1e-10;
  // Matches the elevation mode that ElevModeName prints as intervoxel index.
  static constexpr int       IntervoxelElevMode = 7;
  static constexpr vtkIdType IntervoxelPoints = 4;
  static constexpr vtkIdType IntervoxelBack = 2;
  static constexpr vtkIdType IntervoxelAhead = 2;

  //! Figures of the glyphs: the points and the cells of each kind, the largest over the table
  //! in index mode.
  SourceTable(std::vector<GlyphSource> sources,
              bool                     tableMode,
              int                      numberOfSources,
              double                   den,
              int                      indexMode,
              int                      orient,
              vtkPointData *           pd)
      : m_Sources(std::move(sources))
      , m_TableMode(tableMode)
      , m_NumberOfSources(numberOfSources)
      , m_Den(den)
      , m_IndexMode(indexMode)
      , m_PD(pd)
      , m_ElevationT(m_Sources.size())
  {
    // Taken over all sources, empty ones included (their counts are zero), so sizes derived from
    // these fit whichever source Select picks.
    for (const GlyphSource & source : m_Sources)
    {
      m_MaxPoints = std::max(m_MaxPoints, source.numberOfPoints);
      for (int k = 0; k < 4; ++k)
      {
        m_CellRoom[k] = std::max<vtkIdType>(m_CellRoom[k], static_cast<vtkIdType>(source.cells.sizes[k].size()));
        m_IdRoom[k] = std::max<vtkIdType>(m_IdRoom[k], static_cast<vtkIdType>(source.cells.ids[k].size()));
      }
      // Normals are used only if every source has data and normals; one empty source turns them
      // off for all.
      m_HasNormals = m_HasNormals && source.data != nullptr && !source.normals.empty();
    }
    if (m_TableMode)
    {
      // In table mode, orient 1 also turns the source normals off.
      m_HasNormals = m_HasNormals && orient != 1;
      // m_Sources is never empty: RequestData gives it one entry in table mode and at least one
      // otherwise. Texture coordinates come only from source 0, and only in table mode.
      if (m_Sources[0].data != nullptr)
      {
        m_SourceTCoords = m_Sources[0].data->GetPointData()->GetTCoords();
      }
    }
  }

  vtkIdType
  MaxPoints() const
  {
    return m_MaxPoints;
  }
  vtkIdType
  CellRoom(int k) const
  {
    return m_CellRoom[k];
  }
  vtkIdType
  IdRoom(int k) const
  {
    return m_IdRoom[k];
  }
  bool
  HasNormals() const
  {
    return m_HasNormals;
  }

  //! The input's attributes go to every vertex of a point's glyph in table mode, but for the
  //! active vectors, normals and texture coordinates (the filter makes its own) and the tensors,
  //! which the output carries once per input point.
  void
  AddArrays(vtkPointData * outPD, vtkIdType maxOutPts)
  {
    // Since m_SourceTCoords is set only in table mode, texture coordinates are output only there.
    // The array is sized for the most output points and trimmed in Finish.
    if (m_SourceTCoords != nullptr)
    {
      m_TCoords = vtk::TakeSmartPointer(m_SourceTCoords->NewInstance());
      m_TCoords->SetNumberOfComponents(m_SourceTCoords->GetNumberOfComponents());
      m_TCoords->SetName("TCoords");
      m_TCoords->SetNumberOfTuples(maxOutPts);
    }
    if (m_TableMode)
    {
      vtkPointData * pd = m_PD;
      for (int a = 0; a < pd->GetNumberOfArrays(); ++a)
      {
        vtkAbstractArray * in = pd->GetAbstractArray(a);
        if (in == pd->GetVectors() || in == pd->GetNormals() || in == pd->GetTCoords() || in == pd->GetTensors())
        {
          continue;
        }
        auto out = vtk::TakeSmartPointer(in->NewInstance());
        out->SetName(in->GetName());
        out->SetNumberOfComponents(in->GetNumberOfComponents());
        out->SetNumberOfTuples(maxOutPts);
        const int index = outPD->AddArray(out);
        // An array that held an attribute role in the input keeps that role in the output.
        const int attribute = pd->IsArrayAnAttribute(a);
        if (attribute >= 0)
        {
          outPD->SetActiveAttribute(index, attribute);
        }
        // Each copier pairs an input array with its output copy for CopyAttributes.
        m_AttributeCopies.emplace_back(in, out);
      }
    }
    if (m_TCoords)
    {
      m_TCoordsCopy.emplace_back(m_SourceTCoords, m_TCoords);
    }
  }

  //! The source of point i; false when it has no data.
  bool
  Select(vtkIdType, double s, double vMag)
  {
    // In table mode m_Current stays 0. Otherwise the index is value × count / den, clamped to the
    // table. With 4 sources and den 2, a value of 1.3 gives 2.6, so source 2; a value of 5 gives
    // 10, clamped to 3; a negative value gives 0. The value is not offset by Range[0].
    if (!m_TableMode)
    {
      const double value = (m_IndexMode == 1) ? s : vMag;
      int          index = static_cast<int>(value * m_NumberOfSources / m_Den);
      index = (index < 0) ? 0 : (index >= m_NumberOfSources ? m_NumberOfSources - 1 : index);
      m_Current = static_cast<size_t>(index);
    }
    // An entry read from a null connection has no data, so points that pick it get false.
    return m_Sources[m_Current].data != nullptr;
  }
  // Source glyphs have fixed geometry, so nothing here depends on the point's eigensystem.
  void
  Shape(const EigenSystem *)
  {}
  vtkIdType
  NumberOfPoints() const
  {
    return m_Sources[m_Current].numberOfPoints;
  }
  const CellTopology &
  Cells() const
  {
    return m_Sources[m_Current].cells;
  }
  const double *
  Points() const
  {
    return m_Sources[m_Current].points.data();
  }
  const double *
  Normals() const
  {
    return m_Sources[m_Current].normals.data();
  }

  //! The elevation position of every source vertex, fixed for the run.
  void
  PrepareElevation(const double d[3])
  {
    // Computed once per source for direction d, so ElevationPositions, which ignores its argument,
    // returns the current source's positions ready-made.
    for (size_t k = 0; k < m_Sources.size(); ++k)
    {
      glyphs_detail::ElevationPositions(d, m_Sources[k].points.data(), m_Sources[k].numberOfPoints, m_ElevationT[k]);
    }
  }
  const std::vector<double> &
  ElevationPositions(const double *) const
  {
    return m_ElevationT[m_Current];
  }

  void
  CopyAttributes(vtkIdType i, vtkIdType o, vtkIdType n)
  {
    // Texture coordinates belong to the source, so they are copied with the output start o and
    // count n only, with no input point.
    if (!m_TCoordsCopy.empty())
    {
      m_TCoordsCopy[0].CopyRun(o, n);
    }
    // Each kept input array is handed input point i, output start o and vertex count n.
    for (TupleCopier & copy : m_AttributeCopies)
    {
      copy.Replicate(i, o, n);
    }
  }
  void
  Finish(vtkPointData * outPD, vtkIdType o)
  {
    if (m_TCoords)
    {
      // Trims the array, which AddArrays sized for the most points, to the o points actually
      // written.
      m_TCoords->SetNumberOfTuples(o);
      outPD->SetTCoords(m_TCoords);
    }
  }

private:
  std::vector<GlyphSource>         m_Sources;
  bool                             m_TableMode;
  int                              m_NumberOfSources;
  double                           m_Den;
  int                              m_IndexMode;
  vtkPointData *                   m_PD;
  std::vector<std::vector<double>> m_ElevationT;
  size_t                           m_Current = 0;
  vtkIdType                        m_MaxPoints = 0;
  vtkIdType                        m_CellRoom[4] = { 0, 0, 0, 0 };
  vtkIdType                        m_IdRoom[4] = { 0, 0, 0, 0 };
  bool                             m_HasNormals = true;
  vtkDataArray *                   m_SourceTCoords = nullptr;
  vtkSmartPointer<vtkDataArray>    m_TCoords;
  std::vector<TupleCopier>         m_AttributeCopies, m_TCoordsCopy;
};
} // namespace

int
DTGlyph::RequestData(vtkInformation *, vtkInformationVector ** inputVector, vtkInformationVector * outputVector)
{
  GlyphInputs in;
  if (!this->ReadInputs(inputVector, outputVector, in))
  {
    // When the inputs cannot be read, nothing is written and the run still returns 1.
    return 1;
  }
  // A zero range becomes 1 so that Select never divides by zero; e.g. Range 0..0 gives den 1.
  double den = this->Range[1] - this->Range[0];
  if (den == 0.0)
  {
    den = 1.0;
  }

  // Index check.
  const bool noIndexData = (this->IndexMode == 1 && in.scaleScalars == nullptr) ||
                           (this->IndexMode == 2 && ((this->VectorMode == 0 && in.vectors == nullptr) ||
                                                     (this->VectorMode == 1 && in.normals == nullptr)));
  // Index mode 1 needs scale scalars, and mode 2 needs the vectors or normals that VectorMode
  // picks. Without them the filter falls back to table mode when source 0 exists; with no source 0
  // the run ends with an error. The change to IndexMode stays for later runs.
  if (noIndexData)
  {
    if (this->GetSource(0, inputVector[1]) == nullptr)
    {
      vtkErrorMacro("Indexing on but don't have data to index with");
      return 1;
    }
    vtkWarningMacro("Turning indexing off: no data to index with");
    this->IndexMode = 0;
  }

  // The input's vectors, normals and texture coordinates are not passed through, since the filter
  // writes its own.
  in.outPD->CopyVectorsOff();
  in.outPD->CopyNormalsOff();
  in.outPD->CopyTCoordsOff();

  // Sources.
  const int                    numberOfConnections = inputVector[1]->GetNumberOfInformationObjects();
  std::vector<GlyphSource>     sources;
  vtkSmartPointer<vtkPolyData> defaultSource;
  // A missing source 0 (no connection, or one without polydata) is replaced by a line from (0,0,0)
  // to (1,0,0).
  if (numberOfConnections < 1 || this->GetSource(0, inputVector[1]) == nullptr)
  {
    defaultSource = vtkSmartPointer<vtkPolyData>::New();
    vtkNew<vtkPoints> points;
    points->InsertNextPoint(0.0, 0.0, 0.0);
    points->InsertNextPoint(1.0, 0.0, 0.0);
    vtkNew<vtkCellArray> lines;
    const vtkIdType      line[2] = { 0, 1 };
    lines->InsertNextCell(2, line);
    defaultSource->SetPoints(points);
    defaultSource->SetLines(lines);
    // It stays connected as source 0 for the runs to come.
    this->SetSourceData(0, defaultSource);
  }
  const bool tableMode = (this->IndexMode == 0);
  // numberOfConnections was counted before the default was connected, so with no connections the
  // table still counts 1 source.
  const int  numberOfSources = defaultSource ? std::max(numberOfConnections, 1) : numberOfConnections;
  // Table mode reads only source 0.
  sources.resize(static_cast<size_t>(tableMode ? 1 : numberOfSources));
  for (int k = 0; k < static_cast<int>(sources.size()); ++k)
  {
    // The default source is used directly, since inputVector was filled before it was connected.
    vtkPolyData * source = (k == 0 && defaultSource) ? defaultSource.Get() : this->GetSource(k, inputVector[1]);
    if (source != nullptr)
    {
      sources[static_cast<size_t>(k)].Read(source);
    }
  }

  SourceTable table(std::move(sources), tableMode, numberOfSources, den, this->IndexMode, this->Orient, in.pd);
  // Only a derived filter drops points through IsPointVisible.
  this->WriteGlyphs(table, in, typeid(*this) != typeid(DTGlyph));
  return 1;
}

// Two or more connections print as a table and one prints as the source's address. The scale line
// is fixed text; the colour, elevation and filter lines come from the name helpers.
void
DTGlyph::PrintSelf(ostream & os, vtkIndent indent)
{
  this->Superclass::PrintSelf(os, indent);
  this->PrintPointIds(os, indent);
  const int sources = this->GetNumberOfInputConnections(1);
  if (sources >= 2)
  {
    os << indent << "A table of " << sources << " glyphs has been defined\n";
  }
  else if (sources == 1)
  {
    os << indent << "Source: (" << static_cast<void *>(this->GetSource(0)) << ")\n";
  }
  else
  {
    os << indent << "Source: (none)\n";
  }
  this->PrintOptions(os,
                     indent,
                     "Scale By Tensor Data - SpecialMode - FA, Mode and eigenvalues",
                     ColorModeName(this->ColorMode),
                     ElevModeName(this->ElevMode),
                     FilterModeName(this->FilterMode));
}
