// One slice of a GE MR series written as a DICOM file, for the tests of the readers of DWI series.
#ifndef KELVIX_TESTS_FORMATS_GEDICOMSLICE_H
#define KELVIX_TESTS_FORMATS_GEDICOMSLICE_H

#include "itkGDCMImageIO.h"
#include "itkImage.h"
#include "itkImageFileWriter.h"
#include "itkMetaDataObject.h"

#include <functional>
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

// A small DWI folder as GE writes it, into the existing folder `folder`: two slices 2.5 mm apart of a
// baseline and six weighted channels, each of `columns` x `rows` voxels (3 x 4 unless given) of
// `pixelSpacing`, file k holding channel k / 2 and slice k % 2; `value(file, channel, voxel)` gives each
// voxel.
inline void
WriteGEDWIFolder(const std::string &                                                    folder,
                 const double                                                           pixelSpacing[2],
                 const std::function<short(unsigned int, unsigned int, unsigned int)> & value,
                 unsigned int                                                           columns = 3,
                 unsigned int                                                           rows = 4)
{
  const char * gradients[7][3] = { { "", "", "" },       { "1", "0", "0" },     { "0", "1", "0" },
                                   { "0", "0", "1" },    { "0.7", "0.7", "0" }, { "0.7", "0", "0.7" },
                                   { "0", "0.7", "0.7" } };
  for (unsigned int f = 0; f < 14; ++f)
  {
    const unsigned int c = f / 2, s = f % 2;
    auto               slice = DicomSlice::New();
    slice->SetRegions(DicomSlice::SizeType{ { columns, rows, 1 } });
    slice->Allocate();
    for (unsigned int i = 0; i < columns * rows; ++i)
      slice->GetBufferPointer()[i] = value(f, c, i);
    const double spacing[3] = { pixelSpacing[0], pixelSpacing[1], 2.5 };
    slice->SetSpacing(spacing);
    const double origin[3] = { -20, 30, 5 + 2.5 * s };
    slice->SetOrigin(origin);
    DicomTags tags = { { "0020|1041", std::to_string(2.5 * s) },
                       { "0018|1312", "COL " },
                       { "0043|1039", c == 0 ? "0" : "1000" } };
    if (c > 0)
    {
      tags.push_back({ "0019|10bb", gradients[c][0] });
      tags.push_back({ "0019|10bc", gradients[c][1] });
      tags.push_back({ "0019|10bd", gradients[c][2] });
    }
    WriteGEDicomSlice(slice, f + 1, tags, folder + "/im" + std::to_string(100 + f) + ".dcm");
  }
}
} // namespace kelvixtest

#endif
