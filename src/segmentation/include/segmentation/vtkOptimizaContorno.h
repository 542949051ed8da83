#ifndef segmentation_vtkOptimizaContorno_h
#define segmentation_vtkOptimizaContorno_h

#include <vtkObject.h>
#include <vtkSetGet.h>
#include <vtkPoints.h>
#include <vtkSmartPointer.h>
#include <vtkStructuredPoints.h>

#include <array>
#include <cstdint>
#include <random>
#include <vector>

class vtkFloatArray;
class vtkPoints;
class vtkStructuredPoints;

/** \class vtkOptimizaContorno
 * \brief Picks one of K states at every site of a lattice by simulated annealing on a Markov
 * random field: clique potentials on first and second differences of the state values (the prior)
 * plus an external likelihood image (the data term), with the clique weights re-estimated between
 * blocks of iterations by a Metropolis search on the log pseudo-likelihood.
 *
 * In the kidney fit the lattice is rays x slices (DimMalla (J, P, 1), periodic along the rays), a
 * state is a radius index and the likelihood is the two-component image of vtkFuncionVerosimilitud.
 *
 * Configuration setters come first, then ConstruyeVecindario (neighbourhood, cliques, categories,
 * parameters), then EstableceLE for every entity and plane, then Llamada (the run); DevuelveRho
 * hands out the labelling. Limits of the model, checked before a run: one or two entities, at most
 * 20 lattice planes, Ns a multiple of the block length, at least w sites along a periodic axis.
 *
 * The sampler draws from a generator owned by the optimiser with a fixed seed, so a fresh optimiser
 * repeats its run exactly; a second Llamada on the same optimiser continues the sequence.
 * Single-threaded by design: a Gibbs sweep updates sites one after another.
 */
class vtkOptimizaContorno : public vtkObject
{
public:
  static vtkOptimizaContorno *
  New();
  vtkTypeMacro(vtkOptimizaContorno, vtkObject);
  void
  PrintSelf(ostream & os, vtkIndent indent) override;

  vtkSetMacro(Ns, int);
  vtkGetMacro(Ns, int);
  vtkSetStringMacro(Ruta);
  vtkGetStringMacro(Ruta);
  vtkSetVector3Macro(DimMalla, int);
  vtkGetVector3Macro(DimMalla, int);
  vtkSetVector3Macro(DimZ, int);
  vtkGetVector3Macro(DimZ, int);
  vtkSetVector3Macro(PeriodMalla, int);
  vtkGetVector3Macro(PeriodMalla, int);
  vtkSetMacro(NumEntidades, int);
  vtkGetMacro(NumEntidades, int);
  vtkSetMacro(DimensionalidadEstados, int);
  vtkGetMacro(DimensionalidadEstados, int);
  vtkSetMacro(DimensionalidadMalla, int);
  vtkGetMacro(DimensionalidadMalla, int);
  vtkSetMacro(Independencia, int);
  vtkGetMacro(Independencia, int);
  vtkSetMacro(OrdenMalla, float);
  vtkGetMacro(OrdenMalla, float);
  vtkSetMacro(OrdenEstados, float);
  vtkGetMacro(OrdenEstados, float);
  vtkSetMacro(V, int);
  vtkGetMacro(V, int);
  vtkSetMacro(K, int);
  vtkGetMacro(K, int);
  vtkSetMacro(Q, int);
  vtkGetMacro(Q, int);
  vtkSetMacro(Super, int);
  vtkGetMacro(Super, int);
  vtkSetMacro(BralokTool, int);
  vtkGetMacro(BralokTool, int);

  //! Neighbour offsets, cliques, canonical orders, coefficients, categories and parameter weights
  //! of the current configuration; also sizes the per-plane energy tables.
  void
  ConstruyeVecindario();
  //! Copies the likelihood of entity e for lattice plane z: float, V components, dimensions
  //! (K, DimMalla[0], DimMalla[1]); plane 0 also makes the entity's mean field. Throws on an image
  //! of another size or component count.
  void
  EstableceLE(vtkStructuredPoints * le, int entidad, int plano);
  //! The run: set-up, initial labelling from the likelihood, annealing with re-estimation.
  //! caso != 0 reads "<Ruta>/vtk/Parametros.vtk" the first time.
  void
  Llamada(int caso);
  //! The labelling of the last run (int, NumEntidades components, dimensions DimMalla).
  vtkStructuredPoints *
  DevuelveRho();
  void
  EstableceRho(vtkStructuredPoints * rho);
  void
  EstableceRhoMed(vtkStructuredPoints * rho);
  void
  ConvierteRhoBordes();
  //! Writes a state at bordered position (x, y, z) and at every border copy of the same site.
  void
  ActualizaRhoBordes(int x, int y, int z, int valor, int entidad);
  void
  ConvierteRho();
  void
  ConstruyeMetricaCliques();

  //! -lambda_i (|d| / (K - 1))^p_i for a difference vector of DimensionalidadEstados values.
  float
  Potencial(float * d, int parametro);
  //! Prior score of entity e at the site described by the values array ((N + 1) tuples,
  //! DimensionalidadEstados x NumEntidades components, tuple 0 the site itself), with the
  //! parameters of the zone whose three indices `zona` points to. Mode 0: the entity's own prior;
  //! mode 1: the interaction between the two entities. The state argument is not used.
  float
  Energia(int * zona, int entidad, int estado, int modo, vtkFloatArray * valores);
  //! Per-parameter features and weighted totals of every site, entity and state from the current
  //! labelling.
  void
  CalculaEnergiaNormalizada();

  //! One Gibbs pass over the sites of phase (ox - w, oy - w, oz - w) of every zone.
  void
  Subredecilla(int ox, int oy, int oz);
  //! One full sweep at the current Beta, without re-estimation.
  void
  Ejecuta();
  void
  OptimizaParametros();
  void
  Monitoriza();

  // Read access for inspection and tests.
  int
  GetAnchoBorde() const
  {
    return this->AnchoBorde;
  }
  int
  GetNumParametros() const
  {
    return this->NumParametros;
  }
  float
  GetBeta() const
  {
    return this->Beta;
  }
  int
  GetNumLlamadas() const
  {
    return this->NumLlamadas;
  }
  const std::vector<std::array<int, 3>> &
  GetVecindario() const
  {
    return this->Vecindario;
  }
  //! Clique categories in opening order; category 0 is the single site. Each member is a clique
  //! index into GetCliques().
  struct Categoria
  {
    int              Orden;
    std::vector<int> Miembros;
  };
  const std::vector<Categoria> &
  GetCategorias() const
  {
    return this->CliqCat;
  }
  //! Cliques containing offset 0, as point indices into the neighbourhood, in catalogue order.
  const std::vector<std::vector<int>> &
  GetCliques() const
  {
    return this->CliqEl;
  }
  //! Canonical order of every clique (positions into its point list) and the difference
  //! coefficient of each point in that order.
  const std::vector<std::vector<int>> &
  GetOrdenCanonico() const
  {
    return this->CliqOrd;
  }
  const std::vector<std::vector<float>> &
  GetCoeficientes() const
  {
    return this->Coeficientes;
  }
  const std::vector<int> &
  GetNumCliques() const
  {
    return this->NumCliques;
  }
  const std::vector<double> &
  GetPesos() const
  {
    return this->Pesos;
  }
  const std::vector<double> &
  GetExponentes() const
  {
    return this->Exponentes;
  }
  //! The parameter vector of a zone (NumParametros x NumEntidades values).
  std::vector<float>
  GetParametrosZona(int zx, int zy, int zz) const;
  void
  SetParametrosZona(int zx, int zy, int zz, const std::vector<float> & theta);
  //! State of entity e at bordered position (x, y, z).
  int
  GetRhoBordes(int x, int y, int z, int entidad) const;
  //! Per-parameter feature and weighted total at (state, x, y) of plane z, from the last
  //! CalculaEnergiaNormalizada.
  float
  GetEnergiaParcial(int z, int s, int x, int y, int parametro) const;
  float
  GetEnergiaTotal(int z, int s, int x, int y, int entidad) const;
  vtkPoints *
  GetTrazaMonitor()
  {
    return this->TrazaMonitor;
  }
  vtkPoints *
  GetTrazaParametros()
  {
    return this->TrazaParametros;
  }
  vtkStructuredPoints *
  GetMeanField(int entidad)
  {
    return this->MeanField[entidad];
  }
  //! Scores of all states of entity e at bordered site (x, y, z), before the Beta factor is applied
  //! when `sinBeta` is true: the sampler's own evaluation, exposed so that it can be checked
  //! against Energia.
  void
  PuntuacionesSitio(int x, int y, int z, int entidad, std::vector<double> & puntuaciones, bool sinBeta);

  static constexpr int MaxEntidades = 2;
  static constexpr int MaxPlanos = 20;

protected:
  vtkOptimizaContorno();
  ~vtkOptimizaContorno() override;

private:
  vtkOptimizaContorno(const vtkOptimizaContorno &) = delete;
  void
  operator=(const vtkOptimizaContorno &) = delete;

  // Configuration.
  int    Ns = 150;
  char * Ruta = nullptr;
  int    DimMalla[3] = { 0, 0, 0 };
  int    DimZ[3] = { 1, 1, 1 };
  int    PeriodMalla[3] = { 0, 0, 0 };
  int    NumEntidades = 1;
  int    DimensionalidadEstados = 1;
  int    DimensionalidadMalla = 1;
  int    Independencia = 0;
  float  OrdenMalla = 0;
  float  OrdenEstados = 0;
  int    K = 0;
  int    V = 0;
  int    Q = 0;
  int    Super = 0;
  int    BralokTool = 0;
  // Fixed values of the schedule and the re-estimation.
  const int    IteracionesParametros = 10;
  const int    LongitudBloque = 25;
  const float  Beta0 = 24.0f;
  const double Escala = 1.0;
  // Run state.
  float Beta = 0;
  int   NumCaso = 0;
  int   NumLlamadas = 0;
  bool  ParametrosLeidos = false;
  int   AnchoBorde = 0;
  int   NumParametros = 0;
  bool  VecindarioConstruido = false;

  // Neighbourhood and cliques.
  std::vector<std::array<int, 3>> Vecindario;
  std::vector<int>                NumCliques;
  std::vector<std::vector<int>>   CliqEl;
  std::vector<std::vector<int>>   CliqOrd;
  std::vector<std::vector<float>> Coeficientes;
  std::vector<Categoria>          CliqCat;
  std::vector<double>             Pesos;
  std::vector<double>             Exponentes;
  std::vector<float>              Estados;

  // Lattice images.
  vtkSmartPointer<vtkStructuredPoints> Rho;
  vtkSmartPointer<vtkStructuredPoints> RhoEvol;
  std::vector<int>                     RhoBordes;
  int                                  DimBordes[3] = { 0, 0, 0 };
  std::vector<int>                     RhoMed;
  bool                                 HayRhoMed = false;
  // For each axis and interior coordinate, every bordered coordinate holding that site.
  std::vector<std::vector<int>>        CopiasBorde[3];
  vtkSmartPointer<vtkStructuredPoints> LE[MaxEntidades][MaxPlanos];
  vtkSmartPointer<vtkStructuredPoints> MeanField[MaxEntidades];
  std::vector<float>                   EnergiaParcial[MaxPlanos];
  std::vector<float>                   EnergiaTotal[MaxPlanos];
  std::vector<int>                     LimitesZonas;
  std::vector<float>                   ParametrosZona;
  std::vector<double>                  EnergiaSitio[MaxEntidades];
  std::vector<double>                  ProbAcumulada;
  vtkSmartPointer<vtkStructuredPoints> MetricaCliques;
  vtkSmartPointer<vtkPoints>           TrazaMonitor;
  vtkSmartPointer<vtkPoints>           TrazaParametros;
  vtkSmartPointer<vtkPoints>           PuntosParametros;

  // The sampler's generator: 31-bit draws scaled by 2^-31, fixed seed.
  std::mt19937 Generador{ 1u };
  float
  Uniforme();

  // Fast prior: for every clique, the single-precision potential without its parameter for every
  // combination of its points' states. A row holds the site's own state 0..K-1 (padded to
  // KRelleno); the other points' states select the row (index sum of state_k * KRelleno * K^k in
  // canonical order). Built per run when the tables stay small; the sampler then reads a row
  // instead of calling pow.
  struct CliqueRapida
  {
    int                Parametro; // parameter index i of the clique's category
    int                Otros;     // points other than the site: 1 or 2
    std::array<int, 2> Vecino{};  // their neighbour indices, canonical order
    std::array<int, 2> Peso{};    // their row multipliers
    std::vector<float> Tabla;
  };
  int                       KRelleno = 0;
  std::vector<int>          DeltaVecino;
  std::vector<CliqueRapida> Rapidas;
  void
  ConstruyeTablas();
  // Scratch of the sampler, sized once per run so that a site visit allocates nothing.
  std::vector<const float *> BaseRapida;
  std::vector<float>         PesoRapida;
  std::vector<float>         SumaRapida;
  //! Table rows of every clique for the states around bordered site (x, y, z) of entity e (read
  //! from the reference labelling when `medio`).
  void
                     BasesSitio(int x, int y, int z, int e, bool medio);
  std::vector<float> Valores;
  //! Scores of all states of entity e at bordered site (x, y, z) with the zone's parameters.
  void
  Puntua(int x, int y, int z, int e, const float * theta, double * puntuaciones, bool sinBeta);

  // Helpers.
  void
  CompruebaLimites() const;
  int
  NumeroZonas() const
  {
    return this->DimZ[0] * this->DimZ[1] * this->DimZ[2];
  }
  void
  LimitesZona(int zx, int zy, int zz, int lo[3], int hi[3]) const;
  //! Calls visita(lo, hi, theta) for every zone, x fastest: the zone's sites [lo, hi) and its parameters.
  template<typename F>
  void
  RecorreZonas(F && visita)
  {
    for (int zz = 0; zz < this->DimZ[2]; ++zz)
      for (int zy = 0; zy < this->DimZ[1]; ++zy)
        for (int zx = 0; zx < this->DimZ[0]; ++zx)
        {
          int lo[3], hi[3];
          this->LimitesZona(zx, zy, zz, lo, hi);
          visita(lo, hi, this->Theta(zx, zy, zz));
        }
  }
  float *
  Theta(int zx, int zy, int zz)
  {
    return this->ParametrosZona.data() + static_cast<std::size_t>(zx + this->DimZ[0] * (zy + this->DimZ[1] * zz)) *
                                           this->NumParametros * this->NumEntidades;
  }
  std::size_t
  IndiceBorde(int x, int y, int z) const
  {
    return (static_cast<std::size_t>(x) +
            static_cast<std::size_t>(this->DimBordes[0]) *
              (static_cast<std::size_t>(y) + static_cast<std::size_t>(this->DimBordes[1]) * z)) *
           this->NumEntidades;
  }
  const float *
  LEPtr(int e, int z) const;
  //! Fills the values array of a site: (N + 1) tuples of DimensionalidadEstados x NumEntidades
  //! components; tuple 0 takes state `estado` for entity e (the other entities keep theirs).
  //! `medio`: read the reference labelling instead of RhoBordes.
  void
  ValoresSitio(int x, int y, int z, int e, int estado, bool medio, float * valores) const;
  float
  EnergiaDirecta(const float * theta, int e, int modo, const float * valores) const;
  float
  PotencialClique(int celda, int e, int modo, const float * valores, double lambda, double p) const;
  void
  EscribeRegistros(bool finDeLlamada);

  // Steps of ConstruyeVecindario.
  void
  OrdenaCliques();
  void
  AgrupaCategorias();
  void
  EscribeCliques();
  // Steps of Llamada.
  void
  PreparaEstados();
  void
  PreparaTrabajo();
  void
  LeeParametros();
  void
  IniciaZonas();
  void
  EtiquetadoInicial();
  void
  Recocido();
  // Steps of OptimizaParametros.
  void
  RecalculaTotales(int entidad);
  void
  TrazaZona(const float * theta);
};

#endif
