#include "segmentation/vtkPlantillaAjustada.h"

#include "KidneyFiles.h"
#include "segmentation/SegmentationError.h"

#include <vtkCellArray.h>
#include <vtkCurvatures.h>
#include <vtkDataArray.h>
#include <vtkDoubleArray.h>
#include <vtkFloatArray.h>
#include <vtkIntArray.h>
#include <vtkMatrix4x4.h>
#include <vtkObjectFactory.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkPolyDataReader.h>
#include <vtkSmartPointer.h>
#include <vtkStructuredPoints.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

vtkStandardNewMacro(vtkPlantillaAjustada);

namespace
{
// Single-precision 2 pi and pi, used in double arithmetic: the angles of the template are stored
// as floats, and the sector tests compare against these.
constexpr double DosPiF = 6.2831854820251465;
constexpr double PiF = 3.1415927410125732;

struct Vec3
{
  double x, y, z;
};

double
Dot(const Vec3 & a, const Vec3 & b)
{
  return a.x * b.x + a.y * b.y + a.z * b.z;
}

//! Centre of a slice's four section points and the radius of its contour at every sample angle:
//! a quarter ellipse in every sector between two marked directions, whose semi-axes are the
//! distances of the sector's two points. Throws when two points share a direction from the centre
//! or one lies on it (`rodaja` names the slice).
Vec3
RadiosContorno(const std::array<Vec3, 4> & Q,
               const Vec3 &                u,
               const Vec3 &                v,
               const std::vector<float> &  theta,
               std::vector<float> &        r,
               int                         rodaja,
               const char *                where)
{
  const int N = static_cast<int>(theta.size());
  // 5.3 Centre.
  const Vec3 c{ (Q[0].x + Q[1].x + Q[2].x + Q[3].x) * 0.25,
                (Q[0].y + Q[1].y + Q[2].y + Q[3].y) * 0.25,
                (Q[0].z + Q[1].z + Q[2].z + Q[3].z) * 0.25 };
  // 5.4-5.5 Directions and squared distances of the four points, sorted by angle.
  double alfa[5], lambda[5];
  for (int k = 0; k < 4; ++k)
  {
    const Vec3 d{ Q[k].x - c.x, Q[k].y - c.y, Q[k].z - c.z };
    lambda[k] = Dot(d, d);
    alfa[k] = std::atan2(Dot(d, v), Dot(d, u));
    if (alfa[k] < 0)
      alfa[k] += DosPiF;
  }
  for (int i = 0; i < 3; ++i)
    for (int k = i + 1; k < 4; ++k)
      if (alfa[i] > alfa[k])
      {
        std::swap(alfa[i], alfa[k]);
        std::swap(lambda[i], lambda[k]);
      }
  alfa[4] = alfa[0] + DosPiF;
  lambda[4] = lambda[0];
  for (int k = 0; k < 4; ++k)
    if (!(alfa[k + 1] - alfa[k] > 0) || !(lambda[k] > 0))
      ThrowSegmentationError(where,
                             "Slice " + std::to_string(rodaja) +
                               " of the kidney template has two section points in the same direction "
                               "from its centre, or a point on the centre; the marking cannot be used.");

  // 5.6 Contour radius: a quarter ellipse in every sector between two marked directions.
  for (int i = 0; i < N; ++i)
  {
    int    m = 0;
    double best = std::numeric_limits<double>::infinity();
    for (int k = 0; k < 4; ++k)
    {
      double delta = theta[i] - alfa[k];
      if (delta > DosPiF)
        delta -= DosPiF;
      if (delta < 0)
        delta += DosPiF;
      if (delta < best)
      {
        best = delta;
        m = k;
      }
    }
    const double phi = PiF * best / (2.0 * std::fabs(alfa[m + 1] - alfa[m]));
    const double sn = std::sin(phi), cs = std::cos(phi);
    r[i] = static_cast<float>(std::sqrt(lambda[m] * lambda[m + 1] / (lambda[m] * sn * sn + lambda[m + 1] * cs * cs)));
  }
  return c;
}

//! Lengths of the closed polygon through the contour samples: l[i] from sample i - 1 to i, l[0]
//! the closing segment; returns their single-precision sum.
float
LongitudesArco(const Vec3 &               c,
               const Vec3 &               u,
               const Vec3 &               v,
               const std::vector<float> & theta,
               const std::vector<float> & r,
               std::vector<float> &       l)
{
  const int N = static_cast<int>(theta.size());
  auto      punto = [&](int i) {
    const double ct = std::cos(static_cast<double>(theta[i])), st = std::sin(static_cast<double>(theta[i]));
    return Vec3{ c.x + r[i] * (ct * u.x + st * v.x),
                 c.y + r[i] * (ct * u.y + st * v.y),
                 c.z + r[i] * (ct * u.z + st * v.z) };
  };
  auto distancia = [](const Vec3 & a, const Vec3 & b) {
    const Vec3 d{ a.x - b.x, a.y - b.y, a.z - b.z };
    return static_cast<float>(std::sqrt(Dot(d, d)));
  };
  Vec3 previo = punto(0);
  for (int i = 1; i < N; ++i)
  {
    const Vec3 actual = punto(i);
    l[i] = distancia(actual, previo);
    previo = actual;
  }
  l[0] = distancia(punto(N - 1), punto(0));
  float L = 0;
  for (int i = 1; i < N; ++i)
    L += l[i];
  L += l[0];
  return L;
}

//! J rays at equal arc length along the contour, written as (angle, radius) pairs from `par` on,
//! `zancada` floats apart.
void
ColocaRayos(const std::vector<float> & theta,
            const std::vector<float> & r,
            const std::vector<float> & l,
            float                      L,
            int                        J,
            float *                    par,
            int                        zancada)
{
  const int N = static_cast<int>(theta.size());
  auto      guarda = [&](int rayo, int i) {
    par[static_cast<std::size_t>(zancada) * rayo] = theta[i];
    par[static_cast<std::size_t>(zancada) * rayo + 1] = r[i];
  };
  const float mu = L / static_cast<float>(J);
  float       acc = 0;
  int         q = 0, ultimo = -1;
  for (int i = 0; i < N; ++i)
  {
    acc += l[i];
    if (acc > mu)
    {
      if (q < J)
      {
        guarda(q, i);
        ultimo = i;
      }
      acc -= mu;
      ++q;
    }
  }
  // A contour so uneven that fewer than J - 1 rays were placed: the remaining rays share the
  // samples left after the last placed one, so every ray has a value and the angles still rise.
  for (int rayo = q; rayo < J - 1; ++rayo)
  {
    const double paso_i = static_cast<double>(N - 1 - ultimo) / (J - q);
    guarda(rayo, ultimo + static_cast<int>(std::lround((rayo - q + 1) * paso_i)));
  }
  guarda(J - 1, N - 1);
}

//! The shape arrays of a surface, one value per point.
struct MedidasForma
{
  vtkSmartPointer<vtkDoubleArray> G, H;         //!< Gaussian and mean curvature
  vtkSmartPointer<vtkFloatArray>  forma, curva; //!< shape index and curvedness
};

//! Gaussian and mean curvature of the surface by the toolkit's curvature filter at its defaults,
//! and from them the shape index (0 where it is not a number) and the curvedness value.
MedidasForma
CalculaMedidasForma(vtkPolyData * superficie)
{
  // 4. Gaussian and mean curvature of the surface.
  auto curvatura = [&](int tipo) {
    auto filtro = vtkSmartPointer<vtkCurvatures>::New();
    filtro->SetInputData(superficie);
    filtro->SetCurvatureType(tipo);
    filtro->Update();
    auto copia = vtkSmartPointer<vtkDoubleArray>::New();
    copia->DeepCopy(filtro->GetOutput()->GetPointData()->GetScalars());
    return copia;
  };
  auto G = curvatura(VTK_CURVATURE_GAUSS);
  auto H = curvatura(VTK_CURVATURE_MEAN);
  // 5-6. Shape index and curvedness from the two curvatures.
  const vtkIdType n = G->GetNumberOfTuples();
  G->SetName("CurvGauss");
  H->SetName("CurvMedia");
  auto forma = vtkSmartPointer<vtkFloatArray>::New();
  forma->SetName("IndForma");
  forma->SetNumberOfTuples(n);
  auto curva = vtkSmartPointer<vtkFloatArray>::New();
  curva->SetName("IndCurva");
  curva->SetNumberOfTuples(n);
  for (vtkIdType i = 0; i < n; ++i)
  {
    const double g = G->GetValue(i), h = H->GetValue(i);
    curva->SetValue(i, static_cast<float>(2.0 * h - g));
    float f = static_cast<float>(2.0 * std::atan(-h / std::sqrt(h * h - g)) / PiF);
    if (std::isnan(f))
      f = 0;
    forma->SetValue(i, f);
  }
  return { G, H, forma, curva };
}

//! The twelve marked points; throws when one is not a finite position.
std::array<Vec3, 12>
PuntosMarcados(vtkPolyData * marcas, const char * where)
{
  std::array<Vec3, 12> p;
  for (int k = 0; k < 12; ++k)
  {
    double q[3];
    marcas->GetPoint(k, q);
    if (!std::isfinite(q[0]) || !std::isfinite(q[1]) || !std::isfinite(q[2]))
      ThrowSegmentationError(where, "Marked point " + std::to_string(k) + " is not a finite position.");
    p[k] = { q[0], q[1], q[2] };
  }
  return p;
}

//! The four section points of slice s (s < nA towards end A, beyond towards end B; s = 0 the
//! central section), slices `pasoRodajas` slice thicknesses `slth` apart: moved from the central section towards (and
//! beyond) the end section, linearly along the slice axis and with the square of t across it.
std::array<Vec3, 4>
PuntosRodaja(const std::array<Vec3, 12> & p, int s, int nA, float slth, int pasoRodajas, double xc, const double lim[6])
{
  std::array<Vec3, 4> Q = { p[0], p[1], p[2], p[3] };
  if (s > 0)
  {
    double t;
    int    base;
    if (s < nA)
    {
      t = static_cast<double>(slth) * s * pasoRodajas / (xc - lim[0]);
      base = 4;
    }
    else
    {
      t = static_cast<double>(slth) * (s - nA + 1) * pasoRodajas / (lim[1] - xc);
      base = 8;
    }
    for (int k = 0; k < 4; ++k)
    {
      const Vec3 & R = p[base + k];
      Q[k].x += (R.x - Q[k].x) * t;
      Q[k].y += (R.y - Q[k].y) * t * t;
      Q[k].z += (R.z - Q[k].z) * t * t;
    }
  }
  return Q;
}
} // namespace

vtkPlantillaAjustada::vtkPlantillaAjustada()
{
  this->Modelo = vtkPolyData::New();
  this->SetFichModelo("Rinon.vtk");
}

vtkPlantillaAjustada::~vtkPlantillaAjustada()
{
  for (vtkObjectBase * o : std::initializer_list<vtkObjectBase *>{
         this->Centro, this->Param, this->Plano, this->MascaraElipsoide, this->Modelo })
    if (o)
      o->Delete();
  this->SetFichModelo(nullptr);
}

void
vtkPlantillaAjustada::PrintSelf(ostream &, vtkIndent)
{
  // The template has never printed anything, not even its base part.
}

void
vtkPlantillaAjustada::SetMax(double * values)
{
  if (!std::equal(values, values + 4, this->Max))
  {
    std::copy(values, values + 4, this->Max);
    this->Modified();
  }
}

void
vtkPlantillaAjustada::SetMin(double * values)
{
  if (!std::equal(values, values + 4, this->Min))
  {
    std::copy(values, values + 4, this->Min);
    this->Modified();
  }
}

void
vtkPlantillaAjustada::IntroducePlano(vtkMatrix4x4 * plano)
{
  auto * copia = vtkMatrix4x4::New();
  copia->DeepCopy(plano);
  copia->Modified();
  if (this->Plano)
    this->Plano->Delete();
  this->Plano = copia;
}

void
vtkPlantillaAjustada::EstableceMascaraElipsoide(vtkIntArray * mascara)
{
  auto * copia = vtkIntArray::New();
  if (mascara)
    copia->DeepCopy(mascara);
  if (this->MascaraElipsoide)
    this->MascaraElipsoide->Delete();
  this->MascaraElipsoide = copia;
}

void
vtkPlantillaAjustada::ObtieneParametros(vtkPolyData * marcas)
{
  const char * where = "vtkPlantillaAjustada";
  if (!this->Plano)
    ThrowSegmentationError(where, "The kidney template has no section plane.");
  const vtkIdType n = marcas && marcas->GetPoints() ? marcas->GetNumberOfPoints() : 0;
  if (n < 12)
    ThrowSegmentationError(where,
                           "The kidney marking holds " + std::to_string(n) +
                             " points; the template needs twelve (four per section).");
  if (this->J < 1)
    ThrowSegmentationError(where, "The number of rays must be at least 1.");

  const std::array<Vec3, 12> p = PuntosMarcados(marcas, where);
  const Vec3   u{ this->Plano->GetElement(0, 0), this->Plano->GetElement(1, 0), this->Plano->GetElement(2, 0) };
  const Vec3   v{ this->Plano->GetElement(0, 1), this->Plano->GetElement(1, 1), this->Plano->GetElement(2, 1) };
  const double xc = this->Plano->GetElement(0, 3);

  // 1. Extent of the marking.
  double lim[6];
  lim[0] = p[4].x;
  lim[1] = p[8].x;
  lim[2] = std::min({ p[0].y, p[4].y, p[8].y });
  lim[3] = std::max({ p[2].y, p[6].y, p[10].y });
  lim[4] = std::min({ p[3].z, p[7].z, p[11].z });
  lim[5] = std::max({ p[1].z, p[5].z, p[9].z });
  if (!(xc - lim[0] > 0))
    ThrowSegmentationError(where,
                           "End section A of the marking (points 4 to 7) does not lie on the side of "
                           "smaller x of the central section.");
  if (!(lim[1] - xc > 0))
    ThrowSegmentationError(where,
                           "End section B of the marking (points 8 to 11) does not lie on the side of "
                           "larger x of the central section.");

  // 2. Slice count.
  const float paso = static_cast<float>(this->Paso) * this->Slth;
  if (!(paso > 0))
    ThrowSegmentationError(where, "The slice thickness must be positive.");
  const int margen = 8 / this->Paso;
  const int nA = static_cast<int>(std::floor((xc - lim[0]) / paso + margen + 1.5));
  const int nB = static_cast<int>(std::floor(margen + (lim[1] - xc) / paso + 1.5));
  const int P = nA + nB - 1;
  const int J = this->J;

  // 3. New containers; they replace the old ones only once the whole template is built.
  auto centro = vtkSmartPointer<vtkFloatArray>::New();
  centro->SetNumberOfComponents(3);
  centro->SetNumberOfTuples(P);
  auto param = vtkSmartPointer<vtkStructuredPoints>::New();
  param->SetDimensions(P, J, 1);
  param->AllocateScalars(VTK_FLOAT, 2);
  float * par = static_cast<float *>(param->GetScalarPointer());

  // 4. Sample angles.
  const int          N = 6 * J;
  std::vector<float> theta(N), r(N), l(N);
  for (int i = 0; i < N; ++i)
    theta[i] = static_cast<float>(i * DosPiF / N);

  for (int s = 0; s < P; ++s)
  {
    const int is = s < nA ? nA - 1 - s : s;
    // 5.1-5.2 Section points, moved from the central section towards (and beyond) an end section.
    const std::array<Vec3, 4> Q = PuntosRodaja(p, s, nA, this->Slth, this->Paso, xc, lim);
    // 5.3-5.6 Centre and contour radius at every sample angle.
    const Vec3 c = RadiosContorno(Q, u, v, theta, r, is, where);
    // 5.7 Arc lengths of the closed polygon through the samples.
    const float L = LongitudesArco(c, u, v, theta, r, l);
    // 5.8 Rays at equal arc length.
    ColocaRayos(theta, r, l, L, J, par + 2 * is, 2 * P);
    // 5.9 Centre of the slice.
    centro->SetTuple3(is, c.x, c.y, c.z);
  }

  for (int i = 0; i < 6; ++i)
    this->limite[i] = lim[i];
  this->P = P;
  if (this->Centro)
    this->Centro->Delete();
  this->Centro = centro;
  this->Centro->Register(this);
  if (this->Param)
    this->Param->Delete();
  this->Param = param;
  this->Param->Register(this);
  this->Modified();
}

// The fitted surface: the ring of each section at the radius its state index picks, and the
// quadrilaterals between consecutive rings (the end rings stay open).
vtkSmartPointer<vtkPolyData>
vtkPlantillaAjustada::ConstruyeSuperficie(vtkDataArray * indices) const
{
  const char * where = "vtkPlantillaAjustada";
  const int    J = this->J, P = this->P, K = this->K;
  // 1. Radius offsets, evenly from -drmax to +drmax.
  std::vector<double> offset(K);
  for (int i = 0; i < K; ++i)
    offset[i] = 2.0 * i * this->drmax / (K - 1) - this->drmax;
  const Vec3    u{ this->Plano->GetElement(0, 0), this->Plano->GetElement(1, 0), this->Plano->GetElement(2, 0) };
  const Vec3    v{ this->Plano->GetElement(0, 1), this->Plano->GetElement(1, 1), this->Plano->GetElement(2, 1) };
  const float * par = static_cast<const float *>(this->Param->GetScalarPointer());

  // 2. Rings and the quadrilaterals between consecutive rings; the end rings stay open.
  auto puntos = vtkSmartPointer<vtkPoints>::New();
  puntos->SetNumberOfPoints(static_cast<vtkIdType>(P) * J);
  auto quads = vtkSmartPointer<vtkCellArray>::New();
  quads->AllocateExact(static_cast<vtkIdType>(std::max(P - 1, 0)) * J,
                       4 * static_cast<vtkIdType>(std::max(P - 1, 0)) * J);
  for (int s = 0; s < P; ++s)
  {
    double c[3];
    this->Centro->GetTuple(s, c);
    for (int j = 0; j < J; ++j)
    {
      const double leido = indices->GetComponent(j + static_cast<vtkIdType>(J) * s, 0);
      const float  redondeado = static_cast<float>(leido);
      if (!(redondeado >= 0 && redondeado < K))
        ThrowSegmentationError(where,
                               "The state image holds the radius index " + std::to_string(leido) + " outside 0.." +
                                 std::to_string(K - 1) + ".");
      const int    idx = static_cast<int>(redondeado);
      const float  radio = par[2 * (s + P * j) + 1];
      const float  angulo = par[2 * (s + P * j)];
      const double R = radio + offset[idx];
      const double ct = std::cos(static_cast<double>(angulo)), st = std::sin(static_cast<double>(angulo));
      puntos->SetPoint(static_cast<vtkIdType>(s) * J + j,
                       c[0] + R * (ct * u.x + st * v.x),
                       c[1] + R * (ct * u.y + st * v.y),
                       c[2] + R * (ct * u.z + st * v.z));
      if (s >= 1 && j >= 1)
      {
        const vtkIdType quad[4] = { s * J + j, (s - 1) * J + j, (s - 1) * J + j - 1, s * J + j - 1 };
        quads->InsertNextCell(4, quad);
      }
    }
    if (s >= 1)
    {
      const vtkIdType quad[4] = { s * J + J - 1, (s - 1) * J + J - 1, (s - 1) * J, s * J };
      quads->InsertNextCell(4, quad);
    }
  }
  auto superficie = vtkSmartPointer<vtkPolyData>::New();
  superficie->SetPoints(puntos);
  superficie->SetPolys(quads);
  return superficie;
}

vtkPolyData *
vtkPlantillaAjustada::ConstruyeModelo(vtkStructuredPoints * rho)
{
  const char * where = "vtkPlantillaAjustada";
  if (!this->Param || !this->Centro || !this->Plano)
    ThrowSegmentationError(where, "The kidney template has not been built from a marking yet.");
  const int J = this->J, P = this->P, K = this->K;
  int       dims[3] = { 0, 0, 0 };
  if (rho)
    rho->GetDimensions(dims);
  if (!rho || !rho->GetPointData()->GetScalars() || dims[0] != J || dims[1] != P || dims[2] != 1)
    ThrowSegmentationError(where,
                           "The state image of the fitted model must have " + std::to_string(J) + " x " +
                             std::to_string(P) + " x 1 radius indices.");
  if (K < 2)
    ThrowSegmentationError(where, "The number of radius offsets must be at least 2.");
  vtkSmartPointer<vtkPolyData> superficie = this->ConstruyeSuperficie(rho->GetPointData()->GetScalars());
  vtkPoints *                  puntos = superficie->GetPoints();
  vtkCellArray *               quads = superficie->GetPolys();

  // 4-6. Curvatures, shape index and curvedness.
  const MedidasForma medidas = CalculaMedidasForma(superficie);
  const auto &       G = medidas.G;
  const auto &       H = medidas.H;
  const auto &       forma = medidas.forma;
  const auto &       curva = medidas.curva;
  const vtkIdType    n = G->GetNumberOfTuples();

  // 7. The model object is rebuilt in place, so a pointer handed out before sees the new surface.
  this->Modelo->Initialize();
  this->Modelo->SetPoints(puntos);
  this->Modelo->SetPolys(quads);
  this->Modelo->GetPointData()->AddArray(G);
  this->Modelo->GetPointData()->AddArray(forma);
  this->Modelo->GetPointData()->AddArray(H);
  this->Modelo->GetPointData()->AddArray(curva);
  vtkDataArray * arrays[4] = { G, H, forma, curva };
  for (int i = 0; i < 4; ++i)
  {
    double range[2] = { 0, 0 };
    if (n > 0)
      arrays[i]->GetRange(range, 0);
    this->Max[i] = range[1];
    this->Min[i] = range[0];
  }
  this->Modified();

  // 8. Intermediate files, only when asked for.
  if (this->BralokTool == 0)
  {
    const std::string prefijo = KidneyFiles::PrefijoIntermedio(this->FichModelo);
    KidneyFiles::EscribeIntermedio(this->Modelo, prefijo + ".Mod.vtk");
    KidneyFiles::EscribeIntermedio(rho, prefijo + ".Rho.vtk");
  }
  return this->Modelo;
}

vtkPolyData *
vtkPlantillaAjustada::LeeModelo()
{
  const char *                 where = "vtkPlantillaAjustada";
  const std::string            nombre = KidneyFiles::Prefijo(this->FichModelo, where) + ".Mod.vtk";
  vtkSmartPointer<vtkPolyData> leido = KidneyFiles::LeePoliData(nombre, where);
  const char *                 nombres[4] = { "CurvGauss", "CurvMedia", "IndForma", "IndCurva" };
  KidneyFiles::TomaLeido([&] {
    for (int i = 0; i < 4; ++i)
    {
      if (!leido->GetPointData()->GetArray(nombres[i]))
        ThrowSegmentationError(where, "The model file \"" + nombre + "\" has no point array \"" + nombres[i] + "\".");
    }
  });
  for (int i = 0; i < 4; ++i)
  {
    leido->GetPointData()->SetActiveScalars(nombres[i]);
    double range[2];
    leido->GetPointData()->GetScalars()->GetRange(range, 0);
    this->Max[i] = range[1];
    this->Min[i] = range[0];
  }
  this->Modelo->Delete();
  this->Modelo = leido;
  this->Modelo->Register(this);
  this->Modified();
  return this->Modelo;
}

vtkStructuredPoints *
vtkPlantillaAjustada::GeneraRhoNulo()
{
  auto * rho = vtkStructuredPoints::New();
  rho->SetDimensions(this->J, this->P, 1);
  rho->AllocateScalars(VTK_INT, 1);
  int * valores = static_cast<int *>(rho->GetScalarPointer());
  std::fill(valores, valores + static_cast<std::size_t>(this->J) * this->P, (this->K - 1) / 2);
  return rho;
}
