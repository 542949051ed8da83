// The one rule for the geometry of every image the workspace takes, and every road that reads an image
// refusing, before the workspace takes it, a file whose geometry breaks the rule.
#include "workspace/ImageGeometry.h"

#include "workspace/ImageFiles.h"
#include "workspace/TensorFiles.h"

#include "formats/itkKelvixNiftiImageIO.h"

#include <itkGDCMImageIO.h>
#include <itkMetaImageIO.h>
#include <itkNiftiImageIO.h>
#include <itkNrrdImageIO.h>

#include <gtest/gtest.h>

#include "../formats/dicom/GEDicomSlice.h"
#include "../testing/DicomEdits.h"
#include "../testing/LabelFiles.h"
#include "../testing/StreamCapture.h"
#include "../testing/SyntheticVolumes.h"
#include "../testing/TestSupport.h"
#include "DicomReads.h"

#include <cmath>
#include <filesystem>
#include <functional>
#include <iostream>
#include <limits>
#include <string>
#include <vector>

namespace
{
using dicomreads::DicomData;
namespace fs = std::filesystem;

using kelvixtest::ExceptionText;
using kelvixtest::WriteFile;

// Ties the support scratch directory to the fixed tag kelvix-geometry. The base type's constructor
// does the rest, so every file the tests below write lands under that tag.
struct ScratchDir : kelvixtest::ScratchDir
{
  ScratchDir()
      : kelvixtest::ScratchDir("kelvix-geometry")
  {}
};

// 4 x 4 x 4 voxels of 1 mm at the origin of space, on its axes.
kelvix::ImageGeometry
Sound()
{
  // The braces fill size, spacing, origin and a row-major 3 x 3 direction in that order. With the
  // identity, each column, which is the direction of one axis, is a unit vector along the matching
  // axis of space.
  return { { 4, 4, 4 }, { 1, 1, 1 }, { 0, 0, 0 }, { 1, 0, 0, 0, 1, 0, 0, 0, 1 } };
}

// Sound() with the direction of axis `axis` (0, 1 or 2) replaced by `column`.
kelvix::ImageGeometry
WithDirection(unsigned int axis, std::vector<double> column)
{
  // Starts from a copy of the sound geometry, so the named axis is the only one that changes.
  kelvix::ImageGeometry g = Sound();
  // An axis's direction is a column of the row-major matrix, so its row r lives at index r * 3 +
  // axis. For example, axis 1 with { 0, -1, 0 } writes indices 1, 4 and 7. `column` must hold at
  // least three values.
  for (unsigned int row = 0; row < 3; ++row)
    g.direction[row * 3 + axis] = column[row];
  return g;
}

// Sound() with the spacing of one axis replaced. Axes here count from 0 but the fault texts count
// from 1, so WithSpacing(1, ...) is reported as axis 2.
kelvix::ImageGeometry
WithSpacing(unsigned int axis, double spacing)
{
  kelvix::ImageGeometry g = Sound();
  g.spacing[axis] = spacing;
  return g;
}

// Sound() with its whole origin replaced. The vector is moved in, and every case passes three
// coordinates.
kelvix::ImageGeometry
WithOrigin(std::vector<double> origin)
{
  kelvix::ImageGeometry g = Sound();
  g.origin = std::move(origin);
  return g;
}
} // namespace

// Spacings from 1e-6 to 1e6 mm, either sign; unit directions at right angles, both within 1e-3; an
// origin and voxels within 1e9 mm of 0. Just past each limit the fault is named with its value.
TEST(ImageGeometry, TheRuleTakesSoundGeometryAndNamesTheFirstFaultOtherwise)
{
  const double          nan = std::numeric_limits<double>::quiet_NaN();
  const double          inf = std::numeric_limits<double>::infinity();
  // The cosine and sine of 30 degrees build a turned but still orthonormal direction for the
  // second case.
  const double          c30 = std::cos(M_PI / 6), s30 = std::sin(M_PI / 6);
  kelvix::ImageGeometry turned = Sound();
  // This is a rotation about z. Its first two columns, (c30, s30, 0) and (-s30, c30, 0), are both
  // of unit length and their dot product is 0, so the rule takes it.
  turned.direction = { c30, -s30, 0, s30, c30, 0, 0, 0, 1 };
  kelvix::ImageGeometry flipped = Sound();
  // Only the magnitude of a spacing is held to the limits. -2.5 flips the first axis and is still
  // sound.
  flipped.spacing = { -2.5, 1, 1 };
  // The origin sits exactly on the 1e9 mm limit, which the rule takes. With the default spacing of
  // +1 the last voxel would reach 1e9 + 3, which is why the next line turns the axis back.
  kelvix::ImageGeometry farBack = WithOrigin({ 1e9, 0, 0 });
  farBack.spacing[0] = -1; // the voxels go back towards 0 from the origin at the limit
  // The voxels reach origin + (size - 1) * spacing along the direction: 9.99e8 + 3 * 1e6 = 1.002e9
  // mm on z. That passes the limit even though the origin and the spacing each keep to theirs.
  kelvix::ImageGeometry reaching = WithOrigin({ 0, 0, 9.99e8 });
  reaching.spacing[2] = 1e6;
  // Axis 1 points along -y here, so the same sum runs negative: -9.99e8 - 3 * 1e6 = -1.002e9 mm.
  // This shows that the reach is checked on both sides of 0.
  kelvix::ImageGeometry reachingBack = WithDirection(1, { 0, -1, 0 });
  reachingBack.origin = { 0, -9.99e8, 0 };
  reachingBack.spacing[1] = 1e6;
  // A two-dimensional geometry of 8 x 6 pixels with a 2 x 2 identity direction. It shows that the
  // rule works for any dimension, not only three.
  const kelvix::ImageGeometry flat = { { 8, 6 }, { 0.5, 0.5 }, { 3, 4 }, { 1, 0, 0, 1 } };
  kelvix::ImageGeometry       flatDegenerate = flat;
  // Only the second spacing is zeroed, so the fault names axis 2. This is checked against the very
  // same slice, which is sound.
  flatDegenerate.spacing[1] = 0;
  // Each case pairs a geometry with the exact fault text it must draw, or an empty text when it is
  // sound. The pairs straddle each limit from both sides, including float rounding at the smallest
  // spacing and at the origin limit.
  const struct
  {
    const char *          what;
    kelvix::ImageGeometry geometry;
    std::string           fault; // empty: sound
  } cases[] = {
    { "1 mm voxels on the axes of space", Sound(), "" },
    { "turned by 30 degrees", turned, "" },
    { "a negative spacing, which flips its axis", flipped, "" },
    { "the smallest spacing", WithSpacing(1, 1e-6), "" },
    { "the smallest spacing as a float holds it (9.99999997e-07)", WithSpacing(1, static_cast<float>(1e-6)), "" },
    { "a spacing just below it",
      WithSpacing(1, 9.99e-7),
      "its spacing 9.99e-07 mm along axis 2 is too small to place voxels (1e-06 mm at least)" },
    { "a spacing below it by more than a float's rounding, with the digits that tell it from 1e-06",
      WithSpacing(1, 9.99999e-7),
      "its spacing 9.99999e-07 mm along axis 2 is too small to place voxels (1e-06 mm at least)" },
    { "a spacing of 1e-200 mm",
      WithSpacing(2, 1e-200),
      "its spacing 1e-200 mm along axis 3 is too small to place voxels (1e-06 mm at least)" },
    { "a spacing of 0",
      WithSpacing(0, 0),
      "its spacing 0 mm along axis 1 is too small to place voxels (1e-06 mm at least)" },
    { "the largest spacing", WithSpacing(0, 1e6), "" },
    { "a spacing just above it",
      WithSpacing(0, -1.001e6),
      "its spacing -1.001e+06 mm along axis 1 is too large to place voxels (1e+06 mm at most)" },
    { "a spacing above it by a tenth of a millimetre",
      WithSpacing(0, 1000000.1),
      "its spacing 1000000.1 mm along axis 1 is too large to place voxels (1e+06 mm at most)" },
    { "a spacing that is not a number",
      WithSpacing(0, nan),
      "its spacing along axis 1 is nan, not a number of millimetres" },
    { "an infinite spacing", WithSpacing(2, inf), "its spacing along axis 3 is inf, not a number of millimetres" },
    { "a direction 1.0009 long", WithDirection(0, { 1.0009, 0, 0 }), "" },
    { "a direction 1.0011 long",
      WithDirection(0, { 1.0011, 0, 0 }),
      "its direction of axis 1 (1.0011, 0, 0) is not of unit length (1.0011)" },
    { "a direction 1e300 long",
      WithDirection(2, { 0, 0, 1e300 }),
      "its direction of axis 3 (0, 0, 1e+300) is not of unit length (1e+300)" },
    { "a shear of 1e200",
      WithDirection(1, { 1e200, 1, 0 }),
      "its direction of axis 2 (1e+200, 1, 0) is not of unit length (1e+200)" },
    { "a direction that is not a number",
      WithDirection(1, { 0, nan, 0 }),
      "its direction of axis 2 (0, nan, 0) is not made of numbers" },
    { "axes whose cosine is 0.0009", WithDirection(1, { 0.0009, std::sqrt(1 - 0.0009 * 0.0009), 0 }), "" },
    { "axes whose cosine is 0.0011",
      WithDirection(1, { 0.0011, std::sqrt(1 - 0.0011 * 0.0011), 0 }),
      "its directions of axes 1 and 2, (1, 0, 0) and (0.0011, 0.999999, 0), are not at right angles (their cosine "
      "is 0.0011)" },
    { "an origin at the limit, the voxels going back", farBack, "" },
    { "an origin past the limit",
      WithOrigin({ 0, 0, 1.0001e9 }),
      "its origin (0, 0, 1.0001e+09) mm lies too far out to place voxels (within 1e+09 mm of 0 along each axis)" },
    { "an origin at the limit within a float's rounding", WithOrigin({ -1e9 - 30, 0, 0 }), "" },
    { "an origin 1000 mm past the limit",
      WithOrigin({ -1e9 - 1000, 0, 0 }),
      "its origin (-1.000001e+09, 0, 0) mm lies too far out to place voxels (within 1e+09 mm of 0 along each axis)" },
    { "an origin that is not a number", WithOrigin({ 0, inf, 0 }), "its origin (0, inf, 0) is not made of numbers" },
    { "voxels past the limit",
      reaching,
      "its voxels reach 1.002e+09 mm along the z axis of space, too far out to place them (within 1e+09 mm of 0)" },
    { "voxels past the limit along a flipped axis",
      reachingBack,
      "its voxels reach -1.002e+09 mm along the y axis of space, too far out to place them (within 1e+09 mm of 0)" },
    { "a sound slice", flat, "" },
    { "a slice whose second spacing is 0",
      flatDegenerate,
      "its spacing 0 mm along axis 2 is too small to place voxels (1e-06 mm at least)" },
  };
  // Every case runs two ways. ImageGeometryFault returns the text of the fault that is found
  // first, empty when the geometry is sound. CheckImageGeometry must throw that same text prefixed
  // by the path and ": ". The expectations hold ExceptionText to an empty string when nothing is
  // thrown.
  for (const auto & c : cases)
  {
    // Labels any failure with the case's description, since the table has thirty cases checked by
    // one loop.
    SCOPED_TRACE(c.what);
    EXPECT_EQ(kelvix::ImageGeometryFault(c.geometry), c.fault);
    EXPECT_EQ(ExceptionText([&] { kelvix::CheckImageGeometry("/data/scan.mha", c.geometry); }),
              c.fault.empty() ? "" : "/data/scan.mha: " + c.fault);
  }
}

namespace
{
// The header lines of a NRRD DWI set of one baseline and six weighted channels.
std::string
DWIKeys()
{
  // The all-zero first gradient is the baseline. The other six are unit directions, three along
  // the axes and three on diagonals, each made of two components of about 1/sqrt(2).
  const char * gradients[] = { "0 0 0",           "1 0 0",           "0 1 0",          "0 0 1",
                               "0.7071 0.7071 0", "0.7071 0 0.7071", "0 0.7071 0.7071" };
  // The modality and b-value keys come first. The gradient keys follow, one for each of the seven
  // channels.
  std::string  keys = "modality:=DWMRI\nDWMRI_b-value:=1000\n";
  // Appending k to the fixed prefix 000 gives the keys 0000 to 0006, in channel order.
  for (int k = 0; k < 7; ++k)
    keys += "DWMRI_gradient_000" + std::to_string(k) + ":=" + gradients[k] + "\n";
  return keys;
}

// A DICOM DWI folder as GE writes it: two slices of a baseline and six weighted channels, with
// `spacing` between the voxels of a slice.
void
WriteGEDWIFolder(const std::string & folder, double spacing)
{
  // The folder is made before the slices are written into it, because the support writer is given
  // only its path.
  fs::create_directory(folder);
  // The same in-plane spacing is used for both pixel axes, so a broken value appears in the first
  // axis's fault.
  const double pixels[2] = { spacing, spacing };
  // Each voxel of a channel holds 100 - channel, so the baseline is 100 and the weighted channels
  // are 99 down to 94. The other two arguments are ignored.
  kelvixtest::WriteGEDWIFolder(
    folder, pixels, [](unsigned int, unsigned int channel, unsigned int) { return static_cast<short>(100 - channel); });
}

// A road that reads an image file (or folder) into the workspace, as its controller runs it.
using Road = std::function<void(const std::string & path)>;

// Returns a road that reads through ReadImage<TImage>. An empty factory passes a null IO pointer,
// which leaves the choice of IO to ReadImage. A given factory is called on every read, so each
// read gets its own IO object. The lambda captures the factory and the format name by copy, so the
// road outlives this call.
template<typename TImage>
Road
ThroughReader(std::function<itk::ImageIOBase::Pointer()> io = {}, const char * formatName = "")
{
  return [=](const std::string & path) {
    kelvix::ReadImage<TImage>(path, io ? io() : itk::ImageIOBase::Pointer(), 1, nullptr, formatName);
  };
}
} // namespace

// Every road refuses a file whose geometry breaks the rule, whatever its format, naming the file and
// the fault, and reads the same file with sound geometry: the scalar, colour, label and tensor roads
// through the workstation's reader, the tensor VTK road, the raw road, a DICOM slice, the DICOM series
// and both DWI roads. The toolkit would end the program on the first (a direction 1e308 long over a
// spacing of 2) and place the others' voxels where nothing can follow them.
TEST(ImageGeometry, EveryRoadRefusesAFileWhoseGeometryBreaksTheRuleAndReadsItsSoundTwin)
{
  // Every writer below puts its file or folder here. The writers capture `dir` by reference, so it
  // must outlive the case table.
  ScratchDir dir;
  // Writes the file of a road, with geometry that breaks the rule or sound; returns what the road opens.
  using Writer = std::function<std::string(bool broken)>;
  // 64 bytes of label 1, one for each voxel of a 4 x 4 x 4 volume of unsigned chars.
  const std::string labels(64, '\1');
  // Makes a writer for a MetaImage of 4 x 4 x 4 voxels. The `broken` flag picks which of the two
  // geometry header texts goes into the file.
  const auto        metaImage = [&](const std::string & name,
                             const std::string & element,
                             const std::string & data,
                             const std::string & bad,
                             const std::string & good) {
    return [=, &dir](bool broken) {
      const std::string path = dir / name;
      kelvixtest::WriteMetaImage(path, element, { 4, 4, 4 }, data, "", broken ? bad : good);
      return path;
    };
  };
  // Makes a writer for a NRRD file. The fixed header comes first, then the broken or sound
  // geometry lines, then the endian and encoding lines. A blank line ends the header, and the raw
  // data follows. Each data size matches the header: 2 * 2 * 2 floats make 32 bytes, and 7 * 8
  // floats make 224.
  const auto nrrd = [&](const std::string & name,
                        const std::string & header,
                        const std::string & bad,
                        const std::string & good,
                        const std::string & data) {
    return [=, &dir](bool broken) {
      const std::string path = dir / name;
      WriteFile(path, header + (broken ? bad : good) + "endian: little\nencoding: raw\n\n" + data);
      return path;
    };
  };
  // Makes a writer for a series of three CT slices taken from the test data. Each slice is
  // rewritten with Pixel Spacing (0028,0030) set to 1e-8 or to 0.7 mm on both axes.
  const auto dicomSeries = [&](const std::string & name) {
    return [=, &dir](bool broken) {
      const std::string folder = dir / name;
      fs::create_directory(folder);
      for (int s = 1; s <= 3; ++s)
        kelvixtest::EditDicom(
          DicomData("ct/" + std::to_string(s) + ".dcm"),
          folder + "/" + std::to_string(s) + ".dcm",
          { { gdcm::Tag(0x0028, 0x0030), kelvixtest::DicomText(broken ? "1e-8\\1e-8" : "0.7\\0.7") } });
      return folder;
    };
  };
  // Eight point values, one for each voxel of the 2 x 2 x 2 VTK grid written below.
  const std::string vtkVoxels = "POINT_DATA 8\nSCALARS s float\nLOOKUP_TABLE default\n1 2 3 4 5 6 7 8\n";
  // Shared by the NRRD, NIfTI and raw rows. Each of them breaks the first axis with 1e-7 mm.
  const std::string tooSmall = "its spacing 1e-07 mm along axis 1 is too small to place voxels (1e-06 mm at least)";
  // Shared by every DICOM row. Each one writes 1e-8 mm into the pixel spacing.
  const std::string ctTooSmall = "its spacing 1e-08 mm along axis 1 is too small to place voxels (1e-06 mm at least)";
  // Each road pairs a writer, the read that the road's controller runs, and the text the broken
  // file must raise.
  const struct
  {
    const char * road;
    Writer       write;
    Road         read;
    std::string  refusal; // after "<file>: ", or whole when it begins with "The "
  } cases[] = {
    { "Open Scalar, MetaHeader row",
      metaImage("scalar.mha",
                "MET_FLOAT",
                std::string(256, '\0'),
                "ElementSpacing = 1 1 2\nTransformMatrix = 1 0 0 0 1 0 0 0 1e308\n",
                "ElementSpacing = 1 1 2\nTransformMatrix = 1 0 0 0 1 0 0 0 1\n"),
      ThroughReader<ScalarImageType>([] { return itk::MetaImageIO::New(); }),
      "its direction of axis 3 (0, 0, 1e+308) is not of unit length (1e+308)" },
    { "Load ROIs",
      metaImage("ROIs.mhd",
                "MET_UCHAR",
                labels,
                "ElementSpacing = 1 1 2\nTransformMatrix = 1 0 0 0 1 0 0 0 1e308\n",
                "ElementSpacing = 1 1 2\n"),
      ThroughReader<OverlayImageType>(),
      "its direction of axis 3 (0, 0, 1e+308) is not of unit length (1e+308)" },
    { "Color",
      metaImage("colour.mha",
                "MET_UCHAR",
                std::string(192, '\2'),
                "ElementNumberOfChannels = 3\nTransformMatrix = 1 0 0 1e200 1 0 0 0 1\n",
                "ElementNumberOfChannels = 3\nTransformMatrix = 0 1 0 -1 0 0 0 0 1\n"),
      ThroughReader<ColorImageType>(),
      "its direction of axis 2 (1e+200, 1, 0) is not of unit length (1e+200)" },
    { "Open Scalar, Nrrd row",
      nrrd("scalar.nrrd",
           "NRRD0004\ntype: float\ndimension: 3\nsizes: 2 2 2\nspace: left-posterior-superior\n",
           "space directions: (0.0000001,0,0) (0,1,0) (0,0,1)\n",
           "space directions: (0.5,0,0) (0,1,0) (0,0,1)\n",
           std::string(32, '\0')),
      ThroughReader<ScalarImageType>([] { return itk::NrrdImageIO::New(); }),
      tooSmall },
    { "Open Tensor, NRRD",
      nrrd("tensors.nrrd",
           "NRRD0004\ntype: float\ndimension: 4\nsizes: 7 2 2 2\nkinds: 3D-masked-symmetric-matrix space space space\n"
           "space: left-posterior-superior\n",
           "space directions: none (1,0,0) (1,1,0) (0,0,1)\n",
           "space directions: none (1,0,0) (0,1,0) (0,0,1)\n",
           std::string(224, '\0')),
      ThroughReader<TensorImageType>(),
      "its directions of axes 1 and 2, (1, 0, 0) and (0.707107, 0.707107, 0), are not at right angles (their cosine "
      "is 0.707107)" },
    { "Open DWI, NRRD",
      nrrd("dwi.nrrd",
           "NRRD0005\ntype: float\ndimension: 4\nsizes: 2 2 2 7\nkinds: space space space list\n"
           "space: left-posterior-superior\nspace directions: (1,0,0) (0,1,0) (0,0,1) none\n" +
             DWIKeys(),
           "space origin: (0,0,5e9)\n",
           "space origin: (0,0,5)\n",
           std::string(224, '\0')),
      [](const std::string & path) { kelvix::ReadNrrdDWI(path, 1, nullptr); },
      "its origin (0, 0, 5e+09) mm lies too far out to place voxels (within 1e+09 mm of 0 along each axis)" },
    { "Open Scalar, Nifti row",
      [&](bool broken) {
        // A spacing of 1 mm on every axis, with only the first axis swapped for the broken value.
        itk::Vector<double, 3> spacing(1.0);
        spacing[0] = broken ? 1e-7 : 2;
        // The file is written with the toolkit's stock NIfTI IO but read back through
        // KelvixNiftiImageIO, so the refusal is checked on the workstation's own reader.
        kelvixtest::WriteVolume<ScalarImageType>(
          kelvixtest::Ramp({ { 4, 3, 2 } }, spacing), dir / "scalar.nii", itk::NiftiImageIO::New());
        return dir / "scalar.nii";
      },
      ThroughReader<ScalarImageType>([] { return itk::KelvixNiftiImageIO::New(); }),
      tooSmall },
    { "Open Scalar, VTK row",
      [&](bool broken) {
        // A legacy VTK structured-points header with its third spacing switched, followed by the
        // shared voxel values.
        WriteFile(
          dir / "scalar.vtk",
          "# vtk DataFile Version 3.0\nimage\nASCII\nDATASET STRUCTURED_POINTS\nDIMENSIONS 2 2 2\nSPACING 1 1 " +
            std::string(broken ? "1e-200" : "3") + "\nORIGIN 0 0 0\n" + vtkVoxels);
        return dir / "scalar.vtk";
      },
      ThroughReader<ScalarImageType>({}, "VTK"),
      "its spacing 1e-200 mm along axis 3 is too small to place voxels (1e-06 mm at least)" },
    { "Open Tensor, VTK",
      [&](bool broken) {
        // A tensor volume of 2 x 2 x 2 voxels. Allocate(true) fills it with zeros, so only the
        // origin differs between the broken file and the sound one.
        auto tensors = TensorImageType::New();
        tensors->SetRegions(TensorImageType::RegionType(itk::Size<3>{ { 2, 2, 2 } }));
        tensors->Allocate(true);
        itk::Point<double, 3> origin(0.0);
        // 2e9 mm lies past the 1e9 mm limit on z, while 20 mm is well within it.
        origin[2] = broken ? 2e9 : 20;
        tensors->SetOrigin(origin);
        kelvix::WriteTensorAsSymmetric(tensors, dir / "tensors.vtk");
        return dir / "tensors.vtk";
      },
      [](const std::string & path) {
        // Captures std::cout while the VTK reader runs. It stays in scope until the lambda
        // returns.
        kelvixtest::StreamCapture quiet(std::cout);
        kelvix::ReadTensorVTK(path, 1, nullptr);
      },
      "its origin (0, 0, 2e+09) mm lies too far out to place voxels (within 1e+09 mm of 0 along each axis)" },
    { "Open raw",
      [&](bool broken) {
        // 64 zero bytes fill 4 x 4 x 4 voxels of one byte each. The file name carries the broken
        // flag, because a road receives only a path.
        WriteFile(dir / (broken ? "broken.raw" : "sound.raw"), std::string(64, '\0'));
        return dir / (broken ? "broken.raw" : "sound.raw");
      },
      [](const std::string & path) {
        kelvix::RawParameters raw;
        raw.dimensions[0] = raw.dimensions[1] = raw.dimensions[2] = 4;
        // Reads the broken flag back from the name that the writer chose, and picks the spacing of
        // axis 1 from it.
        raw.spacing[0] = path.find("broken") != std::string::npos ? 1e-7 : 0.5;
        // One byte per voxel, so the 64 bytes written above match the dimensions exactly.
        raw.componentType = itk::IOComponentEnum::UCHAR;
        kelvix::ReadImage<ScalarImageType>(path, kelvix::MakeRawImageIO(raw), 1, nullptr);
      },
      tooSmall },
    { "Open Scalar, DICOM row",
      [&](bool broken) {
        // Rewrites a single CT slice with the chosen pixel spacing. It is read on its own through
        // GDCM, not as a series.
        kelvixtest::EditDicom(
          DicomData("ct/1.dcm"),
          dir / "slice.dcm",
          { { gdcm::Tag(0x0028, 0x0030), kelvixtest::DicomText(broken ? "1e-8\\1e-8" : "0.7\\0.7") } });
        return dir / "slice.dcm";
      },
      ThroughReader<ScalarImageType>([] { return itk::GDCMImageIO::New(); }),
      ctTooSmall },
    { "DICOM Series",
      dicomSeries("series"),
      [](const std::string & folder) {
        // Captures std::cout for the whole series read, as in the VTK tensor row.
        kelvixtest::StreamCapture quiet(std::cout);
        kelvix::ReadFirstDicomSeries(folder, 1, nullptr);
      },
      "The DICOM series in <file>: " + ctTooSmall },
    { "Open DWI, DICOM folder",
      [&](bool broken) {
        // Separate folder names keep the broken and the sound GE slices from mixing in one folder.
        const std::string folder = dir / (broken ? "broken-dwi" : "sound-dwi");
        // 1e-8 mm falls below the 1e-6 mm floor. 1.5 mm is sound.
        WriteGEDWIFolder(folder, broken ? 1e-8 : 1.5);
        return folder;
      },
      [](const std::string & folder) { kelvix::ReadDicomDWI(folder, 1, nullptr); },
      "The DWI series in <file>: " + ctTooSmall },
  };
  // Each road is read twice, first from its broken file and then from its sound twin.
  for (const auto & c : cases)
  {
    SCOPED_TRACE(c.road);
    const std::string broken = c.write(true);
    // The refusal starts with "The " only for the two DICOM folder roads, which name the series
    // themselves. Every other refusal gets the path and ": " in front of it.
    std::string       refusal = c.refusal.rfind("The ", 0) == 0 ? c.refusal : broken + ": " + c.refusal;
    if (const std::size_t at = refusal.find("<file>"); at != std::string::npos)
      refusal.replace(at, 6, broken);
    EXPECT_EQ(ExceptionText([&] { c.read(broken); }), refusal);
    // Written after the broken read. Rows with a fixed name overwrite the same path, while raw and
    // DWI write to a second name.
    const std::string sound = c.write(false);
    // The sound twin must be read without throwing anything.
    EXPECT_EQ(ExceptionText([&] { c.read(sound); }), "");
  }
}
