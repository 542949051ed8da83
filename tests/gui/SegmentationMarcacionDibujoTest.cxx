// The colouring of a fitted kidney surface by its shape arrays and the colour bar that goes with it.
#include "gui/SegmentationMarcacionDibujo.h"

#include "segmentation/vtkMarcacionElipsoide.h"

#include <gtest/gtest.h>
#include <itkMacro.h>
#include <vtkActor.h>
#include <vtkFloatArray.h>
#include <vtkLookupTable.h>
#include <vtkMapper.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkProperty.h>
#include <vtkScalarBarActor.h>
#include <vtkSmartPointer.h>

#include <string>

namespace
{
// Three points carrying the four shape arrays (values i + k for array i) and, active, an array of
// its own over 10..30.
vtkSmartPointer<vtkPolyData>
Surface()
{
  auto poly = vtkSmartPointer<vtkPolyData>::New();
  auto points = vtkSmartPointer<vtkPoints>::New();
  for (int k = 0; k < 3; ++k)
    points->InsertNextPoint(k, 0, 0);
  poly->SetPoints(points);
  int i = 0;
  for (const char * name : { "CurvGauss", "CurvMedia", "IndForma", "IndCurva", "Other" })
  {
    auto array = vtkSmartPointer<vtkFloatArray>::New();
    array->SetName(name);
    for (int k = 0; k < 3; ++k)
      array->InsertNextValue(i == 4 ? 10.0f + 10 * k : static_cast<float>(i + k));
    poly->GetPointData()->AddArray(array);
    ++i;
  }
  poly->GetPointData()->SetActiveScalars("Other");
  return poly;
}
} // namespace

TEST(MarcacionDibujo, ColoursTheSurfaceByEachShapeArrayOverTheMarkingsRange)
{
  auto   marking = vtkSmartPointer<vtkMarcacionElipsoide>::New();
  double minimos[4] = { -1, -2, -3, -4 }, maximos[4] = { 1, 2, 3, 4 };
  marking->SetMin(minimos);
  marking->SetMax(maximos);
  MarcacionDibujo dibujo(marking);
  struct Case
  {
    int          indice;
    double       color[3];
    const char * array;       // active scalars after the call
    double       verde, azul; // the table's fixed components; negative: the table as made
    const char * titulo;      // the colour bar's title after the call
    double       rango[2];
  };
  const Case cases[] = {
    { 0, { 1, 0, 0 }, "CurvGauss", 0.25, 0.75, "Curvat. gaussi.", { -1, 1 } },
    { 1, { 0, 1, 0 }, "CurvMedia", 0.75, 0.25, "Curvatura media", { -2, 2 } },
    { 2, { 0, 0, 1 }, "IndForma", 0, 1, "Indice de forma", { -3, 3 } },
    { 3, { 1, 1, 0 }, "IndCurva", 1, 0, "Indice de curv.", { -4, 4 } },
    // Beyond the four ranges: the active scalars and their own range, the last title kept.
    { 4, { 1, 0, 1 }, "Other", -1, -1, "Indice de curv.", { 10, 30 } },
    { 5, { 0, 1, 1 }, "Other", -1, -1, "Indice de curv.", { 10, 30 } },
    { 9, { 1, 1, 1 }, "Other", -1, -1, "Indice de curv.", { 10, 30 } },
  };
  for (const Case & c : cases)
  {
    SCOPED_TRACE(c.indice);
    auto                      surface = Surface();
    vtkSmartPointer<vtkActor> actor = dibujo.DibujaModelo(surface, 1, c.indice);
    ASSERT_NE(actor, nullptr);
    EXPECT_STREQ(surface->GetPointData()->GetScalars()->GetName(), c.array);
    vtkProperty * p = actor->GetProperty();
    for (int k = 0; k < 3; ++k)
      EXPECT_DOUBLE_EQ(p->GetColor()[k], c.color[k]);
    EXPECT_DOUBLE_EQ(p->GetOpacity(), 0.5);
    EXPECT_DOUBLE_EQ(p->GetAmbient(), 0.9);
    EXPECT_DOUBLE_EQ(p->GetDiffuse(), 0);
    EXPECT_DOUBLE_EQ(p->GetSpecular(), 0);
    vtkMapper * mapper = actor->GetMapper();
    ASSERT_NE(mapper, nullptr);
    EXPECT_EQ(mapper->GetInput(), surface.GetPointer());
    EXPECT_EQ(mapper->GetColorMode(), VTK_COLOR_MODE_MAP_SCALARS);
    EXPECT_TRUE(mapper->GetScalarVisibility());
    EXPECT_DOUBLE_EQ(mapper->GetScalarRange()[0], c.rango[0]);
    EXPECT_DOUBLE_EQ(mapper->GetScalarRange()[1], c.rango[1]);
    auto * table = vtkLookupTable::SafeDownCast(mapper->GetLookupTable());
    ASSERT_NE(table, nullptr);
    EXPECT_DOUBLE_EQ(table->GetRange()[0], c.rango[0]);
    EXPECT_DOUBLE_EQ(table->GetRange()[1], c.rango[1]);
    if (c.verde >= 0)
    {
      // A red ramp over the range on the array's own green and blue (the table keeps bytes).
      ASSERT_EQ(table->GetNumberOfTableValues(), 256);
      for (int i : { 0, 128, 255 })
      {
        double rgba[4];
        table->GetTableValue(i, rgba);
        EXPECT_NEAR(rgba[0], i / 255.0, 0.5 / 255);
        EXPECT_NEAR(rgba[1], c.verde, 0.5 / 255);
        EXPECT_NEAR(rgba[2], c.azul, 0.5 / 255);
        EXPECT_DOUBLE_EQ(rgba[3], 1);
      }
      double top[3];
      table->GetColor(c.rango[1], top);
      EXPECT_NEAR(top[0], 1, 0.5 / 255);
    }
    vtkScalarBarActor * barra = dibujo.DevuelveBarra();
    EXPECT_EQ(barra->GetLookupTable(), table);
    EXPECT_STREQ(barra->GetTitle(), c.titulo);
    EXPECT_EQ(std::string(barra->GetLabelFormat()), "%.2f             ");
    EXPECT_EQ(barra->GetNumberOfLabels(), 5);
  }
  // Without the explicit switch the mapper keeps its own setting (scalar colouring on); without a
  // surface nothing is drawn.
  auto off = Surface();
  EXPECT_TRUE(dibujo.DibujaModelo(off, 0, 2)->GetMapper()->GetScalarVisibility());
  EXPECT_THROW(dibujo.DibujaModelo(nullptr, 1, 0), itk::ExceptionObject);
  EXPECT_EQ(dibujo.DevuelveBarra(), dibujo.DevuelveBarra());
}
