#include "vtk/VTKStructuredPointsImageIO.h"

#include "vtk/VTKImageHeaderWords.h"

#include "formats/itkKelvixFileGeometry.h"
#include "formats/itkKelvixRefusal.h"

#include <itkMetaDataObject.h>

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
  if (!header.values || header.dimensions.size() != 3)
    Refuse("The VTK header of " + std::string(this->GetFileName()) + " gives no point data this reader reads");
  m_Header = header;
  m_PointDataOffset = header.pointDataOffset;
  header.ascii ? this->SetFileTypeToASCII() : this->SetFileTypeToBinary();
  // Binary values of a legacy file are big-endian; the plug-in's read swaps them from that order.
  this->SetByteOrderToBigEndian();
  // A grid of one slice is a two-dimensional image, as the toolkit describes one.
  const unsigned int dimensions = header.dimensions[2] <= 1 ? 2 : 3;
  this->SetNumberOfDimensions(dimensions);
  for (unsigned int i = 0; i < dimensions; ++i)
  {
    this->SetDimensions(i, static_cast<SizeValueType>(header.dimensions[i]));
    this->SetSpacing(i, header.spacing[i]);
    this->SetOrigin(i, header.origin[i]);
  }
  this->DescribeValues(*header.values);
  MetaDataDictionary & dictionary = this->GetMetaDataDictionary();
  EncapsulateMetaData<std::vector<double>>(
    dictionary, KelvixFileSpacingKey, std::vector<double>(header.spacing, header.spacing + 3));
  EncapsulateMetaData<std::vector<double>>(
    dictionary, KelvixFileOriginKey, std::vector<double>(header.origin, header.origin + 3));
}

void
VTKStructuredPointsImageIO::DescribeValues(const VTKDataArray & values)
{
  using Kind = VTKDataArray::Kind;
  const auto components = static_cast<unsigned int>(values.components);
  switch (values.kind)
  {
    case Kind::Vectors:
      this->SetNumberOfComponents(3);
      this->SetPixelType(IOPixelEnum::VECTOR);
      break;
    case Kind::ColourScalars:
      this->SetNumberOfComponents(components);
      this->SetPixelType(components == 1   ? IOPixelEnum::SCALAR
                         : components == 3 ? IOPixelEnum::RGB
                         : components == 4 ? IOPixelEnum::RGBA
                                           : IOPixelEnum::VECTOR);
      break;
    case Kind::Tensors:
      // Nine values a point in the file, the six of a symmetric tensor in the volume.
      this->SetNumberOfComponents(6);
      this->SetPixelType(IOPixelEnum::SYMMETRICSECONDRANKTENSOR);
      break;
    default:
      this->SetNumberOfComponents(components);
      this->SetPixelType(components == 1 ? IOPixelEnum::SCALAR : IOPixelEnum::VECTOR);
      break;
  }
  // Colour scalars are bytes in a binary file and the fractions VTK's writer stores them as in an ASCII one
  // (the walk's type of them); the rest are of the type their line names.
  this->SetComponentType(values.type ? values.type->component : IOComponentEnum::UNKNOWNCOMPONENTTYPE);
}
} // namespace itk
