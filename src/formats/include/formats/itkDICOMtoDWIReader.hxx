#ifndef itkDICOMtoDWIReader_hxx
#define itkDICOMtoDWIReader_hxx

#include "formats/itkDICOMSliceCheck.h"
#include "formats/itkDICOMtoDWIReader.h"
#include "formats/itkFilesOfARead.h"
#include "formats/itkKelvixMacro.h"

#include "formats/itkDICOMSeriesReader.h"
#include "itkMetaDataObject.h"
#include "itksys/Base64.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <limits>
#include <sstream>

namespace itk
{
namespace DICOMDWIDetail
{

// GDCM hands private values it cannot type as base64 text; such a value is decoded when it decodes to
// printable text.
inline std::string
DecodeIfBase64(const std::string & value)
{
  if (value.empty() || value.size() % 4 != 0)
  {
    return value;
  }
  for (char c : value)
  {
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '/' || c == '='))
    {
      return value;
    }
  }
  std::string       decoded(value.size(), '\0');
  const std::size_t n = itksysBase64_Decode(reinterpret_cast<const unsigned char *>(value.data()),
                                            0,
                                            reinterpret_cast<unsigned char *>(&decoded[0]),
                                            static_cast<std::size_t>(value.size()));
  decoded.resize(n);
  while (!decoded.empty() && (decoded.back() == '\0' || decoded.back() == ' '))
  {
    decoded.pop_back();
  }
  if (decoded.empty())
  {
    return value;
  }
  for (char c : decoded)
  {
    if (!std::isprint(static_cast<unsigned char>(c)))
    {
      return value;
    }
  }
  // Plain text that happens to be valid base64 ("1000" is) stays as it is when it reads as a number.
  char * end = nullptr;
  std::strtod(value.c_str(), &end);
  return (end && *end == '\0') ? value : decoded;
}

// The tag's text, or "" when the key is absent or holds no string (which the conversions read as 0).
inline std::string
TagText(const MetaDataDictionary & dictionary, const char * key, bool * present = nullptr)
{
  std::string value;
  const bool  found = ExposeMetaData<std::string>(dictionary, key, value);
  if (present)
  {
    *present = found;
  }
  return found ? DecodeIfBase64(value) : std::string();
}

inline float
TagFloat(const MetaDataDictionary & dictionary, const char * key, bool * present = nullptr)
{
  return static_cast<float>(std::atof(TagText(dictionary, key, present).c_str()));
}

// The b-value and the gradient the reader takes from one file's tags: the gradient a unit vector in the
// set's index frame (x and y swapped when the phase encoding is along rows, the slice component's sign
// changed), (0, 0, 0) for a file without b-value, of b-value 0 or of a zero gradient (a baseline);
// `finite` is false for a gradient that is not made of finite numbers.
struct Diffusion
{
  float             b = 0;
  Vector<double, 3> gradient;
  bool              finite = true;
};

inline Diffusion
DiffusionOf(const MetaDataDictionary & dictionary, bool alongRows)
{
  Diffusion diffusion;
  diffusion.gradient.Fill(0.0);
  bool hasB = false;
  diffusion.b = TagFloat(dictionary, "0043|1039", &hasB);
  if (hasB && diffusion.b != 0.0f)
  {
    const float  gx = TagFloat(dictionary, "0019|10bb");
    const float  gy = TagFloat(dictionary, "0019|10bc");
    const float  x = alongRows ? gy : gx;
    const float  y = alongRows ? gx : gy;
    const float  z = TagFloat(dictionary, "0019|10bd");
    const double norm = std::sqrt(double(x) * x + double(y) * y + double(z) * z);
    if (!std::isfinite(norm))
    {
      diffusion.finite = false;
      return diffusion;
    }
    // A zero vector stays zero, which makes the channel a baseline.
    if (norm > 0.0)
    {
      diffusion.gradient[0] = x / norm;
      diffusion.gradient[1] = y / norm;
      diffusion.gradient[2] = z / norm;
    }
  }
  diffusion.gradient[2] = -diffusion.gradient[2];
  return diffusion;
}

// Why a file of channel `channel` of `folder` gives no b-value or gradient the set can hold: a b-value
// or a gradient that is not made of finite numbers in single precision (nan, inf, 1e40), whichever file
// of the channel gives it; "" when it gives sound ones.
inline std::string
NonFiniteDiffusion(const MetaDataDictionary & dictionary,
                   bool                       alongRows,
                   std::size_t                channel,
                   const std::string &        folder,
                   const std::string &        file)
{
  const Diffusion   diffusion = DiffusionOf(dictionary, alongRows);
  const std::string where = " of channel " + std::to_string(channel) + " in " + folder + " is ";
  const auto        written = [&](const char * key) {
    std::string text = TagText(dictionary, key);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0'))
      text.pop_back();
    return text;
  };
  if (!std::isfinite(diffusion.b))
    return "The b-value (0043,1039)" + where + written("0043|1039") + " in " + file + ", which is not a finite number";
  if (!diffusion.finite)
    return "The gradient (0019,10bb), (0019,10bc), (0019,10bd)" + where + "(" + written("0019|10bb") + ", " +
           written("0019|10bc") + ", " + written("0019|10bd") + ") in " + file +
           ", which is not made of finite numbers";
  return std::string();
}

// Whether two files give one channel's b-value and gradient, as the reader takes them (a b-value that
// is not a number is one b-value).
inline bool
SameDiffusion(const Diffusion & a, const Diffusion & b)
{
  const bool sameB = a.b == b.b || (std::isnan(a.b) && std::isnan(b.b));
  return sameB && a.finite && b.finite && a.gradient == b.gradient;
}

// A file's b-value and gradient as its tags give them: "1000 and (0.7, 0, 0.7)", "0 and no gradient".
inline std::string
DiffusionWords(const MetaDataDictionary & dictionary)
{
  bool              hasB = false, hasGradient = false;
  const std::string b = TagText(dictionary, "0043|1039", &hasB);
  TagText(dictionary, "0019|10bb", &hasGradient);
  const auto trimmed = [](std::string text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0'))
      text.pop_back();
    return text;
  };
  std::string words = (hasB ? trimmed(b) : std::string("no b-value")) + " and ";
  if (!hasGradient)
    return words + "no gradient";
  return words + "(" + trimmed(TagText(dictionary, "0019|10bb")) + ", " + trimmed(TagText(dictionary, "0019|10bc")) +
         ", " + trimmed(TagText(dictionary, "0019|10bd")) + ")";
}

} // namespace DICOMDWIDetail

template<typename TOutputImage>
void
DICOMtoDWIReader<TOutputImage>::SetDirectoryName(const char * name)
{
  const std::string value = name ? name : "";
  if (value == m_DirectoryName)
  {
    return;
  }
  m_DirectoryName = value;
  this->Modified();
}

template<typename TOutputImage>
void
DICOMtoDWIReader<TOutputImage>::SetDirectoryName(const std::string & name)
{
  this->SetDirectoryName(name.c_str());
}

template<typename TOutputImage>
const char *
DICOMtoDWIReader<TOutputImage>::GetDirectoryName() const
{
  return m_DirectoryName.c_str();
}

template<typename TOutputImage>
void
DICOMtoDWIReader<TOutputImage>::PrintSelf(std::ostream & os, Indent indent) const
{
  Superclass::PrintSelf(os, indent);
  os << indent << "DirectoryName: " << m_DirectoryName << std::endl;
  os << indent << "PositiveSliceOrder: " << m_PositiveSliceOrder << std::endl;
}

template<typename TOutputImage>
void
DICOMtoDWIReader<TOutputImage>::ReadSeries()
{
  m_Series = nullptr;
  m_Dictionaries.clear();
  // The check lists the folder once and orders the files of its first series as the toolkit's series
  // file-name generator would (the series details, the sequence name among them, may differ between
  // b-values of one acquisition: they are not used); each file is checked before GDCM reads it (headers
  // GDCM would abort on, pixel data cut short, a file the order cannot place). The read takes that list:
  // a file gone by then is named.
  m_Folder = DICOMSliceCheck::CheckFolder(m_DirectoryName, false, DICOMSliceCheck::SeriesOrder::ByInstanceNumber);
  m_FileNames = m_Folder.fileNames;
  if (m_FileNames.size() < 2)
  {
    std::cout << "gdcm returned just one file. \n";
    // A DICOMDIR says where the series it lists lie.
    if (m_FileNames.empty() && !(m_Folder.dicomdirFolders.empty() && m_Folder.dicomdirFiles.empty()))
    {
      kelvixExceptionMacro(<< m_Folder.NoSeries());
    }
    kelvixExceptionMacro(<< "A DWI set needs a folder of two or more DICOM files of one series, and " << m_DirectoryName
                         << " holds " << (m_FileNames.empty() ? "none" : "one"));
  }
  auto reader = DICOMSeriesReader::New();
  reader->SetLoadPrivateTags(true);
  reader->SetFileNames(m_FileNames);
  // The channels of a slice share its position: the series reader's warning of non-uniform sampling
  // holds for every DWI series, and this reader places the slices itself.
  reader->SetSpacingWarningRelThreshold(std::numeric_limits<double>::infinity());
  // The series reader's progress is the set's while it reads the slices.
  reader->AddObserver(ProgressEvent(), [this, series = reader.GetPointer()](const EventObject &) {
    this->UpdateProgress(series->GetProgress());
  });
  // The folder is described: its files' values come next.
  FilesOfARead::ValuesNext();
  try
  {
    reader->Update();
  }
  catch (const ExceptionObject & e)
  {
    std::cerr << "Exception thrown while reading the series" << std::endl << e << std::endl;
    // The slices' plug-in names the file it fails on, in words that stand as they are; a failure the
    // toolkit words (its class and address first) is beyond one file: the series'.
    const std::string cause = DICOMSliceCheck::ToolkitCause(e.GetDescription());
    kelvixExceptionMacro(<< m_Folder.Refusal(cause == e.GetDescription()
                                               ? cause
                                               : "Cannot read the DICOM series of " + m_DirectoryName + ": " + cause));
  }
  m_Series = reader->GetOutput();
  for (auto * dictionary : *reader->GetMetaDataDictionaryArray())
  {
    m_Dictionaries.push_back(*dictionary);
  }
  this->SetMetaDataDictionary(reader->GetImageIO()->GetMetaDataDictionary());
  if (m_Dictionaries.size() != m_FileNames.size())
  {
    kelvixExceptionMacro(<< "The series reader gave " << m_Dictionaries.size() << " headers for " << m_FileNames.size()
                         << " files");
  }
}

template<typename TOutputImage>
void
DICOMtoDWIReader<TOutputImage>::CheckDiffusionSeries() const
{
  using namespace DICOMDWIDetail;
  // A Siemens mosaic packs every slice of a volume into one image (its Image Type says MOSAIC): its files
  // are not slices, whatever diffusion tags they carry.
  if (TagText(m_Dictionaries[0], "0008|0008").find("MOSAIC") != std::string::npos)
  {
    kelvixExceptionMacro(<< m_FileNames.front()
                         << " is a mosaic (several slices tiled in one image: its Image Type (0008,0008) says MOSAIC), "
                            "which cannot be laid out as a DWI set");
  }
  const bool diffusion = std::any_of(m_Dictionaries.begin(), m_Dictionaries.end(), [](const MetaDataDictionary & d) {
    for (const char * key : { "0043|1039", "0019|10bb", "0019|10bc", "0019|10bd" })
    {
      if (d.HasKey(key))
      {
        return true;
      }
    }
    return false;
  });
  if (!diffusion)
  {
    kelvixExceptionMacro(<< "The files in " << m_DirectoryName
                         << " carry no diffusion directions: none has GE's b-value (0043,1039) or gradient "
                            "(0019,10bb), (0019,10bc), (0019,10bd) tags");
  }
}

template<typename TOutputImage>
std::size_t
DICOMtoDWIReader<TOutputImage>::CountSliceLocations() const
{
  using namespace DICOMDWIDetail;
  // Distinct slice locations, compared in single precision.
  std::vector<float> locations;
  for (const auto & dictionary : m_Dictionaries)
  {
    const float location = TagFloat(dictionary, "0020|1041");
    bool        known = false;
    for (float l : locations)
    {
      known = known || l == location;
    }
    if (!known)
    {
      locations.push_back(location);
    }
  }
  return locations.size();
}

template<typename TOutputImage>
void
DICOMtoDWIReader<TOutputImage>::ReadPlaneGeometry(float & rowSpacing,
                                                  float & columnSpacing,
                                                  double  a[3],
                                                  double  b[3],
                                                  double  n[3]) const
{
  using namespace DICOMDWIDetail;
  const MetaDataDictionary & first = m_Dictionaries[0];
  const std::string &        firstName = m_FileNames[0];
  float                      r[6] = { 0, 0, 0, 0, 0, 0 };
  if (std::sscanf(TagText(first, "0028|0030").c_str(), "%f\\%f", &rowSpacing, &columnSpacing) != 2 ||
      !(rowSpacing > 0) || !(columnSpacing > 0))
  {
    kelvixExceptionMacro(<< "Pixel Spacing (0028,0030) of " << firstName << " is missing or not positive");
  }
  if (std::sscanf(
        TagText(first, "0020|0037").c_str(), "%f\\%f\\%f\\%f\\%f\\%f", &r[0], &r[1], &r[2], &r[3], &r[4], &r[5]) != 6)
  {
    kelvixExceptionMacro(<< "Image Orientation (0020,0037) of " << firstName << " is missing");
  }

  // The row and column cosines and the slice normal in the toolkit's (patient) frame, unit vectors.
  for (unsigned int i = 0; i < 3; ++i)
  {
    a[i] = r[i];
    b[i] = r[3 + i];
  }
  n[0] = a[1] * b[2] - a[2] * b[1];
  n[1] = a[2] * b[0] - a[0] * b[2];
  n[2] = a[0] * b[1] - a[1] * b[0];
  for (double * v : { a, b, n })
  {
    const double norm = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (!(norm > 1e-6))
    {
      kelvixExceptionMacro(<< "Image Orientation (0020,0037) of " << firstName << " does not span a plane");
    }
    for (unsigned int i = 0; i < 3; ++i)
    {
      v[i] /= norm;
    }
  }
}

template<typename TOutputImage>
double
DICOMtoDWIReader<TOutputImage>::PlaceSlices(const double n[3], std::size_t nz, std::size_t & firstFile)
{
  using namespace DICOMDWIDetail;
  const MetaDataDictionary & first = m_Dictionaries[0];
  const std::size_t          files = m_FileNames.size();
  // Where each file's slice lies along the normal, from its own Image Position.
  std::vector<double> along(files);
  for (std::size_t f = 0; f < files; ++f)
  {
    float p[3];
    if (std::sscanf(TagText(m_Dictionaries[f], "0020|0032").c_str(), "%f\\%f\\%f", &p[0], &p[1], &p[2]) != 3)
    {
      kelvixExceptionMacro(<< "Image Position (0020,0032) of " << m_FileNames[f] << " is missing");
    }
    along[f] = n[0] * p[0] + n[1] * p[1] + n[2] * p[2];
    if (!std::isfinite(along[f]))
    {
      kelvixExceptionMacro(<< "Image Position (0020,0032) of " << m_FileNames[f] << " is not a number");
    }
  }
  m_PositiveSliceOrder = !(nz > 1 && along[1] < along[0]);

  // The slices of the set run along +n: the first channel's positions, in that order, are the set's.
  std::vector<std::size_t> order(nz);
  for (std::size_t s = 0; s < nz; ++s)
  {
    order[s] = s;
  }
  std::sort(order.begin(), order.end(), [&](std::size_t i, std::size_t j) { return along[i] < along[j]; });
  std::vector<double> slicePosition(nz);
  for (std::size_t s = 0; s < nz; ++s)
  {
    slicePosition[s] = along[order[s]];
  }
  double sz = TagFloat(first, "0018|0088");
  if (nz > 1)
  {
    sz = (slicePosition[nz - 1] - slicePosition[0]) / double(nz - 1);
    for (std::size_t s = 1; s < nz; ++s)
    {
      if (!(sz > 0) || !(std::fabs(slicePosition[s] - slicePosition[s - 1] - sz) <= 0.01 * sz))
      {
        // The first channel's slices may be uneven only because the files come in another order.
        const std::string order = this->FilesInAnotherOrder(along, nz);
        if (!order.empty())
        {
          kelvixExceptionMacro(<< order);
        }
        kelvixExceptionMacro(<< "The slices in " << m_DirectoryName
                             << " are not evenly spaced along their normal (Image Position (0020,0032))");
      }
    }
  }
  else if (!(sz > 0) || !std::isfinite(sz))
  {
    sz = 1.0; // one slice: its thickness does not place anything
  }
  // Every file must lie on one of those positions, and each channel must have each slice once.
  const double tolerance = 0.05 * sz;
  m_SliceOfFile.assign(files, 0);
  for (std::size_t f = 0; f < files; ++f)
  {
    const auto nearest = std::lower_bound(slicePosition.begin(), slicePosition.end(), along[f] - tolerance);
    const auto s = static_cast<unsigned int>(nearest - slicePosition.begin());
    const bool onSlice = nearest != slicePosition.end() && std::fabs(*nearest - along[f]) <= tolerance;
    const auto channelFirst = (f / nz) * nz;
    bool       repeated = false;
    for (std::size_t g = channelFirst; g < f; ++g)
    {
      repeated = repeated || m_SliceOfFile[g] == s;
    }
    if (!onSlice || repeated)
    {
      // A file on a slice its channel already has may only be out of the order the reader takes.
      const std::string order = this->FilesInAnotherOrder(along, nz);
      if (!order.empty())
      {
        kelvixExceptionMacro(<< order);
      }
      kelvixExceptionMacro(<< "The slice of " << m_FileNames[f] << " does not match the slices of the first volume in "
                           << m_DirectoryName << " (Image Position (0020,0032))");
    }
    m_SliceOfFile[f] = s;
  }

  firstFile = order[0];
  return sz;
}

template<typename TOutputImage>
std::string
DICOMtoDWIReader<TOutputImage>::FilesInAnotherOrder(const std::vector<double> & along, std::size_t nz) const
{
  const std::size_t files = along.size();
  const std::size_t each = nz > 0 ? files / nz : 0;
  if (nz < 2 || each < 2 || files != nz * each)
  {
    return std::string();
  }
  // The files by their place along the normal: the folder's slices are its runs of `each` files, at
  // the spacing and within the tolerance the first channel's slices are held to.
  std::vector<std::size_t> byPlace(files);
  for (std::size_t f = 0; f < files; ++f)
  {
    byPlace[f] = f;
  }
  std::stable_sort(byPlace.begin(), byPlace.end(), [&](std::size_t i, std::size_t j) { return along[i] < along[j]; });
  std::vector<double> slice(nz);
  for (std::size_t s = 0; s < nz; ++s)
  {
    slice[s] = along[byPlace[s * each]];
  }
  const double sz = (slice[nz - 1] - slice[0]) / double(nz - 1);
  if (!(sz > 0) || !std::isfinite(sz))
  {
    return std::string();
  }
  std::vector<std::size_t> sliceOfFile(files);
  for (std::size_t s = 0; s < nz; ++s)
  {
    if (s > 0 && !(std::fabs(slice[s] - slice[s - 1] - sz) <= 0.01 * sz))
    {
      return std::string();
    }
    for (std::size_t k = s * each; k < (s + 1) * each; ++k)
    {
      if (!(along[byPlace[k]] - slice[s] <= 0.05 * sz))
      {
        return std::string();
      }
      sliceOfFile[byPlace[k]] = s;
    }
  }
  // Each channel's files one at each slice: then the files are in the reader's order, and the first
  // channel's slices are uneven in their own right. Else the first file on a slice its channel already
  // has, and that channel's file there.
  std::size_t repeats = files, first = files;
  for (std::size_t c = 0; c < each && repeats == files; ++c)
  {
    std::vector<std::size_t> fileAt(nz, files);
    for (std::size_t f = c * nz; f < (c + 1) * nz && repeats == files; ++f)
    {
      if (fileAt[sliceOfFile[f]] != files)
      {
        repeats = f;
        first = fileAt[sliceOfFile[f]];
      }
      fileAt[sliceOfFile[f]] = f;
    }
  }
  if (repeats == files)
  {
    return std::string();
  }
  bool sliceBySlice = true;
  for (std::size_t f = 0; f < files; ++f)
  {
    sliceBySlice = sliceBySlice && sliceOfFile[f] == sliceOfFile[f - f % each];
  }
  std::ostringstream words;
  const auto         slices = [&](std::ostream & os) -> std::ostream & {
    return os << each << " files at each of " << nz << " slices " << sz << " mm apart along their normal";
  };
  if (sliceBySlice)
  {
    words << "The files in " << m_DirectoryName
          << " go slice by slice, every channel of a slice before the next slice (";
    slices(words) << "), where the reader takes them channel by channel, its first " << nz
                  << " files the first channel's slices: they are in another order than it reads (Image Position "
                     "(0020,0032))";
  }
  else
  {
    words << "The files in " << m_DirectoryName << " hold ";
    slices(words) << ", but not channel by channel, as the reader takes them: ";
    if (repeats < nz)
    {
      words << "its first " << nz << " files, the first channel's slices, are not one at each slice";
    }
    else
    {
      words << "the files of its channel " << repeats / nz + 1 << " are not one at each slice (" << m_FileNames[repeats]
            << " lies on the slice of " << m_FileNames[first] << ")";
    }
    words << " (Image Position (0020,0032))";
  }
  return words.str();
}

template<typename TOutputImage>
void
DICOMtoDWIReader<TOutputImage>::GenerateOutputInformation()
{
  this->ReadSeries();
  try
  {
    this->LayOutSet(this->GetOutput());
  }
  catch (const ExceptionObject & e)
  {
    // Of several series in the folder, the first was read: the refusal says so.
    if (m_Folder.series.size() < 2)
    {
      throw;
    }
    kelvixExceptionMacro(<< m_Folder.Refusal(DICOMSliceCheck::ToolkitCause(e.GetDescription())));
  }
}

template<typename TOutputImage>
std::string
DICOMtoDWIReader<TOutputImage>::FileWithoutSliceLocation() const
{
  using namespace DICOMDWIDetail;
  for (std::size_t f = 0; f < m_FileNames.size(); ++f)
  {
    const std::string text = TagText(m_Dictionaries[f], "0020|1041");
    char *            end = nullptr;
    const double      location = std::strtod(text.c_str(), &end);
    if (text.empty() || end == text.c_str() || !std::isfinite(location))
    {
      return m_FileNames[f];
    }
  }
  return std::string();
}

template<typename TOutputImage>
void
DICOMtoDWIReader<TOutputImage>::LayOutSet(TOutputImage * output)
{
  using namespace DICOMDWIDetail;
  // An ordinary series opened as a DWI set is told for what it lacks, before its geometry (laid out
  // for one volume, not channel by channel) is found wanting.
  this->CheckDiffusionSeries();
  const MetaDataDictionary & first = m_Dictionaries[0];
  const std::string          firstName = m_FileNames[0];
  const std::size_t          files = m_FileNames.size();

  const int  rows = std::atoi(TagText(first, "0028|0010").c_str());
  const int  columns = std::atoi(TagText(first, "0028|0011").c_str());
  const auto stacked = m_Series->GetLargestPossibleRegion().GetSize();
  if (rows <= 0 || columns <= 0 || stacked[0] != static_cast<SizeValueType>(columns) ||
      stacked[1] != static_cast<SizeValueType>(rows) || stacked[2] != files)
  {
    kelvixExceptionMacro(<< "Rows and Columns of " << firstName << " (" << rows << ", " << columns
                         << ") do not describe the series' images");
  }

  const std::size_t nz = this->CountSliceLocations();
  // The files are put into slices by their Slice Location: one without it would count as a slice at 0
  // (without it in every file, each file is a channel of one slice, which their positions then deny).
  const std::string unlocated = this->FileWithoutSliceLocation();
  const auto        refuseUnlocated = [&] {
    kelvixExceptionMacro(<< unlocated
                         << " has no Slice Location (0020,1041) (or not a number), which sorts the files of a DWI "
                                   "series into its slices");
  };
  if (!unlocated.empty() && nz > 1)
  {
    refuseUnlocated();
  }
  // Every channel needs all its slices: a remainder would be written to a channel the set does not have.
  if (files % nz != 0)
  {
    kelvixExceptionMacro(<< "The " << files << " files in " << m_DirectoryName
                         << " are not a whole number of volumes of " << nz << " slice locations");
  }

  float  rowSpacing = 0, columnSpacing = 0;
  double a[3], b[3], n[3];
  this->ReadPlaneGeometry(rowSpacing, columnSpacing, a, b, n);
  std::size_t firstSlice = 0;
  double      sz = 1.0;
  try
  {
    sz = this->PlaceSlices(n, nz, firstSlice);
  }
  catch (const ExceptionObject &)
  {
    if (unlocated.empty())
    {
      throw;
    }
    refuseUnlocated();
  }
  this->CheckDiffusionOfEachFile(nz);

  typename TOutputImage::RegionType region;
  typename TOutputImage::SizeType   size{
    { static_cast<SizeValueType>(columns), static_cast<SizeValueType>(rows), static_cast<SizeValueType>(nz) }
  };
  region.SetSize(size);
  const double spacing[3] = { columnSpacing, rowSpacing, sz };
  output->SetSpacing(spacing);
  typename TOutputImage::DirectionType direction;
  for (unsigned int i = 0; i < 3; ++i)
  {
    direction[i][0] = a[i];
    direction[i][1] = b[i];
    direction[i][2] = n[i];
  }
  output->SetDirection(direction);
  // The origin is the first voxel of the first slice along +n.
  float origin[3];
  std::sscanf(
    TagText(m_Dictionaries[firstSlice], "0020|0032").c_str(), "%f\\%f\\%f", &origin[0], &origin[1], &origin[2]);
  const double originPoint[3] = { origin[0], origin[1], origin[2] };
  output->SetOrigin(originPoint);

  const unsigned int channels = static_cast<unsigned int>(files / nz);
  output->SetNumImages(channels);
  output->SetMetaDataDictionary(this->GetMetaDataDictionary());
  output->SetLargestPossibleRegion(region);
  output->SetVectorLength(channels);
}

template<typename TOutputImage>
void
DICOMtoDWIReader<TOutputImage>::CheckDiffusionOfEachFile(std::size_t nz) const
{
  using namespace DICOMDWIDetail;
  const bool             alongRows = TagText(m_Dictionaries[0], "0018|1312") == "ROW ";
  const std::size_t      files = m_FileNames.size();
  std::vector<Diffusion> diffusion(files);
  for (std::size_t f = 0; f < files; ++f)
  {
    diffusion[f] = DiffusionOf(m_Dictionaries[f], alongRows);
  }
  // A value that is not a finite number is named as such, in whichever file of its channel it stands.
  for (std::size_t f = 0; f < files; ++f)
  {
    const std::string nonFinite =
      NonFiniteDiffusion(m_Dictionaries[f], alongRows, f / nz, m_DirectoryName, m_FileNames[f]);
    if (!nonFinite.empty())
    {
      kelvixExceptionMacro(<< nonFinite);
    }
  }
  for (std::size_t first = 0; first + nz <= files; first += nz)
  {
    for (std::size_t f = first + 1; f < first + nz; ++f)
    {
      if (SameDiffusion(diffusion[f], diffusion[first]))
      {
        continue;
      }
      // The file at the same slice that gives the channel's b-value and gradient: the file in its place.
      std::size_t holder = files;
      for (std::size_t g = 0; g < files && holder == files; ++g)
      {
        if (g != f && m_SliceOfFile[g] == m_SliceOfFile[f] && SameDiffusion(diffusion[g], diffusion[first]))
        {
          holder = g;
        }
      }
      std::ostringstream words;
      words << "The files in " << m_DirectoryName << " are not channel by channel, as the reader takes them (every "
            << nz << " files one channel, its b-value and gradient those of its first file): " << m_FileNames[f]
            << ", among the files of channel " << first / nz
            << ", gives the b-value (0043,1039) and gradient (0019,10bb), (0019,10bc), (0019,10bd) "
            << DiffusionWords(m_Dictionaries[f]) << ", where channel " << first / nz << "'s first file "
            << m_FileNames[first] << " gives " << DiffusionWords(m_Dictionaries[first]) << "; ";
      if (holder < files)
      {
        words << "the file at its slice that gives channel " << first / nz << "'s is " << m_FileNames[holder];
      }
      else
      {
        words << "no file at its slice gives channel " << first / nz << "'s";
      }
      kelvixExceptionMacro(<< words.str());
    }
  }
}

template<typename TOutputImage>
void
DICOMtoDWIReader<TOutputImage>::ReadDiffusionTable(std::size_t                               nz,
                                                   typename TOutputImage::BValuesType &      bValues,
                                                   typename TOutputImage::GradientListType & gradients) const
{
  using namespace DICOMDWIDetail;
  const std::string phase = TagText(m_Dictionaries[0], "0018|1312");
  std::cout << "row or col" << phase << std::endl;
  const bool alongRows = phase == "ROW ";

  for (unsigned int c = 0; c < bValues.size(); ++c)
  {
    const MetaDataDictionary & dictionary = m_Dictionaries[c * nz];
    const Diffusion            diffusion = DiffusionOf(dictionary, alongRows);
    // A gradient that is not a number is a damaged file: the channel rule would take it for a baseline.
    const std::string nonFinite = NonFiniteDiffusion(dictionary, alongRows, c, m_DirectoryName, m_FileNames[c * nz]);
    if (!nonFinite.empty())
    {
      kelvixExceptionMacro(<< nonFinite);
    }
    bValues[c] = diffusion.b;
    gradients.push_back(diffusion.gradient);
  }
}

template<typename TOutputImage>
void
DICOMtoDWIReader<TOutputImage>::CheckChannels(const TOutputImage & output) const
{
  // A series that is not a usable DWI set is refused here, as the NRRD reader refuses such files.
  if (output.GetNumBaselines() == 0)
  {
    kelvixExceptionMacro(<< "No T2 baselines were found in " << m_DirectoryName);
  }
  if (output.GetNumDWImages() < 6)
  {
    kelvixExceptionMacro(<< "This DWI volume contains less than 6 gradient directions!!! (" << output.GetNumDWImages()
                         << " in " << m_DirectoryName << ")");
  }
  for (unsigned int k = 0; k < output.GetNumDWImages(); ++k)
  {
    const double b = output.GetBValues()[output.GetDWIndexes()[k]];
    if (!(b > 0.0) || !std::isfinite(b))
    {
      kelvixExceptionMacro(<< "The b-value (0043,1039) of channel " << output.GetDWIndexes()[k] << " in "
                           << m_DirectoryName << " is " << b << ": a weighted channel needs a positive b-value");
    }
  }
}

template<typename TOutputImage>
void
DICOMtoDWIReader<TOutputImage>::CopySlices(TOutputImage & output) const
{
  // File f holds channel f div nz; its slice is where its Image Position puts it.
  const auto         size = output.GetLargestPossibleRegion().GetSize();
  const std::size_t  nz = size[2];
  const std::size_t  plane = size[0] * size[1];
  const unsigned int channels = output.GetNumImages();
  const float *      in = m_Series->GetBufferPointer();
  float *            out = output.GetBufferPointer();
  for (std::size_t f = 0; f < m_FileNames.size(); ++f)
  {
    const std::size_t c = f / nz;
    const std::size_t s = m_SliceOfFile[f];
    const float *     source = in + f * plane;
    float *           target = out + (s * plane) * channels + c;
    for (std::size_t v = 0; v < plane; ++v)
    {
      target[v * channels] = source[v];
    }
  }
}

template<typename TOutputImage>
void
DICOMtoDWIReader<TOutputImage>::GenerateData()
{
  TOutputImage * output = this->GetOutput();
  if (m_Series.IsNull())
  {
    this->ReadSeries();
    this->CheckDiffusionSeries();
  }
  output->SetBufferedRegion(output->GetLargestPossibleRegion());
  output->Allocate();

  const std::size_t  nz = output->GetLargestPossibleRegion().GetSize()[2];
  const unsigned int channels = output->GetNumImages();
  if (m_FileNames.size() != nz * channels || output->GetNumberOfComponentsPerPixel() != channels)
  {
    kelvixExceptionMacro(<< "The series in " << m_DirectoryName << " changed while it was read");
  }

  typename TOutputImage::BValuesType      bValues(channels);
  typename TOutputImage::GradientListType gradients;
  this->ReadDiffusionTable(nz, bValues, gradients);
  output->SetBValues(bValues);
  output->CreateDiffusionDirections(gradients);
  this->CheckChannels(*output);

  this->CopySlices(*output);
  m_Series = nullptr;
  m_Dictionaries.clear();
}

} // namespace itk

#endif
