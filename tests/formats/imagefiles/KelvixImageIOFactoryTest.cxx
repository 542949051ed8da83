#include "FormatsTestUtil.h"

#include "formats/itkKelvixImageFileReader.h"
#include "formats/itkKelvixImageIOFactory.h"
#include "formats/itkTensorVTKImageIO.h"

#include "itkImage.h"
#include "itkImageFileWriter.h"
#include "itkVersion.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <thread>
#include <vector>

using namespace kelvixtest;

namespace
{

std::vector<std::string>
RegisteredFactoryNames()
{
  std::vector<std::string> names;
  for (auto * factory : itk::ObjectFactoryBase::GetRegisteredFactories())
  {
    names.emplace_back(factory->GetNameOfClass());
  }
  return names;
}

std::string
ChosenClass(const std::string & name, int mode)
{
  auto io =
    itk::KelvixImageIOFactory::CreateImageIO(name.c_str(), static_cast<itk::KelvixImageIOFactory::FileModeType>(mode));
  return io ? io->GetNameOfClass() : "";
}

// Ends a fresh process with a message on standard error.
void
Require(bool condition, const std::string & what)
{
  if (!condition)
  {
    std::cerr << what << std::endl;
    kelvixtest::LeaveProgram(1);
  }
}

// The registry's first requests, in a process where nothing has touched it: nothing is registered at
// start, a reader with its own plug-in registers nothing, and concurrent first requests register the
// thirteen factories once, in order. Exits 0, or 1 with the reason on standard error.
[[noreturn]] void
FirstRequestsOfAFreshProcess()
{
  Require(RegisteredFactoryNames().empty(), "factories were registered before any request");

  const std::string path = ScratchPath("explicit.vtk");
  WriteFile(path,
            "# vtk DataFile Version 3.0\nt\nASCII\nDATASET STRUCTURED_POINTS\nDIMENSIONS 2 1 1\n"
            "SCALARS s float\nLOOKUP_TABLE default\n1 2\n");
  auto reader = itk::KelvixImageFileReader<itk::Image<float, 3>>::New();
  reader->SetImageIO(itk::TensorVTKImageIO::New());
  reader->SetFileName(path);
  reader->Update();
  Require(reader->GetOutput()->GetBufferPointer()[1] == 2.0f, "the explicit plug-in read the wrong value");
  Require(RegisteredFactoryNames().empty(), "a reader with an explicit plug-in registered factories");

  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i)
  {
    threads.emplace_back(
      [] { itk::KelvixImageIOFactory::CreateImageIO("a.nrrd", itk::KelvixImageIOFactory::WriteMode); });
  }
  for (auto & t : threads)
  {
    t.join();
  }
  itk::KelvixImageIOFactory::RegisterBuiltInFactories();
  const std::vector<std::string> expected = {
    "MetaImageIOFactory",         "VOLImageIOFactory",        "PNGImageIOFactory",          "VTKImageIOFactory",
    "TensorVTKImageIOFactory",    "GiplImageIOFactory",       "AnalyzeNiftiImageIOFactory", "StimulateImageIOFactory",
    "JPEGImageIOFactory",         "KelvixTIFFImageIOFactory", "NrrdImageIOFactory",         "BMPImageIOFactory",
    "DICOMReadOnlyImageIOFactory"
  };
  std::string registered;
  for (const auto & name : RegisteredFactoryNames())
  {
    registered += name + " ";
  }
  Require(RegisteredFactoryNames() == expected, "registered: " + registered);
  Require(itk::KelvixImageIOFactory::FactoryClassNames() == expected, "the registry lists other names");
  // Not exit: the toolkit's thread pool may still be starting its threads, and static destructors
  // running under them crash the child now and then.
  kelvixtest::LeaveProgram(0);
}

} // namespace

// The first requests are made in a fresh copy of this program (gtest's "threadsafe" death-test style runs
// the case anew from main), so that what other cases of this program registered before does not matter.
TEST(KelvixImageIOFactory, FirstRequestRegistersTheThirteenOnceInOrderAndOnlyThen)
{
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(FirstRequestsOfAFreshProcess(), ::testing::ExitedWithCode(0), "");
}

TEST(KelvixImageIOFactory, FirstPluginThatAcceptsTheNameWins)
{
  using F = itk::KelvixImageIOFactory;
  const struct
  {
    const char * name;
    int          mode;
    const char * plugin;
  } cases[] = {
    { "a.mha", F::WriteMode, "MetaImageIO" },
    { "a.mhd", F::WriteMode, "MetaImageIO" },
    { "a.png", F::WriteMode, "PNGImageIO" },
    // the toolkit's VTK plug-in is asked before the tensor VTK plug-in
    { "a.vtk", F::WriteMode, "VTKImageIO" },
    { "a.gipl", F::WriteMode, "GiplImageIO" },
    { "a.hdr", F::WriteMode, "AnalyzeNiftiImageIO" },
    { "a.spr", F::WriteMode, "KelvixStimulateImageIO" },
    { "a.jpg", F::WriteMode, "JPEGImageIO" },
    { "a.tif", F::WriteMode, "KelvixTIFFImageIO" },
    { "a.nrrd", F::WriteMode, "NrrdImageIO" },
    { "a.nhdr", F::WriteMode, "NrrdImageIO" },
    { "a.bmp", F::WriteMode, "BMPImageIO" },
    // VOL files are never written; NIfTI and DICOM files are not offered for writing
    { "a.vol", F::WriteMode, "" },
    { "a.nii", F::WriteMode, "" },
    { "a.dcm", F::WriteMode, "" },
    { "a.unknown", F::WriteMode, "" },
    { "a.unknown", F::ReadMode, "" },
    { "a.mha", 7, "" },
  };
  for (const auto & c : cases)
  {
    SCOPED_TRACE(std::string(c.name) + " mode " + std::to_string(c.mode));
    EXPECT_EQ(ChosenClass(c.name, c.mode), c.plugin);
    EXPECT_EQ(ChosenClass(c.name, c.mode), c.plugin) << "a second request gives the same kind";
  }

  // Reading looks at the files: a VOL file is recognised by its content, whatever its name.
  const std::string vol = ScratchPath("scan.dat");
  WriteFile(vol,
            std::string("KRETZFILE 1.0   ", 16) + LE16(1) + LE16(0x100) + LE32(4) + LE32(1) + LE16(0xFFFF) +
              LE16(0xFFFF) + LE32(0));
  EXPECT_EQ(ChosenClass(vol, F::ReadMode), "VOLImageIO");
  const std::string vtk = ScratchPath("tensor.vtk");
  WriteFile(vtk,
            "# vtk DataFile Version 3.0\nt\nASCII\nDATASET STRUCTURED_POINTS\nDIMENSIONS 1 1 1\n"
            "TENSORS t float\n1 0 0 0 1 0 0 0 1\n");
  EXPECT_EQ(ChosenClass(vtk, F::ReadMode), "VTKImageIO");
}

TEST(KelvixImageIOFactory, ObjectsThatAreNotImagePluginsAreReportedAndSkipped)
{
  // A factory that answers the image-plug-in request with a plain object.
  struct ForeignFactory : itk::ObjectFactoryBase
  {
    ForeignFactory()
    {
      this->RegisterOverride(
        "itkImageIOBase", "itkObject", "foreign", true, itk::CreateObjectFunction<itk::Object>::New());
    }
    const char *
    GetITKSourceVersion() const override
    {
      return ITK_SOURCE_VERSION;
    }
    const char *
    GetDescription() const override
    {
      return "foreign";
    }
  };
  itk::KelvixImageIOFactory::RegisterBuiltInFactories();
  itk::ObjectFactoryBase::Pointer foreign = new ForeignFactory;
  foreign->UnRegister();
  itk::ObjectFactoryBase::RegisterFactory(foreign);
  testing::internal::CaptureStderr();
  const std::string chosen = ChosenClass("a.nrrd", itk::KelvixImageIOFactory::WriteMode);
  const std::string errors = testing::internal::GetCapturedStderr();
  itk::ObjectFactoryBase::UnRegisterFactory(foreign);
  EXPECT_EQ(chosen, "NrrdImageIO");
  EXPECT_EQ(errors, "Error ImageIO factory did not return an ImageIOBase: Object\n");
}

// Once registered, the toolkit's own writer finds the same plug-ins by name.
TEST(KelvixImageIOFactory, ToolkitWriterUsesTheRegisteredPlugins)
{
  itk::KelvixImageIOFactory::RegisterBuiltInFactories();
  using Image = itk::Image<float, 3>;
  auto image = Image::New();
  image->SetRegions(Image::SizeType{ { 2, 2, 2 } });
  image->Allocate(true);
  auto writer = itk::ImageFileWriter<Image>::New();
  writer->SetInput(image);
  ScratchPath("out.img"); // the pair's data file, removed with the rest
  writer->SetFileName(ScratchPath("out.hdr"));
  EXPECT_NO_THROW(writer->Update());
  writer->SetFileName(ScratchPath("out.vol"));
  EXPECT_THROW(writer->Update(), itk::ExceptionObject);
}
