/*
 * Runs one optimisation call. It validates the configuration, builds the state vectors and work
 * tables, sets zone bounds and initial parameters, and labels every site from the likelihood
 * alone. It then anneals by resampling each site from its normalised exponentiated scores, one
 * coding sub-lattice at a time, while the inverse temperature rises with the logarithm of the
 * iteration. Parameters are re-estimated after each block unless a reference labelling fixed them
 * at the start. Intermediate files are written only when BralokTool is 0.
 */
#include "segmentation/vtkOptimizaContorno.h"

#include "KidneyFiles.h"
#include "vtkOptimizaContornoComun.h"
#include "segmentation/SegmentationError.h"

#include <vtkDataArray.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkStructuredPoints.h>

#include <algorithm>
#include <cmath>
#include <string>

// The run of the optimiser: its checks, the set-up of states, zones and labelling, the annealing by
// coding sub-lattices, and the files it leaves when asked.

using OptimizaContorno::DentroDeOrden;
using OptimizaContorno::Where;

// Throws on any configuration the sweeps could not index: entity or plane counts past MaxEntidades
// or MaxPlanos, fewer than two states, or an iteration count that is not a whole number of blocks.
// It also throws on zone counts outside 1..DimMalla and on a likelihood image not sized K by
// DimMalla[0] by DimMalla[1] with V components.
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
    ThrowSegmentationError(Where,
                           "The number of annealing iterations must be a positive multiple of " +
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
        ThrowSegmentationError(Where,
                               "The likelihood of entity " + std::to_string(e) + ", plane " + std::to_string(z) +
                                 " is missing or does not match the lattice.");
    }
  }
  // These are the conditions under which the reference-row reads in ValoresSitio and BasesSitio
  // would throw, checked once before any sweep.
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
vtkOptimizaContorno::Llamada(int caso)
{
  this->CompruebaLimites();
  // 1. State values.
  this->PreparaEstados();
  // The call and case numbers name the likelihood files EscribeRegistros writes.
  ++this->NumLlamadas;
  this->NumCaso = caso;
  // Must follow PreparaEstados, since ConstruyeTablas evaluates potentials on the state vectors.
  // It must also precede LeeParametros and IniciaZonas, which write into ParametrosZona and
  // LimitesZonas as sized there.
  this->PreparaTrabajo();
  // 7. The parameters file, read once (the zone initialisation below then replaces its values).
  if (caso != 0 && !this->ParametrosLeidos)
    this->LeeParametros();
  this->IniciaZonas();

  // 2. Initial labelling from the likelihood alone.
  const double betaInicial = this->Beta0 * std::log(4.0) / std::log(this->Ns + 5.0) / this->Escala;
  // With a reference labelling the parameters are estimated before any labelling exists; otherwise
  // they are estimated only once the initial labelling is in the bordered form the energies read.
  if (this->Super == 1)
  {
    this->Beta = static_cast<float>(betaInicial);
    this->OptimizaParametros();
  }
  this->EtiquetadoInicial();
  this->ConvierteRhoBordes();
  if (this->Super == 0)
  {
    this->Beta = static_cast<float>(betaInicial);
    this->OptimizaParametros();
  }

  // 3. Annealing.
  this->Recocido();

  // 8. End of the run.
  this->EscribeRegistros(true);
}

//! State values: centred integers in one dimension; otherwise the integer vectors within
//! OrdenEstados, the zero vector first.
void
vtkOptimizaContorno::PreparaEstados()
{
  const int K = this->K, D = this->DimensionalidadEstados;
  this->Estados.assign(static_cast<std::size_t>(K) * D, 0.0f);
  if (D == 1)
  {
    for (int s = 0; s < K; ++s)
      this->Estados[s] = static_cast<float>(s + (1 - K) / 2);
  }
  else
  {
    // Qualifying vectors have squared length at most OrdenEstados, so the scan stays inside the
    // cube of half-width ws on the D axes used.
    const int ws = static_cast<int>(std::floor(std::sqrt(static_cast<double>(this->OrdenEstados))));
    int       e[3];
    for (int d = 0; d < 3; ++d)
      e[d] = d < D ? 1 : 0;
    int s = 1;
    for (int k = -ws * e[2]; k <= ws * e[2]; ++k)
      for (int j = -ws * e[1]; j <= ws * e[1]; ++j)
        for (int i = -ws * e[0]; i <= ws * e[0]; ++i)
        {
          if (!DentroDeOrden(i, j, k, this->OrdenEstados))
            continue;
          // Surplus vectors are counted but not stored, so the error reports how many the order
          // yields.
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
    // With D = 2 and order 1 the scan finds (0,-1), (-1,0), (1,0), (0,1) after the zero vector, so
    // K must be 5.
    if (s != K)
      ThrowSegmentationError(Where,
                             "With state dimension " + std::to_string(D) + " and order " +
                               std::to_string(this->OrdenEstados) + " there are " + std::to_string(s) +
                               " states, not " + std::to_string(K) + ".");
  }
}

//! The run's outputs and work tables, sized once so that the sweeps allocate nothing.
void
vtkOptimizaContorno::PreparaTrabajo()
{
  const int K = this->K, E = this->NumEntidades, D = this->DimensionalidadEstados;
  const int NP = this->NumParametros;
  this->Rho = vtkSmartPointer<vtkStructuredPoints>::New();
  this->Rho->SetDimensions(this->DimMalla);
  this->Rho->AllocateScalars(VTK_INT, E);
  this->RhoEvol = vtkSmartPointer<vtkStructuredPoints>::New();
  this->RhoEvol->SetDimensions(this->DimMalla);
  // One component per iteration; Recocido fills slot t of every site of the first plane.
  this->RhoEvol->AllocateScalars(VTK_INT, this->Ns);
  this->RhoEvol->GetPointData()->GetScalars()->Fill(0);
  const int zonas = this->NumeroZonas();
  this->LimitesZonas.assign(static_cast<std::size_t>(this->DimZ[0] + 1) * (this->DimZ[1] + 1) * (this->DimZ[2] + 1) * 3,
                            0);
  this->ParametrosZona.assign(static_cast<std::size_t>(zonas) * NP * E, 0.0f);
  for (int e = 0; e < E; ++e)
    this->EnergiaSitio[e].assign(K, 0.0);
  this->ProbAcumulada.assign(K, 0.0);
  const std::size_t sitiosPlano = static_cast<std::size_t>(K) * this->DimMalla[0] * this->DimMalla[1];
  for (int z = 0; z < this->DimMalla[2]; ++z)
  {
    // Per plane: K states by DimMalla[0] by DimMalla[1] sites, with NP features per entity.
    this->EnergiaParcial[z].assign(sitiosPlano * NP * E, 0.0f);
    this->EnergiaTotal[z].assign(sitiosPlano * E, 0.0f);
  }
  this->Valores.assign(this->Vecindario.size() * D * E, 0.0f);
  // The three buffers below are sized from Rapidas and KRelleno, so they must follow
  // ConstruyeTablas, which sets KRelleno even when it builds no table.
  this->ConstruyeTablas();
  this->BaseRapida.assign(this->Rapidas.size(), nullptr);
  this->PesoRapida.assign(this->Rapidas.size(), 0.0f);
  this->SumaRapida.assign(this->KRelleno, 0.0f);
}

//! Reads the data-term parameters from "<Ruta>/vtk/Parametros.vtk": the root mean square of each
//! component over the file's points, for every zone.
void
vtkOptimizaContorno::LeeParametros()
{
  const int                    E = this->NumEntidades, NP = this->NumParametros, W = NP - this->V;
  const int                    zonas = this->NumeroZonas();
  const std::string            nombre = KidneyFiles::PrefijoIntermedio(this->Ruta) + "/vtk/Parametros.vtk";
  vtkSmartPointer<vtkPolyData> leido = KidneyFiles::LeePoliData(nombre, Where);
  const vtkIdType              M = leido->GetNumberOfPoints();
  // Points alternate by entity: entity e owns points e, e+E, e+2E and so on. With E = 2, an odd
  // count leaves the last point out.
  const vtkIdType              n = M / E;
  KidneyFiles::TomaLeido([&] {
    if (n < 1)
      ThrowSegmentationError(Where, "The parameters file \"" + nombre + "\" holds no parameter points.");
    // Parameter v is read as coordinate v of a point, which has three coordinates.
    if (this->V > 3)
      ThrowSegmentationError(Where, "The parameters file carries at most three data-term parameters.");
  });
  this->PuntosParametros = leido->GetPoints();
  this->ParametrosLeidos = true;
  for (int e = 0; e < E; ++e)
    for (int v = 0; v < this->V; ++v)
    {
      double S = 0;
      for (vtkIdType m = 0; m < n; ++m)
        S += this->PuntosParametros->GetPoint(e + m * E)[v];
      // Every zone starts from the same value, the square root of the mean of coordinate v: values
      // 4 and 16 give sqrt(10), about 3.16.
      for (int z = 0; z < zonas; ++z)
        this->ParametrosZona[static_cast<std::size_t>(z) * NP * E + e * NP + W + v] =
          static_cast<float>(std::sqrt(S / n));
    }
}

//! Zone bounds and initial parameters: every block of unit norm.
void
vtkOptimizaContorno::IniciaZonas()
{
  const int   E = this->NumEntidades, NP = this->NumParametros;
  // Each of an entity's NP values is sqrt(1/NP)*Escala, so the block's norm is Escala: NP = 4
  // gives 0.5*Escala each.
  const float inicial = static_cast<float>(std::sqrt(1.0 / static_cast<double>(static_cast<float>(NP))) * this->Escala);
  for (int k = 0; k <= this->DimZ[2]; ++k)
    for (int j = 0; j <= this->DimZ[1]; ++j)
      for (int i = 0; i <= this->DimZ[0]; ++i)
      {
        const int idx[3] = { i, j, k };
        for (int c = 0; c < 3; ++c)
          this->LimitesZonas[(i + (this->DimZ[0] + 1) * (j + (this->DimZ[1] + 1) * k)) * 3 + c] =
            static_cast<int>(std::ceil(static_cast<double>(this->DimMalla[c]) * idx[c] / this->DimZ[c]));
        // Corners on the far faces carry bounds only; they own no theta block.
        if (i < this->DimZ[0] && j < this->DimZ[1] && k < this->DimZ[2])
          std::fill_n(this->Theta(i, j, k), NP * E, inicial);
      }
}

//! Initial labelling from the likelihood alone: on every site the state of least data term, and a
//! mean field that is 1 there.
void
vtkOptimizaContorno::EtiquetadoInicial()
{
  const int K = this->K, E = this->NumEntidades, D = this->DimensionalidadEstados;
  const int NP = this->NumParametros, W = NP - this->V;
  int *     rho = static_cast<int *>(this->Rho->GetScalarPointer());
  for (int e = 0; e < E; ++e)
  {
    float *   campo = static_cast<float *>(this->MeanField[e]->GetScalarPointer());
    // A site's mean-field block holds D*K values; only the first K are set here.
    const int componentes = D * K;
    this->RecorreZonas([&](const int * lo, const int * hi, const float * theta) {
      for (int z = lo[2]; z < hi[2]; ++z)
      {
        const float * le = this->LEPtr(e, z);
        for (int y = lo[1]; y < hi[1]; ++y)
          for (int x = lo[0]; x < hi[0]; ++x)
          {
            int   mejor = 0;
            float costeMejor = 0;
            for (int s = 0; s < K; ++s)
            {
              const float * l =
                le +
                (s + static_cast<std::size_t>(K) * (x + static_cast<std::size_t>(this->DimMalla[0]) * y)) * this->V;
              float c = 0;
              for (int v = 0; v < this->V; ++v)
                c += theta[e * NP + W + v] * l[v];
              // The strict comparison keeps the lowest state among equal costs. The cost is theta
              // times likelihood, without the weights Pesos that Puntua applies.
              if (s == 0 || c < costeMejor)
              {
                costeMejor = c;
                mejor = s;
              }
            }
            const std::size_t sitio =
              x + static_cast<std::size_t>(this->DimMalla[0]) * (y + static_cast<std::size_t>(this->DimMalla[1]) * z);
            rho[sitio * E + e] = mejor;
            for (int s = 0; s < K; ++s)
              campo[sitio * componentes + s] = s == mejor ? 1.0f : 0.0f;
          }
      }
    });
  }
}

//! Annealing: the inverse temperature grows with the logarithm of the iteration; the parameters
//! are re-estimated after every block.
void
vtkOptimizaContorno::Recocido()
{
  const int w = this->AnchoBorde;
  int *     evol = static_cast<int *>(this->RhoEvol->GetScalarPointer());
  for (int t0 = 0; t0 < this->Ns; t0 += this->LongitudBloque)
  {
    for (int b = 0; b < this->LongitudBloque; ++b)
    {
      const int t = t0 + b;
      this->Beta = static_cast<float>(this->Beta0 * std::log(t + 5.0) / std::log(this->Ns + 5.0) / this->Escala);
      // Recorded before the sweep, so slot t holds the labels entering iteration t: entity 0's
      // bordered labels on the first interior plane.
      for (int y = 0; y < this->DimMalla[1]; ++y)
        for (int x = 0; x < this->DimMalla[0]; ++x)
          evol[(x + static_cast<std::size_t>(this->DimMalla[0]) * y) * this->Ns + t] =
            this->RhoBordes[this->IndiceBorde(w + x, w + y, w)];
      this->Ejecuta();
      if (this->BralokTool == 0)
        KidneyFiles::EscribeIntermedio(this->MeanField[0], "MeanField" + std::to_string(t) + ".vtk");
    }
    // Three (t0, t0, t0) points in the monitor trace mark the end of the block begun at t0.
    for (int i = 0; i < 3; ++i)
      this->TrazaMonitor->InsertNextPoint(t0, t0, t0);
    // With Super == 1 the parameters estimated from the reference labelling are kept for the whole
    // run.
    if (this->Super == 0)
      this->OptimizaParametros();
  }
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
    // Only plane 0 of each likelihood is written, named by case and call number.
    KidneyFiles::EscribeIntermedio(this->LE[0][0], prefijo + "/vtk/" + caso + "LENDO" + llamada + ".vtk");
    // The second entity's likelihood exists only when two entities are configured.
    if (this->NumEntidades == 2)
      KidneyFiles::EscribeIntermedio(this->LE[1][0], prefijo + "/vtk/" + caso + "LEPI" + llamada + ".vtk");
  }
  // Runs for every BralokTool value; only the file writes around it are skipped.
  this->ConvierteRho();
  if (this->BralokTool == 0)
  {
    const std::string prefijo = KidneyFiles::PrefijoIntermedio(this->Ruta);
    auto              parametros = vtkSmartPointer<vtkStructuredPoints>::New();
    parametros->SetDimensions(this->DimZ);
    // ParametrosZona is copied in its own order, NP*E values per zone, as an image with DimZ
    // dimensions.
    parametros->AllocateScalars(VTK_FLOAT, this->NumParametros * this->NumEntidades);
    std::copy(
      this->ParametrosZona.begin(), this->ParametrosZona.end(), static_cast<float *>(parametros->GetScalarPointer()));
    KidneyFiles::EscribeIntermedio(parametros, prefijo + ".Par.vtk");
    auto evolucion = vtkSmartPointer<vtkPolyData>::New();
    evolucion->SetPoints(this->TrazaParametros);
    KidneyFiles::EscribeIntermedio(evolucion, prefijo + ".ParEvol.vtk");
  }
}

// Resamples one coding sub-lattice: in bordered coordinates, it visits sites from each zone's
// lower bound plus the offset, stepping w+1 along every axis. Each site's scores are exponentiated
// after subtracting the largest and stored normalised as the mean field. A state is then drawn
// from their running sums.
void
vtkOptimizaContorno::Subredecilla(int ox, int oy, int oz)
{
  const int K = this->K, E = this->NumEntidades, w = this->AnchoBorde, paso = w + 1;
  const int componentes = this->DimensionalidadEstados * K;
  this->RecorreZonas([&](const int * lo, const int * hi, const float * theta) {
    // The limits add w because the loop runs in bordered coordinates while lo and hi are interior.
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
          const std::size_t sitio = (x - w) + static_cast<std::size_t>(this->DimMalla[0]) *
                                                ((y - w) + static_cast<std::size_t>(this->DimMalla[1]) * (z - w));
          for (int e = 0; e < E; ++e)
          {
            const double * E_ = this->EnergiaSitio[e].data();
            float *        campo = static_cast<float *>(this->MeanField[e]->GetScalarPointer()) + sitio * componentes;
            double         total = 0;
            for (int s = 0; s < K; ++s)
            {
              // Subtracting the largest score keeps the largest exponential near exp(0), so none
              // overflows.
              const double p = std::exp(E_[s] - static_cast<double>(mayor[e]));
              campo[s] = static_cast<float>(p);
              total += p;
              this->ProbAcumulada[s] = total;
            }
            for (int s = 0; s < K; ++s)
              campo[s] = static_cast<float>(campo[s] / total);
            // The threshold is Uniforme() times the unnormalised total, and the first state whose
            // running sum exceeds it is taken: running sums 0.2, 0.9, 1.0 and a draw of 0.5 select
            // state 1.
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

// One sweep: offsets w..2w on each axis give (w+1)^3 passes, which together cover every residue
// modulo w+1 and so visit each site once. Before each pass, its offset joins the monitor trace and
// the trace file is rewritten.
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

// Rewrites the whole trace file on each call, so the file holds every point appended so far.
void
vtkOptimizaContorno::Monitoriza()
{
  if (this->BralokTool != 0)
    return;
  auto traza = vtkSmartPointer<vtkPolyData>::New();
  traza->SetPoints(this->TrazaMonitor);
  KidneyFiles::EscribeIntermedio(traza, KidneyFiles::PrefijoIntermedio(this->Ruta) + ".MonOpt.vtk");
}
