#ifndef KELVIX_MODELS_ISOSURFACE_H
#define KELVIX_MODELS_ISOSURFACE_H

#include <itkImage.h>
#include <vtkImageData.h>
#include <vtkPolyData.h>
#include <vtkSmartPointer.h>

namespace itk
{
template<typename TInputImage>
class VTKImageExport;
}

namespace kelvix
{
using IsosurfaceImageType = itk::Image<float, 3>;
using IsosurfaceExporterType = itk::VTKImageExport<IsosurfaceImageType>;

// The isosurface panel's values as it shows them.
struct IsosurfaceParameters
{
  double count = 1;              // number of contour values
  double minPercent = 0;         // first value, in percent of the volume's range above its minimum
  double maxPercent = 100;       // last value, likewise
  double reductionPercent = 100; // triangles kept by the decimation, in percent
};

// Contour surfaces of `image` in physical coordinates: `count` values spread evenly from minPercent to
// maxPercent of the voxel range, then smoothed (25 passes, relaxation 0.1, boundary included),
// decimated to the kept percentage and given point normals. The volume reaches VTK through
// `exporter`, which is left holding it. Prints the range on standard output; an exception of the
// bridge passes to the caller.
vtkSmartPointer<vtkPolyData>
MakeIsosurface(IsosurfaceExporterType *     exporter,
               const IsosurfaceImageType *  image,
               const IsosurfaceParameters & parameters);

// `image` as VTK image data with voxels of its own: VTK may keep it after the volume is released.
vtkSmartPointer<vtkImageData>
ImportImageCopy(IsosurfaceExporterType * exporter, const IsosurfaceImageType * image);
} // namespace kelvix

#endif
