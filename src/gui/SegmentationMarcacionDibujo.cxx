/*
 * Builds a semi-transparent VTK actor for a surface and keeps one colour bar that goes with the
 * last table built. DibujaModelo chooses a scalar range, fills a lookup table whose red runs over
 * the range, sets the surface colour and retitles the bar for the four shape arrays. DevuelveBarra
 * then hands out that shared bar with five labels.
 */
#include "gui/SegmentationMarcacionDibujo.h"

#include "segmentation/SegmentationError.h"
#include "segmentation/vtkMarcacionElipsoide.h"

#include <vtkActor.h>
#include <vtkDataArray.h>
#include <vtkLookupTable.h>
#include <vtkPointData.h>
#include <vtkPolyData.h>
#include <vtkPolyDataMapper.h>
#include <vtkProperty.h>
#include <vtkScalarBarActor.h>

namespace
{
// Per shape array: the surface colour, the array, the table's fixed green and blue (red ramps from
// 0 to 1 over the table) and the colour bar's title.
struct Coloreado
{
  double       color[3];
  const char * array;
  double       verde, azul;
  const char * titulo;
};
const Coloreado Coloreados[4] = {
  { { 1, 0, 0 }, "CurvGauss", 0.25, 0.75, "Curvat. gaussi." },
  { { 0, 1, 0 }, "CurvMedia", 0.75, 0.25, "Curvatura media" },
  { { 0, 0, 1 }, "IndForma", 0, 1, "Indice de forma" },
  { { 1, 1, 0 }, "IndCurva", 1, 0, "Indice de curv." },
};
} // namespace

MarcacionDibujo::MarcacionDibujo(vtkMarcacionElipsoide * marcacion)
    : m_Marcacion(marcacion)
    , Barra(vtkSmartPointer<vtkScalarBarActor>::New())
{}

MarcacionDibujo::~MarcacionDibujo() = default;

vtkSmartPointer<vtkActor>
MarcacionDibujo::DibujaModelo(vtkPolyData * modelo, int a, int indice)
{
  if (!modelo)
    ThrowSegmentationError("DibujaModelo", "There is no kidney surface to draw.");
  auto mapper = vtkSmartPointer<vtkPolyDataMapper>::New();
  auto actor = vtkSmartPointer<vtkActor>::New();
  auto propiedad = vtkSmartPointer<vtkProperty>::New();
  auto tabla = vtkSmartPointer<vtkLookupTable>::New();

  double rango[2] = { 0, 1 };
  // Indices 0 to 3 take the range from the marcacion's stored minimum and maximum of that array.
  // Any other index uses the surface's own active scalars, or 0 to 1 when it has none.
  if (indice >= 0 && indice < 4)
  {
    rango[0] = m_Marcacion->GetMin()[indice];
    rango[1] = m_Marcacion->GetMax()[indice];
  }
  else if (modelo->GetPointData()->GetScalars())
    modelo->GetPointData()->GetScalars()->GetRange(rango);
  tabla->SetRange(rango);

  if (indice >= 0 && indice < 4)
  {
    const Coloreado & c = Coloreados[indice];
    propiedad->SetColor(c.color[0], c.color[1], c.color[2]);
    modelo->GetPointData()->SetActiveScalars(c.array);
    tabla->SetNumberOfTableValues(256);
    // Entry i gets red i/255 over the fixed green and blue. For index 2 the table runs from (0, 0,
    // 1) blue at entry 0 to (1, 0, 1) magenta at entry 255.
    for (int i = 0; i < 256; ++i)
      tabla->SetTableValue(i, i / 255.0, c.verde, c.azul, 1);
    Barra->SetTitle(c.titulo);
  }
  else if (indice == 4)
    propiedad->SetColor(1, 0, 1);
  else if (indice == 5)
    propiedad->SetColor(0, 1, 1);

  mapper->SetLookupTable(tabla);
  mapper->SetScalarRange(rango);
  mapper->SetColorModeToMapScalars();
  // Scalar colouring is switched on only when a is 1; any other value leaves the mapper's scalar
  // visibility at its default.
  if (a == 1)
    mapper->ScalarVisibilityOn();
  mapper->SetInputData(modelo);
  mapper->Update();
  actor->SetMapper(mapper);

  // The bar is shared by every call, so it shows the table of the last actor built; its title
  // changes only for indices 0 to 3.
  Barra->SetLabelFormat("%.2f             ");
  Barra->SetLookupTable(tabla);

  propiedad->SetOpacity(0.5);
  propiedad->SetDiffuse(0);
  propiedad->SetSpecular(0);
  propiedad->SetAmbient(0.9);
  actor->SetProperty(propiedad);
  return actor;
}

vtkScalarBarActor *
MarcacionDibujo::DevuelveBarra()
{
  Barra->SetNumberOfLabels(5);
  return Barra;
}
