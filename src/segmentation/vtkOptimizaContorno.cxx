#include "segmentation/vtkOptimizaContorno.h"

#include "KidneyFiles.h"
#include "segmentation/SegmentationError.h"

#include <vtkCellArray.h>
#include <vtkDataArray.h>
#include <vtkFloatArray.h>
#include <vtkObjectFactory.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkStructuredPoints.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

vtkStandardNewMacro(vtkOptimizaContorno);

namespace
{
const char * const Where = "vtkOptimizaContorno";

//! Distance test of the neighbourhood: squares summed in double from single-precision
//! coordinates, compared with the float order in single precision.
bool
DentroDeOrden(int i, int j, int k, float orden)
{
  const double d2 = static_cast<double>(static_cast<float>(i)) * static_cast<float>(i) +
                    static_cast<double>(static_cast<float>(j)) * static_cast<float>(j) +
                    static_cast<double>(static_cast<float>(k)) * static_cast<float>(k);
  return d2 != 0 && static_cast<float>(d2) <= orden;
}

bool
MenorLexicografico(const std::array<int, 3> & a, const std::array<int, 3> & b)
{
  return a < b;
}

double
Distancia(const std::array<int, 3> & a, const std::array<int, 3> & b)
{
  const double dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}
} // namespace

vtkOptimizaContorno::vtkOptimizaContorno()
{
  this->SetRuta("");
  this->TrazaMonitor = vtkSmartPointer<vtkPoints>::New();
  this->TrazaMonitor->SetDataTypeToFloat();
  this->TrazaParametros = vtkSmartPointer<vtkPoints>::New();
  this->TrazaParametros->SetDataTypeToFloat();
  this->PuntosParametros = vtkSmartPointer<vtkPoints>::New();
  this->Rho = vtkSmartPointer<vtkStructuredPoints>::New();
  this->MetricaCliques = vtkSmartPointer<vtkStructuredPoints>::New();
}

vtkOptimizaContorno::~vtkOptimizaContorno()
{
  this->SetRuta(nullptr);
}

void
vtkOptimizaContorno::PrintSelf(ostream &, vtkIndent)
{
  // The optimiser has never printed anything.
}

float
vtkOptimizaContorno::Uniforme()
{
  // A 31-bit draw, as the platform generator gives, scaled by 2^-31.
  const std::uint32_t r = this->Generador() >> 1;
  return static_cast<float>(r * 4.656612873077393e-10);
}

// ---------------------------------------------------------------------------------------------
// Neighbourhood, cliques and parameters.

void
vtkOptimizaContorno::ConstruyeVecindario()
{
  if (this->DimensionalidadMalla < 1 || this->DimensionalidadMalla > 3)
    ThrowSegmentationError(Where, "The lattice dimensionality must be 1, 2 or 3.");
  if (this->NumEntidades < 1 || this->NumEntidades > MaxEntidades)
    ThrowSegmentationError(Where, "The optimiser handles one or two entities, not " +
                                    std::to_string(this->NumEntidades) + ".");
  if (this->DimMalla[2] < 1 || this->DimMalla[2] > MaxPlanos)
    ThrowSegmentationError(Where, "The lattice must have 1 to 20 planes along z.");
  if (this->V < 0)
    ThrowSegmentationError(Where, "The number of likelihood components cannot be negative.");

  // 1. Reset.
  const int w = static_cast<int>(std::floor(std::sqrt(static_cast<double>(this->OrdenMalla))));
  this->AnchoBorde = w;
  this->Vecindario.assign(1, { 0, 0, 0 });
  this->CliqEl.clear();
  this->CliqOrd.clear();
  this->Coeficientes.clear();
  this->CliqCat.clear();

  // 2. Neighbour offsets: third coordinate outermost, first innermost.
  int e[3];
  for (int d = 0; d < 3; ++d)
    e[d] = d < this->DimensionalidadMalla ? 1 : 0;
  for (int k = -w * e[2]; k <= w * e[2]; ++k)
    for (int j = -w * e[1]; j <= w * e[1]; ++j)
      for (int i = -w * e[0]; i <= w * e[0]; ++i)
      {
        bool acepta;
        if (this->Independencia == 1)
          acepta = (i != 0) + (j != 0) + (k != 0) == 1;
        else
          acepta = DentroDeOrden(i, j, k, this->OrdenMalla);
        if (acepta)
          this->Vecindario.push_back({ i, j, k });
      }
  const int N = static_cast<int>(this->Vecindario.size()) - 1;

  // 3. Clique catalogue: every clique containing offset 0.
  this->CliqEl.push_back({ 0 });
  for (int n = 1; n <= N; ++n)
    this->CliqEl.push_back({ 0, n });
  int T = 0;
  for (int p = 1; p <= N; ++p)
    for (int q = p + 1; q <= N; ++q)
    {
      const auto & a = this->Vecindario[p];
      const auto & b = this->Vecindario[q];
      if (!DentroDeOrden(b[0] - a[0], b[1] - a[1], b[2] - a[2], this->OrdenMalla))
        continue;
      if (this->Independencia == 1 && (b[0] != a[0]) + (b[1] != a[1]) + (b[2] != a[2]) != 1)
        continue;
      this->CliqEl.push_back({ 0, p, q });
      ++T;
    }
  // Every clique shape occurs once for each of its points placed at offset 0.
  this->NumCliques = { 1, N / 2 };
  if (N > 0 || T > 0)
    this->NumCliques.push_back(T / 3);

  // 4. Canonical order and difference coefficients.
  for (const auto & celda : this->CliqEl)
  {
    const int n = static_cast<int>(celda.size());
    std::vector<int> orden(n);
    for (int i = 0; i < n; ++i)
      orden[i] = i;
    auto punto = [&](int posicion) -> const std::array<int, 3> & { return this->Vecindario[celda[posicion]]; };
    for (int i = 0; i < n - 1; ++i)
      for (int j = i + 1; j < n; ++j)
        if (MenorLexicografico(punto(orden[j]), punto(orden[i])))
          std::swap(orden[i], orden[j]);
    if (n == 3)
    {
      // The vertex shared by the two shortest sides goes in the middle, so the longest side joins
      // the first and the last element.
      std::array<std::array<int, 2>, 3> pares = { { { orden[0], orden[1] }, { orden[0], orden[2] }, { orden[1], orden[2] } } };
      std::array<double, 3> largo;
      for (int i = 0; i < 3; ++i)
        largo[i] = Distancia(punto(pares[i][0]), punto(pares[i][1]));
      for (int i = 0; i < 2; ++i)
        for (int j = i + 1; j < 3; ++j)
          if (largo[i] > largo[j])
          {
            std::swap(largo[i], largo[j]);
            std::swap(pares[i], pares[j]);
          }
      const auto & a = pares[0];
      const auto & b = pares[1];
      const int medio = (a[0] == b[0] || a[0] == b[1]) ? a[0] : a[1];
      const int primero = a[0] == medio ? a[1] : a[0];
      const int ultimo = b[0] == medio ? b[1] : b[0];
      orden = { primero, medio, ultimo };
    }
    std::vector<float> coef;
    if (n == 1)
      coef = { 1.0f };
    else if (n == 2)
    {
      const double d = Distancia(punto(orden[0]), punto(orden[1]));
      coef = { static_cast<float>(-1.0 / d), static_cast<float>(1.0 / d) };
    }
    else
    {
      const double d1 = Distancia(punto(orden[0]), punto(orden[1]));
      const double d2 = Distancia(punto(orden[1]), punto(orden[2]));
      coef = { static_cast<float>(1.0 / d1), static_cast<float>(-1.0 / d1 - 1.0 / d2), static_cast<float>(1.0 / d2) };
    }
    this->CliqOrd.push_back(orden);
    this->Coeficientes.push_back(coef);
  }

  // 5. Categories: the translates of one clique shape, in the order the shapes first occur.
  std::vector<bool> asignada(this->CliqEl.size(), false);
  for (int orden = 1; orden <= 3; ++orden)
  {
    auto firma = [&](int c) {
      std::vector<int> f;
      const auto & celda = this->CliqEl[c];
      const auto & ord = this->CliqOrd[c];
      for (std::size_t g = 0; g + 1 < celda.size(); ++g)
        for (int d = 0; d < 3; ++d)
          f.push_back(this->Vecindario[celda[ord[g + 1]]][d] - this->Vecindario[celda[ord[g]]][d]);
      return f;
    };
    for (std::size_t c = 0; c < this->CliqEl.size(); ++c)
    {
      if (static_cast<int>(this->CliqEl[c].size()) != orden || asignada[c])
        continue;
      Categoria categoria{ orden, { static_cast<int>(c) } };
      asignada[c] = true;
      const std::vector<int> propia = firma(static_cast<int>(c));
      for (std::size_t o = c + 1; o < this->CliqEl.size(); ++o)
        if (static_cast<int>(this->CliqEl[o].size()) == orden && !asignada[o] && firma(static_cast<int>(o)) == propia)
        {
          categoria.Miembros.push_back(static_cast<int>(o));
          asignada[o] = true;
        }
      this->CliqCat.push_back(categoria);
    }
  }

  // 6. Parameters: one prior weight per category of order 2 and 3 (a second block for the
  // interaction of two entities), then V data-term weights.
  int suma = 0;
  for (std::size_t o = 1; o < this->NumCliques.size(); ++o)
    suma += this->NumCliques[o];
  const int C = static_cast<int>(this->CliqCat.size());
  if (suma != C - 1)
    ThrowSegmentationError(Where, "The neighbourhood is not closed under translation: " + std::to_string(C - 1) +
                                    " clique shapes against " + std::to_string(suma) + " expected.");
  const int bloques = this->NumEntidades != 1 ? 2 : 1;
  this->NumParametros = this->V + suma * bloques;
  this->Pesos.assign(this->NumParametros, 1.0);
  this->Exponentes.assign(this->NumParametros - this->V, 0.85);
  for (int b = 0; b < bloques; ++b)
    for (int c = 1; c < C; ++c)
    {
      const int k = this->CliqCat[c].Orden - 1;
      this->Pesos[b * (C - 1) + c - 1] = (b == 0 ? 1.0 : 0.5) / std::pow(2.0, k);
    }

  // Per-plane energy tables.
  for (int z = 0; z < MaxPlanos; ++z)
  {
    this->EnergiaParcial[z].clear();
    this->EnergiaTotal[z].clear();
  }
  this->VecindarioConstruido = true;

  // 7. Clique files, only when asked for.
  if (this->BralokTool == 0)
  {
    const std::string prefijo = KidneyFiles::PrefijoIntermedio(this->Ruta);
    auto puntos = vtkSmartPointer<vtkPoints>::New();
    for (const auto & o : this->Vecindario)
      puntos->InsertNextPoint(o[0], o[1], o[2]);
    auto celdas = vtkSmartPointer<vtkCellArray>::New();
    std::vector<vtkIdType> ubicacion;
    vtkIdType u = 0;
    for (const auto & celda : this->CliqEl)
    {
      ubicacion.push_back(u);
      u += static_cast<vtkIdType>(celda.size()) + 1;
      std::vector<vtkIdType> ids(celda.begin(), celda.end());
      celdas->InsertNextCell(static_cast<vtkIdType>(ids.size()), ids.data());
    }
    auto poli = vtkSmartPointer<vtkPolyData>::New();
    poli->SetPoints(puntos);
    poli->SetVerts(celdas);
    KidneyFiles::EscribeIntermedio(poli, prefijo + ".CliqEl.vtk");
    // Category members are written as locations in the legacy connectivity list of the cliques.
    auto categorias = vtkSmartPointer<vtkCellArray>::New();
    for (const auto & c : this->CliqCat)
    {
      std::vector<vtkIdType> ids;
      for (int m : c.Miembros)
        ids.push_back(ubicacion[m]);
      categorias->InsertNextCell(static_cast<vtkIdType>(ids.size()), ids.data());
    }
    auto poliCat = vtkSmartPointer<vtkPolyData>::New();
    poliCat->SetPoints(puntos);
    poliCat->SetVerts(categorias);
    KidneyFiles::EscribeIntermedio(poliCat, prefijo + ".CliqCat.vtk");
  }
}

void
vtkOptimizaContorno::ConstruyeMetricaCliques()
{
  int componentes = 0;
  for (const auto & celda : this->CliqOrd)
    if (celda.size() >= 2)
      componentes += static_cast<int>(celda.size());
  this->MetricaCliques = vtkSmartPointer<vtkStructuredPoints>::New();
  this->MetricaCliques->SetDimensions(std::max(this->DimMalla[0], 1), std::max(this->DimMalla[1], 1),
                                      std::max(this->DimMalla[2], 1));
  this->MetricaCliques->AllocateScalars(VTK_FLOAT, std::max(componentes, 1));
}

// ---------------------------------------------------------------------------------------------
// Inputs.

void
vtkOptimizaContorno::EstableceLE(vtkStructuredPoints * le, int entidad, int plano)
{
  if (entidad < 0 || entidad >= this->NumEntidades || entidad >= MaxEntidades)
    ThrowSegmentationError(Where, "Likelihood given for entity " + std::to_string(entidad) + " of " +
                                    std::to_string(this->NumEntidades) + ".");
  if (plano < 0 || plano >= this->DimMalla[2] || plano >= MaxPlanos)
    ThrowSegmentationError(Where, "Likelihood given for lattice plane " + std::to_string(plano) + " of " +
                                    std::to_string(this->DimMalla[2]) + ".");
  int dims[3] = { 0, 0, 0 };
  if (le)
    le->GetDimensions(dims);
  if (!le || !le->GetPointData()->GetScalars() || le->GetNumberOfScalarComponents() != this->V ||
      dims[0] != this->K || dims[1] != this->DimMalla[0] || dims[2] != this->DimMalla[1])
    ThrowSegmentationError(Where, "The likelihood image must be " + std::to_string(this->K) + " x " +
                                    std::to_string(this->DimMalla[0]) + " x " + std::to_string(this->DimMalla[1]) +
                                    " with " + std::to_string(this->V) + " components.");
  auto copia = vtkSmartPointer<vtkStructuredPoints>::New();
  copia->SetDimensions(dims);
  copia->AllocateScalars(VTK_FLOAT, this->V);
  copia->GetPointData()->GetScalars()->DeepCopy(le->GetPointData()->GetScalars());
  this->LE[entidad][plano] = copia;
  if (plano == 0)
  {
    auto campo = vtkSmartPointer<vtkStructuredPoints>::New();
    campo->SetDimensions(this->DimMalla);
    campo->AllocateScalars(VTK_FLOAT, this->DimensionalidadEstados * this->K);
    campo->GetPointData()->GetScalars()->Fill(0);
    this->MeanField[entidad] = campo;
  }
}

const float *
vtkOptimizaContorno::LEPtr(int e, int z) const
{
  return static_cast<const float *>(this->LE[e][z]->GetScalarPointer());
}

void
vtkOptimizaContorno::EstableceRho(vtkStructuredPoints * rho)
{
  int dims[3] = { 0, 0, 0 };
  if (rho)
    rho->GetDimensions(dims);
  if (!rho || !rho->GetPointData()->GetScalars() || dims[0] != this->DimMalla[0] || dims[1] != this->DimMalla[1] ||
      dims[2] != this->DimMalla[2] || rho->GetNumberOfScalarComponents() != this->NumEntidades)
    ThrowSegmentationError(Where, "The labelling given does not match the lattice.");
  this->Rho = vtkSmartPointer<vtkStructuredPoints>::New();
  this->Rho->SetDimensions(this->DimMalla);
  this->Rho->AllocateScalars(VTK_INT, this->NumEntidades);
  this->Rho->GetPointData()->GetScalars()->DeepCopy(rho->GetPointData()->GetScalars());
}

void
vtkOptimizaContorno::EstableceRhoMed(vtkStructuredPoints * rho)
{
  int dims[3] = { 0, 0, 0 };
  if (rho)
    rho->GetDimensions(dims);
  const int n = this->DimMalla[0], w = this->AnchoBorde, E = this->NumEntidades;
  if (!rho || !rho->GetPointData()->GetScalars() || dims[0] < n || rho->GetNumberOfScalarComponents() < E || n < w)
    ThrowSegmentationError(Where, "The reference labelling must hold a first row of " + std::to_string(n) + " sites.");
  vtkDataArray * valores = rho->GetPointData()->GetScalars();
  this->RhoMed.assign(static_cast<std::size_t>(n + 2 * w) * E, 0);
  for (int u = w; u < w + n; ++u)
    for (int e = 0; e < E; ++e)
      this->RhoMed[u * E + e] = static_cast<int>(valores->GetComponent(u - w, e));
  // The border of the reference row is periodic whatever the lattice says.
  for (int u = 0; u < w; ++u)
    for (int e = 0; e < E; ++e)
    {
      this->RhoMed[u * E + e] = this->RhoMed[(u + n) * E + e];
      this->RhoMed[(w + n + u) * E + e] = this->RhoMed[(w + u) * E + e];
    }
  this->HayRhoMed = true;
}

// ---------------------------------------------------------------------------------------------
// Bordered state copy.

void
vtkOptimizaContorno::ConvierteRhoBordes()
{
  const int w = this->AnchoBorde, E = this->NumEntidades;
  for (int d = 0; d < 3; ++d)
  {
    const int n = this->DimMalla[d];
    this->DimBordes[d] = n + 2 * w;
    this->CopiasBorde[d].assign(n, {});
    for (int u = 0; u < n + 2 * w; ++u)
    {
      int i;
      if (u < w)
        i = this->PeriodMalla[d] ? u + n - w : 0;
      else if (u >= w + n)
        i = this->PeriodMalla[d] ? u - w - n : n - 1;
      else
        i = u - w;
      this->CopiasBorde[d][i].push_back(u);
    }
  }
  this->RhoBordes.assign(static_cast<std::size_t>(this->DimBordes[0]) * this->DimBordes[1] * this->DimBordes[2] * E, 0);
  // Each neighbour's distance in the bordered copy's storage.
  this->DeltaVecino.clear();
  for (const auto & o : this->Vecindario)
    this->DeltaVecino.push_back((o[0] + this->DimBordes[0] * (o[1] + this->DimBordes[1] * o[2])) * E);
  const int * rho = static_cast<const int *>(this->Rho->GetScalarPointer());
  for (int z = 0; z < this->DimMalla[2]; ++z)
    for (int y = 0; y < this->DimMalla[1]; ++y)
      for (int x = 0; x < this->DimMalla[0]; ++x)
        for (int e = 0; e < E; ++e)
        {
          const int valor =
            rho[(x + static_cast<std::size_t>(this->DimMalla[0]) * (y + static_cast<std::size_t>(this->DimMalla[1]) * z)) * E + e];
          for (int uz : this->CopiasBorde[2][z])
            for (int uy : this->CopiasBorde[1][y])
              for (int ux : this->CopiasBorde[0][x])
                this->RhoBordes[this->IndiceBorde(ux, uy, uz) + e] = valor;
        }
}

void
vtkOptimizaContorno::ActualizaRhoBordes(int x, int y, int z, int valor, int entidad)
{
  const int w = this->AnchoBorde;
  auto interior = [&](int u, int d) {
    const int n = this->DimMalla[d];
    if (u < w)
      return this->PeriodMalla[d] ? u + n - w : 0;
    if (u >= w + n)
      return this->PeriodMalla[d] ? u - w - n : n - 1;
    return u - w;
  };
  const int ix = interior(x, 0), iy = interior(y, 1), iz = interior(z, 2);
  for (int uz : this->CopiasBorde[2][iz])
    for (int uy : this->CopiasBorde[1][iy])
      for (int ux : this->CopiasBorde[0][ix])
        this->RhoBordes[this->IndiceBorde(ux, uy, uz) + entidad] = valor;
}

void
vtkOptimizaContorno::ConvierteRho()
{
  const int w = this->AnchoBorde, E = this->NumEntidades;
  int * rho = static_cast<int *>(this->Rho->GetScalarPointer());
  for (int z = 0; z < this->DimMalla[2]; ++z)
    for (int y = 0; y < this->DimMalla[1]; ++y)
      for (int x = 0; x < this->DimMalla[0]; ++x)
        for (int e = 0; e < E; ++e)
          rho[(x + static_cast<std::size_t>(this->DimMalla[0]) * (y + static_cast<std::size_t>(this->DimMalla[1]) * z)) * E + e] =
            this->RhoBordes[this->IndiceBorde(x + w, y + w, z + w) + e];
}

int
vtkOptimizaContorno::GetRhoBordes(int x, int y, int z, int entidad) const
{
  return this->RhoBordes[this->IndiceBorde(x, y, z) + entidad];
}

// ---------------------------------------------------------------------------------------------
// Energy.

float
vtkOptimizaContorno::Potencial(float * d, int parametro)
{
  double r2 = 0;
  for (int i = 0; i < this->DimensionalidadEstados; ++i)
    r2 += static_cast<double>(d[i]) * d[i];
  return static_cast<float>(-this->Pesos[parametro] *
                            std::pow(std::sqrt(r2) / (this->K - 1), this->Exponentes[parametro]));
}

void
vtkOptimizaContorno::ValoresSitio(int x, int y, int z, int e, int estado, bool medio, float * valores) const
{
  const int E = this->NumEntidades, D = this->DimensionalidadEstados, w = this->AnchoBorde;
  const int componentes = D * E;
  auto estadoEn = [&](int n, int f) -> int {
    const auto & o = this->Vecindario[n];
    if (!medio)
      return this->RhoBordes[this->IndiceBorde(x + o[0], y + o[1], z + o[2]) + f];
    // The reference row: x bordered, y and z interior.
    const int u = x + o[0], yy = y - w + o[1], zz = z - w + o[2];
    if (yy != 0 || zz != 0 || u < 0 || u >= this->DimMalla[0] + 2 * w)
      ThrowSegmentationError(Where, "The reference labelling covers one row of the lattice only.");
    return this->RhoMed[static_cast<std::size_t>(u) * E + f];
  };
  const int total = static_cast<int>(this->Vecindario.size());
  for (int n = 0; n < total; ++n)
    for (int f = 0; f < E; ++f)
    {
      const int s = (n == 0 && f == e) ? estado : estadoEn(n, f);
      for (int d = 0; d < D; ++d)
        valores[n * componentes + d * E + f] = this->Estados[static_cast<std::size_t>(s) * D + d];
    }
}

float
vtkOptimizaContorno::PotencialClique(int celda, int e, int modo, const float * valores, double lambda, double p) const
{
  const int E = this->NumEntidades, D = this->DimensionalidadEstados, componentes = D * E;
  const int f = (e + 1) % E;
  const auto & puntos = this->CliqEl[celda];
  const auto & orden = this->CliqOrd[celda];
  const auto & coef = this->Coeficientes[celda];
  double r2 = 0;
  for (int d = 0; d < D; ++d)
  {
    float Dd = 0;
    for (std::size_t k = 0; k < puntos.size(); ++k)
    {
      const float * t = valores + puntos[orden[k]] * componentes;
      const float valor = modo == 0 ? t[d * E + e] : t[d * E + e] - t[d * E + f];
      Dd += coef[k] * valor;
    }
    r2 += static_cast<double>(Dd) * Dd;
  }
  return static_cast<float>(-lambda * std::pow(std::sqrt(r2) / (this->K - 1), p));
}

float
vtkOptimizaContorno::EnergiaDirecta(const float * theta, int e, int modo, const float * valores) const
{
  const int C = static_cast<int>(this->CliqCat.size());
  float suma = 0;
  for (int c = 1; c < C; ++c)
  {
    const int i = (modo == 0 ? 0 : C - 1) + c - 1;
    const float th = theta[e * this->NumParametros + i];
    for (int m : this->CliqCat[c].Miembros)
      suma += this->PotencialClique(m, e, modo, valores, this->Pesos[i], this->Exponentes[i]) * th;
  }
  return suma;
}

float
vtkOptimizaContorno::Energia(int * zona, int entidad, int, int modo, vtkFloatArray * valores)
{
  const int componentes = this->DimensionalidadEstados * this->NumEntidades;
  if (!valores || valores->GetNumberOfComponents() != componentes ||
      valores->GetNumberOfTuples() != static_cast<vtkIdType>(this->Vecindario.size()))
    ThrowSegmentationError(Where, "The values array of a site must hold one tuple per neighbour and the site.");
  return this->EnergiaDirecta(this->Theta(zona[0], zona[1], zona[2]), entidad, modo, valores->GetPointer(0));
}

void
vtkOptimizaContorno::ConstruyeTablas()
{
  this->Rapidas.clear();
  const int K = this->K;
  // Rows padded to a multiple of 4 states, so that a site's K sums run four at a time.
  this->KRelleno = (K + 3) / 4 * 4;
  // The tables replace pow in the sampler; they are built only while they stay small.
  std::size_t total = 0;
  for (const auto & c : this->CliqEl)
    if (c.size() >= 2)
      total += static_cast<std::size_t>(this->KRelleno * std::pow(static_cast<double>(K), static_cast<double>(c.size() - 1)));
  if (total > (std::size_t{ 1 } << 24))
    return;
  const int C = static_cast<int>(this->CliqCat.size());
  const int D = this->DimensionalidadEstados, E = this->NumEntidades;
  std::vector<float> valores(this->Vecindario.size() * D * E, 0.0f);
  auto pon = [&](int punto, int s) {
    for (int d = 0; d < D; ++d)
      valores[static_cast<std::size_t>(punto) * D * E + d * E] = this->Estados[static_cast<std::size_t>(s) * D + d];
  };
  for (int c = 1; c < C; ++c)
  {
    const int i = c - 1;
    for (int m : this->CliqCat[c].Miembros)
    {
      CliqueRapida rapida;
      rapida.Parametro = i;
      rapida.Otros = 0;
      int peso = this->KRelleno;
      for (int pos : this->CliqOrd[m])
      {
        const int punto = this->CliqEl[m][pos];
        if (punto == 0)
          continue;
        rapida.Vecino[rapida.Otros] = punto;
        rapida.Peso[rapida.Otros] = peso;
        ++rapida.Otros;
        peso *= K;
      }
      // Row of the other points' states, the site's own state along the row; each entry is
      // evaluated exactly as the direct path does, from a values array holding the states.
      rapida.Tabla.assign(static_cast<std::size_t>(peso), 0.0f);
      const int filas = peso / this->KRelleno;
      for (int fila = 0; fila < filas; ++fila)
      {
        int resto = fila;
        for (int k = 0; k < rapida.Otros; ++k)
        {
          pon(rapida.Vecino[k], resto % K);
          resto /= K;
        }
        for (int s = 0; s < K; ++s)
        {
          pon(0, s);
          rapida.Tabla[static_cast<std::size_t>(fila) * this->KRelleno + s] =
            this->PotencialClique(m, 0, 0, valores.data(), this->Pesos[i], this->Exponentes[i]);
        }
      }
      this->Rapidas.push_back(std::move(rapida));
    }
  }
}

void
vtkOptimizaContorno::BasesSitio(int x, int y, int z, int e, bool medio)
{
  const int E = this->NumEntidades, w = this->AnchoBorde;
  if (!medio)
  {
    const int * centro = this->RhoBordes.data() + this->IndiceBorde(x, y, z) + e;
    for (std::size_t c = 0; c < this->Rapidas.size(); ++c)
    {
      const CliqueRapida & r = this->Rapidas[c];
      int b = 0;
      for (int k = 0; k < r.Otros; ++k)
        b += centro[this->DeltaVecino[r.Vecino[k]]] * r.Peso[k];
      this->BaseRapida[c] = r.Tabla.data() + b;
    }
    return;
  }
  for (std::size_t c = 0; c < this->Rapidas.size(); ++c)
  {
    const CliqueRapida & r = this->Rapidas[c];
    int b = 0;
    for (int k = 0; k < r.Otros; ++k)
    {
      // The reference row: x bordered, y and z interior.
      const auto & o = this->Vecindario[r.Vecino[k]];
      const int u = x + o[0];
      if (y - w + o[1] != 0 || z - w + o[2] != 0 || u < 0 || u >= this->DimMalla[0] + 2 * w)
        ThrowSegmentationError(Where, "The reference labelling covers one row of the lattice only.");
      b += this->RhoMed[static_cast<std::size_t>(u) * E + e] * r.Peso[k];
    }
    this->BaseRapida[c] = r.Tabla.data() + b;
  }
}

void
vtkOptimizaContorno::PuntuacionesSitio(int x, int y, int z, int e, std::vector<double> & puntuaciones, bool sinBeta)
{
  const int w = this->AnchoBorde;
  const int interior[3] = { x - w, y - w, z - w };
  int zona[3] = { 0, 0, 0 };
  for (int d = 0; d < 3; ++d)
    for (int i = 0; i < this->DimZ[d]; ++i)
    {
      int corner[3] = { 0, 0, 0 };
      corner[d] = i + 1;
      const int hi = this->LimitesZonas[(corner[0] + (this->DimZ[0] + 1) * (corner[1] + (this->DimZ[1] + 1) * corner[2])) * 3 + d];
      if (interior[d] < hi)
      {
        zona[d] = i;
        break;
      }
    }
  puntuaciones.resize(this->K);
  this->Puntua(x, y, z, e, this->Theta(zona[0], zona[1], zona[2]), puntuaciones.data(), sinBeta);
}

void
vtkOptimizaContorno::Puntua(int x, int y, int z, int e, const float * theta, double * puntuaciones, bool sinBeta)
{
  const int K = this->K, w = this->AnchoBorde, E = this->NumEntidades, V = this->V;
  const int W = this->NumParametros - V;
  const int ix = x - w, iy = y - w, iz = z - w;
  const float * le = this->LEPtr(e, iz);
  if (!this->Rapidas.empty())
  {
    // The prior from the tables: for each clique the states of its other points fix a base index,
    // and the site's candidate state moves along one stride. Same terms, same order, same
    // single-precision sum as the direct evaluation.
    const std::size_t nc = this->Rapidas.size();
    this->BasesSitio(x, y, z, e, false);
    for (std::size_t c = 0; c < nc; ++c)
      this->PesoRapida[c] = theta[e * this->NumParametros + this->Rapidas[c].Parametro];
    // Cliques outermost and states innermost: each state's sum still adds its terms in clique
    // order, so the sums are those of the direct evaluation, but the K sums no longer wait on one
    // another.
    // Four states at a time: each lane rounds its product and its sum in single precision exactly
    // as the scalar expression does.
    using Cuatro = float __attribute__((vector_size(16)));
    float * suma = this->SumaRapida.data();
    const int Kr = this->KRelleno;
    std::fill(suma, suma + Kr, 0.0f);
    for (int s = 0; s < Kr; s += 4)
    {
      Cuatro acc = { 0, 0, 0, 0 };
      for (std::size_t c = 0; c < nc; ++c)
      {
        Cuatro t;
        std::memcpy(&t, this->BaseRapida[c] + s, sizeof t);
        const float p = this->PesoRapida[c];
        const Cuatro peso = { p, p, p, p };
        acc += t * peso;
      }
      std::memcpy(suma + s, &acc, sizeof acc);
    }
    for (int s = 0; s < K; ++s)
      puntuaciones[s] = static_cast<double>(suma[s]);
  }
  else
  {
    for (int s = 0; s < K; ++s)
    {
      this->ValoresSitio(x, y, z, e, s, false, this->Valores.data());
      puntuaciones[s] = static_cast<double>(this->EnergiaDirecta(theta, e, 0, this->Valores.data()));
    }
  }
  for (int s = 0; s < K; ++s)
  {
    double En = puntuaciones[s];
    const float * l = le + static_cast<std::size_t>(s + K * (ix + static_cast<std::size_t>(this->DimMalla[0]) * iy)) * V;
    for (int v = 0; v < V; ++v)
      En = En - static_cast<double>(theta[e * this->NumParametros + W + v]) * static_cast<double>(l[v]) *
                  this->Pesos[W + v];
    if (E == 2)
    {
      this->ValoresSitio(x, y, z, e, s, false, this->Valores.data());
      En = En + static_cast<double>(this->EnergiaDirecta(theta, e, 1, this->Valores.data()));
    }
    puntuaciones[s] = sinBeta ? En : En * this->Beta;
  }
}

// ---------------------------------------------------------------------------------------------
// The run.

void
vtkOptimizaContorno::CompruebaLimites() const
{
  if (!this->VecindarioConstruido)
    ThrowSegmentationError(Where, "The optimiser's neighbourhood has not been built.");
  if (this->NumEntidades < 1 || this->NumEntidades > MaxEntidades)
    ThrowSegmentationError(Where, "The optimiser handles one or two entities.");
  if (this->DimMalla[0] < 1 || this->DimMalla[1] < 1 || this->DimMalla[2] < 1 || this->DimMalla[2] > MaxPlanos)
    ThrowSegmentationError(Where, "The lattice must have at least one site and at most 20 planes.");
  if (this->K < 2)
    ThrowSegmentationError(Where, "The optimiser needs at least two states.");
  if (this->Ns < 1 || this->Ns % this->LongitudBloque != 0)
    ThrowSegmentationError(Where, "The number of annealing iterations must be a positive multiple of " +
                                    std::to_string(this->LongitudBloque) + ".");
  for (int d = 0; d < 3; ++d)
  {
    if (this->DimZ[d] < 1 || this->DimZ[d] > this->DimMalla[d])
      ThrowSegmentationError(Where, "Every lattice axis needs between one zone and one zone per site.");
    if (this->PeriodMalla[d] && this->DimMalla[d] < this->AnchoBorde)
      ThrowSegmentationError(Where, "A periodic lattice axis needs at least as many sites as the border width.");
  }
  for (int e = 0; e < this->NumEntidades; ++e)
  {
    if (!this->MeanField[e])
      ThrowSegmentationError(Where, "The likelihood of entity " + std::to_string(e) + " has not been given.");
    for (int z = 0; z < this->DimMalla[2]; ++z)
    {
      int dims[3] = { 0, 0, 0 };
      if (this->LE[e][z])
        this->LE[e][z]->GetDimensions(dims);
      if (!this->LE[e][z] || dims[0] != this->K || dims[1] != this->DimMalla[0] || dims[2] != this->DimMalla[1] ||
          this->LE[e][z]->GetNumberOfScalarComponents() != this->V)
        ThrowSegmentationError(Where, "The likelihood of entity " + std::to_string(e) + ", plane " +
                                        std::to_string(z) + " is missing or does not match the lattice.");
    }
  }
  if (this->Super == 1)
  {
    if (!this->HayRhoMed || this->DimMalla[1] != 1 || this->DimMalla[2] != 1)
      ThrowSegmentationError(Where, "Re-estimation from a reference labelling needs one, given for a one-row lattice.");
    for (const auto & o : this->Vecindario)
      if (o[1] != 0 || o[2] != 0)
        ThrowSegmentationError(Where, "Re-estimation from a reference labelling needs neighbours along x only.");
  }
}

void
vtkOptimizaContorno::LimitesZona(int zx, int zy, int zz, int lo[3], int hi[3]) const
{
  const int a[3] = { zx, zy, zz };
  auto esquina = [&](int i, int j, int k, int c) {
    return this->LimitesZonas[(i + (this->DimZ[0] + 1) * (j + (this->DimZ[1] + 1) * k)) * 3 + c];
  };
  for (int c = 0; c < 3; ++c)
  {
    lo[c] = esquina(a[0], a[1], a[2], c);
    int b[3] = { a[0], a[1], a[2] };
    b[c] += 1;
    hi[c] = esquina(b[0], b[1], b[2], c);
  }
}

std::vector<float>
vtkOptimizaContorno::GetParametrosZona(int zx, int zy, int zz) const
{
  const std::size_t n = static_cast<std::size_t>(this->NumParametros) * this->NumEntidades;
  const std::size_t base = static_cast<std::size_t>(zx + this->DimZ[0] * (zy + this->DimZ[1] * zz)) * n;
  if (base + n > this->ParametrosZona.size())
    return {};
  return std::vector<float>(this->ParametrosZona.begin() + base, this->ParametrosZona.begin() + base + n);
}

void
vtkOptimizaContorno::SetParametrosZona(int zx, int zy, int zz, const std::vector<float> & theta)
{
  const std::size_t n = static_cast<std::size_t>(this->NumParametros) * this->NumEntidades;
  if (theta.size() != n || static_cast<std::size_t>(zx + this->DimZ[0] * (zy + this->DimZ[1] * zz) + 1) * n > this->ParametrosZona.size())
    ThrowSegmentationError(Where, "A zone's parameter vector has " + std::to_string(n) + " values.");
  std::copy(theta.begin(), theta.end(), this->Theta(zx, zy, zz));
}

float
vtkOptimizaContorno::GetEnergiaParcial(int z, int s, int x, int y, int parametro) const
{
  const std::size_t npe = static_cast<std::size_t>(this->NumParametros) * this->NumEntidades;
  return this->EnergiaParcial[z][(s + static_cast<std::size_t>(this->K) * (x + static_cast<std::size_t>(this->DimMalla[0]) * y)) * npe + parametro];
}

float
vtkOptimizaContorno::GetEnergiaTotal(int z, int s, int x, int y, int entidad) const
{
  return this->EnergiaTotal[z][(s + static_cast<std::size_t>(this->K) * (x + static_cast<std::size_t>(this->DimMalla[0]) * y)) * this->NumEntidades + entidad];
}

void
vtkOptimizaContorno::Llamada(int caso)
{
  this->CompruebaLimites();
  const int K = this->K, E = this->NumEntidades, D = this->DimensionalidadEstados, w = this->AnchoBorde;
  const int NP = this->NumParametros, W = NP - this->V;

  // 1. State values: centred integers in one dimension; otherwise the integer vectors within
  // OrdenEstados, the zero vector first.
  this->Estados.assign(static_cast<std::size_t>(K) * D, 0.0f);
  if (D == 1)
  {
    for (int s = 0; s < K; ++s)
      this->Estados[s] = static_cast<float>(s + (1 - K) / 2);
  }
  else
  {
    const int ws = static_cast<int>(std::floor(std::sqrt(static_cast<double>(this->OrdenEstados))));
    int e[3];
    for (int d = 0; d < 3; ++d)
      e[d] = d < D ? 1 : 0;
    int s = 1;
    for (int k = -ws * e[2]; k <= ws * e[2]; ++k)
      for (int j = -ws * e[1]; j <= ws * e[1]; ++j)
        for (int i = -ws * e[0]; i <= ws * e[0]; ++i)
        {
          if (!DentroDeOrden(i, j, k, this->OrdenEstados))
            continue;
          if (s >= K)
          {
            ++s;
            continue;
          }
          const int c[3] = { i, j, k };
          for (int d = 0; d < D; ++d)
            this->Estados[static_cast<std::size_t>(s) * D + d] = static_cast<float>(c[d]);
          ++s;
        }
    if (s != K)
      ThrowSegmentationError(Where, "With state dimension " + std::to_string(D) + " and order " +
                                      std::to_string(this->OrdenEstados) + " there are " + std::to_string(s) +
                                      " states, not " + std::to_string(K) + ".");
  }
  ++this->NumLlamadas;
  this->NumCaso = caso;

  this->Rho = vtkSmartPointer<vtkStructuredPoints>::New();
  this->Rho->SetDimensions(this->DimMalla);
  this->Rho->AllocateScalars(VTK_INT, E);
  this->RhoEvol = vtkSmartPointer<vtkStructuredPoints>::New();
  this->RhoEvol->SetDimensions(this->DimMalla);
  this->RhoEvol->AllocateScalars(VTK_INT, this->Ns);
  this->RhoEvol->GetPointData()->GetScalars()->Fill(0);
  const int zonas = this->NumeroZonas();
  this->LimitesZonas.assign(static_cast<std::size_t>(this->DimZ[0] + 1) * (this->DimZ[1] + 1) * (this->DimZ[2] + 1) * 3, 0);
  this->ParametrosZona.assign(static_cast<std::size_t>(zonas) * NP * E, 0.0f);
  for (int e = 0; e < E; ++e)
    this->EnergiaSitio[e].assign(K, 0.0);
  this->ProbAcumulada.assign(K, 0.0);
  const std::size_t sitiosPlano = static_cast<std::size_t>(K) * this->DimMalla[0] * this->DimMalla[1];
  for (int z = 0; z < this->DimMalla[2]; ++z)
  {
    this->EnergiaParcial[z].assign(sitiosPlano * NP * E, 0.0f);
    this->EnergiaTotal[z].assign(sitiosPlano * E, 0.0f);
  }
  this->Valores.assign(this->Vecindario.size() * D * E, 0.0f);
  this->ConstruyeTablas();
  this->BaseRapida.assign(this->Rapidas.size(), nullptr);
  this->PesoRapida.assign(this->Rapidas.size(), 0.0f);
  this->SumaRapida.assign(this->KRelleno, 0.0f);

  // 7. The parameters file, read once (the zone initialisation below then replaces its values).
  if (caso != 0 && !this->ParametrosLeidos)
  {
    const std::string nombre = KidneyFiles::PrefijoIntermedio(this->Ruta) + "/vtk/Parametros.vtk";
    vtkSmartPointer<vtkPolyData> leido = KidneyFiles::LeePoliData(nombre, Where);
    const vtkIdType M = leido->GetNumberOfPoints();
    const vtkIdType n = M / E;
    if (n < 1)
      ThrowSegmentationError(Where, "The parameters file \"" + nombre + "\" holds no parameter points.");
    if (this->V > 3)
      ThrowSegmentationError(Where, "The parameters file carries at most three data-term parameters.");
    this->PuntosParametros = leido->GetPoints();
    this->ParametrosLeidos = true;
    for (int e = 0; e < E; ++e)
      for (int v = 0; v < this->V; ++v)
      {
        double S = 0;
        for (vtkIdType m = 0; m < n; ++m)
          S += this->PuntosParametros->GetPoint(e + m * E)[v];
        for (int z = 0; z < zonas; ++z)
          this->ParametrosZona[static_cast<std::size_t>(z) * NP * E + e * NP + W + v] =
            static_cast<float>(std::sqrt(S / n));
      }
  }

  // Zone bounds and initial parameters: every block of unit norm.
  const float inicial = static_cast<float>(std::sqrt(1.0 / static_cast<double>(static_cast<float>(NP))) * this->Escala);
  for (int k = 0; k <= this->DimZ[2]; ++k)
    for (int j = 0; j <= this->DimZ[1]; ++j)
      for (int i = 0; i <= this->DimZ[0]; ++i)
      {
        const int idx[3] = { i, j, k };
        for (int c = 0; c < 3; ++c)
          this->LimitesZonas[(i + (this->DimZ[0] + 1) * (j + (this->DimZ[1] + 1) * k)) * 3 + c] =
            static_cast<int>(std::ceil(static_cast<double>(this->DimMalla[c]) * idx[c] / this->DimZ[c]));
        if (i < this->DimZ[0] && j < this->DimZ[1] && k < this->DimZ[2])
          std::fill_n(this->Theta(i, j, k), NP * E, inicial);
      }

  // 2. Initial labelling from the likelihood alone.
  const double betaInicial = this->Beta0 * std::log(4.0) / std::log(this->Ns + 5.0) / this->Escala;
  if (this->Super == 1)
  {
    this->Beta = static_cast<float>(betaInicial);
    this->OptimizaParametros();
  }
  int * rho = static_cast<int *>(this->Rho->GetScalarPointer());
  for (int e = 0; e < E; ++e)
  {
    float * campo = static_cast<float *>(this->MeanField[e]->GetScalarPointer());
    const int componentes = D * K;
    this->RecorreZonas([&](const int * lo, const int * hi, const float * theta) {
      for (int z = lo[2]; z < hi[2]; ++z)
      {
        const float * le = this->LEPtr(e, z);
        for (int y = lo[1]; y < hi[1]; ++y)
          for (int x = lo[0]; x < hi[0]; ++x)
          {
            int mejor = 0;
            float costeMejor = 0;
            for (int s = 0; s < K; ++s)
            {
              const float * l = le + (s + static_cast<std::size_t>(K) * (x + static_cast<std::size_t>(this->DimMalla[0]) * y)) * this->V;
              float c = 0;
              for (int v = 0; v < this->V; ++v)
                c += theta[e * NP + W + v] * l[v];
              if (s == 0 || c < costeMejor)
              {
                costeMejor = c;
                mejor = s;
              }
            }
            const std::size_t sitio = x + static_cast<std::size_t>(this->DimMalla[0]) * (y + static_cast<std::size_t>(this->DimMalla[1]) * z);
            rho[sitio * E + e] = mejor;
            for (int s = 0; s < K; ++s)
              campo[sitio * componentes + s] = s == mejor ? 1.0f : 0.0f;
          }
      }
    });
  }
  this->ConvierteRhoBordes();
  if (this->Super == 0)
  {
    this->Beta = static_cast<float>(betaInicial);
    this->OptimizaParametros();
  }

  // 3. Annealing: the inverse temperature grows with the logarithm of the iteration; the
  // parameters are re-estimated after every block.
  int * evol = static_cast<int *>(this->RhoEvol->GetScalarPointer());
  for (int t0 = 0; t0 < this->Ns; t0 += this->LongitudBloque)
  {
    for (int b = 0; b < this->LongitudBloque; ++b)
    {
      const int t = t0 + b;
      this->Beta = static_cast<float>(this->Beta0 * std::log(t + 5.0) / std::log(this->Ns + 5.0) / this->Escala);
      for (int y = 0; y < this->DimMalla[1]; ++y)
        for (int x = 0; x < this->DimMalla[0]; ++x)
          evol[(x + static_cast<std::size_t>(this->DimMalla[0]) * y) * this->Ns + t] =
            this->RhoBordes[this->IndiceBorde(w + x, w + y, w)];
      this->Ejecuta();
      if (this->BralokTool == 0)
        KidneyFiles::EscribeIntermedio(this->MeanField[0], "MeanField" + std::to_string(t) + ".vtk");
    }
    for (int i = 0; i < 3; ++i)
      this->TrazaMonitor->InsertNextPoint(t0, t0, t0);
    if (this->Super == 0)
      this->OptimizaParametros();
  }

  // 8. End of the run.
  this->EscribeRegistros(true);
}

void
vtkOptimizaContorno::EscribeRegistros(bool)
{
  const std::string ruta = this->Ruta ? this->Ruta : "";
  if (this->BralokTool == 0)
  {
    const std::string prefijo = KidneyFiles::PrefijoIntermedio(this->Ruta);
    KidneyFiles::EscribeIntermedio(this->RhoEvol, prefijo + ".RhoEvol.vtk");
    const std::string caso = std::to_string(this->NumCaso), llamada = std::to_string(this->NumLlamadas);
    KidneyFiles::EscribeIntermedio(this->LE[0][0], prefijo + "/vtk/" + caso + "LENDO" + llamada + ".vtk");
    // The second entity's likelihood exists only when two entities are configured.
    if (this->NumEntidades == 2)
      KidneyFiles::EscribeIntermedio(this->LE[1][0], prefijo + "/vtk/" + caso + "LEPI" + llamada + ".vtk");
  }
  this->ConvierteRho();
  if (this->BralokTool == 0)
  {
    const std::string prefijo = KidneyFiles::PrefijoIntermedio(this->Ruta);
    auto parametros = vtkSmartPointer<vtkStructuredPoints>::New();
    parametros->SetDimensions(this->DimZ);
    parametros->AllocateScalars(VTK_FLOAT, this->NumParametros * this->NumEntidades);
    std::copy(this->ParametrosZona.begin(), this->ParametrosZona.end(), static_cast<float *>(parametros->GetScalarPointer()));
    KidneyFiles::EscribeIntermedio(parametros, prefijo + ".Par.vtk");
    auto evolucion = vtkSmartPointer<vtkPolyData>::New();
    evolucion->SetPoints(this->TrazaParametros);
    KidneyFiles::EscribeIntermedio(evolucion, prefijo + ".ParEvol.vtk");
  }
}

void
vtkOptimizaContorno::Subredecilla(int ox, int oy, int oz)
{
  const int K = this->K, E = this->NumEntidades, w = this->AnchoBorde, paso = w + 1;
  const int componentes = this->DimensionalidadEstados * K;
  this->RecorreZonas([&](const int * lo, const int * hi, const float * theta) {
    for (int z = lo[2] + oz; z < hi[2] + w; z += paso)
      for (int y = lo[1] + oy; y < hi[1] + w; y += paso)
        for (int x = lo[0] + ox; x < hi[0] + w; x += paso)
        {
          // Every entity's scores see the other entity's state from before the visit.
          float mayor[MaxEntidades];
          for (int e = 0; e < E; ++e)
          {
            double * E_ = this->EnergiaSitio[e].data();
            this->Puntua(x, y, z, e, theta, E_, false);
            mayor[e] = static_cast<float>(E_[0]);
            for (int s = 1; s < K; ++s)
              if (E_[s] > mayor[e])
                mayor[e] = static_cast<float>(E_[s]);
          }
          const std::size_t sitio =
            (x - w) + static_cast<std::size_t>(this->DimMalla[0]) * ((y - w) + static_cast<std::size_t>(this->DimMalla[1]) * (z - w));
          for (int e = 0; e < E; ++e)
          {
            const double * E_ = this->EnergiaSitio[e].data();
            float * campo = static_cast<float *>(this->MeanField[e]->GetScalarPointer()) + sitio * componentes;
            double total = 0;
            for (int s = 0; s < K; ++s)
            {
              const double p = std::exp(E_[s] - static_cast<double>(mayor[e]));
              campo[s] = static_cast<float>(p);
              total += p;
              this->ProbAcumulada[s] = total;
            }
            for (int s = 0; s < K; ++s)
              campo[s] = static_cast<float>(campo[s] / total);
            const float umbral = static_cast<float>(this->Uniforme() * total);
            for (int s = 0; s < K; ++s)
              if (this->ProbAcumulada[s] > umbral)
              {
                this->ActualizaRhoBordes(x, y, z, s, e);
                break;
              }
          }
        }
  });
}

void
vtkOptimizaContorno::Ejecuta()
{
  const int w = this->AnchoBorde;
  for (int oz = w; oz <= 2 * w; ++oz)
    for (int oy = w; oy <= 2 * w; ++oy)
      for (int ox = w; ox <= 2 * w; ++ox)
      {
        this->TrazaMonitor->InsertNextPoint(ox, oy, oz);
        this->Monitoriza();
        this->Subredecilla(ox, oy, oz);
      }
}

void
vtkOptimizaContorno::Monitoriza()
{
  if (this->BralokTool != 0)
    return;
  auto traza = vtkSmartPointer<vtkPolyData>::New();
  traza->SetPoints(this->TrazaMonitor);
  KidneyFiles::EscribeIntermedio(traza, KidneyFiles::PrefijoIntermedio(this->Ruta) + ".MonOpt.vtk");
}

vtkStructuredPoints *
vtkOptimizaContorno::DevuelveRho()
{
  this->Monitoriza();
  return this->Rho;
}

void
vtkOptimizaContorno::CalculaEnergiaNormalizada()
{
  const int K = this->K, E = this->NumEntidades, w = this->AnchoBorde, NP = this->NumParametros, V = this->V;
  const int W = NP - V, C = static_cast<int>(this->CliqCat.size());
  const std::size_t npe = static_cast<std::size_t>(NP) * E;
  const bool medio = this->Super == 1;
  std::vector<float> valores(this->Vecindario.size() * this->DimensionalidadEstados * E);
  this->RecorreZonas([&](const int * lo, const int * hi, const float * theta) {
    for (int z = lo[2]; z < hi[2]; ++z)
    {
      float * EP = this->EnergiaParcial[z].data();
      float * ET = this->EnergiaTotal[z].data();
      for (int y = lo[1]; y < hi[1]; ++y)
        for (int x = lo[0]; x < hi[0]; ++x)
          for (int e = 0; e < E; ++e)
          {
            const float * le = this->LEPtr(e, z);
            if (!this->Rapidas.empty())
              this->BasesSitio(x + w, y + w, z + w, e, medio);
            for (int s = 0; s < K; ++s)
            {
              const std::size_t celda = s + static_cast<std::size_t>(K) * (x + static_cast<std::size_t>(this->DimMalla[0]) * y);
              float * ep = EP + celda * npe + static_cast<std::size_t>(e) * NP;
              if (!this->Rapidas.empty())
              {
                // The tables hold every clique's potential; a category's feature is the float
                // sum of its members' potentials in member order, as below.
                for (int i = 0; i < C - 1; ++i)
                  ep[i] = 0;
                for (std::size_t r = 0; r < this->Rapidas.size(); ++r)
                  ep[this->Rapidas[r].Parametro] += this->BaseRapida[r][s];
              }
              if (this->Rapidas.empty() || E == 2)
              {
                this->ValoresSitio(x + w, y + w, z + w, e, s, medio, valores.data());
                for (int modo = this->Rapidas.empty() ? 0 : 1; modo < (E == 2 ? 2 : 1); ++modo)
                  for (int c = 1; c < C; ++c)
                  {
                    const int i = (modo == 0 ? 0 : C - 1) + c - 1;
                    float suma = 0;
                    for (int m : this->CliqCat[c].Miembros)
                      suma += this->PotencialClique(m, e, modo, valores.data(), this->Pesos[i], this->Exponentes[i]);
                    ep[i] = suma;
                  }
              }
              const float * l = le + celda * V;
              for (int v = 0; v < V; ++v)
                ep[W + v] = static_cast<float>(-this->Pesos[W + v] * l[v]);
              float total = 0;
              for (int i = 0; i < NP; ++i)
                total += ep[i] * theta[e * NP + i];
              ET[celda * E + e] = total;
            }
          }
    }
  });
}

void
vtkOptimizaContorno::OptimizaParametros()
{
  this->CalculaEnergiaNormalizada();
  const int K = this->K, E = this->NumEntidades, w = this->AnchoBorde, NP = this->NumParametros;
  const std::size_t npe = static_cast<std::size_t>(NP) * E;
  // The observed labelling's part of the log pseudo-likelihood (A and Z below) changes only when a
  // proposal is accepted: it is kept per entity block, with the last site's sum for the monitor,
  // and computed again, in the same site order, after an acceptance.
  double Acache[MaxEntidades] = { 0, 0 }, Zcache[MaxEntidades] = { 0, 0 }, ultimaSuma[MaxEntidades] = { 0, 0 };
  for (int it = 0; it < this->IteracionesParametros; ++it)
  {
    const double Tit = 16.0 * std::log(it + 2.0) / this->Escala;
    this->RecorreZonas([&](const int * lo, const int * hi, float * theta) {
      // Every site of the zone, planes outermost, x innermost: its observed state, and the
      // offsets of its first state in the total and feature tables.
      auto recorre = [&](int b, auto && sitio) {
        for (int z = lo[2]; z < hi[2]; ++z)
        {
          const float * ET = this->EnergiaTotal[z].data();
          const float * EP = this->EnergiaParcial[z].data();
          for (int y = lo[1]; y < hi[1]; ++y)
            for (int x = lo[0]; x < hi[0]; ++x)
            {
              const int sObs = this->Super == 0 ? this->RhoBordes[this->IndiceBorde(x + w, y + w, z + w) + b]
                                                : this->RhoMed[static_cast<std::size_t>(x + w) * E + b];
              const std::size_t base = static_cast<std::size_t>(K) * (x + static_cast<std::size_t>(this->DimMalla[0]) * y);
              sitio(ET + base * E + b, EP + base * npe, sObs);
            }
        }
      };
      auto observado = [&](int b) {
        double A = 0, Z = 0, suma = 0;
        recorre(b, [&](const float * T, const float *, int sObs) {
          A += T[static_cast<std::size_t>(sObs) * E];
          suma = 0;
          for (int s = 0; s < K; ++s)
            suma += std::exp(static_cast<double>(T[static_cast<std::size_t>(s) * E]));
          Z += std::log(suma);
        });
        Acache[b] = A;
        Zcache[b] = Z;
        ultimaSuma[b] = suma;
      };
      for (int b = 0; b < E; ++b)
        observado(b);
      for (int q = 0; q < E * NP; ++q)
      {
        const int b = q < NP ? 0 : 1;
        // Proposal uniform on [theta - h, theta + h], h = theta + 0.1, clamped to [0, Escala].
        const float th = theta[q];
        const double h = static_cast<double>(static_cast<float>(10 * th + 1)) / 10;
        double thp = (th - h) + this->Uniforme() * 2 * h;
        thp = std::min(this->Escala, std::max(0.0, thp));
        double norma2 = thp * thp - static_cast<double>(th) * th;
        for (int i = b * NP; i < (b + 1) * NP; ++i)
          norma2 += static_cast<double>(theta[i]) * theta[i];
        const double np = std::sqrt(norma2);
        const double dth = thp - th;
        // Log pseudo-likelihood of the observed labelling after the change.
        const double A = Acache[b], Z = Zcache[b];
        double Ap = 0, Zp = 0, sumaTp = 0;
        recorre(b, [&](const float * T, const float * F, int sObs) {
          const double Tobs = T[static_cast<std::size_t>(sObs) * E];
          const double Fobs = F[static_cast<std::size_t>(sObs) * npe + q];
          Ap += Fobs * dth + Tobs;
          sumaTp = 0;
          for (int s = 0; s < K; ++s)
            sumaTp += std::exp((static_cast<double>(T[static_cast<std::size_t>(s) * E]) +
                                static_cast<double>(F[static_cast<std::size_t>(s) * npe + q]) * dth) /
                               np);
          Zp += std::log(sumaTp);
        });
        const double delta = (Ap / np - Zp) - (A - Z);
        const double a = std::exp(this->Beta * delta * Tit);
        this->TrazaMonitor->InsertNextPoint(A, Z, Ap / np);
        this->TrazaMonitor->InsertNextPoint(Zp, ultimaSuma[b], sumaTp);
        this->TrazaMonitor->InsertNextPoint(a, it, q);
        // A proposal that is not a number (a zero norm, an overflow) is refused: accepting it
        // would make every parameter of the block NaN.
        bool acepta = false;
        if (std::isfinite(np) && np > 0 && !std::isnan(a))
          acepta = a >= 1 || this->Uniforme() <= a;
        if (!acepta)
          continue;
        theta[q] = static_cast<float>(thp);
        for (int i = b * NP; i < (b + 1) * NP; ++i)
          theta[i] = static_cast<float>(theta[i] / np);
        // Totals of the block's entity again, for every zone.
        this->RecorreZonas([&](const int * l2, const int * h2, const float * th2) {
          for (int z = l2[2]; z < h2[2]; ++z)
          {
            const float * EP = this->EnergiaParcial[z].data();
            float * ET = this->EnergiaTotal[z].data();
            for (int y = l2[1]; y < h2[1]; ++y)
              for (int x = l2[0]; x < h2[0]; ++x)
                for (int s = 0; s < K; ++s)
                {
                  const std::size_t celda = s + static_cast<std::size_t>(K) * (x + static_cast<std::size_t>(this->DimMalla[0]) * y);
                  float total = 0;
                  for (int i = b * NP; i < (b + 1) * NP; ++i)
                    total += EP[celda * npe + i] * th2[i];
                  ET[celda * E + b] = total;
                }
          }
        });
        observado(b);
      }
      // The zone's vector in triples; 2.0 (above any parameter) marks its end.
      const int n = E * NP;
      for (int i = 0; i < n; i += 3)
      {
        double p[3];
        for (int k = 0; k < 3; ++k)
          p[k] = i + k < n ? theta[i + k] : 2.0;
        this->TrazaParametros->InsertNextPoint(p);
      }
      if (n % 3 == 0)
        this->TrazaParametros->InsertNextPoint(2.0, 2.0, 2.0);
    });
  }
}
