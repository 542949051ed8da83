/*
 * Builds, for each of NumeroPlanos planes, an origin and two in-plane axes by interpolating a
 * short table of measured rows, then cuts a copied surface with every plane. GeneraValores fills
 * the A, B and C arrays, IntroducePlantilla copies the surface and IntroduceMatriza stores a
 * matrix and its inverse; Ejecuta needs all three first and throws otherwise. Ejecuta maps each
 * plane through the inverse matrix, appends every cut point's rounded axis coordinates to
 * PuntosCorte, frames the end planes and writes both results through KidneyFiles.
 */
#include "segmentation/vtkValidacion.h"

#include "KidneyFiles.h"
#include "segmentation/SegmentationError.h"

#include <vtkCellArray.h>
#include <vtkCutter.h>
#include <vtkFloatArray.h>
#include <vtkMatrix4x4.h>
#include <vtkObjectFactory.h>
#include <vtkPlane.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>

#include <cmath>

vtkStandardNewMacro(vtkValidacion);

namespace
{
// One measured row: i is the plane it belongs to, A serves as that plane's origin, B and C as its
// two in-plane axes.
struct Fila
{
  int    i;
  double A[3], B[3], C[3];
};

// The measured reference rows.
const Fila Medidas[] = {
  { 0,
    { -50.13955777, 22.58821013, -67.36973148 },
    { -0.00026151, 0.00015931, 0.02613643 },
    { -0.00079643, -0.02896668, 0.00016859 } },
  { 1,
    { -50.15853385, 22.60207567, -67.36316877 },
    { -0.00024915, 0.00014458, 0.02613664 },
    { -0.00075577, -0.02896786, 0.00015303 } },
  { 16,
    { -50.68601501, 22.6158773, -67.28772761 },
    { 0.00002563, 0.00001198, 0.02613821 },
    { -0.00003018, -0.0289781, 0.00001331 } },
  { 33,
    { -51.08568393, 22.78052492, -67.31692821 },
    { 0.00015181, -0.00017942, 0.02613717 },
    { 0.00080893, -0.02896611, -0.00020354 } },
};
// Lengths given to interpolated axes; measured rows keep the lengths they were measured with.
constexpr double NormaB = 0.0261382, NormaC = 0.0289781;

double
Punto(const double a[3], const double b[3])
{
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
} // namespace

// PuntosCorte is made only here and Ejecuta only appends to it, so cut points from repeated runs
// pile up.
vtkValidacion::vtkValidacion()
{
  this->PuntosCorte = vtkSmartPointer<vtkPoints>::New();
  this->Marco = vtkSmartPointer<vtkPolyData>::New();
}

vtkValidacion::~vtkValidacion() = default;

void
vtkValidacion::PrintSelf(ostream & os, vtkIndent indent)
{
  this->Superclass::PrintSelf(os, indent);
}

void
vtkValidacion::GeneraValores()
{
  this->h[0] = -64.88655593;
  this->h[1] = 22.21972422;
  this->h[2] = -50.97569445;
  this->s = 0.02402132;
  // Fresh arrays on each call, one 3-component tuple per plane, so a second call replaces the
  // tables instead of appending.
  for (auto * arr : { &this->A, &this->B, &this->C })
  {
    *arr = vtkSmartPointer<vtkFloatArray>::New();
    (*arr)->SetNumberOfComponents(3);
    (*arr)->SetNumberOfTuples(NumeroPlanos);
  }
  const int nm = static_cast<int>(sizeof(Medidas) / sizeof(Medidas[0]));
  for (int i = 0; i < NumeroPlanos; ++i)
  {
    // The measured rows either side of row i.
    int m = 0;
    // Finds the last row with Medidas[m].i <= i, which needs the rows sorted by i; for i = 8 it
    // stops at m = 1, since row 16 lies past it.
    while (m + 1 < nm && Medidas[m + 1].i <= i)
      ++m;
    const Fila & a = Medidas[m];
    const Fila & b = Medidas[m + 1 < nm ? m + 1 : m];
    // Linear weight between the two rows: for i = 8, t = (8 - 1) / (16 - 1) ≈ 0.467. Past the last
    // row a and b are the same row and t = 0, so that row repeats.
    const double t = b.i == a.i ? 0.0 : static_cast<double>(i - a.i) / (b.i - a.i);
    double       O[3], U[3], W[3];
    for (int c = 0; c < 3; ++c)
    {
      O[c] = a.A[c] + t * (b.A[c] - a.A[c]);
      U[c] = a.B[c] + t * (b.B[c] - a.B[c]);
      W[c] = a.C[c] + t * (b.C[c] - a.C[c]);
    }
    // Measured planes keep their table values exactly; any other plane gets U rescaled to NormaB,
    // W stripped of its component along U (one Gram-Schmidt step) so the axes are perpendicular,
    // then W rescaled to NormaC.
    if (i != a.i)
    {
      const double nu = std::sqrt(Punto(U, U));
      for (double & x : U)
        x *= NormaB / nu;
      const double proy = Punto(W, U) / Punto(U, U);
      for (int c = 0; c < 3; ++c)
        W[c] -= proy * U[c];
      const double nw = std::sqrt(Punto(W, W));
      for (double & x : W)
        x *= NormaC / nw;
    }
    this->A->SetTuple(i, O);
    this->B->SetTuple(i, U);
    this->C->SetTuple(i, W);
  }
}

void
vtkValidacion::IntroducePlantilla(vtkPolyData * superficie)
{
  // DeepCopy keeps later changes to the caller's surface out of the cut; a null surface leaves an
  // empty copy, which passes Ejecuta's check but yields no cut points.
  this->Plantilla = vtkSmartPointer<vtkPolyData>::New();
  if (superficie)
    this->Plantilla->DeepCopy(superficie);
}

void
vtkValidacion::IntroduceMatriza(vtkMatrix4x4 * matriz)
{
  this->Matriza = vtkSmartPointer<vtkMatrix4x4>::New();
  this->Matriza->DeepCopy(matriz);
  this->Matriza->Modified();
  this->MatrizaInversa = vtkSmartPointer<vtkMatrix4x4>::New();
  vtkMatrix4x4::Invert(this->Matriza, this->MatrizaInversa);
}

vtkPolyData *
vtkValidacion::Ejecuta()
{
  if (!this->A || !this->Plantilla || !this->Matriza)
    ThrowSegmentationError("vtkValidacion",
                           "The validation needs its reference table, a surface and a matrix before it runs.");
  auto plano = vtkSmartPointer<vtkPlane>::New();
  auto cortador = vtkSmartPointer<vtkCutter>::New();
  cortador->SetInputData(this->Plantilla);
  cortador->SetCutFunction(plano);
  auto puntosMarco = vtkSmartPointer<vtkPoints>::New();
  auto celdas = vtkSmartPointer<vtkCellArray>::New();
  // Homogeneous product with the inverse: w = 1 for the origin applies the translation, w = 0 for
  // the normal and axes leaves it out.
  auto transforma = [&](const double in[3], double w, double out[3]) {
    const double h4[4] = { in[0], in[1], in[2], w };
    double       r[4];
    this->MatrizaInversa->MultiplyPoint(h4, r);
    out[0] = r[0];
    out[1] = r[1];
    out[2] = r[2];
  };
  for (int i = 0; i < NumeroPlanos; ++i)
  {
    double Bi[3], Ci[3], Ai[3];
    this->A->GetTuple(i, Ai);
    this->B->GetTuple(i, Bi);
    this->C->GetTuple(i, Ci);
    // Axes with components in reverse order; only the middle origin coordinate changes sign.
    const double U[3] = { Bi[2] / this->s, Bi[1] / this->s, Bi[0] / this->s };
    const double V[3] = { Ci[2] / this->s, Ci[1] / this->s, Ci[0] / this->s };
    const double n[3] = { U[1] * V[2] - U[2] * V[1], U[2] * V[0] - U[0] * V[2], U[0] * V[1] - U[1] * V[0] };
    const double O[3] = { (Ai[2] - this->h[0]) / this->s,
                          -(Ai[1] - this->h[1]) / this->s,
                          (Ai[0] - this->h[2]) / this->s };
    double       Op[3], np[3], Up[3], Vp[3];
    transforma(O, 1, Op);
    transforma(n, 0, np);
    transforma(U, 0, Up);
    transforma(V, 0, Vp);
    plano->SetOrigin(Op);
    plano->SetNormal(np);
    cortador->Modified();
    cortador->Update();
    vtkPoints *     corte = cortador->GetOutput()->GetPoints();
    const vtkIdType nc = corte ? corte->GetNumberOfPoints() : 0;
    const double    uu = Punto(Up, Up), vv = Punto(Vp, Vp);
    for (vtkIdType k = 0; k < nc; ++k)
    {
      double p[3];
      corte->GetPoint(k, p);
      const double d[3] = { p[0] - Op[0], p[1] - Op[1], p[2] - Op[2] };
      // Dividing by the squared axis length gives the coordinate in axis lengths: 3.7 along Up
      // floors to 3, 3.2 along Vp ceils to 4; the plane index i is the third coordinate.
      this->PuntosCorte->InsertNextPoint(std::floor(Punto(d, Up) / uu), std::ceil(Punto(d, Vp) / vv), i);
    }
    // Only the first and last planes get a frame, and only when the surface crossed them, so the
    // frame holds zero, one or two quadrilaterals.
    if ((i == 0 || i == NumeroPlanos - 1) && nc > 0)
    {
      // The frame's quadrilateral names the points just added, whichever end planes were cut.
      const vtkIdType base = puntosMarco->GetNumberOfPoints();
      puntosMarco->InsertNextPoint(Op);
      puntosMarco->InsertNextPoint(Op[0] + 541 * Up[0], Op[1] + 541 * Up[1], Op[2] + 541 * Up[2]);
      puntosMarco->InsertNextPoint(Op[0] + 371 * Vp[0], Op[1] + 371 * Vp[1], Op[2] + 371 * Vp[2]);
      puntosMarco->InsertNextPoint(
        Op[0] + 541 * Up[0] + 371 * Vp[0], Op[1] + 541 * Up[1] + 371 * Vp[1], Op[2] + 541 * Up[2] + 371 * Vp[2]);
      // Corner order 0, 1, 3, 2 walks round the rectangle (origin, along U, along both, along V)
      // instead of crossing it diagonally.
      const vtkIdType quad[4] = { base, base + 1, base + 3, base + 2 };
      celdas->InsertNextCell(4, quad);
    }
  }
  // A new frame each run: the returned pointer lives while this object holds it, until the next
  // Ejecuta replaces it.
  this->Marco = vtkSmartPointer<vtkPolyData>::New();
  this->Marco->SetPoints(puntosMarco);
  this->Marco->SetPolys(celdas);
  auto cortes = vtkSmartPointer<vtkPolyData>::New();
  cortes->SetPoints(this->PuntosCorte);
  KidneyFiles::EscribePoliData(cortes, "resulvalid");
  KidneyFiles::EscribePoliData(this->Marco, "resulvalidprueba");
  return this->Marco;
}
