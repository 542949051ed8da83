#include "registration/AtlasRegistration.h"

#include "registration/itkFaDTIRegistration.h"

#include "reading/ReadFiles.h"
#include "reading/ReaderProcess.h"

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <sstream>

namespace kelvix
{
namespace registration
{
namespace
{
[[noreturn]] void
Fail(const std::string & message)
{
  throw itk::ExceptionObject(__FILE__, __LINE__, message, "kelvix::registration");
}

void
CheckReadable(const std::string & path)
{
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error))
  {
    Fail("Atlas file \"" + path + "\" not found (" + AtlasFolderVariable +
         " names the atlas folder and must end with a path separator)");
  }
}
} // namespace


std::string
AtlasFilePath(const std::string & fileName)
{
  const char * folder = std::getenv(AtlasFolderVariable);
  if (!folder)
  {
    Fail(std::string("The environment variable ") + AtlasFolderVariable +
         " is not set: it must name the atlas folder, ending with a path separator");
  }
  // The value is a prefix: no separator is added.
  return std::string(folder) + fileName;
}


// The atlas files take the roads of "Open tensor" and "Load ROIs", with their checks.
TensorImageType::Pointer
ReadAtlasTensors()
{
  const std::string path = AtlasFilePath(AtlasTensorFileName);
  CheckReadable(path);
  return kelvix::reading::ReadTensorVTKThroughReader(path, 1, nullptr);
}


LabelImageType::Pointer
ReadAtlasLabels(const std::string & fileName)
{
  const std::string path = AtlasFilePath(fileName);
  CheckReadable(path);
  return kelvix::reading::ReadImageThroughReader<OverlayImageType>(
    path, kelvix::reading::ImagePlugin::Registry(), 1, nullptr);
}


Atlas
LoadAtlas()
{
  const std::string tensorPath = AtlasFilePath(AtlasTensorFileName);
  const std::string labelPath = AtlasFilePath(AtlasLabelFileName);
  // Both files are there before either is read.
  CheckReadable(tensorPath);
  CheckReadable(labelPath);
  Atlas atlas;
  atlas.tensors = ReadAtlasTensors();
  atlas.labels = ReadAtlasLabels(AtlasLabelFileName);
  const auto tensorSize = atlas.tensors->GetLargestPossibleRegion().GetSize();
  const auto labelSize = atlas.labels->GetLargestPossibleRegion().GetSize();
  if (tensorSize != labelSize)
  {
    // Both read, but not taken.
    kelvix::reading::TellResultRefused();
    std::ostringstream text;
    text << "The atlas labels \"" << labelPath << "\" " << labelSize << " do not have the size of the atlas tensors \""
         << tensorPath << "\" " << tensorSize;
    Fail(text.str());
  }
  std::cout << "modelo.vtk and ROIs.mhd found" << std::endl;
  return atlas;
}


AtlasRegistrationResult
RegisterAtlasToSubject(const TensorImageType * atlasTensors,
                       const LabelImageType *  atlasLabels,
                       const TensorImageType * subject,
                       unsigned int            workUnits)
{
  if (!subject || !atlasTensors || !atlasLabels)
  {
    Fail("Atlas registration needs the subject tensor volume, the atlas tensor volume and the atlas labels");
  }
  using RegistrationType = itk::FaDTIRegistration<TensorImageType, TensorImageType, LabelImageType>;
  auto registration = RegistrationType::New();
  if (workUnits > 0)
  {
    registration->SetNumberOfWorkUnits(workUnits);
  }
  registration->SetFixedImage(subject);
  registration->SetMovingImage(atlasTensors);
  registration->SetLabelImage(atlasLabels);
  registration->Start();
  if (!registration->GetOutput())
  {
    Fail("The atlas registration produced no label volume");
  }
  AtlasRegistrationResult result;
  result.labels = registration->GetOutput();
  result.parameters = registration->GetParameters();
  return result;
}


AtlasTransformType::Pointer
AtlasTransform(const itk::Array<double> & parameters,
               const TensorImageType *    atlasTensors,
               const TensorImageType *    subject)
{
  if (!atlasTensors || !subject)
  {
    Fail("The atlas transform needs the atlas and the subject tensor volumes");
  }
  auto transform = AtlasTransformType::New();
  transform->SetNumberOfPoints(32, 32, 32);
  for (unsigned int d = 0; d < 3; ++d)
  {
    transform->m_Origin[d] = subject->GetOrigin()[d];
    transform->m_Extent[d] = subject->GetSpacing()[d] * atlasTensors->GetLargestPossibleRegion().GetSize(d);
  }
  transform->SetParameters(parameters);
  return transform;
}
} // namespace registration
} // namespace kelvix
