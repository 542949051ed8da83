#include "KidneyPhantom.h"

#include "segmentation/KidneySegmentation.h"
#include "segmentation/vtkOptimizaContorno.h"
#include "segmentation/vtkPlantillaAjustada.h"

#include <gtest/gtest.h>
#include <vtkCellArray.h>
#include <vtkPointData.h>
#include <vtkPolyData.h>
#include <vtkPolyDataReader.h>
#include <vtkSmartPointer.h>
#include <vtkStructuredPoints.h>

#include <chrono>
#include <cstdio>
#include <iostream>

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
} // namespace

TEST(KidneySegmentation, FitsTheSyntheticKidneyCloserThanItsTemplate)
{
  const KidneyPhantom::Ellipsoid truth;
  const char * env = std::getenv("KSEED");
  const char * sy = std::getenv("KSY");
  const char * sz = std::getenv("KSZ");
  auto volume = KidneyPhantom::MakeVolume(truth, env ? atoi(env) : 7);
  KidneyPhantom::WriteMarks("phantom.vtk.Punt.vtk", KidneyPhantom::Marks(truth, 24, sy ? atof(sy) : 0.8, sz ? atof(sz) : 1.2));
  std::remove("prueba_resultados.vtk");

  KidneySegmentation kidney;
  const auto t0 = std::chrono::steady_clock::now();
  kidney.MarcacionElipseInit("phantom.vtk", {});
  kidney.CalculoModeloVerosimilitud(volume, 0, 1);
  const auto t1 = std::chrono::steady_clock::now();
  vtkPolyData * fitted = kidney.CalculoOptimizacionSA();
  const auto t2 = std::chrono::steady_clock::now();
  std::cout << "likelihood " << std::chrono::duration<double>(t1 - t0).count() << " s, annealing "
            << std::chrono::duration<double>(t2 - t1).count() << " s\n";

  const KidneyPhantom::SurfaceDistance distance(truth);
  const double fittedDistance = MeanDistance(fitted, distance);
  vtkSmartPointer<vtkStructuredPoints> neutral;
  neutral.TakeReference(kidney.GetPlantilla()->GeneraRhoNulo());
  auto initial = vtkSmartPointer<vtkPolyData>::New();
  initial->DeepCopy(kidney.GetPlantilla()->ConstruyeModelo(neutral));
  const double initialDistance = MeanDistance(initial, distance);
  std::cout << "P " << kidney.GetPlantilla()->GetP() << " mean distance to the true surface: template " << initialDistance << ", fitted " << fittedDistance
            << " (voxels)\n";
  EXPECT_LT(fittedDistance, initialDistance);
}
