#include "formats/itkKelvixImageIOFactory.h"
#include "formats/itkKelvixSlotImageIO.h"

#include "formats/itkDICOMForGDCM.h"
#include "formats/itkDICOMSliceCheck.h"
#include "formats/itkFilesOfARead.h"
#include "formats/itkKelvixTIFFImageIO.h"
#include "formats/itkKelvixTextLine.h"
#include "formats/itkTensorVTKImageIO.h"
#include "formats/itkVOLImageIO.h"

#include "itkBMPImageIOFactory.h"
#include "itkGiplImageIOFactory.h"
#include "itkJPEGImageIOFactory.h"
#include "itkMetaImageIOFactory.h"
#include "itkNrrdImageIOFactory.h"
#include "itkPNGImageIOFactory.h"
#include "itkVTKImageIOFactory.h"
#include "itkVersion.h"

#include <algorithm>
#include <cctype>
#include <iostream>
#include <mutex>
#include <sstream>
#include <fstream>

namespace itk
{
namespace
{

template<typename TIO>
class SlotImageIOFactory : public ObjectFactoryBase
{
public:
  using Self = SlotImageIOFactory;
  using Pointer = SmartPointer<Self>;
  itkFactorylessNewMacro(Self);

  const char *
  GetITKSourceVersion() const override
  {
    return ITK_SOURCE_VERSION;
  }
  const char *
  GetDescription() const override
  {
    return TIO::Description;
  }
  const char *
  GetNameOfClass() const override
  {
    return TIO::FactoryName;
  }

protected:
  SlotImageIOFactory()
  {
    this->RegisterOverride(
      "itkImageIOBase", TIO::OverrideName, TIO::Description, true, CreateObjectFunction<typename TIO::IO>::New());
  }
};

struct AnalyzeSlot
{
  using IO = AnalyzeNiftiImageIO;
  static constexpr const char * FactoryName = "AnalyzeNiftiImageIOFactory";
  static constexpr const char * OverrideName = "itkAnalyzeNiftiImageIO";
  static constexpr const char * Description = "Analyze .hdr/.img Image IO (through the NIfTI plug-in)";
};

struct DICOMSlot
{
  using IO = DICOMReadOnlyImageIO;
  static constexpr const char * FactoryName = "DICOMReadOnlyImageIOFactory";
  static constexpr const char * OverrideName = "itkDICOMReadOnlyImageIO";
  static constexpr const char * Description = "DICOM Image IO, read only (through GDCM)";
};

// The TIFF slot: the toolkit's plug-in with the images it reads wrong read from their samples.
struct TIFFSlot
{
  using IO = KelvixTIFFImageIO;
  static constexpr const char * FactoryName = "KelvixTIFFImageIOFactory";
  static constexpr const char * OverrideName = "itkKelvixTIFFImageIO";
  static constexpr const char * Description = "TIFF Image IO (images of any sample type read as they stand)";
};

// The Stimulate slot: the toolkit's plug-in, but for a header saved over while it is read.
struct StimulateSlot
{
  using IO = KelvixStimulateImageIO;
  static constexpr const char * FactoryName = "StimulateImageIOFactory";
  static constexpr const char * OverrideName = "itkKelvixStimulateImageIO";
  static constexpr const char * Description = "Stimulate Image IO (read from the header described)";
};

using Maker = ObjectFactoryBase::Pointer (*)();

template<typename TFactory>
ObjectFactoryBase::Pointer
Make()
{
  return TFactory::New().GetPointer();
}

// The closed list, in the order of trial. MetaImage comes first so that .mha/.mhd never reach the VOL
// plug-in's content test; the toolkit's VTK plug-in is asked before the tensor VTK plug-in.
struct Slot
{
  const char * name;
  const char * format; // the name users know the format by
  Maker        make;
};
const Slot kSlots[] = {
  { "MetaImageIOFactory", "MetaImage", &Make<MetaImageIOFactory> },
  { "VOLImageIOFactory", "Kretz VOL", &Make<VOLImageIOFactory> },
  { "PNGImageIOFactory", "PNG", &Make<PNGImageIOFactory> },
  { "VTKImageIOFactory", "VTK", &Make<VTKImageIOFactory> },
  { "TensorVTKImageIOFactory", "VTK", &Make<TensorVTKImageIOFactory> },
  { "GiplImageIOFactory", "GIPL", &Make<GiplImageIOFactory> },
  { "AnalyzeNiftiImageIOFactory", "Analyze", &Make<SlotImageIOFactory<AnalyzeSlot>> },
  { "StimulateImageIOFactory", "Stimulate", &Make<SlotImageIOFactory<StimulateSlot>> },
  { "JPEGImageIOFactory", "JPEG", &Make<JPEGImageIOFactory> },
  { "KelvixTIFFImageIOFactory", "TIFF", &Make<SlotImageIOFactory<TIFFSlot>> },
  { "NrrdImageIOFactory", "NRRD", &Make<NrrdImageIOFactory> },
  { "BMPImageIOFactory", "BMP", &Make<BMPImageIOFactory> },
  { "DICOMReadOnlyImageIOFactory", "DICOM", &Make<SlotImageIOFactory<DICOMSlot>> },
};

std::once_flag g_registered;

void
RegisterAll()
{
  std::vector<ObjectFactoryBase::Pointer> done;
  try
  {
    for (const Slot & slot : kSlots)
    {
      ObjectFactoryBase::Pointer factory = slot.make();
      ObjectFactoryBase::RegisterFactory(factory);
      done.push_back(factory);
    }
  }
  catch (...)
  {
    // Leave the list as it was, so that the retry does not register the first rows twice.
    for (auto & factory : done)
    {
      ObjectFactoryBase::UnRegisterFactory(factory);
    }
    throw;
  }
}

bool
EndsWithNoCase(const std::string & name, const std::string & suffix)
{
  if (name.size() < suffix.size())
  {
    return false;
  }
  return std::equal(suffix.rbegin(), suffix.rend(), name.rbegin(), [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
  });
}

bool
IsAnalyzeName(const char * fileName)
{
  const std::string name = fileName ? fileName : "";
  return EndsWithNoCase(name, ".hdr") || EndsWithNoCase(name, ".img") || EndsWithNoCase(name, ".img.gz");
}

} // namespace

void
KelvixImageIOFactory::RegisterBuiltInFactories()
{
  std::call_once(g_registered, &RegisterAll);
}

ImageIOBase::Pointer
KelvixImageIOFactory::CreateImageIO(const char * path, FileModeType mode)
{
  RegisterBuiltInFactories();
  std::list<LightObject::Pointer>   all = ObjectFactoryBase::CreateAllInstance("itkImageIOBase");
  std::vector<ImageIOBase::Pointer> candidates;
  for (auto & object : all)
  {
    if (auto * io = dynamic_cast<ImageIOBase *>(object.GetPointer()))
    {
      candidates.emplace_back(io);
    }
    else
    {
      std::cerr << "Error ImageIO factory did not return an ImageIOBase: " << object->GetNameOfClass() << std::endl;
    }
  }
  if (mode != ReadMode && mode != WriteMode)
  {
    return nullptr;
  }
  for (auto & io : candidates)
  {
    if (mode == ReadMode ? io->CanReadFile(path) : io->CanWriteFile(path))
    {
      return io;
    }
  }
  return nullptr;
}

const std::vector<std::string> &
KelvixImageIOFactory::FactoryClassNames()
{
  static const std::vector<std::string> names = [] {
    std::vector<std::string> list;
    for (const Slot & slot : kSlots)
    {
      list.emplace_back(slot.name);
    }
    return list;
  }();
  return names;
}

bool
AnalyzeNiftiImageIO::CanReadFile(const char * fileName)
{
  return IsAnalyzeName(fileName) && Superclass::CanReadFile(fileName);
}

bool
AnalyzeNiftiImageIO::CanWriteFile(const char * fileName)
{
  return IsAnalyzeName(fileName) && Superclass::CanWriteFile(fileName);
}

bool
DICOMReadOnlyImageIO::CanReadFile(const char * fileName)
{
  if (!fileName || !DICOMSliceCheck::HasDICOMSignature(fileName))
    return false;
  std::string problem;
  switch (DICOMSliceCheck::Examine(fileName, problem))
  {
    case DICOMSliceCheck::Verdict::NotDICOM:
      return false;
    case DICOMSliceCheck::Verdict::Refused:
      return true;
    case DICOMSliceCheck::Verdict::Readable:
      break;
  }
  // The toolkit's plug-in reads the whole file to tell: the read's copy of it. A file of which no copy
  // can be made is taken, so that reading it says why; so is one GDCM could not set memory aside for.
  try
  {
    const DICOMForGDCM forGDCM(fileName);
    return Superclass::CanReadFile(forGDCM.FileName().c_str()) || forGDCM.AllocationFailed();
  }
  catch (const ExceptionObject &)
  {
    return true;
  }
}

void
DICOMReadOnlyImageIO::ReadImageInformation()
{
  DICOMSliceCheck::CheckFile(this->GetFileName());
  const DICOMForGDCM forGDCM(*this);
  Superclass::ReadImageInformation();
}

void
DICOMReadOnlyImageIO::Read(void * buffer)
{
  DICOMForGDCM forGDCM(*this);
  Superclass::Read(buffer);
  forGDCM.Decoded(buffer);
  forGDCM.ValuesRead();
}

const std::vector<std::string> &
KelvixImageIOFactory::FormatNames()
{
  static const std::vector<std::string> names = [] {
    std::vector<std::string> list;
    for (const Slot & slot : kSlots)
    {
      if (std::find(list.begin(), list.end(), slot.format) == list.end())
      {
        list.emplace_back(slot.format);
      }
    }
    return list;
  }();
  return names;
}

std::vector<std::size_t>
KelvixStimulateImageIO::Shape() const
{
  std::vector<std::size_t> shape(m_Dimensions.begin(), m_Dimensions.end());
  shape.push_back(static_cast<std::size_t>(this->GetComponentType()));
  shape.push_back(static_cast<std::size_t>(this->GetPixelType()));
  shape.push_back(this->GetNumberOfComponents());
  return shape;
}

namespace
{
// The component type of the data type a Stimulate header gives (its line "dataType: <name>", the last
// the plug-in takes as such), read by the plug-in's own order of fields; raises naming the type when it
// is complex or none of the format's.
IOComponentEnum
StimulateDataType(const std::string & fileName)
{
  // The plug-in reads its lines into a buffer of 255 characters and stops at the first longer one: the
  // fields after it would be read here and not there.
  constexpr std::size_t longest = 254;
  std::ifstream         header(fileName);
  std::string           line, field, name;
  for (TextLineResult read; (read = ReadTextLine(header, line, nullptr, longest)) != TextLineResult::End;)
  {
    if (read == TextLineResult::TooLong)
      Refuse(fileName + " holds a header line longer than the " + std::to_string(longest) +
             " characters the Stimulate plug-in reads of a line");
    const auto has = [&line](const char * field) { return line.find(field) != std::string::npos; };
    // The fields the plug-in tests first take a line that also holds "dataType".
    if (has("numDim") || has("dim") || has("origin") || has("extent") || has("fov") || has("interval") ||
        !has("dataType"))
      continue;
    std::istringstream words(line);
    name.clear();
    words >> field >> name;
  }
  // The plug-in reads the type as the word after the first ("%*s %255s"): of "dataType:REAL" it reads
  // none, and goes on with what its buffer held before. The format's writers put a blank after the colon.
  if (const std::size_t colon = field.find("dataType:");
      name.empty() && colon != std::string::npos && colon + 9 < field.size())
    Refuse(fileName + " gives its data type in the word \"" + PrintableExcerpt(field) +
           "\", with no blank after the colon: the Stimulate plug-in reads the type from the word after "
           "\"dataType:\", as the format's writers put it (\"dataType: REAL\")");
  if (name == "BYTE")
    return IOComponentEnum::UCHAR;
  if (name == "WORD")
    return IOComponentEnum::SHORT;
  if (name == "LWORD")
    return IOComponentEnum::INT;
  if (name == "REAL")
    return IOComponentEnum::FLOAT;
  if (name.empty())
    Refuse(fileName + " gives no data type (a line \"dataType: BYTE\", WORD, LWORD, REAL or COMPLEX)");
  if (name == "COMPLEX")
    Refuse(fileName + " holds complex values (dataType COMPLEX), of which no volume of the workstation holds more "
                      "than the real values");
  Refuse(fileName + " gives the data type \"" + PrintableExcerpt(name) +
         "\", none of the Stimulate format's (BYTE, WORD, LWORD, REAL, COMPLEX)");
}
} // namespace

void
KelvixStimulateImageIO::ReadImageInformation()
{
  // The type first: the plug-in refuses a name it does not know without naming it.
  const IOComponentEnum stored = StimulateDataType(this->GetFileName());
  Superclass::ReadImageInformation();
  m_Plugins = this->Shape();
  m_Stored = stored;
  this->SetComponentType(m_Stored);
  this->SetPixelType(IOPixelEnum::SCALAR);
}

void
KelvixStimulateImageIO::Read(void * buffer)
{
  m_Described = m_Plugins;
  m_Differed = false;
  m_HeaderReadAgain = false;
  try
  {
    Superclass::Read(buffer);
  }
  catch (const ExceptionObject &)
  {
    m_Described.clear();
    // The plug-in may have taken the refusal for a data file it could not open, and said so.
    if (m_Differed)
      Refuse(FilesOfARead::ChangedWords(this->GetFileName()));
    throw;
  }
  m_Described.clear();
}

void
KelvixStimulateImageIO::OpenFileForReading(std::ifstream & inputStream, const std::string & filename, bool ascii)
{
  // The header is opened as text and read; the data file, opened after it (once for each name the
  // plug-in tries), is read by what it gave.
  if (ascii && !m_Described.empty())
    m_HeaderReadAgain = true;
  if (!ascii && m_HeaderReadAgain)
  {
    m_HeaderReadAgain = false;
    if (this->Shape() != m_Described)
    {
      m_Differed = true;
      Refuse(FilesOfARead::ChangedWords(this->GetFileName()));
    }
    // The plug-in has its own type for the values again: the data file is read, and its bytes put in
    // order, as the type the format gives.
    this->SetComponentType(m_Stored);
    this->SetPixelType(IOPixelEnum::SCALAR);
  }
  Superclass::OpenFileForReading(inputStream, filename, ascii);
}

} // namespace itk
