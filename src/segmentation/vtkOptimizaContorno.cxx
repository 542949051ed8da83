/*
 * Holds the contour optimiser's inputs and per-zone parameters and checks each against the lattice
 * sizes (DimMalla, K, V, NumEntidades) before storing an owned copy, so those sizes must be set
 * before any input. Likelihoods are kept per entity and lattice plane, and giving plane 0 also
 * replaces that entity's mean field with a zeroed one. A reference row is stored with periodic
 * padding of AnchoBorde sites on each side. Zone parameters are flat blocks of NumParametros ×
 * NumEntidades floats, zone x fastest, and the energy getters index per plane with state fastest,
 * then x, then y.
 */
#include "segmentation/vtkOptimizaContorno.h"

#include "vtkOptimizaContornoComun.h"
#include "segmentation/SegmentationError.h"

#include <vtkDataArray.h>
#include <vtkObjectFactory.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkStructuredPoints.h>

#include <algorithm>
#include <string>

// The optimiser's object, its inputs and the zones' parameters. The lattice and the bordered state
// are in vtkOptimizaContornoVecindario.cxx, the energy in vtkOptimizaContornoEnergia.cxx, the
// annealing in vtkOptimizaContornoRecocido.cxx and the re-estimation of the parameters in
// vtkOptimizaContornoReestimacion.cxx.

using OptimizaContorno::Where;

vtkStandardNewMacro(vtkOptimizaContorno);

vtkOptimizaContorno::vtkOptimizaContorno()
{
  // Starts with an empty path and empty trace and labelling objects, so the getters below work
  // before any run.
  this->SetRuta("");
  this->TrazaMonitor = vtkSmartPointer<vtkPoints>::New();
  this->TrazaMonitor->SetDataTypeToFloat();
  this->TrazaParametros = vtkSmartPointer<vtkPoints>::New();
  this->TrazaParametros->SetDataTypeToFloat();
  this->PuntosParametros = vtkSmartPointer<vtkPoints>::New();
  this->Rho = vtkSmartPointer<vtkStructuredPoints>::New();
  this->MetricaCliques = vtkSmartPointer<vtkStructuredPoints>::New();
}

vtkOptimizaContorno::~vtkOptimizaContorno() { this->SetRuta(nullptr); }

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
  // The shifted draw is below 2^31, so the scaled value runs from 0 up to about 1.
  return static_cast<float>(r * 4.656612873077393e-10);
}

// ---------------------------------------------------------------------------------------------
// Inputs.

void
vtkOptimizaContorno::EstableceLE(vtkStructuredPoints * le, int entidad, int plano)
{
  // The entity must fall both within NumEntidades and within the fixed MaxEntidades slots of LE.
  if (entidad < 0 || entidad >= this->NumEntidades || entidad >= MaxEntidades)
    ThrowSegmentationError(Where,
                           "Likelihood given for entity " + std::to_string(entidad) + " of " +
                             std::to_string(this->NumEntidades) + ".");
  if (plano < 0 || plano >= this->DimMalla[2] || plano >= MaxPlanos)
    ThrowSegmentationError(Where,
                           "Likelihood given for lattice plane " + std::to_string(plano) + " of " +
                             std::to_string(this->DimMalla[2]) + ".");
  int dims[3] = { 0, 0, 0 };
  if (le)
    le->GetDimensions(dims);
  // The likelihood is K by DimMalla[0] by DimMalla[1], one lattice plane with V components per
  // site and state.
  if (!le || !le->GetPointData()->GetScalars() || le->GetNumberOfScalarComponents() != this->V || dims[0] != this->K ||
      dims[1] != this->DimMalla[0] || dims[2] != this->DimMalla[1])
    ThrowSegmentationError(Where,
                           "The likelihood image must be " + std::to_string(this->K) + " x " +
                             std::to_string(this->DimMalla[0]) + " x " + std::to_string(this->DimMalla[1]) + " with " +
                             std::to_string(this->V) + " components.");
  auto copia = vtkSmartPointer<vtkStructuredPoints>::New();
  copia->SetDimensions(dims);
  copia->AllocateScalars(VTK_FLOAT, this->V);
  copia->GetPointData()->GetScalars()->DeepCopy(le->GetPointData()->GetScalars());
  this->LE[entidad][plano] = copia;
  // Giving plane 0 again discards the entity's mean field and starts it over at zero, with
  // DimensionalidadEstados × K components per site.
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
  // No check is made here; the entity's plane must already have been given through EstableceLE.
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
  // A new image replaces the old labelling, so pointers taken earlier from DevuelveRho keep the
  // previous one.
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
  // Only the first n point values are read; n ≥ w lets the padding copy from filled sites.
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
      // For n = 5 and w = 2, padded slots 0 and 1 take sites 3 and 4, and slots 7 and 8 take sites
      // 0 and 1.
      this->RhoMed[u * E + e] = this->RhoMed[(u + n) * E + e];
      this->RhoMed[(w + n + u) * E + e] = this->RhoMed[(w + u) * E + e];
    }
  this->HayRhoMed = true;
}

// ---------------------------------------------------------------------------------------------
// Zones and their parameters.

void
vtkOptimizaContorno::LimitesZona(int zx, int zy, int zz, int lo[3], int hi[3]) const
{
  const int a[3] = { zx, zy, zz };
  auto      esquina = [&](int i, int j, int k, int c) {
    // Zone corners form a (DimZ[0]+1) x (DimZ[1]+1) grid per plane, three coordinates each.
    return this->LimitesZonas[(i + (this->DimZ[0] + 1) * (j + (this->DimZ[1] + 1) * k)) * 3 + c];
  };
  for (int c = 0; c < 3; ++c)
  {
    lo[c] = esquina(a[0], a[1], a[2], c);
    int b[3] = { a[0], a[1], a[2] };
    b[c] += 1;
    // hi[c] comes from the corner one step along axis c only: zone (1, 0, 0) takes hi[0] from
    // corner (2, 0, 0) and hi[1] from corner (1, 1, 0).
    hi[c] = esquina(b[0], b[1], b[2], c);
  }
}

std::vector<float>
vtkOptimizaContorno::GetParametrosZona(int zx, int zy, int zz) const
{
  const std::size_t n = static_cast<std::size_t>(this->NumParametros) * this->NumEntidades;
  const std::size_t base = static_cast<std::size_t>(zx + this->DimZ[0] * (zy + this->DimZ[1] * zz)) * n;
  // A zone beyond the stored parameters yields an empty vector rather than an error.
  if (base + n > this->ParametrosZona.size())
    return {};
  return std::vector<float>(this->ParametrosZona.begin() + base, this->ParametrosZona.begin() + base + n);
}

void
vtkOptimizaContorno::SetParametrosZona(int zx, int zy, int zz, const std::vector<float> & theta)
{
  const std::size_t n = static_cast<std::size_t>(this->NumParametros) * this->NumEntidades;
  // The vector must hold exactly one value per parameter and entity, and the zone must lie inside
  // the stored block.
  if (theta.size() != n ||
      static_cast<std::size_t>(zx + this->DimZ[0] * (zy + this->DimZ[1] * zz) + 1) * n > this->ParametrosZona.size())
    ThrowSegmentationError(Where, "A zone's parameter vector has " + std::to_string(n) + " values.");
  std::copy(theta.begin(), theta.end(), this->Theta(zx, zy, zz));
}

float
vtkOptimizaContorno::GetEnergiaParcial(int z, int s, int x, int y, int parametro) const
{
  const std::size_t npe = static_cast<std::size_t>(this->NumParametros) * this->NumEntidades;
  // No bounds check: the plane, state, site and parameter must already be in range.
  return this->EnergiaParcial
    [z]
    [(s + static_cast<std::size_t>(this->K) * (x + static_cast<std::size_t>(this->DimMalla[0]) * y)) * npe + parametro];
}

float
vtkOptimizaContorno::GetEnergiaTotal(int z, int s, int x, int y, int entidad) const
{
  return this
    ->EnergiaTotal[z][(s + static_cast<std::size_t>(this->K) * (x + static_cast<std::size_t>(this->DimMalla[0]) * y)) *
                        this->NumEntidades +
                      entidad];
}

vtkStructuredPoints *
vtkOptimizaContorno::DevuelveRho()
{
  // Monitoriza runs on every call before the held labelling is returned.
  this->Monitoriza();
  return this->Rho;
}
