#ifndef itkNrrdToDWIReader_hxx
#define itkNrrdToDWIReader_hxx

#include "formats/itkKelvixMacro.h"
#include "formats/itkKelvixTextLine.h"
#include "formats/itkNrrdToDWIReader.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

namespace itk
{
namespace NrrdDWIDetail
{

constexpr const char * kGradientKey = "DWMRI_gradient_";
constexpr const char * kBValueKey = "DWMRI_b-value:=";
constexpr std::size_t  kKeyLength = 15;

// The NRRD header ends at its first blank line; what follows (attached data) is not text.
inline bool
NextHeaderLine(std::istream & is, std::string & line, bool & lineFeed)
{
  const TextLineResult result = ReadTextLine(is, line, &lineFeed);
  const bool blank = line.empty() || line == "\r";
  if (result == TextLineResult::End || (result == TextLineResult::Ok && blank && lineFeed))
  {
    return false;
  }
  // An overlong line cannot be a key line of ours; it is passed on truncated and cannot match.
  return true;
}

inline bool
IsBlank(char c)
{
  return c == ' ' || c == '\t';
}

// Parses the three numbers of a gradient line; false for a corrupt line.
inline bool
ParseGradient(const std::string & line, double g[3])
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
    const std::string token = line.substr(pos, end - pos);
    char *            stop = nullptr;
    g[k] = std::strtod(token.c_str(), &stop);
    if (stop == token.c_str())
    {
      return false;
    }
    pos = end;
  }
  return true;
}

} // namespace NrrdDWIDetail

template <typename TOutputImage>
void
NrrdToDWIReader<TOutputImage>::GenerateData()
{
  using namespace NrrdDWIDetail;
  const std::string fileName = this->GetFileName();
  if (fileName.empty())
  {
    kelvixExceptionMacro(<< "File name has not been assigned");
  }
  Superclass::GenerateData();
  TOutputImage * output = this->GetOutput();

  std::ifstream is(fileName, std::ios::in | std::ios::binary);
  if (!is.is_open())
  {
    kelvixExceptionMacro(<< "Cannot open " << fileName << " for reading");
  }
  using GradientType = typename TOutputImage::GradientType;
  std::vector<unsigned int>          baselines;
  std::vector<unsigned int>          weighted;
  typename TOutputImage::GradientListType directions;
  unsigned int                       gradientLines = 0;
  std::string                        line;
  bool                               lineFeed = false;
  while (NextHeaderLine(is, line, lineFeed))
  {
    if (line.compare(0, kKeyLength, kGradientKey) != 0)
    {
      continue;
    }
    double g[3];
    if (!ParseGradient(line, g))
    {
      is.close();
      kelvixExceptionMacro(<< "Corrupt header; check for line: " << line << (lineFeed ? "\n" : ""));
    }
    const double norm = std::sqrt(g[0] * g[0] + g[1] * g[1] + g[2] * g[2]);
    if (norm > 0.1)
    {
      GradientType direction;
      for (unsigned int c = 0; c < 3; ++c)
      {
        direction[c] = g[c] / norm;
      }
      directions.push_back(direction);
      weighted.push_back(gradientLines);
    }
    else
    {
      baselines.push_back(gradientLines);
    }
    ++gradientLines;
  }
  is.close();

  if (baselines.empty())
  {
    kelvixExceptionMacro(<< "No T2 baselines were found in " << fileName);
  }
  if (weighted.size() < 6)
  {
    kelvixExceptionMacro(<< "This DWI volume contains less than 6 gradient directions!!!");
  }
  if (output->GetNumberOfComponentsPerPixel() != gradientLines)
  {
    kelvixExceptionMacro(<< "The total number of channels in " << fileName
                         << " is different from the number of gradients and baselines described in its header");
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

  std::ifstream second(fileName, std::ios::in | std::ios::binary);
  if (!second.is_open())
  {
    kelvixExceptionMacro(<< "Cannot open file: " << fileName << " for reading");
  }
  bool   found = false;
  double b = 0.0;
  while (NextHeaderLine(second, line, lineFeed))
  {
    if (line.compare(0, kKeyLength, kBValueKey) != 0)
    {
      continue;
    }
    const char * start = line.c_str() + kKeyLength;
    char *       stop = nullptr;
    b = std::strtod(start, &stop);
    if (stop == start)
    {
      second.close();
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

  typename TOutputImage::BValuesType bValues(gradientLines);
  bValues.Fill(b);
  for (unsigned int channel : baselines)
  {
    bValues[channel] = 0.0;
  }
  output->SetBValues(bValues);
  output->SetB_Value(b);
  output->SetUniqueB(true);
}

} // namespace itk

#endif
