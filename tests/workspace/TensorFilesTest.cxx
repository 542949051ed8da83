// Tensor volumes in files without any window: the FA map, the symmetric writer read back by the
// tensor VTK reader, and scalar files refused as tensors.
#include "workspace/ImageFiles.h"
#include "workspace/TensorFiles.h"

#include <gtest/gtest.h>
#include <vtkDoubleArray.h>
#include <vtkFieldData.h>
#include <vtkFloatArray.h>
#include <vtkNew.h>
#include <vtkPointData.h>
#include <vtkStructuredPoints.h>
#include <vtkStructuredPointsWriter.h>

#include "../testing/PipeRelease.h"
#include "../testing/TestSupport.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

namespace
{
namespace fs = std::filesystem;

using kelvixtest::ExceptionText;

struct ScratchDir : kelvixtest::ScratchDir
{
  ScratchDir()
      : kelvixtest::ScratchDir("kelvix-tensors")
  {}
};

itk::DTITensor<float>
Tensor(float xx, float xy, float xz, float yy, float yz, float zz)
{
  itk::DTITensor<float> t;
  const float           v[6] = { xx, xy, xz, yy, yz, zz };
  for (unsigned k = 0; k < 6; ++k)
    t[k] = v[k];
  return t;
}

TensorImageType::Pointer
Tensors()
{
  auto image = TensorImageType::New();
  image->SetRegions(TensorImageType::RegionType(itk::Size<3>{ { 3, 2, 2 } }));
  itk::Vector<double, 3> spacing;
  spacing[0] = 1.5;
  spacing[1] = 2;
  spacing[2] = 2.5;
  image->SetSpacing(spacing);
  image->Allocate();
  image->FillBuffer(Tensor(1, 0.5f, 0, 1, 0, 1));
  image->SetPixel({ { 0, 0, 0 } }, Tensor(2, 0, 0, 2, 0, 2));              // a sphere
  image->SetPixel({ { 1, 0, 0 } }, Tensor(1, 0, 0, 0, 0, 0));              // a line
  image->SetPixel({ { 2, 0, 0 } }, Tensor(3, 0.1f, 0.2f, 1, 0.05f, 0.5f)); // anything
  return image;
}
} // namespace

TEST(TensorFiles, FractionalAnisotropyIsZeroForASphereAndOneForALine)
{
  const auto fa = kelvix::ComputeFA(Tensors(), 2);
  EXPECT_NEAR(fa->GetPixel({ { 0, 0, 0 } }), 0.0f, 1e-6);
  EXPECT_NEAR(fa->GetPixel({ { 1, 0, 0 } }), 1.0f, 1e-6);
  EXPECT_EQ(fa->GetSpacing(), Tensors()->GetSpacing());
  EXPECT_EQ(fa->GetSource(), nullptr);
}

TEST(TensorFiles, SymmetricTensorFilesReadBackAsTensorVolumes)
{
  ScratchDir dir;
  const auto written = Tensors();
  kelvix::WriteTensorAsSymmetric(written, dir / "tensors.vtk");
  const auto read = kelvix::ReadTensorVTK(dir / "tensors.vtk", 1, nullptr);
  ASSERT_EQ(read->GetLargestPossibleRegion().GetSize(), written->GetLargestPossibleRegion().GetSize());
  for (std::size_t p = 0; p < 12; ++p)
    for (unsigned k = 0; k < 6; ++k)
      EXPECT_NEAR(read->GetBufferPointer()[p][k], written->GetBufferPointer()[p][k], 1e-6) << p << " " << k;
  EXPECT_NEAR(read->GetSpacing()[2], 2.5, 1e-6);
}

TEST(TensorFiles, ScalarFilesAreRefusedAsTensors)
{
  ScratchDir dir;
  auto       scalar = ScalarImageType::New();
  scalar->SetRegions(ScalarImageType::RegionType(itk::Size<3>{ { 2, 2, 2 } }));
  scalar->Allocate(true);
  kelvix::WriteImage<ScalarImageType>(scalar, dir / "scalar.vtk");
  EXPECT_EQ(ExceptionText([&] { kelvix::ReadTensorVTK(dir / "scalar.vtk", 1, nullptr); }),
            dir / "scalar.vtk" + " holds no tensors: Cannot read tensor components on this file");
  EXPECT_EQ(ExceptionText([&] { kelvix::ReadTensorVTK(dir / "missing.vtk", 1, nullptr); }),
            "File not found: " + dir / "missing.vtk");
}

// "Open Tensor" of a tensor volume VTK's writer wrote with field data, which it puts before the grid:
// read as VTK reads it, 2 x 2 x 2 with its eight tensors.
TEST(TensorFiles, ATensorFileVTKsWriterWroteWithFieldDataReads)
{
  ScratchDir                  dir;
  vtkNew<vtkStructuredPoints> data;
  data->SetDimensions(2, 2, 2);
  vtkNew<vtkFloatArray> tensors;
  tensors->SetNumberOfComponents(9);
  for (int p = 0; p < 8; ++p)
    tensors->InsertNextTuple9(p + 1, 0.1, 0.2, 0.1, p + 2, 0.3, 0.2, 0.3, p + 3);
  data->GetPointData()->SetTensors(tensors);
  vtkNew<vtkDoubleArray> note;
  note->SetName("note");
  note->InsertNextValue(0.5);
  data->GetFieldData()->AddArray(note);
  for (const bool binary : { false, true })
  {
    SCOPED_TRACE(binary ? "binary" : "ASCII");
    vtkNew<vtkStructuredPointsWriter> writer;
    writer->SetInputData(data);
    writer->SetFileName((dir / "tensors.vtk").c_str());
    binary ? writer->SetFileTypeToBinary() : writer->SetFileTypeToASCII();
    ASSERT_EQ(writer->Write(), 1);
    ASSERT_NE(kelvixtest::ReadFile(dir / "tensors.vtk").find("DATASET STRUCTURED_POINTS\nFIELD FieldData 1\n"),
              std::string::npos);
    testing::internal::CaptureStdout(); // the road's line on what it opened
    const auto read = kelvix::ReadTensorVTK(dir / "tensors.vtk", 1, nullptr);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(read->GetLargestPossibleRegion().GetSize(), (itk::Size<3>{ { 2, 2, 2 } }));
    for (std::size_t p = 0; p < 8; ++p)
    {
      const float p1 = static_cast<float>(p) + 1;
      for (unsigned k = 0; k < 6; ++k)
        EXPECT_FLOAT_EQ(read->GetBufferPointer()[p][k], Tensor(p1, 0.1f, 0.2f, p1 + 1, 0.3f, p1 + 2)[k])
          << p << " " << k;
    }
  }
}

// The DWI roads say what is wrong in the user's words first, the reader's detail after.
TEST(TensorFiles, DWIRoadsNameTheFileAndWhatIsWrongFirst)
{
  ScratchDir dir;
  std::ofstream(dir / "notes.nhdr") << "not a NRRD header\n";
  auto scalar = ScalarImageType::New();
  scalar->SetRegions(ScalarImageType::RegionType(itk::Size<3>{ { 2, 2, 2 } }));
  scalar->Allocate(true);
  kelvix::WriteImage<ScalarImageType>(scalar, dir / "scalar.nrrd");
  std::filesystem::create_directory(dir / "empty");
  EXPECT_EQ(ExceptionText([&] { kelvix::ReadNrrdDWI(dir / "missing.nhdr", 1, nullptr); }),
            "File not found: " + dir / "missing.nhdr");
  EXPECT_EQ(ExceptionText([&] { kelvix::ReadNrrdDWI(dir / "notes.nhdr", 1, nullptr); }),
            dir / "notes.nhdr" + " is not a NRRD file");
  // The reader's words follow, without the toolkit's class and object address; where they name the
  // file, it is named once.
  EXPECT_EQ(ExceptionText([&] { kelvix::ReadNrrdDWI(dir / "scalar.nrrd", 1, nullptr); }),
            "Not a DWI set: No T2 baselines were found in " + dir / "scalar.nrrd");
  // A header field Teem would read in part, or refuse in its own words, is told by its field and text.
  std::ofstream(dir / "zero.nhdr") << "NRRD0005\ntype: float\ndimension: 4\nsizes: 2 1 x 7\nencoding: raw\n"
                                      "endian: little\ndata file: zero.raw\n";
  std::ofstream(dir / "zero.raw") << std::string(56, '\0');
  EXPECT_EQ(ExceptionText([&] { kelvix::ReadNrrdDWI(dir / "zero.nhdr", 1, nullptr); }),
            "The NRRD header of " + dir / "zero.nhdr" +
              " gives sizes \"2 1 x 7\": \"x\" is not a whole number written in digits only");
  // Teem's report on data it cannot read comes to its cause, the last of a chain of reports.
  std::string letters = "NRRD0005\ntype: float\ndimension: 4\nsizes: 2 1 1 7\nkinds: space space space list\n"
                        "encoding: ascii\nDWMRI_b-value:=1000\nDWMRI_gradient_0000:= 0 0 0\n";
  for (int k = 1; k < 7; ++k)
    letters += "DWMRI_gradient_000" + std::to_string(k) + ":= 1 0 0\n";
  std::ofstream(dir / "letters.nrrd") << letters << "\n" << std::string(40, 'x');
  EXPECT_EQ(ExceptionText([&] { kelvix::ReadNrrdDWI(dir / "letters.nrrd", 1, nullptr); }),
            "Not a DWI set: " + dir / "letters.nrrd" +
              ": couldn't parse float 1 of 14 (\"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\")");
  const kelvixtest::PipeRelease pipe(dir / "pipe.nhdr");
  EXPECT_EQ(ExceptionText([&] { kelvix::ReadNrrdDWI(dir / "pipe.nhdr", 1, nullptr); }),
            dir / "pipe.nhdr" + " is a pipe, not a NRRD file");
  EXPECT_EQ(ExceptionText([&] { kelvix::ReadDicomDWI(dir / "nowhere", 1, nullptr); }),
            "Folder not found: " + dir / "nowhere");
  const std::string empty = ExceptionText([&] { kelvix::ReadDicomDWI(dir / "empty", 1, nullptr); });
  EXPECT_EQ(empty.rfind("Not a DWI series: " + dir / "empty" + ": ", 0), 0u);
  EXPECT_EQ(empty.find("ERROR"), std::string::npos) << empty;
  EXPECT_EQ(empty.find("(0x"), std::string::npos) << empty;
}
