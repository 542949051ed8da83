#ifndef itkNrrdToDWIReader_hxx
#define itkNrrdToDWIReader_hxx

#include "formats/itkFilesOfARead.h"
#include "formats/itkKelvixMacro.h"
#include "formats/itkKelvixTextLine.h"
#include "formats/itkNrrdChannelReader.h"
#include "formats/itkNrrdToDWIReader.h"

#include "itkMetaDataObject.h"
#include "vnl/vnl_det.h"
#include "vnl/vnl_inverse.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <new>
#include <vector>

namespace itk
{
namespace NrrdDWIDetail
{

constexpr const char * kGradientKey = "DWMRI_gradient_";
constexpr const char * kBValueKey = "DWMRI_b-value:=";
constexpr std::size_t  kKeyLength = 15;

// The NRRD header ends at its first blank line; what follows (attached data) is not text. Its lines
// end as Teem ends them: a line feed, a carriage return, or both; and each is read whole, however
// long, as Teem reads it (the file bounds it): a line cut at a bound would be read as two, and a
// comment that passed it by one character ended the header before its keys.
inline bool
NextHeaderLine(std::istream & is, std::string & line, bool & lineFeed)
{
  const TextLineResult result = ReadNrrdHeaderLine(is, line, &lineFeed, std::numeric_limits<std::size_t>::max());
  return !(result == TextLineResult::End || (result == TextLineResult::Ok && line.empty() && lineFeed));
}

inline bool
IsBlank(char c)
{
  return c == ' ' || c == '\t';
}

// A number of a DWMRI key, read whole in the C locale. A token whose first characters only are a
// number ("0,7071" in a locale with decimal commas) is kept in `partial`: read as far as it goes, it
// would give another gradient or b-value than the file's.
inline bool
ReadKeyNumber(const std::string & token, double & value, std::string & partial)
{
  if (NrrdChannelReader::ReadNumber(token, value))
  {
    return true;
  }
  char * stop = nullptr;
  std::strtod(token.c_str(), &stop);
  if (stop != token.c_str())
  {
    partial = token;
  }
  return false;
}

// "The NRRD header of <file> gives <key> "<value>": "<token>" is not a number".
inline std::string
KeyNumberProblem(const std::string & fileName, const std::string & line, const std::string & token)
{
  const std::size_t equals = line.find(":=");
  std::string       value = line.substr(equals == std::string::npos ? line.size() : equals + 2);
  value.erase(0, value.find_first_not_of(" \t"));
  value.erase(value.find_last_not_of(" \t\r\n") + 1);
  return "The NRRD header of " + fileName + " gives " + line.substr(0, equals) + " \"" + PrintableExcerpt(value) +
         "\": " + NrrdChannelReader::NotANumber(token);
}

// Parses the three numbers of a gradient line; false for a corrupt line, with `partial` the number
// read only in part, when that is the fault.
inline bool
ParseGradient(const std::string & line, double g[3], std::string & partial)
{
  const std::size_t equals = line.find('=', kKeyLength);
  if (equals == std::string::npos)
  {
    return false;
  }
  std::size_t pos = equals + 1;
  for (int k = 0; k < 3; ++k)
  {
    while (pos < line.size() && IsBlank(line[pos]))
    {
      ++pos;
    }
    std::size_t end = pos;
    if (k < 2)
    {
      // The first two numbers must each be followed by a blank or a tab.
      while (end < line.size() && !IsBlank(line[end]))
      {
        ++end;
      }
      if (end == line.size())
      {
        return false;
      }
    }
    else
    {
      while (end < line.size() && !IsBlank(line[end]) && line[end] != '\r' && line[end] != '\n')
      {
        ++end;
      }
      if (end == pos)
      {
        return false;
      }
    }
    if (!ReadKeyNumber(line.substr(pos, end - pos), g[k], partial))
    {
      return false;
    }
    pos = end;
  }
  return true;
}

// Whether the NRRD header of `fileName` gives a "kinds" line.
inline bool
HeaderGivesKinds(const std::string & fileName)
{
  std::ifstream is(fileName, std::ios::in | std::ios::binary);
  std::string   line;
  bool          lineFeed = false;
  while (NextHeaderLine(is, line, lineFeed))
  {
    if (line.compare(0, 6, "kinds:") == 0)
    {
      return true;
    }
  }
  return false;
}

} // namespace NrrdDWIDetail

template<typename TOutputImage>
void
NrrdToDWIReader<TOutputImage>::ReadVoxels()
{
  TOutputImage *    output = this->GetOutput();
  const std::string fileName = this->GetFileName();
  const auto        largest = output->GetLargestPossibleRegion();
  if (output->GetRequestedRegion() == largest)
  {
    this->UpdateProgress(0.0f);
    FilesOfARead::ValuesNext();
    // A header may describe more than memory holds (or than a size_t counts): refuse it plainly.
    std::size_t values = output->GetNumberOfComponentsPerPixel();
    for (unsigned int d = 0; d < 3; ++d)
    {
      const std::size_t n = largest.GetSize(d);
      if (n != 0 && values > std::numeric_limits<std::size_t>::max() / sizeof(float) / n)
      {
        kelvixExceptionMacro(<< "The image size of " << fileName << " overflows the address space");
      }
      values *= n;
    }
    auto allocate = [&]() -> float * {
      try
      {
        this->AllocateOutputs();
      }
      catch (const std::bad_alloc &)
      {
        kelvixExceptionMacro(<< "Not enough memory for the image of " << fileName << " (" << values * sizeof(float)
                             << " bytes)");
      }
      return output->GetBufferPointer();
    };
    const SizeValueType size[3] = { largest.GetSize(0), largest.GetSize(1), largest.GetSize(2) };
    std::string         error;
    switch (NrrdChannelReader::Read(fileName,
                                    size,
                                    output->GetNumberOfComponentsPerPixel(),
                                    allocate,
                                    this->GetNumberOfWorkUnits(),
                                    error,
                                    this->ChannelAxis()))
    {
      case NrrdChannelReader::Result::Read:
        this->UpdateProgress(1.0f);
        return;
      case NrrdChannelReader::Result::Failed:
      case NrrdChannelReader::Result::Changed:
        kelvixExceptionMacro(<< error);
      case NrrdChannelReader::Result::NotApplicable:
        break;
    }
  }
  // The plug-in reads a voxel's channels together only where they are the file's first axis.
  if (this->ChannelAxis() > 0)
  {
    kelvixExceptionMacro(<< "Cannot read the voxels of " << fileName << ", whose channels are its axis "
                         << this->ChannelAxis() << ", not its first, as the set is laid out");
  }
  // Compressed data, several data files or other layouts: the toolkit's plug-in reads them, once the
  // data are known to hold what it will allocate for them.
  const std::string shortfall = NrrdChannelReader::DataShortfall(fileName);
  if (!shortfall.empty())
  {
    kelvixExceptionMacro(<< shortfall);
  }
  Superclass::GenerateData();
}


template<typename TOutputImage>
typename NrrdToDWIReader<TOutputImage>::GradientTable
NrrdToDWIReader<TOutputImage>::ReadGradientTable(const std::string & fileName)
{
  using namespace NrrdDWIDetail;
  std::ifstream is(fileName, std::ios::in | std::ios::binary);
  if (!is.is_open())
  {
    kelvixExceptionMacro(<< "Cannot open " << fileName << " for reading");
  }
  using GradientType = typename TOutputImage::GradientType;
  GradientTable table;
  std::string   line;
  bool          lineFeed = false;
  while (NextHeaderLine(is, line, lineFeed))
  {
    if (line.compare(0, kKeyLength, kGradientKey) != 0)
    {
      continue;
    }
    double      g[3];
    std::string partial;
    if (!ParseGradient(line, g, partial))
    {
      is.close();
      if (!partial.empty())
      {
        kelvixExceptionMacro(<< KeyNumberProblem(fileName, line, partial));
      }
      kelvixExceptionMacro(<< "Corrupt header; check for line: " << line << (lineFeed ? "\n" : ""));
    }
    // The channel rule would read a NaN norm as a baseline and an infinite one as a weighted channel
    // whose direction is NaN: either way the header is damaged.
    const double squared = g[0] * g[0] + g[1] * g[1] + g[2] * g[2];
    if (!std::isfinite(squared))
    {
      is.close();
      kelvixExceptionMacro(<< "The gradient of channel " << table.Lines << " in " << fileName
                           << " is not made of finite numbers (NaN, infinite or too large); check for line: " << line
                           << (lineFeed ? "\n" : ""));
    }
    const double norm = std::sqrt(squared);
    if (norm > 0.1)
    {
      GradientType gradient;
      for (unsigned int c = 0; c < 3; ++c)
      {
        gradient[c] = g[c];
      }
      table.Gradients.push_back(gradient);
      table.Weighted.push_back(table.Lines);
    }
    else
    {
      table.Baselines.push_back(table.Lines);
    }
    ++table.Lines;
  }
  is.close();
  return table;
}


template<typename TOutputImage>
double
NrrdToDWIReader<TOutputImage>::ReadBValue(const std::string & fileName)
{
  using namespace NrrdDWIDetail;
  std::ifstream second(fileName, std::ios::in | std::ios::binary);
  if (!second.is_open())
  {
    kelvixExceptionMacro(<< "Cannot open file: " << fileName << " for reading");
  }
  std::string line;
  bool        lineFeed = false;
  bool        found = false;
  double      b = 0.0;
  while (NextHeaderLine(second, line, lineFeed))
  {
    if (line.compare(0, kKeyLength, kBValueKey) != 0)
    {
      continue;
    }
    // The number after blanks, up to the next blank or the line's end; what follows is not read.
    const std::size_t from = std::min(line.find_first_not_of(" \t", kKeyLength), line.size());
    const std::size_t to = std::min(line.find_first_of(" \t\r\n", from), line.size());
    std::string       partial;
    if (!ReadKeyNumber(line.substr(from, to - from), b, partial))
    {
      second.close();
      if (!partial.empty())
      {
        kelvixExceptionMacro(<< KeyNumberProblem(fileName, line, partial));
      }
      kelvixExceptionMacro(<< "Corrupt header; check for line: " << line << (lineFeed ? "\n" : ""));
    }
    found = true;
    break;
  }
  second.close();
  if (!found)
  {
    kelvixExceptionMacro(<< "Cannot determine the value of b in " << fileName);
  }
  // Every weighted channel's b-value is b |g|^2: without a positive b the set has no weighting.
  if (!(b > 0.0) || !std::isfinite(b))
  {
    kelvixExceptionMacro(<< "The DWMRI_b-value of " << fileName << " is " << b << ": it must be a positive number");
  }
  return b;
}


template<typename TOutputImage>
vnl_matrix_fixed<double, 3, 3>
NrrdToDWIReader<TOutputImage>::GradientsToIndexFrame(const std::string & fileName)
{
  const TOutputImage * output = this->GetOutput();
  // Gradients are written in the measurement frame; the set keeps them in its own index frame (the
  // voxel axes), where tensors and tracking work. The toolkit gives the measurement frame already
  // taken into its world frame, as it does the directions, so that world = frame * g and
  // index = direction^-1 * world.
  vnl_matrix_fixed<double, 3, 3> frame;
  frame.set_identity();
  std::vector<std::vector<double>> columns;
  if (ExposeMetaData<std::vector<std::vector<double>>>(
        output->GetMetaDataDictionary(), "NRRD_measurement frame", columns))
  {
    bool sound = columns.size() == 3;
    for (unsigned int i = 0; sound && i < 3; ++i)
    {
      sound = columns[i].size() == 3;
      for (unsigned int j = 0; sound && j < 3; ++j)
      {
        frame(j, i) = columns[i][j];
        sound = std::isfinite(columns[i][j]);
      }
    }
    if (!sound || !(std::fabs(vnl_det(frame)) > 1e-6))
    {
      kelvixExceptionMacro(<< "The measurement frame of " << fileName << " is not an invertible 3 x 3 matrix");
    }
  }
  const vnl_matrix_fixed<double, 3, 3> direction = output->GetDirection().GetVnlMatrix();
  if (!(std::fabs(vnl_det(direction)) > 1e-6))
  {
    kelvixExceptionMacro(<< "The space directions of " << fileName << " do not span a volume");
  }
  return vnl_inverse(direction) * frame;
}


template<typename TOutputImage>
void
NrrdToDWIReader<TOutputImage>::GenerateData()
{
  using namespace NrrdDWIDetail;
  const std::string fileName = this->GetFileName();
  if (fileName.empty())
  {
    kelvixExceptionMacro(<< "File name has not been assigned");
  }
  TOutputImage *                    output = this->GetOutput();
  const GradientTable               table = this->ReadGradientTable(fileName);
  const std::vector<unsigned int> & baselines = table.Baselines;
  const std::vector<unsigned int> & weighted = table.Weighted;
  const unsigned int                gradientLines = table.Lines;
  using GradientType = typename TOutputImage::GradientType;
  const std::vector<GradientType> & gradients = table.Gradients;

  if (baselines.empty())
  {
    kelvixExceptionMacro(<< "No T2 baselines were found in " << fileName);
  }
  if (weighted.size() < 6)
  {
    // A tensor has six unknowns: fewer weighted channels cannot determine it. The workstation's own
    // words, with the file and what it holds, as the DICOM road gives them.
    kelvixExceptionMacro(<< "This DWI volume contains less than 6 gradient directions!!! (" << weighted.size() << " in "
                         << fileName << ")");
  }
  if (output->GetNumberOfComponentsPerPixel() != table.Lines)
  {
    // Without a "kinds" line the NRRD reader takes every axis for one of space: the channels become a
    // fourth axis of the volume, one value a voxel. A header that marks the axis of its channels
    // otherwise is told where it marks them.
    const auto * io = dynamic_cast<const DWINrrdImageIO *>(this->m_ImageIO.GetPointer());
    const bool   kinds = HeaderGivesKinds(fileName);
    std::string  where;
    if (io && io->GetChannelsMarked())
      where = " (its channels are its axis " + std::to_string(io->GetChannelAxis()) +
              " counting from 0, the one axis it gives no place in space (\"none\" among its space directions, or "
              "no spacing): " +
              std::to_string(output->GetNumberOfComponentsPerPixel()) + " of them, where it describes " +
              std::to_string(table.Lines) + ")";
    else if (!kinds)
      where = " (it gives no \"kinds\" line that says which of its axes holds the channels, such as \"kinds: list "
              "domain domain domain\" when they come first)";
    kelvixExceptionMacro(<< "The total number of channels in " << fileName
                         << " is different from the number of gradients and baselines described in its header"
                         << where);
  }
  // The header is checked before the voxels are read: a plug-in that took the channels for an axis of
  // space would read them as something else than the set's pixels.
  this->ReadVoxels();
  const double                         b = this->ReadBValue(fileName);
  const vnl_matrix_fixed<double, 3, 3> toIndex = this->GradientsToIndexFrame(fileName);

  typename TOutputImage::GradientListType directions;
  typename TOutputImage::BValuesType      bValues(gradientLines);
  bValues.Fill(0.0);
  for (std::size_t k = 0; k < weighted.size(); ++k)
  {
    const GradientType &              g = gradients[k];
    const vnl_vector_fixed<double, 3> u = toIndex * vnl_vector_fixed<double, 3>(g[0], g[1], g[2]);
    const double                      length = u.magnitude();
    GradientType                      d;
    for (unsigned int c = 0; c < 3; ++c)
    {
      d[c] = u[c] / length;
    }
    directions.push_back(d);
    // The NRRD convention: the gradient's length carries the channel's weighting, b_i = b |g_i|^2.
    bValues[weighted[k]] = b * g.GetSquaredNorm();
  }

  output->SetNumBaselines(static_cast<unsigned int>(baselines.size()));
  output->SetNumDWImages(static_cast<unsigned int>(weighted.size()));
  output->SetNumImages(gradientLines);
  output->SetDiffusionDirections(directions);
  typename TOutputImage::IndexListType dwIndexes(static_cast<unsigned int>(weighted.size()));
  for (unsigned int k = 0; k < weighted.size(); ++k)
  {
    dwIndexes[k] = weighted[k];
  }
  typename TOutputImage::IndexListType baselineIndexes(static_cast<unsigned int>(baselines.size()));
  for (unsigned int k = 0; k < baselines.size(); ++k)
  {
    baselineIndexes[k] = baselines[k];
  }
  output->SetDWIndexes(dwIndexes);
  output->SetBaselineIndexes(baselineIndexes);
  // The set's b-value is the header's (the weighting of a gradient of length 1); UniqueB tells whether
  // the channels' own b-values agree.
  output->SetBValues(bValues);
  output->SetB_Value(b);
}

} // namespace itk

#endif
