#include "formats/itkVOLImageIO.h"

#include "formats/itkKelvixMacro.h"

#include "itkVersion.h"

#include <cmath>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>

namespace itk
{

VOLImageIO::VOLImageIO()
{
  this->SetNumberOfDimensions(3);
  this->SetPixelType(IOPixelEnum::SCALAR);
  this->SetComponentType(IOComponentEnum::UCHAR);
}

VOLImageIO::~VOLImageIO() { this->CloseLoadedFile(); }

void
VOLImageIO::PrintSelf(std::ostream & os, Indent indent) const
{
  Superclass::PrintSelf(os, indent);
}

void
VOLImageIO::CloseLoadedFile()
{
  vCloseVolumeFile(m_File);
  m_File = nullptr;
}

bool
VOLImageIO::CanReadFile(const char * fileName)
{
  this->CloseLoadedFile();
  m_ExaminedFileName = fileName ? fileName : "";
  m_File = pstOpenVolumeFile(m_ExaminedFileName.c_str());
  if (!m_File)
  {
    m_ExaminedFileName.clear();
    return false;
  }
  m_FileType = eVolumeType(m_File);
  if ((m_FileType & VOL_CARTESIAN) == 0)
  {
    this->CloseLoadedFile();
    m_ExaminedFileName.clear();
    return false;
  }
  if (m_FileType & VOL_SEVERAL_VOLUMES)
  {
    std::cerr << "Hay mas de un volumen en el fichero; se devolvera solo el primero de ellos" << std::endl;
  }
  return true;
}

namespace
{
// Why the first volume cannot make an image, or nothing when it can.
std::string
FirstVolumeProblem(const stVOLUME & volume)
{
  const std::uint64_t voxels =
    static_cast<std::uint64_t>(volume.awSize[0]) * volume.awSize[1] * static_cast<std::uint64_t>(volume.awSize[2]);
  std::ostringstream problem;
  if (!volume.pbData)
  {
    problem << "the first volume has no voxel data";
  }
  else if (voxels == 0)
  {
    problem << "the first volume has a zero size";
  }
  else if (!(volume.dVoxelSize > 0.0) || !std::isfinite(volume.dVoxelSize))
  {
    problem << "the voxel size of the first volume is " << volume.dVoxelSize << ", not a positive number";
  }
  else if (!std::isnormal(volume.dVoxelSize * volume.dVoxelSize * volume.dVoxelSize))
  {
    // The image's index-to-space matrix, whose determinant is the voxel size cubed, has to be inverted.
    problem << "the voxel size of the first volume is " << volume.dVoxelSize << ", too "
            << (volume.dVoxelSize < 1.0 ? "small" : "large") << " to place its voxels in space";
  }
  else if (volume.dwDataLength != voxels)
  {
    // A longer item is refused as well: the bytes past the volume's size would be dropped unseen.
    problem << "the voxel data of the first volume hold " << volume.dwDataLength << " bytes, "
            << (volume.dwDataLength < voxels ? "fewer" : "more") << " than the " << voxels << " of its size "
            << volume.awSize[0] << " x " << volume.awSize[1] << " x " << volume.awSize[2];
  }
  return problem.str();
}
} // namespace

void
VOLImageIO::EnsureFirstVolume()
{
  if (m_ExaminedFileName.empty())
  {
    m_ExaminedFileName = this->GetFileName() ? this->GetFileName() : "";
  }
  // The file layer's message says why, after the plug-in's own words.
  if (!m_File && !this->CanReadFile(m_ExaminedFileName.c_str()))
  {
    kelvixExceptionMacro(<< "No se pudo leer el fichero: " << pchImportVolErrorMsg());
  }
  const stVOLUME & volume = m_File->astVolume[0];
  if (!volume.pbData && !iLoadVolumeFile(m_File))
  {
    this->CloseLoadedFile();
    kelvixExceptionMacro(<< "No se pudo cargar el volumen: " << pchImportVolErrorMsg());
  }
  // The file layer accepts a file once its item list is sound; the image needs a complete first volume.
  const std::string problem = FirstVolumeProblem(volume);
  if (!problem.empty())
  {
    this->CloseLoadedFile();
    kelvixExceptionMacro(<< "No se pudo cargar el volumen: " << problem);
  }
}

void
VOLImageIO::ReadImageInformation()
{
  this->EnsureFirstVolume();
  const stVOLUME & volume = m_File->astVolume[0];
  this->SetNumberOfDimensions(3);
  this->SetPixelType(IOPixelEnum::SCALAR);
  this->SetComponentType(IOComponentEnum::UCHAR);
  this->SetNumberOfComponents(1);
  for (unsigned int i = 0; i < 3; ++i)
  {
    this->SetDimensions(i, volume.awSize[i]);
    this->SetSpacing(i, volume.dVoxelSize);
    this->SetOrigin(i, 0.0);
  }
}

void
VOLImageIO::Read(void * buffer)
{
  this->EnsureFirstVolume();
  const stVOLUME & volume = m_File->astVolume[0];
  // The file's axes are the image's axes, first fastest: the bytes are copied as they stand.
  const std::size_t voxels =
    static_cast<std::size_t>(volume.awSize[0]) * volume.awSize[1] * static_cast<std::size_t>(volume.awSize[2]);
  std::memcpy(buffer, volume.pbData, voxels);
}

VOLImageIOFactory::VOLImageIOFactory()
{
  this->RegisterOverride(
    "itkImageIOBase", "itkVOLImageIO", "VOL Image IO", true, CreateObjectFunction<VOLImageIO>::New());
}

const char *
VOLImageIOFactory::GetITKSourceVersion() const
{
  return ITK_SOURCE_VERSION;
}

const char *
VOLImageIOFactory::GetDescription() const
{
  return "This allows to read GE Kretz files in cartesian coordinates";
}

} // namespace itk
