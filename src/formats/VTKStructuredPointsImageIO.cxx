#include "VTKStructuredPointsImageIO.h"

#include "VTKImageHeaderWords.h"

#include "formats/VTKValueTypes.h"
#include "formats/itkKelvixFileGeometry.h"
#include "formats/itkKelvixRefusal.h"
#include "formats/itkKelvixTextLine.h"

#include <itkMetaDataObject.h>

#include <optional>
#include <string>
#include <vector>

namespace itk
{
void
VTKStructuredPointsImageIO::ReadImageInformation()
{
  const VTKImageHeader header = ReadVTKImageHeader(this->GetFileName());
  if (!header.fault.empty())
    Refuse(header.fault);
  try
  {
    Superclass::ReadImageInformation();
  }
  catch (const ExceptionObject & stop)
  {
    // The plug-in stops on the value type of the first array it finds, one the walk passed over, after
    // it has read the file's type and grid: the values read are described below, from their own array.
    // Any other stop stands.
    if (header.plugInUnreadType.empty() || header.pointDataOffset == 0 ||
        std::string(stop.GetDescription()).find("Unrecognized pixel type") == std::string::npos)
      throw;
  }
  m_Header = header;
  m_ColourScalars = header.colourScalars;
  m_PointDataOffset = static_cast<SizeType>(header.pointDataOffset);
  if (m_PointDataOffset != 0)
    this->DescribeValues(header.pointArrayLine);
  for (unsigned int i = 0; i < this->GetNumberOfDimensions() && i < 3; ++i)
  {
    this->SetSpacing(i, header.spacing[i]);
    this->SetOrigin(i, header.origin[i]);
  }
  MetaDataDictionary & dictionary = this->GetMetaDataDictionary();
  EncapsulateMetaData<std::vector<double>>(
    dictionary, KelvixFileSpacingKey, std::vector<double>(header.spacing, header.spacing + 3));
  EncapsulateMetaData<std::vector<double>>(
    dictionary, KelvixFileOriginKey, std::vector<double>(header.origin, header.origin + 3));
}

void
VTKStructuredPointsImageIO::DescribeValues(const std::string & line)
{
  const std::vector<std::string> words = VTKHeaderWords(line);
  const std::string              type = words.size() > 2 ? words[2] : std::string();
  long long                      count = 1;
  std::string                    fault;
  const auto                     component = [&](const std::string & word) {
    const std::optional<kelvix::VTKValueType> known = kelvix::VTKValueTypeOf(word);
    if (!known || known->component == IOComponentEnum::UNKNOWNCOMPONENTTYPE)
      Refuse(std::string(this->GetFileName()) + " holds point data of the value type \"" + PrintableExcerpt(word) +
             "\", which no VTK reader knows");
    return known->component;
  };
  if (words.front().find("vector") != std::string::npos)
  {
    this->SetNumberOfComponents(3);
    this->SetPixelType(IOPixelEnum::VECTOR);
    this->SetComponentType(component(type));
  }
  else if (words.front().find("color_scalars") != std::string::npos)
  {
    if (words.size() > 2)
      VTKHeaderNumber(words[2], count, fault);
    this->SetNumberOfComponents(static_cast<unsigned int>(count));
    this->SetPixelType(count == 1   ? IOPixelEnum::SCALAR
                       : count == 3 ? IOPixelEnum::RGB
                       : count == 4 ? IOPixelEnum::RGBA
                                    : IOPixelEnum::VECTOR);
    this->SetComponentType(this->GetFileType() == IOFileEnum::ASCII ? IOComponentEnum::FLOAT : IOComponentEnum::UCHAR);
  }
  else if (words.front().find("tensors") != std::string::npos)
  {
    this->SetNumberOfComponents(6);
    this->SetPixelType(IOPixelEnum::SYMMETRICSECONDRANKTENSOR);
    this->SetComponentType(component(type));
  }
  else
  {
    if (words.size() > 3)
      VTKHeaderNumber(words[3], count, fault);
    this->SetNumberOfComponents(static_cast<unsigned int>(count));
    this->SetPixelType(count == 1 ? IOPixelEnum::SCALAR : IOPixelEnum::VECTOR);
    this->SetComponentType(component(type));
  }
}
} // namespace itk
