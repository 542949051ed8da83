#include "vtk/VTKColourScalarsImageIO.h"

#include "formats/itkKelvixTextLine.h"
#include "formats/itkKelvixRefusal.h"

#include <fstream>
#include <sstream>
#include <string>

namespace itk
{
void
VTKColourScalarsImageIO::ReadImageInformation()
{
  Superclass::ReadImageInformation();
  // The plug-in describes the values as the floats the file spells; VTK reads them as 8-bit values.
  this->SetComponentType(IOComponentEnum::UCHAR);
}

void
VTKColourScalarsImageIO::Read(void * buffer)
{
  std::ifstream file(this->GetFileName(), std::ios::binary);
  file.seekg(static_cast<std::streamoff>(this->GetHeaderSize()));
  const SizeValueType components = this->GetNumberOfComponents() > 0 ? this->GetNumberOfComponents() : 1;
  const SizeValueType values = this->GetImageSizeInComponents();
  auto *              out = static_cast<unsigned char *>(buffer);
  const auto          voxel = [&](SizeValueType k) {
    SizeValueType index = k / components;
    std::string   text;
    // Three indices, as the volume has them, also for a file of a single slice.
    for (unsigned int axis = 0; axis < 3; ++axis)
    {
      const SizeValueType size =
        axis < this->GetNumberOfDimensions() && this->GetDimensions(axis) > 0 ? this->GetDimensions(axis) : 1;
      text += (axis == 0 ? "(" : ", ") + std::to_string(index % size);
      index /= size;
    }
    return text + ")";
  };
  for (SizeValueType k = 0; k < values; ++k)
  {
    // As VTK's reader reads them: a float each, through a stream.
    float value = 0;
    if (!(file >> value))
    {
      file.clear();
      std::string word;
      file >> word;
      Refuse("its COLOR_SCALARS hold \"" + PrintableExcerpt(word) + "\" at voxel " + voxel(k) +
             ", which is not a number");
    }
    const double scaled = 255.0 * value + 0.5;
    // Written so that NaN fails too: the conversion to 8 bits is defined from -1 to 256, both excluded.
    if (!(scaled > -1.0 && scaled < 256.0))
    {
      std::ostringstream shown;
      shown << value;
      Refuse("its COLOR_SCALARS hold " + shown.str() + " at voxel " + voxel(k) +
             ", outside the 0 to 1 of colour values");
    }
    out[k] = static_cast<unsigned char>(scaled);
  }
}
} // namespace itk
