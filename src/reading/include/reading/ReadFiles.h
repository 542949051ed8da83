// The file roads of the workstation, each read run once by the reader program (ReaderProcess.h): the
// same reads, checks and refusals as the functions of kelvix_workspace and kelvix_models whose names
// lack the ending "ThroughReader", which the program runs, but no file can end the workstation. The
// ending tells a read in the reader program from a read in the calling process. In a process that is
// itself a reading process (itk::ReadingProcess: the program, the fuzz targets) they read where they
// are, through the roads handed to ReadInPlaceWith (wire/InPlaceReads.h: the reader program's library
// supplies them, reader/ReaderMain.h). Every function
// raises itk::ExceptionObject with a clear description on failure and then has changed nothing; a
// read the user cancelled raises itk::ProcessAborted.
#ifndef KELVIX_READING_READFILES_H
#define KELVIX_READING_READFILES_H

#include "wire/InPlaceReads.h"

#include "formats/NiftiTransformNote.h"
#include "formats/WorkingImageTypes.h"

#include <itkCommand.h>
#include <vtkPolyData.h>
#include <vtkSmartPointer.h>

#include <string>

namespace kelvix
{
namespace reading
{
// kelvix::ReadImage in the reader program: scalar, colour, label, tensor and two-component images.
template<typename TImage>
typename TImage::Pointer
ReadImageThroughReader(const std::string &          fileName,
                       const ImagePlugin &          plugin,
                       unsigned int                 threads,
                       itk::Command *               progress,
                       NiftiTransformDisagreement * transforms = nullptr);

#define KELVIX_EXTERN_READING_IMAGE(T)                                                                                 \
  extern template T::Pointer ReadImageThroughReader<T>(                                                                \
    const std::string &, const ImagePlugin &, unsigned int, itk::Command *, NiftiTransformDisagreement *);
KELVIX_EXTERN_READING_IMAGE(ScalarImageType)
KELVIX_EXTERN_READING_IMAGE(ColorImageType)
KELVIX_EXTERN_READING_IMAGE(OverlayImageType)
KELVIX_EXTERN_READING_IMAGE(TensorImageType)
KELVIX_EXTERN_READING_IMAGE(Vector2DImageType)
#undef KELVIX_EXTERN_READING_IMAGE

// kelvix::ReadTensorVTK, kelvix::ReadFirstDicomSeries, kelvix::ReadNrrdDWI and kelvix::ReadDicomDWI
// in the reader program.
TensorImageType::Pointer
ReadTensorVTKThroughReader(const std::string & fileName, unsigned int threads, itk::Command * progress);
ScalarImageType::Pointer
ReadFirstDicomSeriesThroughReader(const std::string & folder, unsigned int threads, itk::Command * progress);
DWImagesType::Pointer
ReadNrrdDWIThroughReader(const std::string & fileName, unsigned int threads, itk::Command * progress);
DWImagesType::Pointer
ReadDicomDWIThroughReader(const std::string & folder, unsigned int threads, itk::Command * progress);

// kelvix::ReadPolyData (fibre bundles, any legacy VTK poly data) and kelvix::ReadSurface (any legacy
// VTK data set, as poly data) in the reader program.
vtkSmartPointer<vtkPolyData>
ReadPolyDataThroughReader(const std::string & fileName);
vtkSmartPointer<vtkPolyData>
ReadSurfaceThroughReader(const std::string & fileName);

// Makes `reads` the roads of a reading process (itk::ReadingProcess::IsContained()); it must outlive
// every read. In a reading process without them, a road refuses.
void
ReadInPlaceWith(InPlaceReads * reads);
} // namespace reading
} // namespace kelvix

#endif
