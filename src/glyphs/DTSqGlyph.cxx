#include "glyphs/DTSqGlyph.h"

#include "GlyphPass.h"

#include <vtkCellArray.h>
#include <vtkDataSet.h>
#include <vtkObjectFactory.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkSuperquadricSource.h>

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
  std::vector<double> cosine, sine;       // unique pairs
  std::vector<int>    index;              // per vertex
  std::vector<double> cosPower, sinPower; // per pair, for the current glyph

  void
  Add(double c, double s, std::map<std::pair<long long, long long>, int> & seen)
  {
    // Values recovered from one evaluation in double precision: equal parameters agree far
    // inside 1e-9.
    const std::pair<long long, long long> key(std::llround(c * 1e9), std::llround(s * 1e9));
    auto                                  found = seen.find(key);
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

DTSqGlyph::DTSqGlyph() = default;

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

namespace
{
//! The glyph geometry of DTSqGlyph: the run's superquadric, reshaped by every point's tensor.
class SuperquadricGlyphs
{
public:
  static constexpr bool      AsExtracted = true;
  static constexpr double    NoData = 1e-4;
  static constexpr int       IntervoxelElevMode = 6;
  static constexpr vtkIdType IntervoxelPoints = 9;
  static constexpr vtkIdType IntervoxelBack = 3;
  static constexpr vtkIdType IntervoxelAhead = 3;

  SuperquadricGlyphs(int    thetaResolution,
                     int    phiResolution,
                     bool   toroidal,
                     double thickness,
                     bool   withNormals,
                     double gamma)
      : m_Gamma(gamma)
  {
    m_Shape.Build(thetaResolution, phiResolution, toroidal, thickness, withNormals);
    // Without tensors every glyph keeps the round shape (a sphere or a round torus), made once.
    m_Shape.Shape(1.0, 1.0, 2);
  }

  vtkIdType
  MaxPoints() const
  {
    return m_Shape.NumberOfPoints();
  }
  vtkIdType
  CellRoom(int k) const
  {
    return static_cast<vtkIdType>(m_Shape.Cells().sizes[k].size());
  }
  vtkIdType
  IdRoom(int k) const
  {
    return static_cast<vtkIdType>(m_Shape.Cells().ids[k].size());
  }
  bool
  HasNormals() const
  {
    return m_Shape.HasNormals();
  }
  void
  AddArrays(vtkPointData *, vtkIdType)
  {}
  bool
  Select(vtkIdType, double, double)
  {
    return true;
  }
  void
  Shape(const EigenSystem * eigen)
  {
    if (eigen != nullptr)
    {
      double thetaRoundness = 1.0, phiRoundness = 1.0;
      int    axis = 2;
      DTSqGlyph::Roundness(eigen->corrected, m_Gamma, thetaRoundness, phiRoundness, axis);
      m_Shape.Shape(thetaRoundness, phiRoundness, axis);
    }
  }
  vtkIdType
  NumberOfPoints() const
  {
    return m_Shape.NumberOfPoints();
  }
  const CellTopology &
  Cells() const
  {
    return m_Shape.Cells();
  }
  const double *
  Points() const
  {
    return m_Shape.Points();
  }
  const double *
  Normals() const
  {
    return m_Shape.Normals();
  }
  void
  PrepareElevation(const double *)
  {}
  //! The superquadric changes with every point, so its elevation positions do too.
  const std::vector<double> &
  ElevationPositions(const double d[3])
  {
    glyphs_detail::ElevationPositions(d, m_Shape.Points(), m_Shape.NumberOfPoints(), m_ElevationT);
    return m_ElevationT;
  }
  void
  CopyAttributes(vtkIdType, vtkIdType, vtkIdType)
  {}
  void
  Finish(vtkPointData *, vtkIdType)
  {}

private:
  SuperquadricTemplate m_Shape;
  double               m_Gamma;
  std::vector<double>  m_ElevationT;
};
} // namespace

int
DTSqGlyph::RequestData(vtkInformation *, vtkInformationVector ** inputVector, vtkInformationVector * outputVector)
{
  GlyphInputs in;
  if (!this->ReadInputs(inputVector, outputVector, in))
  {
    return 1;
  }
  SuperquadricGlyphs glyphs(this->ThetaResolution,
                            this->PhiResolution,
                            this->SuperquadricShapeType != 0,
                            this->SuperquadricToroidalThickness,
                            this->Orient != 1,
                            this->Gamma);
  // Only a derived filter drops points through IsPointVisible.
  this->WriteGlyphs(glyphs, in, typeid(*this) != typeid(DTSqGlyph));
  return 1;
}

void
DTSqGlyph::PrintSelf(ostream & os, vtkIndent indent)
{
  this->Superclass::PrintSelf(os, indent);
  this->PrintPointIds(os, indent);
  this->PrintOptions(os,
                     indent,
                     "Scale By Tensor Data - FA, Mode and eigenvalues",
                     ColorModeName(this->ColorMode),
                     ElevModeName(this->ElevMode),
                     FilterModeName(this->FilterMode));
}
