#include "models/Isosurface.h"

#include "models/itkImageToVTKImageFilter.h"

#include <itkVTKImageExport.h>
#include <vtkContourFilter.h>
#include <vtkDataArray.h>
#include <vtkDecimatePro.h>
#include <vtkNew.h>
#include <vtkPointData.h>
#include <vtkPolyDataNormals.h>
#include <vtkSmoothPolyDataFilter.h>

#include <iostream>

namespace kelvix
{
namespace
{
using BridgeType = itk::ImageToVTKImageFilter<IsosurfaceImageType>;

// `image` handed to VTK through the caller's exporter, which keeps it afterwards.
BridgeType::Pointer
Bridge(IsosurfaceExporterType * exporter, const IsosurfaceImageType * image)
{
  auto bridge = BridgeType::New();
  bridge->SetExporter(exporter);
  bridge->SetInput(image);
  bridge->Update();
  return bridge;
}
} // namespace

vtkSmartPointer<vtkPolyData>
MakeIsosurface(IsosurfaceExporterType *     exporter,
               const IsosurfaceImageType *  image,
               const IsosurfaceParameters & parameters)
{
  const auto bridge = Bridge(exporter, image);

  vtkNew<vtkContourFilter> contour;
  contour->SetInputData(bridge->GetOutput());
  double range[2] = { 0.0, 0.0 };
  if (vtkDataArray * scalars = bridge->GetOutput()->GetPointData()->GetScalars())
    scalars->GetRange(range, 0);
  std::cout << "Create Isosurfaces: Extraction range min:" << range[0] << "\t MAX:" << range[1] << std::endl;
  // The panel's percentages pass through single precision, as its float fields always did.
  const int    count = static_cast<int>(parameters.count);
  const double low = range[0] + (range[1] - range[0]) * static_cast<float>(parameters.minPercent / 100.0f);
  const double high = range[0] + (range[1] - range[0]) * static_cast<float>(parameters.maxPercent / 100.0f);
  contour->GenerateValues(count, low, high);

  vtkNew<vtkSmoothPolyDataFilter> smooth;
  smooth->SetInputConnection(contour->GetOutputPort());
  smooth->BoundarySmoothingOn();
  smooth->SetRelaxationFactor(0.1);
  smooth->SetNumberOfIterations(25);

  vtkNew<vtkDecimatePro> decimate;
  decimate->SetInputConnection(smooth->GetOutputPort());
  decimate->SetTargetReduction((100.0f - static_cast<float>(parameters.reductionPercent)) / 100.0f);

  vtkNew<vtkPolyDataNormals> normals;
  normals->SetInputConnection(decimate->GetOutputPort());
  normals->Update();

  auto surface = vtkSmartPointer<vtkPolyData>::New();
  surface->ShallowCopy(normals->GetOutput());
  return surface;
}

vtkSmartPointer<vtkImageData>
ImportImageCopy(IsosurfaceExporterType * exporter, const IsosurfaceImageType * image)
{
  // The bridge's output points into the volume's buffer, which the workspace may release.
  auto copy = vtkSmartPointer<vtkImageData>::New();
  copy->DeepCopy(Bridge(exporter, image)->GetOutput());
  return copy;
}
} // namespace kelvix
