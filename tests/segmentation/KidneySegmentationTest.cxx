#include "KidneyPhantom.h"

#include "segmentation/KidneySegmentation.h"

#include <gtest/gtest.h>
#include <vtkCellArray.h>
#include <vtkPointData.h>
#include <vtkPolyData.h>
#include <vtkPolyDataReader.h>
#include <vtkSmartPointer.h>
#include <vtkStructuredPoints.h>

#include <cstdio>
#include <functional>
#include <fstream>
#include <iostream>
#include <string>

namespace
{
double
MeanDistance(vtkPolyData * surface, const KidneyPhantom::SurfaceDistance & distance)
{
  double sum = 0;
  for (vtkIdType i = 0; i < surface->GetNumberOfPoints(); ++i)
    sum += distance(surface->GetPoint(i));
  return sum / surface->GetNumberOfPoints();
}

// The phantom with a marking whose sections are 25 % too narrow across and 25 % too wide in depth,
// so that the template starts several voxels off the true surface.
struct Phantom
{
  KidneyPhantom::Ellipsoid truth;
  KidneyPhantom::ImageType::Pointer volume;
  explicit Phantom(const std::string & prefix)
  {
    volume = KidneyPhantom::MakeVolume(truth, 7);
    KidneyPhantom::WriteMarks(prefix + ".Punt.vtk", KidneyPhantom::Marks(truth, 24, 0.75, 1.25));
  }
};

vtkSmartPointer<vtkPolyData>
RunAllSteps(const Phantom & phantom, const std::string & prefix, const std::string & output)
{
  KidneySegmentation kidney;
  kidney.MarcacionElipseInit(prefix, {});
  kidney.CalculoModeloVerosimilitud(phantom.volume, 0, 1);
  auto copy = vtkSmartPointer<vtkPolyData>::New();
  copy->DeepCopy(kidney.CalculoOptimizacionSA(output));
  return copy;
}
} // namespace

TEST(KidneySegmentation, FitsTheSyntheticKidneyCloserThanItsTemplateAndWritesTheSurface)
{
  Phantom phantom("phantom.vtk");
  std::remove("prueba_resultados.vtk");
  KidneySegmentation kidney;
  kidney.MarcacionElipseInit("phantom.vtk", {});
  kidney.CalculoModeloVerosimilitud(phantom.volume, 0, 1);
  // The template rebuilds its model in place, so keep a copy of the fitted surface.
  auto fitted = vtkSmartPointer<vtkPolyData>::New();
  fitted->DeepCopy(kidney.CalculoOptimizacionSA());
  const int P = kidney.GetPlantilla()->GetP(), J = 50;
  EXPECT_GE(P, 30);

  const KidneyPhantom::SurfaceDistance distance(phantom.truth);
  const double fittedDistance = MeanDistance(fitted, distance);
  vtkSmartPointer<vtkStructuredPoints> neutral;
  neutral.TakeReference(kidney.GetPlantilla()->GeneraRhoNulo());
  auto initial = vtkSmartPointer<vtkPolyData>::New();
  initial->DeepCopy(kidney.GetPlantilla()->ConstruyeModelo(neutral));
  const double initialDistance = MeanDistance(initial, distance);
  std::cout << "Mean distance to the true surface (voxels): template " << initialDistance << ", fitted "
            << fittedDistance << " (" << P << " slices of " << J << " rays)" << std::endl;
  RecordProperty("TemplateMeanDistance", std::to_string(initialDistance));
  RecordProperty("FittedMeanDistance", std::to_string(fittedDistance));
  EXPECT_GT(initialDistance, 3.0);
  EXPECT_LT(fittedDistance, 0.5 * initialDistance);
  EXPECT_LT(fittedDistance, 1.5);

  // The file, in the legacy format of file version 4.2, read back with VTK's legacy reader.
  std::ifstream file("prueba_resultados.vtk");
  std::string header;
  std::getline(file, header);
  EXPECT_EQ(header, "# vtk DataFile Version 4.2");
  auto reader = vtkSmartPointer<vtkPolyDataReader>::New();
  reader->SetFileName("prueba_resultados.vtk");
  reader->Update();
  vtkPolyData * read = reader->GetOutput();
  ASSERT_EQ(read->GetNumberOfPoints(), P * J);
  EXPECT_EQ(read->GetNumberOfPolys(), (P - 1) * J);
  for (const char * name : { "CurvGauss", "IndForma", "CurvMedia", "IndCurva" })
    EXPECT_NE(read->GetPointData()->GetArray(name), nullptr) << name;
  for (vtkIdType i = 0; i < read->GetNumberOfPoints(); ++i)
    for (int c = 0; c < 3; ++c)
      ASSERT_NEAR(read->GetPoint(i)[c], fitted->GetPoint(i)[c], 1e-4) << "point " << i;
}

TEST(KidneySegmentation, ARunIsRepeatable)
{
  Phantom phantom("repeat.vtk");
  auto a = RunAllSteps(phantom, "repeat.vtk", "repeat_a.vtk");
  auto b = RunAllSteps(phantom, "repeat.vtk", "repeat_b.vtk");
  ASSERT_EQ(a->GetNumberOfPoints(), b->GetNumberOfPoints());
  for (vtkIdType i = 0; i < a->GetNumberOfPoints(); ++i)
    for (int c = 0; c < 3; ++c)
      ASSERT_EQ(a->GetPoint(i)[c], b->GetPoint(i)[c]) << "point " << i;
  std::ifstream fa("repeat_a.vtk"), fb("repeat_b.vtk");
  const std::string ta((std::istreambuf_iterator<char>(fa)), std::istreambuf_iterator<char>());
  const std::string tb((std::istreambuf_iterator<char>(fb)), std::istreambuf_iterator<char>());
  EXPECT_EQ(ta, tb);
}

TEST(KidneySegmentation, SpacingFollowsTheActiveRowAndTheRangeIsScaledOncePerRun)
{
  KidneyPhantom::Ellipsoid truth;
  auto volume = KidneyPhantom::MakeVolume(truth, 9, 96, 96, 64);
  const double spacing[3] = { 0.001, 0.0015, 0.002 };
  volume->SetSpacing(spacing);
  KidneyPhantom::WriteMarks("rows.vtk.Punt.vtk", KidneyPhantom::Marks(truth, 24, 1, 1));
  KidneySegmentation kidney;
  KidneySegmentation::Parameters p;
  p.J = 20;
  kidney.MarcacionElipseInit("rows.vtk", p);
  // The slice thickness is the third component after rotating (1000 sp0, 1000 sp1, 1000 sp2) by
  // the active row: row 0 keeps sp2, row 1 puts sp1 there, row 2 sp0.
  const float thickness[3] = { 2.0f, 1.5f, 1.0f };
  for (unsigned row : { 0u, 1u, 2u, 0u })
  {
    kidney.CalculoModeloVerosimilitud(volume, row, 1);
    EXPECT_FLOAT_EQ(kidney.GetPlantilla()->GetSlth(), thickness[row]) << "row " << row;
    EXPECT_FLOAT_EQ(kidney.GetPlantilla()->Getdrmax(), 18.75f * thickness[row]) << "row " << row;
  }
}

TEST(KidneySegmentation, RefusesMissingInputsAndStepsOutOfOrder)
{
  KidneyPhantom::Ellipsoid truth;
  auto volume = KidneyPhantom::MakeVolume(truth, 3, 64, 64, 48);
  KidneyPhantom::WriteMarks("order.vtk.Punt.vtk", KidneyPhantom::Marks(truth, 12, 0.5, 0.5));
  std::remove("absent.vtk.Punt.vtk");
  auto refuses = [](const std::function<void()> & step, const char * says) {
    try
    {
      step();
      ADD_FAILURE() << "accepted; expected \"" << says << "\"";
    }
    catch (const itk::ExceptionObject & e)
    {
      EXPECT_NE(std::string(e.GetDescription()).find(says), std::string::npos) << e.GetDescription();
    }
  };
  KidneySegmentation kidney;
  refuses([&] { kidney.CalculoModeloVerosimilitud(volume, 0, 1); }, "set-up step has not run");
  refuses([&] { kidney.CalculoOptimizacionSA("order_out.vtk"); }, "likelihood step has not completed");
  refuses([&] { kidney.MarcacionElipseInit("", {}); }, "No kidney file prefix");
  KidneySegmentation::Parameters tooFew;
  tooFew.J = 2;
  refuses([&] { kidney.MarcacionElipseInit("order.vtk", tooFew); }, "rays");
  kidney.MarcacionElipseInit("absent.vtk", {});
  refuses([&] { kidney.CalculoModeloVerosimilitud(volume, 0, 1); }, "Cannot open");
  refuses([&] { kidney.CalculoOptimizacionSA("order_out.vtk"); }, "likelihood step has not completed");
  kidney.MarcacionElipseInit("order.vtk", {});
  refuses([&] { kidney.CalculoModeloVerosimilitud(volume, 0, 0); }, "File load");
  refuses([&] { kidney.CalculoModeloVerosimilitud(nullptr, 0, 1); }, "no input volume");
}
