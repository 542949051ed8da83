// The roads of the reader program as a reading process runs them in place (itk::ReadingProcess: the
// fuzz targets of the roads that read through the reader), and which plug-in an image road asks for:
// what the workstation's roads (reading/ReadFiles.h) and the reader program's (reader/ReaderMain.h)
// share besides their records.
#ifndef KELVIX_WIRE_INPLACEREADS_H
#define KELVIX_WIRE_INPLACEREADS_H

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

} // namespace reading
} // namespace kelvix

#endif
