#ifndef KELVIX_GUI_SEGMENTATIONMARCACIONDIBUJO_H
#define KELVIX_GUI_SEGMENTATIONMARCACIONDIBUJO_H

#include <vtkSmartPointer.h>

class vtkActor;
class vtkMarcacionElipsoide;
class vtkPolyData;
class vtkScalarBarActor;

// The drawing side of the kidney marking: a fitted kidney surface coloured by one of its shape
// arrays, and the colour bar of that colouring. The marking itself (its file and its colour ranges,
// `Min` and `Max`) lives in the headless segmentation core; drawing needs VTK rendering, so it lives
// here. User-interface thread only.
class MarcacionDibujo
{
public:
  // `marcacion` gives the colour ranges; it is kept alive by this object.
  explicit MarcacionDibujo(vtkMarcacionElipsoide * marcacion);
  ~MarcacionDibujo();
  MarcacionDibujo(const MarcacionDibujo &) = delete;
  MarcacionDibujo &
  operator=(const MarcacionDibujo &) = delete;

  // A new actor showing `modelo`, half transparent, coloured through a lookup table over the
  // marking's range of array `indice`: 0 "CurvGauss", 1 "CurvMedia", 2 "IndForma", 3 "IndCurva"
  // (that array becomes the surface's active scalars, the table a ramp of its own hue and the colour
  // bar takes its title), 4 and 5 keep the surface's active scalars and the table as made, over the
  // range of those scalars (0..1 when there are none), since the marking keeps four ranges only. Any
  // other index sets no colour. `a` 1 switches the mapper's scalar colouring on explicitly. The
  // colour bar `Barra` takes the table and the label format. Throws when there is no surface.
  vtkSmartPointer<vtkActor>
  DibujaModelo(vtkPolyData * modelo, int a, int indice);
  // The colour bar of the last colouring, showing five labels.
  vtkScalarBarActor *
  DevuelveBarra();

private:
  vtkSmartPointer<vtkMarcacionElipsoide> m_Marcacion;
  vtkSmartPointer<vtkScalarBarActor>     Barra;
};

#endif
