// A file changed between a road's description of it and its values, as another program saving over it
// would change it: each road, in the workstation's own process, refuses the read in the rule's words,
// naming the file that changed (the data file of a header, a slice of a series), and reads the file
// exactly once it is still again. The change is made where the road reads its values next
// (FilesOfARead::ChangeBeforeValues), so that no case races the clock.
#include "formats/itkFilesOfARead.h"
#include "formats/itkFrozenFile.h"
#include "formats/itkKelvixImageFileReader.h"

#include "models/PolyDataFiles.h"
#include "workspace/ImageFiles.h"
#include "workspace/TensorFiles.h"

#include "nrrd/DWINrrdFixture.h"
#include "dicom/GEDicomSlice.h"
#include "../../testing/InPlaceWrite.h"
#include "../../testing/OtherSizesFiles.h"

#include "../../testing/NiftiFiles.h"
#include "../../testing/SyntheticVolumes.h"
#include "../../testing/TestSupport.h"

#include <itkImageRegionConstIterator.h>
#include <itkImageRegionIterator.h>
#include <vtkCellArray.h>
#include <vtkDataArray.h>
#include <vtkPointData.h>
#include <vtkPolyData.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;
using kelvixtest::ExceptionText;
using kelvixtest::ReadFile;
using kelvixtest::ScratchDir;
using kelvixtest::WriteFile;

// What a read gave: every value, and the geometry it placed them in (sizes, spacing, origin and direction
// of a volume; the cells of a surface, as their points' numbers), each as a double.
struct Snapshot
{
  std::vector<double> values;
  std::vector<double> geometry;
};

double
Component(float value, unsigned int)
{
  return value;
}
double
Component(const itk::DTITensor<float> & tensor, unsigned int k)
{
  return tensor[k];
}
double
Component(const itk::VariableLengthVector<float> & channels, unsigned int k)
{
  return channels[k];
}

template<typename TImage>
Snapshot
SnapshotOf(const TImage & image)
{
  Snapshot taken;
  for (itk::ImageRegionConstIterator<TImage> it(&image, image.GetLargestPossibleRegion()); !it.IsAtEnd(); ++it)
    for (unsigned int k = 0; k < itk::NumericTraits<typename TImage::PixelType>::GetLength(it.Get()); ++k)
      taken.values.push_back(Component(it.Get(), k));
  for (unsigned int i = 0; i < 3; ++i)
  {
    taken.geometry.push_back(static_cast<double>(image.GetLargestPossibleRegion().GetSize()[i]));
    taken.geometry.push_back(image.GetSpacing()[i]);
    taken.geometry.push_back(image.GetOrigin()[i]);
    for (unsigned int j = 0; j < 3; ++j)
      taken.geometry.push_back(image.GetDirection()[i][j]);
  }
  return taken;
}

Snapshot
SnapshotOf(vtkPolyData & data)
{
  Snapshot taken;
  for (vtkIdType p = 0; p < data.GetNumberOfPoints(); ++p)
    for (int k = 0; k < 3; ++k)
      taken.values.push_back(data.GetPoint(p)[k]);
  if (vtkDataArray * scalars = data.GetPointData()->GetScalars())
    for (vtkIdType p = 0; p < scalars->GetNumberOfTuples(); ++p)
      taken.values.push_back(scalars->GetTuple1(p));
  const vtkIdType * points = nullptr;
  vtkIdType         count = 0;
  for (data.GetPolys()->InitTraversal(); data.GetPolys()->GetNextCell(count, points);)
  {
    taken.geometry.push_back(static_cast<double>(count));
    taken.geometry.insert(taken.geometry.end(), points, points + count);
  }
  return taken;
}

itk::Vector<double, 3>
Triple(double x, double y, double z)
{
  itk::Vector<double, 3> v;
  v[0] = x;
  v[1] = y;
  v[2] = z;
  return v;
}

// Two versions of one volume of 6 x 5 x 4 voxels, of other values and geometry whose numbers are
// written as long: their files are of one size, so that the second can be written over the first in
// place.
ScalarImageType::Pointer
Volume(int version)
{
  const auto spacing = version == 0 ? Triple(0.5, 1.5, 2.5) : Triple(1.5, 0.5, 3.5);
  const auto origin = version == 0 ? Triple(-3.5, 1.5, 7.5) : Triple(-2.5, 4.5, 6.5);
  return kelvixtest::Ramp(
    { { 6, 5, 4 } }, spacing, itk::Point<double, 3>(origin.GetDataPointer()), version == 0 ? 0.0 : 1000.5);
}

// The same of tensors, 3 x 2 x 2 of them.
TensorImageType::Pointer
Tensors(int version)
{
  auto                      image = TensorImageType::New();
  TensorImageType::SizeType size = { { 3, 2, 2 } };
  image->SetRegions(size);
  image->SetSpacing(version == 0 ? Triple(0.5, 1.5, 2.5) : Triple(1.5, 0.5, 3.5));
  const auto origin = version == 0 ? Triple(-3.5, 1.5, 7.5) : Triple(-2.5, 4.5, 6.5);
  image->SetOrigin(itk::Point<double, 3>(origin.GetDataPointer()));
  image->Allocate();
  float next = version == 0 ? 1.0f : 501.0f;
  for (itk::ImageRegionIterator<TensorImageType> it(image, image->GetLargestPossibleRegion()); !it.IsAtEnd(); ++it)
  {
    itk::DTITensor<float> t;
    for (unsigned int k = 0; k < 6; ++k)
      t[k] = (next += 0.25f);
    it.Set(t);
  }
  return image;
}

// A surface of two triangles with a scalar a point, in two versions of one size.
std::string
SurfaceFile(int version)
{
  return std::string("# vtk DataFile Version 4.2\nsurface\nASCII\nDATASET POLYDATA\nPOINTS 4 float\n") +
         (version == 0 ? "0 0 0 1 0 0 0 1 0 0 0 1\n" : "0 0 0 2 0 0 0 3 0 0 0 4\n") +
         "POLYGONS 2 8\n3 0 1 2\n3 0 2 3\nPOINT_DATA 4\nSCALARS s float 1\nLOOKUP_TABLE default\n" +
         (version == 0 ? "1.5 2.5 3.5 4.5\n" : "5.5 6.5 7.5 8.5\n");
}
Snapshot
SurfaceSnapshot(int version)
{
  const double   scale[] = { 1, 1, 1 }, other[] = { 2, 3, 4 };
  const double * s = version == 0 ? scale : other;
  Snapshot       expected;
  expected.values = { 0, 0, 0, s[0], 0, 0, 0, s[1], 0, 0, 0, s[2] };
  for (double v : { 1.5, 2.5, 3.5, 4.5 })
    expected.values.push_back(version == 0 ? v : v + 4);
  expected.geometry = { 3, 0, 1, 2, 3, 0, 2, 3 };
  return expected;
}

// A road, the files it reads, and the two versions of the file a test changes.
struct Road
{
  std::string                   name;
  std::string                   opened;  // what the road is given: a file or a folder
  std::string                   changed; // the file of it that changes
  std::array<std::string, 2>    bytes;   // the changed file's versions, of one size
  std::array<Snapshot, 2>       read;    // what the road reads with each version in place
  std::function<Snapshot(void)> run;
};

// What the test data's CT series reads as (three slices of 4 x 3, stored value 100 s + 10 y + x - 20 at
// slice s, HU = stored - 1024, at 2.5 mm steps from (-10, 20, 0), pixels of 0.7 mm), the last pixel of its
// second slice stored as `lastPixelOfSlice2`.
Snapshot
CTSeries(int lastPixelOfSlice2)
{
  Snapshot expected;
  for (int s = 0; s < 3; ++s)
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 4; ++x)
        expected.values.push_back(s == 1 && y == 2 && x == 3 ? lastPixelOfSlice2 - 1024
                                                             : 100 * s + 10 * y + x - 20 - 1024);
  const double size[] = { 4, 3, 3 }, spacing[] = { 0.7, 0.7, 2.5 }, origin[] = { -10, 20, 0 };
  for (int i = 0; i < 3; ++i)
  {
    expected.geometry.insert(expected.geometry.end(), { size[i], spacing[i], origin[i] });
    for (int j = 0; j < 3; ++j)
      expected.geometry.push_back(i == j ? 1 : 0);
  }
  return expected;
}

std::vector<Road>
Roads(const ScratchDir & scratch)
{
  const fs::path    root = scratch.path;
  std::vector<Road> roads;
  const auto        image = [](const std::string & file, int row) {
    return [file, row] {
      const kelvix::ScalarFormatReader format = kelvix::ScalarFormatReaderOfRow(row);
      return SnapshotOf(*kelvix::ReadImage<ScalarImageType>(file, format.io, 1, nullptr, format.formatName));
    };
  };
  // The road's files of version 0 in `folder`, written by `write`; the changed file's versions taken from
  // folders of their own.
  const auto versions = [&](Road & road, const std::string & folder, const std::string & part, const auto & write) {
    for (int v = 0; v < 2; ++v)
    {
      const fs::path at = root / (folder + "-" + std::to_string(v));
      fs::create_directories(at);
      write(v, at);
      road.bytes[v] = ReadFile((at / part).string());
    }
    fs::rename(root / (folder + "-0"), root / folder);
  };

  {
    Road road;
    road.name = "Open Tensor, legacy VTK";
    versions(road, "tensors", "t.vtk", [](int v, const fs::path & at) {
      kelvix::WriteTensorAsSymmetric(Tensors(v), (at / "t.vtk").string());
    });
    road.opened = road.changed = (root / "tensors" / "t.vtk").string();
    road.read = { SnapshotOf(*Tensors(0)), SnapshotOf(*Tensors(1)) };
    road.run = [file = road.opened] { return SnapshotOf(*kelvix::ReadTensorVTK(file, 1, nullptr)); };
    roads.push_back(road);
  }
  {
    Road road;
    road.name = "Open Scalar, VTK row";
    versions(road, "vtk", "v.vtk", [](int v, const fs::path & at) {
      kelvixtest::WriteVolume(Volume(v).GetPointer(), (at / "v.vtk").string());
    });
    road.opened = road.changed = (root / "vtk" / "v.vtk").string();
    road.read = { SnapshotOf(*Volume(0)), SnapshotOf(*Volume(1)) };
    road.run = image(road.opened, 8);
    roads.push_back(road);
  }
  // A header that stays and its data file, which changes under it: other values in the header's geometry.
  const auto detached = [&](const char * name, const char * folder, const char * header, const char * data, int row) {
    Road road;
    road.name = name;
    ScalarImageType::Pointer other = Volume(1);
    other->CopyInformation(Volume(0));
    versions(road, folder, data, [&](int v, const fs::path & at) {
      kelvixtest::WriteVolume(v == 0 ? Volume(0).GetPointer() : other.GetPointer(), (at / header).string());
    });
    road.opened = (root / folder / header).string();
    road.changed = (root / folder / data).string();
    road.read = { SnapshotOf(*Volume(0)), SnapshotOf(*other) };
    road.run = image(road.opened, row);
    roads.push_back(road);
  };
  detached("Open Scalar, NRRD header and its data file", "nrrd", "n.nhdr", "n.raw", 9);
  detached("Open Scalar, MetaImage header and its data file", "meta", "m.mhd", "m.raw", 1);
  {
    // A DWI set of a NRRD header and its data file: a baseline and six weighted channels of 3 x 2 x 2.
    Road road;
    road.name = "Open DWI, NRRD header and its data file";
    kelvixtest::DWINrrd set;
    set.gradients = { { { 0, 0, 0 } }, { { 1, 0, 0 } }, { { 0, 1, 0 } }, { { 0, 0, 1 } },
                      { { 1, 1, 0 } }, { { 1, 0, 1 } }, { { 0, 1, 1 } } };
    fs::create_directories(root / "dwi");
    road.opened = kelvixtest::WriteDWINrrd(set, (root / "dwi" / "d").string());
    road.changed = (root / "dwi" / "d.raw").string();
    for (int v = 0; v < 2; ++v)
    {
      // The data file holds a channel after another; a voxel holds its channels together.
      std::vector<float> stored;
      for (unsigned int c = 0; c < set.Channels(); ++c)
        for (unsigned int n = 0; n < set.Voxels(); ++n)
          stored.push_back(set.Signal(c, n) + (v == 0 ? 0.0f : 100.0f));
      road.bytes[v].assign(reinterpret_cast<const char *>(stored.data()), stored.size() * sizeof(float));
      for (unsigned int n = 0; n < set.Voxels(); ++n)
        for (unsigned int c = 0; c < set.Channels(); ++c)
          road.read[v].values.push_back(stored[c * set.Voxels() + n]);
      // The header's right-anterior-superior space in the toolkit's frame: x and y turned.
      for (int i = 0; i < 3; ++i)
      {
        road.read[v].geometry.insert(road.read[v].geometry.end(), { static_cast<double>(set.size[i]), 1.0, 0.0 });
        for (int j = 0; j < 3; ++j)
          road.read[v].geometry.push_back(i != j ? 0.0 : i < 2 ? -1.0 : 1.0);
      }
    }
    road.run = [file = road.opened] { return SnapshotOf(*kelvix::ReadNrrdDWI(file, 1, nullptr)); };
    roads.push_back(road);
  }
  {
    // A DICOM DWI folder of GE's files, a channel a file of 3 x 2 (a baseline and six weighted channels):
    // the last pixel of the fourth file changes.
    Road road;
    road.name = "Open DWI, DICOM folder";
    const double   gradients[7][3] = { { 0, 0, 0 },     { 1, 0, 0 },     { 0, 1, 0 },    { 0, 0, 1 },
                                       { 0.7, 0.7, 0 }, { 0.7, 0, 0.7 }, { 0, 0.7, 0.7 } };
    const fs::path folder = root / "dicom-dwi";
    fs::create_directories(folder);
    for (unsigned int f = 0; f < 7; ++f)
    {
      auto slice = kelvixtest::DicomSlice::New();
      slice->SetRegions(kelvixtest::DicomSlice::SizeType{ { 3, 2, 1 } });
      slice->Allocate();
      for (unsigned int n = 0; n < 6; ++n)
        slice->GetBufferPointer()[n] = static_cast<short>(100 * f + n + 1);
      kelvixtest::DicomTags tags = { { "0043|1039", f == 0 ? "0" : "1000" } };
      if (f > 0)
        tags.insert(tags.end(),
                    { { "0019|10bb", std::to_string(gradients[f][0]) },
                      { "0019|10bc", std::to_string(gradients[f][1]) },
                      { "0019|10bd", std::to_string(gradients[f][2]) } });
      kelvixtest::WriteGEDicomSlice(slice, f + 1, tags, (folder / ("im" + std::to_string(f) + ".dcm")).string());
    }
    road.opened = folder.string();
    road.changed = (folder / "im3.dcm").string();
    road.bytes[0] = ReadFile(road.changed);
    road.bytes[1] = road.bytes[0];
    road.bytes[1][road.bytes[1].size() - 2] = static_cast<char>(0x7f);
    // What the set holds: channel c of voxel n, the file's voxel n; the fourth channel's last voxel the
    // changed one's.
    for (int v = 0; v < 2; ++v)
    {
      road.read[v].values.clear();
      for (unsigned int n = 0; n < 6; ++n)
        for (unsigned int c = 0; c < 7; ++c)
          road.read[v].values.push_back(v == 1 && c == 3 && n == 5
                                          ? 0x7f + 256 * static_cast<unsigned char>(road.bytes[0].back())
                                          : 100 * c + n + 1);
    }
    road.run = [folder = road.opened] {
      Snapshot taken = SnapshotOf(*kelvix::ReadDicomDWI(folder, 1, nullptr));
      taken.geometry.clear(); // the values are what changes
      return taken;
    };
    roads.push_back(road);
  }
  {
    // A NIfTI pair: the voxels of the .img change under the header of the .hdr.
    Road road;
    road.name = "Open Scalar, NIfTI header and its voxels";
    kelvixtest::NiftiTransforms placed;
    placed.pixdim[1] = 0.5f;
    placed.pixdim[2] = 1.5f;
    placed.pixdim[3] = 2.5f;
    const float offset[] = { 3.5f, -1.5f, 7.5f };
    for (int r = 0; r < 3; ++r)
    {
      placed.qoffset[r] = offset[r];
      placed.srow[r][r] = placed.pixdim[r + 1];
      placed.srow[r][3] = offset[r];
    }
    versions(road, "nifti", "p.img", [&](int v, const fs::path & at) {
      kelvixtest::NiftiVoxels voxels;
      voxels.value = [v](std::size_t n) { return static_cast<double>(n) + (v == 0 ? 0.0 : 1000.5); };
      kelvixtest::WriteNifti((at / "p.hdr").string(), placed, 1, voxels);
    });
    road.opened = (root / "nifti" / "p.hdr").string();
    road.changed = (root / "nifti" / "p.img").string();
    for (int v = 0; v < 2; ++v)
    {
      // In the toolkit's frame: x and y of the file's right-anterior-superior space turned.
      Snapshot & expected = road.read[v];
      for (int n = 0; n < 64; ++n)
        expected.values.push_back(n + (v == 0 ? 0.0 : 1000.5));
      for (int i = 0; i < 3; ++i)
      {
        expected.geometry.insert(expected.geometry.end(),
                                 { 4.0, placed.pixdim[i + 1], i < 2 ? -offset[i] : offset[i] });
        for (int j = 0; j < 3; ++j)
          expected.geometry.push_back(i != j ? 0.0 : i < 2 ? -1.0 : 1.0);
      }
    }
    road.run = image(road.opened, 10);
    roads.push_back(road);
  }
  {
    // A series: one slice changes, its last pixel stored as 7103 in place of 103.
    Road road;
    road.name = "DICOM Series";
    fs::create_directories(root / "series");
    for (const char * slice : { "1.dcm", "2.dcm", "3.dcm" })
      fs::copy_file(fs::path(KELVIX_DICOM_SERIES_DIR) / "ct" / slice, root / "series" / slice);
    road.read = { CTSeries(103), CTSeries(7103) };
    road.opened = (root / "series").string();
    road.changed = (root / "series" / "2.dcm").string();
    road.bytes[0] = ReadFile(road.changed);
    road.bytes[1] = road.bytes[0];
    road.bytes[1][road.bytes[1].size() - 2] = static_cast<char>(7103 & 0xff);
    road.bytes[1][road.bytes[1].size() - 1] = static_cast<char>(7103 >> 8);
    road.run = [folder = road.opened] { return SnapshotOf(*kelvix::ReadFirstDicomSeries(folder, 1, nullptr)); };
    roads.push_back(road);
  }
  for (const bool surface : { true, false })
  {
    Road road;
    road.name = surface ? "Open model, a surface" : "Open fibers, poly data";
    road.opened = road.changed = (root / (surface ? "surface.vtk" : "fibres.vtk")).string();
    road.bytes = { SurfaceFile(0), SurfaceFile(1) };
    WriteFile(road.opened, road.bytes[0]);
    road.read = { SurfaceSnapshot(0), SurfaceSnapshot(1) };
    road.run = [file = road.opened, surface] {
      return SnapshotOf(*(surface ? kelvix::ReadSurface(file) : kelvix::ReadPolyData(file)));
    };
    roads.push_back(road);
  }
  return roads;
}

// How another program changes a file; `other` is its other version, of its size.
struct Change
{
  const char *                                                             what;
  std::function<void(const std::string & file, const std::string & other)> make;
  bool                                                                     givesOther; // the file is then `other`
};

const Change kChanges[] = {
  { "renamed over by a new copy",
    [](const std::string & file, const std::string & other) {
      WriteFile(file + ".saving", other);
      fs::rename(file + ".saving", file);
    },
    true },
  // Made by a program of its own (InPlaceWrite): a read that holds the file (a DICOM file, whose library
  // reads it again) holds the program's open back until the read ends.
  { "rewritten in place at its size", nullptr, true },
  { "grown",
    [](const std::string & file, const std::string &) { std::ofstream(file, std::ios::app) << std::string(64, '\0'); },
    false },
  { "cut short",
    [](const std::string & file, const std::string &) { fs::resize_file(file, fs::file_size(file) - 16); },
    false },
};

// The road's read, what it printed put aside (the tensor road tells the file's pixel type, the series road
// its folder's series); the refusal's words in `said`.
Snapshot
ReadOn(const Road & road, std::string & said)
{
  Snapshot read;
  testing::internal::CaptureStdout();
  said = ExceptionText([&] { read = road.run(); });
  testing::internal::GetCapturedStdout();
  return read;
}
} // namespace

// Every road reads its still files exactly; the same files renamed over, rewritten in place, grown or
// cut short between the description and the values are refused in the rule's words, naming the file that
// changed, and once they are still again a read gives what they then hold.
TEST(FilesOfARead, AFileChangedWhileARoadReadsItIsRefusedAndReadOnceItIsStill)
{
  ScratchDir dir("kelvix-changed-files");
  for (const Road & road : Roads(dir))
  {
    SCOPED_TRACE(road.name);
    ASSERT_EQ(road.bytes[0].size(), road.bytes[1].size());
    ASSERT_NE(road.bytes[0], road.bytes[1]);
    std::string    said;
    const Snapshot read = ReadOn(road, said);
    ASSERT_EQ(said, "");
    EXPECT_EQ(read.values, road.read[0].values);
    EXPECT_EQ(read.geometry, road.read[0].geometry);

    for (const Change & change : kChanges)
    {
      SCOPED_TRACE(change.what);
      WriteFile(road.changed + ".saving", road.bytes[0]);
      fs::rename(road.changed + ".saving", road.changed);
      int                                     changes = 0;
      std::optional<kelvixtest::InPlaceWrite> inPlace;
      {
        const itk::FilesOfARead::ChangeBeforeValues seam([&] {
          if (changes++ != 0)
            return;
          if (change.make)
            change.make(road.changed, road.bytes[1]);
          else
            inPlace.emplace(road.changed, road.bytes[1]);
        });
        ReadOn(road, said);
      }
      EXPECT_EQ(changes, 1);
      const bool heldBack = inPlace && inPlace->HeldBack();
      if (inPlace)
      {
        ASSERT_TRUE(inPlace->Finish());
      }
      // A write held back lands once the read lets go of the file, which may be before its last look.
      EXPECT_TRUE(said == itk::FilesOfARead::ChangedWords(road.changed) ||
                  (heldBack && said == itk::HeldFile::OpenedToBeWrittenWords(road.changed)))
        << said;
      if (!change.givesOther)
        continue;
      const Snapshot still = ReadOn(road, said);
      ASSERT_EQ(said, "");
      EXPECT_EQ(still.values, road.read[1].values);
      EXPECT_EQ(still.geometry, road.read[1].geometry);
    }
  }
}

namespace
{
using kelvixtest::OtherSizesFormat;

// Version `first` of `format` in a folder "read" of a folder of its own under `root`, the other version in
// a folder "other" beside it; the file read.
struct TwoVersions
{
  fs::path    read, other;
  std::string file;

  TwoVersions(const fs::path & root, const OtherSizesFormat & format, int first)
  {
    static int     made = 0;
    const fs::path folder = root / std::to_string(made++);
    read = folder / "read";
    other = folder / "other";
    kelvixtest::WriteOtherSizesVersion(format, first, read);
    kelvixtest::WriteOtherSizesVersion(format, 1 - first, other);
    file = (read / format.file).string();
  }
};

// The road of "Open Scalar" that reads `file` of `format`.
ScalarImageType::Pointer
ReadOnItsRow(const OtherSizesFormat & format, const std::string & file)
{
  const kelvix::ScalarFormatReader reader = kelvix::ScalarFormatReaderOfRow(format.row);
  return kelvix::ReadImage<ScalarImageType>(file, reader.io, 1, nullptr, reader.formatName);
}
} // namespace

// A file saved over between its description and its values by a version of other sizes and voxel type,
// renamed over it (every file of it: a header and its data file alike), in each format whose plug-in
// reads the file again for its values, the larger over the smaller and the smaller over the larger:
// the read is refused in the rule's words, naming the file read, having read and written nothing past
// the volume's buffer (the sanitizer's run of these tests watches), and once still the file reads as
// the version saved.
TEST(FilesOfARead, AFileReplacedByOneOfOtherSizesIsRefusedWithoutReadingPastTheVolume)
{
  ScratchDir dir("kelvix-other-sizes");
  for (const OtherSizesFormat & format : kelvixtest::OtherSizesFormats())
    for (const int first : { 0, 1 })
    {
      SCOPED_TRACE(std::string(format.name) + (first == 0 ? ", the smaller saved over" : ", the larger saved over"));
      const TwoVersions versions(dir.path, format, first);
      const auto &      file = versions.file;
      std::string       said;
      {
        bool                                        saved = false;
        const itk::FilesOfARead::ChangeBeforeValues seam([&] {
          if (!std::exchange(saved, true))
            kelvixtest::RenameVersionOver(versions.other, versions.read);
        });
        said = ExceptionText([&] { ReadOnItsRow(format, file); });
        EXPECT_TRUE(saved);
      }
      EXPECT_EQ(said, itk::FilesOfARead::ChangedWords(file));
      ScalarImageType::Pointer still;
      ASSERT_EQ(ExceptionText([&] { still = ReadOnItsRow(format, file); }), "");
      EXPECT_TRUE(kelvixtest::IsOtherSizesVersion(format, 1 - first, *still));
    }
}

// The same of a DWI set of a NRRD header and its data file, saved over by one of other sizes and another
// number of channels: "Open DWI" refuses it naming the header, and reads the set saved once it is still.
TEST(FilesOfARead, ADWISetReplacedByOneOfOtherSizesIsRefusedWithoutReadingPastTheSet)
{
  ScratchDir                          dir("kelvix-other-sizes");
  const std::vector<kelvixtest::Vec3> seven = { { { 0, 0, 0 } }, { { 1, 0, 0 } }, { { 0, 1, 0 } }, { { 0, 0, 1 } },
                                                { { 1, 1, 0 } }, { { 1, 0, 1 } }, { { 0, 1, 1 } } };
  kelvixtest::DWINrrd                 sets[2];
  sets[0].gradients = seven;
  sets[1].gradients = seven;
  sets[1].gradients.push_back({ { 1, 1, 1 } });
  sets[1].size[0] = 4;
  sets[1].size[1] = 3;
  for (const int first : { 0, 1 })
  {
    SCOPED_TRACE(first == 0 ? "the larger saved over" : "the smaller saved over");
    const fs::path read = dir.path / std::to_string(first) / "read", other = dir.path / std::to_string(first) / "other";
    fs::create_directories(read);
    fs::create_directories(other);
    const std::string file = kelvixtest::WriteDWINrrd(sets[first], (read / "d").string());
    kelvixtest::WriteDWINrrd(sets[1 - first], (other / "d").string());
    std::string said;
    {
      bool                                        saved = false;
      const itk::FilesOfARead::ChangeBeforeValues seam([&] {
        if (!std::exchange(saved, true))
          kelvixtest::RenameVersionOver(other, read);
      });
      said = ExceptionText([&] { kelvix::ReadNrrdDWI(file, 1, nullptr); });
    }
    EXPECT_EQ(said, itk::FilesOfARead::ChangedWords(file));
    DWImagesType::Pointer still;
    ASSERT_EQ(ExceptionText([&] { still = kelvix::ReadNrrdDWI(file, 1, nullptr); }), "");
    EXPECT_EQ(still->GetNumberOfComponentsPerPixel(), sets[1 - first].Channels());
    EXPECT_EQ(still->GetLargestPossibleRegion().GetSize(0), sets[1 - first].size[0]);
  }
}

// The plug-ins' own guard, where the rule cannot see a change (a file written again within one tick of
// the clock the file system stamps changes with keeps its times): a file described, then saved over by a
// version of other sizes before its values are read, is refused by the NRRD, NIfTI, MetaImage and
// Stimulate plug-ins and the TIFF plug-in's own read of samples, which compare the header they read for the values
// with the description, and read as the version described by the PNG and JPEG plug-ins, which read the
// copy they described, and by the toolkit's TIFF plug-in, which keeps the file it described open.
TEST(FilesOfARead, EachPlugInTakesValuesOnlyOfTheFileItDescribed)
{
  ScratchDir dir("kelvix-other-sizes");
  for (const OtherSizesFormat & format : kelvixtest::OtherSizesFormats())
  {
    if (format.ruleAlone)
      continue;
    for (const int first : { 0, 1 })
    {
      SCOPED_TRACE(std::string(format.name) + (first == 0 ? ", the smaller saved over" : ", the larger saved over"));
      const TwoVersions versions(dir.path, format, first);
      const auto &      file = versions.file;
      auto              reader = itk::KelvixImageFileReader<ScalarImageType>::New();
      reader->SetFileName(file);
      if (const kelvix::ScalarFormatReader row = kelvix::ScalarFormatReaderOfRow(format.row); row.io)
        reader->SetImageIO(row.io);
      reader->UpdateOutputInformation();
      kelvixtest::RenameVersionOver(versions.other, versions.read);
      const std::string said = ExceptionText([&] { reader->Update(); });
      if (format.readsWhatItDescribed)
      {
        ASSERT_EQ(said, "");
        EXPECT_TRUE(kelvixtest::IsOtherSizesVersion(format, first, *reader->GetOutput()));
      }
      else
        EXPECT_EQ(said, itk::FilesOfARead::ChangedWords(file));
    }
  }
}

namespace
{
// Gives `file` the access and modification times given (UTIME_OMIT: leaves one as it is).
bool
SetTimes(const std::string & file, timespec access, timespec modification)
{
  const std::array<timespec, 2> times = { access, modification };
  return ::utimensat(AT_FDCWD, file.c_str(), times.data(), 0) == 0;
}
} // namespace

// A change of a file's status alone while it is read, which leaves its contents as they were, is refused
// in words that say so; a write of other bytes in place whose program gives the file its times back, which
// its status-change time alone would tell as such a change, is refused as the write it is: the read
// watches its files for writes from the moment it notes them.
TEST(FilesOfARead, AChangeOfStatusAloneIsRefusedInWordsThatSaySo)
{
  ScratchDir        dir("kelvix-status-change");
  const std::string file = dir / "v.nrrd";
  kelvixtest::WriteVolume(Volume(0).GetPointer(), file);
  const std::string bytes = ReadFile(file);
  const std::string other = ReadFile([&] {
    kelvixtest::WriteVolume(Volume(1).GetPointer(), dir / "other.nrrd");
    return dir / "other.nrrd";
  }());
  ASSERT_EQ(bytes.size(), other.size());
  struct StatusChange
  {
    const char *                                     what;
    std::function<bool(const std::string & changed)> make; // false: not on this file system
    bool                                             written = false;
  };
  const StatusChange changes[] = {
    { "its mode set to the one it has", [](const std::string & f) { return ::chmod(f.c_str(), 0644) == 0; } },
    { "a hard link made to it", [&](const std::string & f) { return ::link(f.c_str(), (dir / "link").c_str()) == 0; } },
    { "a hard link to it removed", [&](const std::string &) { return ::unlink((dir / "link").c_str()) == 0; } },
    { "its access time set",
      [](const std::string & f) {
        return SetTimes(f, { 1, 0 }, { 0, UTIME_OMIT });
      } },
    { "a user attribute set",
      [](const std::string & f) { return ::setxattr(f.c_str(), "user.kelvix", "1", 1, 0) == 0; } },
    { "other bytes written in place and its times put back",
      [&](const std::string & f) {
        struct stat  before;
        if (::stat(f.c_str(), &before) != 0)
          return false;
        std::fstream(f, std::ios::in | std::ios::out | std::ios::binary).write(other.data(), other.size());
        return SetTimes(f, before.st_atim, before.st_mtim);
      },
      true },
  };
  for (const StatusChange & change : changes)
  {
    SCOPED_TRACE(change.what);
    ::chmod(file.c_str(), 0644);
    bool        made = false;
    std::string said;
    {
      const itk::FilesOfARead::ChangeBeforeValues seam([&] { made = change.make(file); });
      said = ExceptionText([&] { kelvix::ReadImage<ScalarImageType>(file, nullptr, 1, nullptr); });
    }
    if (!made)
      continue; // the temporary folder's file system keeps no such status (user attributes on tmpfs)
    EXPECT_EQ(said,
              change.written ? itk::FilesOfARead::ChangedWords(file) : itk::FilesOfARead::StatusChangedWords(file));
  }
  // Once still, the file reads as it now is.
  const std::string said = ExceptionText([&] { kelvix::ReadImage<ScalarImageType>(file, nullptr, 1, nullptr); });
  EXPECT_EQ(said, "");
}
