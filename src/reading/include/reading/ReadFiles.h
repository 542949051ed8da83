// The file roads of the workstation, each read run once by the reader program (ReaderProcess.h): the
// same reads, checks and refusals as the functions of the same names in kelvix_workspace and
// kelvix_models, which the program runs, but no file can end the workstation. In a process that is
// itself a reading process (itk::ReadingProcess: the program, the fuzz targets) they read where they
// are, through the roads the reader program's library installs (reader/ReaderMain.h). Every function
// raises itk::ExceptionObject with a clear description on failure and then has changed nothing; a
// read the user cancelled raises itk::ProcessAborted.
#ifndef KELVIX_READING_READFILES_H
#define KELVIX_READING_READFILES_H

#include "formats/NiftiTransformNote.h"
#include "formats/RawParameters.h"
#include "formats/WorkingImageTypes.h"

#include <itkCommand.h>
#include <itkSize.h>
#include <vtkPolyData.h>
#include <vtkSmartPointer.h>

#include <optional>
#include <string>

namespace kelvix
{
namespace reading
{
// Which plug-in reads an image: the registry's choice by the file's name (row 0), a format row of the
// scalar input window (1 "MetaHeader" to 10 "Nifti", as kelvix::ScalarFormatReaderOfRow), or the raw
// window's parameters.
struct ImagePlugin
{
  // Labels for the volume viewer row `viewer` (from 0) shows, of `size` voxels: a file whose header
  // gives another size is refused before its voxels are read (kelvix::LabelsOfAnotherSize).
  struct LabelsTarget
  {
    int          viewer = 0;
    itk::Size<3> size{ { 0, 0, 0 } };
  };
  int                         row = 0;
  bool                        raw = false;
  RawParameters               rawParameters;
  std::optional<LabelsTarget> labelsFor;
  static ImagePlugin
  Registry()
  {
    return {};
  }
  static ImagePlugin
  Row(int row)
  {
    ImagePlugin plugin;
    plugin.row = row;
    return plugin;
  }
  static ImagePlugin
  Raw(const RawParameters & parameters)
  {
    ImagePlugin plugin;
    plugin.raw = true;
    plugin.rawParameters = parameters;
    return plugin;
  }
};

// kelvix::ReadImage in the reader program: scalar, colour, label, tensor and two-component images.
template<typename TImage>
typename TImage::Pointer
ReadImage(const std::string &          fileName,
          const ImagePlugin &          plugin,
          unsigned int                 threads,
          itk::Command *               progress,
          NiftiTransformDisagreement * transforms = nullptr);

#define KELVIX_EXTERN_READING_IMAGE(T)                                                                                 \
  extern template T::Pointer ReadImage<T>(                                                                             \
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
ReadTensorVTK(const std::string & fileName, unsigned int threads, itk::Command * progress);
ScalarImageType::Pointer
ReadFirstDicomSeries(const std::string & folder, unsigned int threads, itk::Command * progress);
DWImagesType::Pointer
ReadNrrdDWI(const std::string & fileName, unsigned int threads, itk::Command * progress);
DWImagesType::Pointer
ReadDicomDWI(const std::string & folder, unsigned int threads, itk::Command * progress);

// kelvix::ReadPolyData (fibre bundles, any legacy VTK poly data) and kelvix::ReadSurface (any legacy
// VTK data set, as poly data) in the reader program.
vtkSmartPointer<vtkPolyData>
ReadPolyData(const std::string & fileName);
vtkSmartPointer<vtkPolyData>
ReadSurface(const std::string & fileName);

// The roads as a reading process runs them, in place: the reader program's library supplies them.
class InPlaceReads
{
public:
  virtual ~InPlaceReads() = default;
  virtual ScalarImageType::Pointer
  Scalar(const std::string &, const ImagePlugin &, unsigned int, itk::Command *, NiftiTransformDisagreement *) = 0;
  virtual ColorImageType::Pointer
  Colour(const std::string &, const ImagePlugin &, unsigned int, itk::Command *, NiftiTransformDisagreement *) = 0;
  virtual OverlayImageType::Pointer
  Labels(const std::string &, const ImagePlugin &, unsigned int, itk::Command *, NiftiTransformDisagreement *) = 0;
  virtual TensorImageType::Pointer
  Tensors(const std::string &, const ImagePlugin &, unsigned int, itk::Command *, NiftiTransformDisagreement *) = 0;
  virtual Vector2DImageType::Pointer
  Planes(const std::string &, const ImagePlugin &, unsigned int, itk::Command *, NiftiTransformDisagreement *) = 0;
  virtual TensorImageType::Pointer
  TensorVTK(const std::string &, unsigned int, itk::Command *) = 0;
  virtual ScalarImageType::Pointer
  FirstDicomSeries(const std::string &, unsigned int, itk::Command *) = 0;
  virtual DWImagesType::Pointer
  NrrdDWI(const std::string &, unsigned int, itk::Command *) = 0;
  virtual DWImagesType::Pointer
  DicomDWI(const std::string &, unsigned int, itk::Command *) = 0;
  virtual vtkSmartPointer<vtkPolyData>
  PolyData(const std::string &) = 0;
  virtual vtkSmartPointer<vtkPolyData>
  Surface(const std::string &) = 0;
};

// Makes `reads` the roads of a reading process (itk::ReadingProcess::IsContained()); it must outlive
// every read. In a reading process without them, a road refuses.
void
ReadInPlaceWith(InPlaceReads * reads);
} // namespace reading
} // namespace kelvix

#endif
