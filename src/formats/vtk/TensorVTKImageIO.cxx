#include "formats/itkTensorVTKImageIO.h"

#include "vtk/TensorVTKHeader.h"
#include "vtk/VTKImageHeaderWords.h"

#include "formats/VTKArrayPass.h"

#include "formats/itkKelvixFileGeometry.h"
#include "formats/itkKelvixRefusal.h"
#include "formats/itkKelvixTextLine.h"

#include "itkByteSwapper.h"
#include "itkMetaDataObject.h"
#include "itkVersion.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iomanip>
#include <limits>
#include <memory>
#include <optional>

#include <sstream>
#include <vector>

namespace itk
{
namespace
{
template<typename T>
void
SwapBigEndianInPlace(void * buffer, std::size_t count)
{
  ByteSwapper<T>::SwapRangeFromSystemToBigEndian(static_cast<T *>(buffer), count);
}

void
SwapBigEndian(void * buffer, unsigned int componentSize, std::size_t count)
{
  switch (componentSize)
  {
    case 2:
      SwapBigEndianInPlace<std::uint16_t>(buffer, count);
      break;
    case 4:
      SwapBigEndianInPlace<std::uint32_t>(buffer, count);
      break;
    case 8:
      SwapBigEndianInPlace<std::uint64_t>(buffer, count);
      break;
    default:
      break;
  }
}

} // namespace

namespace
{
// A symmetric tensor's six values as the file holds them (xx, yy, zz, xy, yz, xz), at the start of
// `buffer`, spread into the nine of its matrix, row by row, for `points` points of values of `size` bytes.
// From the last point back: a point's six values are taken before its nine are written over them.
void
ExpandSymmetricTensors(char * buffer, std::size_t size, std::size_t points)
{
  static const int  of[9] = { 0, 3, 5, 3, 1, 4, 5, 4, 2 };
  std::vector<char> six(6 * size);
  for (std::size_t p = points; p-- > 0;)
  {
    std::memcpy(six.data(), buffer + 6 * size * p, 6 * size);
    for (int k = 0; k < 9; ++k)
    {
      std::memcpy(buffer + (9 * p + k) * size, six.data() + of[k] * size, size);
    }
  }
}
} // namespace

TensorVTKImageIO::TensorVTKImageIO()
{
  this->SetNumberOfDimensions(2);
  this->SetFileTypeToBinary();
}

void
TensorVTKImageIO::PrintSelf(std::ostream & os, Indent indent) const
{
  Superclass::PrintSelf(os, indent);
  os << indent << "ReadTensors: " << m_ReadTensors << std::endl;
}

bool
TensorVTKImageIO::CanReadFile(const char * fileName)
{
  const std::string name = fileName ? fileName : "";
  if (name.find(".vtk") == std::string::npos)
  {
    return false;
  }
  std::ifstream is(name, std::ios::in | std::ios::binary);
  if (!is.is_open())
  {
    return false;
  }
  std::string line;
  for (int i = 0; i < 4; ++i)
  {
    if (ReadTextLine(is, line) != TextLineResult::Ok)
    {
      return false;
    }
  }
  return HasVTKKeyword(line, "STRUCTURED_POINTS", "structured_points");
}

bool
TensorVTKImageIO::CanWriteFile(const char * fileName)
{
  const std::string name = fileName ? fileName : "";
  return !name.empty() && name.find(".vtk") != std::string::npos;
}

bool
TensorVTKImageIO::OpenVTKFileForReading(std::ifstream & is, const char * fileName)
{
  if (!fileName || *fileName == '\0')
  {
    Refuse(kTensorVTKRefusalPrefix + "A FileName must be specified.");
  }
  if (is.is_open())
  {
    is.close();
  }
  is.open(fileName, std::ios::in | std::ios::binary);
  if (is.fail())
  {
    Refuse(kTensorVTKRefusalPrefix + std::string("Could not open file for reading: ") + fileName);
  }
  return true;
}

bool
TensorVTKImageIO::OpenVTKFileForWriting(std::ofstream & os, const char * fileName)
{
  if (!fileName || *fileName == '\0')
  {
    Refuse(kTensorVTKRefusalPrefix + "A FileName must be specified.");
  }
  {
    // Create or empty the file first, so that a failed write never leaves older contents behind.
    std::ofstream create(fileName, std::ios::out | std::ios::trunc);
  }
  if (os.is_open())
  {
    os.close();
  }
  os.open(fileName, std::ios::out | std::ios::binary | std::ios::trunc);
  if (os.fail())
  {
    Refuse(kTensorVTKRefusalPrefix + std::string("Could not open file for writing: ") + fileName);
  }
  return true;
}

std::size_t
TensorVTKImageIO::PointDataBytes()
{
  constexpr std::size_t limit = std::numeric_limits<std::size_t>::max();
  std::size_t           bytes = this->GetComponentSize();
  bytes = bytes == 0 ? 1 : bytes;
  const std::size_t factors[] = { this->GetNumberOfComponents(),
                                  this->GetDimensions(0),
                                  this->GetDimensions(1),
                                  this->GetNumberOfDimensions() > 2 ? this->GetDimensions(2) : 1 };
  for (std::size_t f : factors)
  {
    if (f != 0 && bytes > limit / f)
    {
      Refuse(kTensorVTKRefusalPrefix + "The image size in " + std::string(this->GetFileName()) +
             " overflows the address space");
    }
    bytes *= f;
  }
  return bytes;
}

std::size_t
TensorVTKImageIO::StoredBytes()
{
  const std::size_t components = this->GetNumberOfComponents();
  return components == 0 ? 0 : this->PointDataBytes() / components * m_StoredComponents;
}

void
TensorVTKImageIO::InternalReadImageInformation(std::ifstream & is)
{
  // The file as it is before its header is read: a change while it is read shows at the next read.
  m_Described.reset();
  const std::optional<FileState> before = FileState::Of(std::string(this->GetFileName()));
  this->OpenVTKFileForReading(is, this->GetFileName());

  TensorVTKHeader header(*this, is);
  header.ReadPreamble();
  std::vector<double> fileSpacing{ 1.0, 1.0, 1.0 };
  std::vector<double> fileOrigin{ 0.0, 0.0, 0.0 };
  // Other tools write a tensor volume's TENSORS after other point data (a SCALARS array, say): the
  // tensors are read wherever they stand; a file without them, or a read that wants no tensors, gives
  // its first attribute.
  const TensorVTKAttribute chosen = header.ReadToPointData(fileSpacing, fileOrigin, m_ReadTensors);
  MetaDataDictionary &     dictionary = this->GetMetaDataDictionary();
  EncapsulateMetaData<std::vector<double>>(dictionary, KelvixFileSpacingKey, fileSpacing);
  EncapsulateMetaData<std::vector<double>>(dictionary, KelvixFileOriginKey, fileOrigin);
  is.clear();
  is.seekg(chosen.data);
  this->SetComponentType(chosen.type);
  this->SetNumberOfComponents(chosen.components);
  m_StoredComponents = chosen.stored;
  this->SetPixelType(chosen.components == 1 ? IOPixelEnum::SCALAR : IOPixelEnum::VECTOR);

  // Check the point data against what is left of the file before anyone allocates for it.
  const bool           binary = this->GetFileType() == IOFileEnum::Binary;
  const std::size_t    bytes = this->StoredBytes();
  const std::streampos dataStart = is.tellg();
  is.seekg(0, std::ios::end);
  const std::streamoff remaining = is.tellg() - dataStart;
  is.seekg(dataStart);
  const std::size_t values = bytes / this->GetComponentSize();
  // An ASCII value takes at least one character.
  const std::size_t needed = binary ? bytes : values;
  if (remaining < 0 || static_cast<unsigned long long>(remaining) < needed)
  {
    std::ostringstream text;
    text << "The point data of " << this->GetFileName() << " is shorter than its DIMENSIONS call for ("
         << (binary ? "bytes" : "values") << " needed: " << needed << ", bytes left in the file: " << remaining << ")";
    Refuse(kTensorVTKRefusalPrefix + text.str());
  }
  // The values read are walked as every other array (an ASCII value as a stream of its type reads it), and
  // what follows them looked at as VTK's reader takes it: values one short or one long would be read from
  // the wrong place without a word. The stream is left where the values begin.
  const std::string of = kTensorVTKRefusalPrefix + "The point data of " + this->GetFileName() + " ";
  VTKArrayPass      pass(is, binary, this->GetFileName(), [&](const std::string & why) { Refuse(of + why); });
  pass.Values(chosen.name, chosen.valueType, values);
  VTKPassedArray read = *pass.Passed();
  read.type = chosen.typeWord;
  CheckWhatFollowsTheValues(this->GetFileName(), chosen.stored, read, is, kTensorVTKRefusalPrefix);
  is.clear();
  is.seekg(dataStart);
  if (before)
  {
    m_Described = Described{ *before, dataStart };
  }
}

void
TensorVTKImageIO::ReadImageInformation()
{
  std::ifstream is;
  this->InternalReadImageInformation(is);
}

TensorVTKImageIO::Layout
TensorVTKImageIO::CurrentLayout() const
{
  Layout layout;
  for (unsigned int i = 0; i < this->GetNumberOfDimensions(); ++i)
  {
    layout.dimensions.push_back(this->GetDimensions(i));
  }
  layout.type = this->GetComponentType();
  layout.components = this->GetNumberOfComponents();
  layout.stored = m_StoredComponents;
  return layout;
}

void
TensorVTKImageIO::RestoreLayout(const Layout & layout)
{
  this->SetNumberOfDimensions(static_cast<unsigned int>(layout.dimensions.size()));
  for (unsigned int i = 0; i < layout.dimensions.size(); ++i)
  {
    this->SetDimensions(i, layout.dimensions[i]);
  }
  this->SetComponentType(layout.type);
  this->SetNumberOfComponents(layout.components);
  m_StoredComponents = layout.stored;
  this->SetPixelType(layout.components == 1 ? IOPixelEnum::SCALAR : IOPixelEnum::VECTOR);
}

std::string
TensorVTKImageIO::LayoutWords(const Layout & layout)
{
  std::ostringstream words;
  for (std::size_t i = 0; i < layout.dimensions.size(); ++i)
  {
    words << (i ? " x " : "") << layout.dimensions[i];
  }
  words << " points of " << layout.components << " " << ImageIOBase::GetComponentTypeAsString(layout.type) << " values";
  if (layout.stored != layout.components)
  {
    words << " (" << layout.stored << " of them in the file)";
  }
  return words.str();
}

void
TensorVTKImageIO::Read(void * buffer)
{
  std::ifstream is;
  // The header the description was read from, when the file is still the one read: its walk over the
  // arrays before the tensors, which checks every value of them, is not made twice. The file is opened
  // before its state is compared, so that a file renamed over the name after the comparison is not read
  // under the description of the one it replaced.
  this->OpenVTKFileForReading(is, this->GetFileName());
  if (const auto now = FileState::Of(std::string(this->GetFileName())); now && m_Described && *now == m_Described->file)
  {
    is.seekg(m_Described->data);
  }
  else
  {
    // The caller's buffer holds the image as it was described: a file that now describes another image
    // (one renamed over it, say) is refused before a byte of it is read, and the description stays that
    // of the buffer, so that a read retried with the same buffer is refused too. This guards the buffer
    // alone: a road refuses any file changed under its read, of this layout or another, in the words of
    // the rule every road keeps (formats/itkFilesOfARead.h).
    const Layout described = this->CurrentLayout();
    try
    {
      this->InternalReadImageInformation(is);
      const Layout found = this->CurrentLayout();
      if (!(found == described))
      {
        Refuse(kTensorVTKRefusalPrefix + std::string(this->GetFileName()) +
               " changed while it was read: its header now gives " + LayoutWords(found) + " where it gave " +
               LayoutWords(described) + " when the image was described");
      }
    }
    catch (...)
    {
      m_Described.reset();
      this->RestoreLayout(described);
      throw;
    }
  }
  const std::size_t bytes = this->StoredBytes();
  const std::size_t values = bytes / this->GetComponentSize();
  if (this->GetFileType() == IOFileEnum::Binary)
  {
    is.read(static_cast<char *>(buffer), static_cast<std::streamsize>(bytes));
    if (static_cast<std::size_t>(is.gcount()) != bytes)
    {
      Refuse(kTensorVTKRefusalPrefix + "The point data of " + std::string(this->GetFileName()) + " ended early");
    }
    SwapBigEndian(buffer, this->GetComponentSize(), values);
  }
  else
  {
    this->ReadBufferAsASCII(is, buffer, this->GetComponentType(), values);
    if (is.fail())
    {
      Refuse(kTensorVTKRefusalPrefix + "The ASCII point data of " + std::string(this->GetFileName()) +
             " ended early or holds a non-number");
    }
  }
  if (m_StoredComponents != this->GetNumberOfComponents())
  {
    ExpandSymmetricTensors(static_cast<char *>(buffer), this->GetComponentSize(), values / m_StoredComponents);
  }
}

void
TensorVTKImageIO::Write(const void * buffer)
{
  std::ofstream os;
  this->OpenVTKFileForWriting(os, this->GetFileName());
  const unsigned int dimension = this->GetNumberOfDimensions();
  if (dimension != 2 && dimension != 3)
  {
    Refuse(kTensorVTKRefusalPrefix + "VTK Writer can only write 2 or 3-dimensional images: " +
           std::string(this->GetFileName()) + " would have " + std::to_string(dimension));
  }

  os << "# vtk DataFile Version 3.0\n";
  os << "VTK File Generated by Insight Segmentation and Registration Toolkit (ITK)\n";
  os << (this->GetFileType() == IOFileEnum::Binary ? "BINARY" : "ASCII") << "\n";
  os << "DATASET STRUCTURED_POINTS\n";
  const std::ios::fmtflags flags = os.flags();
  const std::streamsize    precision = os.precision();
  os << std::scientific << std::setprecision(16);
  if (dimension == 3)
  {
    os << "DIMENSIONS " << this->GetDimensions(0) << " " << this->GetDimensions(1) << " " << this->GetDimensions(2)
       << "\n";
    os << "SPACING " << this->GetSpacing(0) << " " << this->GetSpacing(1) << " " << this->GetSpacing(2) << "\n";
    os << "ORIGIN " << this->GetOrigin(0) << " " << this->GetOrigin(1) << " " << this->GetOrigin(2) << "\n";
  }
  else
  {
    os << "DIMENSIONS " << this->GetDimensions(0) << " " << this->GetDimensions(1) << " 1\n";
    os << "SPACING " << this->GetSpacing(0) << " " << this->GetSpacing(1) << " 1.0\n";
    os << "ORIGIN " << this->GetOrigin(0) << " " << this->GetOrigin(1) << " 0.0\n";
  }
  os.flags(flags);
  os.precision(precision);
  os << "POINT_DATA " << this->GetImageSizeInPixels() << "\n";
  os << "SCALARS scalars " << ImageIOBase::GetComponentTypeAsString(this->GetComponentType()) << " "
     << this->GetNumberOfComponents() << "\n";
  os << "LOOKUP_TABLE default\n";

  const std::size_t bytes = this->GetImageSizeInBytes();
  const std::size_t values = this->GetImageSizeInComponents();
  if (this->GetFileType() == IOFileEnum::Binary)
  {
    const unsigned int componentSize = this->GetComponentSize();
    if (componentSize == 1)
    {
      os.write(static_cast<const char *>(buffer), static_cast<std::streamsize>(bytes));
    }
    else
    {
      // Swap a copy: the caller's image stays in host order.
      const std::unique_ptr<char[]> swapped(new char[bytes]);
      std::memcpy(swapped.get(), buffer, bytes);
      SwapBigEndian(swapped.get(), componentSize, values);
      os.write(swapped.get(), static_cast<std::streamsize>(bytes));
    }
  }
  else
  {
    this->WriteBufferAsASCII(os, buffer, this->GetComponentType(), values);
  }
  os.flush();
  if (!os.good())
  {
    Refuse(kTensorVTKRefusalPrefix + "Could not write the point data to " + std::string(this->GetFileName()));
  }
}

TensorVTKImageIOFactory::TensorVTKImageIOFactory()
{
  this->RegisterOverride(
    "itkImageIOBase", "itkTensorVTKImageIO", "VTK Image IO", true, CreateObjectFunction<TensorVTKImageIO>::New());
}

const char *
TensorVTKImageIOFactory::GetITKSourceVersion() const
{
  return ITK_SOURCE_VERSION;
}

const char *
TensorVTKImageIOFactory::GetDescription() const
{
  return "VTK ImageIO Factory, allows the loading of VTK images into ITK";
}

} // namespace itk
