/*
 * Fits a kidney template to a float volume in three steps that must run in order, each guarded by
 * a flag the step before sets. MarcacionElipseInit checks the parameters and hands the prefix and
 * sizes to the template, likelihood and marking objects. CalculoModeloVerosimilitud reads the
 * marked points, checks the volume, builds the slice and voxel transforms, fits the template and
 * computes the likelihood and its slice mask. CalculoOptimizacionSA runs the contour optimiser on
 * that likelihood, builds the model from its radii and writes it. The five component objects live
 * as long as the segmentation, so each step sees what the one before left in them.
 */
#include "segmentation/KidneySegmentation.h"

#include "KidneyFiles.h"
#include "models/itkImageToVTKImageFilter.h"
#include "segmentation/SegmentationError.h"
#include "segmentation/vtkFuncionVerosimilitud.h"
#include "segmentation/vtkMarcacionElipsoide.h"
#include "segmentation/vtkOptimizaContorno.h"
#include "segmentation/vtkPlantillaAjustada.h"
#include "segmentation/vtkValidacion.h"

#include <vtkImageData.h>
#include <vtkIntArray.h>
#include <vtkMatrix4x4.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <limits>
#include <sstream>

namespace
{
// Source name carried by every error this file throws.
const char * const Where = "KidneySegmentation";

//! The volume the fit can use: a slice or more on every axis, finite grey values everywhere and
//! some contrast. Throws naming the cause otherwise.
void
CompruebaVolumen(const KidneySegmentation::ImageType * volumen)
{
  const auto                size = volumen->GetLargestPossibleRegion().GetSize();
  static const char * const ejes[3] = { "x", "y", "z" };
  const std::string         tamano =
    std::to_string(size[0]) + " x " + std::to_string(size[1]) + " x " + std::to_string(size[2]) + " voxels";
  // Each axis needs at least two slices; a 1 x 256 x 256 volume stops at x, naming the full size
  // in the message.
  for (unsigned int d = 0; d < 3; ++d)
    if (size[d] < 2)
      ThrowSegmentationError(Where,
                             "The volume has a single slice along " + std::string(ejes[d]) + " (" + tamano +
                               "); the kidney fit needs a three-dimensional volume.");
  // Reads the buffer as n contiguous floats over the largest region, in x-fastest order, so an
  // index decomposes as x + size[0]*(y + size[1]*z).
  const float *     p = volumen->GetBufferPointer();
  const std::size_t n = volumen->GetLargestPossibleRegion().GetNumberOfPixels();
  std::size_t       noFinitos = 0, primero = 0;
  float             minimo = std::numeric_limits<float>::infinity(), maximo = -minimo;
  for (std::size_t i = 0; i < n; ++i)
  {
    const float v = p[i];
    if (!std::isfinite(v))
    {
      // Only the first non-finite voxel's index is kept, for the message; the rest are only
      // counted, and none of them enters the range.
      if (noFinitos++ == 0)
        primero = i;
      continue;
    }
    minimo = std::min(minimo, v);
    maximo = std::max(maximo, v);
  }
  if (noFinitos > 0)
  {
    // Example with size 4 x 3 x n and primero 17: x = 17 % 4 = 1, y = 17 / 4 % 3 = 1, z = 17 / 4 /
    // 3 = 1.
    const std::size_t x = primero % size[0], y = primero / size[0] % size[1], z = primero / size[0] / size[1];
    ThrowSegmentationError(Where,
                           "The volume holds " + std::to_string(noFinitos) + " voxel" + (noFinitos == 1 ? "" : "s") +
                             " that " + (noFinitos == 1 ? "is" : "are") + " not a finite number (the first at voxel (" +
                             std::to_string(x) + ", " + std::to_string(y) + ", " + std::to_string(z) +
                             ")); the kidney fit needs a finite grey value in every voxel.");
  }
  // Reached only with every voxel finite, so minimo and maximo are real values; equal means a
  // constant volume.
  if (!(maximo > minimo))
  {
    std::ostringstream valor;
    valor << minimo;
    ThrowSegmentationError(Where,
                           "The volume has no contrast: every voxel is " + valor.str() +
                             "; the kidney fit finds the kidney's edge by its grey-value changes.");
  }
}
} // namespace

KidneySegmentation::KidneySegmentation()
    : m_Marcacion(vtkSmartPointer<vtkMarcacionElipsoide>::New())
    , m_Plantilla(vtkSmartPointer<vtkPlantillaAjustada>::New())
    , m_Verosimilitud(vtkSmartPointer<vtkFuncionVerosimilitud>::New())
    , m_Optimizador(vtkSmartPointer<vtkOptimizaContorno>::New())
    , m_Validacion(vtkSmartPointer<vtkValidacion>::New())
{}

KidneySegmentation::~KidneySegmentation() = default;

void
KidneySegmentation::MarcacionElipseInit(const std::string & prefijo, const Parameters & p)
{
  std::cout << "Doing MarcacionElipseInit " << prefijo << std::endl;
  // Every check runs before any setter, so a refused set-up leaves the components and m_Iniciado
  // as an earlier set-up left them.
  if (prefijo.empty())
    ThrowSegmentationError(Where, "No kidney file prefix has been chosen.");
  if (p.J < 3)
    ThrowSegmentationError(Where, "The number of rays must be at least 3.");
  if (p.K < 2)
    ThrowSegmentationError(Where, "The number of deformation radii must be at least 2.");
  if (p.Ng < 1)
    ThrowSegmentationError(Where, "The diameter of the Gaussian smoothing must be at least 1.");
  if (!(p.drmax > 0) || !std::isfinite(p.drmax))
    ThrowSegmentationError(Where, "The largest deformation must be a positive number.");

  m_Plantilla->SetFichModelo(prefijo.c_str());
  m_Verosimilitud->SetRuta(prefijo.c_str());
  m_Marcacion->SetNomFichMar(prefijo.c_str());
  std::cout << "Setting values" << std::endl;
  m_Plantilla->SetJ(p.J);
  m_Verosimilitud->SetJ(p.J);
  m_Plantilla->SetK(p.K);
  m_Verosimilitud->SetK(p.K);
  m_Plantilla->Setdrmax(p.drmax);
  m_Verosimilitud->Setdrmax(p.drmax);
  m_Verosimilitud->SetNg(p.Ng);
  m_Plantilla->SetBralokTool(1);
  m_Verosimilitud->SetBralokTool(1);
  m_Optimizador->SetBralokTool(1);
  // The set-up values are kept so that the likelihood step scales drmax from them rather than from
  // the template's already scaled value.
  m_Parametros = p;
  m_Iniciado = true;
}

void
KidneySegmentation::CalculoModeloVerosimilitud(const ImageType * volumen, unsigned int filaActiva, int fileLoad)
{
  std::cout << "Doing CalculoModeloVerosimilitud" << std::endl;
  if (!m_Iniciado)
    ThrowSegmentationError(Where, "The kidney set-up step has not run.");
  if (!volumen || volumen->GetLargestPossibleRegion().GetNumberOfPixels() == 0)
    ThrowSegmentationError(Where, "There is no input volume.");
  // Only fileLoad 1 is accepted, since the template is built from the marked points read below.
  if (fileLoad != 1)
    ThrowSegmentationError(Where,
                           "\"File load\" is not 1, so no marked points are read; the kidney template "
                           "cannot be built without them.");

  // Marked points first, then the volume: an unusable one refuses before anything is touched, so
  // that a likelihood computed before stays in place.
  vtkPoints *                  puntos = m_Marcacion->CargarMarcacionInicial();
  vtkSmartPointer<vtkPolyData> marcado;
  // TakeReference adopts the reference GeneraElipsoide returned instead of adding one.
  marcado.TakeReference(m_Marcacion->GeneraElipsoide(puntos));
  CompruebaVolumen(volumen);
  // Cleared only after every input check passed, so a refused call keeps a completed likelihood
  // usable, while a failure from here on leaves the optimisation step refused.
  m_VerosimilitudLista = false;

  // The volume into VTK, without a copy: the bridge lives until the likelihood is computed.
  auto puente = itk::ImageToVTKImageFilter<ImageType>::New();
  puente->SetInput(volumen);
  puente->Update();
  vtkImageData * imagen = puente->GetOutput();
  const double * sp = imagen->GetSpacing();

  // Spacing in template units (millimetres for a volume in metres), rotated by the active row.
  double             s[3];
  const unsigned int a = filaActiva;
  // Example with filaActiva 1: s[1] = 1000*sp[0], s[2] = 1000*sp[1], s[0] = 1000*sp[2]; with 0 the
  // order is unchanged.
  s[a % 3] = 1000 * sp[0];
  s[(a + 1) % 3] = 1000 * sp[1];
  s[(a + 2) % 3] = 1000 * sp[2];
  const ImageType::SizeType size = volumen->GetLargestPossibleRegion().GetSize();
  // Integer halves: a 5-voxel axis gives centre index 2.
  const double              c[3] = { static_cast<double>(size[0] / 2),
                                     static_cast<double>(size[1] / 2),
                                     static_cast<double>(size[2] / 2) };

  // Slice planes perpendicular to the template's x: u = (0, -1, 0), v = (0, 0, 1).
  auto M1 = vtkSmartPointer<vtkMatrix4x4>::New();
  M1->Zero();
  M1->SetElement(1, 0, -1);
  M1->SetElement(2, 1, 1);
  M1->SetElement(0, 2, -1);
  M1->SetElement(3, 3, 1);
  // Template millimetres to voxel indices, the template origin at the volume's centre voxel.
  auto M2 = vtkSmartPointer<vtkMatrix4x4>::New();
  // Voxel i = -y/s[0] + c[0], j = z/s[1] + c[1], k = x/s[2] + c[2]; with s = (0.5, 0.5, 2), c =
  // (64, 64, 10), template point (5, 2, 0) mm lands at (60, 64, 12.5).
  M2->Zero();
  M2->SetElement(0, 1, -1 / s[0]);
  M2->SetElement(1, 2, 1 / s[1]);
  M2->SetElement(2, 0, 1 / s[2]);
  M2->SetElement(0, 3, c[0]);
  M2->SetElement(1, 3, c[1]);
  M2->SetElement(2, 3, c[2]);
  M2->SetElement(3, 3, 1);

  // The template; the deformation range becomes drmax slice thicknesses, scaled once per run
  // from the set-up value however often this step runs.
  m_Plantilla->IntroducePlano(M1);
  m_Plantilla->SetSlth(static_cast<float>(s[2]));
  // Example: slices 2.5 mm thick and a set-up drmax of 3 give 7.5 mm, on every run.
  m_Plantilla->Setdrmax(m_Plantilla->GetSlth() * m_Parametros.drmax);
  m_Plantilla->ObtieneParametros(marcado);

  // The likelihood.
  m_Verosimilitud->SetP(m_Plantilla->GetP());
  // The likelihood takes the template's scaled range, not its own set-up value.
  m_Verosimilitud->Setdrmax(m_Plantilla->Getdrmax());
  m_Verosimilitud->IntroduceMatriza(M2);
  m_Verosimilitud->IntroducePlano(M1);
  m_Verosimilitud->Setlimite(m_Plantilla->Getlimite());
  m_Verosimilitud->IntroduceImagen(imagen, 0);
  m_Verosimilitud->IntroduceParam(m_Plantilla->ObtieneParam());
  m_Verosimilitud->IntroduceCentro(m_Plantilla->ObtieneCentro());
  m_Verosimilitud->Ejecuta();
  // A slice whose centre lies outside the volume, or in its first or last half-resolution plane,
  // gets no likelihood; with none at all the optimiser would only shrink the template.
  vtkIntArray * mascara = m_Verosimilitud->DevuelveMascaraElipsoide();
  bool          algunaRodaja = false;
  // Stops at the first slice whose mask value is non-zero.
  for (vtkIdType s = 0; s < mascara->GetNumberOfTuples() && !algunaRodaja; ++s)
    algunaRodaja = mascara->GetValue(s) != 0;
  if (!algunaRodaja)
    ThrowSegmentationError(Where,
                           "No slice of the kidney template lies inside the volume away from its first and "
                           "last planes, so no likelihood could be computed; check that the marking "
                           "belongs to this volume and that the volume has enough slices.");
  // The template gets the same mask, so the model it builds later knows which slices had a
  // likelihood.
  m_Plantilla->EstableceMascaraElipsoide(mascara);
  m_VerosimilitudLista = true;
}

vtkPolyData *
KidneySegmentation::CalculoOptimizacionSA(const std::string & fichero)
{
  std::cout << "Doing OptimizacionSA" << std::endl;
  // Also refused after a likelihood step that failed after its input checks, since that clears the
  // flag.
  if (!m_VerosimilitudLista)
    ThrowSegmentationError(Where, "The kidney likelihood step has not completed.");
  vtkOptimizaContorno * o = m_Optimizador;
  o->SetSuper(0);
  o->SetPeriodMalla(1, 0, 0);
  o->SetNumEntidades(1);
  o->SetDimensionalidadEstados(1);
  o->SetDimensionalidadMalla(2);
  o->SetIndependencia(0);
  o->SetOrdenMalla(4.0f);
  o->SetOrdenEstados(5.0f);
  // The optimiser's mesh is J rays by P slices, both read back from the likelihood.
  o->SetDimMalla(m_Verosimilitud->GetJ(), m_Verosimilitud->GetP(), 1);
  o->SetDimZ(1, 1, 1);
  o->SetK(m_Verosimilitud->GetK());
  o->SetV(2);
  o->ConstruyeVecindario();
  // The likelihood computed by the previous step is the optimiser's data term.
  o->EstableceLE(m_Verosimilitud->DevuelveLR(), 0, 0);
  o->Llamada(0);
  std::cout << "Finished OptimizacionSA" << std::endl;

  // The template turns the optimised radii into the model's surface.
  vtkPolyData * modelo = m_Plantilla->ConstruyeModelo(o->DevuelveRho());
  // A failed write throws naming the file, so no model is returned.
  KidneyFiles::EscribePoliData(modelo, fichero);
  std::cout << "Finished FileWriting" << std::endl;
  return modelo;
}
