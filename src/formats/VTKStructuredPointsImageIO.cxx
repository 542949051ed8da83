#include "VTKStructuredPointsImageIO.h"

#include "VTKImageHeaderWords.h"

#include "formats/itkKelvixFileGeometry.h"
#include "formats/itkKelvixRefusal.h"

#include <itkMetaDataObject.h>

#include <vector>

namespace itk
{
void
VTKStructuredPointsImageIO::ReadImageInformation()
{
  const VTKImageHeader header = ReadVTKImageHeader(this->GetFileName());
  if (!header.fault.empty())
    Refuse(header.fault);
  Superclass::ReadImageInformation();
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
} // namespace itk
