#ifndef itkDICOMtoDWIReader_hxx
#define itkDICOMtoDWIReader_hxx

#include "formats/itkDICOMtoDWIReader.h"
#include "formats/itkKelvixMacro.h"

#include "itkGDCMImageIO.h"
#include "itkGDCMSeriesFileNames.h"
#include "itkImageSeriesReader.h"
#include "itkMetaDataObject.h"
#include "itksys/Base64.h"

#include <cctype>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>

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
  std::string decoded(value.size(), '\0');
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

} // namespace DICOMDWIDetail

template <typename TOutputImage>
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

template <typename TOutputImage>
void
DICOMtoDWIReader<TOutputImage>::SetDirectoryName(const std::string & name)
{
  this->SetDirectoryName(name.c_str());
}

template <typename TOutputImage>
const char *
DICOMtoDWIReader<TOutputImage>::GetDirectoryName() const
{
  return m_DirectoryName.c_str();
}

template <typename TOutputImage>
void
DICOMtoDWIReader<TOutputImage>::PrintSelf(std::ostream & os, Indent indent) const
{
  Superclass::PrintSelf(os, indent);
  os << indent << "DirectoryName: " << m_DirectoryName << std::endl;
  os << indent << "PositiveSliceOrder: " << m_PositiveSliceOrder << std::endl;
}

template <typename TOutputImage>
void
DICOMtoDWIReader<TOutputImage>::ReadSeries()
{
  m_Series = nullptr;
  m_Dictionaries.clear();
  auto names = GDCMSeriesFileNames::New();
  names->SetRecursive(false);
  // The series details (sequence name among them) may differ between b-values of one acquisition.
  names->SetUseSeriesDetails(false);
  names->SetDirectory(m_DirectoryName);
  m_FileNames = names->GetInputFileNames();
  if (m_FileNames.size() < 2)
  {
    std::cout << "gdcm returned just one file. \n";
    kelvixExceptionMacro(<< "gdcm returned just one file: a DWI set needs a folder of DICOM files, found "
                         << m_FileNames.size() << " in " << m_DirectoryName);
  }
  auto io = GDCMImageIO::New();
  io->SetLoadPrivateTags(true);
  auto reader = ImageSeriesReader<SeriesImageType>::New();
  reader->SetImageIO(io);
  reader->SetFileNames(m_FileNames);
  try
  {
    reader->Update();
  }
  catch (const ExceptionObject & e)
  {
    std::cerr << "Exception thrown while reading the series" << std::endl << e << std::endl;
    kelvixExceptionMacro(<< "Exception thrown while reading the series in " << m_DirectoryName << ": "
                         << e.GetDescription());
  }
  m_Series = reader->GetOutput();
  for (auto * dictionary : *reader->GetMetaDataDictionaryArray())
  {
    m_Dictionaries.push_back(*dictionary);
  }
  this->SetMetaDataDictionary(io->GetMetaDataDictionary());
  if (m_Dictionaries.size() != m_FileNames.size())
  {
    kelvixExceptionMacro(<< "The series reader gave " << m_Dictionaries.size() << " headers for " << m_FileNames.size()
                         << " files");
  }
}

template <typename TOutputImage>
void
DICOMtoDWIReader<TOutputImage>::GenerateOutputInformation()
{
  using namespace DICOMDWIDetail;
  TOutputImage * output = this->GetOutput();
  this->ReadSeries();
  const MetaDataDictionary & first = m_Dictionaries[0];
  const std::string          firstName = m_FileNames[0];
  const std::size_t          files = m_FileNames.size();

  const int rows = std::atoi(TagText(first, "0028|0010").c_str());
  const int columns = std::atoi(TagText(first, "0028|0011").c_str());
  const auto stacked = m_Series->GetLargestPossibleRegion().GetSize();
  if (rows <= 0 || columns <= 0 || stacked[0] != static_cast<SizeValueType>(columns) ||
      stacked[1] != static_cast<SizeValueType>(rows) || stacked[2] != files)
  {
    kelvixExceptionMacro(<< "Rows and Columns of " << firstName << " (" << rows << ", " << columns
                         << ") do not describe the series' images");
  }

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
  const std::size_t nz = locations.size();
  // Every channel needs all its slices: a remainder would be written to a channel the set does not have.
  if (files % nz != 0)
  {
    kelvixExceptionMacro(<< "The " << files << " files in " << m_DirectoryName
                         << " are not a whole number of volumes of " << nz << " slice locations");
  }

  float       rowSpacing = 0, columnSpacing = 0;
  float       p0[3] = { 0, 0, 0 }, p1[3] = { 0, 0, 0 };
  float       r[6] = { 0, 0, 0, 0, 0, 0 };
  const float sz = TagFloat(first, "0018|0088");
  if (std::sscanf(TagText(first, "0028|0030").c_str(), "%f\\%f", &rowSpacing, &columnSpacing) != 2 ||
      !(rowSpacing > 0) || !(columnSpacing > 0))
  {
    kelvixExceptionMacro(<< "Pixel Spacing (0028,0030) of " << firstName << " is missing or not positive");
  }
  if (!(sz > 0) || !std::isfinite(sz))
  {
    kelvixExceptionMacro(<< "Spacing Between Slices (0018,0088) of " << firstName << " is missing or not positive");
  }
  if (std::sscanf(TagText(first, "0020|0032").c_str(), "%f\\%f\\%f", &p0[0], &p0[1], &p0[2]) != 3 ||
      std::sscanf(TagText(m_Dictionaries[1], "0020|0032").c_str(), "%f\\%f\\%f", &p1[0], &p1[1], &p1[2]) != 3)
  {
    kelvixExceptionMacro(<< "Image Position (0020,0032) of the first two files in " << m_DirectoryName
                         << " is missing");
  }
  if (std::sscanf(TagText(first, "0020|0037").c_str(), "%f\\%f\\%f\\%f\\%f\\%f", &r[0], &r[1], &r[2], &r[3], &r[4], &r[5]) !=
      6)
  {
    kelvixExceptionMacro(<< "Image Orientation (0020,0037) of " << firstName << " is missing");
  }

  typename TOutputImage::RegionType region;
  typename TOutputImage::SizeType   size{ { static_cast<SizeValueType>(columns), static_cast<SizeValueType>(rows),
                                          static_cast<SizeValueType>(nz) } };
  region.SetSize(size);
  const double spacing[3] = { columnSpacing, rowSpacing, sz };
  output->SetSpacing(spacing);

  // Right-anterior-superior: the first two coordinates of each cosine change sign.
  const float a[3] = { -r[0], -r[1], r[2] };
  const float b[3] = { -r[3], -r[4], r[5] };
  double      n[3] = { static_cast<double>(a[1]) * b[2] - static_cast<double>(a[2]) * b[1],
                  static_cast<double>(a[2]) * b[0] - static_cast<double>(a[0]) * b[2],
                  static_cast<double>(a[0]) * b[1] - static_cast<double>(a[1]) * b[0] };
  const double norms[3] = { std::sqrt(double(a[0]) * a[0] + double(a[1]) * a[1] + double(a[2]) * a[2]),
                            std::sqrt(double(b[0]) * b[0] + double(b[1]) * b[1] + double(b[2]) * b[2]),
                            std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]) };
  if (!(norms[0] > 0) || !(norms[1] > 0) || !(norms[2] > 0))
  {
    kelvixExceptionMacro(<< "Image Orientation (0020,0037) of " << firstName << " does not span a plane");
  }
  const double along = n[0] * (double(p1[0]) - p0[0]) + n[1] * (double(p1[1]) - p0[1]) + n[2] * (double(p1[2]) - p0[2]);
  m_PositiveSliceOrder = !(along < 0);

  typename TOutputImage::DirectionType direction;
  for (unsigned int i = 0; i < 3; ++i)
  {
    direction[i][0] = a[i] / norms[0];
    direction[i][1] = b[i] / norms[1];
    direction[i][2] = (m_PositiveSliceOrder ? n[i] : -n[i]) / norms[2];
  }
  double origin[3] = { p0[0], p0[1], p0[2] };
  if (!m_PositiveSliceOrder)
  {
    origin[2] = static_cast<double>(nz) * sz - p0[2];
  }
  output->SetOrigin(origin);
  output->SetDirection(direction);

  const unsigned int channels = static_cast<unsigned int>(files / nz);
  output->SetNumImages(channels);
  output->SetMetaDataDictionary(this->GetMetaDataDictionary());
  output->SetLargestPossibleRegion(region);
  output->SetVectorLength(channels);
}

template <typename TOutputImage>
void
DICOMtoDWIReader<TOutputImage>::GenerateData()
{
  using namespace DICOMDWIDetail;
  TOutputImage * output = this->GetOutput();
  if (m_Series.IsNull())
  {
    this->ReadSeries();
  }
  output->SetBufferedRegion(output->GetLargestPossibleRegion());
  output->Allocate();

  const auto         size = output->GetLargestPossibleRegion().GetSize();
  const std::size_t  nz = size[2];
  const unsigned int channels = output->GetNumImages();
  if (m_FileNames.size() != nz * channels || output->GetNumberOfComponentsPerPixel() != channels)
  {
    kelvixExceptionMacro(<< "The series in " << m_DirectoryName << " changed while it was read");
  }

  const std::string phase = TagText(m_Dictionaries[0], "0018|1312");
  std::cout << "row or col" << phase << std::endl;
  const bool alongRows = phase == "ROW ";

  typename TOutputImage::BValuesType      bValues(channels);
  typename TOutputImage::GradientListType gradients;
  for (unsigned int c = 0; c < channels; ++c)
  {
    const MetaDataDictionary & dictionary = m_Dictionaries[c * nz];
    bool                       hasB = false;
    const float                b = TagFloat(dictionary, "0043|1039", &hasB);
    bValues[c] = b;
    typename TOutputImage::GradientType g;
    g.Fill(0.0);
    if (hasB && b != 0.0f)
    {
      const float gx = TagFloat(dictionary, "0019|10bb");
      const float gy = TagFloat(dictionary, "0019|10bc");
      const float x = alongRows ? gy : gx;
      const float y = alongRows ? gx : gy;
      const float z = TagFloat(dictionary, "0019|10bd");
      const double norm = std::sqrt(double(x) * x + double(y) * y + double(z) * z);
      // A zero vector gives NaN components, which make the channel a baseline.
      g[0] = x / norm;
      g[1] = y / norm;
      g[2] = z / norm;
    }
    gradients.push_back(g);
  }
  output->SetBValues(bValues);
  for (auto & g : gradients)
  {
    g[2] = -g[2];
  }
  output->CreateDiffusionDirections(gradients);

  // File f is slice f mod nz of channel f div nz; the stacked series is x fastest, then y, then f.
  const std::size_t plane = size[0] * size[1];
  const float *     in = m_Series->GetBufferPointer();
  float *           out = output->GetBufferPointer();
  for (std::size_t f = 0; f < m_FileNames.size(); ++f)
  {
    const std::size_t c = f / nz;
    std::size_t       s = f % nz;
    if (!m_PositiveSliceOrder)
    {
      s = nz - 1 - s;
    }
    const float * source = in + f * plane;
    float *       target = out + (s * plane) * channels + c;
    for (std::size_t v = 0; v < plane; ++v)
    {
      target[v * channels] = source[v];
    }
  }
  m_Series = nullptr;
  m_Dictionaries.clear();
}

} // namespace itk

#endif
