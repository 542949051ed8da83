/*
 * Builds the lattice that the optimiser samples on. ConstruyeVecindario checks the settings,
 * collects the neighbour offsets that lie within the border width, and lists every clique of one,
 * two or three offsets that contains offset 0. It then calls OrdenaCliques and AgrupaCategorias
 * and sizes the weight and exponent vectors. ConvierteRhoBordes copies the state image Rho into
 * RhoBordes, a copy padded by w cells on every side, whose border cells wrap on periodic axes and
 * repeat the edge value on the others. ActualizaRhoBordes writes one change into every copy of a
 * cell, and ConvierteRho reads the interior back. ConvierteRhoBordes reads AnchoBorde and
 * Vecindario, so it needs ConstruyeVecindario to have run first.
 */
#include "segmentation/vtkOptimizaContorno.h"

#include "KidneyFiles.h"
#include "vtkOptimizaContornoComun.h"
#include "segmentation/SegmentationError.h"

#include <vtkCellArray.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkStructuredPoints.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

// The lattice of the optimiser: the neighbourhood, its cliques, their categories and the
// parameters they carry, and the copy of the state with borders that the sampler reads.

using OptimizaContorno::DentroDeOrden;
using OptimizaContorno::Where;

namespace
{
bool
MenorLexicografico(const std::array<int, 3> & a, const std::array<int, 3> & b)
{
  // std::array's operator< compares the first coordinate first, so for example {-1,0,0} sorts
  // before {0,-1,0}.
  return a < b;
}

double
Distancia(const std::array<int, 3> & a, const std::array<int, 3> & b)
{
  const double dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
  // Euclidean length between two offsets; for example (0,0,0) to (1,1,0) gives sqrt(2).
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}
} // namespace

// ---------------------------------------------------------------------------------------------
// Neighbourhood, cliques and parameters.

void
vtkOptimizaContorno::ConstruyeVecindario()
{
  if (this->DimensionalidadMalla < 1 || this->DimensionalidadMalla > 3)
    ThrowSegmentationError(Where, "The lattice dimensionality must be 1, 2 or 3.");
  if (this->NumEntidades < 1 || this->NumEntidades > MaxEntidades)
    ThrowSegmentationError(
      Where, "The optimiser handles one or two entities, not " + std::to_string(this->NumEntidades) + ".");
  if (this->DimMalla[2] < 1 || this->DimMalla[2] > MaxPlanos)
    ThrowSegmentationError(Where, "The lattice must have 1 to 20 planes along z.");
  if (this->V < 0)
    ThrowSegmentationError(Where, "The number of likelihood components cannot be negative.");

  // 1. Reset.
  const int w = static_cast<int>(std::floor(std::sqrt(static_cast<double>(this->OrdenMalla))));
  // w is the border width and also the farthest reach of any offset along one axis; for example
  // OrdenMalla 8 gives w = floor(2.83) = 2.
  this->AnchoBorde = w;
  // Offset 0 stays at index 0, because the clique catalogue names offsets by their index and every
  // clique starts with index 0.
  this->Vecindario.assign(1, { 0, 0, 0 });
  this->CliqEl.clear();
  this->CliqOrd.clear();
  this->Coeficientes.clear();
  this->CliqCat.clear();

  // 2. Neighbour offsets: third coordinate outermost, first innermost.
  int e[3];
  // e[d] is 1 only on the lattice's active axes, so on a 2-D lattice the k loop runs just k = 0.
  for (int d = 0; d < 3; ++d)
    e[d] = d < this->DimensionalidadMalla ? 1 : 0;
  for (int k = -w * e[2]; k <= w * e[2]; ++k)
    for (int j = -w * e[1]; j <= w * e[1]; ++j)
      for (int i = -w * e[0]; i <= w * e[0]; ++i)
      {
        bool acepta;
        // With Independencia 1, only offsets that move along a single axis are kept; in 2-D with w
        // = 1 these are the four points (±1,0) and (0,±1).
        if (this->Independencia == 1)
          acepta = (i != 0) + (j != 0) + (k != 0) == 1;
        else
          acepta = DentroDeOrden(i, j, k, this->OrdenMalla);
        if (acepta)
          this->Vecindario.push_back({ i, j, k });
      }
  // N counts the neighbours, leaving out offset 0.
  const int N = static_cast<int>(this->Vecindario.size()) - 1;

  // 3. Clique catalogue: every clique containing offset 0.
  this->CliqEl.push_back({ 0 });
  for (int n = 1; n <= N; ++n)
    this->CliqEl.push_back({ 0, n });
  int T = 0;
  // A pair of neighbours p < q becomes a triple only when the two are also within the order of
  // each other, and, under Independencia 1, differ along one axis only; T counts the triples.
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
  // Example: four neighbours and no triples give NumCliques = {1, 2, 0}, that is, two pair shapes
  // (horizontal and vertical).
  if (N > 0 || T > 0)
    this->NumCliques.push_back(T / 3);

  // 4. Canonical order and difference coefficients.
  this->OrdenaCliques();

  // 5. Categories.
  this->AgrupaCategorias();

  // 6. Parameters: one prior weight per category of order 2 and 3 (a second block for the
  // interaction of two entities), then V data-term weights.
  int suma = 0;
  // Entry 0, the singleton, is left out, so suma counts the shapes of order 2 and 3.
  for (std::size_t o = 1; o < this->NumCliques.size(); ++o)
    suma += this->NumCliques[o];
  const int C = static_cast<int>(this->CliqCat.size());
  // CliqCat holds one category for the singleton and one per shape, so C - 1 must equal suma.
  if (suma != C - 1)
    ThrowSegmentationError(Where,
                           "The neighbourhood is not closed under translation: " + std::to_string(C - 1) +
                             " clique shapes against " + std::to_string(suma) + " expected.");
  const int bloques = this->NumEntidades != 1 ? 2 : 1;
  // Prior weights come first, block 0 and then block 1; the V data-term weights after them keep
  // 1.0.
  this->NumParametros = this->V + suma * bloques;
  this->Pesos.assign(this->NumParametros, 1.0);
  // There is one exponent per prior parameter only; the data-term weights get none.
  this->Exponentes.assign(this->NumParametros - this->V, 0.85);
  for (int b = 0; b < bloques; ++b)
    for (int c = 1; c < C; ++c)
    {
      const int k = this->CliqCat[c].Orden - 1;
      // Block 0 weighs a pair shape 0.5 and a triple 0.25; block 1 halves these to 0.25 and 0.125.
      this->Pesos[b * (C - 1) + c - 1] = (b == 0 ? 1.0 : 0.5) / std::pow(2.0, k);
    }

  // Per-plane energy tables.
  for (int z = 0; z < MaxPlanos; ++z)
  {
    // The tables of all MaxPlanos planes are emptied, not only the DimMalla[2] planes in use.
    this->EnergiaParcial[z].clear();
    this->EnergiaTotal[z].clear();
  }
  // The flag is set only after every step above has succeeded; a throw leaves it unchanged.
  this->VecindarioConstruido = true;

  // 7. Clique files, only when asked for.
  if (this->BralokTool == 0)
    this->EscribeCliques();
}

//! Puts the elements of every clique in canonical order and gives it the coefficients of its
//! difference: lexicographic order, and for three elements the vertex shared by the two shortest
//! sides in the middle.
void
vtkOptimizaContorno::OrdenaCliques()
{
  // orden holds positions inside the clique (0 to n-1), and punto turns a position into its
  // offset.
  for (const auto & celda : this->CliqEl)
  {
    const int        n = static_cast<int>(celda.size());
    std::vector<int> orden(n);
    for (int i = 0; i < n; ++i)
      orden[i] = i;
    auto punto = [&](int posicion) -> const std::array<int, 3> & { return this->Vecindario[celda[posicion]]; };
    // An exchange sort, which is enough for at most three elements.
    for (int i = 0; i < n - 1; ++i)
      for (int j = i + 1; j < n; ++j)
        if (MenorLexicografico(punto(orden[j]), punto(orden[i])))
          std::swap(orden[i], orden[j]);
    if (n == 3)
    {
      // The vertex shared by the two shortest sides goes in the middle, so the longest side joins
      // the first and the last element.
      std::array<std::array<int, 2>, 3> pares = {
        { { orden[0], orden[1] }, { orden[0], orden[2] }, { orden[1], orden[2] } }
      };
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
      // The two shortest sides share exactly one vertex, and that vertex becomes the middle
      // element; when sides have equal length, the order left by the sort above decides.
      const int    medio = (a[0] == b[0] || a[0] == b[1]) ? a[0] : a[1];
      const int    primero = a[0] == medio ? a[1] : a[0];
      const int    ultimo = b[0] == medio ? b[1] : b[0];
      orden = { primero, medio, ultimo };
    }
    std::vector<float> coef;
    if (n == 1)
      coef = { 1.0f };
    else if (n == 2)
    {
      const double d = Distancia(punto(orden[0]), punto(orden[1]));
      // First difference scaled by distance; for a diagonal pair, d = sqrt(2) gives -0.707 and
      // 0.707.
      coef = { static_cast<float>(-1.0 / d), static_cast<float>(1.0 / d) };
    }
    else
    {
      const double d1 = Distancia(punto(orden[0]), punto(orden[1]));
      const double d2 = Distancia(punto(orden[1]), punto(orden[2]));
      // Example (0,0,0), (1,0,0), (1,1,0): the two shortest sides meet at (1,0,0), so d1 = d2 = 1
      // and the coefficients are {1, -2, 1}.
      coef = { static_cast<float>(1.0 / d1), static_cast<float>(-1.0 / d1 - 1.0 / d2), static_cast<float>(1.0 / d2) };
    }
    // These are pushed in CliqEl order, so index c names the same clique in CliqEl, CliqOrd and
    // Coeficientes.
    this->CliqOrd.push_back(orden);
    this->Coeficientes.push_back(coef);
  }
}

//! Categories: the translates of one clique shape, in the order the shapes first occur.
void
vtkOptimizaContorno::AgrupaCategorias()
{
  // The orders are processed 1, 2, 3 in turn, so category 0 is the singleton, followed by all pair
  // shapes and then all triple shapes.
  std::vector<bool> asignada(this->CliqEl.size(), false);
  for (int orden = 1; orden <= 3; ++orden)
  {
    // The signature lists the difference vectors between consecutive elements in canonical order,
    // which does not depend on where the clique sits. {0,(1,0,0)} and {0,(-1,0,0)} both give
    // (1,0,0) and so share a category.
    auto firma = [&](int c) {
      std::vector<int> f;
      const auto &     celda = this->CliqEl[c];
      const auto &     ord = this->CliqOrd[c];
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
      // Each clique joins only the first category whose signature matches; asignada keeps it from
      // being counted twice.
      for (std::size_t o = c + 1; o < this->CliqEl.size(); ++o)
        if (static_cast<int>(this->CliqEl[o].size()) == orden && !asignada[o] && firma(static_cast<int>(o)) == propia)
        {
          categoria.Miembros.push_back(static_cast<int>(o));
          asignada[o] = true;
        }
      this->CliqCat.push_back(categoria);
    }
  }
}

//! The cliques (".CliqEl.vtk") and their categories (".CliqCat.vtk") as poly data over the
//! neighbour offsets.
void
vtkOptimizaContorno::EscribeCliques()
{
  const std::string prefijo = KidneyFiles::PrefijoIntermedio(this->Ruta);
  auto              puntos = vtkSmartPointer<vtkPoints>::New();
  // The points are the offsets in Vecindario order, so the clique indices serve directly as point
  // ids.
  for (const auto & o : this->Vecindario)
    puntos->InsertNextPoint(o[0], o[1], o[2]);
  auto                   celdas = vtkSmartPointer<vtkCellArray>::New();
  std::vector<vtkIdType> ubicacion;
  vtkIdType              u = 0;
  for (const auto & celda : this->CliqEl)
  {
    // In the legacy list each cell takes its size plus one count entry; for example the singleton
    // sits at 0, the first pair at 2 and the second pair at 5.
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

void
vtkOptimizaContorno::ConstruyeMetricaCliques()
{
  // There is one component per element of every clique with two or more elements; for example four
  // pairs and no triples give 8.
  int componentes = 0;
  for (const auto & celda : this->CliqOrd)
    if (celda.size() >= 2)
      componentes += static_cast<int>(celda.size());
  this->MetricaCliques = vtkSmartPointer<vtkStructuredPoints>::New();
  // Every dimension and the component count are at least 1, so the allocation never has zero size.
  this->MetricaCliques->SetDimensions(
    std::max(this->DimMalla[0], 1), std::max(this->DimMalla[1], 1), std::max(this->DimMalla[2], 1));
  this->MetricaCliques->AllocateScalars(VTK_FLOAT, std::max(componentes, 1));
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
    // Example with n = 5 and w = 1: on a periodic axis, padded index 0 shows interior 4 and padded
    // index 6 shows interior 0; otherwise they show 0 and 4.
    for (int u = 0; u < n + 2 * w; ++u)
    {
      int i;
      if (u < w)
        i = this->PeriodMalla[d] ? u + n - w : 0;
      else if (u >= w + n)
        i = this->PeriodMalla[d] ? u - w - n : n - 1;
      else
        i = u - w;
      // CopiasBorde[d][i] lists every padded index that shows interior i; in the example above,
      // interior 0 has {1, 6} when periodic and {0, 1} otherwise.
      this->CopiasBorde[d][i].push_back(u);
    }
  }
  // Each padded cell stores its E entity values next to each other, with x varying fastest.
  this->RhoBordes.assign(static_cast<std::size_t>(this->DimBordes[0]) * this->DimBordes[1] * this->DimBordes[2] * E, 0);
  // Each neighbour's distance in the bordered copy's storage.
  this->DeltaVecino.clear();
  // Example: DimBordes[0] = 7 and E = 1 put the neighbour at (0,1,0) seven entries ahead.
  for (const auto & o : this->Vecindario)
    this->DeltaVecino.push_back((o[0] + this->DimBordes[0] * (o[1] + this->DimBordes[1] * o[2])) * E);
  const int * rho = static_cast<const int *>(this->Rho->GetScalarPointer());
  for (int z = 0; z < this->DimMalla[2]; ++z)
    for (int y = 0; y < this->DimMalla[1]; ++y)
      for (int x = 0; x < this->DimMalla[0]; ++x)
        for (int e = 0; e < E; ++e)
        {
          const int valor = rho[(x + static_cast<std::size_t>(this->DimMalla[0]) *
                                       (y + static_cast<std::size_t>(this->DimMalla[1]) * z)) *
                                  E +
                                e];
          // Each value goes to every combination of its copies along the three axes, which covers
          // the edges and corners of the padding.
          for (int uz : this->CopiasBorde[2][z])
            for (int uy : this->CopiasBorde[1][y])
              for (int ux : this->CopiasBorde[0][x])
                this->RhoBordes[this->IndiceBorde(ux, uy, uz) + e] = valor;
        }
}

void
vtkOptimizaContorno::ActualizaRhoBordes(int x, int y, int z, int valor, int entidad)
{
  // x, y and z are padded coordinates. interior maps them back by the same rule as
  // ConvierteRhoBordes, so a write through any copy reaches the interior cell and all of its
  // copies.
  const int w = this->AnchoBorde;
  auto      interior = [&](int u, int d) {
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
  // Only the interior, shifted by w, is copied back into Rho; the padding is not read.
  const int w = this->AnchoBorde, E = this->NumEntidades;
  int *     rho = static_cast<int *>(this->Rho->GetScalarPointer());
  for (int z = 0; z < this->DimMalla[2]; ++z)
    for (int y = 0; y < this->DimMalla[1]; ++y)
      for (int x = 0; x < this->DimMalla[0]; ++x)
        for (int e = 0; e < E; ++e)
          rho[(x +
               static_cast<std::size_t>(this->DimMalla[0]) * (y + static_cast<std::size_t>(this->DimMalla[1]) * z)) *
                E +
              e] = this->RhoBordes[this->IndiceBorde(x + w, y + w, z + w) + e];
}

int
vtkOptimizaContorno::GetRhoBordes(int x, int y, int z, int entidad) const
{
  // The coordinates are padded ones: (w, w, w) is interior cell (0, 0, 0).
  return this->RhoBordes[this->IndiceBorde(x, y, z) + entidad];
}
