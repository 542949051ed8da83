#include "formats/itkKelvixDataFile.h"
#include "segmentation/SegmentationError.h"
#include "segmentation/SegmentationOperations.h"
#include "segmentation/classifyKNNCore.h"
#include "segmentation/voronoiFilter.h"

#include <itkMinimumMaximumImageFilter.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <iostream>
#include <limits>
#include <set>
#include <string>
#include <vector>

using ImageType = SegmentationOperations::ImageType;

namespace
{
const char * const Where = "KnnFilter";

// The file format allows 2047 characters a line; a longer line is not a prototype split in two.
constexpr std::size_t LongestLine = 2047;

// Reads the next line of `in` into `line`, without its end: CR, LF and CR LF each end a line, so a
// file written on any system gives the same lines. Stops reading once the line is longer than
// LongestLine (the caller refuses it), so that a wrong file chosen is not read whole into memory.
// False at the end of the file.
bool
NextLine(std::streambuf & in, std::string & line)
{
  using Traits = std::streambuf::traits_type;
  line.clear();
  Traits::int_type c = in.sbumpc();
  if (Traits::eq_int_type(c, Traits::eof()))
    return false;
  for (; !Traits::eq_int_type(c, Traits::eof()); c = in.sbumpc())
  {
    const char ch = Traits::to_char_type(c);
    if (ch == '\n')
      break;
    if (ch == '\r')
    {
      if (Traits::eq_int_type(in.sgetc(), Traits::to_int_type('\n')))
        in.sbumpc();
      break;
    }
    line += ch;
    if (line.size() > LongestLine)
      break;
  }
  return true;
}

// The line's fields, split at blanks and tabs.
std::vector<std::string>
Fields(const std::string & line)
{
  std::vector<std::string> fields;
  const char * const       blanks = " \t\f\v";
  std::size_t              start = line.find_first_not_of(blanks);
  while (start != std::string::npos)
  {
    const std::size_t end = std::min(line.find_first_of(blanks, start), line.size());
    fields.push_back(line.substr(start, end - start));
    start = line.find_first_not_of(blanks, end);
  }
  return fields;
}

enum class Number
{
  Read,
  NotANumber,
  OutOfRange // a number, beyond what a double holds
};

// `field`, whole, as a decimal number: "30", "-1.5", "+2", "1e3" (and "nan", "inf"); not "30abc".
Number
ParseNumber(const std::string & field, double & value)
{
  const char *       first = field.data();
  const char * const last = field.data() + field.size();
  // from_chars takes no plus sign.
  if (last - first > 1 && *first == '+' && first[1] != '-' && first[1] != '+')
    ++first;
  const auto [end, error] = std::from_chars(first, last, value);
  if (first == last || end != last)
    return Number::NotANumber;
  return error == std::errc() ? Number::Read : Number::OutOfRange;
}
} // namespace

std::vector<SegmentationOperations::Prototype>
SegmentationOperations::ReadPrototypes(const std::string & fileName, unsigned int levels)
{
  if (fileName.empty())
    ThrowSegmentationError(Where, "No prototypes file has been chosen.");
  // Asked before it is opened: a pipe would block the window for good, a device feed it without end.
  if (const std::string problem = itk::NonRegularFileProblem(fileName, "a prototypes file"); !problem.empty())
    ThrowSegmentationError(Where, problem + ".");
  std::ifstream file(fileName, std::ios::binary);
  if (!file)
    ThrowSegmentationError(Where, "Cannot open the prototypes file \"" + fileName + "\".");
  std::vector<Prototype> prototypes;
  std::string            linea;
  int                    numero = 0;
  auto                   refuse = [&](const std::string & why) {
    ThrowSegmentationError(Where, "Prototypes file \"" + fileName + "\", line " + std::to_string(numero) + ": " + why);
  };
  while (NextLine(*file.rdbuf(), linea))
  {
    ++numero;
    if (linea.size() > LongestLine)
      refuse("the line is longer than 2047 characters.");
    const std::vector<std::string> campos = Fields(linea);
    if (campos.empty())
      continue;
    // Text after the label is a second prototype run into the first, or a comment the format does
    // not have: neither is passed over as if it were not there.
    if (campos.size() > 5)
      refuse("the line holds " + std::to_string(campos.size()) +
             " fields, but a prototype is five (\"x y z grey label\"), one a line.");
    double valores[5] = {};
    Number leidos[5] = {};
    bool   numeros = campos.size() == 5;
    for (std::size_t i = 0; numeros && i < 5; ++i)
    {
      leidos[i] = ParseNumber(campos[i], valores[i]);
      numeros = i == 4 || leidos[i] != Number::NotANumber;
    }
    if (!numeros)
      refuse("expected \"x y z grey label\" (four numbers and an integer).");
    // The label is a class of the vote: read as an integer, 1.9 would be taken for class 1 and
    // 4294967297 would wrap round to it.
    if (leidos[4] == Number::NotANumber || std::isnan(valores[4]))
      refuse("the class label \"" + campos[4] + "\" is not an integer.");
    if (leidos[4] == Number::OutOfRange ||
        !(valores[4] >= std::numeric_limits<int>::min() && valores[4] <= std::numeric_limits<int>::max()))
      refuse("the class label " + campos[4] + " is beyond the integers a label holds (" +
             std::to_string(std::numeric_limits<int>::min()) + " to " +
             std::to_string(std::numeric_limits<int>::max()) + ").");
    if (valores[4] != std::trunc(valores[4]))
      refuse("the class label \"" + campos[4] + "\" is not an integer.");
    // The grey value is read as a float, as the format has it, then truncated towards zero.
    if (leidos[3] == Number::OutOfRange)
      refuse("the grey value " + campos[3] + " lies outside 0.." + std::to_string(levels - 1) + ".");
    const float  gris = static_cast<float>(valores[3]);
    const double nivel = std::trunc(static_cast<double>(gris));
    if (!(nivel >= 0 && nivel < levels))
      refuse("the grey value " + std::to_string(gris) + " lies outside 0.." + std::to_string(levels - 1) + ".");
    prototypes.push_back({ static_cast<int>(nivel), static_cast<int>(valores[4]) });
  }
  if (prototypes.empty())
    ThrowSegmentationError(Where, "The prototypes file \"" + fileName + "\" holds no prototype.");
  // The vote counts labels 0..n for n prototypes.
  const int n = static_cast<int>(prototypes.size());
  for (std::size_t i = 0; i < prototypes.size(); ++i)
    if (prototypes[i].Label < 0 || prototypes[i].Label > n)
      ThrowSegmentationError(Where,
                             "Prototypes file \"" + fileName + "\": prototype " + std::to_string(i + 1) +
                               " has the class label " + std::to_string(prototypes[i].Label) + ", outside 0.." +
                               std::to_string(n) + ".");
  return prototypes;
}

ImageType::Pointer
SegmentationOperations::KnnFilter(const ImageType *   input,
                                  const std::string & prototypesFile,
                                  unsigned int        k,
                                  unsigned int        threads)
{
  std::cout << "Haciendo kNN " << std::endl;
  if (!input || input->GetLargestPossibleRegion().GetNumberOfPixels() == 0)
    ThrowSegmentationError(Where, "There is no input volume.");
  if (prototypesFile.empty())
    ThrowSegmentationError(Where, "No prototypes file has been chosen.");

  // Grey axis: every level up to the volume's maximum, at least 256.
  // The maximum on the worker threads: one pass over the volume, as long as the vote itself.
  using MaximumType = itk::MinimumMaximumImageFilter<ImageType>;
  auto calculator = MaximumType::New();
  calculator->SetNumberOfWorkUnits(threads > 0 ? threads : 1);
  calculator->SetInput(input);
  calculator->Update();
  const double maximo = calculator->GetMaximum();
  if (!(maximo < MaximumGreyLevels - 1.0))
    ThrowSegmentationError(Where,
                           "The volume's largest value (" + std::to_string(maximo) + ") is beyond the " +
                             std::to_string(MaximumGreyLevels) + " grey levels the classification maps.");
  const unsigned int g = std::max(static_cast<unsigned int>(std::floor(std::max(maximo, 0.0))) + 1, 256u);
  std::cout << "inputRegion del Test = [" << g << "]" << std::endl;

  const std::vector<Prototype> prototypes = ReadPrototypes(prototypesFile, g);
  std::set<int>                distintos;
  for (const Prototype & p : prototypes)
    distintos.insert(p.Grey);
  if (k > 65535 || k > distintos.size())
    ThrowSegmentationError(Where,
                           "k is " + std::to_string(k) + " but the prototypes file holds " +
                             std::to_string(distintos.size()) + " prototypes of distinct grey values.");

  // Grey level -> prototype index; a later prototype of the same grey value replaces an earlier one.
  using MapType = itk::Image<int, 1>;
  auto              mapa = MapType::New();
  MapType::SizeType size = { { g } };
  mapa->SetRegions(size);
  mapa->Allocate();
  mapa->FillBuffer(-1);
  int * m = mapa->GetBufferPointer();
  for (std::size_t i = 0; i < prototypes.size(); ++i)
    m[prototypes[i].Grey] = static_cast<int>(i);

  using VoronoiType = itk::voronoiFilter<MapType>;
  auto voronoi = VoronoiType::New();
  voronoi->SetBackgroundValue(-1);
  voronoi->SetInput(mapa);
  voronoi->SetK(static_cast<unsigned short>(k));
  voronoi->Update();

  using ClassifierType = itk::classifyKNNCore<ImageType, ImageType>;
  auto classifier = ClassifierType::New();
  classifier->SetNumberOfWorkUnits(threads > 0 ? threads : 1);
  classifier->SetListasVecinos(voronoi->GetOutput());
  classifier->SetInput(input);
  std::vector<ClassifierType::NodeType> nodos;
  nodos.reserve(prototypes.size());
  for (const Prototype & p : prototypes)
    nodos.push_back({ p.Grey, p.Label });
  classifier->SetPrototipos(nodos);
  classifier->SetK(static_cast<unsigned short>(k));
  classifier->Update();
  ImageType::Pointer output = classifier->GetOutput();
  output->DisconnectPipeline();
  std::cout << "KNN Done" << std::endl;
  return output;
}
