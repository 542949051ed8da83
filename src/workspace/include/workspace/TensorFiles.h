#ifndef KELVIX_WORKSPACE_TENSORFILES_H
#define KELVIX_WORKSPACE_TENSORFILES_H

// Tensor volumes and DWI sets in files, without any window. Every function raises
// itk::ExceptionObject with a clear description on failure. A read whose files change while it reads
// them (saved over, written to) is refused naming the file (formats/itkFilesOfARead.h).

#include "workspace/DataElements.h"

#include <itkCommand.h>

#include <string>

namespace kelvix
{
// Reads a legacy VTK file of nine-component tensors. The file's pixel type is checked before its
// voxels are read ("<path> holds no tensors: Cannot read tensor components on this file" for a scalar file, which would
// otherwise fail in the tensor conversion with a less helpful message); prints the file's pixel type
// and component count on standard output.
TensorImageType::Pointer
ReadTensorVTK(const std::string & fileName, unsigned int threads, itk::Command * progress);

// The fractional anisotropy volume of `tensors`.
ScalarImageType::Pointer
ComputeFA(const TensorImageType * tensors, unsigned int threads);

// Writes `tensors` as symmetric second-rank tensors through the image-format registry (for a ".vtk"
// name the toolkit's VTK plug-in).
void
WriteTensorAsSymmetric(const TensorImageType * tensors, const std::string & fileName);

// A DWI set from a NRRD header with DWMRI keys ("File not found: <path>", "<path> is not a NRRD
// file", a header line the toolkit's reader would end the program on, a data file that is missing or
// no regular file, "The NRRD header of <path> is damaged: " and Teem's cause, "Not a DWI set: " and the
// reader's description, after "<path>: " where it does not name the file), and from the DICOM files of
// a folder ("Folder not found: <folder>", "Not a DWI series: <folder>: " and the reader's description).
// Either set's geometry passes the workspace's rule before the set is put together ("<path>: its
// origin ...", "The DWI series in <folder>: its spacing ...", workspace/ImageGeometry.h).
DWImagesType::Pointer
ReadNrrdDWI(const std::string & fileName, unsigned int threads, itk::Command * progress);
DWImagesType::Pointer
ReadDicomDWI(const std::string & folder, unsigned int threads, itk::Command * progress);
} // namespace kelvix

#endif
