#include "workspace/TensorFiles.h"

#include "workspace/ImageFiles.h"
#include "workspace/ImageGeometry.h"

#include "ProcessSetup.h"

#include "formats/itkComputeFAFilter.h"
#include "formats/itkDICOMtoDWIReader.h"
#include "formats/itkDTITensorToSymTensorImageFilter.h"
#include "formats/itkFilesOfARead.h"
#include "formats/itkKelvixDataFile.h"
#include "formats/itkKelvixFileGeometry.h"
#include "formats/itkKelvixImageIOFactory.h"
#include "formats/itkKelvixRefusal.h"
#include "formats/itkNrrdChannelReader.h"
#include "formats/itkNrrdToDWIReader.h"
#include "formats/itkTensorVTKImageIO.h"

#include <itkImageFileWriter.h>
#include <itkNrrdImageIO.h>
#include <itkSymmetricSecondRankTensor.h>

#include <filesystem>
#include <iostream>
#include <string_view>

namespace kelvix
{
namespace
{
using detail::Refuse;

template<typename TReader>
DWImagesType::Pointer
ReadSet(TReader * reader, unsigned int threads, itk::Command * progress)
{
  detail::UseThreads(reader, threads);
  detail::Observe(reader, progress);
  reader->Update();
  DWImagesType::Pointer set = reader->GetOutput();
  set->DisconnectPipeline();
  return set;
}

// Whether `text` names `fileName`: the name whole, between blanks, brackets, quotes or punctuation (not
// the start of a longer name, "<file>.raw").
bool
NamesFile(const std::string & text, const std::string & fileName)
{
  const std::string_view before = " (\"", after = " ),:;\"";
  for (std::size_t at = text.find(fileName); at != std::string::npos; at = text.find(fileName, at + 1))
  {
    const std::size_t end = at + fileName.size();
    if ((at == 0 || before.find(text[at - 1]) != before.npos) &&
        (end == text.size() || after.find(text[end]) != after.npos))
      return true;
  }
  return false;
}

// "Not a DWI set: " and why: the reader's words most often name the file themselves ("<file> holds
// 1e+300 at voxel ...", "No T2 baselines were found in <file>"), and the file is named once.
[[noreturn]] void
RefuseAsNoDWISet(const std::string & fileName, const std::string & why)
{
  Refuse("Not a DWI set: " + (NamesFile(why, fileName) ? why : fileName + ": " + why));
}
} // namespace

TensorImageType::Pointer
ReadTensorVTK(const std::string & fileName, unsigned int threads, itk::Command * progress)
{
  return itk::ReadOfUnchangedFiles([&] {
    auto io = itk::TensorVTKImageIO::New();
    CheckImageFile(fileName, io, false, "VTK");
    std::cout << "Opening a VTK file. Type:" << itk::ImageIOBase::GetPixelTypeAsString(io->GetPixelType())
              << " #Components:" << io->GetNumberOfComponents() << std::endl;
    if (io->GetPixelType() == itk::IOPixelEnum::SCALAR || io->GetNumberOfComponents() == 1)
      itk::Refuse(fileName + " holds no tensors: Cannot read tensor components on this file");
    return ReadImage<TensorImageType>(fileName, io, threads, progress);
  });
}

ScalarImageType::Pointer
ComputeFA(const TensorImageType * tensors, unsigned int threads)
{
  auto fa = itk::ComputeFAFilter<TensorImageType, ScalarImageType>::New();
  fa->SetInput(tensors);
  detail::UseThreads(fa, threads);
  fa->Update();
  ScalarImageType::Pointer image = fa->GetOutput();
  image->DisconnectPipeline();
  return image;
}

void
WriteTensorAsSymmetric(const TensorImageType * tensors, const std::string & fileName)
{
  using SymImageType = itk::Image<itk::SymmetricSecondRankTensor<float, 3>, 3>;
  itk::KelvixImageIOFactory::RegisterBuiltInFactories();
  auto convert = itk::DTITensorToSymTensorImageFilter<TensorImageType, SymImageType>::New();
  convert->SetInput(tensors);
  auto writer = itk::ImageFileWriter<SymImageType>::New();
  writer->SetInput(convert->GetOutput());
  writer->SetFileName(fileName);
  writer->Update();
}

namespace
{
// ReadNrrdDWI, but for the rule that its files stay the same while they are read.
DWImagesType::Pointer
ReadNrrdDWIFile(const std::string & fileName, unsigned int threads, itk::Command * progress)
{
  std::error_code error;
  if (!std::filesystem::exists(fileName, error))
    Refuse("File not found: " + fileName);
  if (const std::string kind = itk::NonRegularFileKind(fileName); !kind.empty())
    Refuse(fileName + " is " + kind + ", not a NRRD file");
  auto header = itk::DWINrrdImageIO::New(); // also a set without the optional "kinds" line
  if (!header->CanReadFile(fileName.c_str()))
    Refuse(fileName + " is not a NRRD file");
  // The toolkit's NRRD reader ends the program on some header lines it cannot parse and misreads
  // numbers it takes only in part, and Teem opens the data files as it reads the header; a header it
  // cannot read is told by its cause.
  for (const auto check : { &itk::NrrdChannelReader::HeaderLineProblem,
                            &itk::NrrdChannelReader::HeaderFieldProblem,
                            &itk::NrrdChannelReader::DataFileProblem })
    if (const std::string problem = check(fileName); !problem.empty())
      Refuse(problem);
  header->SetFileName(fileName);
  try
  {
    header->ReadImageInformation();
  }
  catch (const itk::ExceptionObject & e)
  {
    Refuse(itk::NrrdChannelReader::HeaderFailure(fileName, e.GetDescription()));
  }
  // The set's geometry, before its voxels are measured or read.
  CheckImageGeometry(fileName, itk::FileGeometryOf(*header, 3));
  auto reader = itk::NrrdToDWIReader<DWImagesType>::New();
  reader->SetFileName(fileName);
  itk::KelvixImageIOFactory::RegisterBuiltInFactories();
  try
  {
    return ReadSet(reader.GetPointer(), threads, progress);
  }
  catch (const itk::ExceptionObject & e)
  {
    // Teem's chain of reports on data it cannot read comes to its last link, which names the cause;
    // the causes its words leave the user to decode are told in the user's.
    const std::string user = itk::NrrdChannelReader::UserFailure(fileName, e.GetDescription());
    const std::string teem = itk::NrrdChannelReader::TeemCause(e.GetDescription());
    RefuseAsNoDWISet(fileName, user.empty() ? detail::ToolkitDetail(teem.empty() ? e.GetDescription() : teem) : user);
  }
}

// ReadDicomDWI, but for the rule that its files stay the same while they are read.
DWImagesType::Pointer
ReadDicomDWIFolder(const std::string & folder, unsigned int threads, itk::Command * progress)
{
  std::error_code error;
  if (!std::filesystem::is_directory(folder, error))
    Refuse("Folder not found: " + folder);
  auto reader = itk::DICOMtoDWIReader<DWImagesType>::New();
  reader->SetDirectoryName(folder);
  // Set up before the first update: a change after it would have the reader list and read the folder
  // again.
  detail::UseThreads(reader, threads);
  detail::Observe(reader, progress);
  const auto refuse = [&](const itk::ExceptionObject & e) {
    Refuse("Not a DWI series: " + folder + ": " + detail::ToolkitDetail(e.GetDescription()));
  };
  // The reader places the set from its slices' headers (and reads their voxels doing so); the set's
  // geometry passes the rule before the channels are put together.
  try
  {
    reader->UpdateOutputInformation();
  }
  catch (const itk::ExceptionObject & e)
  {
    refuse(e);
  }
  CheckImageGeometry("The DWI series in " + folder, GeometryOf(*reader->GetOutput()));
  try
  {
    reader->Update();
  }
  catch (const itk::ExceptionObject & e)
  {
    refuse(e);
  }
  DWImagesType::Pointer set = reader->GetOutput();
  set->DisconnectPipeline();
  return set;
}
} // namespace

DWImagesType::Pointer
ReadNrrdDWI(const std::string & fileName, unsigned int threads, itk::Command * progress)
{
  return itk::ReadOfUnchangedFiles([&] { return ReadNrrdDWIFile(fileName, threads, progress); });
}

DWImagesType::Pointer
ReadDicomDWI(const std::string & folder, unsigned int threads, itk::Command * progress)
{
  return itk::ReadOfUnchangedFiles([&] { return ReadDicomDWIFolder(folder, threads, progress); });
}
} // namespace kelvix
