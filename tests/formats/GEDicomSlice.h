// One slice of a GE MR series written as a DICOM file, for the tests of the readers of DWI series.
#ifndef KELVIX_TESTS_FORMATS_GEDICOMSLICE_H
#define KELVIX_TESTS_FORMATS_GEDICOMSLICE_H

#include "itkGDCMImageIO.h"
#include "itkImage.h"
#include "itkImageFileWriter.h"
#include "itkMetaDataObject.h"

#include <string>
#include <utility>
#include <vector>

namespace kelvixtest
{
using DicomSlice = itk::Image<short, 3>;
using DicomTags = std::vector<std::pair<std::string, std::string>>;

// Writes `slice` to `path` with the tags all slices of one series share (modality, photometric
// interpretation, study and series, slice thickness 2.5, GE's private creators), its instance
// number `instance` in the instance number and UID, and `tags`, the tags of this slice alone.
inline void
WriteGEDicomSlice(const DicomSlice * slice, unsigned int instance, const DicomTags & tags, const std::string & path)
{
  itk::MetaDataDictionary dict;
  auto                    put = [&](const std::string & key, const std::string & value) {
    itk::EncapsulateMetaData<std::string>(dict, key, value);
  };
  put("0008|0060", "MR");
  put("0028|0004", "MONOCHROME2");
  put("0020|000d", "1.2.826.0.1.3680043.2.1125.1");
  put("0020|000e", "1.2.826.0.1.3680043.2.1125.2");
  put("0008|0018", "1.2.826.0.1.3680043.2.1125.3." + std::to_string(instance));
  put("0020|0013", std::to_string(instance));
  put("0018|0088", "2.5");
  put("0043|0010", "GEMS_PARM_01");
  put("0019|0010", "GEMS_ACQU_01");
  for (const auto & [key, value] : tags)
    put(key, value);
  auto io = itk::GDCMImageIO::New();
  io->KeepOriginalUIDOn();
  io->SetMetaDataDictionary(dict);
  auto writer = itk::ImageFileWriter<DicomSlice>::New();
  writer->SetImageIO(io);
  writer->UseInputMetaDataDictionaryOff();
  writer->SetInput(slice);
  writer->SetFileName(path);
  writer->Update();
}
} // namespace kelvixtest

#endif
