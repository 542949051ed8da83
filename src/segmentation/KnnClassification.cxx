#include "formats/itkKelvixDataFile.h"
#include "segmentation/SegmentationError.h"
#include "segmentation/SegmentationOperations.h"
#include "segmentation/classifyKNNCore.h"
#include "segmentation/voronoiFilter.h"

#include <itkMinimumMaximumImageFilter.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <iostream>
#include <limits>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using ImageType = SegmentationOperations::ImageType;

namespace
{
const char * const Where = "KnnFilter";

// The file format allows 2047 characters a line; a longer line is not a prototype split in two.
constexpr std::size_t LongestLine = 2047;

// The line's fields, split at blanks and tabs, into `fields` (its room kept from line to line).
void
Fields(std::string_view line, std::vector<std::string_view> & fields)
{
  fields.clear();
  const char * const blanks = " \t\f\v";
  std::size_t        start = line.find_first_not_of(blanks);
  while (start != std::string_view::npos)
  {
    const std::size_t end = std::min(line.find_first_of(blanks, start), line.size());
    fields.push_back(line.substr(start, end - start));
    start = line.find_first_not_of(blanks, end);
  }
}

// Closes the descriptor it holds.
struct Descriptor
{
  int fd;
  ~Descriptor()
  {
    if (fd >= 0)
      ::close(fd);
  }
};

enum class Number
{
  Read,
  NotANumber,
  OutOfRange // a number, beyond what a double holds
};

// `field`, whole, as a decimal number: "30", "-1.5", "+2", "1e3" (and "nan", "inf"); not "30abc".
Number
ParseNumber(std::string_view field, double & value)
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

// One prototype of a line, or none for a blank line; refuses a line that is no prototype.
template<typename Refuse>
bool
PrototypeOfLine(std::string_view                    linea,
                std::vector<std::string_view> &     campos,
                unsigned int                        levels,
                SegmentationOperations::Prototype & prototipo,
                Refuse &&                           refuse)
{
  Fields(linea, campos);
  if (campos.empty())
    return false;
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
  const auto etiqueta = [&campos] { return std::string(campos[4]); };
  // The label is a class of the vote: read as an integer, 1.9 would be taken for class 1 and
  // 4294967297 would wrap round to it.
  if (leidos[4] == Number::NotANumber || std::isnan(valores[4]))
    refuse("the class label \"" + etiqueta() + "\" is not an integer.");
  if (leidos[4] == Number::OutOfRange ||
      !(valores[4] >= std::numeric_limits<int>::min() && valores[4] <= std::numeric_limits<int>::max()))
    refuse("the class label " + etiqueta() + " is beyond the integers a label holds (" +
           std::to_string(std::numeric_limits<int>::min()) + " to " + std::to_string(std::numeric_limits<int>::max()) +
           ").");
  if (valores[4] != std::trunc(valores[4]))
    refuse("the class label \"" + etiqueta() + "\" is not an integer.");
  // The grey value is read as a float, as the format has it, then truncated towards zero.
  if (leidos[3] == Number::OutOfRange)
    refuse("the grey value " + std::string(campos[3]) + " lies outside 0.." + std::to_string(levels - 1) + ".");
  const float  gris = static_cast<float>(valores[3]);
  const double nivel = std::trunc(static_cast<double>(gris));
  if (!(nivel >= 0 && nivel < levels))
    refuse("the grey value " + std::to_string(gris) + " lies outside 0.." + std::to_string(levels - 1) + ".");
  prototipo = { static_cast<int>(nivel), static_cast<int>(valores[4]) };
  return true;
}

[[noreturn]] void
Cancelled(const std::string & fileName)
{
  itk::ProcessAborted cancel(__FILE__, __LINE__);
  cancel.SetDescription("The read of " + fileName + " was cancelled");
  throw cancel;
}

// The part of the progress that counting takes: it costs a tenth of reading.
constexpr float CountedPart = 0.1f;

// The lines of the file that are not blank, counted up to `most` + 1 without keeping any; `goingOn`
// is told after each block.
std::size_t
FilledLines(int                         fd,
            std::vector<char> &         bloque,
            std::size_t                 most,
            std::uint64_t               size,
            const kelvix::ReadGoingOn & goingOn,
            const std::string &         fileName)
{
  std::size_t   llenas = 0;
  std::uint64_t done = 0;
  bool          llena = false; // the line being counted holds something other than blanks
  for (;;)
  {
    const ssize_t got = ::read(fd, bloque.data(), bloque.size());
    if (got < 0 && errno == EINTR)
      continue;
    if (got < 0)
      ThrowSegmentationError(Where,
                             "Cannot read the prototypes file \"" + fileName + "\": " + std::strerror(errno) + ".");
    if (got == 0)
      return llenas + (llena ? 1 : 0);
    for (const char *c = bloque.data(), *end = c + got; c != end; ++c)
    {
      const char ch = *c;
      if (ch == '\n' || ch == '\r')
      {
        if (llena && ++llenas > most)
          return llenas;
        llena = false;
      }
      else if (ch != ' ' && ch != '\t' && ch != '\f' && ch != '\v')
        llena = true;
    }
    done += static_cast<std::uint64_t>(got);
    if (goingOn &&
        !goingOn(size > 0 ? CountedPart * static_cast<float>(std::min(1.0, double(done) / double(size))) : 0.0f))
      Cancelled(fileName);
  }
}

// Gives `line` each line of the file from where it stands, without its end: CR, LF and CR LF each end
// a line, so a file written on any system gives the same lines. The file format allows 2047
// characters a line: `tooLong` is called for a longer line before it is read whole into memory.
// `goingOn` is told after each block, from CountedPart to 1.
template<typename Line, typename TooLong>
void
LinesOf(int                         fd,
        std::vector<char> &         bloque,
        std::uint64_t               size,
        const kelvix::ReadGoingOn & goingOn,
        const std::string &         fileName,
        Line &&                     line,
        TooLong &&                  tooLong)
{
  std::string   linea;           // a line begun in one block and ended in the next
  bool          afterCR = false; // the last block ended in a CR: an LF that begins the next is its end
  std::uint64_t done = 0;
  for (;;)
  {
    const ssize_t got = ::read(fd, bloque.data(), bloque.size());
    if (got < 0 && errno == EINTR)
      continue;
    if (got < 0)
      ThrowSegmentationError(Where,
                             "Cannot read the prototypes file \"" + fileName + "\": " + std::strerror(errno) + ".");
    if (got == 0)
      break;
    const char *       c = bloque.data();
    const char * const end = c + got;
    if (afterCR && *c == '\n')
      ++c;
    afterCR = false;
    while (c != end)
    {
      const char * fin = c;
      while (fin != end && *fin != '\n' && *fin != '\r')
        ++fin;
      if (linea.size() + static_cast<std::size_t>(fin - c) > LongestLine)
        tooLong();
      if (fin == end)
      {
        linea.append(c, fin);
        break;
      }
      if (linea.empty())
        line(std::string_view(c, static_cast<std::size_t>(fin - c)));
      else
      {
        linea.append(c, fin);
        line(std::string_view(linea));
        linea.clear();
      }
      c = fin + 1;
      if (*fin == '\r')
      {
        if (c == end)
          afterCR = true;
        else if (*c == '\n')
          ++c;
      }
    }
    done += static_cast<std::uint64_t>(got);
    const float part = size > 0 ? static_cast<float>(std::min(1.0, double(done) / double(size))) : 1.0f;
    if (goingOn && !goingOn(CountedPart + (1.0f - CountedPart) * part))
      Cancelled(fileName);
  }
  // The last line, without an end.
  if (!linea.empty())
    line(std::string_view(linea));
}
} // namespace

std::vector<SegmentationOperations::Prototype>
SegmentationOperations::ReadPrototypes(const std::string &         fileName,
                                       unsigned int                levels,
                                       const kelvix::ReadGoingOn & goingOn,
                                       std::size_t                 maximum)
{
  if (fileName.empty())
    ThrowSegmentationError(Where, "No prototypes file has been chosen.");
  // Asked before it is opened: a pipe would block the window for good, a device feed it without end.
  if (const std::string problem = itk::NonRegularFileProblem(fileName, "a prototypes file"); !problem.empty())
    ThrowSegmentationError(Where, problem + ".");
  const Descriptor file{ ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC) };
  if (file.fd < 0)
    ThrowSegmentationError(Where, "Cannot open the prototypes file: " + itk::OpenFailureProblem(fileName, errno) + ".");
  struct stat         info;
  const std::uint64_t size = ::fstat(file.fd, &info) == 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
  if (goingOn && !goingOn(0.0f))
    Cancelled(fileName);

  // First counted, nothing kept: a file of more prototypes than the classification takes is refused
  // at once, without reading them.
  std::vector<char> bloque(std::size_t{ 1 } << 20);
  auto              tooMany = [&] {
    ThrowSegmentationError(Where,
                           "The prototypes file \"" + fileName + "\" (" + std::to_string(size) +
                             " bytes) holds more than " + std::to_string(maximum) +
                             " prototypes, the most the classification takes: it was not read.");
  };
  if (FilledLines(file.fd, bloque, maximum, size, goingOn, fileName) > maximum)
    tooMany();
  if (::lseek(file.fd, 0, SEEK_SET) != 0)
    ThrowSegmentationError(Where,
                           "Cannot read the prototypes file \"" + fileName + "\": " + std::strerror(errno) + ".");

  std::vector<Prototype>        prototypes;
  std::vector<std::string_view> campos;
  int                           numero = 0;
  auto                          refuse = [&](const std::string & why) {
    ThrowSegmentationError(Where, "Prototypes file \"" + fileName + "\", line " + std::to_string(numero) + ": " + why);
  };
  auto line = [&](std::string_view texto) {
    ++numero;
    if (texto.size() > LongestLine)
      refuse("the line is longer than 2047 characters.");
    Prototype p;
    if (!PrototypeOfLine(texto, campos, levels, p, refuse))
      return;
    // The file may have grown since it was counted.
    if (prototypes.size() == maximum)
      tooMany();
    prototypes.push_back(p);
  };
  LinesOf(file.fd, bloque, size, goingOn, fileName, line, [&] {
    ++numero;
    refuse("the line is longer than 2047 characters.");
  });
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
SegmentationOperations::KnnFilter(const ImageType *        input,
                                  const std::string &      prototypesFile,
                                  unsigned int             k,
                                  unsigned int             threads,
                                  const PrototypesReader & readPrototypes)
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

  const std::vector<Prototype> prototypes =
    readPrototypes ? readPrototypes(prototypesFile, g) : ReadPrototypes(prototypesFile, g);
  std::vector<char> tomado(g, 0);
  std::size_t       distintos = 0;
  for (const Prototype & p : prototypes)
    if (!tomado[static_cast<std::size_t>(p.Grey)])
    {
      tomado[static_cast<std::size_t>(p.Grey)] = 1;
      ++distintos;
    }
  if (k > 65535 || k > distintos)
    ThrowSegmentationError(Where,
                           "k is " + std::to_string(k) + " but the prototypes file holds " + std::to_string(distintos) +
                             " prototypes of distinct grey values.");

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
