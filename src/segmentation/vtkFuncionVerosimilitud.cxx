/*
 * Builds a likelihood table LR of K candidate radii by J rays by P slices with two components per
 * entry, from a volume, a set of template rays, slice centres, a section plane and a matrix that
 * maps template points to voxel indices. The Introduce* methods store owned copies of these
 * inputs, and Ejecuta then runs the computation in order. CalculaIf samples and low-passes grey
 * profiles along every ray, CalculaG builds a smoothed gradient image at half resolution, and each
 * slice then goes through CalculaBetaGamma. That step sorts half-resolution pixels into ray and
 * radius cells, marks edges and sets gmedio, and CalculaLB and CalculaLI read these shared tables
 * to fill component 1 (edges) and component 0 (grey levels).
 */
#include "segmentation/vtkFuncionVerosimilitud.h"

#include "KidneyFiles.h"
#include "segmentation/SegmentationError.h"

#include <vtkDataArray.h>
#include <vtkFloatArray.h>
#include <vtkImageData.h>
#include <vtkImageFFT.h>
#include <vtkImageGaussianSmooth.h>
#include <vtkImageGradientMagnitude.h>
#include <vtkImageIdealLowPass.h>
#include <vtkImageRFFT.h>
#include <vtkImageResample.h>
#include <vtkIntArray.h>
#include <vtkMatrix4x4.h>
#include <vtkObjectFactory.h>
#include <vtkPointData.h>
#include <vtkSmartPointer.h>
#include <vtkStructuredPoints.h>

#include <algorithm>
#include <cmath>
#include <string>

vtkStandardNewMacro(vtkFuncionVerosimilitud);

namespace
{
// Single-precision values of 2π and π: angles are wrapped into [0, 2π) with them, and they give
// the shortest angular distance between a pixel and a ray.
constexpr double   DosPiF = 6.2831854820251465;
constexpr double   PiF = 3.1415927410125732;
const char * const Where = "vtkFuncionVerosimilitud";

//! Puts a new object in an owning field, releasing the old one.
template<typename T>
void
Reemplaza(T *& campo, T * nuevo)
{
  // The field holds one reference; a null field is simply filled, so the same helper serves first
  // use and replacement.
  if (campo)
    campo->Delete();
  campo = nuevo;
}

//! Index along an axis of n cells read as a true modulo, so positions more than one size outside
//! still land inside.
inline int
Envuelve(int i, int n)
{
  const int m = i % n;
  return m < 0 ? m + n : m;
}

//! Float copy of the first component of an image, with the image's geometry.
vtkImageData *
CopiaFloat(vtkImageData * origen)
{
  auto * copia = vtkImageData::New();
  int    dims[3];
  origen->GetDimensions(dims);
  copia->SetDimensions(dims);
  copia->SetSpacing(origen->GetSpacing());
  copia->SetOrigin(origen->GetOrigin());
  copia->AllocateScalars(VTK_FLOAT, 1);
  float *         destino = static_cast<float *>(copia->GetScalarPointer());
  vtkDataArray *  escalares = origen->GetPointData()->GetScalars();
  // The product is taken in vtkIdType, so a large volume's voxel count cannot overflow an int.
  const vtkIdType n = static_cast<vtkIdType>(dims[0]) * dims[1] * dims[2];
  // Planes outermost, then rows, then columns: the point order of the image.
  for (vtkIdType i = 0; i < n; ++i)
    destino[i] = static_cast<float>(escalares->GetComponent(i, 0));
  return copia;
}

// Callers pass w = 1 and read only x, y and z of the result; MultiplyPoint does no perspective
// divide.
void
Multiplica(vtkMatrix4x4 * m, const double in[4], double out[4])
{
  m->MultiplyPoint(in, out);
}
} // namespace

vtkFuncionVerosimilitud::vtkFuncionVerosimilitud()
{
  this->Matriza = vtkMatrix4x4::New();
  this->MatrizaInversa = vtkMatrix4x4::New();
  this->MascaraElipsoide = vtkIntArray::New();
  // Default output path; Ejecuta derives the intermediate file's name from its prefix.
  this->SetRuta("LR.vtk");
}

vtkFuncionVerosimilitud::~vtkFuncionVerosimilitud()
{
  for (vtkObjectBase * o : std::initializer_list<vtkObjectBase *>{ this->LR,
                                                                   this->Entrada[0],
                                                                   this->Entrada[1],
                                                                   this->V2,
                                                                   this->If,
                                                                   this->G,
                                                                   this->Param,
                                                                   this->Centro,
                                                                   this->MascaraElipsoide,
                                                                   this->Matriza,
                                                                   this->MatrizaInversa,
                                                                   this->Plano })
    if (o)
      o->Delete();
  this->SetRuta(nullptr);
}

void
vtkFuncionVerosimilitud::PrintSelf(ostream & os, vtkIndent indent)
{
  this->Superclass::PrintSelf(os, indent);
}

void
vtkFuncionVerosimilitud::IntroduceMatriza(vtkMatrix4x4 * matriz)
{
  // The inverse is recomputed on every call, so MatrizaInversa always matches Matriza;
  // CalculaBetaGamma uses it to carry plane pixels back to template coordinates.
  this->Matriza->DeepCopy(matriz);
  this->Matriza->Modified();
  vtkMatrix4x4::Invert(this->Matriza, this->MatrizaInversa);
}

void
vtkFuncionVerosimilitud::IntroducePlano(vtkMatrix4x4 * plano)
{
  auto * copia = vtkMatrix4x4::New();
  copia->DeepCopy(plano);
  // Columns 0 and 1 of this matrix (first three rows) are read as the two in-plane axes e0 and e1
  // of each slice.
  Reemplaza(this->Plano, copia);
}

void
vtkFuncionVerosimilitud::IntroduceImagen(vtkImageData * volumen, int slot)
{
  if (slot != 0 && slot != 1)
    ThrowSegmentationError(Where,
                           "The likelihood takes its volume in input slot 0 or 1, not " + std::to_string(slot) + ".");
  int dims[3] = { 0, 0, 0 };
  if (volumen)
    volumen->GetDimensions(dims);
  if (!volumen || !volumen->GetPointData()->GetScalars() || dims[0] < 1 || dims[1] < 1 || dims[2] < 1)
    ThrowSegmentationError(Where, "The likelihood was given an empty volume.");
  // Whichever slot was given last sets Mbis and Nbis.
  this->Mbis = dims[0];
  this->Nbis = dims[1];
  Reemplaza(this->Entrada[slot], CopiaFloat(volumen));
  if (slot == 0)
  {
    // Half resolution on every axis: half-resolution index i stands for full-resolution index 2i.
    auto remuestreo = vtkSmartPointer<vtkImageResample>::New();
    // Slot 0 also gets a half-resolution copy V2, which feeds the gradient image and the
    // grey-level fit.
    remuestreo->SetDimensionality(3);
    remuestreo->SetAxisMagnificationFactor(0, 0.5);
    remuestreo->SetAxisMagnificationFactor(1, 0.5);
    remuestreo->SetAxisMagnificationFactor(2, 0.5);
    remuestreo->SetInputData(this->Entrada[0]);
    remuestreo->Update();
    auto * v2 = vtkImageData::New();
    v2->DeepCopy(remuestreo->GetOutput());
    Reemplaza(this->V2, v2);
    int d2[3];
    this->V2->GetDimensions(d2);
    // Mres and Nres size Bordes and define the packed pixel index ix + Mres * iy used by Banda,
    // Interior, CalculaLB and CalculaLI.
    this->Mres = d2[0];
    this->Nres = d2[1];
  }
}

void
vtkFuncionVerosimilitud::IntroduceParam(vtkStructuredPoints * param)
{
  int dims[3] = { 0, 0, 0 };
  if (param)
    param->GetDimensions(dims);
  // The check uses the current P and J, so those counts must be set before the rays are given.
  if (!param || !param->GetPointData()->GetScalars() || param->GetNumberOfScalarComponents() != 2 ||
      dims[0] != this->P || dims[1] != this->J || dims[2] != 1)
    ThrowSegmentationError(Where,
                           "The template rays must be an image of " + std::to_string(this->P) + " x " +
                             std::to_string(this->J) + " x 1 (angle, radius) pairs.");
  auto * copia = vtkStructuredPoints::New();
  copia->SetDimensions(this->P, this->J, 1);
  copia->AllocateScalars(VTK_FLOAT, 2);
  copia->GetPointData()->GetScalars()->DeepCopy(param->GetPointData()->GetScalars());
  Reemplaza(this->Param, copia);
}

void
vtkFuncionVerosimilitud::IntroduceCentro(vtkFloatArray * centro)
{
  // One 3-D centre per slice, read with GetTuple in CalculaIf and CalculaBetaGamma.
  if (!centro || centro->GetNumberOfComponents() != 3 || centro->GetNumberOfTuples() != this->P)
    ThrowSegmentationError(Where, "The slice centres must be " + std::to_string(this->P) + " positions.");
  auto * copia = vtkFloatArray::New();
  copia->SetNumberOfComponents(3);
  copia->SetNumberOfTuples(this->P);
  copia->DeepCopy(centro);
  Reemplaza(this->Centro, copia);
}

void
vtkFuncionVerosimilitud::Ejecuta()
{
  const int J = this->J, K = this->K, P = this->P;
  // K of at least 2 is needed because the radius step divides by K - 1.
  if (J < 1 || P < 1 || K < 2)
    ThrowSegmentationError(Where, "The likelihood needs at least one ray, one slice and two candidate radii.");
  if (!this->Entrada[0] || !this->V2)
    ThrowSegmentationError(Where, "The likelihood has no volume.");
  if (!this->Plano)
    ThrowSegmentationError(Where, "The likelihood has no section plane.");
  int dp[3] = { 0, 0, 0 };
  if (this->Param)
    this->Param->GetDimensions(dp);
  if (!this->Param || dp[0] != P || dp[1] != J || !this->Centro || this->Centro->GetNumberOfTuples() != P)
    ThrowSegmentationError(Where, "The likelihood's template rays or centres do not match its slice and ray counts.");
  if (this->Ng < 1)
    ThrowSegmentationError(Where, "The diameter of the Gaussian smoothing must be at least 1.");

  // 1. New outputs and work tables.
  auto * lr = vtkStructuredPoints::New();
  lr->SetDimensions(K, J, P);
  lr->SetOrigin(0, 0, 0);
  lr->SetSpacing(1, 1, 1);
  lr->AllocateScalars(VTK_FLOAT, 2);
  Reemplaza(this->LR, lr);
  // One pixel list per ray and cell, at index j * K + k; these are cleared per slice in
  // CalculaBetaGamma.
  this->Banda.assign(static_cast<std::size_t>(J) * K, {});
  this->Interior.assign(static_cast<std::size_t>(J) * K, {});
  this->Bordes.assign(static_cast<std::size_t>(this->Mres) * this->Nres, 0);
  this->MascaraElipsoide->SetNumberOfComponents(1);
  this->MascaraElipsoide->SetNumberOfTuples(P);
  this->PixelesRayo.assign(J, 0);

  // 2. Radius offsets and half step.
  this->Radios.resize(K);
  // With K = 5 and drmax = 4 the offsets are -4, -2, 0, 2, 4, and a below is 1, half the step
  // between cells.
  for (int k = 0; k < K; ++k)
    this->Radios[k] = static_cast<float>(2.0 * k * this->drmax / (K - 1) - this->drmax);
  this->a = this->drmax / static_cast<float>(K - 1);

  // 3. Ray profiles and gradient image.
  this->CalculaIf();
  this->CalculaG();

  // 4. Slice by slice.
  for (int s = 0; s < P; ++s)
  {
    // CalculaBetaGamma returns -1 when the slice centre falls outside the gradient image's inner
    // planes; both terms of that slice are then zero and the mask entry is 0.
    const int zc = this->CalculaBetaGamma(s);
    this->MascaraElipsoide->SetValue(s, zc == -1 ? 0 : 1);
    // CalculaLB must follow CalculaBetaGamma of the same slice: it reads gmedio, Bordes and Banda,
    // which the next slice resets.
    this->CalculaLB(s, zc);
    this->CalculaLI(s, zc);
  }

  // 5. The likelihood file, only when asked for.
  if (this->BralokTool == 0)
    KidneyFiles::EscribeIntermedio(this->LR, KidneyFiles::PrefijoIntermedio(this->Ruta) + ".LR.vtk");
}

void
vtkFuncionVerosimilitud::CalculaIf()
{
  // E is the number of fine samples per ray, ten per radius cell.
  const int J = this->J, K = this->K, P = this->P, E = 10 * K;
  if (static_cast<int>(this->Radios.size()) != K)
    ThrowSegmentationError(Where, "The ray profiles need the radii of a likelihood run.");
  // 1. Fine radius offsets: ten per cell, a/5 apart, from r_k - a to r_k + 0.8 a.
  std::vector<float> fino(E);
  // With a = 1 and r_0 = -4, cell 0's fine offsets run -5, -4.8, ..., -3.2, and sample 10k + 5
  // falls exactly on r_k.
  for (int k = 0; k < K; ++k)
    for (int n = 0; n < 10; ++n)
      fino[10 * k + n] =
        static_cast<float>(static_cast<double>(this->Radios[k]) - this->a + (2.0 * n / 10.0) * this->a);

  // 2-3. Samples of the volume along every ray, each a weighted mean over 4 x 4 x 3 voxels. The
  // profiles are laid out fine radius fastest (e, j, s), so that the low-pass runs as 1-D
  // transforms along them.
  auto perfil = vtkSmartPointer<vtkImageData>::New();
  perfil->SetDimensions(E, J, P);
  perfil->AllocateScalars(VTK_FLOAT, 1);
  float * muestras = static_cast<float *>(perfil->GetScalarPointer());
  int     dims[3];
  this->Entrada[0]->GetDimensions(dims);
  const float *     V0 = static_cast<const float *>(this->Entrada[0]->GetScalarPointer());
  const std::size_t plano = static_cast<std::size_t>(dims[0]) * dims[1];
  const float *     par = static_cast<const float *>(this->Param->GetScalarPointer());
  const double e0[3] = { this->Plano->GetElement(0, 0), this->Plano->GetElement(1, 0), this->Plano->GetElement(2, 0) };
  const double e1[3] = { this->Plano->GetElement(0, 1), this->Plano->GetElement(1, 1), this->Plano->GetElement(2, 1) };
  for (int s = 0; s < P; ++s)
  {
    double c[3];
    this->Centro->GetTuple(s, c);
    for (int j = 0; j < J; ++j)
    {
      // Param is a P by J image, so pair (s, j) sits at point s + P * j, with angle then radius.
      const double theta = par[2 * (s + P * j)];
      const float  R = par[2 * (s + P * j) + 1];
      const double ct = std::cos(theta), st = std::sin(theta);
      for (int e = 0; e < E; ++e)
      {
        const double rho = static_cast<double>(R) + fino[e];
        // The sample lies at distance R + fine offset from the slice centre, in direction cos θ e0
        // + sin θ e1 of the section plane.
        const double punto[4] = { c[0] + rho * (ct * e0[0] + st * e1[0]),
                                  c[1] + rho * (ct * e0[1] + st * e1[1]),
                                  c[2] + rho * (ct * e0[2] + st * e1[2]),
                                  1.0 };
        double       v[4];
        // After the mapping, v holds fractional full-resolution voxel indices.
        Multiplica(this->Matriza, punto, v);
        float        muestra = 0;
        const double zf = std::floor(v[2]);
        // The sample needs the planes below and above; near the volume's first or last plane it
        // stays 0.
        if (zf > 0 && zf < dims[2] - 1)
        {
          const int    iz = static_cast<int>(zf);
          const double fx = std::floor(v[0]), fy = std::floor(v[1]);
          const float  u = static_cast<float>(v[0] - fx), w = static_cast<float>(v[1] - fy);
          const int    ix = static_cast<int>(fx), iy = static_cast<int>(fy);
          // Each weight set sums to 4 for any fraction (for u = 0.5: 0.5, 1.5, 1.5, 0.5); x and y
          // wrap around at the volume's edges.
          const float  wx[4] = { 1 - u, 2 - u, 1 + u, u };
          const float  wy[4] = { 1 - w, 2 - w, 1 + w, w };
          float        valor = 0;
          for (int l = 0; l < 4; ++l)
          {
            const int x = Envuelve(ix - 1 + l, dims[0]);
            for (int m = 0; m < 4; ++m)
            {
              const int         y = Envuelve(iy - 1 + m, dims[1]);
              const std::size_t base = static_cast<std::size_t>(x) + static_cast<std::size_t>(y) * dims[0];
              // The sum over three adjacent planes gives the 3 in the 4 x 4 x 3 total weight.
              const float       S = V0[base + (iz - 1) * plano] + V0[base + iz * plano] + V0[base + (iz + 1) * plano];
              valor += wx[l] * wy[m] * S;
            }
          }
          // 4 x 4 x 3 = 48, so the result is a weighted mean of grey values.
          valor /= 48.0f;
          // Grey value shifted by half a level and scaled by 1/256, the same scaling CalculaLI
          // applies to V2.
          muestra = (valor + 0.5f) * 0.00390625f;
        }
        // Fine sample fastest, then ray, then slice, matching the perfil dimensions E x J x P.
        muestras[e + static_cast<std::size_t>(E) * (j + static_cast<std::size_t>(J) * s)] = muestra;
      }
    }
  }

  // 4. Ideal low-pass along the fine radius axis only (cut-off 0.05 cycles per sample). A 3-D
  // transform with no cut along rays and slices gives the same profiles, up to rounding, at many
  // times the cost: its ray and slice axes (50 and about 34 samples) have large prime factors.
  auto fft = vtkSmartPointer<vtkImageFFT>::New();
  fft->SetDimensionality(1);
  fft->SetInputData(perfil);
  auto pasaBajos = vtkSmartPointer<vtkImageIdealLowPass>::New();
  pasaBajos->SetInputConnection(fft->GetOutputPort());
  pasaBajos->SetXCutOff(0.05);
  auto rfft = vtkSmartPointer<vtkImageRFFT>::New();
  rfft->SetDimensionality(1);
  rfft->SetInputConnection(pasaBajos->GetOutputPort());
  rfft->Update();
  // The per-pixel edge test reads the profiles as doubles (real, imaginary), whatever type the
  // reverse transform chose.
  vtkImageData * salida = rfft->GetOutput();
  auto *         filtrado = vtkImageData::New();
  filtrado->SetDimensions(salida->GetDimensions());
  filtrado->AllocateScalars(VTK_DOUBLE, 2);
  // The copy holds two double components per sample (real, imaginary); ModuloPerfil relies on that
  // layout.
  filtrado->GetPointData()->GetScalars()->DeepCopy(salida->GetPointData()->GetScalars());
  Reemplaza(this->If, filtrado);
}

float
vtkFuncionVerosimilitud::ModuloPerfil(int j, int e, int s) const
{
  // The magnitude of the complex low-passed sample is used, because the reverse transform may
  // leave a small imaginary part.
  const double *    If = static_cast<const double *>(this->If->GetScalarPointer());
  const std::size_t E = static_cast<std::size_t>(10) * this->K;
  const double *    z = If + 2 * (e + E * (j + static_cast<std::size_t>(this->J) * s));
  return static_cast<float>(std::sqrt(z[0] * z[0] + z[1] * z[1]));
}

void
vtkFuncionVerosimilitud::CalculaG()
{
  auto suavizado = vtkSmartPointer<vtkImageGaussianSmooth>::New();
  suavizado->SetDimensionality(3);
  // For Ng = 5 the kernel reaches 2 standard deviations with sigma √2.5 ≈ 1.58; Ng = 1 gives
  // radius factor 0.
  const double radio = (this->Ng - 1) * 0.5, sigma = std::sqrt(this->Ng * 0.5);
  suavizado->SetRadiusFactors(radio, radio, radio);
  suavizado->SetStandardDeviations(sigma, sigma, sigma);
  suavizado->SetInputData(this->V2);
  auto gradiente = vtkSmartPointer<vtkImageGradientMagnitude>::New();
  gradiente->SetDimensionality(3);
  gradiente->SetInputConnection(suavizado->GetOutputPort());
  gradiente->Update();
  // Kept as float whatever the filters chose, so the per-pixel reads need no conversion.
  Reemplaza(this->G, CopiaFloat(gradiente->GetOutput()));
}

int
vtkFuncionVerosimilitud::CalculaBetaGamma(int s)
{
  const int J = this->J, K = this->K, P = this->P, Mres = this->Mres, Nres = this->Nres;
  // 1. Reset.
  this->gmedio = 0;
  int muestrasBorde = 0;
  for (auto & l : this->Banda)
    l.clear();
  for (auto & l : this->Interior)
    l.clear();
  std::fill(this->PixelesRayo.begin(), this->PixelesRayo.end(), 0);
  std::fill(this->Bordes.begin(), this->Bordes.end(), 0);

  // 2-3. Half-resolution plane of the slice centre.
  double c[3];
  this->Centro->GetTuple(s, c);
  const double centro[4] = { c[0], c[1], c[2], 1.0 };
  double       v[4];
  Multiplica(this->Matriza, centro, v);
  // The centre's full-resolution plane is halved and floored to pick the plane of G and V2 that
  // the slice is read from.
  const double zcd = std::floor(0.5 * v[2]);
  int          dg[3];
  this->G->GetDimensions(dg);
  // The terms read the planes next to zc, so zc must leave one plane on each side.
  if (!(zcd > 0 && zcd < dg[2] - 1))
    return -1;
  const int zc = static_cast<int>(zcd);

  const float *      par = static_cast<const float *>(this->Param->GetScalarPointer());
  std::vector<float> angulo(J), radio(J);
  for (int j = 0; j < J; ++j)
  {
    angulo[j] = par[2 * (s + P * j)];
    radio[j] = par[2 * (s + P * j) + 1];
  }
  const double  e0[3] = { this->Plano->GetElement(0, 0), this->Plano->GetElement(1, 0), this->Plano->GetElement(2, 0) };
  const double  e1[3] = { this->Plano->GetElement(0, 1), this->Plano->GetElement(1, 1), this->Plano->GetElement(2, 1) };
  const float * Gp = static_cast<const float *>(this->G->GetScalarPointer());
  auto          modulo = [&](int j, int e) { return this->ModuloPerfil(j, e, s); };
  const double  a = this->a;

  // 4. Every half-resolution pixel of the plane.
  for (int ix = 0; ix < Mres; ++ix)
    for (int iy = 0; iy < Nres; ++iy)
    {
      // Half-resolution pixel ix stands for full-resolution index 2ix; the plane coordinate is the
      // centre's own, so every pixel shares its depth.
      const double pixel[4] = { 2.0 * ix, 2.0 * iy, v[2], 1.0 };
      double       q[4];
      Multiplica(this->MatrizaInversa, pixel, q);
      const double d[3] = { q[0] - c[0], q[1] - c[1], q[2] - c[2] };
      // Angle of the pixel's offset from the centre in the plane basis, measured from e0 towards
      // e1.
      double theta = std::atan2(d[0] * e1[0] + d[1] * e1[1] + d[2] * e1[2], d[0] * e0[0] + d[1] * e0[1] + d[2] * e0[2]);
      if (theta < 0)
        theta += DosPiF;
      // Radial distance in 3-D, compared below against each cell's radius R + r_k.
      const double rho = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
      // Nearest ray in angle; among equal distances the lowest index.
      int    jm = 0;
      double mejor = DosPiF;
      for (int j = 0; j < J; ++j)
      {
        // Angular distance taken the short way round: 350° against 10° gives 20°, not 340°.
        double delta = std::fabs(theta - angulo[j]);
        if (delta > PiF)
          delta = DosPiF - delta;
        if (delta < mejor)
        {
          mejor = delta;
          jm = j;
        }
      }
      // Cell: the lowest radius index within the half step.
      int k = -1;
      for (int i = 0; i < K; ++i)
        if (std::fabs(rho - (static_cast<double>(radio[jm]) + this->Radios[i])) <= a)
        {
          k = i;
          break;
        }
      const std::size_t p = static_cast<std::size_t>(ix) + static_cast<std::size_t>(Mres) * iy;
      if (k < 0)
        continue;
      const int empaquetado = ix + Mres * iy;
      this->Banda[static_cast<std::size_t>(jm) * K + k].push_back(empaquetado);
      ++this->PixelesRayo[jm];
      // The pixel lies inside the contour for every cell whose radius reaches it: from k itself
      // when r_k ≥ rho, otherwise from k + 1 outwards.
      const int desde = static_cast<double>(radio[jm]) + this->Radios[k] >= rho ? k : k + 1;
      for (int i = desde; i < K; ++i)
        this->Interior[static_cast<std::size_t>(jm) * K + i].push_back(empaquetado);
      // A rising low-passed profile between the previous cell's radius and this one's.
      if (k >= 1 && modulo(jm, 10 * k + 5) > modulo(jm, 10 * k - 5))
      {
        // Samples 10k + 5 and 10k - 5 lie on the radii of cells k and k - 1, so an edge is a rise
        // of the profile from one cell centre to the next.
        this->Bordes[p] = 1;
        // The gradient is summed over Nplanos planes around zc; for Nplanos = 3, t runs -1, 0, 1.
        for (int t = (1 - Nplanos) / 2; t < (Nplanos + 1) / 2; ++t)
        {
          const int z = zc + t;
          this->gmedio +=
            Gp[static_cast<std::size_t>(Envuelve(ix, dg[0])) +
               static_cast<std::size_t>(dg[0]) * (Envuelve(iy, dg[1]) + static_cast<std::size_t>(dg[1]) * z)];
        }
        muestrasBorde += Nplanos;
      }
    }
  // 5. Mean edge gradient.
  if (muestrasBorde > 0)
    this->gmedio = this->gmedio / static_cast<float>(muestrasBorde);
  // Returns the half-resolution plane used by CalculaLB and CalculaLI for this slice.
  return zc;
}

void
vtkFuncionVerosimilitud::CalculaLB(int s, int zc)
{
  const int J = this->J, K = this->K;
  float *   lr = static_cast<float *>(this->LR->GetScalarPointer());
  auto      celda = [&](int k, int j) -> float & {
    // Component 1 of LR, the edge term.
    return lr[2 * (k + static_cast<std::size_t>(K) * (j + static_cast<std::size_t>(J) * s)) + 1];
  };
  if (zc == -1)
  {
    for (int j = 0; j < J; ++j)
      for (int k = 0; k < K; ++k)
        celda(k, j) = 0;
    return;
  }
  int dg[3];
  this->G->GetDimensions(dg);
  const float * Gp = static_cast<const float *>(this->G->GetScalarPointer());
  const int     Mres = this->Mres;
  // 1 - exp(-lambda g) with lambda = ln(4/3) / mean edge gradient: an exponential law whose value
  // at the slice's mean edge gradient is 1/4.
  const double ln43 = std::log(1.3333333333333333);
  for (int j = 0; j < J; ++j)
    for (int k = 0; k < K; ++k)
    {
      const std::vector<int> & banda = this->Banda[static_cast<std::size_t>(j) * K + k];
      const int                n = static_cast<int>(banda.size());
      float                    acc = 0;
      for (int p : banda)
      {
        // Only edge pixels contribute, and a zero gmedio, meaning no edges in the slice, would
        // make the exponent divide by zero.
        if (!this->Bordes[p] || this->gmedio == 0)
          continue;
        const int ix = p % Mres, iy = p / Mres;
        // sv ends as the sum over planes of 1 - exp(-λ g).
        double    sv = Nplanos;
        for (int t = (1 - Nplanos) / 2; t < (Nplanos + 1) / 2; ++t)
        {
          const double g =
            Gp[static_cast<std::size_t>(Envuelve(ix, dg[0])) +
               static_cast<std::size_t>(dg[0]) * (Envuelve(iy, dg[1]) + static_cast<std::size_t>(dg[1]) * (zc + t))];
          sv -= std::exp(-g * ln43 / this->gmedio);
        }
        // The sum is divided by Nplanos and by every band pixel, not only the edges: four band
        // pixels with one edge at g = gmedio give -1/16; an empty band gives 0.
        acc = static_cast<float>(acc - sv / (static_cast<double>(Nplanos) * n));
      }
      celda(k, j) = acc;
    }
}

void
vtkFuncionVerosimilitud::CalculaLI(int s, int zc)
{
  const int J = this->J, K = this->K;
  float *   lr = static_cast<float *>(this->LR->GetScalarPointer());
  auto      celda = [&](int k, int j) -> float & {
    // Component 0 of LR, the grey-level term.
    return lr[2 * (k + static_cast<std::size_t>(K) * (j + static_cast<std::size_t>(J) * s))];
  };
  if (zc == -1)
  {
    for (int j = 0; j < J; ++j)
      for (int k = 0; k < K; ++k)
        celda(k, j) = 0;
    return;
  }
  int d2[3];
  this->V2->GetDimensions(d2);
  const float * V2p = static_cast<const float *>(this->V2->GetScalarPointer());
  const int     Mres = this->Mres;
  // Grey value of a half-resolution pixel in a plane, scaled to (0, 1); < 0 when it does not count.
  auto gris = [&](int p, int z) -> float {
    const int   ix = p % Mres, iy = p / Mres;
    const float v = V2p[static_cast<std::size_t>(Envuelve(ix, d2[0])) +
                        static_cast<std::size_t>(d2[0]) * (Envuelve(iy, d2[1]) + static_cast<std::size_t>(d2[1]) * z)];
    // The same shift by half a level and 1/256 scaling as the profiles; the 0.05 to 0.95 window
    // also keeps both logarithms below finite.
    const float I = static_cast<float>((v + 0.5) * 0.00390625);
    return static_cast<double>(I) > 0.05 && static_cast<double>(I) < 0.95 ? I : -1.0f;
  };
  std::vector<float> valor(K);
  for (int j = 0; j < J; ++j)
  {
    // 3.1-3.2 The ray's grey values in the fit window, sorted.
    this->Muestra.clear();
    for (int k = 0; k < K; ++k)
      for (int p : this->Banda[static_cast<std::size_t>(j) * K + k])
        for (int t = 0; t < Nplanos; ++t)
        {
          // The planes of the window are centred on zc: for Nplanos = 3 they are zc - 1, zc and zc
          // + 1.
          const float I = gris(p, zc + t - (Nplanos - 1) / 2);
          if (I >= 0)
            this->Muestra.push_back(I);
        }
    const int N = static_cast<int>(this->Muestra.size());
    std::sort(this->Muestra.begin(), this->Muestra.end());
    // 3.3-3.4 Beta law of the darker half by the method of moments.
    float alfa = 1, beta = 1;
    // With nine samples or fewer, or zero variance, alfa = beta = 1, whose weights (1 - alfa) and
    // (1 - beta) make every cell's value 0.
    if (N > 9)
    {
      float suma = 0, suma2 = 0;
      for (int i = 0; i < N / 2; ++i)
      {
        suma += this->Muestra[i];
        suma2 += this->Muestra[i] * this->Muestra[i];
      }
      // The moments are means over the lowest N/2 samples: N = 11 sums five samples and divides
      // twice the sum by 10.
      const float divisor = static_cast<float>(N % 2 == 0 ? N : N - 1);
      const float mu = 2 * suma / divisor, m2 = 2 * suma2 / divisor;
      const float var = m2 - mu * mu;
      if (var != 0)
      {
        // Matches a beta law's mean and variance: t = mu (1 - mu) / var - 1, alfa = mu t, beta =
        // (1 - mu) t.
        const float t = (1 - mu) * mu / var - 1;
        alfa = mu * t;
        beta = (1 - mu) * t;
      }
    }
    // 3.5 Mean negative log-density of the inside pixels, outermost cell first: a cell with too
    // few inside pixels repeats the next outer value.
    for (int k = K - 1; k >= 0; --k)
    {
      const std::vector<int> & interior = this->Interior[static_cast<std::size_t>(j) * K + k];
      if (interior.size() <= 6)
        valor[k] = k == K - 1 ? 0.0f : valor[k + 1];
      else
      {
        float suma = 0;
        int   cuenta = 0;
        for (int p : interior)
          for (int t = (1 - Nplanos) / 2; t < (Nplanos + 1) / 2; ++t)
          {
            const float I = gris(p, zc + t);
            if (I < 0)
              continue;
            // The negative log of a beta density without its normalising constant, which is the
            // same for every cell.
            suma += static_cast<float>((1 - alfa) * std::log(I) + (1 - beta) * std::log(1 - I));
            ++cuenta;
          }
        valor[k] = cuenta > 0 ? suma / static_cast<float>(cuenta) : 0.0f;
      }
    }
    // 3.6 The ray's values scaled to [-1, 0], the best fit at -1.
    const float hi = *std::max_element(valor.begin(), valor.end());
    const float lo = *std::min_element(valor.begin(), valor.end());
    for (int k = 0; k < K; ++k)
      celda(k, j) = hi != lo ? (valor[k] - hi) / (hi - lo) : valor[k];
  }
}
