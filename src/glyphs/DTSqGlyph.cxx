#include "glyphs/DTSqGlyph.h"

#include "GlyphKernel.h"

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
#include <vtkSuperquadricSource.h>
#include <vtkUnsignedCharArray.h>

#include <cstdio>
#include <iostream>
#include <map>
#include <typeinfo>
#include <utility>
#include <vector>

using namespace glyphs_detail;

vtkObjectFactoryNewMacro(DTSqGlyph);

namespace
{
// VTK's smallest roundness: below it the signed powers lose the sign of a zero cosine.
constexpr double MinRoundness = 1e-24;

//! sgn(c) |c|^m.
inline double
SignedPower(double c, double m)
{
  return (c < 0.0) ? -std::pow(-c, m) : std::pow(c, m);
}

//! Unique parameter pairs (cos, sin) of the superquadric's vertices, and which pair each vertex
//! uses. Rows of vertices share their phi, columns their theta, so a glyph needs a few dozen
//! powers instead of several per vertex.
struct ParameterTable
{
  std::vector<double> cosine, sine;     // unique pairs
  std::vector<int>    index;            // per vertex
  std::vector<double> cosPower, sinPower; // per pair, for the current glyph

  void
  Add(double c, double s, std::map<std::pair<long long, long long>, int> & seen)
  {
    // Values recovered from one evaluation in double precision: equal parameters agree far
    // inside 1e-9.
    const std::pair<long long, long long> key(std::llround(c * 1e9), std::llround(s * 1e9));
    auto found = seen.find(key);
    if (found == seen.end())
    {
      found = seen.emplace(key, static_cast<int>(cosine.size())).first;
      cosine.push_back(c);
      sine.push_back(s);
    }
    index.push_back(found->second);
  }
  void
  Power(double m)
  {
    cosPower.resize(cosine.size());
    sinPower.resize(cosine.size());
    for (size_t k = 0; k < cosine.size(); ++k)
    {
      cosPower[k] = SignedPower(cosine[k], m);
      sinPower[k] = SignedPower(sine[k], m);
    }
  }
};

//! The superquadric of a run: VTK's source made once with round parameters (a sphere or a round
//! torus, axis z); the angles of every vertex and of its normal are read back from it, and each
//! glyph's shape is evaluated from them with its own roundness:
//!   ellipsoid  x = d C(phi) C(theta), y = d C(phi) S(theta), z = d S(phi)
//!   toroid     x = d (a + C(phi)) C(theta), ...   (a = 1 / thickness)
//! with C(w) = sgn(cos w) |cos w|^r, S likewise, and normals from the exponents 2 - r.
class SuperquadricTemplate
{
public:
  void
  Build(int thetaResolution, int phiResolution, bool toroidal, double thickness, bool withNormals)
  {
    vtkNew<vtkSuperquadricSource> source;
    source->SetThetaResolution(thetaResolution);
    source->SetPhiResolution(phiResolution);
    source->SetToroidal(toroidal);
    source->SetThickness(thickness);
    source->SetThetaRoundness(1.0);
    source->SetPhiRoundness(1.0);
    source->SetAxisOfSymmetry(2);
    source->SetOutputPointsPrecision(vtkAlgorithm::DOUBLE_PRECISION);
    source->Update();
    vtkPolyData * data = source->GetOutput();

    m_Hole = toroidal ? 1.0 / source->GetThickness() : 0.0;
    m_Size = source->GetSize() / (toroidal ? m_Hole + 1.0 : 1.0);
    m_NumberOfPoints = data->GetNumberOfPoints();
    m_Cells.Read(data);

    std::map<std::pair<long long, long long>, int> seenTheta, seenPhi, seenNormalTheta, seenNormalPhi;
    vtkDataArray *                                 normals = data->GetPointData()->GetNormals();
    m_WithNormals = withNormals && normals != nullptr;
    for (vtkIdType j = 0; j < m_NumberOfPoints; ++j)
    {
      double p[3];
      data->GetPoint(j, p);
      const double rho = std::sqrt(p[0] * p[0] + p[1] * p[1]) / m_Size;
      double       ct = 1.0, st = 0.0;
      if (rho > 1e-12)
      {
        ct = p[0] / (m_Size * rho);
        st = p[1] / (m_Size * rho);
      }
      // Ellipsoid: rho = cos(phi) >= 0; toroid: rho = a + cos(phi).
      const double cp = toroidal ? rho - m_Hole : rho;
      const double sp = p[2] / m_Size;
      m_Theta.Add(ct, st, seenTheta);
      m_Phi.Add(cp, sp, seenPhi);
      if (m_WithNormals)
      {
        double n[3];
        normals->GetTuple(j, n);
        // A round shape's unit normal is (cos phi' cos theta', cos phi' sin theta', sin phi') at
        // angles slightly inside the vertex's own; cos phi' takes the sign along the vertex's
        // radial direction (negative on the inner side of a torus).
        const double radial = n[0] * ct + n[1] * st;
        double       cpn = std::sqrt(n[0] * n[0] + n[1] * n[1]);
        double       ctn = ct, stn = st;
        if (cpn > 1e-12)
        {
          ctn = n[0] / cpn;
          stn = n[1] / cpn;
          if (radial < 0.0)
          {
            cpn = -cpn;
            ctn = -ctn;
            stn = -stn;
          }
        }
        m_NormalTheta.Add(ctn, stn, seenNormalTheta);
        m_NormalPhi.Add(cpn, n[2], seenNormalPhi);
      }
    }
    m_Points.resize(static_cast<size_t>(3 * m_NumberOfPoints));
    m_Normals.resize(m_WithNormals ? static_cast<size_t>(3 * m_NumberOfPoints) : 0);
  }

  //! Points (and normals) of one glyph in its own coordinates, with the axis of symmetry along
  //! x (axis 0) or z (axis 2).
  void
  Shape(double thetaRoundness, double phiRoundness, int axis)
  {
    const double alpha = std::max(thetaRoundness, MinRoundness);
    const double beta = std::max(phiRoundness, MinRoundness);
    if (alpha == m_Alpha && beta == m_Beta && axis == m_Axis)
    {
      return; // the last glyph's shape (a null tensor outside the body repeats a lot)
    }
    m_Alpha = alpha;
    m_Beta = beta;
    m_Axis = axis;
    m_Theta.Power(alpha);
    m_Phi.Power(beta);
    // For axis x the source's axes x, y, z become y, z, x: a cyclic turn, a rotation, so the
    // strips keep their facing.
    const int ix = (axis == 0) ? 1 : 0, iy = (axis == 0) ? 2 : 1, iz = (axis == 0) ? 0 : 2;
    for (vtkIdType j = 0; j < m_NumberOfPoints; ++j)
    {
      const int    t = m_Theta.index[static_cast<size_t>(j)];
      const int    f = m_Phi.index[static_cast<size_t>(j)];
      const double ring = m_Size * (m_Hole + m_Phi.cosPower[static_cast<size_t>(f)]);
      double *     out = m_Points.data() + 3 * j;
      out[ix] = ring * m_Theta.cosPower[static_cast<size_t>(t)];
      out[iy] = ring * m_Theta.sinPower[static_cast<size_t>(t)];
      out[iz] = m_Size * m_Phi.sinPower[static_cast<size_t>(f)];
    }
    if (m_WithNormals)
    {
      m_NormalTheta.Power(2.0 - alpha);
      m_NormalPhi.Power(2.0 - beta);
      for (vtkIdType j = 0; j < m_NumberOfPoints; ++j)
      {
        const int    t = m_NormalTheta.index[static_cast<size_t>(j)];
        const int    f = m_NormalPhi.index[static_cast<size_t>(j)];
        const double ring = m_NormalPhi.cosPower[static_cast<size_t>(f)];
        double       n[3];
        n[ix] = ring * m_NormalTheta.cosPower[static_cast<size_t>(t)];
        n[iy] = ring * m_NormalTheta.sinPower[static_cast<size_t>(t)];
        n[iz] = m_NormalPhi.sinPower[static_cast<size_t>(f)];
        const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        double *     out = m_Normals.data() + 3 * j;
        for (int k = 0; k < 3; ++k)
        {
          out[k] = (length > 0.0) ? n[k] / length : n[k];
        }
      }
    }
  }

  vtkIdType
  NumberOfPoints() const
  {
    return m_NumberOfPoints;
  }
  const CellTopology &
  Cells() const
  {
    return m_Cells;
  }
  bool
  HasNormals() const
  {
    return m_WithNormals;
  }
  const double *
  Points() const
  {
    return m_Points.data();
  }
  const double *
  Normals() const
  {
    return m_Normals.data();
  }

private:
  bool                m_WithNormals = false;
  double              m_Alpha = -1.0, m_Beta = -1.0; // roundness of the points held
  int                 m_Axis = -1;
  double              m_Hole = 0.0;
  double              m_Size = 0.5;
  vtkIdType           m_NumberOfPoints = 0;
  CellTopology        m_Cells;
  ParameterTable      m_Theta, m_Phi, m_NormalTheta, m_NormalPhi;
  std::vector<double> m_Points, m_Normals;
};

const char *
ColorModeName(int mode)
{
  static const char * names[] = { "ColorByScale",
                                  "Color By Scalar",
                                  "Color By Vector",
                                  "Color By Fractional Anisotropy",
                                  "Color By Relative Anisotropy",
                                  "Color By Cl",
                                  "Color By Cp",
                                  "Color By Cs",
                                  "Color By Trace",
                                  "Color By Lambda0",
                                  "Color By Lambda1",
                                  "Color By Lambda2",
                                  "Color By Orientation",
                                  "Color By Intervoxel Index" };
  return (mode >= 0 && mode <= 13) ? names[mode] : "Color By Scale";
}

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
      return "Scale By Tensor Data - FA, Mode and eigenvalues";
    default:
      return "Data Scaling Off";
  }
}

const char *
ElevModeName(int mode)
{
  static const char * names[] = { "Elevation Direction Color Change Type To Fractional Anisotropy",
                                  "Elevation Direction Color Change Type To Relative Anisotropy",
                                  "Elevation Direction Color Change Type To Trace",
                                  "Elevation Direction Color Change Type To Cl",
                                  "Elevation Direction Color Change Type To Cp",
                                  "Elevation Direction Color Change Type To Cs",
                                  "Elevation Direction Color Change Type To Intervoxel Index" };
  return (mode >= 0 && mode <= 6) ? names[mode] : "Elevation Direction Color Change Type To Mean Diffusivity";
}

const char *
FilterModeName(int mode)
{
  static const char * names[] = { "Filter By Fractional Anisotropy",
                                  "Filter By RelativeAnisotropy",
                                  "Filter By Trace",
                                  "Filter By Cl",
                                  "Filter By Cp",
                                  "Filter By Cs",
                                  "Filter By Intervoxel Index" };
  return (mode >= 0 && mode <= 6) ? names[mode] : "Filter By Mean Diffusivity";
}
} // namespace

DTSqGlyph::DTSqGlyph()
{
  this->SetNumberOfInputPorts(2);
  this->SetPointIdsName("InputPointIds");
  this->SetInputArrayToProcess(0, 0, 0, vtkDataObject::FIELD_ASSOCIATION_POINTS, vtkDataSetAttributes::SCALARS);
  this->SetInputArrayToProcess(1, 0, 0, vtkDataObject::FIELD_ASSOCIATION_POINTS, vtkDataSetAttributes::VECTORS);
  this->SetInputArrayToProcess(2, 0, 0, vtkDataObject::FIELD_ASSOCIATION_POINTS, vtkDataSetAttributes::NORMALS);
  this->SetInputArrayToProcess(3, 0, 0, vtkDataObject::FIELD_ASSOCIATION_POINTS, vtkDataSetAttributes::SCALARS);
}

DTSqGlyph::~DTSqGlyph()
{
  this->SetPointIdsName(nullptr);
}

void
DTSqGlyph::Roundness(const double l[3], double gamma, double & theta, double & phi, int & axis)
{
  const double cl = DTMath::LinearMeasure(l);
  const double cp = DTMath::PlanarMeasure(l);
  // Unsorted triples (extraction mode 1) can push a measure above 1; a negative base has no
  // real power.
  auto power = [gamma](double base) { return std::pow(std::max(0.0, base), gamma); };
  if (cl > cp)
  {
    theta = power(1.0 - cp);
    phi = power(1.0 - cl);
    axis = 0;
  }
  else
  {
    theta = power(1.0 - cl);
    phi = power(1.0 - cp);
    axis = 2;
  }
}

double
DTSqGlyph::GetElevationDirectionColorChangeValue(double g, const double p[3])
{
  const double * d = this->DiffVector;
  const double   norm2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
  double         t = 0.0;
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
DTSqGlyph::FillInputPortInformation(int port, vtkInformation * info)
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
DTSqGlyph::RequestUpdateExtent(vtkInformation *, vtkInformationVector ** inputVector,
                               vtkInformationVector * outputVector)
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
DTSqGlyph::RequestData(vtkInformation *, vtkInformationVector ** inputVector, vtkInformationVector * outputVector)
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
  vtkDataArray * inTensors = pd->GetTensors();
  if (inTensors != nullptr && inTensors->GetNumberOfComponents() != 9)
  {
    inTensors = nullptr;
  }
  if (inTensors == nullptr)
  {
    // Without eigenvalues the glyph keeps the round shape (a sphere or a round torus).
    vtkErrorMacro("No tensor data to glyph");
  }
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
  vtkDataArray * pointVectors = nullptr;
  if (this->VectorMode == 0 && inVectors != nullptr)
  {
    pointVectors = inVectors;
  }
  else if (this->VectorMode == 1 && inNormals != nullptr)
  {
    pointVectors = inNormals;
  }

  // The superquadric of the run.
  const bool           produceNormals = (this->Orient != 1);
  SuperquadricTemplate shape;
  shape.Build(this->ThetaResolution, this->PhiResolution, this->SuperquadricShapeType != 0,
              this->SuperquadricToroidalThickness, produceNormals);
  const vtkIdType P = shape.NumberOfPoints();
  const vtkIdType maxOutPts = numPts * P;

  vtkNew<vtkPoints> newPts;
  newPts->SetDataTypeToFloat();
  newPts->SetNumberOfPoints(maxOutPts);
  float * outPoints = static_cast<vtkFloatArray *>(newPts->GetData())->GetPointer(0);

  CellWriter cellWriter;
  for (int k = 0; k < 4; ++k)
  {
    const CellTopology & cells = shape.Cells();
    if (!cells.sizes[k].empty())
    {
      cellWriter.Reserve(k, numPts * static_cast<vtkIdType>(cells.sizes[k].size()),
                         numPts * static_cast<vtkIdType>(cells.ids[k].size()));
    }
  }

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

  const bool                    copyColourScalars = (this->ColorMode == 1 && inCScalars != nullptr);
  vtkSmartPointer<vtkDataArray> newScalars;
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
  std::vector<TupleCopier> colourCopy;
  if (copyColourScalars)
  {
    colourCopy.emplace_back(inCScalars, newScalars);
  }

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
  if (shape.HasNormals())
  {
    newNormals = vtkSmartPointer<vtkFloatArray>::New();
    newNormals->SetNumberOfComponents(3);
    newNormals->SetName("Normals");
    newNormals->SetNumberOfTuples(maxOutPts);
    outNormals = newNormals->GetPointer(0);
  }

  std::vector<double> intervoxel;
  if (inTensors != nullptr && (this->ColorMode == 13 || this->ElevMode == 6 || this->FilterMode == 6))
  {
    if (this->FilterPlaneWidget == 1)
    {
      std::cout << "Intervoxel calculations started - en pruebas" << std::endl;
      IntervoxelIndex(tensors, numPts, 9, 3, 3, intervoxel);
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

  const bool            filterOn = (inTensors != nullptr && this->FilterOnOff == 1);
  const FilterWindow    window(this->FilterThresholdValue, this->FilterMarginValue);
  const bool            scaling = (this->Scaling != 0);
  const bool            clamping = (this->Clamping != 0);
  const bool            elevation = (this->elevOnOff == 1 && inTensors != nullptr && this->ElevMode >= 0 &&
                          this->ElevMode <= 6);
  const bool            checkVisibility = (typeid(*this) != typeid(DTSqGlyph));
  const unsigned char * ghostFlags = ghosts ? ghosts->GetPointer(0) : nullptr;
  std::vector<double>   elevationT;
  if (elevation)
  {
    const double * d = this->DiffVector;
    if (!(d[0] * d[0] + d[1] * d[1] + d[2] * d[2] > 0.0))
    {
      // Said once per run rather than at every vertex: the direction is the same for all.
      vtkErrorMacro("Bad vector, using (0,0,1).");
    }
  }

  vtkIdType   o = 0;
  double      t9[9];
  EigenSystem eigen;
  // Without tensors every glyph keeps the round shape, made once.
  shape.Shape(1.0, 1.0, 2);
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
      ExtractEigenSystem(this->ExtractionMode, false, t9, eigen);
    }
    if (filterOn)
    {
      bool         known = (this->FilterMode == 6);
      const double measure = known ? intervoxelAt(i) : Invariant(this->FilterMode, eigen.values, known);
      if (!known || !window.Passes(measure))
      {
        continue;
      }
    }
    if (ghostFlags != nullptr && (ghostFlags[i] & vtkDataSetAttributes::HIDDENPOINT))
    {
      continue;
    }
    if (checkVisibility && !this->IsPointVisible(input, i))
    {
      continue;
    }

    if (inTensors != nullptr)
    {
      double thetaRoundness = 1.0, phiRoundness = 1.0;
      int    axis = 2;
      Roundness(eigen.corrected, this->Gamma, thetaRoundness, phiRoundness, axis);
      shape.Shape(thetaRoundness, phiRoundness, axis);
    }
    cellWriter.Append(shape.Cells(), o);

    const double s = scaleScalars.Valid() ? scaleScalars.Component(i, 0) : 0.0;
    double       v[3] = { 0.0, 0.0, 0.0 };
    double       vMag = 0.0;
    if (pointVectors != nullptr)
    {
      vectors.Tuple(i, v, 3);
      vMag = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    }
    double scale[3];
    ScaleTriple(this->ScaleMode, scaleScalars.Valid(), s, pointVectors ? v : nullptr, vMag,
                inTensors ? &eigen : nullptr, scale);
    if (scaling)
    {
      ApplyScaleFactor(this->ScaleMode, this->ScaleFactor, clamping, this->Range, scale);
    }

    double turn[3][3];
    bool   turned = false;
    if (inTensors != nullptr && this->Orient == 1)
    {
      static const char * formats[3] = { "%i WARNING scalex:%f NEG\n", "%i WARNING scaley:%f NEG\n",
                                          "%i WARNING scalez:%f NEG\n" };
      for (int k = 0; k < 3; ++k)
      {
        if (scale[k] < 0.0)
        {
          std::printf(formats[k], static_cast<int>(i), scale[k]);
        }
      }
      EigenFrameTurn(eigen.vectors, scale, turn);
      turned = true;
    }
    else if (pointVectors != nullptr && this->Orient != 1)
    {
      for (vtkIdType j = 0; j < P; ++j)
      {
        float * out = outVectors + 3 * (o + j);
        out[0] = static_cast<float>(v[0]);
        out[1] = static_cast<float>(v[1]);
        out[2] = static_cast<float>(v[2]);
      }
      turned = (this->Orient == 0 && VectorTurn(v, turn));
    }
    if (outVectors != nullptr && this->Orient == 1)
    {
      std::fill(outVectors + 3 * o, outVectors + 3 * (o + P), 0.0f);
    }

    if (copyColourScalars)
    {
      colourCopy[0].Replicate(i, o, P);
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
      const double value = ColourValue(this->ColorMode, in, 1e-4, false, elevate);
      double       g = 0.0;
      if (elevate && elevation)
      {
        bool known = true;
        g = (this->ElevMode == 6) ? in.intervoxel : Invariant(this->ElevMode, eigen.corrected, known);
        // The superquadric changes with every point, so its elevation positions do too.
        ElevationPositions(this->DiffVector, shape.Points(), P, elevationT);
      }
      WriteColour(colour + o, P, value, elevate && elevation, elevationT, this->ElevFactor, g);
    }

    GlyphTransform transform;
    transform.Set(turned ? turn : nullptr, scale, scaling);
    double x[3];
    points.Get(i, x);
    const double * sp = shape.Points();
    float *        op = outPoints + 3 * o;
    for (vtkIdType j = 0; j < P; ++j)
    {
      transform.Point(sp + 3 * j, x, op + 3 * j);
    }
    if (outNormals != nullptr)
    {
      const double * sn = shape.Normals();
      float *        on = outNormals + 3 * o;
      for (vtkIdType j = 0; j < P; ++j)
      {
        transform.Normal(sn + 3 * j, on + 3 * j);
      }
    }
    if (outIds != nullptr)
    {
      std::fill(outIds + o, outIds + o + P, i);
    }
    o += P;
  }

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
  if (inTensors != nullptr)
  {
    outPD->SetTensors(inTensors);
  }
  output->Squeeze();
  return 1;
}

void
DTSqGlyph::PrintSelf(ostream & os, vtkIndent indent)
{
  this->Superclass::PrintSelf(os, indent);
  os << indent << "Generate Point Ids " << (this->GeneratePointIds ? "On\n" : "Off\n");
  os << indent << "PointIdsName: " << (this->PointIdsName ? this->PointIdsName : "(none)") << "\n";
  os << indent << "Scaling: " << (this->Scaling ? "On\n" : "Off\n");
  os << indent << "Scale Mode: " << ScaleModeName(this->ScaleMode) << "\n";
  os << indent << "Scale Factor: " << this->ScaleFactor << "\n";
  os << indent << "Color Mode: " << ColorModeName(this->ColorMode) << "\n";
  os << indent << "Elevation Color Change Mode: " << ElevModeName(this->ElevMode) << "\n";
  os << indent << "Filter Mode: " << FilterModeName(this->FilterMode) << "\n";
  os << indent << "Extraction Mode: "
     << (this->ExtractionMode == 0   ? "Eigenvectors/values calculated by Teem Library method"
         : this->ExtractionMode == 1 ? "Eigenvectors/values calculated by norm"
                                     : "Eigenvectors/values calculated by Jacobi method")
     << "\n";
  os << indent << "Orient Mode: "
     << (this->Orient == 0 ? "Orient By Vector Data" : this->Orient == 1 ? "Orient By Eigenvector" : "Orient Off")
     << "\n";
  if (this->Orient == 0)
  {
    os << indent << "Vector Mode: "
       << (this->VectorMode == 0 ? "Use Vector" : this->VectorMode == 1 ? "Use Normal" : "Vector Rotation Off")
       << "\n";
  }
  os << indent << "Index Mode: "
     << (this->IndexMode == 1 ? "Index by scalar value" : this->IndexMode == 2 ? "Index by vector value" : "Indexing off")
     << "\n";
}
