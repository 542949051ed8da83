/*
 * Scores the candidate states of a lattice site and builds the energy features that re-estimation
 * reads. A clique's potential combines its points' state vectors with coefficients and raises the
 * scaled length to a power. EnergiaDirecta weights those potentials by the zone's theta.
 * ConstruyeTablas can instead precompute each prior clique's potential for every neighbour
 * configuration, which BasesSitio and Puntua then read by index. Puntua adds the likelihood term
 * and, with two entities, the interaction term; CalculaEnergiaNormalizada stores every feature and
 * its weighted total per site, entity and state.
 */
#include "segmentation/vtkOptimizaContorno.h"

#include "vtkOptimizaContornoComun.h"
#include "segmentation/SegmentationError.h"

#include <vtkFloatArray.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

// The energy of the optimiser: clique potentials of the prior, the likelihood's data term, the
// tables the sampler scores states with, and the normalised energies the re-estimation reads.

using OptimizaContorno::Where;

// Returns minus the parameter's weight times (length/(K-1)) raised to its exponent: D = 1, d =
// {2}, K = 5, weight 1 and exponent 2 give -(2/4)^2 = -0.25.
float
vtkOptimizaContorno::Potencial(float * d, int parametro)
{
  double r2 = 0;
  for (int i = 0; i < this->DimensionalidadEstados; ++i)
    r2 += static_cast<double>(d[i]) * d[i];
  return static_cast<float>(-this->Pesos[parametro] *
                            std::pow(std::sqrt(r2) / (this->K - 1), this->Exponentes[parametro]));
}

// Lays out neighbour n, component d, entity f at n*D*E + d*E + f, the layout PotencialClique
// reads. Neighbour 0 is the site: entity e takes the candidate state and the other entities keep
// their labels. Those labels come from RhoBordes or, with medio, from the reference row RhoMed.
void
vtkOptimizaContorno::ValoresSitio(int x, int y, int z, int e, int estado, bool medio, float * valores) const
{
  const int E = this->NumEntidades, D = this->DimensionalidadEstados, w = this->AnchoBorde;
  const int componentes = D * E;
  auto      estadoEn = [&](int n, int f) -> int {
    const auto & o = this->Vecindario[n];
    if (!medio)
      return this->RhoBordes[this->IndiceBorde(x + o[0], y + o[1], z + o[2]) + f];
    // The reference row: x bordered, y and z interior.
    const int u = x + o[0], yy = y - w + o[1], zz = z - w + o[2];
    // A neighbour off that row has no reference label, so the call throws rather than read outside
    // RhoMed.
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

// For each component, sums the clique's points times their coefficients in CliqOrd order, then
// applies Potencial's form with lambda and p. Mode 0 reads entity e; mode 1 reads e minus entity
// (e+1) % E. So with E = 2 and e = 1 it compares with entity 0, and with E = 1 the difference is
// always zero.
float
vtkOptimizaContorno::PotencialClique(int celda, int e, int modo, const float * valores, double lambda, double p) const
{
  const int    E = this->NumEntidades, D = this->DimensionalidadEstados, componentes = D * E;
  const int    f = (e + 1) % E;
  const auto & puntos = this->CliqEl[celda];
  const auto & orden = this->CliqOrd[celda];
  const auto & coef = this->Coeficientes[celda];
  double       r2 = 0;
  for (int d = 0; d < D; ++d)
  {
    float Dd = 0;
    for (std::size_t k = 0; k < puntos.size(); ++k)
    {
      const float * t = valores + puntos[orden[k]] * componentes;
      const float   valor = modo == 0 ? t[d * E + e] : t[d * E + e] - t[d * E + f];
      Dd += coef[k] * valor;
    }
    r2 += static_cast<double>(Dd) * Dd;
  }
  return static_cast<float>(-lambda * std::pow(std::sqrt(r2) / (this->K - 1), p));
}

// Category 0 is skipped. Category c uses parameter c-1 in mode 0 and C-1+c-1 in mode 1, so with C
// = 3 the prior takes parameters 0 and 1 and the interaction takes 2 and 3. The float sum runs
// category by category, member by member.
float
vtkOptimizaContorno::EnergiaDirecta(const float * theta, int e, int modo, const float * valores) const
{
  const int C = static_cast<int>(this->CliqCat.size());
  float     suma = 0;
  for (int c = 1; c < C; ++c)
  {
    const int   i = (modo == 0 ? 0 : C - 1) + c - 1;
    const float th = theta[e * this->NumParametros + i];
    for (int m : this->CliqCat[c].Miembros)
      suma += this->PotencialClique(m, e, modo, valores, this->Pesos[i], this->Exponentes[i]) * th;
  }
  return suma;
}

// The array must hold one tuple of D*E values per neighbourhood entry; the third argument is
// ignored.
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
  // Cleared first, so an early return leaves no tables and scoring falls back to direct
  // evaluation.
  this->Rapidas.clear();
  const int K = this->K;
  // Rows padded to a multiple of 4 states, so that a site's K sums run four at a time.
  this->KRelleno = (K + 3) / 4 * 4;
  // The tables replace pow in the sampler; they are built only while they stay small.
  std::size_t total = 0;
  // A clique of n points costs KRelleno*K^(n-1) floats: K = 5 pads to 8, so a three-point clique
  // needs 200. Past 2^24 floats in all, no table is built.
  for (const auto & c : this->CliqEl)
    if (c.size() >= 2)
      total +=
        static_cast<std::size_t>(this->KRelleno * std::pow(static_cast<double>(K), static_cast<double>(c.size() - 1)));
  if (total > (std::size_t{ 1 } << 24))
    return;
  const int          C = static_cast<int>(this->CliqCat.size());
  const int          D = this->DimensionalidadEstados, E = this->NumEntidades;
  // Only entity 0's slots are filled: mode 0 reads one entity's component alone, so a table built
  // for entity 0 serves every entity.
  std::vector<float> valores(this->Vecindario.size() * D * E, 0.0f);
  auto               pon = [&](int punto, int s) {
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
      // Strides form a mixed radix above the site's own KRelleno-wide row: with K = 3 and two
      // other points they are 4 and 12, giving 36 entries in nine rows. Point 0, the site, takes
      // no stride.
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
        // Positions K to KRelleno-1 stay zero, so Puntua's four-wide sums add nothing there.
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

// Sets BaseRapida[c] to the row of table c fixed by the current states of the clique's other
// points, so BaseRapida[c][s] is its potential with the site in state s. The states come from
// RhoBordes for entity e through DeltaVecino offsets or, with medio, from RhoMed under
// ValoresSitio's one-row rule.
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
      int                  b = 0;
      for (int k = 0; k < r.Otros; ++k)
        b += centro[this->DeltaVecino[r.Vecino[k]]] * r.Peso[k];
      this->BaseRapida[c] = r.Tabla.data() + b;
    }
    return;
  }
  for (std::size_t c = 0; c < this->Rapidas.size(); ++c)
  {
    const CliqueRapida & r = this->Rapidas[c];
    int                  b = 0;
    for (int k = 0; k < r.Otros; ++k)
    {
      // The reference row: x bordered, y and z interior.
      const auto & o = this->Vecindario[r.Vecino[k]];
      const int    u = x + o[0];
      if (y - w + o[1] != 0 || z - w + o[2] != 0 || u < 0 || u >= this->DimMalla[0] + 2 * w)
        ThrowSegmentationError(Where, "The reference labelling covers one row of the lattice only.");
      b += this->RhoMed[static_cast<std::size_t>(u) * E + e] * r.Peso[k];
    }
    this->BaseRapida[c] = r.Tabla.data() + b;
  }
}

// Takes, per axis, the first zone whose upper bound exceeds the interior coordinate. For example,
// 10 sites in 2 zones have bounds 0, 5, 10, so interior x = 7 fails 5, passes 10 and gets zone 1.
// All K states are then scored with that zone's theta.
void
vtkOptimizaContorno::PuntuacionesSitio(int x, int y, int z, int e, std::vector<double> & puntuaciones, bool sinBeta)
{
  const int w = this->AnchoBorde;
  const int interior[3] = { x - w, y - w, z - w };
  int       zona[3] = { 0, 0, 0 };
  for (int d = 0; d < 3; ++d)
    for (int i = 0; i < this->DimZ[d]; ++i)
    {
      int corner[3] = { 0, 0, 0 };
      corner[d] = i + 1;
      const int hi =
        this->LimitesZonas[(corner[0] + (this->DimZ[0] + 1) * (corner[1] + (this->DimZ[1] + 1) * corner[2])) * 3 + d];
      if (interior[d] < hi)
      {
        zona[d] = i;
        break;
      }
    }
  puntuaciones.resize(this->K);
  this->Puntua(x, y, z, e, this->Theta(zona[0], zona[1], zona[2]), puntuaciones.data(), sinBeta);
}

// Each score is the prior, minus theta times likelihood times weight over the last V parameters,
// plus the interaction term when E = 2. It is scaled by Beta unless sinBeta is set. Subredecilla
// samples in proportion to exp of these scores. x, y and z are bordered; the likelihood is read at
// the interior position.
void
vtkOptimizaContorno::Puntua(int x, int y, int z, int e, const float * theta, double * puntuaciones, bool sinBeta)
{
  const int     K = this->K, w = this->AnchoBorde, E = this->NumEntidades, V = this->V;
  const int     W = this->NumParametros - V;
  const int     ix = x - w, iy = y - w, iz = z - w;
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
    float *   suma = this->SumaRapida.data();
    const int Kr = this->KRelleno;
    std::fill(suma, suma + Kr, 0.0f);
    // Rows are whole multiples of four; lanes past K add only the zero padding and are never
    // copied out.
    for (int s = 0; s < Kr; s += 4)
    {
      Cuatro acc = { 0, 0, 0, 0 };
      for (std::size_t c = 0; c < nc; ++c)
      {
        Cuatro t;
        std::memcpy(&t, this->BaseRapida[c] + s, sizeof t);
        const float  p = this->PesoRapida[c];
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
    double        En = puntuaciones[s];
    // The plane's likelihood is laid out as K states by x by y, with V values each, as
    // CompruebaLimites checks.
    const float * l =
      le + static_cast<std::size_t>(s + K * (ix + static_cast<std::size_t>(this->DimMalla[0]) * iy)) * V;
    for (int v = 0; v < V; ++v)
      En = En -
           static_cast<double>(theta[e * this->NumParametros + W + v]) * static_cast<double>(l[v]) * this->Pesos[W + v];
    // The interaction term has no table, so with two entities it is evaluated directly even on the
    // table path.
    if (E == 2)
    {
      this->ValoresSitio(x, y, z, e, s, false, this->Valores.data());
      En = En + static_cast<double>(this->EnergiaDirecta(theta, e, 1, this->Valores.data()));
    }
    puntuaciones[s] = sinBeta ? En : En * this->Beta;
  }
}

// For every site, entity and state of each zone, stores in EnergiaParcial the NP features and puts
// their theta-weighted float sum in EnergiaTotal. The features are the prior category sums, the
// interaction sums when there are two entities, and the negated weighted likelihoods. With Super
// == 1 the neighbours' labels come from the reference row.
void
vtkOptimizaContorno::CalculaEnergiaNormalizada()
{
  const int          K = this->K, E = this->NumEntidades, w = this->AnchoBorde, NP = this->NumParametros, V = this->V;
  const int          W = NP - V, C = static_cast<int>(this->CliqCat.size());
  const std::size_t  npe = static_cast<std::size_t>(NP) * E;
  const bool         medio = this->Super == 1;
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
              const std::size_t celda =
                s + static_cast<std::size_t>(K) * (x + static_cast<std::size_t>(this->DimMalla[0]) * y);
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
                // With tables the prior is already filled, so only mode 1 runs, and it is reached
                // only when E = 2.
                for (int modo = this->Rapidas.empty() ? 0 : 1; modo < (E == 2 ? 2 : 1); ++modo)
                  for (int c = 1; c < C; ++c)
                  {
                    const int i = (modo == 0 ? 0 : C - 1) + c - 1;
                    float     suma = 0;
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
