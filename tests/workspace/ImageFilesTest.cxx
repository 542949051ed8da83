// The image file roads without any window: the MetaImage and VTK image checks, reading with the workstation's
// reader, raw volumes, reorientation, writing, overlays and the image description.
#include "workspace/ImageFiles.h"
#include "workspace/TensorFiles.h"

#include "formats/itkKelvixImageIOFactory.h"
#include "formats/itkKelvixNiftiImageIO.h"
#include "formats/itkReadingProcess.h"

#include <itkCommand.h>
#include <itkImageFileWriter.h>
#include <itkImageRegionIteratorWithIndex.h>
#include <itkGDCMImageIO.h>
#include <itkGDCMSeriesFileNames.h>
#include <itkImageSeriesReader.h>
#include <itkJPEGImageIO.h>
#include <itkMetaImageIO.h>
#include <itkNiftiImageIO.h>
#include <itkNrrdImageIO.h>
#include <itkPNGImageIO.h>
#include <itkTIFFImageIO.h>
#include <itkProcessObject.h>
#include <itkRGBPixel.h>
#include <vtkCallbackCommand.h>
#include <vtkCellArray.h>
#include <vtkDataArray.h>
#include <vtkDoubleArray.h>
#include <vtkFieldData.h>
#include <vtkFloatArray.h>
#include <vtkImageData.h>
#include <vtkNew.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkPolyDataWriter.h>
#include <vtkRectilinearGrid.h>
#include <vtkRectilinearGridWriter.h>
#include <vtkStructuredGrid.h>
#include <vtkStructuredGridWriter.h>
#include <vtkStructuredPoints.h>
#include <vtkStructuredPointsReader.h>
#include <vtkStructuredPointsWriter.h>
#include <vtkUnstructuredGrid.h>
#include <vtkUnstructuredGridWriter.h>
#include <vtkVariant.h>

#include <gtest/gtest.h>

#include "../testing/Sanitizer.h"
#include "../formats/dicom/GEDicomSlice.h"
#include "../formats/vol/VolFileBuilder.h"
#include "../testing/ChildText.h"
#include "../testing/DicomEdits.h"
#include "../testing/GzipBytes.h"
#include "../testing/LabelFiles.h"
#include "../testing/PipeRelease.h"
#include "../testing/StreamCapture.h"
#include "../testing/TeemPrograms.h"
#include "../testing/SyntheticVolumes.h"
#include "../testing/TestSupport.h"
#include "DicomReads.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <limits>
#include <numeric>
#include <optional>
#include <random>
#include <string>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <type_traits>
#include <unistd.h>
#include <vector>

namespace
{
using dicomreads::DicomData;
namespace fs = std::filesystem;

using kelvixtest::ExceptionText;
using kelvixtest::Gzip;
using kelvixtest::ReadFile;
using kelvixtest::WriteFile;

struct ScratchDir : kelvixtest::ScratchDir
{
  ScratchDir()
      : kelvixtest::ScratchDir("kelvix-files")
  {}
};

using kelvixtest::Ramp;
using kelvixtest::WriteVolume;

// The last progress value reported to the command.
struct ProgressLog
{
  itk::MemberCommand<ProgressLog>::Pointer command = itk::MemberCommand<ProgressLog>::New();
  float                                    last = -1;
  int                                      calls = 0;
  ProgressLog() { command->SetCallbackFunction(this, &ProgressLog::Record); }
  void
  Record(itk::Object * caller, const itk::EventObject &)
  {
    last = static_cast<itk::ProcessObject *>(caller)->GetProgress();
    ++calls;
  }
};
} // namespace

// MetaIO reads any header it is given: some make it loop for good (an NDims below 1 or far too large),
// write past its buffers (a Comment longer than it keeps, an NDims past its ten axes) or crash (a
// series named with "%s", a step of 0 between file numbers); numbers it cannot parse shift the fields
// after them. And it hands out the voxels its data do not hold as whatever the buffer held. Each such
// file is refused before MetaIO reads it, naming the cause, on the scalar road (the MetaImage plug-in
// set) and on the registry's (the "Load ROIs" road, labels).
TEST(ImageFiles, DamagedMetaImageFilesAreRefusedBeforeMetaIOReadsThem)
{
  ScratchDir        dir;
  const std::string head = "ObjectType = Image\nNDims = 3\n";
  const std::string body = "DimSize = 4 4 4\nElementType = MET_FLOAT\n";
  const std::string local = "ElementDataFile = LOCAL\n";
  const std::string voxels(256, '\0');
  // A file of the given header lines, and the 256 bytes of a 4 x 4 x 4 float volume after them.
  const auto localFile = [&](const std::string & lines) { return lines + local + voxels; };
  for (int k = 1; k <= 4; ++k)
    WriteFile(dir / ("slice" + std::to_string(k) + ".raw"), std::string(k == 3 ? 60 : 64, '\0'));
  WriteFile(dir / "short.dat", std::string(255, '\0'));
  const std::string comment(300, 'c');
  const struct
  {
    const char * what;
    std::string  text;
    std::string  refusal; // after "The MetaImage header of <file> ", or whole when it begins with "The "
  } cases[] = {
    { "no axes", localFile("NDims = 0\n" + body), "gives NDims = 0: a MetaImage volume has 1 to 10 axes" },
    { "negative axes", localFile("NDims = -1\n" + body), "gives NDims = -1: a MetaImage volume has 1 to 10 axes" },
    { "a billion axes", localFile("NDims = 1e9\n" + body), "gives NDims = 1e9: a MetaImage volume has 1 to 10 axes" },
    { "2^32 + 1 axes",
      localFile("NDims = 4294967297\n" + body),
      "gives NDims = 4294967297: a MetaImage volume has 1 to 10 axes" },
    { "2^31 - 1 axes",
      localFile("NDims = 2147483647\n" + body),
      "gives NDims = 2147483647: a MetaImage volume has 1 to 10 axes" },
    { "eleven axes",
      localFile("NDims = 11\nDimSize = 4 4 4 1 1 1 1 1 1 1 1\nElementType = MET_FLOAT\n"),
      "gives NDims = 11: a MetaImage volume has 1 to 10 axes" },
    { "axes that are no number",
      localFile("NDims = three\n" + body),
      "gives NDims = three: \"three\" is not a number" },
    { "sizes before the axes",
      localFile("DimSize = 4 4 4\nNDims = 3\nElementType = MET_FLOAT\n"),
      "gives DimSize before NDims, which says how many numbers it holds" },
    { "two sizes for three axes",
      localFile(head + "DimSize = 4 4\nElementType = MET_FLOAT\n"),
      "gives DimSize = 4 4: NDims = 3 calls for 3 numbers" },
    { "a size of 0",
      localFile(head + "DimSize = 4 0 4\nElementType = MET_FLOAT\n"),
      "gives DimSize = 4 0 4: each size is a whole number of voxels from 1 to 2147483647" },
    { "a spacing that is not a number",
      localFile(head + body + "ElementSpacing = 1 nan 1\n"),
      "gives ElementSpacing = 1 nan 1: \"nan\" is not a number" },
    { "a spacing of 0",
      localFile(head + body + "ElementSpacing = 1 0 1\n"),
      "gives ElementSpacing = 1 0 1: a spacing of 0 would put voxels on one another" },
    { "a singular direction",
      localFile(head + body + "TransformMatrix = 1 0 0 1 0 0 0 0 1\n"),
      "gives TransformMatrix = 1 0 0 1 0 0 0 0 1: its axes are not independent (the matrix is singular)" },
    { "no channels",
      localFile(head + body + "ElementNumberOfChannels = 0\n"),
      "gives ElementNumberOfChannels = 0: a voxel has a whole number of channels, 1 or more" },
    { "a type that is no voxel type",
      localFile(head + "DimSize = 4 4 4\nElementType = MET_STRING\n"),
      "gives ElementType = MET_STRING: not a voxel type (MET_CHAR, MET_UCHAR, MET_SHORT, MET_USHORT, MET_INT, "
      "MET_UINT, MET_LONG, MET_ULONG, MET_LONG_LONG, MET_ULONG_LONG, MET_FLOAT, MET_DOUBLE, or one of these with "
      "_ARRAY)" },
    { "a comment longer than MetaIO keeps",
      localFile(head + "Comment = " + comment + "\n" + body),
      "gives Comment = " + comment.substr(0, 60) + "...: 300 characters, where MetaImage keeps at most 254" },
    { "a sequence number for each of five axes",
      localFile("NDims = 5\nDimSize = 4 4 4 1 1\nSequenceID = 1 2 3 4 5\nElementType = MET_FLOAT\n"),
      "gives SequenceID = 1 2 3 4 5: MetaImage keeps a SequenceID of at most 4 numbers, and NDims = 5 calls for 5" },
    { "a header size below -1",
      localFile(head + body + "HeaderSize = -5\n"),
      "gives HeaderSize = -5: it is the number of bytes before the voxel data, or -1 for voxel data that end the "
      "file" },
    // MetaIO would take the next line for the value, or for the key's.
    { "a key without a value", localFile(head + "Modality =\n" + body), "gives no value for Modality (line 3)" },
    { "a line without a key",
      localFile(head + "Modality\n" + body),
      "holds a line that is no \"key = value\" pair (line 3): \"Modality\"" },
    // MetaIO keeps keys as C strings: a NUL byte hides what follows, and here a second NDims.
    { "a second NDims behind a NUL byte",
      localFile(head + "NDims" + std::string(1, '\0') + "hidden = 0\n" + body),
      "gives NDims twice" },
    { "a key longer than MetaIO keeps",
      localFile(head + std::string(300, 'k') + " = 1\n" + body),
      "holds a key of 300 characters (line 3), where MetaIO keeps at most 254" },
    { "a line longer than MetaIO reads",
      localFile(head + "Name = " + std::string(600, 'n') + "\n" + body),
      "has a line longer than the 499 characters MetaIO reads (line 3)" },
    { "no data file", head + body, "has no ElementDataFile line" },
    { "a series named with a text field",
      head + body + "ElementDataFile = slice%s.raw 1 4 1\n",
      "gives ElementDataFile = slice%s.raw 1 4 1: the files of a series are named with one whole-number field, "
      "such as %03d" },
    { "a list whose words are apart by three blanks",
      head + body + "ElementDataFile = LIST   2D\nslice1.raw\nslice2.raw\nslice3.raw\nslice4.raw\n",
      "gives ElementDataFile = LIST   2D: MetaIO splits it into words at single blanks only" },
    { "a series with a step of 0",
      head + body + "ElementDataFile = slice%d.raw 1 4 0\n",
      "gives ElementDataFile = slice%d.raw 1 4 0: the step between file numbers is 0, not 1 or more" },
    // Voxel data that do not hold what the header declares: MetaIO would leave the rest as it was.
    { "raw data one byte short",
      head + body + local + std::string(255, '\0'),
      "The voxel data of <file> are shorter than its header declares (255 of 256 bytes)" },
    { "a data file one byte short",
      head + body + "ElementDataFile = short.dat\n",
      "The voxel data of <file> are shorter than its header declares (255 of 256 bytes)" },
    { "a data file that is not there",
      head + body + "ElementDataFile = lost.dat\n",
      "The data file " + dir / "lost.dat" + " of <file> is missing" },
    { "data past the end of the file",
      localFile(head + body + "HeaderSize = 100000\n"),
      "The voxel data of <file> are shorter than its header declares (0 of 256 bytes)" },
    { "fewer numbers than voxels",
      head + body + "BinaryData = False\n" + local + "1 2 3\n",
      "The voxel data of <file> are shorter than its header declares (3 of 64 values)" },
    { "a series of fewer files than slices",
      head + body + "ElementDataFile = slice%d.raw 1 2 1\n",
      "names 2 data files (slice%d.raw 1 2 1) for its 4 slices" },
    { "a series file short",
      head + body + "ElementDataFile = slice%d.raw 1 4 1\n",
      "The voxel data of <file> in " + dir / "slice3.raw" + " are shorter than its header declares (60 of 64 bytes)" },
    { "a list of fewer files than slices",
      head + body + "ElementDataFile = LIST\nslice1.raw\nslice2.raw\n",
      "lists 2 data files where its DimSize calls for 4 (one name a line, each line ended)" },
  };
  for (const auto & c : cases)
  {
    SCOPED_TRACE(c.what);
    const std::string file = dir / "damaged.mha";
    WriteFile(file, c.text);
    std::string refusal = c.refusal.rfind("The ", 0) == 0 ? c.refusal : "The MetaImage header of <file> " + c.refusal;
    refusal.replace(refusal.find("<file>"), 6, file);
    EXPECT_EQ(ExceptionText([&] { kelvix::ReadImage<ScalarImageType>(file, itk::MetaImageIO::New(), 1, nullptr); }),
              refusal);
    EXPECT_EQ(ExceptionText([&] { kelvix::ReadImage<OverlayImageType>(file, nullptr, 1, nullptr); }), refusal);
  }
  // Other plug-ins, and names that are no MetaImage names without one, are not checked.
  WriteFile(dir / "local.mha", localFile("NDims = 0\n" + body));
  WriteFile(dir / "local.raw", localFile("NDims = 0\n" + body));
  EXPECT_EQ(ExceptionText([&] { kelvix::CheckMetaImageDataSize(dir / "local.mha", itk::NrrdImageIO::New()); }), "");
  EXPECT_EQ(ExceptionText([&] { kelvix::CheckMetaImageDataSize(dir / "local.raw", nullptr); }), "");
}

// Compressed voxel data are inflated to the end of their stream, which checks their checksum too:
// cut, damaged, missing, shorter or longer than the header declares, they are refused; whole, in the
// header's file or beside it, they read back as the toolkit wrote them.
TEST(ImageFiles, CompressedMetaImageDataAreMeasuredExactly)
{
  ScratchDir dir;
  auto       ramp = Ramp({ { 4, 4, 4 } });
  for (const char * name : { "packed.mha", "packed.mhd" })
  {
    auto writer = itk::ImageFileWriter<ScalarImageType>::New();
    writer->SetInput(ramp);
    writer->SetFileName(dir / name);
    writer->SetImageIO(itk::MetaImageIO::New());
    writer->UseCompressionOn();
    writer->Update();
  }
  for (const char * name : { "packed.mha", "packed.mhd" })
  {
    SCOPED_TRACE(name);
    const auto read = kelvix::ReadImage<ScalarImageType>(dir / name, itk::MetaImageIO::New(), 1, nullptr);
    ASSERT_EQ(read->GetLargestPossibleRegion(), ramp->GetLargestPossibleRegion());
    EXPECT_TRUE(std::equal(ramp->GetBufferPointer(), ramp->GetBufferPointer() + 64, read->GetBufferPointer()));
  }
  // The header of the toolkit's .mha, and its compressed bytes; the .mhd's data file.
  const std::string whole = ReadFile(dir / "packed.mha");
  const std::size_t dataAt = whole.find("ElementDataFile = LOCAL\n") + 24;
  const std::string header = whole.substr(0, dataAt);
  const std::string packed = whole.substr(dataAt);
  const std::string size = "CompressedDataSize = " + std::to_string(packed.size());
  ASSERT_NE(header.find(size), std::string::npos);
  const std::string detachedHeader = ReadFile(dir / "packed.mhd");
  ASSERT_EQ(ReadFile(dir / "packed.zraw"), packed);
  // The header with one line changed.
  const auto edited = [&](const std::string & text, const std::string & from, const std::string & to) {
    std::string copy = text;
    copy.replace(copy.find(from), from.size(), to);
    return copy;
  };
  std::string badSum = packed;
  badSum.back() = static_cast<char>(badSum.back() ^ 1); // the last byte of the stream's Adler-32
  const std::string half = "CompressedDataSize = " + std::to_string(packed.size() / 2);
  const std::string packedOf = " compressed bytes hold ";
  const struct
  {
    const char * what;
    std::string  header;  // of <file>, ending with its ElementDataFile line
    std::string  data;    // after it (LOCAL) or in packed.zraw
    std::string  refusal; // <file> for the header's name
  } cases[] = {
    { "data missing",
      header,
      "",
      "The MetaImage header of <file> gives " + size +
        ", but <file> holds 0 bytes from where the compressed data begin" },
    { "data cut, the size as written",
      header,
      packed.substr(0, packed.size() / 2),
      "The MetaImage header of <file> gives " + size + ", but <file> holds " + std::to_string(packed.size() / 2) +
        " bytes from where the compressed data begin" },
    { "data cut, the size cut with them",
      edited(header, size, half),
      packed.substr(0, packed.size() / 2),
      "The compressed voxel data of <file> are cut short: their stream breaks off after " +
        std::to_string(packed.size() / 2) + " compressed bytes, holding " },
    { "a checksum that does not match",
      header,
      badSum,
      "The compressed voxel data of <file> are damaged: their checksum does not match what they hold" },
    { "raw bytes where compressed ones belong",
      header,
      std::string(packed.size(), '\0'),
      "The compressed voxel data of <file> are damaged: they are no zlib or gzip stream" },
    { "no size for data after the header",
      edited(header, size + "\n", ""),
      packed,
      "The MetaImage header of <file> gives no CompressedDataSize: compressed voxel data after the header need "
      "their length" },
    { "more voxels declared than the data hold",
      edited(header, "DimSize = 4 4 4", "DimSize = 4 4 8"),
      packed,
      "The voxel data of <file> are shorter than its header declares (its " + std::to_string(packed.size()) + packedOf +
        "256 of the 512 bytes declared)" },
    { "fewer voxels declared than the data hold",
      edited(header, "DimSize = 4 4 4", "DimSize = 4 4 2"),
      packed,
      "The voxel data of <file> are longer than its header declares (its compressed bytes hold more than the 128 "
      "bytes declared)" },
    // Without CompressedDataSize MetaIO inflates the whole data file.
    { "a detached data file cut",
      edited(detachedHeader, size + "\n", ""),
      packed.substr(0, 20),
      "The compressed voxel data of <file> are cut short: their stream breaks off after 20 compressed bytes" },
  };
  for (const auto & c : cases)
  {
    SCOPED_TRACE(c.what);
    const bool        detached = c.header.find("LOCAL") == std::string::npos;
    const std::string file = dir / (detached ? "damaged.mhd" : "damaged.mha");
    WriteFile(file, detached ? edited(c.header, "packed.zraw", "damaged.zraw") : c.header + c.data);
    if (detached)
      WriteFile(dir / "damaged.zraw", c.data);
    std::string refusal = c.refusal;
    for (std::size_t at; (at = refusal.find("<file>")) != std::string::npos;)
      refusal.replace(at, 6, file);
    const std::string failure =
      ExceptionText([&] { kelvix::ReadImage<ScalarImageType>(file, itk::MetaImageIO::New(), 1, nullptr); });
    EXPECT_EQ(failure.rfind(refusal, 0), 0u) << failure;
  }
}

// What MetaIO reads the check reads too: voxel data in every place a MetaImage header can put them.
TEST(ImageFiles, MetaImageDataInEveryLayoutReadBack)
{
  ScratchDir        dir;
  const std::string header = "ObjectType = Image\nNDims = 3\nDimSize = 4 4 4\nElementType = MET_FLOAT\n";
  const auto        ramp = Ramp({ { 4, 4, 4 } });
  const std::string bytes(reinterpret_cast<const char *>(ramp->GetBufferPointer()), 256);
  std::string       numbers;
  for (std::size_t k = 0; k < 64; ++k)
    numbers += std::to_string(static_cast<int>(ramp->GetBufferPointer()[k])) + (k % 16 == 15 ? "\n" : ",");
  for (int k = 0; k < 4; ++k)
    WriteFile(dir / ("slice" + std::to_string(k + 7) + ".raw"), bytes.substr(64 * k, 64));
  WriteFile(dir / "skipped.dat", std::string(10, 's') + bytes);
  WriteFile(dir / "zipped.raw.gz", kelvixtest::Gzip(bytes));
  const struct
  {
    const char * name;
    std::string  text;
  } files[] = {
    // Text voxels: MetaIO reads a number, then skips one character.
    { "text.mha", header + "BinaryData = False\nElementDataFile = LOCAL\n" + numbers },
    { "series.mhd", header + "ElementDataFile = slice%d.raw 7 10 1\n" },
    { "list.mhd", header + "ElementDataFile = LIST 2D\nslice7.raw\nslice8.raw\nslice9.raw\nslice10.raw\n" },
    { "skipped.mhd", header + "HeaderSize = 10\nElementDataFile = skipped.dat\n" },
    { "last.mha", header + "HeaderSize = -1\nElementDataFile = LOCAL\nanything" + bytes },
    // Not there under its own name, the data file is looked for with .gz, and inflated.
    { "zipped.mhd", header + "ElementDataFile = zipped.raw\n" },
  };
  for (const auto & f : files)
  {
    SCOPED_TRACE(f.name);
    WriteFile(dir / f.name, f.text);
    const auto read = kelvix::ReadImage<ScalarImageType>(dir / f.name, itk::MetaImageIO::New(), 1, nullptr);
    ASSERT_EQ(read->GetLargestPossibleRegion(), ramp->GetLargestPossibleRegion());
    EXPECT_TRUE(std::equal(ramp->GetBufferPointer(), ramp->GetBufferPointer() + 64, read->GetBufferPointer()));
  }
}

// A tensor file holds nine values a point (six of a symmetric tensor, under TENSORS6): one that holds
// fewer than its header declares is refused on every road, in words that say so, and not read from what
// follows the values; the scalar road, whose plug-in reads nine values a point, refuses symmetric
// tensors naming them, where the tensor road reads them.
TEST(ImageFiles, TensorFilesOfFewerValuesThanTheyDeclareAreRefusedOnEveryRoad)
{
  ScratchDir        dir;
  const std::string head = "# vtk DataFile Version 3.0\nt\nASCII\nDATASET STRUCTURED_POINTS\nDIMENSIONS 2 2 2\n"
                           "SPACING 1 1 1\nORIGIN 0 0 0\nPOINT_DATA 8\n";
  const auto        values = [](int n) {
    std::string text;
    for (int k = 0; k < n; ++k)
      text += std::to_string(k % 9 + 1) + (k % 9 == 8 ? "\n" : " ");
    return text;
  };
  std::string binary = "# vtk DataFile Version 3.0\nt\nBINARY\nDATASET STRUCTURED_POINTS\nDIMENSIONS 2 2 2\n"
                       "SPACING 1 1 1\nORIGIN 0 0 0\nPOINT_DATA 8\nTENSORS t float\n";
  binary += std::string(4 * 70, '\0');
  const std::string tensors = head + "TENSORS t float\n";
  const std::string voxels = "The voxel data of <file> ";
  const struct
  {
    const char * what;
    std::string  text;
    std::string  scalar; // on "Open Scalar" and "Load ROIs"; <file> standing for the file
    std::string  tensor; // on "Open Tensor"
  } cases[] = {
    { "ASCII values short by a line",
      tensors + values(63),
      voxels + "are shorter than its header declares (63 of 72 values)",
      "The point data of <file> end inside the values of their array \"t\" (72 values declared)" },
    { "ASCII values short by a line, then a grid line",
      tensors + values(63) + "SPACING 1 1 1\n",
      voxels + "hold \"SPACING\" at voxel (1, 1, 1), component 0, which is not a number",
      "The point data of <file> hold \"SPACING\" (line 17) among the values of their array \"t\", which is not a "
      "value of type float" },
    { "binary values short by two",
      binary,
      voxels + "are shorter than its header declares (280 of 288 bytes)",
      "The point data of <file> is shorter than its DIMENSIONS call for (bytes needed: 288, bytes left in the file: "
      "280)" },
    { "symmetric tensors", head + "TENSORS6 t float\n" + values(48), "", "" },
  };
  for (const auto & c : cases)
  {
    SCOPED_TRACE(c.what);
    const std::string file = dir / "tensors.vtk";
    WriteFile(file, c.text);
    const auto named = [&](std::string words) {
      for (std::size_t at; (at = words.find("<file>")) != std::string::npos;)
        words.replace(at, 6, file);
      return words;
    };
    const std::string scalar =
      c.scalar.empty() ? "The VTK header of " + file +
                           " gives its point data as symmetric tensors of six values each (TENSORS6 t float, line 9), "
                           "which the toolkit's VTK image reader reads as nine values a point"
                       : named(c.scalar);
    EXPECT_EQ(ExceptionText([&] { kelvix::ReadImage<ScalarImageType>(file, nullptr, 1, nullptr, "VTK"); }), scalar);
    EXPECT_EQ(ExceptionText([&] { kelvix::ReadImage<OverlayImageType>(file, nullptr, 1, nullptr); }), scalar);
    testing::internal::CaptureStdout(); // the tensor road's line on what it opened
    TensorImageType::Pointer read;
    const std::string        tensor = ExceptionText([&] { read = kelvix::ReadTensorVTK(file, 1, nullptr); });
    testing::internal::GetCapturedStdout();
    if (c.tensor.empty())
    {
      ASSERT_EQ(tensor, "");
      // 1 2 3 4 5 6 as xx yy zz xy yz xz, as xx xy xz yy yz zz.
      const float expected[6] = { 1, 4, 6, 2, 5, 3 };
      EXPECT_TRUE(std::equal(expected, expected + 6, &read->GetBufferPointer()[0][0]));
    }
    else
      EXPECT_EQ(tensor, named(c.tensor));
  }
}

// A legacy VTK image whose spacing is not a finite number makes the toolkit's matrix library abort the
// program; one whose grid and point data count different points would drop the rest of its data or
// read past them. Both roads that read such files, the scalar one (the toolkit's VTK plug-in, through
// the registry) and the tensor one (the workstation's own plug-in), refuse them naming the cause.
TEST(ImageFiles, DamagedVTKImagesAreRefusedOnBothRoads)
{
  ScratchDir dir;
  // An ASCII structured-points file of `values` float scalars.
  const auto image = [](const std::string & dims, const std::string & geometry, int pointData, int values) {
    std::string text = "# vtk DataFile Version 3.0\nimage\nASCII\nDATASET STRUCTURED_POINTS\nDIMENSIONS " + dims +
                       "\n" + geometry + "POINT_DATA " + std::to_string(pointData) +
                       "\nSCALARS s float\nLOOKUP_TABLE default\n";
    for (int k = 0; k < values; ++k)
      text += std::to_string(k + 1) + " ";
    return text + "\n";
  };
  const std::string unit = "SPACING 1 1 1\nORIGIN 0 0 0\n";
  // Lines of blanks, which VTK's reader reads past as it reads words, and the readers here as lines.
  std::string blankMegabytes;
  for (int k = 0; k < 20; ++k)
    blankMegabytes += std::string(60000, ' ') + "\n";
  const struct
  {
    const char * what;
    std::string  text;
    std::string  scalar; // after "The VTK header of <file> gives "
    std::string  tensor; // the tensor road's words, <file> standing for the file; empty: as the scalar
  } cases[] = {
    { "a spacing that is not a number",
      image("2 2 2", "SPACING 1 nan 1\nORIGIN 0 0 0\n", 8, 8),
      "SPACING 1 nan 1: a spacing is a finite number other than 0",
      "SPACING needs finite numbers in <file>: \"SPACING 1 nan 1\"" },
    { "a spacing of 0",
      image("2 2 2", "SPACING 1 0 1\nORIGIN 0 0 0\n", 8, 8),
      "SPACING 1 0 1: a spacing is a finite number other than 0",
      "SPACING needs numbers other than 0 (voxels would lie on one another) in <file>: \"SPACING 1 0 1\"" },
    { "an infinite origin",
      image("2 2 2", "SPACING 1 1 1\nORIGIN 0 inf 0\n", 8, 8),
      "ORIGIN 0 inf 0: an origin is made of finite numbers",
      "ORIGIN needs finite numbers in <file>: \"ORIGIN 0 inf 0\"" },
    { "fewer points in the grid than in the data",
      image("2 2 1", unit, 8, 8),
      "DIMENSIONS 2 2 1 (4 points) but POINT_DATA 8: the grid and its point data must count the same points",
      "" },
    { "more points in the grid than in the data",
      image("2 2 4", unit, 8, 16),
      "DIMENSIONS 2 2 4 (16 points) but POINT_DATA 8: the grid and its point data must count the same points",
      "" },
    { "two numbers of points",
      image("2 2", unit, 4, 4),
      "DIMENSIONS 2 2: DIMENSIONS takes three whole numbers, the points along each axis",
      "" },
    { "an axis of no points",
      image("0 2 2", unit, 0, 0),
      "DIMENSIONS 0 2 2: each axis holds 1 point or more",
      "DIMENSIONS out of range (each from 1, the third from 0) in <file>: \"DIMENSIONS 0 2 2\"" },
    // The header is read to its point data, however far they lie.
    { "more points in the data than in the grid, after 1.2 MB of blank lines",
      image("2 2 2", unit + blankMegabytes, 16, 16),
      "DIMENSIONS 2 2 2 (8 points) but POINT_DATA 16: the grid and its point data must count the same points",
      "" },
    // VTK's reader takes the last DIMENSIONS line (here 4 x 2 x 1 points), the readers here the first.
    { "a second DIMENSIONS line",
      image("2 2 2", "DIMENSIONS 4 2 1\n" + unit, 8, 8),
      "DIMENSIONS twice (DIMENSIONS 2 2 2, then DIMENSIONS 4 2 1): a grid has one size",
      "" },
    // VTK's reader refuses a second POINT_DATA before the point data's arrays; the scalar road took the
    // first, where the tensor road counts each against the grid.
    { "a second POINT_DATA line",
      image("2 2 2", unit + "POINT_DATA 16\n", 8, 8),
      "POINT_DATA twice (POINT_DATA 16, then POINT_DATA 8): its point data have one number of points",
      "The VTK header of <file> gives DIMENSIONS 2 2 2 (8 points) but POINT_DATA 16: the grid and its point data "
      "must count the same points" },
  };
  for (const auto & c : cases)
  {
    SCOPED_TRACE(c.what);
    const std::string file = dir / "damaged.vtk";
    WriteFile(file, c.text);
    EXPECT_EQ(ExceptionText([&] { kelvix::ReadImage<ScalarImageType>(file, nullptr, 1, nullptr, "VTK"); }),
              "The VTK header of " + file + " gives " + c.scalar);
    // The grid and point data counting different points are refused in the same words on both roads, and
    // the file is named once.
    std::string tensor = c.tensor.empty() ? "The VTK header of " + file + " gives " + c.scalar : c.tensor;
    if (c.tensor.find("<file>") != std::string::npos)
      tensor.replace(tensor.rfind("<file>"), 6, file);
    EXPECT_EQ(ExceptionText([&] { kelvix::ReadTensorVTK(file, 1, nullptr); }), tensor);
  }
  // The same file whole reads on the scalar road, as it does after the blank lines, with its spacing
  // given twice it takes the last, and with its grid given twice alike it reads that grid, as VTK's
  // reader does; the tensor road reads such a header past to its point data (which hold no tensors).
  for (const std::string & geometry :
       { unit, unit + blankMegabytes, "SPACING 3 3 3\n" + unit, "DIMENSIONS 2 2 2\n" + unit })
  {
    SCOPED_TRACE(geometry.substr(0, 40));
    WriteFile(dir / "whole.vtk", image("2 2 2", geometry, 8, 8));
    const auto read = kelvix::ReadImage<ScalarImageType>(dir / "whole.vtk", nullptr, 1, nullptr, "VTK");
    EXPECT_EQ(read->GetPixel({ { 1, 1, 1 } }), 8.0f);
    EXPECT_EQ(read->GetSpacing()[2], 1.0);
    const std::string tensor = ExceptionText([&] { kelvix::ReadTensorVTK(dir / "whole.vtk", 1, nullptr); });
    EXPECT_EQ(tensor.find("twice"), std::string::npos) << tensor;
    EXPECT_NE(tensor.find("holds no tensors"), std::string::npos) << tensor;
  }
}

// The toolkit's VTK image plug-in took what each number of a header line begins with: written with a
// user's decimal commas, "SPACING 1 2 2,5" read as 1 2 2, and "SPACING 1,5 2 2,5" left the numbers
// after the first as whatever the memory held (VTK's own reader stops on such a line). Every number of
// the header's DIMENSIONS, SPACING, ORIGIN, POINT_DATA and point data lines is read whole or refused,
// naming the field and its text, in the same words on the scalar, label, colour and tensor roads;
// numbers in the other forms VTK reads (a sign, an exponent, no digit on one side of the point) read.
TEST(ImageFiles, VTKHeaderNumbersAreReadWholeOrRefusedNamingTheField)
{
  ScratchDir        dir;
  const std::string whole = "# vtk DataFile Version 3.0\nimage\nASCII\nDATASET STRUCTURED_POINTS\nDIMENSIONS 2 2 2\n"
                            "SPACING 1 1 1\nORIGIN 0 0 0\nPOINT_DATA 8\nSCALARS s unsigned_char 1\n"
                            "LOOKUP_TABLE default\n1 2 3 4 5 6 7 8\n";
  const struct
  {
    const char * what;
    std::string  line, replacement;
    std::string  says;     // after "The VTK header of <file> gives "; empty: the file reads
    double       third[2]; // when it reads: its third spacing and origin
  } cases[] = {
    { "a decimal comma in the third spacing",
      "SPACING 1 1 1",
      "SPACING 1 2 2,5",
      "SPACING 1 2 2,5: \"2,5\" is not a number (VTK files write a decimal point, as in 2.5)",
      {} },
    { "decimal commas in the first and third spacing",
      "SPACING 1 1 1",
      "SPACING 1,5 2 2,5",
      "SPACING 1,5 2 2,5: \"1,5\" is not a number (VTK files write a decimal point, as in 1.5)",
      {} },
    { "a decimal comma in the origin",
      "ORIGIN 0 0 0",
      "ORIGIN 0,5 0 0",
      "ORIGIN 0,5 0 0: \"0,5\" is not a number (VTK files write a decimal point, as in 0.5)",
      {} },
    { "a word in the origin", "ORIGIN 0 0 0", "ORIGIN 0 zero 0", "ORIGIN 0 zero 0: \"zero\" is not a number", {} },
    { "a number beyond a double",
      "SPACING 1 1 1",
      "SPACING 1 1 1e999",
      "SPACING 1 1 1e999: \"1e999\" is out of the range of numbers",
      {} },
    { "two spacings",
      "SPACING 1 1 1",
      "SPACING 1 1",
      "SPACING 1 1: SPACING takes three numbers, the spacing along each axis",
      {} },
    { "four coordinates of the origin",
      "ORIGIN 0 0 0",
      "ORIGIN 0 0 0 0",
      "ORIGIN 0 0 0 0: ORIGIN takes three numbers, the coordinates of the first point",
      {} },
    { "a fraction of points along an axis",
      "DIMENSIONS 2 2 2",
      "DIMENSIONS 2 2 2.0",
      "DIMENSIONS 2 2 2.0: \"2.0\" is not a whole number",
      {} },
    { "a decimal comma in the number of points",
      "POINT_DATA 8",
      "POINT_DATA 8,0",
      "POINT_DATA 8,0: \"8,0\" is not a whole number",
      {} },
    { "a decimal comma in the number of values a point",
      "SCALARS s unsigned_char 1",
      "SCALARS s unsigned_char 1,0",
      "SCALARS s unsigned_char 1,0: \"1,0\" is not a whole number (the number of values each point holds)",
      {} },
    { "signs and an exponent", "SPACING 1 1 1", "SPACING +1 0.5e1 +2.5E0", "", { 2.5, 0 } },
    { "no digit on one side of the point", "ORIGIN 0 0 0", "ORIGIN -.5 2. 7.", "", { 1, 7 } },
  };
  const kelvix::ScalarFormatReader vtkRow = kelvix::ScalarFormatReaderOfRow(8);
  for (const auto & c : cases)
  {
    SCOPED_TRACE(c.what);
    const std::string file = dir / "image.vtk";
    std::string       text = whole;
    text.replace(text.find(c.line), c.line.size(), c.replacement);
    WriteFile(file, text);
    if (c.says.empty())
    {
      const auto scalar = kelvix::ReadImage<ScalarImageType>(file, vtkRow.io, 1, nullptr, vtkRow.formatName);
      const auto labels = kelvix::ReadImage<OverlayImageType>(file, nullptr, 1, nullptr);
      for (const itk::ImageBase<3> * image : { static_cast<const itk::ImageBase<3> *>(scalar.GetPointer()),
                                               static_cast<const itk::ImageBase<3> *>(labels.GetPointer()) })
      {
        EXPECT_EQ(image->GetSpacing()[2], c.third[0]);
        EXPECT_EQ(image->GetOrigin()[2], c.third[1]);
      }
      EXPECT_EQ(scalar->GetPixel({ { 1, 1, 1 } }), 8.0f);
      continue;
    }
    const std::string says = "The VTK header of " + file + " gives " + c.says;
    EXPECT_EQ(
      ExceptionText([&] { kelvix::ReadImage<ScalarImageType>(file, vtkRow.io, 1, nullptr, vtkRow.formatName); }), says);
    EXPECT_EQ(ExceptionText([&] { kelvix::ReadImage<OverlayImageType>(file, nullptr, 1, nullptr); }), says);
    EXPECT_EQ(ExceptionText([&] { kelvix::ReadImage<ColorImageType>(file, nullptr, 1, nullptr); }), says);
    EXPECT_EQ(ExceptionText([&] { kelvix::ReadTensorVTK(file, 1, nullptr); }), says);
  }
}

// The toolkit's VTK image plug-in described a file of one slice (DIMENSIONS 3 2 1) as a
// two-dimensional image and dropped its third spacing and origin: the slice became a volume at z 0,
// 1 mm thick, where VTK's own reader, and the same slice as NRRD or MetaImage, keep SPACING 0.5 0.5 2
// and ORIGIN 1 2 7. Such a slice keeps them on the VTK, Color, "Load ROIs" and tensor roads, written
// by VTK's writer as ASCII and binary.
TEST(ImageFiles, AVTKImageOfOneSliceKeepsItsThirdSpacingAndOriginOnEveryRoad)
{
  ScratchDir dir;
  // A 3 x 2 x 1 slice of `components` values a point of `type`, or of tensors.
  const auto slice = [](int type, int components, bool tensors) {
    vtkNew<vtkStructuredPoints> image;
    image->SetDimensions(3, 2, 1);
    image->SetSpacing(0.5, 0.5, 2);
    image->SetOrigin(1, 2, 7);
    vtkSmartPointer<vtkDataArray> values = vtkSmartPointer<vtkDataArray>::Take(vtkDataArray::CreateDataArray(type));
    values->SetNumberOfComponents(tensors ? 9 : components);
    values->SetNumberOfTuples(6);
    for (vtkIdType k = 0; k < values->GetNumberOfValues(); ++k)
      values->SetVariantValue(k, vtkVariant(tensors && k % 9 != 0 && k % 9 != 4 && k % 9 != 8 ? 0 : 1 + k % 7));
    tensors ? image->GetPointData()->SetTensors(values) : image->GetPointData()->SetScalars(values);
    return vtkSmartPointer<vtkStructuredPoints>(image.GetPointer());
  };
  const auto write = [&](vtkStructuredPoints * image, const std::string & file, bool binary) {
    vtkNew<vtkStructuredPointsWriter> writer;
    writer->SetInputData(image);
    writer->SetFileName(file.c_str());
    binary ? writer->SetFileTypeToBinary() : writer->SetFileTypeToASCII();
    writer->SetFileVersion(42);
    ASSERT_EQ(writer->Write(), 1);
  };
  const kelvix::ScalarFormatReader vtkRow = kelvix::ScalarFormatReaderOfRow(8);
  const struct
  {
    const char *                                                   road;
    int                                                            type, components;
    bool                                                           tensors;
    std::function<itk::ImageBase<3>::Pointer(const std::string &)> read;
  } roads[] = {
    { "VTK row",
      VTK_FLOAT,
      1,
      false,
      [&](const std::string & file) {
        return itk::ImageBase<3>::Pointer(
          kelvix::ReadImage<ScalarImageType>(file, vtkRow.io, 1, nullptr, vtkRow.formatName).GetPointer());
      } },
    { "Color",
      VTK_UNSIGNED_CHAR,
      3,
      false,
      [](const std::string & file) {
        return itk::ImageBase<3>::Pointer(kelvix::ReadImage<ColorImageType>(file, nullptr, 1, nullptr).GetPointer());
      } },
    { "Load ROIs",
      VTK_UNSIGNED_CHAR,
      1,
      false,
      [](const std::string & file) {
        return itk::ImageBase<3>::Pointer(kelvix::ReadImage<OverlayImageType>(file, nullptr, 1, nullptr).GetPointer());
      } },
    { "Open Tensor",
      VTK_FLOAT,
      9,
      true,
      [](const std::string & file) {
        kelvixtest::StreamCapture quiet(std::cout);
        return itk::ImageBase<3>::Pointer(kelvix::ReadTensorVTK(file, 1, nullptr).GetPointer());
      } },
  };
  for (const auto & road : roads)
    for (const bool binary : { false, true })
    {
      SCOPED_TRACE(std::string(road.road) + (binary ? ", binary" : ", ASCII"));
      const std::string file = dir / "slice.vtk";
      write(slice(road.type, road.components, road.tensors), file, binary);
      vtkNew<vtkStructuredPointsReader> reader; // what the field's tool makes of the file
      reader->SetFileName(file.c_str());
      reader->Update();
      const double * spacing = reader->GetOutput()->GetSpacing();
      const double * origin = reader->GetOutput()->GetOrigin();
      ASSERT_EQ(spacing[2], 2.0);
      ASSERT_EQ(origin[2], 7.0);
      const itk::ImageBase<3>::Pointer image = road.read(file);
      EXPECT_EQ(image->GetLargestPossibleRegion().GetSize(), (itk::Size<3>{ { 3, 2, 1 } }));
      for (unsigned int i = 0; i < 3; ++i)
      {
        EXPECT_EQ(image->GetSpacing()[i], spacing[i]) << i;
        EXPECT_EQ(image->GetOrigin()[i], origin[i]) << i;
      }
    }
}

// A legacy VTK file of a data set that is no image, a rectilinear grid with point data say, was
// refused as "not a VTK file, or it is damaged": it is refused saying what it holds on the VTK row,
// "Load ROIs" and the colour road, for each kind of data set VTK's writers write.
TEST(ImageFiles, AVTKFileOfAnotherKindOfDataSetIsRefusedSayingWhatItHolds)
{
  ScratchDir        dir;
  vtkNew<vtkPoints> points;
  for (int k = 0; k < 8; ++k)
    points->InsertNextPoint(k % 2, (k / 2) % 2, k / 4);
  vtkNew<vtkFloatArray> values;
  values->SetName("values");
  for (int k = 0; k < 8; ++k)
    values->InsertNextValue(0.5f * static_cast<float>(k));

  vtkNew<vtkRectilinearGrid> rectilinear;
  rectilinear->SetDimensions(2, 2, 2);
  vtkNew<vtkFloatArray> axis;
  axis->InsertNextValue(0);
  axis->InsertNextValue(1);
  rectilinear->SetXCoordinates(axis);
  rectilinear->SetYCoordinates(axis);
  rectilinear->SetZCoordinates(axis);
  rectilinear->GetPointData()->SetScalars(values);
  vtkNew<vtkStructuredGrid> structured;
  structured->SetDimensions(2, 2, 2);
  structured->SetPoints(points);
  structured->GetPointData()->SetScalars(values);
  vtkNew<vtkPolyData> poly;
  poly->SetPoints(points);
  vtkNew<vtkCellArray> lines;
  const vtkIdType      line[] = { 0, 1, 3 };
  lines->InsertNextCell(3, line);
  poly->SetLines(lines);
  vtkNew<vtkUnstructuredGrid> unstructured;
  unstructured->SetPoints(points);
  const vtkIdType tetra[] = { 0, 1, 2, 4 };
  unstructured->InsertNextCell(VTK_TETRA, 4, tetra);

  const struct
  {
    const char *                   kind;
    vtkSmartPointer<vtkDataWriter> writer;
    vtkDataObject *                data;
    std::string                    says;
  } cases[] = {
    { "RECTILINEAR_GRID", vtkSmartPointer<vtkRectilinearGridWriter>::New(), rectilinear, "a rectilinear grid" },
    { "STRUCTURED_GRID", vtkSmartPointer<vtkStructuredGridWriter>::New(), structured, "a structured grid" },
    { "POLYDATA", vtkSmartPointer<vtkPolyDataWriter>::New(), poly, "polygonal data" },
    { "UNSTRUCTURED_GRID", vtkSmartPointer<vtkUnstructuredGridWriter>::New(), unstructured, "an unstructured grid" },
  };
  const kelvix::ScalarFormatReader vtkRow = kelvix::ScalarFormatReaderOfRow(8);
  for (const auto & c : cases)
    for (const bool binary : { false, true })
    {
      SCOPED_TRACE(std::string(c.kind) + (binary ? ", binary" : ", ASCII"));
      const std::string file = dir / "data.vtk";
      c.writer->SetInputData(c.data);
      c.writer->SetFileName(file.c_str());
      binary ? c.writer->SetFileTypeToBinary() : c.writer->SetFileTypeToASCII();
      ASSERT_EQ(c.writer->Write(), 1);
      const std::string says = file + " is a VTK file of " + c.says + " (DATASET " + c.kind +
                               "), not an image: volumes are read from VTK files of structured points (DATASET "
                               "STRUCTURED_POINTS)";
      EXPECT_EQ(
        ExceptionText([&] { kelvix::ReadImage<ScalarImageType>(file, vtkRow.io, 1, nullptr, vtkRow.formatName); }),
        says);
      EXPECT_EQ(ExceptionText([&] { kelvix::ReadImage<OverlayImageType>(file, nullptr, 1, nullptr); }), says);
      EXPECT_EQ(ExceptionText([&] { kelvix::ReadImage<ColorImageType>(file, nullptr, 1, nullptr); }), says);
    }
}

// VTK's own writer puts the field data of an image (FIELD, with its arrays) between the DATASET line and
// the grid. VTK's reader reads past them; the toolkit's VTK image plug-in took the line after DATASET for
// the grid and stopped ("No dimensions defined"). The header walk describes the volume itself and passes
// over them as VTK does: such a file, ASCII or binary, of one field value or 400,000, reads the eight
// values VTK reads on the VTK row and "Load ROIs" (the tensor road passes over them too, and finds no
// tensors), and so does a grid on a later line than the one after DATASET.
TEST(ImageFiles, AVTKImageWithFieldDataBeforeItsGridReadsAsVTKReadsIt)
{
  ScratchDir           dir;
  vtkNew<vtkImageData> image;
  image->SetDimensions(2, 2, 2);
  vtkNew<vtkFloatArray> values;
  values->SetName("values");
  for (int k = 1; k <= 8; ++k)
    values->InsertNextValue(static_cast<float>(k));
  image->GetPointData()->SetScalars(values);
  const std::string                file = dir / "image.vtk";
  const kelvix::ScalarFormatReader vtkRow = kelvix::ScalarFormatReaderOfRow(8);
  // The sum of the values a road reads.
  const auto sum = [](const auto & read) {
    return std::accumulate(
      read->GetBufferPointer(), read->GetBufferPointer() + read->GetLargestPossibleRegion().GetNumberOfPixels(), 0.0);
  };
  const auto scalarRow = [&] {
    return sum(kelvix::ReadImage<ScalarImageType>(file, vtkRow.io, 1, nullptr, vtkRow.formatName));
  };
  const auto labels = [&] { return sum(kelvix::ReadImage<OverlayImageType>(file, nullptr, 1, nullptr)); };
  for (const vtkIdType fieldValues : { 0, 1, 400000 })
    for (const bool binary : { false, true })
    {
      SCOPED_TRACE(std::to_string(fieldValues) + (binary ? " field values, binary" : " field values, ASCII"));
      vtkNew<vtkDoubleArray> note;
      note->SetName("note");
      note->SetNumberOfValues(fieldValues);
      for (vtkIdType k = 0; k < fieldValues; ++k)
        note->SetValue(k, 0.5 * static_cast<double>(k));
      image->GetFieldData()->Initialize();
      if (fieldValues > 0)
        image->GetFieldData()->AddArray(note);
      vtkNew<vtkStructuredPointsWriter> writer;
      writer->SetInputData(image);
      writer->SetFileName(file.c_str());
      binary ? writer->SetFileTypeToBinary() : writer->SetFileTypeToASCII();
      ASSERT_EQ(writer->Write(), 1);
      vtkNew<vtkStructuredPointsReader> reader;
      reader->SetFileName(file.c_str());
      reader->Update();
      ASSERT_EQ(reader->GetOutput()->GetPointData()->GetScalars()->GetNumberOfTuples(), 8);
      EXPECT_EQ(reader->GetOutput()->GetPointData()->GetScalars()->GetComponent(7, 0), 8.0);
      EXPECT_EQ(ExceptionText([&] {
                  EXPECT_EQ(scalarRow(), 36.0);
                  EXPECT_EQ(labels(), 36.0);
                }),
                "");
      if (fieldValues == 0)
        continue;
      testing::internal::CaptureStdout(); // the tensor road's line on what it opened
      EXPECT_EQ(ExceptionText([&] { kelvix::ReadTensorVTK(file, 1, nullptr); }),
                file + " holds no tensors: Cannot read tensor components on this file");
      testing::internal::GetCapturedStdout();
    }
  WriteFile(file,
            "# vtk DataFile Version 3.0\nimage\nASCII\nDATASET STRUCTURED_POINTS\nSPACING 1 1 1\nDIMENSIONS 2 2 2\n"
            "POINT_DATA 8\nSCALARS s float\nLOOKUP_TABLE default\n1 2 3 4 5 6 7 8\n");
  EXPECT_EQ(ExceptionText([&] {
              EXPECT_EQ(scalarRow(), 36.0);
              EXPECT_EQ(labels(), 36.0);
            }),
            "");
}

// The toolkit's VTK image plug-in reads a header line by line and stops on a line that ends the file
// without a line feed ("Premature EOF in reading a line"): a file cut short, and one whose lines end in
// carriage returns alone, which it reads as one line (VTK's own reader does not read those either); it
// stops on six empty lines in a row, and a value type longer than its 255-byte buffer overran it (the
// program crashed; VTK's reader takes such a word in two). Each is refused on "Open Scalar" and "Load ROIs" saying what
// is wrong; lines ending in CR LF and five empty lines in a row read.
TEST(ImageFiles, VTKImageHeadersThePlugInStopsOnAreRefusedSayingWhatIsWrong)
{
  ScratchDir        dir;
  const std::string whole = "# vtk DataFile Version 3.0\nimage\nASCII\nDATASET STRUCTURED_POINTS\nDIMENSIONS 2 2 2\n"
                            "SPACING 1 1 1\nORIGIN 0 0 0\nPOINT_DATA 8\nSCALARS s unsigned_char\n"
                            "LOOKUP_TABLE default\n1 2 3 4 5 6 7 8\n";
  const auto        replaced = [&](const std::string & from, const std::string & to) {
    std::string text = whole;
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
      text.replace(at, from.size(), to);
    return text;
  };
  const auto upTo = [&](const std::string & word, std::size_t more) {
    return whole.substr(0, whole.find(word) + more);
  };
  const std::string header = "The VTK header of <file>";
  const struct
  {
    const char * what;
    std::string  text;
    std::string  says; // empty: the file reads
  } cases[] = {
    { "lines ending in CR",
      replaced("\n", "\r"),
      header + " ends its lines in a carriage return alone (CR), where VTK files end each line in a line feed (LF, or "
               "CR and LF)" },
    { "lines ending in CR LF", replaced("\n", "\r\n"), "" },
    { "a file cut inside its third line",
      upTo("ASCII", 3),
      header + " ends inside its ASCII or BINARY line (the file is cut short)" },
    { "a file cut before its DIMENSIONS line",
      upTo("DIMENSIONS", 0),
      header + " ends before its DIMENSIONS line (the file is cut short)" },
    { "a file cut before its point data",
      upTo("POINT_DATA", 0),
      header + " ends before its SCALARS, COLOR_SCALARS, VECTORS or TENSORS line (the file is cut short)" },
    { "a SCALARS line that ends the file",
      upTo("\nLOOKUP", 0),
      header + " ends inside its SCALARS, COLOR_SCALARS, VECTORS or TENSORS line (the file is cut short)" },
    { "six empty lines in a row",
      replaced("ORIGIN 0 0 0\n", "ORIGIN 0 0 0\n\n\n\n\n\n\n"),
      header + " holds more than five empty lines in a row (lines 8 to 13)" },
    { "five empty lines in a row", replaced("ORIGIN 0 0 0\n", "ORIGIN 0 0 0\n\n\n\n\n\n"), "" },
    { "a value type of 1000 characters",
      replaced("unsigned_char", "unsigned_char" + std::string(987, 'x')),
      header + " gives SCALARS s unsigned_char" + std::string(37, 'x') + "...: a value type of 1000 characters (\"" +
        "unsigned_char" + std::string(47, 'x') + "...\"), longer than the 255 that VTK's reader reads" },
    { "no value type",
      replaced("SCALARS s unsigned_char", "SCALARS s"),
      header + " names no value type on its SCALARS line (line 9)" },
  };
  const kelvix::ScalarFormatReader vtkRow = kelvix::ScalarFormatReaderOfRow(8);
  for (const auto & c : cases)
  {
    SCOPED_TRACE(c.what);
    const std::string file = dir / "image.vtk";
    WriteFile(file, c.text);
    std::string says = c.says;
    if (!says.empty())
      says.replace(says.find("<file>"), 6, file);
    EXPECT_EQ(ExceptionText([&] {
                const auto image = kelvix::ReadImage<ScalarImageType>(file, vtkRow.io, 1, nullptr, vtkRow.formatName);
                EXPECT_EQ(image->GetPixel({ { 1, 1, 1 } }), 8.0f);
              }),
              says);
    EXPECT_EQ(ExceptionText([&] {
                EXPECT_EQ(kelvix::ReadImage<OverlayImageType>(file, nullptr, 1, nullptr)->GetPixel({ { 1, 0, 1 } }), 6);
              }),
              says);
  }
}

// VTK's reader takes the lines before the data one word at a time, the grid's (DIMENSIONS, SPACING,
// ORIGIN) and the data's (POINT_DATA, CELL_DATA) alone; among the arrays of the data it stops on a line
// of the grid or a second POINT_DATA. It reports an error and gives no values, or none beyond the
// array before the line, where the toolkit's plug-in passed over the line or took it for the grid (a
// volume of 2 x 2 x 2 and sum 36, at the origin -1 2 3.5 VTK does not read). Each such line is refused
// on "Open Scalar" and "Load ROIs", naming it; the lines VTK reads around its data read, as VTK reads
// them.
TEST(ImageFiles, VTKImageLinesVTKsReaderStopsOnAreRefusedNamingTheLine)
{
  ScratchDir        dir;
  const std::string top = "# vtk DataFile Version 3.0\nimage\n";
  const std::string grid = "DATASET STRUCTURED_POINTS\nDIMENSIONS 2 2 2\nSPACING 1 1 1\n";
  const std::string array = "SCALARS s float\nLOOKUP_TABLE default\n";
  const std::string ascii = top + "ASCII\n" + grid, values = "1 2 3 4 5 6 7 8\n";
  std::string       bigEndian;
  for (int k = 1; k <= 8; ++k)
  {
    const float value = static_cast<float>(k);
    const unsigned char(&bytes)[4] = reinterpret_cast<const unsigned char(&)[4]>(value);
    for (int b = 3; b >= 0; --b)
      bigEndian.push_back(static_cast<char>(bytes[b]));
  }
  const std::string binary = top + "BINARY\n" + grid;
  const std::string header = "The VTK header of <file> gives ", after = "The VTK file <file> gives ";
  const std::string amongGrid = ": the grid is given before the point data, and VTK's reader stops on a line of the "
                                "grid among them";
  const std::string second = " after the values of its point data: VTK's reader takes the point data of one "
                             "POINT_DATA line, and stops on a second among them";
  const std::string noWord = "\" is no word of a structured-points header before its data (DIMENSIONS, SPACING, "
                             "ORIGIN, FIELD, POINT_DATA, CELL_DATA), and VTK's reader stops on it";
  const auto        noData = [](const std::string & data) {
    return "\" is no word of the " + data +
           " data (SCALARS, COLOR_SCALARS, VECTORS, NORMALS, TENSORS, TEXTURE_COORDINATES, GLOBAL_IDS, PEDIGREE_IDS, "
                  "LOOKUP_TABLE, FIELD), and VTK's reader stops on it";
  };
  const struct
  {
    const char * what;
    std::string  text;
    std::string  says;            // empty: the file reads
    bool         vtkStops = true; // VTK's reader reports an error, where it is refused
  } cases[] = {
    { "the file", ascii + "ORIGIN -1 2 3.5\nPOINT_DATA 8\n" + array + values, "" },
    { "ORIGIN after POINT_DATA",
      ascii + "POINT_DATA 8\nORIGIN -1 2 3.5\n" + array + values,
      header + "ORIGIN -1 2 3.5 on line 8, after POINT_DATA 8" + amongGrid },
    { "SPACING after CELL_DATA",
      ascii + "CELL_DATA 1\nSPACING 2 2 2\nPOINT_DATA 8\n" + array + values,
      header +
        "SPACING 2 2 2 on line 8, after CELL_DATA 1: the grid is given before the cell data, and VTK's reader stops "
        "on a line of the grid among them" },
    { "DIMENSIONS again after POINT_DATA",
      ascii + "POINT_DATA 8\nDIMENSIONS 2 2 2\n" + array + values,
      header + "DIMENSIONS 2 2 2 on line 8, after POINT_DATA 8" + amongGrid },
    { "vtk output before POINT_DATA",
      ascii + "vtk output\nPOINT_DATA 8\n" + array + values,
      header + "vtk output on line 7: \"vtk" + noWord },
    { "vtk output right after DATASET",
      top + "ASCII\nDATASET STRUCTURED_POINTS\nvtk output\nDIMENSIONS 2 2 2\nSPACING 1 1 1\nPOINT_DATA 8\n" + array +
        values,
      header + "vtk output on line 5: \"vtk" + noWord },
    { "vtk output right after POINT_DATA",
      ascii + "POINT_DATA 8\nvtk output\n" + array + values,
      header + "vtk output on line 8, after POINT_DATA 8: \"vtk" + noData("point") },
    { "METADATA right after POINT_DATA",
      ascii + "POINT_DATA 8\n\t\nMETADATA\n" + array + values,
      header + "METADATA on line 9, after POINT_DATA 8: \"METADATA" + noData("point") },
    { "vtk output right after CELL_DATA",
      ascii + "CELL_DATA 1\nvtk output\nPOINT_DATA 8\n" + array + values,
      header + "vtk output on line 8, after CELL_DATA 1: \"vtk" + noData("cell") },
    { "ORIGIN after more blanks than a header line may hold",
      ascii + "POINT_DATA 8\n" + array + values + std::string(70000, '\t') + "\nORIGIN -1 2 3.5\n",
      "The VTK file <file> holds more than 65536 blank characters after the values of its point data, more than "
      "this workstation looks through for what follows them" },
    { "SCALARS without POINT_DATA", ascii + array + values, header + "SCALARS s float on line 7: \"SCALARS" + noWord },

    { "a second POINT_DATA after the values",
      ascii + "POINT_DATA 8\n" + array + values + "POINT_DATA 8\n" + array + values,
      after + "POINT_DATA 8" + second },
    { "a second POINT_DATA after binary values",
      binary + "POINT_DATA 8\n" + array + bigEndian + "\nPOINT_DATA 8\n",
      after + "POINT_DATA 8" + second },
    { "ORIGIN after the values",
      ascii + "POINT_DATA 8\n" + array + values + "\nORIGIN -1 2 3.5\n",
      after + "ORIGIN -1 2 3.5 after the values of its point data" + amongGrid },
    { "a value word longer than a header line",
      ascii + "POINT_DATA 8\n" + array + "1 " + std::string(70000, '2') + " 3 4 5 6 7 8\n",
      "The voxel data of <file> hold a value of more than 65536 characters at voxel (1, 0, 0)" },
    // VTK reads these: blanks, the keywords by what they begin with, arrays after the values, cell data
    // after them and point data again after the cell data.
    { "cell data whose components are named in part (METADATA)",
      ascii +
        "CELL_DATA 1\nSCALARS c float 2\nLOOKUP_TABLE default\n1 2\nMETADATA\nCOMPONENT_NAMES\nx\n\n\nPOINT_DATA 8\n" +
        array + values,
      "" },
    { "field data after DIMENSIONS",
      ascii + "FIELD FieldData 1\nnote 1 1 double\n0.5\nPOINT_DATA 8\n" + array + values,
      "" },
    { "normals named for the grid",
      ascii + "POINT_DATA 8\nNORMALS spacing_n float\n" + values + values + values + array + values,
      "" },
    { "normals right after POINT_DATA",
      ascii + "POINT_DATA 8\nNORMALS n float\n" + values + values + values + array + values,
      "" },
    { "a line of blanks and SPACINGS",
      ascii + "   \t\nSPACINGS 1 1 1\nPOINT_DATA 8\n" + array + values + "VECTORS v float\n" + values + values + values,
      "" },
    { "cell data after the values, then point data again",
      binary + "POINT_DATA 8\n" + array + bigEndian + "\nCELL_DATA 1\n" + array + std::string(4, '\0') +
        "\nPOINT_DATA 8\n" + "SCALARS t float\nLOOKUP_TABLE default\n" + bigEndian + "\n",
      "" },
  };
  const kelvix::ScalarFormatReader vtkRow = kelvix::ScalarFormatReaderOfRow(8);
  const std::string                file = dir / "image.vtk";
  // Whether VTK's own reader reports an error on the file, and the sum of the scalars it gives.
  const auto readByVTK = [&] {
    vtkNew<vtkStructuredPointsReader> reader;
    vtkNew<vtkCallbackCommand>        reported;
    bool                              error = false;
    reported->SetClientData(&error);
    reported->SetCallback([](vtkObject *, unsigned long, void * error, void *) { *static_cast<bool *>(error) = true; });
    reader->AddObserver(vtkCommand::ErrorEvent, reported);
    vtkNew<vtkCallbackCommand> warned; // and its warnings are not printed
    reader->AddObserver(vtkCommand::WarningEvent, warned);
    reader->SetFileName(file.c_str());
    reader->Update();
    vtkDataArray * scalars = reader->GetOutput()->GetPointData()->GetScalars();
    double         sum = 0;
    for (vtkIdType k = 0; scalars && k < scalars->GetNumberOfTuples(); ++k)
      sum += scalars->GetComponent(k, 0);
    return std::make_pair(error, sum);
  };
  for (const auto & c : cases)
  {
    SCOPED_TRACE(c.what);
    WriteFile(file, c.text);
    std::string says = c.says;
    if (!says.empty())
      says.replace(says.find("<file>"), 6, file);
    const auto [vtkReports, vtkSum] = readByVTK();
    EXPECT_EQ(vtkReports, !says.empty() && c.vtkStops);
    const auto sum = [](const auto & image) {
      return std::accumulate(image->GetBufferPointer(),
                             image->GetBufferPointer() + image->GetLargestPossibleRegion().GetNumberOfPixels(),
                             0.0);
    };
    EXPECT_EQ(ExceptionText([&] {
                const auto image = kelvix::ReadImage<ScalarImageType>(file, vtkRow.io, 1, nullptr, vtkRow.formatName);
                EXPECT_EQ(sum(image), vtkSum);
                EXPECT_EQ(vtkSum, 36.0);
              }),
              says);
    EXPECT_EQ(
      ExceptionText([&] { EXPECT_EQ(sum(kelvix::ReadImage<OverlayImageType>(file, nullptr, 1, nullptr)), 36.0); }),
      says);
  }
}

// VTK's legacy writer stores an 8-bit volume in an ASCII file as COLOR_SCALARS, each value divided by
// 255, and VTK's reader makes them the 8-bit values again; the toolkit's plug-in would hand out the
// fractions (0 to 0.063 for values up to 16), which label roads refuse as no labels. Such files read as
// VTK reads them on "Open Scalar", "Load ROIs" and the colour road, in both encodings and the versions
// the writer writes; a value that makes no 8-bit value, or a word, is refused naming the voxel.
TEST(ImageFiles, ColourScalarsOfVTKsWriterReadAsVTKReadsThemOnEveryRoad)
{
  ScratchDir dir;
  const auto volume = [](int components) {
    vtkSmartPointer<vtkImageData> image = vtkSmartPointer<vtkImageData>::New();
    image->SetDimensions(4, 3, 2);
    image->SetSpacing(1.0, 2.0, 3.0);
    image->AllocateScalars(VTK_UNSIGNED_CHAR, components);
    auto *              values = static_cast<unsigned char *>(image->GetScalarPointer());
    const unsigned char some[] = { 0, 1, 16, 33, 127, 128, 200, 254, 255, 3, 5, 7 };
    for (int k = 0; k < 24 * components; ++k)
      values[k] = some[(k * 5) % 12];
    return image;
  };
  const auto write = [&](vtkImageData * image, const std::string & file, bool binary, int version) {
    vtkNew<vtkStructuredPointsWriter> writer;
    writer->SetInputData(image);
    writer->SetFileName(file.c_str());
    binary ? writer->SetFileTypeToBinary() : writer->SetFileTypeToASCII();
    writer->SetFileVersion(version);
    ASSERT_EQ(writer->Write(), 1);
  };
  // What VTK's own reader makes of the file.
  const auto readByVTK = [](const std::string & file) {
    vtkNew<vtkStructuredPointsReader> reader;
    reader->SetFileName(file.c_str());
    reader->Update();
    vtkDataArray *      scalars = reader->GetOutput()->GetPointData()->GetScalars();
    std::vector<double> values;
    for (vtkIdType k = 0; scalars && k < scalars->GetNumberOfValues(); ++k)
      values.push_back(scalars->GetVariantValue(k).ToDouble());
    return values;
  };
  const kelvix::ScalarFormatReader vtkRow = kelvix::ScalarFormatReaderOfRow(8);
  for (const bool binary : { false, true })
    for (const int version : { 42, 51 })
    {
      SCOPED_TRACE(std::string(binary ? "binary " : "ASCII ") + std::to_string(version));
      const std::string grey = dir / "grey.vtk", colour = dir / "colour.vtk";
      const auto        written = volume(1);
      write(written, grey, binary, version);
      write(volume(3), colour, binary, version);
      ASSERT_NE(ReadFile(grey).find("COLOR_SCALARS"), std::string::npos);
      const std::vector<double> expected = readByVTK(grey);
      ASSERT_EQ(expected.size(), 24u);
      for (std::size_t k = 0; k < 24; ++k)
        ASSERT_EQ(expected[k], static_cast<unsigned char *>(written->GetScalarPointer())[k]) << k;

      const auto scalar = kelvix::ReadImage<ScalarImageType>(grey, vtkRow.io, 1, nullptr, vtkRow.formatName);
      const auto labels = kelvix::ReadImage<OverlayImageType>(grey, nullptr, 1, nullptr);
      EXPECT_EQ(std::vector<double>(scalar->GetBufferPointer(), scalar->GetBufferPointer() + 24), expected);
      EXPECT_EQ(std::vector<double>(labels->GetBufferPointer(), labels->GetBufferPointer() + 24), expected);
      EXPECT_EQ(scalar->GetSpacing()[2], 3.0);
      const std::vector<double> rgb = readByVTK(colour);
      const auto                read = kelvix::ReadImage<ColorImageType>(colour, nullptr, 1, nullptr);
      ASSERT_EQ(read->GetBufferedRegion().GetNumberOfPixels(), 24u);
      for (std::size_t k = 0; k < 72; ++k)
        ASSERT_EQ(read->GetBufferPointer()[k / 3][k % 3], rgb[k]) << k;
    }

  // Values written by hand: an ASCII file's values are fractions of 255, one a voxel.
  const std::string header = "# vtk DataFile Version 4.2\ncolours\nASCII\nDATASET STRUCTURED_POINTS\nDIMENSIONS 2 2 1\n"
                             "SPACING 1 1 1\nORIGIN 0 0 0\nPOINT_DATA 4\nCOLOR_SCALARS c 1\n";
  const struct
  {
    const char * values;
    std::string  says; // after "Cannot read <file>: its COLOR_SCALARS hold "
  } damaged[] = {
    { "0 0.5 2 1\n", "2 at voxel (0, 1, 0), outside the 0 to 1 of colour values" },
    { "0 -0.5 1 1\n", "-0.5 at voxel (1, 0, 0), outside the 0 to 1 of colour values" },
    { "0 0.5 1 nan\n", "\"nan\" at voxel (1, 1, 0), which is not a number" },
  };
  for (const auto & d : damaged)
    for (const bool labels : { false, true })
    {
      SCOPED_TRACE(d.values);
      const std::string file = dir / "damaged.vtk";
      WriteFile(file, header + d.values);
      const std::string failure = ExceptionText([&] {
        labels ? (void)kelvix::ReadImage<OverlayImageType>(file, nullptr, 1, nullptr)
               : (void)kelvix::ReadImage<ScalarImageType>(file, vtkRow.io, 1, nullptr, vtkRow.formatName);
      });
      EXPECT_EQ(failure, "Cannot read " + file + ": its COLOR_SCALARS hold " + d.says);
    }
}

// VTK's writer stores a volume of four 8-bit channels (RGBA) as four-component colour scalars, in either
// encoding. "Open Scalar" reads each voxel's luminance weighted by its alpha over 255 (an opaque voxel as
// its luminance, where the toolkit's conversion gave 255 times it), "Color" its colour, and "Load ROIs"
// takes opaque grey voxels as their labels and refuses any other voxel naming the grey value it makes.
TEST(ImageFiles, FourChannelColourScalarsReadAsTheirGreyWeightedByAlphaOnEveryRoad)
{
  ScratchDir dir;
  // 4 x 3 x 2 voxels: grey 5 + 6k, opaque, or the colour (5 + 6k, 6 + 6k, 2) at alpha 128.
  const auto volume = [](bool opaqueGrey) {
    vtkSmartPointer<vtkImageData> image = vtkSmartPointer<vtkImageData>::New();
    image->SetDimensions(4, 3, 2);
    image->AllocateScalars(VTK_UNSIGNED_CHAR, 4);
    auto * rgba = static_cast<unsigned char *>(image->GetScalarPointer());
    for (int k = 0; k < 24; ++k, rgba += 4)
    {
      rgba[0] = static_cast<unsigned char>(5 + 6 * k);
      rgba[1] = static_cast<unsigned char>(opaqueGrey ? rgba[0] : rgba[0] + 1);
      rgba[2] = opaqueGrey ? rgba[0] : 2;
      rgba[3] = opaqueGrey ? 255 : 128;
    }
    return image;
  };
  const kelvix::ScalarFormatReader vtkRow = kelvix::ScalarFormatReaderOfRow(8);
  for (const bool binary : { false, true })
    for (const bool opaqueGrey : { true, false })
    {
      SCOPED_TRACE(std::string(binary ? "binary, " : "ASCII, ") +
                   (opaqueGrey ? "opaque grey" : "colours at alpha 128"));
      const std::string                 file = dir / "rgba.vtk";
      vtkNew<vtkStructuredPointsWriter> writer;
      const auto                        written = volume(opaqueGrey);
      writer->SetInputData(written);
      writer->SetFileName(file.c_str());
      binary ? writer->SetFileTypeToBinary() : writer->SetFileTypeToASCII();
      ASSERT_EQ(writer->Write(), 1);
      ASSERT_NE(ReadFile(file).find("COLOR_SCALARS"), std::string::npos);

      const auto scalar = kelvix::ReadImage<ScalarImageType>(file, vtkRow.io, 1, nullptr, vtkRow.formatName);
      const auto colour = kelvix::ReadImage<ColorImageType>(file, nullptr, 1, nullptr);
      ASSERT_EQ(scalar->GetBufferedRegion().GetNumberOfPixels(), 24u);
      ASSERT_EQ(colour->GetBufferedRegion().GetNumberOfPixels(), 24u);
      const auto *        rgba = static_cast<const unsigned char *>(written->GetScalarPointer());
      std::vector<double> greys;
      int                 greyDiffers = 0, colourDiffers = 0;
      for (int k = 0; k < 24; ++k, rgba += 4)
      {
        const double luminance = (2125.0 * rgba[0] + 7154.0 * rgba[1] + 721.0 * rgba[2]) / 10000;
        greys.push_back(opaqueGrey ? rgba[0] : luminance * 128 / 255);
        greyDiffers += scalar->GetBufferPointer()[k] != static_cast<float>(greys.back());
        for (int c = 0; c < 3; ++c)
          colourDiffers += colour->GetBufferPointer()[k][c] != rgba[c];
      }
      EXPECT_EQ(greyDiffers, 0) << "the first voxel reads " << scalar->GetBufferPointer()[0] << " for " << greys[0];
      EXPECT_EQ(colourDiffers, 0);
      const std::string labelsFailure =
        ExceptionText([&] { kelvix::ReadImage<OverlayImageType>(file, nullptr, 1, nullptr); });
      if (opaqueGrey)
      {
        ASSERT_EQ(labelsFailure, "");
        const auto labels = kelvix::ReadImage<OverlayImageType>(file, nullptr, 1, nullptr);
        EXPECT_EQ(std::vector<double>(labels->GetBufferPointer(), labels->GetBufferPointer() + 24), greys);
      }
      else
        EXPECT_EQ(labelsFailure,
                  file + " holds 4 channels a voxel, whose grey value at voxel (0, 0, 0) is 2.760332549019608, which "
                         "is no label: labels are whole numbers from 0 to 255");
    }
}

// A Kretz VOL file that its plug-in refuses has no plug-in at all, so the registry's refusal said "is not
// a Kretz VOL file, or it is damaged" and no more: it names the item and what is wrong with it, on the
// VOL row of "Open Scalar", on "Load ROIs" by the name, and on the roads that ask the registry by the
// file's first bytes (the DTI panel's label files).
TEST(ImageFiles, AKretzVOLFileItsPlugInRefusesIsRefusedNamingTheItemAndWhatIsWrong)
{
  ScratchDir dir;
  using kelvixtest::VolBuilder;
  const auto volume = [](VolBuilder vol) { return vol.Volume(0, 2, 1, 1, 0.5, "ab").End().bytes; };
  const struct
  {
    const char * what;
    std::string  bytes;
    std::string  says; // after "<file> is "
  } cases[] = {
    { "a file-type item of 0 bytes",
      volume(VolBuilder().Item(0x0001, 0x0100, "")),
      "a damaged Kretz VOL file: the file-type item holds 0 bytes, too few for its 4-byte value" },
    { "a file-type item of 1 byte",
      volume(VolBuilder().Item(0x0001, 0x0100, "\x01")),
      "a damaged Kretz VOL file: the file-type item holds 1 byte, too few for its 4-byte value" },
    { "a file-type item of 3 bytes",
      volume(VolBuilder().Item(0x0001, 0x0100, std::string("\x01\0\0", 3))),
      "a damaged Kretz VOL file: the file-type item holds 3 bytes, too few for its 4-byte value" },
    { "a file type of no Cartesian volume",
      volume(VolBuilder().Type(16)),
      "a damaged Kretz VOL file: its file-type item gives 16, which names no Cartesian volume (none of its lowest "
      "four bits is set)" },
    { "no file-type item",
      volume(VolBuilder()),
      "a damaged Kretz VOL file: it holds no file-type item before its end item" },
    { "a compressed volume",
      volume(VolBuilder().Type(1).Item(0x0002, 0x1000, "zz")),
      "a damaged Kretz VOL file: its volume is compressed, which this workstation does not read" },
    { "an item list cut short",
      volume(VolBuilder().Type(1)).substr(0, 40),
      "a damaged Kretz VOL file: its item list ends inside an item, or before its end item (the file is cut short)" },
  };
  const kelvix::ScalarFormatReader volRow = kelvix::ScalarFormatReaderOfRow(2);
  for (const auto & c : cases)
  {
    SCOPED_TRACE(c.what);
    const std::string file = dir / "scan.vol";
    WriteFile(file, c.bytes);
    const std::string says = file + " is " + c.says;
    EXPECT_EQ(
      ExceptionText([&] { kelvix::ReadImage<ScalarImageType>(file, volRow.io, 1, nullptr, volRow.formatName); }), says);
    EXPECT_EQ(
      ExceptionText([&] { kelvix::ReadImage<OverlayImageType>(file, volRow.io, 1, nullptr, volRow.formatName); }),
      says);
    EXPECT_EQ(ExceptionText([&] { kelvix::ReadImage<OverlayImageType>(file, nullptr, 1, nullptr); }), says);
  }
  // A file without the identifier is named as no VOL file where the road expects one.
  WriteFile(dir / "scan.vol", "KRETZFILE 2.0   " + volume(VolBuilder().Type(1)).substr(16));
  EXPECT_EQ(ExceptionText(
              [&] { kelvix::ReadImage<ScalarImageType>(dir / "scan.vol", volRow.io, 1, nullptr, volRow.formatName); }),
            dir / "scan.vol" +
              " is not a Kretz VOL file, or it is damaged: it does not begin with the Kretz identifier "
              "\"KRETZFILE 1.0\"");
  // The sound file reads.
  WriteFile(dir / "scan.vol", volume(VolBuilder().Type(1)));
  EXPECT_EQ(kelvix::ReadImage<ScalarImageType>(dir / "scan.vol", volRow.io, 1, nullptr, volRow.formatName)
              ->GetPixel({ { 1, 0, 0 } }),
            static_cast<float>('b'));
}

// libpng ends the program on a damaged chunk before the image data unless its reader takes the error,
// which the toolkit's plug-in does not do when it reads the header: the PNG road and the registry's
// (any name, the VTK row's among them) refuse such a file naming the chunk instead.
TEST(ImageFiles, APNGFileWithADamagedHeaderChunkIsRefusedNotFatal)
{
  ScratchDir dir;
  using Slice = itk::Image<unsigned char, 2>;
  auto slice = Slice::New();
  slice->SetRegions(Slice::SizeType{ { 8, 6 } });
  slice->Allocate(true);
  WriteVolume<Slice>(slice, dir / "whole.png", itk::PNGImageIO::New());
  std::string bytes = ReadFile(dir / "whole.png");
  bytes[29] = static_cast<char>(bytes[29] ^ 0xFF); // the first byte of the IHDR chunk's CRC
  for (const char * name : { "damaged.png", "damaged.vtk" })
  {
    SCOPED_TRACE(name);
    WriteFile(dir / name, bytes);
    EXPECT_EQ(ExceptionText([&] { kelvix::ReadImage<ScalarImageType>(dir / name, nullptr, 1, nullptr); }),
              dir / name + " is a damaged PNG file: its IHDR chunk fails its CRC check");
  }
  EXPECT_EQ(
    ExceptionText([&] { kelvix::ReadImage<ScalarImageType>(dir / "damaged.png", itk::PNGImageIO::New(), 1, nullptr); }),
    dir / "damaged.png" + " is a damaged PNG file: its IHDR chunk fails its CRC check");
  EXPECT_EQ(
    kelvix::ReadImage<ScalarImageType>(dir / "whole.png", nullptr, 1, nullptr)->GetLargestPossibleRegion().GetSize(),
    (itk::Size<3>{ { 8, 6, 1 } }));
}

namespace
{
// One voxel type of label files: a file of twelve labels in that type, read back as they stand, and a
// file of that type with a value that is no label, refused naming that value and its voxel.
struct LabelType
{
  const char *               element;
  std::vector<unsigned char> labels;
  std::string                labelBytes;
  std::string                otherBytes;
  std::string                value;
  std::string                voxel;
};

// The twelve labels of every type that holds them; signed bytes stop at 127.
const std::initializer_list<double> kLabels = { 0, 1, 2, 31, 32, 33, 100, 127, 128, 200, 126, 255 };
const std::initializer_list<double> kCharLabels = { 0, 1, 2, 31, 32, 33, 100, 127, 3, 4, 126, 5 };

template<typename T>
LabelType
Labels(const char * element, std::initializer_list<double> other, const char * value, const char * voxel)
{
  const auto labels = std::is_same_v<T, std::int8_t> ? kCharLabels : kLabels;
  return { element,
           std::vector<unsigned char>(labels.begin(), labels.end()),
           kelvixtest::ValueBytes<T>(labels),
           kelvixtest::ValueBytes<T>(other),
           value,
           voxel };
}
} // namespace

// The toolkit's conversion into 8-bit labels keeps the low 8 bits of a wider integer and drops the
// fraction of a float (300 becomes 44, -1 255, 1.7 1), and a float beyond 8 bits is undefined: a label
// file of any voxel type is taken only when all its values are labels.
TEST(ImageFiles, LabelsOfEveryVoxelTypeAreTakenAsTheFileHoldsThemOrRefusedNamingTheFirstOtherValue)
{
  ScratchDir      dir;
  const double    nan = std::nan("");
  const double    inf = std::numeric_limits<double>::infinity();
  const LabelType types[] = {
    Labels<std::uint8_t>("MET_UCHAR", { 0, 255, 7, 8, 9, 10 }, "", ""), // every value is a label
    Labels<std::int8_t>("MET_CHAR", { 0, 1, -1, 2, -128, 3 }, "-1", "(2, 0, 0)"),
    Labels<std::uint16_t>("MET_USHORT", { 0, 255, 7, 256, 9, 10 }, "256", "(0, 1, 0)"),
    Labels<std::int16_t>("MET_SHORT", { 0, 1, 2, 33, 300, -1 }, "300", "(1, 1, 0)"),
    Labels<std::uint32_t>("MET_UINT", { 4294967295.0, 1, 2, 3, 4, 5 }, "4294967295", "(0, 0, 0)"),
    Labels<std::int32_t>("MET_INT", { 1, 2, 3, 4, 5, -2147483648.0 }, "-2147483648", "(2, 1, 0)"),
    Labels<std::int64_t>("MET_LONG_LONG", { 1, 1099511627776.0, 3, 4, 5, 6 }, "1099511627776", "(1, 0, 0)"),
    Labels<std::uint64_t>("MET_ULONG_LONG", { 1, 2, 3, 4, 5, 70000 }, "70000", "(2, 1, 0)"),
    Labels<float>("MET_FLOAT", { 0, 1, 31, 32.9, 1.7, 2 }, "32.9", "(0, 1, 0)"),
    Labels<float>("MET_FLOAT", { 0, 1, 255.5, 3, 4, 5 }, "255.5", "(2, 0, 0)"),
    Labels<float>("MET_FLOAT", { 0, -0.25, 2, 3, 4, 5 }, "-0.25", "(1, 0, 0)"),
    Labels<float>("MET_FLOAT", { 0, 1, 2, nan, 4, 5 }, "nan", "(0, 1, 0)"),
    Labels<double>("MET_DOUBLE", { 0, 1, 2, 3, 0.1, 5 }, "0.1", "(1, 1, 0)"),
    Labels<double>("MET_DOUBLE", { 0, 1, 2, 3, 4, -inf }, "-inf", "(2, 1, 0)"),
  };
  for (const LabelType & t : types)
  {
    SCOPED_TRACE(t.element + (" " + t.value));
    const std::string good = dir / "labels.mha";
    kelvixtest::WriteMetaImage(
      good, t.element, { 3, 2, 2 }, t.labelBytes, "", "ElementSpacing = 2 3 4\nOffset = 1 2 3\n");
    const auto labels = kelvix::ReadImage<OverlayImageType>(good, nullptr, 1, nullptr);
    ASSERT_EQ(labels->GetLargestPossibleRegion().GetSize(), (itk::Size<3>{ { 3, 2, 2 } }));
    EXPECT_EQ(labels->GetSpacing()[2], 4.0);
    EXPECT_EQ(labels->GetOrigin()[1], 2.0);
    EXPECT_EQ(std::vector<unsigned char>(labels->GetBufferPointer(), labels->GetBufferPointer() + 12), t.labels);

    const std::string other = dir / "other.mha";
    kelvixtest::WriteMetaImage(other, t.element, { 3, 2, 1 }, t.otherBytes);
    const std::string failure = ExceptionText([&] { kelvix::ReadImage<OverlayImageType>(other, nullptr, 1, nullptr); });
    EXPECT_EQ(failure, t.value.empty() ? "" : kelvixtest::NoLabel(other, t.value, t.voxel));
  }
}

// NRRD data are measured against the header before the toolkit's plug-in allocates the whole volume:
// raw data exactly, attached or in their own file after its skips; gzip data by what they inflate to;
// text data against the most their bytes can give.
TEST(ImageFiles, NrrdDataShorterThanTheHeaderDeclaresAreRefusedBeforeReading)
{
  ScratchDir        dir;
  const std::string small = "NRRD0004\ntype: float\ndimension: 3\nsizes: 4 4 4\nendian: little\n";
  WriteFile(dir / "huge.nrrd",
            "NRRD0004\ntype: float\ndimension: 3\nsizes: 65536 65536 65537\nencoding: raw\nendian: little\n\n" +
              std::string(16384, '\0'));
  WriteFile(dir / "short.nrrd", small + "encoding: raw\n\n" + std::string(255, '\0'));
  WriteFile(dir / "whole.nrrd", small + "encoding: raw\n\n" + std::string(256, '\0'));
  WriteFile(dir / "short.nhdr", small + "encoding: raw\nbyte skip: 10\ndata file: short.data\n");
  WriteFile(dir / "short.data", std::string(10 + 255, '\0'));
  WriteFile(dir / "skipped.nhdr", small + "encoding: raw\nbyte skip: 10\ndata file: skipped.data\n");
  WriteFile(dir / "skipped.data", std::string(10 + 256, '\0'));
  WriteFile(dir / "packed.nrrd",
            "NRRD0004\ntype: float\ndimension: 3\nsizes: 1024 1024 64\nencoding: gzip\nendian: little\n\n\x1f\x8b" +
              std::string(98, 'x'));
  WriteFile(dir / "text.nrrd", small + "encoding: ascii\n\n1 2 3\n");
  // 80000 bytes that deflate cannot shrink, under a header declaring 256^3 floats: more compressed
  // bytes than the most-deflate-gives bound needs. The check must find them short without allocating
  // the 64 MiB declared.
  std::mt19937 random(7);
  std::string  noise(80000, '\0');
  for (char & c : noise)
    c = static_cast<char>(random());
  const std::string deflated = Gzip(noise);
  WriteFile(dir / "deflated.nrrd",
            "NRRD0004\ntype: float\ndimension: 3\nsizes: 256 256 256\nencoding: gzip\nendian: little\n\n" + deflated);
  std::string values;
  for (int k = 0; k < 64; ++k)
    values += std::string(3, static_cast<char>(k)) + '\x41';
  WriteFile(dir / "members.nrrd",
            small + "encoding: gzip\n\n" + Gzip(values.substr(0, 100)) + Gzip(values.substr(100)));
  const std::string skipped = Gzip(std::string(10, 's') + values.substr(0, 200));
  WriteFile(dir / "skipped.nrrd", small + "encoding: gzip\nbyte skip: 10\n\n" + skipped);
  const std::string whole = Gzip(values);
  WriteFile(dir / "cut.nrrd", small + "encoding: gzip\n\n" + whole.substr(0, whole.size() / 2));

  WriteFile(dir / "hex.nrrd", small + "encoding: hex\n\n" + std::string(100, 'a'));
  const struct
  {
    std::string file;
    std::string refusal; // empty: the check lets the file through
  } cases[] = {
    { "huge.nrrd", " are shorter than its header declares (16384 of 1125917086711808 bytes)" },
    { "short.nrrd", " are shorter than its header declares (255 of 256 bytes)" },
    { "whole.nrrd", "" },
    { "short.nhdr",
      "The voxel data of " + dir / "short.data" + " are shorter than its header declares (255 of 256 bytes)" },
    { "skipped.nhdr", "" },
    { "packed.nrrd", "(its 100 compressed bytes hold at most 103200 of the 268435456 bytes declared)" },
    { "text.nrrd", "(its 6 characters hold at most 3 of the 64 values declared)" },
    { "deflated.nrrd",
      " are shorter than its header declares (its " + std::to_string(deflated.size()) +
        " compressed bytes hold 80000 of the 67108864 bytes declared)" },
    { "members.nrrd", "" }, // two gzip members, read on as one stream
    // The byte skip is taken from the inflated data.
    { "skipped.nrrd",
      "(its " + std::to_string(skipped.size()) + " compressed bytes hold 200 of the 256 bytes declared)" },
    { "cut.nrrd",
      " are shorter than its header declares (its " + std::to_string(whole.size() / 2) + " compressed bytes hold " },
    { "hex.nrrd", "(its 100 characters hold at most 50 of the 256 bytes declared)" },
  };
  for (const auto & c : cases)
  {
    SCOPED_TRACE(c.file);
    const std::string failure =
      ExceptionText([&] { kelvix::CheckImageFile(dir / c.file, itk::NrrdImageIO::New(), true); });
    if (c.refusal.empty())
      EXPECT_EQ(failure, "");
    else
      EXPECT_NE(failure.find(c.refusal), std::string::npos) << failure;
  }
  // The scalar road refuses the huge file by its length, not by a failed allocation.
  EXPECT_EQ(ExceptionText([&] {
              kelvix::ReadImage<ScalarImageType>(dir / "huge.nrrd", itk::NrrdImageIO::New(), 1, nullptr);
            }).rfind("The voxel data of " + dir / "huge.nrrd" + " are shorter than its header declares", 0),
            0u);
}

// A data file beside its header that is a folder opens like a file, and its size would pass for the
// data's; a pipe blocks the reader that opens it for good (Teem opens a NRRD file's data files while
// it reads the header, the NIfTI library looks for a header's .img by opening it). Every road names
// such a file before anything opens it, whichever way the header names it.
TEST(ImageFiles, ADataFileThatIsNoRegularFileIsNamedBeforeAnythingOpensIt)
{
  ScratchDir        dir;
  const std::string nrrd = "NRRD0004\ntype: float\ndimension: 3\nsizes: 4 4 4\nendian: little\nencoding: raw\n";
  std::string       dwi = "NRRD0005\ntype: float\ndimension: 4\nsizes: 2 1 1 7\nkinds: space space space list\n"
                          "endian: little\nencoding: raw\nDWMRI_b-value:=1000\nDWMRI_gradient_0000:= 0 0 0\n";
  for (int k = 1; k < 7; ++k)
    dwi += "DWMRI_gradient_000" + std::to_string(k) + ":= " + (k % 2 ? "1 0 0\n" : "0 1 0\n");
  WriteFile(dir / "slice0.raw", std::string(128, '\0'));
  const kelvixtest::PipeRelease pipe(dir / "pipe");
  fs::create_directory(dir / "folder");
  for (const std::string kind : { "pipe", "folder" })
  {
    SCOPED_TRACE(kind);
    WriteFile(dir / "scan.nhdr", nrrd + "data file: " + kind + "\n");
    WriteFile(dir / "slices.nhdr", nrrd + "data file: slice%d.raw 0 1 1 3\n");
    WriteFile(dir / "listed.nhdr", nrrd + "data file: LIST 3\nslice0.raw\n" + kind + "\n");
    WriteFile(dir / "dwi.nhdr", dwi + "data file: " + kind + "\n");
    WriteFile(dir / "scan.mhd",
              "ObjectType = Image\nNDims = 3\nDimSize = 4 4 4\nElementType = MET_FLOAT\nElementDataFile = " + kind +
                "\n");
    WriteVolume<ScalarImageType>(Ramp({ { 4, 4, 4 } }), dir / (kind + "-x.hdr"), itk::NiftiImageIO::New());
    fs::remove(dir / (kind + "-x.img"));
    fs::create_symlink(dir / kind, dir / (kind + "-x.img"));
    fs::remove(dir / "slice1.raw");
    fs::create_symlink(dir / kind, dir / "slice1.raw");
    const struct
    {
      std::string                                header, data;
      std::function<itk::ImageIOBase::Pointer()> io;
    } cases[] = {
      { "scan.nhdr", kind, [] { return itk::NrrdImageIO::New(); } },
      { "slices.nhdr", "slice1.raw", [] { return itk::NrrdImageIO::New(); } },
      { "listed.nhdr", kind, [] { return itk::NrrdImageIO::New(); } },
      { "scan.mhd", kind, [] { return itk::MetaImageIO::New(); } },
      { kind + "-x.hdr", kind + "-x.img", [] { return itk::KelvixNiftiImageIO::New(); } },
    };
    const std::string a = kind == "pipe" ? "a pipe" : "a folder";
    for (const auto & c : cases)
      EXPECT_EQ(ExceptionText([&] { kelvix::ReadImage<ScalarImageType>(dir / c.header, c.io(), 1, nullptr); }),
                "The data file " + dir / c.data + " of " + dir / c.header + " is " + a + ", not a file");
    EXPECT_EQ(ExceptionText([&] { kelvix::ReadNrrdDWI(dir / "dwi.nhdr", 1, nullptr); }),
              "The data file " + dir / kind + " of " + dir / "dwi.nhdr" + " is " + a + ", not a file");
    fs::remove(dir / (kind + "-x.img"));
  }
  // The file itself, and data files the header names in ways Teem would follow into a block, an
  // overflow or a missing file.
  WriteFile(dir / "stdin.nhdr", nrrd + "data file: -\n");
  WriteFile(dir / "two.nhdr", nrrd + "data file: slice%d-%d.raw 0 1 1 3\n");
  WriteFile(dir / "string.nhdr", nrrd + "data file: slice%d-%s.raw 0 1 1 3\n");
  WriteFile(dir / "wide.nhdr", nrrd + "data file: slice%040d.raw 0 1 1 3\n");
  WriteFile(dir / "lost.nhdr", nrrd + "data file: slice%d.raw 0 3 1 3\n");
  // Teem takes the first "%" that is no "%%" for the number, here past the pattern, which has none.
  WriteFile(dir / "numberless.nhdr", nrrd + "data file: same%%.raw 0 1 1 3 %d\n");
  fs::remove(dir / "slice1.raw");
  WriteFile(dir / "slice1.raw", std::string(128, '\0'));
  const struct
  {
    std::string file, expected;
  } named[] = {
    { "pipe", dir / "pipe" + " is a pipe, not an image file" },
    { "stdin.nhdr",
      "The header of " + dir / "stdin.nhdr" + " names the standard input (\"-\") as its data file, not a file" },
    { "two.nhdr",
      "The header of " + dir / "two.nhdr" +
        " names its data files with the pattern \"slice%d-%d.raw\", which holds more than one number" },
    { "string.nhdr",
      "The header of " + dir / "string.nhdr" +
        " names its data files with the pattern \"slice%d-%s.raw\", which holds a % that stands for no number" },
    { "wide.nhdr",
      "The header of " + dir / "wide.nhdr" +
        " names its data files with the pattern \"slice%040d.raw\", whose number is wider than ten digits" },
    { "lost.nhdr", "The data file " + dir / "slice2.raw" + " of " + dir / "lost.nhdr" + " is missing" },
    { "numberless.nhdr", "The data file " + dir / "same%.raw" + " of " + dir / "numberless.nhdr" + " is missing" },
  };
  for (const auto & n : named)
    EXPECT_EQ(
      ExceptionText([&] { kelvix::ReadImage<ScalarImageType>(dir / n.file, itk::NrrdImageIO::New(), 1, nullptr); }),
      n.expected);
  // Sound data files in each form read.
  WriteFile(dir / "slices.nhdr", nrrd + "data file: slice%d.raw 0 1 1 3\n");
  WriteFile(dir / "listed.nhdr", nrrd + "data file: LIST 3\nslice0.raw\nslice1.raw\n");
  for (const char * file : { "slices.nhdr", "listed.nhdr" })
    EXPECT_EQ(kelvix::ReadImage<ScalarImageType>(dir / file, itk::NrrdImageIO::New(), 1, nullptr)
                ->GetBufferedRegion()
                .GetNumberOfPixels(),
              64u)
      << file;
}

// Gzip data are measured exactly before a volume is allocated for them: the length a gzip trailer
// gives is taken modulo 2^32 (an honest 4 MiB member passes for 1025 x 1024 x 1024 floats; an empty
// last member for 1024^3 floats), and the readers stop before any trailer, so neither tells whether
// the data are whole and sound. The scalar road reads such data in one pass that checks every
// member; the DWI road measures them all first.
TEST(ImageFiles, GzipNrrdDataAreMeasuredExactlyOnTheScalarAndDWIRoads)
{
  ScratchDir  dir;
  std::string values; // 64 floats, 0 to 63: 256 bytes
  for (int k = 0; k < 64; ++k)
  {
    const float v = static_cast<float>(k);
    values.append(reinterpret_cast<const char *>(&v), 4);
  }
  std::mt19937 random(3);
  auto         noise = [&](std::size_t n) {
    std::string bytes(n, '\0');
    for (char & c : bytes)
      c = static_cast<char>(random());
    return Gzip(bytes, 1);
  };
  auto flipped = [](std::string bytes, std::size_t at, char bits) {
    bytes[at] = static_cast<char>(bytes[at] ^ bits);
    return bytes;
  };
  const std::string whole = Gzip(values);
  const std::string honest = noise(4u << 20);
  const std::string first = noise(4200000);
  // The same number of bytes under both roads: a volume of floats, and a DWI set of eight channels.
  const struct
  {
    const char * name;
    std::string  data, scalarSizes, dwiSizes;
    std::string  problem; // empty: the file reads
  } cases[] = {
    { "two members and zeros after them",
      Gzip(values.substr(0, 100)) + Gzip(values.substr(100)) + std::string(16, '\0'),
      "4 4 4",
      "2 2 2 8",
      "" },
    { "an honest 4 MiB member under 4299161600 bytes",
      honest,
      "1025 1024 1024",
      "1025 512 256 8",
      "are shorter than its header declares (its " + std::to_string(honest.size()) +
        " compressed bytes hold 4194304 of the 4299161600 bytes declared)" },
    { "an empty member after 4.2 MB under 2^32 bytes",
      first + Gzip(""),
      "1024 1024 1024",
      "1024 1024 128 8",
      "are shorter than its header declares (its " + std::to_string(first.size() + Gzip("").size()) +
        " compressed bytes hold 4200000 of the 4294967296 bytes declared)" },
    { "a stored byte changed, the trailer right",
      flipped(Gzip(values, 0), 15 + 41, 0x10),
      "4 4 4",
      "2 2 2 8",
      "are damaged: in gzip member 1, its check sum does not match its bytes" },
    { "whole data under a wrong length",
      flipped(whole, whole.size() - 4, 0x01),
      "4 4 4",
      "2 2 2 8",
      "are damaged: in gzip member 1, the length its trailer gives is not the 256 bytes it inflates to" },
    { "no gzip data",
      values,
      "4 4 4",
      "2 2 2 8",
      "are not gzip data, although its header declares them compressed with gzip" },
  };
  std::string keys = "modality:=DWMRI\nDWMRI_b-value:=1000\nDWMRI_gradient_0000:= 0 0 0\n";
  for (int k = 1; k < 8; ++k)
    keys += "DWMRI_gradient_000" + std::to_string(k) + ":= " + (k % 2 ? "1 0 0\n" : "0 1 0\n");
  for (const auto & c : cases)
  {
    SCOPED_TRACE(c.name);
    const std::string scalar = dir / "scalar.nrrd", dwi = dir / "dwi.nrrd";
    WriteFile(scalar,
              "NRRD0004\ntype: float\ndimension: 3\nsizes: " + c.scalarSizes + "\nencoding: gzip\nendian: little\n\n" +
                c.data);
    WriteFile(dwi,
              "NRRD0005\ntype: float\ndimension: 4\nsizes: " + c.dwiSizes +
                "\nkinds: space space space list\nencoding: gzip\nendian: little\n" + keys + "\n" + c.data);
    if (c.problem.empty())
    {
      const auto volume = kelvix::ReadImage<ScalarImageType>(scalar, itk::NrrdImageIO::New(), 1, nullptr);
      EXPECT_EQ(volume->GetBufferPointer()[63], 63.0f);
      const auto set = kelvix::ReadNrrdDWI(dwi, 1, nullptr);
      EXPECT_EQ(set->GetPixel({ { 1, 1, 1 } })[7], 63.0f); // channel 7 of the last voxel
      continue;
    }
    // Damage found while the scalar road reads comes after "Cannot read <file>: ", and a refusal of the DWI
    // reader after "Not a DWI set: ".
    for (const std::string & file : { scalar, dwi })
    {
      const std::string refusal = ExceptionText([&] {
        if (file == scalar)
          kelvix::ReadImage<ScalarImageType>(file, itk::NrrdImageIO::New(), 1, nullptr);
        else
          kelvix::ReadNrrdDWI(file, 1, nullptr);
      });
      EXPECT_NE(refusal.find("The voxel data of " + file + " " + c.problem), std::string::npos) << refusal;
    }
  }

  // Gzip NRRD files as Teem's unu writes them read back on both roads.
  const std::string unu = kelvixtest::TeemProgram("unu");
  if (unu.empty())
    GTEST_SKIP() << "Teem's unu (Debian's teem-apps, see scripts/install-deps.sh) is not installed";
  WriteFile(dir / "values.raw", values);
  WriteFile(
    dir / "scalar.nhdr",
    "NRRD0005\ntype: float\ndimension: 3\nsizes: 4 4 4\nencoding: raw\nendian: little\ndata file: values.raw\n");
  WriteFile(dir / "dwi.nhdr",
            "NRRD0005\ntype: float\ndimension: 4\nsizes: 2 2 2 8\nkinds: space space space list\nencoding: raw\n"
            "endian: little\ndata file: values.raw\n" +
              keys);
  for (const char * name : { "scalar", "dwi" })
    ASSERT_TRUE(kelvixtest::Run(unu + " save -f nrrd -e gzip -i '" + dir / (std::string(name) + ".nhdr") + "' -o '" +
                                dir / (std::string(name) + "-teem.nrrd") + "'"))
      << name;
  EXPECT_EQ(kelvix::ReadImage<ScalarImageType>(dir / "scalar-teem.nrrd", itk::NrrdImageIO::New(), 1, nullptr)
              ->GetBufferPointer()[63],
            63.0f);
  EXPECT_EQ(kelvix::ReadNrrdDWI(dir / "dwi-teem.nrrd", 1, nullptr)->GetPixel({ { 1, 1, 1 } })[7], 63.0f);
}

TEST(ImageFiles, ReadVolumesLeaveNoPipelineBehindAndReportTheirProgress)
{
  ScratchDir dir;
  auto       ramp = Ramp({ { 6, 5, 4 } });
  kelvix::WriteImage<ScalarImageType>(ramp, dir / "ramp.mha");
  ProgressLog progress;
  const auto  one = kelvix::ReadImage<ScalarImageType>(dir / "ramp.mha", nullptr, 1, progress.command);
  const auto  three = kelvix::ReadImage<ScalarImageType>(dir / "ramp.mha", nullptr, 3, nullptr);
  EXPECT_EQ(one->GetSource(), nullptr);
  EXPECT_GT(progress.calls, 0);
  EXPECT_FLOAT_EQ(progress.last, 1.0f);
  ASSERT_EQ(one->GetLargestPossibleRegion().GetSize(), ramp->GetLargestPossibleRegion().GetSize());
  for (std::size_t k = 0; k < 120; ++k)
  {
    ASSERT_EQ(one->GetBufferPointer()[k], ramp->GetBufferPointer()[k]) << k;
    ASSERT_EQ(three->GetBufferPointer()[k], ramp->GetBufferPointer()[k]) << k;
  }
  EXPECT_EQ(ExceptionText([&] { kelvix::ReadImage<ScalarImageType>(dir / "missing.mha", nullptr, 1, nullptr); }),
            "File not found: " + dir / "missing.mha");
}

TEST(ImageFiles, RawVolumesAreReadFromTheEndOfTheFileInEitherByteOrder)
{
  using C = itk::IOComponentEnum;
  const std::vector<std::pair<int, C>> rows = { { 1, C::UCHAR }, { 2, C::CHAR },  { 3, C::USHORT },
                                                { 4, C::SHORT }, { 5, C::FLOAT }, { 6, C::DOUBLE } };
  for (const auto & [row, type] : rows)
    EXPECT_EQ(kelvix::RawComponentTypeOfRow(row), type) << row;
  EXPECT_FALSE(kelvix::RawComponentTypeOfRow(0));
  EXPECT_FALSE(kelvix::RawComponentTypeOfRow(7));

  ScratchDir  dir;
  std::string bytes = "any header";
  for (std::uint16_t v = 0; v < 24; ++v)
  {
    bytes += static_cast<char>(v & 0xff); // little endian
    bytes += static_cast<char>(v >> 8);
  }
  WriteFile(dir / "ramp.raw", bytes);
  kelvix::RawParameters raw;
  raw.dimensions[0] = 4.7; // fractions are dropped
  raw.dimensions[1] = 3;
  raw.dimensions[2] = 2;
  raw.spacing[0] = 0.5;
  raw.spacing[1] = -1; // not positive: 1
  raw.spacing[2] = 2;
  raw.componentType = C::USHORT;
  raw.byteOrderRow = 1;
  const auto little = kelvix::ReadImage<ScalarImageType>(dir / "ramp.raw", kelvix::MakeRawImageIO(raw), 1, nullptr);
  ASSERT_EQ(little->GetLargestPossibleRegion().GetSize(), (itk::Size<3>{ { 4, 3, 2 } }));
  EXPECT_EQ(little->GetPixel({ { 3, 2, 1 } }), 23.0f);
  EXPECT_EQ(little->GetSpacing()[0], 0.5);
  EXPECT_EQ(little->GetSpacing()[1], 1.0);
  raw.byteOrderRow = 2;
  const auto big = kelvix::ReadImage<ScalarImageType>(dir / "ramp.raw", kelvix::MakeRawImageIO(raw), 1, nullptr);
  EXPECT_EQ(big->GetPixel({ { 1, 0, 0 } }), 256.0f);

  // Dimensions of no volume, or past what 32 bits hold (4294967297 would wrap round to one slice).
  const std::pair<double, std::string> bad[] = { { 0, "0" },
                                                 { -1, "-1" },
                                                 { 0.5, "0.5" },
                                                 { 1e300, "1.0000000000000001e+300" },
                                                 { 4294967297.0, "4294967297" },
                                                 { std::nan(""), "nan" } };
  for (const auto & [value, typed] : bad)
  {
    SCOPED_TRACE(typed);
    kelvix::RawParameters wrong = raw;
    wrong.dimensions[2] = value;
    EXPECT_EQ(ExceptionText([&] { kelvix::MakeRawImageIO(wrong); }),
              "The raw volume's dimension z is " + typed +
                ": each dimension is a whole number of voxels from 1 to 2147483647");
  }
}

TEST(ImageFiles, OrientationCodesReorderTheVoxels)
{
  auto ramp = Ramp({ { 3, 4, 5 } });
  // The identity direction is RAI: RPI turns the second axis round.
  const auto rpi = kelvix::OrientImage(ramp, 2);
  ASSERT_EQ(rpi->GetLargestPossibleRegion().GetSize(), (itk::Size<3>{ { 3, 4, 5 } }));
  EXPECT_EQ(rpi->GetPixel({ { 1, 0, 2 } }), ramp->GetPixel({ { 1, 3, 2 } }));
  // AIL puts the second axis first, the third second and the first, turned round, last.
  const auto ail = kelvix::OrientImage(ramp, 0);
  ASSERT_EQ(ail->GetLargestPossibleRegion().GetSize(), (itk::Size<3>{ { 4, 5, 3 } }));
  EXPECT_EQ(ail->GetPixel({ { 1, 2, 0 } }), ramp->GetPixel({ { 2, 1, 2 } }));
}

TEST(ImageFiles, WrittenVolumesReadBackAndAWriterWithoutInputRaises)
{
  ScratchDir dir;
  auto       labels = Ramp<OverlayImageType>({ { 5, 4, 2 } });
  kelvix::WriteImage<OverlayImageType>(labels, dir / "labels.nrrd");
  const auto read = kelvix::ReadImage<OverlayImageType>(dir / "labels.nrrd", nullptr, 1, nullptr);
  EXPECT_EQ(read->GetPixel({ { 4, 3, 1 } }), labels->GetPixel({ { 4, 3, 1 } }));
  EXPECT_EQ(ExceptionText([&] { kelvix::WriteImage<OverlayImageType>(nullptr, dir / "none.nrrd"); }),
            "Cannot write " + dir / "none.nrrd" + ": there is no volume to write");
  EXPECT_EQ(ExceptionText([&] { kelvix::WriteImage<OverlayImageType>(labels, dir / "labels.unknown"); }),
            "Cannot write " + dir / "labels.unknown" +
              ": no image format this workstation writes takes the name \"labels.unknown\"");
  EXPECT_EQ(ExceptionText([&] {
              kelvix::WriteImage<OverlayImageType>(labels, dir / "no-folder/labels.nrrd");
            }).rfind("Cannot write " + dir / "no-folder/labels.nrrd" + ": ", 0),
            0u);
  EXPECT_FALSE(fs::exists(dir / "none.nrrd"));
}

TEST(ImageFiles, LabelsJoinTheOverlayOnlyWhenTheSizesMatch)
{
  auto overlay = OverlayImageType::New();
  auto shown = Ramp({ { 5, 4, 2 } });
  auto labels = Ramp<OverlayImageType>({ { 5, 4, 2 } });
  auto other = Ramp<OverlayImageType>({ { 4, 5, 2 } });
  EXPECT_FALSE(kelvix::CopyLabelsIntoOverlay(overlay, shown, other));
  EXPECT_EQ(overlay->GetBufferedRegion().GetNumberOfPixels(), 0u);
  ASSERT_TRUE(kelvix::CopyLabelsIntoOverlay(overlay, shown, labels));
  EXPECT_EQ(overlay->GetLargestPossibleRegion(), shown->GetLargestPossibleRegion());
  EXPECT_EQ(overlay->GetPixel({ { 4, 3, 1 } }), labels->GetPixel({ { 4, 3, 1 } }));
  EXPECT_FALSE(kelvix::CopyLabelsIntoOverlay(overlay, nullptr, labels));
}

TEST(ImageFiles, DescriptionGivesDirectionOriginAndRangeInSinglePrecision)
{
  auto image = Ramp({ { 2, 2, 2 } });
  image->FillBuffer(-3.0f);
  image->SetPixel({ { 1, 1, 1 } }, 7.25f);
  itk::Point<double, 3> origin;
  origin[0] = 1.5;
  origin[1] = -2;
  origin[2] = 0.1; // 0.100000001490116 in single precision
  image->SetOrigin(origin);
  ScalarImageType::DirectionType direction;
  direction.Fill(0);
  direction[0][1] = 1;
  direction[1][0] = -1;
  direction[2][2] = 1;
  image->SetDirection(direction);
  const auto d = kelvix::DescribeImage(image);
  EXPECT_EQ(d.orientation,
            "Orientation \n 0.000000, 1.000000, 0.000000 \n -1.000000 0.000000 0.000000 \n "
            "0.000000 0.000000 1.000000");
  EXPECT_EQ(d.origin, "Origin 1.500000, -2.000000, 0.100000");
  EXPECT_EQ(d.range, "Min -3.000000, Max 7.250000");
  EXPECT_EQ(d.minimum, -3.0f);
  EXPECT_EQ(d.maximum, 7.25f);
}

// Every scalar road checks the file against its header before reading: several of the toolkit's
// plug-ins hand out the voxels missing from a file cut short as zeros (NIfTI, VTK, DICOM, JPEG) or
// drop pages (TIFF), and the others describe the failure in the toolkit's words only. The whole file
// reads back as written; the file cut short is refused, in words that name the file first.
TEST(ImageFiles, AFileCutShortIsRefusedInEveryFormatAndTheWholeFileReadsBack)
{
  ScratchDir dir;
  using Slice = itk::Image<unsigned char, 2>;
  auto slice = Slice::New();
  slice->SetRegions(Slice::SizeType{ { 48, 40 } });
  slice->Allocate();
  for (std::size_t k = 0; k < 48 * 40; ++k)
    slice->GetBufferPointer()[k] = static_cast<unsigned char>(1 + (k * 7) % 200);
  auto volume = Ramp({ { 24, 20, 12 } });
  for (std::size_t k = 0; k < 24 * 20 * 12; ++k)
    volume->GetBufferPointer()[k] += 1; // no voxel is 0, so zeros for missing voxels would show
  auto labels = Ramp<OverlayImageType>({ { 24, 20, 12 } });

  const struct
  {
    const char *                               name;
    std::function<itk::ImageIOBase::Pointer()> io;     // the road's plug-in; null: the registry's
    bool                                       slice;  // a 2-D picture (PNG, JPEG)
    bool                                       labels; // unsigned char voxels (DICOM)
    bool                                       exact;  // lossless
  } cases[] = {
    { "volume.mha", [] { return itk::MetaImageIO::New(); }, false, false, true },
    { "volume.nii", [] { return itk::KelvixNiftiImageIO::New(); }, false, false, true },
    { "volume.nii.gz", [] { return itk::KelvixNiftiImageIO::New(); }, false, false, true },
    { "volume.hdr", [] { return itk::KelvixNiftiImageIO::New(); }, false, false, true },
    { "volume.nrrd", [] { return itk::NrrdImageIO::New(); }, false, false, true },
    { "volume.vtk", [] { return itk::ImageIOBase::Pointer(); }, false, false, true },
    { "volume.tif", [] { return itk::TIFFImageIO::New(); }, false, false, true },
    { "labels.dcm", [] { return itk::GDCMImageIO::New(); }, false, true, true },
    { "slice.png", [] { return itk::PNGImageIO::New(); }, true, false, true },
    { "slice.jpg", [] { return itk::JPEGImageIO::New(); }, true, false, false },
  };
  for (const auto & c : cases)
  {
    SCOPED_TRACE(c.name);
    const std::string whole = dir / c.name;
    const auto        io = c.io();
    if (c.slice)
      WriteVolume<Slice>(slice, whole, io);
    else if (c.labels)
      WriteVolume<OverlayImageType>(labels, whole, io);
    else
      WriteVolume<ScalarImageType>(volume, whole, io);
    const auto        read = kelvix::ReadImage<ScalarImageType>(whole, c.io(), 1, nullptr);
    const std::size_t n = read->GetBufferedRegion().GetNumberOfPixels();
    ASSERT_EQ(n, c.slice ? 48u * 40u : 24u * 20u * 12u);
    std::size_t differing = 0;
    for (std::size_t k = 0; k < n; ++k)
    {
      const float expected = c.slice    ? slice->GetBufferPointer()[k]
                             : c.labels ? labels->GetBufferPointer()[k]
                                        : volume->GetBufferPointer()[k];
      differing += std::abs(read->GetBufferPointer()[k] - expected) > (c.exact ? 0.0f : 8.0f);
    }
    EXPECT_EQ(differing, 0u);

    // The voxels are cut short: for the two-file Analyze header, in its .img.
    const bool        pair = std::string(c.name) == "volume.hdr";
    const std::string data = pair ? dir / "volume.img" : whole;
    const std::string bytes = ReadFile(data);
    const std::string cutName = pair ? dir / "cut.hdr" : dir / (std::string("cut-") + c.name);
    if (pair)
    {
      WriteFile(cutName, ReadFile(whole));
      WriteFile(dir / "cut.img", bytes.substr(0, bytes.size() * 6 / 10));
    }
    else
      WriteFile(cutName, bytes.substr(0, bytes.size() * 6 / 10));
    const std::string failure = ExceptionText([&] { kelvix::ReadImage<ScalarImageType>(cutName, c.io(), 1, nullptr); });
    EXPECT_NE(failure, "") << "a file cut short was read";
    EXPECT_NE(failure.find(pair ? dir / "cut.img" : cutName), std::string::npos) << failure;
    EXPECT_NE(failure.rfind("ITK ERROR", 0), 0u) << failure;
    EXPECT_NE(failure.rfind("itk::ERROR", 0), 0u) << failure;
  }
}

// A 4-D file (a DWI set, say) read as a scalar volume would keep its first volume and lose its
// orientation: it is refused with the number of volumes it holds and where such sets open.
TEST(ImageFiles, FourDimensionalFilesAreRefusedWithTheNumberOfVolumesTheyHold)
{
  ScratchDir dir;
  using Series = itk::Image<float, 4>;
  auto series = Series::New();
  series->SetRegions(Series::SizeType{ { 6, 5, 4, 7 } });
  series->Allocate(true);
  using Single = itk::Image<float, 4>;
  auto single = Single::New();
  single->SetRegions(Single::SizeType{ { 6, 5, 4, 1 } });
  single->Allocate(true);
  for (const char * name : { "dwi.nii.gz", "dwi.nii", "dwi.nrrd", "dwi.mha" })
  {
    SCOPED_TRACE(name);
    const bool nifti = std::string(name).find(".nii") != std::string::npos;
    WriteVolume<Series>(series, dir / name, nifti ? itk::NiftiImageIO::New().GetPointer() : nullptr);
    itk::ImageIOBase::Pointer io = nifti ? itk::KelvixNiftiImageIO::New().GetPointer() : nullptr;
    EXPECT_EQ(ExceptionText([&] { kelvix::ReadImage<ScalarImageType>(dir / name, io, 1, nullptr); }),
              dir / name +
                " holds 7 volumes (a 4-D image, such as a DWI set), and a scalar volume is one of them. DWI "
                "sets open with \"Open DWI...\" in the File menu, from NRRD files (.nhdr, .nrrd) or DICOM folders.");
    EXPECT_NE(ExceptionText([&] { kelvix::ReadImage<OverlayImageType>(dir / name, io, 1, nullptr); }), "");
    // One volume along the fourth axis is a volume like any other.
    const std::string one = dir / (std::string("one-") + name);
    WriteVolume<Single>(single, one, nifti ? itk::NiftiImageIO::New().GetPointer() : nullptr);
    EXPECT_EQ(kelvix::ReadImage<ScalarImageType>(one, io, 1, nullptr)->GetLargestPossibleRegion().GetSize(),
              (itk::Size<3>{ { 6, 5, 4 } }));
  }
}

// Failures say what is wrong in the user's words first; the toolkit's detail, if any, follows.
TEST(ImageFiles, FailuresNameTheFileAndWhatIsWrongBeforeAnyToolkitDetail)
{
  ScratchDir dir;
  WriteFile(dir / "notes.txt", "hello");
  WriteFile(dir / "scan.nii", "not a NIfTI header");
  WriteFile(dir / "short.raw", std::string(100, '\0'));
  fs::create_directory(dir / "folder.mha");
  ASSERT_EQ(mkfifo((dir / "pipe.mha").c_str(), 0600), 0);
  kelvix::RawParameters raw;
  raw.dimensions[0] = raw.dimensions[1] = 8;
  raw.dimensions[2] = 2;
  raw.componentType = itk::IOComponentEnum::FLOAT;
  const struct
  {
    std::string                                file;
    std::function<itk::ImageIOBase::Pointer()> io;
    std::string                                expected;
  } cases[] = {
    { dir / "missing.mha", [] { return itk::MetaImageIO::New(); }, "File not found: " + dir / "missing.mha" },
    { dir / "missing.vol", [] { return itk::ImageIOBase::Pointer(); }, "File not found: " + dir / "missing.vol" },
    { dir / "folder.mha",
      [] { return itk::ImageIOBase::Pointer(); },
      dir / "folder.mha" + " is a folder, not an image file" },
    // Opened, a named pipe nothing writes to would wait for good.
    { dir / "pipe.mha", [] { return itk::MetaImageIO::New(); }, dir / "pipe.mha" + " is a pipe, not an image file" },
    { dir / "pipe.mha",
      [] { return itk::ImageIOBase::Pointer(); },
      dir / "pipe.mha" + " is a pipe, not an image file" },
    { dir / "scan.nii",
      [] { return itk::KelvixNiftiImageIO::New(); },
      dir / "scan.nii" + " is not a NIfTI file, or it is damaged: " },
    { dir / "notes.txt",
      [] { return itk::NrrdImageIO::New(); },
      dir / "notes.txt" + " is not a NRRD file, or it is damaged: " },
    { dir / "notes.txt",
      [] { return itk::ImageIOBase::Pointer(); },
      dir / "notes.txt" + " is in no image format this workstation reads" },
    { dir / "short.raw",
      [&] { return kelvix::MakeRawImageIO(raw); },
      "The raw file " + dir / "short.raw" +
        " holds 100 bytes, fewer than the 512 that the dimensions and the pixel type call for" },
  };
  for (const auto & c : cases)
  {
    // The description begins with the expected words (those of a damaged file go on with the
    // toolkit's detail).
    const std::string failure = ExceptionText([&] { kelvix::ReadImage<ScalarImageType>(c.file, c.io(), 1, nullptr); });
    EXPECT_EQ(failure.rfind(c.expected, 0), 0u) << failure;
  }
  // A format the caller expects names the format when the registry finds no plug-in.
  EXPECT_EQ(ExceptionText([&] { kelvix::CheckImageFile(dir / "notes.txt", nullptr, true, "Kretz VOL"); }),
            dir / "notes.txt" + " is not a Kretz VOL file, or it is damaged: it is shorter than the 16 bytes of the "
                                "Kretz identifier");
  EXPECT_EQ(ExceptionText([&] { kelvix::CheckImageFile(dir / "notes.txt", nullptr, true, "VTK"); }),
            dir / "notes.txt" + " is not a VTK file, or it is damaged");
  // A toolkit failure during the read gives its cause after the file's name: for Teem, the last link
  // of its chain of reports (ASCII data long enough for what the header declares, but not numbers).
  std::string letters;
  for (int k = 0; k < 600; ++k)
    letters += "x ";
  WriteFile(dir / "letters.nrrd", "NRRD0004\ntype: float\ndimension: 3\nsizes: 8 8 8\nencoding: ascii\n\n" + letters);
  EXPECT_EQ(ExceptionText(
              [&] { kelvix::ReadImage<ScalarImageType>(dir / "letters.nrrd", itk::NrrdImageIO::New(), 1, nullptr); }),
            "Cannot read " + dir / "letters.nrrd" + ": couldn't parse float 1 of 512 (\"x\")");
  EXPECT_EQ(ExceptionText([&] { kelvix::ReadFirstDicomSeries(dir / "no-folder", 1, nullptr); }),
            "Folder not found: " + dir / "no-folder");
  // The folder holds a pipe, which GDCM would open and wait on for good.
  EXPECT_EQ(ExceptionText([&] { kelvix::ReadFirstDicomSeries(dir.path.string(), 1, nullptr); }),
            dir / "pipe.mha" + " in the DICOM folder " + dir.path.string() + " is a pipe, not a file");
  fs::remove(dir / "pipe.mha");
  EXPECT_EQ(ExceptionText([&] { kelvix::ReadFirstDicomSeries(dir.path.string(), 1, nullptr); }),
            "No DICOM series in " + dir.path.string());
}

// The size check of DICOM files finds the pixel data element by its tag, whose four bytes may also
// stand among the voxels: such a file still reads, whole.
TEST(ImageFiles, ADicomFileWhoseVoxelsHoldThePixelDataTagStillReads)
{
  ScratchDir          dir;
  auto                labels = Ramp<OverlayImageType>({ { 16, 16, 4 } });
  unsigned char *     v = labels->GetBufferPointer();
  const unsigned char planted[] = { 0xE0, 0x7F, 0x10, 0x00, 0x4F, 0x57, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00 };
  for (std::size_t at : { std::size_t{ 100 }, std::size_t{ 700 } })
    std::copy(std::begin(planted), std::end(planted), v + at);
  WriteVolume<OverlayImageType>(labels, dir / "planted.dcm", itk::GDCMImageIO::New());
  const auto read = kelvix::ReadImage<ScalarImageType>(dir / "planted.dcm", itk::GDCMImageIO::New(), 1, nullptr);
  ASSERT_EQ(read->GetBufferedRegion().GetNumberOfPixels(), 16u * 16u * 4u);
  EXPECT_EQ(read->GetBufferPointer()[700], 0xE0);
  EXPECT_EQ(read->GetBufferPointer()[1023], labels->GetBufferPointer()[1023]);
}

namespace
{
// The DICOM series of tests/workspace/data/dicom, written by pydicom (make_series.py there): what each
// stored value of slice s at (x, y) reads as, and the geometry.
struct DicomSeries
{
  const char *                                        folder;
  std::function<double(unsigned, unsigned, unsigned)> value; // slice, x, y
  double                                              spacing[3];
};
const DicomSeries kDicomSeries[] = {
  // CT: signed 16-bit, Rescale Intercept -1024 and Slope 1.
  { "ct", [](unsigned s, unsigned x, unsigned y) { return 100.0 * s + 10 * y + x - 20 - 1024; }, { 0.7, 0.7, 2.5 } },
  // MR: unsigned 12-bit, a Rescale Slope of 0.5, 1.25 and 2 from slice to slice.
  { "mr",
    [](unsigned s, unsigned x, unsigned y) {
      return (1000.0 * s + 10 * y + x + 7) * (s == 0 ? 0.5 : s == 1 ? 1.25 : 2);
    },
    { 1.2, 0.9, 3 } },
};

using kelvixtest::DicomEdit;
using kelvixtest::DicomShorts;
using kelvixtest::DicomText;
using kelvixtest::EditDicom;
} // namespace

// A CT series (intercept -1024) and an MR series (a slope of its own in each slice), as scanners write
// them, read with their rescaled values through every road: each file alone with the DICOM plug-in and
// through the registry, and the series.
TEST(ImageFiles, DicomSeriesAreReadWithTheirRescale)
{
  for (const DicomSeries & series : kDicomSeries)
  {
    SCOPED_TRACE(series.folder);
    testing::internal::CaptureStdout();
    const auto volume = kelvix::ReadFirstDicomSeries(DicomData(series.folder), 1, nullptr);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(volume->GetLargestPossibleRegion().GetSize(), (itk::Size<3>{ { 4, 3, 3 } }));
    for (unsigned i = 0; i < 3; ++i)
      EXPECT_NEAR(volume->GetSpacing()[i], series.spacing[i], 1e-6) << i;
    for (unsigned s = 0; s < 3; ++s)
    {
      const std::string file = DicomData(series.folder + std::string("/") + std::to_string(s + 1) + ".dcm");
      const auto        alone = kelvix::ReadImage<ScalarImageType>(file, itk::GDCMImageIO::New(), 1, nullptr);
      const auto        registry = kelvix::ReadImage<ScalarImageType>(file, nullptr, 1, nullptr);
      for (unsigned y = 0; y < 3; ++y)
        for (unsigned x = 0; x < 4; ++x)
        {
          const auto expected = static_cast<float>(series.value(s, x, y));
          EXPECT_EQ(volume->GetPixel({ { x, y, s } }), expected) << s << " " << x << " " << y;
          EXPECT_EQ(alone->GetPixel({ { x, y, 0 } }), expected);
          EXPECT_EQ(registry->GetPixel({ { x, y, 0 } }), expected);
        }
    }
  }
}

// GDCM's image reader reads a file to its end, and the checks walk it so: a slice with an element
// after its Pixel Data, in the order of their tags (a Data Set Trailing Padding), reads with its values.
TEST(ImageFiles, ADicomSliceWithAnElementAfterItsPixelDataReads)
{
  ScratchDir        dir;
  const std::string file = dir / "padded.dcm";
  EditDicom(DicomData("ct/2.dcm"), file, { { gdcm::Tag(0xFFFC, 0xFFFC), std::string(6, '\0'), gdcm::VR::OB } });
  ASSERT_EQ(ReadFile(file).substr(ReadFile(file).size() - 18, 4), std::string("\xFC\xFF\xFC\xFF"));
  const auto read = kelvix::ReadImage<ScalarImageType>(file, nullptr, 1, nullptr);
  for (unsigned y = 0; y < 3; ++y)
    for (unsigned x = 0; x < 4; ++x)
      EXPECT_EQ(read->GetPixel({ { x, y, 0 } }), static_cast<float>(kDicomSeries[0].value(1, x, y))) << x << " " << y;
}

// Every stored pixel type, either signedness, with and without a rescale, reads whole with the
// rescaled values, the extremes of each type included; the same file cut by two bytes is refused,
// measured against the stored size (not the size of the rescaled values).
TEST(ImageFiles, DicomPixelTypesReadWholeWithTheirRescaleAndAreRefusedCutShort)
{
  ScratchDir dir;
  const struct
  {
    unsigned     bits;
    bool         isSigned;
    const char * slope; // null: no rescale tags
    const char * intercept;
  } cases[] = {
    { 8, false, nullptr, nullptr }, { 8, true, "1", "-100" },       { 16, false, "0.5", "0" },
    { 16, true, "1", "-1024" },     { 16, true, nullptr, nullptr }, { 32, false, "2", "10" },
    { 32, true, "0.25", "-3" },     { 32, true, nullptr, nullptr },
  };
  for (const auto & c : cases)
  {
    const std::string name = std::to_string(c.bits) + (c.isSigned ? "s" : "u") + (c.slope ? "r" : "");
    SCOPED_TRACE(name);
    // Twelve stored values from the type's lowest to its highest.
    const double        low = c.isSigned ? -std::ldexp(1.0, static_cast<int>(c.bits) - 1) : 0.0;
    const double        high = std::ldexp(1.0, static_cast<int>(c.bits) - (c.isSigned ? 1 : 0)) - 1;
    std::string         pixels;
    std::vector<double> stored;
    for (unsigned k = 0; k < 12; ++k)
    {
      const double v = k == 11 ? high : std::floor(low + (high - low) * k / 11.0);
      stored.push_back(v);
      const auto bits = static_cast<std::uint64_t>(static_cast<std::int64_t>(v));
      for (unsigned b = 0; b < c.bits / 8; ++b)
        pixels.push_back(static_cast<char>((bits >> (8 * b)) & 0xFF));
    }
    std::vector<DicomEdit> edits = {
      { gdcm::Tag(0x0028, 0x0100), DicomShorts({ c.bits }) },
      { gdcm::Tag(0x0028, 0x0101), DicomShorts({ c.bits }) },
      { gdcm::Tag(0x0028, 0x0102), DicomShorts({ c.bits - 1 }) },
      { gdcm::Tag(0x0028, 0x0103), DicomShorts({ c.isSigned ? 1u : 0u }) },
      { gdcm::Tag(0x0028, 0x1052), c.intercept ? DicomText(c.intercept) : std::nullopt },
      { gdcm::Tag(0x0028, 0x1053), c.slope ? DicomText(c.slope) : std::nullopt },
      { gdcm::Tag(0x7fe0, 0x0010), pixels, c.bits == 8 ? gdcm::VR::OB : gdcm::VR::OW },
    };
    const std::string file = dir / (name + ".dcm");
    EditDicom(DicomData("ct/1.dcm"), file, edits);
    const auto read = kelvix::ReadImage<ScalarImageType>(file, itk::GDCMImageIO::New(), 1, nullptr);
    ASSERT_EQ(read->GetBufferedRegion().GetNumberOfPixels(), 12u);
    const double slope = c.slope ? std::atof(c.slope) : 1.0;
    const double intercept = c.intercept ? std::atof(c.intercept) : 0.0;
    for (unsigned k = 0; k < 12; ++k)
      EXPECT_EQ(read->GetBufferPointer()[k], static_cast<float>(slope * stored[k] + intercept)) << k;

    const std::string cut = dir / (name + "-cut.dcm");
    const std::string bytes = ReadFile(file);
    WriteFile(cut, bytes.substr(0, bytes.size() - 2));
    EXPECT_EQ(ExceptionText([&] { kelvix::ReadImage<ScalarImageType>(cut, itk::GDCMImageIO::New(), 1, nullptr); }),
              "The voxel data of " + cut + " are shorter than its header declares (" +
                std::to_string(12 * c.bits / 8 - 2) + " of " + std::to_string(12 * c.bits / 8) + " bytes)");
  }
}

namespace
{
// The edits that make the test data's CT slice a colour image of `rows` x `columns` pixels of 8-bit
// samples in `photometric`, its Pixel Data `samples` as they stand (without the CT's rescale).
std::vector<DicomEdit>
ColourSlice(const std::string & photometric, unsigned rows, unsigned columns, const std::string & samples)
{
  return { { gdcm::Tag(0x0028, 0x0002), DicomShorts({ 3 }) },
           { gdcm::Tag(0x0028, 0x0004), DicomText(photometric) },
           { gdcm::Tag(0x0028, 0x0006), DicomShorts({ 0 }) },
           { gdcm::Tag(0x0028, 0x0010), DicomShorts({ rows }) },
           { gdcm::Tag(0x0028, 0x0011), DicomShorts({ columns }) },
           { gdcm::Tag(0x0028, 0x0100), DicomShorts({ 8 }) },
           { gdcm::Tag(0x0028, 0x0101), DicomShorts({ 8 }) },
           { gdcm::Tag(0x0028, 0x0102), DicomShorts({ 7 }) },
           { gdcm::Tag(0x0028, 0x0103), DicomShorts({ 0 }) },
           { gdcm::Tag(0x0028, 0x1052), std::nullopt },
           { gdcm::Tag(0x0028, 0x1053), std::nullopt },
           { gdcm::Tag(0x7fe0, 0x0010), samples, gdcm::VR::OB } };
}
} // namespace

// Colour images of 2 x 4 pixels read as pydicom reads them (its pixel_array, converted from YBR_FULL to
// RGB by its convert_color_space), each pixel's grey value its luminance: uncompressed RGB, YBR_FULL, and
// YBR_FULL_422, whose two pixels side by side share their colour samples (16 bytes for 8 pixels), and
// JPEG 2000 in YBR_ICT, a colour space that only compressed data hold (Pillow's encoder, of the same
// RGB samples).
TEST(ImageFiles, DicomColourImagesReadAsPydicomReadsThem)
{
  ScratchDir  dir;
  std::string samples;
  for (const int v : { 16, 128, 128, 235, 128, 128, 81,  90,  240, 145, 54, 34,
                       41, 240, 110, 170, 166, 16,  106, 202, 222, 210, 16, 146 })
    samples.push_back(static_cast<char>(v));
  const struct
  {
    const char *     photometric;
    std::size_t      bytes; // of the samples above; 0: the test data's file of that name
    std::vector<int> rgb;   // red, green and blue of each pixel, as pydicom gives them
  } cases[] = {
    { "RGB", 24, { 16, 128, 128, 235, 128, 128, 81,  90,  240, 145, 54, 34,
                   41, 240, 110, 170, 166, 16,  106, 202, 222, 210, 16, 146 } },
    { "YBR_FULL", 24, { 16, 16, 16,  235, 235, 235, 238, 14, 14,  13,  238, 14,
                        16, 15, 239, 13,  237, 237, 238, 13, 237, 235, 236, 12 } },
    { "YBR_FULL_422", 16, { 166, 0,   16,  255, 52,  128, 75,  171, 45, 75,  171, 45,
                            108, 255, 109, 13,  238, 14,  100, 17,  9,  255, 216, 208 } },
    { "rgb-j2k-ict", 0, { 16, 128, 127, 235, 128, 128, 81,  90,  240, 145, 55, 33,
                          40, 240, 110, 170, 167, 16,  106, 202, 222, 210, 17, 147 } },
  };
  for (const auto & c : cases)
  {
    SCOPED_TRACE(c.photometric);
    std::string file = DicomData(std::string("other/") + c.photometric + ".dcm");
    if (c.bytes)
    {
      file = dir / (std::string(c.photometric) + ".dcm");
      EditDicom(DicomData("ct/1.dcm"), file, ColourSlice(c.photometric, 2, 4, samples.substr(0, c.bytes)));
    }
    for (const bool registry : { false, true })
    {
      const auto read =
        kelvix::ReadImage<ScalarImageType>(file, registry ? nullptr : itk::GDCMImageIO::New(), 1, nullptr);
      ASSERT_EQ(read->GetBufferedRegion().GetNumberOfPixels(), 8u);
      for (unsigned p = 0; p < 8; ++p)
        EXPECT_NEAR(read->GetBufferPointer()[p],
                    (2125 * c.rgb[3 * p] + 7154 * c.rgb[3 * p + 1] + 721 * c.rgb[3 * p + 2]) / 1e4,
                    1e-4)
          << p;
    }
  }
}

// One tag of a good CT slice changed: GDCM, as the toolkit links it, would end the program on most of
// these (its assertions) or read them with values no file holds. Each is refused at once, naming the
// file, the tag and its value, on every road that reads DICOM: the file alone with the DICOM plug-in,
// through the registry, a series folder and a DWI folder.
TEST(ImageFiles, DicomHeadersGdcmCannotReadAreRefusedNamingTheTag)
{
  ScratchDir  dir;
  const auto  text = [](const char * value) { return DicomText(value); };
  const auto  shorts = [](unsigned v) { return DicomShorts({ v }); };
  std::string lut(64, '\0'); // 32 entries of 16 bits
  // A palette of 32 entries for pixels of 16 bits: the CT slice's values index past it.
  const std::vector<DicomEdit> shortPalette = { { gdcm::Tag(0x0028, 0x0004), text("PALETTE COLOR") },
                                                { gdcm::Tag(0x0028, 0x0103), shorts(0) },
                                                { gdcm::Tag(0x0028, 0x1101), DicomShorts({ 32, 0, 16 }) },
                                                { gdcm::Tag(0x0028, 0x1102), DicomShorts({ 32, 0, 16 }) },
                                                { gdcm::Tag(0x0028, 0x1103), DicomShorts({ 32, 0, 16 }) },
                                                { gdcm::Tag(0x0028, 0x1201), lut },
                                                { gdcm::Tag(0x0028, 0x1202), lut },
                                                { gdcm::Tag(0x0028, 0x1203), lut },
                                                { gdcm::Tag(0x0028, 0x1052), text("0") } };
  struct Case
  {
    std::string            name;
    std::vector<DicomEdit> edits;
    std::string            message;           // "@" stands for the file's path
    const char *           base = "ct/1.dcm"; // the good slice
    std::size_t            keep = 0;          // bytes kept of the file written (0: all)
    // The bytes of the file written changed; "#" in the message stands for the bytes left after the
    // header of the element changed.
    std::function<std::string(const std::string &, std::size_t &)> rewrite = nullptr;
  };
  // The element (0028,0103) written as GDCM reads an element of the long form (UV: two reserved bytes,
  // then a 32-bit length, here that of the bytes that follow: 2621441).
  const auto longFormWrittenShort = [](const std::string & bytes, std::size_t & left) {
    const std::size_t at = bytes.find(std::string{ '\x28', '\x00', '\x03', '\x01', 'U', 'S' });
    left = bytes.size() - (at + 12);
    return bytes.substr(0, at + 4) + "UV" + bytes.substr(at + 6);
  };
  // The file cut `into` bytes after the tag of Pixel Spacing (0028,0030), or after its file meta
  // information.
  const auto cutAtPixelSpacing = [](std::size_t into) {
    return [into](const std::string & bytes, std::size_t &) {
      return bytes.substr(0, bytes.find(std::string{ '\x28', '\x00', '\x30', '\x00', 'D', 'S' }) + into);
    };
  };
  // Bytes after the Pixel Data, where the checks' reading of the header stops and GDCM's image reader
  // reads on.
  const auto afterThePixelData = [](std::string more) {
    return [more](const std::string & bytes, std::size_t &) { return bytes + more; };
  };
  // The Pixel Data written as compressed fragments: an empty table of offsets, then a fragment that
  // declares 2 GiB and holds the 24 bytes of the pixels.
  const auto fragmentOf2GiB = [](const std::string & bytes, std::size_t &) {
    const std::size_t at = bytes.rfind(std::string{ '\xE0', '\x7F', '\x10', '\x00', 'O', 'W' });
    return bytes.substr(0, at) +
           std::string("\xE0\x7F\x10\x00OB\0\0\xFF\xFF\xFF\xFF\xFE\xFF\x00\xE0\0\0\0\0\xFE\xFF\x00\xE0\0\0\0\x80", 28) +
           bytes.substr(at + 12);
  };
  const auto cutAfterTheMetaInformation = [](const std::string & bytes, std::size_t &) {
    std::uint32_t group = 0;
    for (unsigned k = 0; k < 4; ++k)
      group |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[140 + k])) << (8 * k);
    return bytes.substr(0, 144 + group);
  };
  std::vector<Case> cases = {
    { "intercept-no-slope",
      { { gdcm::Tag(0x0028, 0x1053), std::nullopt } },
      "@ has a Rescale Intercept (0028,1052) (-1024.0) but no Rescale Slope (0028,1053)" },
    // GDCM, asked for the order of an MR series, asserts on this one.
    { "mr-intercept-no-slope",
      { { gdcm::Tag(0x0028, 0x1053), std::nullopt } },
      "@ has a Rescale Intercept (0028,1052) (0.0) but no Rescale Slope (0028,1053)",
      "mr/1.dcm" },
    // GDCM's data-set reader asserts on an element whose value runs past the end of the file: the file
    // cut inside its meta information or its data set, an element of the long form written short.
    { "cut-in-meta-information",
      {},
      "@ is damaged: its Media Storage SOP Instance UID (0002,0003) declares 32 bytes, and the file holds 0 after "
      "it (it is cut short, or its header is damaged)",
      "ct/1.dcm",
      200 },
    { "cut-after-meta-information",
      {},
      "@ is damaged: it ends after its file meta information, before its data set (it is cut short)",
      "ct/1.dcm",
      0,
      cutAfterTheMetaInformation },
    { "cut-in-an-element-header",
      {},
      "@ is damaged: it ends inside its Pixel Spacing (0028,0030) (it is cut short)",
      "ct/1.dcm",
      0,
      cutAtPixelSpacing(6) },
    { "cut-in-an-element-value",
      {},
      "@ is damaged: its Pixel Spacing (0028,0030) declares 8 bytes, and the file holds 2 after it (it is cut "
      "short, or its header is damaged)",
      "ct/1.dcm",
      0,
      cutAtPixelSpacing(8 + 2) },
    { "long-form-written-short",
      {},
      "@ is damaged: its Pixel Representation (0028,0103) declares 2621441 bytes, and the file holds # after it "
      "(it is cut short, or its header is damaged)",
      "ct/1.dcm",
      0,
      longFormWrittenShort },
    // GDCM's image reader reads the file to its end, and reads it again in other ways from an element
    // it cannot read: from the bytes of a value representation it does not know it took a length of
    // 1.7 GB, filled for seconds, and from a file that ends inside an element's header it asserted.
    { "unknown-vr-after-the-pixel-data",
      {},
      "@ is damaged: its Data Set Trailing Padding (FFFC,FFFC) gives \"el\" as its value representation, which is "
      "none of DICOM's (its header is damaged)",
      "ct/1.dcm",
      0,
      afterThePixelData(std::string("\xFC\xFF\xFC\xFF"
                                    "elvix-next-file--\n",
                                    22)) },
    // Another slice's header where an element belongs, its bytes shown as they stand.
    { "unknown-vr-inside-the-data-set",
      {},
      "@ is damaged: its Pixel Spacing (0028,0030) gives \"L\\x04\" as its value representation, which is none of "
      "DICOM's (its header is damaged)",
      "ct/1.dcm",
      0,
      [](const std::string & bytes, std::size_t &) {
        const std::size_t at = bytes.find(std::string{ '\x28', '\x00', '\x30', '\x00', 'D', 'S' });
        return bytes.substr(0, at + 4) + "L\x04" + bytes.substr(at + 6);
      } },
    { "cut-after-the-pixel-data",
      {},
      "@ is damaged: it ends inside its Data Set Trailing Padding (FFFC,FFFC) (it is cut short)",
      "ct/1.dcm",
      0,
      afterThePixelData("\xFC\xFF\xFC\xFF") },
    // An element of the header after the Pixel Data: GDCM's image reader would see it, the checks would
    // not.
    { "header-element-after-the-pixel-data",
      {},
      "@ is damaged: it holds its Rescale Slope (0028,1053) after its Pixel Data (7FE0,0010), out of the order "
      "of their tags (its header is damaged)",
      "ct/1.dcm",
      0,
      afterThePixelData(std::string("\x28\x00\x53\x10"
                                    "DS\x02\x00"
                                    "2 ",
                                    10)) },
    { "item-where-an-element-belongs",
      {},
      "@ is damaged: it holds an Item (FFFE,E000) where an element belongs (its header is damaged)",
      "ct/1.dcm",
      0,
      afterThePixelData(std::string("\xFE\xFF\x00\xE0\0\0\0\0", 8)) },
    // GDCM reserves what a fragment of compressed pixel data declares before it reads it.
    { "fragment-past-the-end",
      {},
      "@ is damaged: a fragment of its Pixel Data (7FE0,0010) declares 2147483648 bytes, and the file holds 24 "
      "after it (it is cut short, or its header is damaged)",
      "ct/1.dcm",
      0,
      fragmentOf2GiB },
    { "slope-zero",
      { { gdcm::Tag(0x0028, 0x1053), text("0") } },
      "The Rescale Slope (0028,1053) of @ is 0, which would make every voxel the intercept" },
    { "slope-nan",
      { { gdcm::Tag(0x0028, 0x1053), text("nan") } },
      "The Rescale Slope (0028,1053) of @ is \"nan\", which is not a finite number" },
    { "palette-without-tables",
      { { gdcm::Tag(0x0028, 0x0004), text("PALETTE COLOR") } },
      "The Photometric Interpretation (0028,0004) of @ is \"PALETTE COLOR\", and its Red Palette Color Lookup Table "
      "Descriptor (0028,1101) is missing" },
    { "palette-too-short", shortPalette, "A pixel of @ is 65516, and its palette has 32 entries" },
    // Its data set deflated: the checks read its pixels from the inflated data set.
    { "palette-too-short-deflated",
      shortPalette,
      "A pixel of @ is 65516, and its palette has 32 entries",
      "ct/1.dcm",
      0,
      [](const std::string & bytes, std::size_t &) { return kelvixtest::DeflatedDicom(bytes); } },
    { "rgb-one-sample",
      { { gdcm::Tag(0x0028, 0x0004), text("RGB") } },
      "The Photometric Interpretation (0028,0004) of @ is \"RGB\" and its Samples per Pixel 1: it calls for three "
      "samples a pixel" },
    { "rows-as-text",
      { { gdcm::Tag(0x0028, 0x0010), text("3"), gdcm::VR::DS } },
      "The Rows (0028,0010) of @ is stored as DS, not as US" },
    { "frames-0",
      { { gdcm::Tag(0x0028, 0x0008), text("0") } },
      "The Number of Frames (0028,0008) of @ is \"0\", not a whole number of frames" },
    { "frames-2.5",
      { { gdcm::Tag(0x0028, 0x0008), text("2.5") } },
      "The Number of Frames (0028,0008) of @ is \"2.5\", not a whole number of frames" },
    // Whole numbers past the bound, at and beyond 32 bits.
    { "frames-1000000001",
      { { gdcm::Tag(0x0028, 0x0008), text("1000000001") } },
      "The Number of Frames (0028,0008) of @ is \"1000000001\", more than the 1000000000 frames this workstation "
      "reads" },
    { "frames-2147483648",
      { { gdcm::Tag(0x0028, 0x0008), text("2147483648") } },
      "The Number of Frames (0028,0008) of @ is \"2147483648\", more than the 1000000000 frames this workstation "
      "reads" },
    { "frames-4294967296",
      { { gdcm::Tag(0x0028, 0x0008), text("4294967296") } },
      "The Number of Frames (0028,0008) of @ is \"4294967296\", more than the 1000000000 frames this workstation "
      "reads" },
    { "frames-1e10",
      { { gdcm::Tag(0x0028, 0x0008), text("1e10") } },
      "The Number of Frames (0028,0008) of @ is \"1e10\", more than the 1000000000 frames this workstation reads" },
    // GDCM reads the whole number the value begins with: ten frames, nine of them zeros.
    { "frames-10e-1",
      { { gdcm::Tag(0x0028, 0x0008), text("10e-1") } },
      "The Number of Frames (0028,0008) of @ is \"10e-1\", which the DICOM library (GDCM) reads as 10 frames and "
      "pydicom as 1" },
    // pydicom stops on a NUL before the number, which it was said to read as 3.
    { "frames-nul-3",
      { { gdcm::Tag(0x0028, 0x0008),
          DicomText(std::string("\0"
                                "3",
                                2)) } },
      "The Number of Frames (0028,0008) of @ is \"?3\", not a whole number of frames (it holds a NUL byte, shown as "
      "?)" },
    // GDCM keeps the first of an element given twice, pydicom the last: one frame, or three that the pixel
    // data do not hold.
    { "frames-given-twice",
      { { gdcm::Tag(0x0028, 0x0008), text("1") } },
      "@ is damaged: it gives its Number of Frames (0028,0008) twice, \"1\" and \"3\", of which the DICOM library "
      "(GDCM) reads the first and pydicom the last (its header is damaged)",
      "ct/1.dcm",
      0,
      [](const std::string & bytes, std::size_t &) {
        const std::string frames("\x28\x00\x08\x00IS\x02\x00", 8);
        const std::size_t at = bytes.find(frames) + 10;
        return bytes.substr(0, at) + frames + "3 " + bytes.substr(at);
      } },
    // Implicit elements, whose length takes 32 bits.
    { "frames-of-65538-bytes",
      { { gdcm::Tag(0x0028, 0x0008), DicomText("1" + std::string(65537, ' ')) } },
      "@ is damaged: its Number of Frames (0028,0008) is 65538 bytes long, more than the 65536 bytes the checks read "
      "of it (its header is damaged)",
      "mr/1.dcm" },
    { "spacing-inf",
      { { gdcm::Tag(0x0028, 0x0030), text("2.5\\inf") } },
      "The Pixel Spacing (0028,0030) of @ is \"2.5\\inf\", which is not a finite number" },
    { "spacing-0",
      { { gdcm::Tag(0x0028, 0x0030), text("0\\0") } },
      "The Pixel Spacing (0028,0030) of @ is \"0\\0\": a spacing is one or two positive numbers" },
    { "pixels-cut",
      { { gdcm::Tag(0x7fe0, 0x0010), std::string(22, '\1'), gdcm::VR::OW } },
      "The voxel data of @ are shorter than its header declares (22 of 24 bytes)" },
    // GDCM reads the bits below the high bit: every voxel 0.
    { "high-bit-3",
      { { gdcm::Tag(0x0028, 0x0101), shorts(12) }, { gdcm::Tag(0x0028, 0x0102), shorts(3) } },
      "The High Bit (0028,0102) of @ is 3, and its Bits Stored 12: the high bit is one less than the bits stored" },
    // The series reader aborted in the toolkit's matrix library; the DWI reader took it for no number.
    { "position-1e308",
      { { gdcm::Tag(0x0020, 0x0032), text("0\\0\\1e308") } },
      "The Image Position (Patient) (0020,0032) of @ is \"0\\0\\1e308\": no volume can be placed at a coordinate "
      "of 1e+308 mm (slices lie within 100000 mm of the origin of the patient coordinates)" },
  };
  // GDCM asserts on 2 and 5 samples a pixel and on 12 and 1 bits allocated; the toolkit's plug-in says
  // "Unhandled PixelFormat: " and no more on 7, 17 and 64 bits.
  for (unsigned samples : { 2u, 5u })
    cases.push_back({ "samples-" + std::to_string(samples),
                      { { gdcm::Tag(0x0028, 0x0002), shorts(samples) } },
                      "The Samples per Pixel (0028,0002) of @ is " + std::to_string(samples) +
                        ": DICOM images have 1 sample a pixel (grey levels, or a palette) or 3 (colour)" });
  for (unsigned bits : { 12u, 1u, 7u, 17u, 64u })
    cases.push_back({ "bits-" + std::to_string(bits),
                      { { gdcm::Tag(0x0028, 0x0100), shorts(bits) } },
                      "The Bits Allocated (0028,0100) of @ is " + std::to_string(bits) +
                        ": this workstation reads DICOM images of 8, 16 or 32 bits a sample" });
  // GDCM's codec of uncompressed data asserts on the colour spaces of compressed data (and takes the
  // samples of YBR_RCT for red, green and blue), reads the colour of the last pixel of YBR_FULL_422 of an
  // odd number of columns from memory the file never filled, and YBR_FULL_422 in planes otherwise than
  // pydicom.
  for (const char * photometric : { "YBR_PARTIAL_420", "YBR_PARTIAL_422", "YBR_ICT", "YBR_RCT" })
    cases.push_back({ std::string("uncompressed-") + photometric,
                      ColourSlice(photometric, 3, 4, std::string(36, '\x40')),
                      "The Photometric Interpretation (0028,0004) of @ is \"" + std::string(photometric) +
                        "\", a colour space of compressed pixel data, and its pixel data are not compressed" });
  for (unsigned side : { 1u, 3u })
    cases.push_back({ "ybr-full-422-odd-" + std::to_string(side),
                      ColourSlice("YBR_FULL_422", side, side, std::string(2 * side * side, '\x40')),
                      "The Photometric Interpretation (0028,0004) of @ is \"YBR_FULL_422\" and its Columns "
                      "(0028,0011) " +
                        std::to_string(side) +
                        ", an odd number: its uncompressed pixels share their colour two by two "
                        "along a row" });
  std::vector<DicomEdit> planes = ColourSlice("YBR_FULL_422", 2, 4, std::string(16, '\x40'));
  planes.push_back({ gdcm::Tag(0x0028, 0x0006), DicomShorts({ 1 }) });
  cases.push_back({ "ybr-full-422-planes",
                    planes,
                    "The Photometric Interpretation (0028,0004) of @ is \"YBR_FULL_422\" and its Planar Configuration "
                    "(0028,0006) 1 (planes): its uncompressed pixels share their colour two by two, stored together" });
  for (const Case & c : cases)
  {
    SCOPED_TRACE(c.name);
    const std::string folder = dir / c.name;
    fs::create_directory(folder);
    const std::string file = folder + "/1.dcm";
    EditDicom(DicomData(c.base), file, c.edits);
    if (c.keep)
      WriteFile(file, ReadFile(file).substr(0, c.keep));
    std::string expected = c.message;
    expected.replace(expected.find('@'), 1, file);
    if (c.rewrite)
    {
      std::size_t left = 0;
      WriteFile(file, c.rewrite(ReadFile(file), left));
      if (expected.find('#') != std::string::npos)
        expected.replace(expected.find('#'), 1, std::to_string(left));
    }
    EXPECT_EQ(ExceptionText([&] { kelvix::ReadImage<ScalarImageType>(file, itk::GDCMImageIO::New(), 1, nullptr); }),
              expected);
    EXPECT_EQ(ExceptionText([&] { kelvix::ReadImage<ScalarImageType>(file, nullptr, 1, nullptr); }), expected);
    // In a folder beside a good slice of its series.
    fs::copy_file(DicomData(std::string(c.base, 3) + "2.dcm"), folder + "/2.dcm");
    EXPECT_EQ(ExceptionText([&] { kelvix::ReadFirstDicomSeries(folder, 1, nullptr); }), expected);
    EXPECT_EQ(ExceptionText([&] { kelvix::ReadDicomDWI(folder, 1, nullptr); }),
              "Not a DWI series: " + folder + ": " + expected);
  }
}

// Slices of a series that share a position would be stacked at a spacing no file holds (GDCM orders
// them by Instance Number, the toolkit takes a spacing of 1): four copies of one slice, and the
// channels of a DWI acquisition opened as a volume, are refused naming the slices.
TEST(ImageFiles, DicomSlicesThatShareAPositionAreRefusedNamingThem)
{
  ScratchDir dir;
  fs::create_directory(dir / "four");
  fs::create_directory(dir / "channels");
  std::vector<std::string> four, channels;
  for (unsigned k = 0; k < 4; ++k)
  {
    const std::vector<DicomEdit> number = {
      { gdcm::Tag(0x0008, 0x0018), DicomText("1.2.826.0.1.3680043.2.1125.9.7." + std::to_string(k)) },
      { gdcm::Tag(0x0020, 0x0013), DicomText(std::to_string(k + 1)) },
    };
    four.push_back(dir / ("four/" + std::to_string(k) + ".dcm"));
    EditDicom(DicomData("ct/1.dcm"), four.back(), number);
    // Two channels of three slices: each position twice.
    channels.push_back(dir / ("channels/" + std::to_string(k) + ".dcm"));
    EditDicom(DicomData("ct/" + std::to_string(k % 2 + 1) + ".dcm"), channels.back(), number);
  }
  EXPECT_EQ(ExceptionText([&] { kelvix::ReadFirstDicomSeries(dir / "four", 1, nullptr); }),
            "The slices " + four[0] + ", " + four[1] + ", " + four[2] + " and " + four[3] + " of the series in " +
              dir / "four" +
              " share one position (their Image Position (Patient) (0020,0032) along the slice normal): a volume "
              "has one slice at each position");
  EXPECT_EQ(ExceptionText([&] { kelvix::ReadFirstDicomSeries(dir / "channels", 1, nullptr); }),
            "The slices " + channels[0] + " and " + channels[2] + " of the series in " + dir / "channels" +
              " share one position (their Image Position (Patient) (0020,0032) along the slice normal): a volume "
              "has one slice at each position");
}

namespace
{
// The CT series of the test data in the folder `name` of `dir`: slice s (0 to 2, the CT file s + 1)
// changed by edits(s), written as names[s].dcm and then handed to `after` (s and the file's path).
std::string
EditedCTSeries(const ScratchDir &                                         dir,
               const std::string &                                        name,
               const std::function<std::vector<DicomEdit>(unsigned)> &    edits,
               const std::vector<std::string> &                           names = { "1", "2", "3" },
               const std::function<void(unsigned, const std::string &)> & after = nullptr)
{
  const std::string folder = dir / name;
  fs::create_directory(folder);
  for (unsigned s = 0; s < 3; ++s)
  {
    const std::string file = folder + "/" + names[s] + ".dcm";
    EditDicom(DicomData("ct/" + std::to_string(s + 1) + ".dcm"), file, edits(s));
    if (after)
      after(s, file);
  }
  return folder;
}

// A UID value, padded to an even length with a NUL as DICOM stores UIDs.
std::optional<std::string>
DicomUID(std::string uid)
{
  if (uid.size() % 2)
    uid += '\0';
  return uid;
}

const gdcm::Tag kSOPClass(0x0008, 0x0016);
const gdcm::Tag kInstance(0x0020, 0x0013);
const gdcm::Tag kPosition(0x0020, 0x0032);
const gdcm::Tag kOrientation(0x0020, 0x0037);
const char *    kSecondaryCapture = "1.2.840.10008.5.1.4.1.1.7";

// The series of `folder` as the toolkit reads it alone: its series file-name generator (with the
// series details) and its series reader.
ScalarImageType::Pointer
ToolkitSeries(const std::string & folder)
{
  auto names = itk::GDCMSeriesFileNames::New();
  names->SetUseSeriesDetails(true);
  names->SetDirectory(folder);
  auto reader = itk::ImageSeriesReader<ScalarImageType>::New();
  reader->SetImageIO(itk::GDCMImageIO::New());
  reader->SetFileNames(names->GetFileNames(names->GetSeriesUIDs().front()));
  reader->Update();
  return reader->GetOutput();
}

// 16-bit little-endian pixel data.
std::string
PixelBytes(const std::vector<int> & values)
{
  std::string bytes;
  for (int v : values)
  {
    bytes.push_back(static_cast<char>(v & 0xFF));
    bytes.push_back(static_cast<char>((v >> 8) & 0xFF));
  }
  return bytes;
}

// `message` with "@<digit>" standing for the file <digit>.dcm of `folder`, and "@" for the folder.
std::string
InFolder(std::string message, const std::string & folder)
{
  for (std::size_t at; (at = message.find('@')) != std::string::npos;)
  {
    const bool file = at + 1 < message.size() && std::isdigit(static_cast<unsigned char>(message[at + 1]));
    message.replace(at, file ? 2 : 1, file ? folder + "/" + message[at + 1] + ".dcm" : folder);
  }
  return message;
}
} // namespace

// A series is read in the order the toolkit's series file-name generator gives it: by position along
// the slice normal, whatever the Instance Numbers say. Secondary Capture images (and single-frame
// ultrasound files) carry no position: GDCM takes none from a Secondary Capture image, and puts
// (0, 0, 0) in its place. Such a series is read by Instance Number, here the reverse of the files'
// names, or, when no file carries one (dcmtk's img2dcm leaves it empty; Secondary Capture allows it), by
// file name. A slice without position among slices with one, or without Instance Number where others
// have one, is refused naming it.
TEST(ImageFiles, DicomSeriesAreReadInTheToolkitsOrderByPositionInstanceNumberOrFileName)
{
  ScratchDir dir;
  // Slice s (the CT slice s + 1) is file 3 - s and carries the Instance Number s + 1.
  const std::vector<std::string> reversed = { "3", "2", "1" };
  const auto instance = [](unsigned s) { return DicomEdit{ kInstance, DicomText(std::to_string(s + 1)) }; };
  const auto noNumber = [](unsigned) { return DicomEdit{ kInstance, std::nullopt }; };
  const auto emptyNumber = [](unsigned) { return DicomEdit{ kInstance, std::string() }; };
  const std::vector<unsigned> inOrder = { 0, 1, 2 }, byName = { 2, 1, 0 }; // the CT slice of each slice read
  const struct
  {
    const char *                                    name;
    std::function<std::vector<DicomEdit>(unsigned)> edits;
    std::string                                     message; // "" when the series reads; "@N" is file N
    std::vector<unsigned>                           order;
  } cases[] = {
    { "CT, Instance Numbers against the positions",
      [&](unsigned s) {
        return std::vector<DicomEdit>{ { kInstance, DicomText(std::to_string(3 - s)) } };
      },
      "",
      inOrder },
    { "secondary capture with its positions",
      [&](unsigned s) {
        return std::vector<DicomEdit>{ { kSOPClass, DicomUID(kSecondaryCapture) }, instance(s) };
      },
      "",
      inOrder },
    { "secondary capture without positions",
      [&](unsigned s) {
        return std::vector<DicomEdit>{ { kSOPClass, DicomUID(kSecondaryCapture) },
                                       { kPosition, std::nullopt },
                                       { kOrientation, std::nullopt },
                                       instance(s) };
      },
      "",
      inOrder },
    { "CT without positions",
      [&](unsigned s) {
        return std::vector<DicomEdit>{ { kPosition, std::nullopt }, { kOrientation, std::nullopt }, instance(s) };
      },
      "",
      inOrder },
    { "secondary capture, no file with an Instance Number",
      [&](unsigned s) {
        return std::vector<DicomEdit>{ { kSOPClass, DicomUID(kSecondaryCapture) }, noNumber(s) };
      },
      "",
      byName },
    { "secondary capture, the Instance Number empty in every file",
      [&](unsigned s) {
        return std::vector<DicomEdit>{ { kSOPClass, DicomUID(kSecondaryCapture) },
                                       { kPosition, std::nullopt },
                                       emptyNumber(s) };
      },
      "",
      byName },
    { "CT without positions, no file with an Instance Number",
      [&](unsigned s) {
        return std::vector<DicomEdit>{ { kPosition, std::nullopt }, { kOrientation, std::nullopt }, noNumber(s) };
      },
      "",
      byName },
    { "one slice without Instance Number",
      [&](unsigned s) {
        std::vector<DicomEdit> edits{ { kSOPClass, DicomUID(kSecondaryCapture) }, instance(s) };
        if (s == 1)
          edits.back().value = std::nullopt;
        return edits;
      },
      "@2 has no Instance Number (0020,0013) (or not a number), which orders the files of a series without "
      "Image Position (Patient) (0020,0032)",
      {} },
    { "one slice without position among slices with one",
      [&](unsigned s) {
        std::vector<DicomEdit> edits{ instance(s) };
        if (s == 1)
          edits.push_back({ kPosition, std::nullopt });
        return edits;
      },
      "@2 has no Image Position (Patient) (0020,0032), and @1 of its series in @ has one: a slice without one "
      "would be placed at (0, 0, 0)",
      {} },
  };
  for (const auto & c : cases)
  {
    SCOPED_TRACE(c.name);
    const std::string        folder = EditedCTSeries(dir, c.name, c.edits, reversed);
    ScalarImageType::Pointer volume;
    testing::internal::CaptureStdout();
    const std::string failure = ExceptionText([&] { volume = kelvix::ReadFirstDicomSeries(folder, 1, nullptr); });
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(failure, InFolder(c.message, folder));
    if (!volume)
      continue;
    ASSERT_EQ(volume->GetLargestPossibleRegion().GetSize(), (itk::Size<3>{ { 4, 3, 3 } }));
    testing::internal::CaptureStderr();
    const auto toolkit = ToolkitSeries(folder);
    testing::internal::GetCapturedStderr();
    for (unsigned s = 0; s < 3; ++s)
      for (unsigned y = 0; y < 3; ++y)
        for (unsigned x = 0; x < 4; ++x)
        {
          EXPECT_EQ(volume->GetPixel({ { x, y, s } }), static_cast<float>(kDicomSeries[0].value(c.order[s], x, y)))
            << s << " " << x << " " << y;
          EXPECT_EQ(volume->GetPixel({ { x, y, s } }), toolkit->GetPixel({ { x, y, s } }));
        }
  }
}

// Slices GDCM would stack into a volume no file describes, or leave out of their series without a
// word, are refused on the series road and the DWI road alike, naming the file and the tag or the
// slices that disagree: a third slice turned sagittal (stacked with the axial ones), a second slice
// cut inside its preamble (the series read as two slices 5 mm apart), a second slice of 5 x 3 pixels
// under the Series Instance UID of the 4 x 3 ones (set apart by GDCM's series details).
TEST(ImageFiles, DicomSeriesWhoseSlicesDisagreeAreRefusedNamingThem)
{
  ScratchDir dir;
  const auto onSlice = [](unsigned slice, std::vector<DicomEdit> edits) {
    return [slice, edits](unsigned s) { return s == slice ? edits : std::vector<DicomEdit>(); };
  };
  const struct
  {
    const char *                                       name;
    std::function<std::vector<DicomEdit>(unsigned)>    edits;
    std::function<void(unsigned, const std::string &)> after;
    std::string                                        message; // "@N" is file N, "@" the folder
  } cases[] = {
    { "third slice sagittal",
      onSlice(2, { { kOrientation, DicomText("0\\1\\0\\0\\0\\-1") } }),
      nullptr,
      "The slices @1 and @3 of the series in @ are not parallel (their Image Orientation (Patient) (0020,0037) is "
      "\"1.0\\0.0\\0.0\\0.0\\1.0\\0.0\" and \"0\\1\\0\\0\\0\\-1\"): a volume's slices share one orientation" },
    { "second slice cut in its preamble",
      onSlice(1, {}),
      [](unsigned s, const std::string & file) {
        if (s == 1)
          WriteFile(file, ReadFile(file).substr(0, 130));
      },
      "@2 ends after 130 bytes, before the DICOM signature (\"DICM\" at byte 128): it is cut short, and its series "
      "would be read without it" },
    { "second slice of 5 x 3 pixels",
      onSlice(1,
              { { gdcm::Tag(0x0028, 0x0011), DicomShorts({ 5 }) },
                { gdcm::Tag(0x7fe0, 0x0010), std::string(30, '\1'), gdcm::VR::OW } }),
      nullptr,
      "The slices @1 (4 x 3) and @2 (5 x 3) of the series in @ differ in size (their Columns (0028,0011) and Rows "
      "(0028,0010)): a volume's slices have one size" },
  };
  for (const auto & c : cases)
  {
    SCOPED_TRACE(c.name);
    const std::string folder = EditedCTSeries(dir, c.name, c.edits, { "1", "2", "3" }, c.after);
    const std::string expected = InFolder(c.message, folder);
    EXPECT_EQ(ExceptionText([&] { kelvix::ReadFirstDicomSeries(folder, 1, nullptr); }), expected);
    EXPECT_EQ(ExceptionText([&] { kelvix::ReadDicomDWI(folder, 1, nullptr); }),
              "Not a DWI series: " + folder + ": " + expected);
  }
}

// A folder may hold, beside its series, DICOM objects without an image: a DICOMDIR (dcmtk's dcmmkdir)
// and a structured report (pydicom), of the series' own Series Instance UID or not, are left out, as the
// toolkit's series file list leaves them out, and the series reads whole (the DWI road's case is in the
// DWI reader's tests). Opened alone with the DICOM plug-in, each is named for what it is; a report whose
// data set lost its SOP Class UID, on which GDCM's image reader asserted (a fuzz find), is refused saying so.
TEST(ImageFiles, DicomObjectsWithoutAnImageBesideASeriesAreLeftOut)
{
  ScratchDir dir;
  const struct
  {
    const char *           object;
    const char *           kind;
    std::vector<DicomEdit> edits;
    std::string            alone = std::string(); // the refusal of the object read alone, "@" the file
  } cases[] = {
    { "DICOMDIR", "Media Storage Directory Storage", {} },
    { "report.dcm", "Basic Text SR Storage", {} },
    // A report of the study that gives the series' own Series Instance UID.
    { "report.dcm",
      "Basic Text SR Storage",
      { { gdcm::Tag(0x0020, 0x000e), DicomText("1.2.826.0.1.3680043.2.1125.9.2.1") } } },
    { "report.dcm",
      "Basic Text SR Storage",
      { { gdcm::Tag(0x0008, 0x0016), std::nullopt } },
      "The Media Storage SOP Class UID (0002,0002) of @ is \"1.2.840.10008.5.1.4.1.1.88.11\" (Basic Text SR Storage), "
      "and its data set gives no SOP Class UID (0008,0016): the DICOM library (GDCM) stops on such a file (its header "
      "is damaged)" },
  };
  int index = 0;
  for (const auto & c : cases)
  {
    const std::string name = std::string(c.object) + "-" + std::to_string(index++);
    SCOPED_TRACE(name);
    const std::string folder = dir / name + "-beside";
    fs::create_directory(folder);
    for (const char * slice : { "1.dcm", "2.dcm", "3.dcm" })
      fs::copy_file(DicomData(std::string("ct/") + slice), folder + "/" + slice);
    const std::string alone = folder + "/" + c.object;
    if (c.edits.empty())
      fs::copy_file(DicomData(std::string("other/") + c.object), alone);
    else
      EditDicom(DicomData(std::string("other/") + c.object), alone, c.edits);
    ScalarImageType::Pointer volume;
    testing::internal::CaptureStdout();
    const std::string failure = ExceptionText([&] { volume = kelvix::ReadFirstDicomSeries(folder, 1, nullptr); });
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(failure, "");
    ASSERT_EQ(volume->GetLargestPossibleRegion().GetSize(), (itk::Size<3>{ { 4, 3, 3 } }));
    for (unsigned s = 0; s < 3; ++s)
      EXPECT_EQ(volume->GetPixel({ { 3, 2, s } }), static_cast<float>(kDicomSeries[0].value(s, 3, 2))) << s;
    std::string refusal =
      c.alone.empty() ? "@ holds no image: it is a DICOM object of the kind \"" + std::string(c.kind) + "\"" : c.alone;
    refusal.replace(refusal.find('@'), 1, alone);
    EXPECT_EQ(ExceptionText([&] { kelvix::ReadImage<ScalarImageType>(alone, itk::GDCMImageIO::New(), 1, nullptr); }),
              refusal);
  }
}

// Headers GDCM's image reader asserts on or reads wrong: a data set that gives another SOP class than its
// file meta information (a report whose class lost a digit in its data set, a CT slice whose data set
// gives an unknown class, a DICOMDIR's, a class of 76 characters or 26 NUL bytes, whose Pixel Spacing GDCM
// dropped; one whose file meta information gives a report's, which a series left out without a word;
// GDCM's writer would write the file meta information anew, so the bytes are changed in place), and a
// Recognition Code that is not an ACR-NEMA file's (GDCM takes the element for that mark). Each is
// refused naming what it holds, opened alone and as a file of a folder beside a series; a Recognition
// Code of an ACR-NEMA file reads.
TEST(ImageFiles, DicomHeadersGDCMAssertsOnAreRefusedNamingWhatTheyHold)
{
  ScratchDir        dir;
  std::string       report = ReadFile(DicomData("other/report.dcm"));
  const std::string sr = "1.2.840.10008.5.1.4.1.1.88.11";
  const std::size_t inDataSet = report.find(sr, report.find(sr) + sr.size());
  ASSERT_NE(inDataSet, std::string::npos);
  report[inDataSet + 18] = '3';
  const std::string codeOf = "The Recognition Code (0008,0010) of ";
  const std::string classOf = "The SOP Class UID (0008,0016) of ";
  const std::string ctClass = "\"1.2.840.10008.5.1.4.1.1.2\" (CT Image Storage)";
  const std::string differentClasses = ": the two name different classes of DICOM object (its header is damaged)";
  // The CT slice with its data set's SOP Class UID changed in place.
  const auto withClass = [](const std::string & uid) {
    return kelvixtest::WithShortElement(ReadFile(DicomData("ct/1.dcm")), 0x0008, 0x0016, "UI", uid);
  };
  const std::string onlyACRNEMA = ", and the DICOM library (GDCM) reads a recognition code only as that of an ACR-NEMA "
                                  "file (\"ACR-NEMA\", \"ACRNEMA\" or \"MIPS 2.0\", then anything)";
  const struct
  {
    const char *                             what;
    std::function<void(const std::string &)> write;
    std::string                              before, after; // the refusal: before + file + after, or nothing
  } cases[] = {
    { "a report whose data set gives an unknown class",
      [&](const std::string & file) { WriteFile(file, report); },
      "The SOP Class UID (0008,0016) of ",
      " is \"1.2.840.10008.5.1.3.1.1.88.11\", and the Media Storage SOP Class UID (0002,0002) of its file meta "
      "information \"1.2.840.10008.5.1.4.1.1.88.11\" (Basic Text SR Storage): the two name different classes of "
      "DICOM object (its header is damaged)" },
    { "a CT slice whose data set gives an unknown class",
      [&](const std::string & file) { WriteFile(file, withClass(*DicomText("1.2.3.4"))); },
      classOf,
      " is \"1.2.3.4\", and the Media Storage SOP Class UID (0002,0002) of its file meta information " + ctClass +
        differentClasses },
    { "a CT slice whose data set gives the class of a DICOMDIR",
      [&](const std::string & file) { WriteFile(file, withClass(*DicomText("1.2.840.10008.1.3.10"))); },
      classOf,
      " is \"1.2.840.10008.1.3.10\" (Media Storage Directory Storage), and the Media Storage SOP Class UID "
      "(0002,0002) of its file meta information " +
        ctClass + differentClasses },
    { "a CT slice whose data set gives a class of 76 characters",
      [&](const std::string & file) { WriteFile(file, withClass("1.2." + std::string(72, '3'))); },
      classOf,
      " is \"1.2." + std::string(60, '3') +
        "...\", and the Media Storage SOP Class UID (0002,0002) of its file meta "
        "information " +
        ctClass + differentClasses },
    { "a CT slice whose data set gives 26 NUL bytes for its class",
      [&](const std::string & file) { WriteFile(file, withClass(std::string(26, '\0'))); },
      classOf,
      " is \"\", not a UID" },
    { "a CT slice whose file meta information gives the class of a report",
      [](const std::string & file) {
        WriteFile(
          file,
          kelvixtest::WithShortElement(
            ReadFile(DicomData("ct/1.dcm")), 0x0002, 0x0002, "UI", std::string("1.2.840.10008.5.1.4.1.1.88.11\0", 30)));
      },
      classOf,
      " is " + ctClass +
        ", and the Media Storage SOP Class UID (0002,0002) of its file meta information "
        "\"1.2.840.10008.5.1.4.1.1.88.11\" (Basic Text SR Storage)" +
        differentClasses },
    { "a slice whose Recognition Code is a UID",
      [](const std::string & file) {
        EditDicom(DicomData("ct/1.dcm"), file, { { gdcm::Tag(0x0008, 0x0010), DicomText("1.2.826.0.1.3680043") } });
      },
      codeOf,
      " is \"1.2.826.0.1.3680043\"" + onlyACRNEMA },
    { "a slice whose Recognition Code is cut short",
      [](const std::string & file) {
        EditDicom(DicomData("ct/1.dcm"), file, { { gdcm::Tag(0x0008, 0x0010), DicomText("ACR") } });
      },
      codeOf,
      " is \"ACR\"" + onlyACRNEMA },
    { "a slice with the Recognition Code of an ACR-NEMA file",
      [](const std::string & file) {
        EditDicom(DicomData("ct/1.dcm"), file, { { gdcm::Tag(0x0008, 0x0010), DicomText("ACR-NEMA 2.0") } });
      },
      "",
      "" },
  };
  for (const auto & c : cases)
  {
    SCOPED_TRACE(c.what);
    const std::string folder = dir / "series";
    fs::remove_all(folder);
    fs::create_directory(folder);
    for (const char * slice : { "2.dcm", "3.dcm" })
      fs::copy_file(DicomData(std::string("ct/") + slice), folder + "/" + slice);
    const std::string file = folder + "/1.dcm";
    c.write(file);
    const std::string refusal = c.after.empty() ? "" : c.before + file + c.after;
    EXPECT_EQ(ExceptionText([&] { kelvix::ReadImage<ScalarImageType>(file, itk::GDCMImageIO::New(), 1, nullptr); }),
              refusal);
    EXPECT_EQ(ExceptionText([&] { kelvix::ReadFirstDicomSeries(folder, 1, nullptr); }), refusal);
  }
}

// An ordinary series opened as a DWI set is told it carries no diffusion directions, not blamed for
// the positions of slices laid out as one volume.
TEST(ImageFiles, AnOrdinaryDicomSeriesOpenedAsADWISetIsToldItCarriesNoDiffusionDirections)
{
  for (const DicomSeries & series : kDicomSeries)
  {
    SCOPED_TRACE(series.folder);
    const std::string folder = DicomData(series.folder);
    EXPECT_EQ(ExceptionText([&] { kelvix::ReadDicomDWI(folder, 1, nullptr); }),
              "Not a DWI series: " + folder + ": The files in " + folder +
                " carry no diffusion directions: none has GE's b-value (0043,1039) or gradient (0019,10bb), "
                "(0019,10bc), (0019,10bd) tags");
  }
}

// A slice compressed by dcmtk (JPEG lossless) reads with its values, alone and in its series; with
// the contents of its Huffman table overwritten the checks still pass it (GDCM's codec is what finds the
// fault), and the toolkit's refusal ("ITK ERROR: GDCMImageIO(0x...): Failed to change to
// Implicit Transfer Syntax") is told in the user's words on every road, naming the file.
TEST(ImageFiles, DicomPixelDataThatCannotBeDecodedAreRefusedNamingTheFile)
{
  ScratchDir dir;
  for (const bool damaged : { false, true })
  {
    SCOPED_TRACE(damaged ? "damaged" : "sound");
    const std::string folder = dir / (damaged ? "damaged" : "sound");
    fs::create_directory(folder);
    const std::string file = folder + "/1.dcm";
    std::string       bytes = ReadFile(DicomData("other/ct-1-jpeg-lossless.dcm"));
    if (damaged)
    {
      // The Huffman table's counts and values (its marker and length kept): more codes than a table holds.
      const std::size_t table = bytes.find("\xFF\xC4", bytes.rfind("\xFF\xD8"));
      ASSERT_NE(table, std::string::npos);
      const std::size_t length =
        static_cast<unsigned char>(bytes[table + 2]) << 8 | static_cast<unsigned char>(bytes[table + 3]);
      std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(table) + 4, length - 2, '\x55');
    }
    WriteFile(file, bytes);
    for (const char * slice : { "2.dcm", "3.dcm" })
      fs::copy_file(DicomData(std::string("ct/") + slice), folder + "/" + slice);
    const std::string refusal = file + " is a damaged DICOM file: its pixel data cannot be decoded";
    EXPECT_EQ(ExceptionText([&] {
                const auto slice = kelvix::ReadImage<ScalarImageType>(file, itk::GDCMImageIO::New(), 1, nullptr);
                EXPECT_EQ(slice->GetPixel({ { 3, 2, 0 } }), static_cast<float>(kDicomSeries[0].value(0, 3, 2)));
              }),
              damaged ? refusal : "");
    ScalarImageType::Pointer volume;
    testing::internal::CaptureStdout();
    const std::string failure = ExceptionText([&] { volume = kelvix::ReadFirstDicomSeries(folder, 1, nullptr); });
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(failure, damaged ? refusal : "");
    for (unsigned s = 0; volume && s < 3; ++s)
      EXPECT_EQ(volume->GetPixel({ { 3, 2, s } }), static_cast<float>(kDicomSeries[0].value(s, 3, 2)));
    if (damaged)
    {
      EXPECT_EQ(ExceptionText([&] { kelvix::ReadDicomDWI(folder, 1, nullptr); }),
                "Not a DWI series: " + folder + ": " + refusal);
    }
  }
}

namespace
{
// How much more resident memory (KiB) `work` took at its peak than the process had before it (none when
// the measure failed): `work` runs in a process of its own, so that no earlier peak hides it, a reading
// process as the reader program is (itk::ReadingProcess::Contain), which bounds what the DICOM checks
// may set aside.
std::optional<long>
MemoryBeyondThePeakBefore(const std::function<void()> & work)
{
  int ends[2];
  if (::pipe(ends) != 0)
    return std::nullopt;
  const pid_t child = ::fork();
  if (child == 0)
  {
    ::close(ends[0]);
    itk::ReadingProcess::Contain();
    rusage before{}, after{};
    ::getrusage(RUSAGE_SELF, &before);
    try
    {
      work();
    }
    catch (...)
    {}
    ::getrusage(RUSAGE_SELF, &after);
    const long beyond = after.ru_maxrss - before.ru_maxrss;
    ::_exit(::write(ends[1], &beyond, sizeof beyond) == sizeof beyond ? 0 : 1);
  }
  ::close(ends[1]);
  long       beyond = 0;
  const bool told = ::read(ends[0], &beyond, sizeof beyond) == sizeof beyond;
  ::close(ends[0]);
  ::waitpid(child, nullptr, 0);
  return told ? std::optional<long>(beyond) : std::nullopt;
}
} // namespace

// A PNG picture behind a DICOM header (a file meta information group, without the preamble and "DICM"):
// the registry's DICOM plug-in is the only one that takes the file, and GDCM, reading the picture's signature as an
// element of 169 MB (0x0A1A0A0D), set aside and cleared that much, once for each way it tried to read it, before it
// gave up (seconds, 181 MB). The "Color" and "VTK" rows of "Open Scalar" refuse it as they refuse the picture alone
// under a name they do not read, without the DICOM check taking that memory (under AddressSanitizer, whose allocator
// ends the program where another would raise std::bad_alloc, the check reads the header without its bound of memory).
namespace
{
// A PNG picture of about 1 KB of noise behind the CT slice's file meta information group, written as
// `file`.
void
WritePictureBehindADicomHeader(const ScratchDir & dir, const std::string & file)
{
  using Picture = itk::Image<itk::RGBPixel<unsigned char>, 2>;
  auto picture = Picture::New();
  picture->SetRegions(Picture::SizeType{ { 18, 18 } });
  picture->Allocate();
  std::minstd_rand noise(7); // noise: about 1 KB of PNG
  for (auto * p = picture->GetBufferPointer(); p != picture->GetBufferPointer() + 18 * 18; ++p)
    for (unsigned k = 0; k < 3; ++k)
      (*p)[k] = static_cast<unsigned char>(noise() & 0xFF);
  WriteVolume<Picture>(picture, dir / "picture.png", itk::PNGImageIO::New());
  const std::string png = ReadFile(dir / "picture.png");
  // The CT slice's file meta information group (its length at byte 140), after its preamble and "DICM".
  const std::string slice = ReadFile(DicomData("ct/1.dcm"));
  std::uint32_t     group = 0;
  for (unsigned k = 0; k < 4; ++k)
    group |= static_cast<std::uint32_t>(static_cast<unsigned char>(slice[140 + k])) << (8 * k);
  ASSERT_EQ(png.substr(1, 3), "PNG");
  WriteFile(file, slice.substr(132, 12 + group) + png);
}
} // namespace

TEST(ImageFiles, APictureBehindADicomHeaderIsRefusedWithoutSettingAsideWhatItsBytesDeclare)
{
  ScratchDir        dir;
  const std::string file = dir / "picture.png";
  WritePictureBehindADicomHeader(dir, file);

  const kelvix::ScalarFormatReader vtkRow = kelvix::ScalarFormatReaderOfRow(8);
  const std::string                noFormat = file + " is in no image format this workstation reads";
  const std::string                notVTK = file + " is not a VTK file, or it is damaged";
  const struct
  {
    const char *          road;
    std::function<void()> read;
    std::string           message;
  } roads[] = {
    { "Color", [&] { kelvix::ReadImage<ColorImageType>(file, nullptr, 1, nullptr); }, noFormat },
    { "VTK", [&] { kelvix::ReadImage<ScalarImageType>(file, vtkRow.io, 1, nullptr, vtkRow.formatName); }, notVTK },
  };
#ifndef KELVIX_TEST_ASAN
  // Each road measured before any read here: the DICOM check keeps its verdict on a file it has seen.
  for (const auto & road : roads)
  {
    SCOPED_TRACE(road.road);
    // Well below the 169 MB the bytes declare: GDCM could not set it aside.
    const std::optional<long> beyond = MemoryBeyondThePeakBefore(road.read);
    ASSERT_TRUE(beyond.has_value());
    EXPECT_LT(*beyond, 64 * 1024) << *beyond << " KiB";
  }
#endif
  for (const auto & road : roads)
    EXPECT_EQ(ExceptionText(road.read), road.message) << road.road;
}


// Slices of one row, or of one pixel, are laid along their normal as larger slices are: the toolkit's
// series reader would stack three slices of 1 x 5 pixels along their columns (5 x 3 x 1) and slices of
// one pixel along their rows (3 x 1 x 1). Each voxel sits where its file places it.
TEST(ImageFiles, DicomSlicesOfOneRowOrOnePixelAreLaidAlongTheirNormal)
{
  ScratchDir dir;
  const struct
  {
    const char * name;
    unsigned     columns, rows;
  } cases[] = { { "2 x 2", 2, 2 }, { "one row of 5", 5, 1 }, { "one pixel", 1, 1 } };
  for (const auto & c : cases)
  {
    SCOPED_TRACE(c.name);
    const auto               stored = [&](unsigned s, unsigned k) { return static_cast<int>(100 * s + k); };
    const std::string        folder = EditedCTSeries(dir, c.name, [&](unsigned s) {
      std::vector<int> values;
      for (unsigned k = 0; k < c.columns * c.rows; ++k)
        values.push_back(stored(s, k));
      return std::vector<DicomEdit>{ { gdcm::Tag(0x0028, 0x0010), DicomShorts({ c.rows }) },
                                     { gdcm::Tag(0x0028, 0x0011), DicomShorts({ c.columns }) },
                                     { gdcm::Tag(0x7fe0, 0x0010), PixelBytes(values), gdcm::VR::OW } };
    });
    ScalarImageType::Pointer volume;
    testing::internal::CaptureStdout();
    const std::string failure = ExceptionText([&] { volume = kelvix::ReadFirstDicomSeries(folder, 1, nullptr); });
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(failure, "");
    ASSERT_EQ(volume->GetLargestPossibleRegion().GetSize(), (itk::Size<3>{ { c.columns, c.rows, 3 } }));
    const double spacing[3] = { 0.7, 0.7, 2.5 };
    for (unsigned i = 0; i < 3; ++i)
    {
      EXPECT_NEAR(volume->GetSpacing()[i], spacing[i], 1e-9) << i;
      for (unsigned j = 0; j < 3; ++j)
        EXPECT_EQ(volume->GetDirection()[i][j], i == j ? 1.0 : 0.0) << i << "," << j;
    }
    for (unsigned s = 0; s < 3; ++s)
    {
      // The CT slice s lies at (-10, 20, 2.5 s).
      itk::Point<double, 3> corner;
      volume->TransformIndexToPhysicalPoint(itk::Index<3>{ { 0, 0, s } }, corner);
      EXPECT_NEAR(corner[0], -10, 1e-9);
      EXPECT_NEAR(corner[1], 20, 1e-9);
      EXPECT_NEAR(corner[2], 2.5 * s, 1e-9);
      for (unsigned y = 0; y < c.rows; ++y)
        for (unsigned x = 0; x < c.columns; ++x)
          EXPECT_EQ(volume->GetPixel({ { x, y, s } }), static_cast<float>(stored(s, y * c.columns + x) - 1024))
            << s << " " << x << " " << y;
    }
  }
}

namespace
{
// The CT series of the test data copied into `folder`.
std::string
CopyOfCTSeries(const std::string & folder)
{
  fs::create_directories(folder);
  for (const char * slice : { "1.dcm", "2.dcm", "3.dcm" })
    fs::copy_file(DicomData(std::string("ct/") + slice), folder + "/" + slice);
  return folder;
}

// The description `work` raises, run as a user who is not the superuser (nobody, in a child process,
// when the tests run as root: the superuser may read any file).
std::string
ExceptionTextAsAnUnprivilegedUser(const std::function<void()> & work)
{
  if (::geteuid() != 0)
    return ExceptionText(work);
  return kelvixtest::TextOfAChild([&] {
    const gid_t nobody = 65534;
    if (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0)
      return std::string("the unprivileged child failed");
    return ExceptionText(work);
  });
}
} // namespace

// The check lists a folder once, and the read takes its list: a slice removed after the check, while
// the series is read, is named on the series and the DWI roads (listed again, the folder would give a
// series without it, read as if whole).
TEST(ImageFiles, ADicomSliceGoneWhileItsSeriesIsReadIsNamed)
{
  ScratchDir dir;
  const struct
  {
    const char *                                                                road;
    std::function<void(const std::string &, itk::Command *)>                    read;
    std::function<std::string(const std::string & folder, const std::string &)> message;
  } roads[] = {
    { "DICOM Series",
      [](const std::string & folder, itk::Command * progress) { kelvix::ReadFirstDicomSeries(folder, 1, progress); },
      [](const std::string &, const std::string & gone) { return gone; } },
    { "DICOM DWI",
      [](const std::string & folder, itk::Command * progress) { kelvix::ReadDicomDWI(folder, 1, progress); },
      [](const std::string & folder, const std::string & gone) {
        return "Not a DWI series: " + folder + ": " + gone;
      } },
  };
  for (const auto & road : roads)
  {
    SCOPED_TRACE(road.road);
    const std::string folder = CopyOfCTSeries(dir / road.road);
    const std::string slice = folder + "/2.dcm";
    // The read's first progress comes once the check is done, before the slices' voxels are read.
    auto removeTheSlice = itk::FunctionCommand::New();
    removeTheSlice->SetCallback([&](const itk::EventObject &) { fs::remove(slice); });
    testing::internal::CaptureStdout();
    const std::string failure = ExceptionText([&] { road.read(folder, removeTheSlice); });
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(failure,
              road.message(folder,
                           slice + " is gone: the slice was removed or renamed after its folder was listed, while the "
                                   "series was read"));
  }
}

// A slice the user may not read is named as one, on the series and the DWI roads: GDCM would take it
// for no DICOM file (or one cut short) and read its series without it.
TEST(ImageFiles, ADicomSliceTheUserMayNotReadIsNamed)
{
  ScratchDir dir;
  // The other user reaches the folder only through folders open to others (a private TMPDIR is not).
  for (fs::path up = fs::path(dir.path).parent_path(); up != up.root_path(); up = up.parent_path())
    if ((fs::status(up).permissions() & fs::perms::others_exec) == fs::perms::none)
      GTEST_SKIP() << up << ", a folder above the scratch folder, is closed to other users";
  const std::string folder = CopyOfCTSeries(dir / "series");
  const std::string slice = folder + "/2.dcm";
  fs::permissions(dir.path,
                  fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                    fs::perms::others_exec);
  fs::permissions(slice, fs::perms::none);
  const std::string refusal = "Cannot open " + slice + " in the DICOM folder " + folder +
                              ": no permission to read it, and its series would be "
                              "read without it";
  EXPECT_EQ(ExceptionTextAsAnUnprivilegedUser([&] { kelvix::ReadFirstDicomSeries(folder, 1, nullptr); }), refusal);
  EXPECT_EQ(ExceptionTextAsAnUnprivilegedUser([&] { kelvix::ReadDicomDWI(folder, 1, nullptr); }),
            "Not a DWI series: " + folder + ": " + refusal);
}

// A CD's top folder holds its DICOMDIR (dcmtk's dcmmkdir), and its series lie in the sub-folders the
// DICOMDIR lists: both roads say so, and each sub-folder reads as its series. A folder that holds a
// DICOMDIR alone names the images it lists in the folder itself.
TEST(ImageFiles, ADicomdirFolderSaysWhereTheSeriesItListsLie)
{
  ScratchDir        dir;
  const std::string cd = DicomData("cd");
  const std::string lone = dir / "lone";
  fs::create_directory(lone);
  fs::copy_file(DicomData("other/DICOMDIR"), lone + "/DICOMDIR");
  const struct
  {
    std::string folder, message;
  } cases[] = {
    { cd,
      "No DICOM series in " + cd +
        ": the series lie in the sub-folders its DICOMDIR lists (DICOM/ST1/SE1 and DICOM/ST1/SE2): choose a file in "
        "one of them" },
    { lone,
      "No DICOM series in " + lone +
        ": its DICOMDIR lists the images IM1, IM2 and IM3, which the folder does not hold" },
  };
  for (const auto & c : cases)
  {
    SCOPED_TRACE(c.folder);
    testing::internal::CaptureStdout();
    EXPECT_EQ(ExceptionText([&] { kelvix::ReadFirstDicomSeries(c.folder, 1, nullptr); }), c.message);
    EXPECT_EQ(ExceptionText([&] { kelvix::ReadDicomDWI(c.folder, 1, nullptr); }),
              "Not a DWI series: " + c.folder + ": " + c.message);
    testing::internal::GetCapturedStdout();
  }
  testing::internal::CaptureStdout();
  const auto ct = kelvix::ReadFirstDicomSeries(cd + "/DICOM/ST1/SE1", 1, nullptr);
  testing::internal::GetCapturedStdout();
  ASSERT_EQ(ct->GetLargestPossibleRegion().GetSize(), (itk::Size<3>{ { 4, 3, 3 } }));
  for (unsigned s = 0; s < 3; ++s)
    EXPECT_EQ(ct->GetPixel({ { 3, 2, s } }), static_cast<float>(kDicomSeries[0].value(s, 3, 2))) << s;
}

// Of a folder of several series the first (by GDCM's series identifier, as the toolkit's series
// file-name generator lists them) is read: a refusal of it says how many series the folder holds and
// which was read, on both roads (here a localiser of three slices in three orientations, first by its
// Series Instance UID); of two sound series the first is read, as the toolkit reads it, and the listing
// says so.
TEST(ImageFiles, AFolderOfSeveralDicomSeriesSaysHowManyItHoldsAndWhichIsRead)
{
  ScratchDir   dir;
  const char * orientations[3] = { "1\\0\\0\\0\\1\\0", "0\\1\\0\\0\\0\\-1", "1\\0\\0\\0\\0\\-1" };
  const auto   otherSeries = [&](const std::string & folder, const std::string & uid, bool localiser) {
    CopyOfCTSeries(folder);
    for (unsigned s = 0; s < 3; ++s)
    {
      std::vector<DicomEdit> edits = {
        { gdcm::Tag(0x0008, 0x0018), DicomUID(uid + ".7." + std::to_string(s + 1)) },
        { gdcm::Tag(0x0020, 0x000e), DicomUID(uid) },
        { gdcm::Tag(0x0020, 0x0011), DicomText("7") },
        { gdcm::Tag(0x0008, 0x103e), DicomText(localiser ? "Localizer" : "Again") },
      };
      if (localiser)
        edits.push_back({ kOrientation, DicomText(orientations[s]) });
      EditDicom(
        DicomData("ct/" + std::to_string(s + 1) + ".dcm"), folder + "/L" + std::to_string(s + 1) + ".dcm", edits);
    }
    return folder;
  };
  // The CT series' UID is 1.2.826.0.1.3680043.2.1125.9.2.1.
  const std::string localised = otherSeries(dir / "localised", "1.2.826.0.1.3680043.2.1125.9.2.0", true);
  const std::string refusal =
    InFolder("The DICOM folder @ holds 2 series; the first (series 7 \"Localizer\", 3 files) is the one read, and it "
             "is refused: The slices @/L1.dcm and @/L2.dcm of the series in @ are not parallel (their Image "
             "Orientation (Patient) (0020,0037) is \"1\\0\\0\\0\\1\\0\" and \"0\\1\\0\\0\\0\\-1\"): a volume's "
             "slices share one orientation",
             localised);
  testing::internal::CaptureStdout();
  EXPECT_EQ(ExceptionText([&] { kelvix::ReadFirstDicomSeries(localised, 1, nullptr); }), refusal);
  EXPECT_EQ(ExceptionText([&] { kelvix::ReadDicomDWI(localised, 1, nullptr); }),
            "Not a DWI series: " + localised + ": " + refusal);
  testing::internal::GetCapturedStdout();

  const std::string two = otherSeries(dir / "two", "1.2.826.0.1.3680043.2.1125.9.2.2", false);
  testing::internal::CaptureStdout();
  const auto        volume = kelvix::ReadFirstDicomSeries(two, 1, nullptr);
  const std::string listing = testing::internal::GetCapturedStdout();
  EXPECT_NE(
    listing.find("The DICOM folder " + two + " holds 2 series; the first (series 1, 3 files) is the one read\n"),
    std::string::npos)
    << listing;
  testing::internal::CaptureStderr();
  const auto toolkit = ToolkitSeries(two);
  testing::internal::GetCapturedStderr();
  ASSERT_EQ(volume->GetLargestPossibleRegion().GetSize(), toolkit->GetLargestPossibleRegion().GetSize());
  for (unsigned s = 0; s < 3; ++s)
    EXPECT_EQ(volume->GetPixel({ { 3, 2, s } }), toolkit->GetPixel({ { 3, 2, s } })) << s;
}

namespace
{
// What a piece of work did in a reading process of its own (a child process made one with
// itk::ReadingProcess::Contain, as the reader program is): the description it raised, the files it
// said it opened and the progress it told, in order, what it wrote on standard error, how much more
// resident memory (KiB) it took than it had before, and whether it started a process of its own.
struct ReadingProcessRun
{
  std::string              refusal;
  std::vector<std::string> files;
  std::vector<float>       progress;
  std::string              errors;
  long                     memoryBeyond = -1;
  bool                     startedAProcess = true;
};

ReadingProcessRun
RunInAReadingProcess(const std::function<void()> & work)
{
  int ends[2];
  if (::pipe(ends) != 0)
    return ReadingProcessRun();
  const pid_t child = ::fork();
  if (child == 0)
  {
    ::close(ends[0]);
    // Records: a kind letter, the text, a NUL.
    std::string records;
    const auto  record = [&](char kind, const std::string & text) { records += kind + text + '\0'; };
    itk::ReadingProcess::Contain([&](const std::string & file) { record('F', file); },
                                 [&](float fraction) { record('P', std::to_string(fraction)); });
    std::ostringstream errors;
    std::streambuf *   standardError = std::cerr.rdbuf(errors.rdbuf());
    std::streambuf *   standardOutput = std::cout.rdbuf(nullptr);
    rusage             before{}, after{}, children{};
    ::getrusage(RUSAGE_SELF, &before);
    record('R', ExceptionText(work));
    ::getrusage(RUSAGE_SELF, &after);
    ::getrusage(RUSAGE_CHILDREN, &children);
    std::cerr.rdbuf(standardError);
    std::cout.rdbuf(standardOutput);
    record('E', errors.str());
    record('M', std::to_string(after.ru_maxrss - before.ru_maxrss));
    record('C', children.ru_maxrss > 0 ? "1" : "0");
    const bool told = ::write(ends[1], records.data(), records.size()) == static_cast<ssize_t>(records.size());
    ::_exit(told ? 0 : 1);
  }
  ::close(ends[1]);
  std::string records;
  char        buffer[4096];
  for (ssize_t n; (n = ::read(ends[0], buffer, sizeof buffer)) > 0;)
    records.append(buffer, static_cast<std::size_t>(n));
  ::close(ends[0]);
  ::waitpid(child, nullptr, 0);
  ReadingProcessRun run;
  for (std::size_t at = 0, end; at < records.size(); at = end + 1)
  {
    end = records.find('\0', at);
    if (end == std::string::npos)
      break;
    const std::string text = records.substr(at + 1, end - at - 1);
    switch (records[at])
    {
      case 'F':
        run.files.push_back(text);
        break;
      case 'P':
        run.progress.push_back(std::stof(text));
        break;
      case 'R':
        run.refusal = text;
        break;
      case 'E':
        run.errors = text;
        break;
      case 'M':
        run.memoryBeyond = std::stol(text);
        break;
      case 'C':
        run.startedAProcess = text == "1";
        break;
    }
  }
  return run;
}

std::size_t
Occurrences(const std::string & text, const std::string & word)
{
  std::size_t n = 0;
  for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + word.size()))
    ++n;
  return n;
}
} // namespace

// In a reading process the DICOM checks read each header in the process itself (no child process),
// name each file they open and tell how far they have come, and the read names each slice it opens:
// a reader that dies is said to have died on that slice. GDCM's messages come from the read alone, once
// (the series helper of the toolkit printed its "position is not unique" for every slice of a DWI
// folder, for the probe and again for the read).
TEST(ImageFiles, InAReadingProcessTheDicomRoadsNameEachFileAndTellTheirProgress)
{
  ScratchDir        dir;
  const std::string series = CopyOfCTSeries(dir / "series");
  const std::string dwi = dir / "dwi";
  fs::create_directory(dwi);
  const double pixels[2] = { 1.5, 1.5 };
  kelvixtest::WriteGEDWIFolder(
    dwi, pixels, [](unsigned file, unsigned, unsigned voxel) { return static_cast<short>(10 * file + voxel); });
  const struct
  {
    const char *          road;
    std::function<void()> read;
    std::string           folder;
    std::size_t           files;
  } roads[] = {
    { "DICOM Series", [&] { kelvix::ReadFirstDicomSeries(series, 1, nullptr); }, series, 3 },
    { "DICOM DWI", [&] { kelvix::ReadDicomDWI(dwi, 1, nullptr); }, dwi, 14 },
  };
  for (const auto & road : roads)
  {
    SCOPED_TRACE(road.road);
    const ReadingProcessRun run = RunInAReadingProcess(road.read);
    EXPECT_EQ(run.refusal, "");
    EXPECT_FALSE(run.startedAProcess);
    // Every file by the check, then every slice again by the read.
    std::vector<std::string> files;
    for (const auto & entry : fs::directory_iterator(road.folder))
      files.push_back(entry.path().string());
    std::sort(files.begin(), files.end());
    ASSERT_EQ(files.size(), road.files);
    ASSERT_GE(run.files.size(), 2 * road.files);
    EXPECT_EQ(std::vector<std::string>(run.files.begin(), run.files.begin() + road.files), files);
    for (const std::string & file : files)
      EXPECT_GE(std::count(run.files.begin() + road.files, run.files.end(), file), 1) << file;
    ASSERT_FALSE(run.progress.empty());
    EXPECT_EQ(run.progress.front(), 0.0f);
    EXPECT_EQ(run.progress.back(), 1.0f);
    EXPECT_TRUE(std::is_sorted(run.progress.begin(), run.progress.end()));
    EXPECT_LE(Occurrences(run.errors, "position is not unique"), road.files) << run.errors;
  }
}

// In a reading process the header of the picture behind a DICOM header is read in the process itself,
// under the bound of its address space: GDCM's reservation of the 169 MB its bytes declare fails at
// once, and the "Color" road refuses it as it refuses the picture alone under a name it does not read.
TEST(ImageFiles, InAReadingProcessADamagedDicomLengthIsRefusedWithinTheHeaderBound)
{
  ScratchDir        dir;
  const std::string file = dir / "picture.png";
  WritePictureBehindADicomHeader(dir, file);
  // A slice cut inside its meta information, which GDCM's data-set reader asserts on, is refused before
  // GDCM reads it: the reading process goes on.
  const std::string cut = dir / "cut.dcm";
  WriteFile(cut, ReadFile(DicomData("ct/1.dcm")).substr(0, 200));
  const ReadingProcessRun cutRun =
    RunInAReadingProcess([&] { kelvix::ReadImage<ScalarImageType>(cut, itk::GDCMImageIO::New(), 1, nullptr); });
  EXPECT_EQ(cutRun.refusal,
            cut + " is damaged: its Media Storage SOP Instance UID (0002,0003) declares 32 bytes, and the file holds 0 "
                  "after it (it is cut short, or its header is damaged)");

  const ReadingProcessRun run =
    RunInAReadingProcess([&] { kelvix::ReadImage<ColorImageType>(file, nullptr, 1, nullptr); });
  EXPECT_EQ(run.refusal, file + " is in no image format this workstation reads");
  EXPECT_FALSE(run.startedAProcess);
#ifndef KELVIX_TEST_ASAN
  // Well below the 169 MB the bytes declare: GDCM could not set it aside.
  EXPECT_GE(run.memoryBeyond, 0);
  EXPECT_LT(run.memoryBeyond, 64 * 1024) << run.memoryBeyond << " KiB";
#endif
  EXPECT_NE(std::find(run.files.begin(), run.files.end(), file), run.files.end());
}
