#include "segmentation/vtkOptimizaContorno.h"

#include <vtkPoints.h>

#include <algorithm>
#include <cmath>

// Re-estimation of the zones' parameters: Metropolis proposals on the log pseudo-likelihood of the
// current labelling.

void
vtkOptimizaContorno::OptimizaParametros()
{
  this->CalculaEnergiaNormalizada();
  const int         K = this->K, E = this->NumEntidades, w = this->AnchoBorde, NP = this->NumParametros;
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
              const int         sObs = this->Super == 0 ? this->RhoBordes[this->IndiceBorde(x + w, y + w, z + w) + b]
                                                        : this->RhoMed[static_cast<std::size_t>(x + w) * E + b];
              const std::size_t base =
                static_cast<std::size_t>(K) * (x + static_cast<std::size_t>(this->DimMalla[0]) * y);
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
        const float  th = theta[q];
        const double h = static_cast<double>(static_cast<float>(10 * th + 1)) / 10;
        double       thp = (th - h) + this->Uniforme() * 2 * h;
        thp = std::min(this->Escala, std::max(0.0, thp));
        double norma2 = thp * thp - static_cast<double>(th) * th;
        for (int i = b * NP; i < (b + 1) * NP; ++i)
          norma2 += static_cast<double>(theta[i]) * theta[i];
        const double np = std::sqrt(norma2);
        const double dth = thp - th;
        // Log pseudo-likelihood of the observed labelling after the change.
        const double A = Acache[b], Z = Zcache[b];
        double       Ap = 0, Zp = 0, sumaTp = 0;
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
        this->RecalculaTotales(b);
        observado(b);
      }
      this->TrazaZona(theta);
    });
  }
}

//! The totals of entity block `entidad` again, for every zone, after its parameters changed.
void
vtkOptimizaContorno::RecalculaTotales(int entidad)
{
  const int         K = this->K, E = this->NumEntidades, NP = this->NumParametros, b = entidad;
  const std::size_t npe = static_cast<std::size_t>(NP) * E;
  this->RecorreZonas([&](const int * l2, const int * h2, const float * th2) {
    for (int z = l2[2]; z < h2[2]; ++z)
    {
      const float * EP = this->EnergiaParcial[z].data();
      float *       ET = this->EnergiaTotal[z].data();
      for (int y = l2[1]; y < h2[1]; ++y)
        for (int x = l2[0]; x < h2[0]; ++x)
          for (int s = 0; s < K; ++s)
          {
            const std::size_t celda =
              s + static_cast<std::size_t>(K) * (x + static_cast<std::size_t>(this->DimMalla[0]) * y);
            float total = 0;
            for (int i = b * NP; i < (b + 1) * NP; ++i)
              total += EP[celda * npe + i] * th2[i];
            ET[celda * E + b] = total;
          }
    }
  });
}

//! A zone's parameter vector on the parameters trace, in triples; 2.0 (above any parameter) marks
//! its end.
void
vtkOptimizaContorno::TrazaZona(const float * theta)
{
  const int E = this->NumEntidades, NP = this->NumParametros;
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
}
