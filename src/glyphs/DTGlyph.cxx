#include "glyphs/DTGlyph.h"

#include "GlyphKernel.h"

#include <vtkAlgorithmOutput.h>
#include <vtkCellArray.h>
#include <vtkDataSet.h>
#include <vtkFloatArray.h>
#include <vtkIdTypeArray.h>
#include <vtkInformation.h>
#include <vtkInformationVector.h>
#include <vtkObjectFactory.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkStreamingDemandDrivenPipeline.h>
#include <vtkTrivialProducer.h>
#include <vtkUnsignedCharArray.h>

#include <cstdio>
#include <iostream>
#include <typeinfo>
#include <vector>

using namespace glyphs_detail;

vtkObjectFactoryNewMacro(DTGlyph);

namespace
{
//! One source of the table, read once per run.
struct GlyphSource
{
  vtkPolyData *       data = nullptr;
  vtkIdType           numberOfPoints = 0;
  std::vector<double> points;  // 3 per point
  std::vector<double> normals; // 3 per point, when the source has normals
  CellTopology        cells;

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

const char *
ScaleModeName(int mode)
{
  switch (mode)
  {
    case 0:
      return "Scale By Scalar";
    case 1:
      return "Scale By Vector";
    case 2:
      return "Scale By Vector Components";
    case 3:
      return "Scale By Tensor Data - Square Root Eigenvalue";
    case 4:
      return "Scale By Tensor Data - Laidlaw normalization";
    case 5:
      return "Scale By Tensor Data - SpecialMode - FA, Mode and eigenvalues";
    default:
      return "Data Scaling Off";
  }
}

const char *
ColorModeName(int mode)
{
  static const char * names[] = { "ColorByScale",         "Color By Scalar",       "Color By Vector",
                                  "ColorByFA",            "ColorByRA",             "ColorByCl",
                                  "ColorByCp",            "ColorByCs",             "ColorByTrace",
                                  "ColorByMaxEigenvalue", "ColorByMidEigenvalue",  "ColorByMinEigenvalue",
                                  "ColorByOrientation",   "ColorByIntervoxelIndex" };
  return (mode >= 0 && mode <= 13) ? names[mode] : "ColorByScale";
}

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

const char *
ExtractionModeName(int mode)
{
  switch (mode)
  {
    case 0:
      return "Eigenvectors/values calculated by Teem Library method";
    case 1:
      return "Eigenvectors/values calculated by norm";
    default:
      return "Eigenvectors/values calculated by Jacobi method";
  }
}

const char *
OrientName(int mode)
{
  switch (mode)
  {
    case 0:
      return "Orient By Vector Data";
    case 1:
      return "Orient By Eigenvector";
    default:
      return "Orient Off";
  }
}

const char *
VectorModeName(int mode)
{
  switch (mode)
  {
    case 0:
      return "Use Vector";
    case 1:
      return "Use Normal";
    default:
      return "Vector Rotation Off";
  }
}

const char *
IndexModeName(int mode)
{
  switch (mode)
  {
    case 1:
      return "Index by scalar value";
    case 2:
      return "Index by vector value";
    default:
      return "Indexing off";
  }
}

void
NegativeScaleWarnings(vtkIdType i, const double s[3])
{
  static const char * formats[3] = { "%i WARNING scalex:%f NEG\n", "%i WARNING scaley:%f NEG\n",
                                      "%i WARNING scalez:%f NEG\n" };
  for (int k = 0; k < 3; ++k)
  {
    if (s[k] < 0.0)
    {
      std::printf(formats[k], static_cast<int>(i), s[k]);
    }
  }
}
} // namespace

DTGlyph::DTGlyph()
{
  this->SetNumberOfInputPorts(2);
  this->SetPointIdsName("InputPointIds");
  // Scale scalars, vectors, normals and colour scalars: the active point attributes.
  this->SetInputArrayToProcess(0, 0, 0, vtkDataObject::FIELD_ASSOCIATION_POINTS, vtkDataSetAttributes::SCALARS);
  this->SetInputArrayToProcess(1, 0, 0, vtkDataObject::FIELD_ASSOCIATION_POINTS, vtkDataSetAttributes::VECTORS);
  this->SetInputArrayToProcess(2, 0, 0, vtkDataObject::FIELD_ASSOCIATION_POINTS, vtkDataSetAttributes::NORMALS);
  this->SetInputArrayToProcess(3, 0, 0, vtkDataObject::FIELD_ASSOCIATION_POINTS, vtkDataSetAttributes::SCALARS);
}

DTGlyph::~DTGlyph()
{
  this->SetPointIdsName(nullptr);
}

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

vtkPolyData *
DTGlyph::GetSource(int id)
{
  if (id < 0 || id >= this->GetNumberOfInputConnections(1))
  {
    return nullptr;
  }
  return vtkPolyData::SafeDownCast(this->GetExecutive()->GetInputData(1, id));
}

vtkPolyData *
DTGlyph::GetSource(int id, vtkInformationVector * sourceInfo)
{
  vtkInformation * info = sourceInfo->GetInformationObject(id);
  return (info != nullptr) ? vtkPolyData::SafeDownCast(info->Get(vtkDataObject::DATA_OBJECT())) : nullptr;
}

double
DTGlyph::GetElevationDirectionColorChangeValue(double g, const double p[3])
{
  double       d[3] = { this->DiffVector[0], this->DiffVector[1], this->DiffVector[2] };
  const double norm2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
  double       t = 0.0;
  if (norm2 > 0.0)
  {
    t = (d[0] * p[0] + d[1] * p[1] + d[2] * p[2]) / norm2;
  }
  else
  {
    vtkErrorMacro("Bad vector, using (0,0,1).");
    t = p[2];
  }
  t = std::min(1.0, std::max(0.0, t));
  return (g != 0.0) ? 1.0 + t * this->ElevFactor / g : 1.0;
}

int
DTGlyph::FillInputPortInformation(int port, vtkInformation * info)
{
  if (port == 0)
  {
    info->Set(vtkAlgorithm::INPUT_REQUIRED_DATA_TYPE(), "vtkDataSet");
    return 1;
  }
  if (port == 1)
  {
    info->Set(vtkAlgorithm::INPUT_IS_REPEATABLE(), 1);
    info->Set(vtkAlgorithm::INPUT_IS_OPTIONAL(), 1);
    info->Set(vtkAlgorithm::INPUT_REQUIRED_DATA_TYPE(), "vtkPolyData");
    return 1;
  }
  return 0;
}

int
DTGlyph::RequestUpdateExtent(vtkInformation *, vtkInformationVector ** inputVector, vtkInformationVector * outputVector)
{
  vtkInformation * inInfo = inputVector[0]->GetInformationObject(0);
  vtkInformation * sourceInfo = inputVector[1]->GetInformationObject(0);
  vtkInformation * outInfo = outputVector->GetInformationObject(0);
  if (sourceInfo != nullptr)
  {
    sourceInfo->Set(vtkStreamingDemandDrivenPipeline::UPDATE_PIECE_NUMBER(), 0);
    sourceInfo->Set(vtkStreamingDemandDrivenPipeline::UPDATE_NUMBER_OF_PIECES(), 1);
    sourceInfo->Set(vtkStreamingDemandDrivenPipeline::UPDATE_NUMBER_OF_GHOST_LEVELS(), 0);
  }
  inInfo->Set(vtkStreamingDemandDrivenPipeline::UPDATE_PIECE_NUMBER(),
              outInfo->Get(vtkStreamingDemandDrivenPipeline::UPDATE_PIECE_NUMBER()));
  inInfo->Set(vtkStreamingDemandDrivenPipeline::UPDATE_NUMBER_OF_PIECES(),
              outInfo->Get(vtkStreamingDemandDrivenPipeline::UPDATE_NUMBER_OF_PIECES()));
  inInfo->Set(vtkStreamingDemandDrivenPipeline::UPDATE_NUMBER_OF_GHOST_LEVELS(),
              outInfo->Get(vtkStreamingDemandDrivenPipeline::UPDATE_NUMBER_OF_GHOST_LEVELS()));
  inInfo->Set(vtkStreamingDemandDrivenPipeline::EXACT_EXTENT(), 1);
  return 1;
}

int
DTGlyph::RequestData(vtkInformation *, vtkInformationVector ** inputVector, vtkInformationVector * outputVector)
{
  vtkInformation * inInfo = inputVector[0]->GetInformationObject(0);
  vtkInformation * outInfo = outputVector->GetInformationObject(0);
  vtkDataSet *     input = vtkDataSet::SafeDownCast(inInfo->Get(vtkDataObject::DATA_OBJECT()));
  vtkPolyData *    output = vtkPolyData::SafeDownCast(outInfo->Get(vtkDataObject::DATA_OBJECT()));
  vtkDebugMacro("Generating glyphs");

  vtkPointData * pd = input->GetPointData();
  vtkPointData * outPD = output->GetPointData();
  vtkDataArray * inSScalars = this->GetInputArrayToProcess(0, inputVector);
  vtkDataArray * inVectors = this->GetInputArrayToProcess(1, inputVector);
  vtkDataArray * inNormals = this->GetInputArrayToProcess(2, inputVector);
  vtkDataArray * inCScalars = this->GetInputArrayToProcess(3, inputVector);
  if (inCScalars == nullptr)
  {
    inCScalars = inSScalars;
  }
  // Only full 3x3 tensors are read; anything else counts as no tensors.
  vtkDataArray * inTensors = pd->GetTensors();
  if (inTensors != nullptr && inTensors->GetNumberOfComponents() != 9)
  {
    inTensors = nullptr;
  }
  if (inTensors == nullptr)
  {
    vtkErrorMacro("No tensor data to glyph");
  }

  // VTK 9 marks ghost points with flags in "vtkGhostType" instead of levels; a hidden point is
  // skipped, as VTK's own glyph filters do.
  vtkUnsignedCharArray * ghosts = input->GetPointGhostArray();
  if (ghosts == nullptr)
  {
    vtkDebugMacro("No appropriate ghost levels field available.");
  }

  const vtkIdType numPts = input->GetNumberOfPoints();
  if (numPts < 1)
  {
    vtkDebugMacro("No points to glyph!");
    return 1;
  }
  double den = this->Range[1] - this->Range[0];
  if (den == 0.0)
  {
    den = 1.0;
  }
  vtkDataArray * pointVectors = nullptr;
  if (this->VectorMode == 0 && inVectors != nullptr)
  {
    pointVectors = inVectors;
  }
  else if (this->VectorMode == 1 && inNormals != nullptr)
  {
    pointVectors = inNormals;
  }

  // Index check.
  const bool noIndexData = (this->IndexMode == 1 && inSScalars == nullptr) ||
                           (this->IndexMode == 2 && ((this->VectorMode == 0 && inVectors == nullptr) ||
                                                     (this->VectorMode == 1 && inNormals == nullptr)));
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

  outPD->CopyVectorsOff();
  outPD->CopyNormalsOff();
  outPD->CopyTCoordsOff();

  // Sources.
  const int                  numberOfConnections = inputVector[1]->GetNumberOfInformationObjects();
  std::vector<GlyphSource>   sources;
  vtkSmartPointer<vtkPolyData> defaultSource;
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
  const int  numberOfSources = defaultSource ? std::max(numberOfConnections, 1) : numberOfConnections;
  sources.resize(static_cast<size_t>(tableMode ? 1 : numberOfSources));
  for (int k = 0; k < static_cast<int>(sources.size()); ++k)
  {
    vtkPolyData * source = (k == 0 && defaultSource) ? defaultSource.Get() : this->GetSource(k, inputVector[1]);
    if (source != nullptr)
    {
      sources[static_cast<size_t>(k)].Read(source);
    }
  }

  // Figures of the glyphs: P points and the cells of each kind, the largest over the table in
  // index mode.
  vtkIdType P = 0;
  vtkIdType cellRoom[4] = { 0, 0, 0, 0 }, idRoom[4] = { 0, 0, 0, 0 };
  bool      produceNormals = true;
  for (const GlyphSource & source : sources)
  {
    P = std::max(P, source.numberOfPoints);
    for (int k = 0; k < 4; ++k)
    {
      cellRoom[k] = std::max<vtkIdType>(cellRoom[k], static_cast<vtkIdType>(source.cells.sizes[k].size()));
      idRoom[k] = std::max<vtkIdType>(idRoom[k], static_cast<vtkIdType>(source.cells.ids[k].size()));
    }
    produceNormals = produceNormals && source.data != nullptr && !source.normals.empty();
  }
  vtkDataArray * sourceTCoords = nullptr;
  if (tableMode)
  {
    produceNormals = produceNormals && this->Orient != 1;
    if (sources[0].data != nullptr)
    {
      sourceTCoords = sources[0].data->GetPointData()->GetTCoords();
    }
  }
  const vtkIdType maxOutPts = numPts * P;

  // Allocation.
  vtkNew<vtkPoints> newPts;
  newPts->SetDataTypeToFloat();
  newPts->SetNumberOfPoints(maxOutPts);
  float * outPoints = static_cast<vtkFloatArray *>(newPts->GetData())->GetPointer(0);

  vtkIdType * outIds = nullptr;
  if (this->GeneratePointIds)
  {
    vtkNew<vtkIdTypeArray> pointIds;
    pointIds->SetName(this->PointIdsName);
    pointIds->SetNumberOfValues(maxOutPts);
    outPD->AddArray(pointIds);
    outIds = pointIds->GetPointer(0);
  }

  PointReader points(input);
  TupleReader scaleScalars(inSScalars);
  TupleReader vectors(pointVectors);
  TupleReader tensors(inTensors);

  const bool copyColourScalars = (this->ColorMode == 1 && inCScalars != nullptr);
  vtkSmartPointer<vtkDataArray>  newScalars;
  if (copyColourScalars)
  {
    newScalars = vtk::TakeSmartPointer(inCScalars->NewInstance());
    newScalars->SetNumberOfComponents(inCScalars->GetNumberOfComponents());
    newScalars->SetName(inCScalars->GetName());
  }
  else
  {
    newScalars = vtkSmartPointer<vtkFloatArray>::New();
    if (this->ColorMode == 0 && inSScalars != nullptr)
    {
      newScalars->SetName(this->ScaleMode == 0 ? inSScalars->GetName() : "GlyphColorByScale");
    }
    else if (this->ColorMode == 2 && pointVectors != nullptr)
    {
      newScalars->SetName("GlyphColorByVectorMagnitude");
    }
    else
    {
      newScalars->SetName("GlyphColorByElse");
    }
  }
  newScalars->SetNumberOfTuples(maxOutPts);
  float * colour = copyColourScalars ? nullptr : static_cast<vtkFloatArray *>(newScalars.Get())->GetPointer(0);

  vtkSmartPointer<vtkFloatArray> glyphVectors;
  float *                        outVectors = nullptr;
  if (pointVectors != nullptr)
  {
    glyphVectors = vtkSmartPointer<vtkFloatArray>::New();
    glyphVectors->SetNumberOfComponents(3);
    glyphVectors->SetName("GlyphVector");
    glyphVectors->SetNumberOfTuples(maxOutPts);
    outVectors = glyphVectors->GetPointer(0);
  }
  vtkSmartPointer<vtkFloatArray> newNormals;
  float *                        outNormals = nullptr;
  if (produceNormals)
  {
    newNormals = vtkSmartPointer<vtkFloatArray>::New();
    newNormals->SetNumberOfComponents(3);
    newNormals->SetName("Normals");
    newNormals->SetNumberOfTuples(maxOutPts);
    outNormals = newNormals->GetPointer(0);
  }
  vtkSmartPointer<vtkDataArray> newTCoords;
  if (sourceTCoords != nullptr)
  {
    newTCoords = vtk::TakeSmartPointer(sourceTCoords->NewInstance());
    newTCoords->SetNumberOfComponents(sourceTCoords->GetNumberOfComponents());
    newTCoords->SetName("TCoords");
    newTCoords->SetNumberOfTuples(maxOutPts);
  }

  CellWriter cellWriter;
  for (int k = 0; k < 4; ++k)
  {
    if (cellRoom[k] > 0)
    {
      cellWriter.Reserve(k, numPts * cellRoom[k], numPts * idRoom[k]);
    }
  }

  // The input's attributes go to every vertex of a point's glyph in table mode, but for the
  // active vectors, normals and texture coordinates (the filter makes its own) and the tensors,
  // which the output carries once per input point.
  std::vector<TupleCopier> attributeCopies;
  if (tableMode)
  {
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
      const int attribute = pd->IsArrayAnAttribute(a);
      if (attribute >= 0)
      {
        outPD->SetActiveAttribute(index, attribute);
      }
      attributeCopies.emplace_back(in, out);
    }
  }
  std::vector<TupleCopier> colourCopy, tcoordsCopy;
  if (copyColourScalars)
  {
    colourCopy.emplace_back(inCScalars, newScalars);
  }
  if (newTCoords)
  {
    tcoordsCopy.emplace_back(sourceTCoords, newTCoords);
  }

  // Intervoxel index.
  std::vector<double> intervoxel;
  if (inTensors != nullptr && (this->ColorMode == 13 || this->ElevMode == 7 || this->FilterMode == 6))
  {
    if (this->FilterPlaneWidget == 1)
    {
      std::cout << "Intervoxel calculations started - en pruebas" << std::endl;
      IntervoxelIndex(tensors, numPts, 4, 2, 2, intervoxel);
      std::cout << "Intervoxel calculations ended - en pruebas" << std::endl;
    }
    else
    {
      std::cout << "\nError - The intervoxel Index can only be calculated if the PlaneWidgetFilter is activated"
                << std::endl;
    }
  }
  auto intervoxelAt = [&intervoxel](vtkIdType i) {
    return intervoxel.empty() ? 0.0 : intervoxel[static_cast<size_t>(i)];
  };

  // Settings read once.
  const bool         filterOn = (inTensors != nullptr && this->FilterOnOff == 1);
  const FilterWindow window(this->FilterThresholdValue, this->FilterMarginValue);
  const bool         scaling = (this->Scaling != 0);
  const bool         clamping = (this->Clamping != 0);
  const int          colorMode = this->ColorMode;
  const int          scaleMode = this->ScaleMode;
  // Elevation colouring needs a measure: ElevMode 0 to 5 or 7 (the tensor colour codes only).
  const bool         elevation = (this->elevOnOff == 1 && inTensors != nullptr &&
                          ((this->ElevMode >= 0 && this->ElevMode <= 5) || this->ElevMode == 7));
  const bool         checkVisibility = (typeid(*this) != typeid(DTGlyph)); // only a derived filter drops points
  const unsigned char * ghostFlags = ghosts ? ghosts->GetPointer(0) : nullptr;

  // Elevation position t of every source vertex, fixed for the run.
  std::vector<std::vector<double>> elevationT(sources.size());
  if (elevation)
  {
    bool goodVector = true;
    for (size_t k = 0; k < sources.size(); ++k)
    {
      goodVector = ElevationPositions(this->DiffVector, sources[k].points.data(), sources[k].numberOfPoints,
                                      elevationT[k]);
    }
    if (!goodVector)
    {
      // Said once per run rather than at every vertex: the direction is the same for all.
      vtkErrorMacro("Bad vector, using (0,0,1).");
    }
  }

  // The point loop.
  vtkIdType   o = 0; // output points written so far
  double      t9[9];
  EigenSystem eigen;
  size_t      current = 0;
  for (vtkIdType i = 0; i < numPts; ++i)
  {
    if (i % 10000 == 0)
    {
      this->UpdateProgress(static_cast<double>(i) / numPts);
      if (this->GetAbortExecute())
      {
        break;
      }
    }

    if (inTensors != nullptr)
    {
      tensors.Tuple(i, t9, 9);
      ExtractEigenSystem(this->ExtractionMode, true, t9, eigen);
    }
    if (filterOn)
    {
      bool         known = (this->FilterMode == 6);
      const double measure = known ? intervoxelAt(i) : Invariant(this->FilterMode, eigen.corrected, known);
      if (!known || !window.Passes(measure))
      {
        continue;
      }
    }

    const double s = scaleScalars.Valid() ? scaleScalars.Component(i, 0) : 0.0;
    double       v[3] = { 0.0, 0.0, 0.0 };
    double       vMag = 0.0;
    if (pointVectors != nullptr)
    {
      vectors.Tuple(i, v, 3);
      vMag = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    }
    double scale[3];
    ScaleTriple(scaleMode, scaleScalars.Valid(), s, pointVectors ? v : nullptr, vMag,
                inTensors ? &eigen : nullptr, scale);

    // Source of this point.
    if (!tableMode)
    {
      const double value = (this->IndexMode == 1) ? s : vMag;
      int          index = static_cast<int>(value * numberOfSources / den);
      index = (index < 0) ? 0 : (index >= numberOfSources ? numberOfSources - 1 : index);
      current = static_cast<size_t>(index);
    }
    const GlyphSource & source = sources[current];
    if (source.data == nullptr)
    {
      continue;
    }
    if (ghostFlags != nullptr && (ghostFlags[i] & vtkDataSetAttributes::HIDDENPOINT))
    {
      continue;
    }
    if (checkVisibility && !this->IsPointVisible(input, i))
    {
      continue;
    }
    const vtkIdType numSourcePts = source.numberOfPoints;

    cellWriter.Append(source.cells, o);

    if (scaling)
    {
      ApplyScaleFactor(scaleMode, this->ScaleFactor, clamping, this->Range, scale);
    }

    // Orientation.
    double turn[3][3];
    bool   turned = false;
    if (inTensors != nullptr && this->Orient == 1)
    {
      NegativeScaleWarnings(i, scale);
      EigenFrameTurn(eigen.vectors, scale, turn);
      turned = true;
    }
    else if (pointVectors != nullptr && this->Orient != 1)
    {
      for (vtkIdType j = 0; j < numSourcePts; ++j)
      {
        float * out = outVectors + 3 * (o + j);
        out[0] = static_cast<float>(v[0]);
        out[1] = static_cast<float>(v[1]);
        out[2] = static_cast<float>(v[2]);
      }
      // Code 0 orients by the vector; the other codes (2 "Orient Off") leave the glyph as it is.
      turned = (this->Orient == 0 && VectorTurn(v, turn));
    }
    if (outVectors != nullptr && this->Orient == 1)
    {
      std::fill(outVectors + 3 * o, outVectors + 3 * (o + numSourcePts), 0.0f);
    }

    if (!tcoordsCopy.empty())
    {
      tcoordsCopy[0].CopyRun(o, numSourcePts);
    }

    // Colour.
    if (copyColourScalars)
    {
      colourCopy[0].Replicate(i, o, numSourcePts);
    }
    else
    {
      ColourInputs in;
      in.hasScalar = scaleScalars.Valid();
      in.s = s;
      in.scaleX = scale[0];
      in.hasVector = (pointVectors != nullptr);
      in.vMag = vMag;
      in.eigen = inTensors ? &eigen : nullptr;
      in.intervoxel = intervoxelAt(i);
      bool         elevate = false;
      const double value = ColourValue(colorMode, in, 1e-10, true, elevate);
      double       g = 0.0;
      if (elevate && elevation)
      {
        bool known = true;
        g = (this->ElevMode == 7) ? in.intervoxel : Invariant(this->ElevMode, eigen.corrected, known);
      }
      WriteColour(colour + o, numSourcePts, value, elevate && elevation, elevationT[current], this->ElevFactor, g);
    }

    // Geometry: scaled, turned, translated.
    GlyphTransform transform;
    transform.Set(turned ? turn : nullptr, scale, scaling);
    double x[3];
    points.Get(i, x);
    const double * sp = source.points.data();
    float *        op = outPoints + 3 * o;
    for (vtkIdType j = 0; j < numSourcePts; ++j)
    {
      transform.Point(sp + 3 * j, x, op + 3 * j);
    }
    if (outNormals != nullptr)
    {
      const double * sn = source.normals.data();
      float *        on = outNormals + 3 * o;
      for (vtkIdType j = 0; j < numSourcePts; ++j)
      {
        transform.Normal(sn + 3 * j, on + 3 * j);
      }
    }

    // Attributes.
    for (TupleCopier & copy : attributeCopies)
    {
      copy.Replicate(i, o, numSourcePts);
    }
    if (outIds != nullptr)
    {
      std::fill(outIds + o, outIds + o + numSourcePts, i);
    }
    o += numSourcePts;
  }

  // Finishing: every array is cut to the points written.
  newPts->SetNumberOfPoints(o);
  output->SetPoints(newPts);
  cellWriter.Finish(output);
  for (int a = 0; a < outPD->GetNumberOfArrays(); ++a)
  {
    outPD->GetAbstractArray(a)->SetNumberOfTuples(o);
  }
  newScalars->SetNumberOfTuples(o);
  const int colourIndex = outPD->AddArray(newScalars);
  outPD->SetActiveAttribute(colourIndex, vtkDataSetAttributes::SCALARS);
  if (glyphVectors)
  {
    glyphVectors->SetNumberOfTuples(o);
    outPD->SetVectors(glyphVectors);
  }
  if (newNormals)
  {
    newNormals->SetNumberOfTuples(o);
    outPD->SetNormals(newNormals);
  }
  if (newTCoords)
  {
    newTCoords->SetNumberOfTuples(o);
    outPD->SetTCoords(newTCoords);
  }
  if (inTensors != nullptr)
  {
    outPD->SetTensors(inTensors);
  }
  output->Squeeze();
  return 1;
}

void
DTGlyph::PrintSelf(ostream & os, vtkIndent indent)
{
  this->Superclass::PrintSelf(os, indent);
  os << indent << "Generate Point Ids " << (this->GeneratePointIds ? "On\n" : "Off\n");
  os << indent << "PointIdsName: " << (this->PointIdsName ? this->PointIdsName : "(none)") << "\n";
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
  os << indent << "Scaling: " << (this->Scaling ? "On\n" : "Off\n");
  os << indent << "Scale Mode: " << ScaleModeName(this->ScaleMode) << "\n";
  os << indent << "Scale Factor: " << this->ScaleFactor << "\n";
  os << indent << "Color Mode: " << ColorModeName(this->ColorMode) << "\n";
  os << indent << "Elevation Color Change Mode: " << ElevModeName(this->ElevMode) << "\n";
  os << indent << "Filter Mode: " << FilterModeName(this->FilterMode) << "\n";
  os << indent << "Extraction Mode: " << ExtractionModeName(this->ExtractionMode) << "\n";
  os << indent << "Orient Mode: " << OrientName(this->Orient) << "\n";
  if (this->Orient == 0)
  {
    os << indent << "Vector Mode: " << VectorModeName(this->VectorMode) << "\n";
  }
  os << indent << "Index Mode: " << IndexModeName(this->IndexMode) << "\n";
}
