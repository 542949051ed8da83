#include "formats/itkNrrdToDWIReader.hxx"

#include "nrrd/NrrdTeemHeader.h"

#include "itkIOCommon.h"

#include <cstring>
#include <string>
#include <vector>

namespace itk
{
namespace
{
// The number of DWMRI_gradient_ keys of a header Teem has read.
unsigned int
GradientKeys(const Nrrd * nrrd)
{
  unsigned int count = 0;
  for (unsigned int k = 0; k < nrrdKeyValueSize(nrrd); ++k)
  {
    char * key = nullptr;
    char * value = nullptr;
    nrrdKeyValueIndex(nrrd, &key, &value, k);
    count += key && std::strncmp(key, "DWMRI_gradient_", 15) == 0 ? 1 : 0;
    std::free(key);
    std::free(value);
  }
  return count;
}

// The flips that take coordinates of the header's space into the toolkit's (left-posterior-superior),
// as its NRRD plug-in makes them.
void
SpaceFlips(int space, double flip[3])
{
  flip[0] = flip[1] = flip[2] = 1;
  if (space == nrrdSpaceRightAnteriorSuperior)
    flip[0] = flip[1] = -1;
  else if (space == nrrdSpaceLeftAnteriorSuperior)
    flip[0] = -1;
}

IOComponentEnum
ComponentOf(int type)
{
  switch (type)
  {
    case nrrdTypeChar:
      return IOComponentEnum::CHAR;
    case nrrdTypeUChar:
      return IOComponentEnum::UCHAR;
    case nrrdTypeShort:
      return IOComponentEnum::SHORT;
    case nrrdTypeUShort:
      return IOComponentEnum::USHORT;
    case nrrdTypeInt:
      return IOComponentEnum::INT;
    case nrrdTypeUInt:
      return IOComponentEnum::UINT;
    case nrrdTypeLLong:
      return IOComponentEnum::LONGLONG;
    case nrrdTypeULLong:
      return IOComponentEnum::ULONGLONG;
    case nrrdTypeFloat:
      return IOComponentEnum::FLOAT;
    case nrrdTypeDouble:
      return IOComponentEnum::DOUBLE;
    default:
      return IOComponentEnum::UNKNOWNCOMPONENTTYPE;
  }
}
// The axis of a header of four axes that it marks as the channels: the one of its axes that its
// space directions call "none", or, in a header without a space, the one without a spacing when the
// others have one. -1 when it marks none (no directions, no spacings, or a spacing for each axis),
// -2 when it marks no single axis (several, or four directions in a space of three dimensions).
int
MarkedChannelAxis(const Nrrd * nrrd)
{
  unsigned int marked = 0, spaced = 0;
  int          axis = -1;
  for (unsigned int a = 0; a < nrrd->dim; ++a)
  {
    const bool placed =
      nrrd->spaceDim > 0 ? AIR_EXISTS(nrrd->axis[a].spaceDirection[0]) : AIR_EXISTS(nrrd->axis[a].spacing);
    spaced += placed ? 1 : 0;
    if (!placed)
    {
      ++marked;
      axis = static_cast<int>(a);
    }
  }
  if (spaced == 0 || (spaced == nrrd->dim && nrrd->spaceDim == 0))
    return -1;
  return marked == 1 ? axis : -2;
}
} // namespace

void
DWINrrdImageIO::ReadImageInformation()
{
  NrrdTeem::TeemHeader header;
  unsigned int         ranges[NRRD_DIM_MAX];
  const Nrrd *         nrrd = header.nrrd;
  m_ChannelAxis = -1;
  m_ChannelsMarked = false;
  if (!header.Load(this->GetFileName()) || nrrd->dim != 4 || nrrdRangeAxesGet(nrrd, ranges) != 0 ||
      ComponentOf(nrrd->type) == IOComponentEnum::UNKNOWNCOMPONENTTYPE || (nrrd->spaceDim != 0 && nrrd->spaceDim != 3))
  {
    Superclass::ReadImageInformation();
    return;
  }
  // The axis the header marks as the channels; failing a mark, the first when it has as many samples
  // as the header has gradients.
  const int marked = MarkedChannelAxis(nrrd);
  if (marked == -2 || (marked == -1 && nrrd->axis[0].size != GradientKeys(nrrd)))
  {
    Superclass::ReadImageInformation();
    return;
  }
  const unsigned int channels = marked < 0 ? 0u : static_cast<unsigned int>(marked);
  m_ChannelAxis = static_cast<int>(channels);
  m_ChannelsMarked = marked >= 0;
  // The set holds a voxel's channels together; its axes are the file's others, in their order.
  unsigned int spatial[3];
  for (unsigned int a = 0, k = 0; a < 4; ++a)
    if (a != channels)
      spatial[k++] = a;
  this->SetNumberOfDimensions(3);
  this->SetPixelType(IOPixelEnum::VECTOR);
  this->SetNumberOfComponents(static_cast<unsigned int>(nrrd->axis[channels].size));
  this->SetComponentType(ComponentOf(nrrd->type));
  double flip[3];
  SpaceFlips(nrrd->space, flip);
  for (unsigned int a = 0; a < 3; ++a)
  {
    this->SetDimensions(a, static_cast<unsigned int>(nrrd->axis[spatial[a]].size));
    double              spacing = 1;
    double              direction[NRRD_SPACE_DIM_MAX];
    std::vector<double> axis(3, 0.0);
    axis[a] = 1;
    switch (nrrdSpacingCalculate(nrrd, spatial[a], &spacing, direction))
    {
      case nrrdSpacingStatusScalarNoSpace:
        this->SetSpacing(a, spacing);
        break;
      case nrrdSpacingStatusDirection:
        for (unsigned int c = 0; c < 3; ++c)
          axis[c] = flip[c] * direction[c];
        this->SetSpacing(a, spacing);
        break;
      default:
        this->SetSpacing(a, 1.0);
        break;
    }
    this->SetDirection(a, axis);
    this->SetOrigin(a, 0.0);
  }
  if (nrrd->spaceDim == 3 && AIR_EXISTS(nrrd->spaceOrigin[0]))
    for (unsigned int c = 0; c < 3; ++c)
      this->SetOrigin(c, flip[c] * nrrd->spaceOrigin[c]);

  // The header's keys and measurement frame, as the plug-in keeps them.
  MetaDataDictionary & dictionary = this->GetMetaDataDictionary();
  dictionary.Clear();
  EncapsulateMetaData<std::string>(dictionary, ITK_InputFilterName, std::string(this->GetNameOfClass()));
  for (unsigned int k = 0; k < nrrdKeyValueSize(nrrd); ++k)
  {
    char * key = nullptr;
    char * value = nullptr;
    nrrdKeyValueIndex(nrrd, &key, &value, k);
    EncapsulateMetaData<std::string>(dictionary, key, value);
    std::free(key);
    std::free(value);
  }
  if (nrrd->spaceDim == 3 && AIR_EXISTS(nrrd->measurementFrame[0][0]))
  {
    std::vector<std::vector<double>> frame(3, std::vector<double>(3));
    for (unsigned int i = 0; i < 3; ++i)
      for (unsigned int j = 0; j < 3; ++j)
        frame[i][j] = flip[j] * nrrd->measurementFrame[i][j];
    EncapsulateMetaData<std::vector<std::vector<double>>>(dictionary, "NRRD_measurement frame", frame);
  }
}

template class NrrdToDWIReader<DWImages<float, 3>>;
} // namespace itk
