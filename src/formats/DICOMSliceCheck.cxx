#include "formats/itkDICOMSliceCheck.h"

#include "DICOMHeaderCheck.h"
#include "formats/itkKelvixDataFile.h"
#include "formats/itkKelvixRefusal.h"
#include "formats/itkReadingProcess.h"

#include "itkGDCMImageIO.h"
#include "itkGDCMSeriesFileNames.h"
#include "itkMacro.h"
#include "itkMultiThreaderBase.h"

#include <gdcmImageHelper.h>
#include <gdcmImageReader.h>
#include <gdcmMediaStorage.h>
#include <gdcmReader.h>
#include <gdcmSerieHelper.h>
#include <gdcmUIDs.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <mutex>
#include <new>
#include <regex>
#include <vector>

// Present only in a program built with a sanitizer: the callback it runs as a process dies.
extern "C" void
__sanitizer_set_death_callback(void (*callback)()) __attribute__((weak));

namespace itk
{
namespace
{
namespace fs = std::filesystem;
using DICOMHeader::ExamineHeader;
using DICOMHeader::Label;

const gdcm::Tag kInstanceNumber(0x0020, 0x0013);
const gdcm::Tag kSeriesUID(0x0020, 0x000e);
const gdcm::Tag kPosition(0x0020, 0x0032);
const gdcm::Tag kOrientation(0x0020, 0x0037);
const gdcm::Tag kRows(0x0028, 0x0010);
const gdcm::Tag kColumns(0x0028, 0x0011);

// "a, b and c", with no more than `shown` names.
std::string
Names(const std::vector<std::string> & names, std::size_t shown = 4)
{
  std::string       text;
  const std::size_t n = std::min(names.size(), shown);
  for (std::size_t i = 0; i < n; ++i)
    text += (i == 0 ? "" : i + 1 == n && n == names.size() ? " and " : ", ") + names[i];
  if (names.size() > n)
    text += " and " + std::to_string(names.size() - n) + " more";
  return text;
}

// What the folder check keeps of one image file of a series.
struct SeriesFile
{
  std::string         name;
  std::vector<double> origin, cosines;  // as GDCM's series ordering takes them
  bool                position = false; // GDCM takes an Image Position (Patient) from the file
  bool                instanceNumber = false;
  std::string         seriesUID, orientation; // as the file holds them
  unsigned            columns = 0, rows = 0;  // as GDCM reads them
};

std::string
SizeOf(const SeriesFile & file)
{
  return std::to_string(file.columns) + " x " + std::to_string(file.rows);
}

// GDCM's instance-number sort reads an unset number for a file without one, and then reads past its
// list.
void
CheckInstanceNumbers(const std::vector<SeriesFile> & files, const std::string & purpose)
{
  for (const SeriesFile & file : files)
    if (!file.instanceNumber)
      Refuse(file.name + " has no " + Label(kInstanceNumber) + " (or not a number), which orders the files of " +
             purpose);
}

// The series the toolkit's series file-name generator takes first (the one of the smallest GDCM
// series identifier) must make one volume: slices of one size (GDCM's series details would otherwise
// set a slice of its Series Instance UID apart without a word), of one orientation, in an order GDCM
// can make and, for a volume, one slice a position.
void
CheckSeries(const std::string &                                    folder,
            const std::map<std::string, std::vector<SeriesFile>> & series,
            DICOMSliceCheck::SeriesOrder                           order)
{
  if (series.empty())
    return;
  const std::vector<SeriesFile> & files = series.begin()->second;
  const SeriesFile &              first = files.front();
  for (const auto & entry : series)
    for (const SeriesFile & file : entry.second)
      if (file.seriesUID == first.seriesUID && (file.columns != first.columns || file.rows != first.rows))
        Refuse("The slices " + first.name + " (" + SizeOf(first) + ") and " + file.name + " (" + SizeOf(file) +
               ") of the series in " + folder + " differ in size (their " + Label(kColumns) + " and " + Label(kRows) +
               "): a volume's slices have one size");
  // GDCM stacks the slices along the normal of the first: a slice turned otherwise would be laid in its
  // plane.
  for (const SeriesFile & file : files)
    for (std::size_t i = 0; i < 6; ++i)
      if (std::fabs(file.cosines[i] - first.cosines[i]) > 1e-4)
        Refuse("The slices " + first.name + " and " + file.name + " of the series in " + folder +
               " are not parallel (their " + Label(kOrientation) + " is \"" + first.orientation + "\" and \"" +
               file.orientation + "\"): a volume's slices share one orientation");
  if (files.size() < 2)
    return;
  if (order == DICOMSliceCheck::SeriesOrder::ByInstanceNumber)
  {
    CheckInstanceNumbers(files, "a DWI series");
    return;
  }
  // GDCM takes a slice without a position for one at (0, 0, 0). A series none of whose slices has one
  // (Secondary Capture images, single-frame ultrasound) is ordered by Instance Number; one slice without
  // a position among slices with one would be placed at the origin.
  std::vector<const SeriesFile *> placed;
  for (const SeriesFile & file : files)
    if (file.position)
      placed.push_back(&file);
  if (placed.empty())
  {
    CheckInstanceNumbers(files, "a series without Image Position (Patient) (0020,0032)");
    return;
  }
  for (const SeriesFile & file : files)
    if (!file.position)
      Refuse(file.name + " has no " + Label(kPosition) + ", and " + placed.front()->name + " of its series in " +
             folder + " has one: a slice without one would be placed at (0, 0, 0)");
  // Where each slice lies along the normal of the first, as GDCM orders a volume's slices. Slices at one
  // position cannot make a volume: GDCM would order them by Instance Number and the toolkit stack them at
  // a spacing no file holds.
  const std::vector<double> & c = first.cosines;
  const double normal[3] = { c[1] * c[5] - c[2] * c[4], c[2] * c[3] - c[0] * c[5], c[0] * c[4] - c[1] * c[3] };
  std::vector<std::pair<double, std::string>> along;
  for (const SeriesFile * file : placed)
    along.emplace_back(normal[0] * file->origin[0] + normal[1] * file->origin[1] + normal[2] * file->origin[2],
                       file->name);
  std::sort(along.begin(), along.end());
  for (std::size_t i = 0; i + 1 < along.size(); ++i)
  {
    std::vector<std::string> shared{ along[i].second };
    for (std::size_t j = i + 1;
         j < along.size() && std::fabs(along[j].first - along[i].first) <= 1e-5 + 1e-9 * std::fabs(along[i].first);
         ++j)
      shared.push_back(along[j].second);
    if (shared.size() > 1)
    {
      std::sort(shared.begin(), shared.end());
      Refuse("The slices " + Names(shared) + " of the series in " + folder +
             " share one position (their Image Position (Patient) (0020,0032) along the slice normal): a volume "
             "has one slice at each position");
    }
  }
}

// A DICOM file cut short before its signature is complete, which GDCM takes for no DICOM file: named
// as the workstation's DICOM files are (.dcm, .ima), or holding the first letters of "DICM" at byte
// 128.
bool
EndsBeforeItsSignature(const std::string & fileName)
{
  std::ifstream     in(fileName, std::ios::binary);
  std::vector<char> head(132);
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  const auto n = static_cast<std::size_t>(in.gcount());
  if (n >= head.size())
    return false;
  std::string extension = fs::path(fileName).extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(), [](unsigned char c) {
    return static_cast<char>(std::tolower(c));
  });
  return extension == ".dcm" || extension == ".ima" ||
         (n > 128 && std::string("DICM", n - 128) == std::string(head.data() + 128, n - 128));
}

// ---- The probe. GDCM's data-set reader asserts on damaged files too (a meta information group or an
// element that ends before its length), so every first reading of a file by GDCM (the checks above,
// then the reading the toolkit will do) runs in a child process, which reports on a pipe which file it
// is reading and what it refuses. A child that dies names the file it died on; the program reads only
// files the child has read to the end. In a reading process, which a death ends for that read alone,
// the child examines the headers only (under its tight memory bound, which tells a damaged length at
// once): the read itself follows, once, in the reading process.

// The child's side: records of a kind byte, a 32-bit length and the text.
class ProbeReport
{
public:
  explicit ProbeReport(int fd)
      : m_Fd(fd)
  {}
  void
  Say(char kind, const std::string & text) const
  {
    std::string record(1, kind);
    const auto  length = static_cast<std::uint32_t>(text.size());
    record.append(reinterpret_cast<const char *>(&length), sizeof(length));
    record += text;
    for (std::size_t done = 0; done < record.size();)
    {
      const ssize_t n = ::write(m_Fd, record.data() + done, record.size() - done);
      if (n <= 0 && errno != EINTR)
        return;
      done += n > 0 ? static_cast<std::size_t>(n) : 0;
    }
  }

private:
  int m_Fd;
};

// Set in the child when an allocation fails: GDCM reserves the length an element declares before it
// reads it, and the child's memory is bounded (LimitMemory), so a damaged length shows here.
bool g_AllocationFailed = false;

// Record kinds.
constexpr char kReading = 'F';  // the file (or folder) the child reads now
constexpr char kRefused = 'R';  // a refusal
constexpr char kNotDICOM = 'N'; // GDCM's data-set reader cannot read the file

// Reads a file as the toolkit's GDCM plug-in will (header, then pixel data, rescaled); the toolkit's
// own failures are the toolkit's to report, in the program.
void
ReadAsTheToolkitWill(const std::string & fileName, bool privateTags)
{
  try
  {
    auto io = GDCMImageIO::New();
    io->SetLoadPrivateTags(privateTags);
    io->SetFileName(fileName);
    if (!io->CanReadFile(fileName.c_str()))
      return;
    io->ReadImageInformation();
    std::vector<char> buffer(static_cast<std::size_t>(io->GetImageSizeInBytes()));
    io->Read(buffer.data());
  }
  catch (...)
  {}
}

void
ProbeFile(const ProbeReport & report, const std::string & fileName, bool privateTags)
{
  report.Say(kReading, fileName);
  std::string problem;
  switch (ExamineHeader(fileName, problem))
  {
    case DICOMSliceCheck::Verdict::NotDICOM:
      report.Say(kNotDICOM, fileName);
      return;
    case DICOMSliceCheck::Verdict::Refused:
      report.Say(kRefused, problem);
      return;
    case DICOMSliceCheck::Verdict::Readable:
      break;
  }
  if (!ReadingProcess::IsContained())
    ReadAsTheToolkitWill(fileName, privateTags);
}

void
ProbeFolder(const ProbeReport &          report,
            const std::string &          folder,
            bool                         seriesDetails,
            DICOMSliceCheck::SeriesOrder order,
            bool                         privateTags)
{
  std::vector<std::string> names;
  std::error_code          error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
    names.push_back(it->path().string());
  std::sort(names.begin(), names.end());

  // GDCM's series identifier, as the toolkit's generator builds it.
  gdcm::SerieHelper helper;
  helper.SetUseSeriesDetails(seriesDetails);
  if (seriesDetails)
    helper.CreateDefaultUniqueSeriesIdentifier();
  std::map<std::string, std::vector<SeriesFile>> series;
  try
  {
    for (const std::string & name : names)
    {
      report.Say(kReading, name);
      g_AllocationFailed = false;
      std::string problem;
      bool        image = false;
      const auto  verdict = ExamineHeader(name, problem, [&](gdcm::File & file) {
        image = true;
        const gdcm::DataSet & dataSet = file.GetDataSet();
        SeriesFile            entry;
        entry.name = name;
        entry.origin = gdcm::ImageHelper::GetOriginValue(file);
        entry.cosines = gdcm::ImageHelper::GetDirectionCosinesValue(file);
        // A nuclear medicine image's position comes from a sequence whose value count is the file's.
        entry.origin.resize(3, 0.0);
        entry.cosines.resize(6, 0.0);
        // GDCM puts (0, 0, 0) in place of a position it does not take: a missing one, or any of a
        // Secondary Capture image.
        gdcm::MediaStorage storage;
        storage.SetFromFile(file);
        entry.position =
          entry.origin != std::vector<double>(3, 0.0) || (!DICOMHeader::Value(dataSet, kPosition).empty() &&
                                                          storage != gdcm::MediaStorage::SecondaryCaptureImageStorage);
        entry.instanceNumber = DICOMHeader::HasInstanceNumber(dataSet);
        entry.seriesUID = DICOMHeader::Value(dataSet, kSeriesUID);
        entry.orientation = DICOMHeader::Value(dataSet, kOrientation);
        const std::vector<unsigned> size = gdcm::ImageHelper::GetDimensionsValue(file);
        entry.columns = size[0];
        entry.rows = size[1];
        series[helper.CreateUniqueSeriesIdentifier(&file)].push_back(entry);
      });
      if (verdict == DICOMSliceCheck::Verdict::Refused)
        Refuse(problem);
      // The generator would leave a damaged slice out of its series without a word, and have GDCM fill
      // the gigabytes a damaged length declares before it finds that out.
      const bool regular = fs::is_regular_file(name, error);
      if (verdict == DICOMSliceCheck::Verdict::NotDICOM && regular && DICOMSliceCheck::HasDICOMSignature(name))
        Refuse(name + " bears the DICOM signature, but GDCM cannot read it: it is damaged, and its series would be "
                      "read without it");
      if (verdict == DICOMSliceCheck::Verdict::NotDICOM && regular && EndsBeforeItsSignature(name))
        Refuse(name + " ends after " + std::to_string(fs::file_size(name, error)) +
               " bytes, before the DICOM signature (\"DICM\" at byte 128): it is cut short, and its series would be "
               "read without it");
      if (verdict == DICOMSliceCheck::Verdict::NotDICOM && g_AllocationFailed)
        Refuse(name + " is damaged: an element of it declares far more bytes than the file holds, which GDCM "
                      "would set aside before reading it");
      // The generator takes the files GDCM's image reader reads whole, and leaves out what holds no image
      // (a DICOMDIR, a structured report).
      gdcm::ImageReader reader;
      reader.SetFileName(name.c_str());
      if (verdict == DICOMSliceCheck::Verdict::Readable && image && !reader.Read())
        Refuse(name + " is a damaged DICOM file: GDCM cannot read its image, and its series would be read without it");
    }
    CheckSeries(folder, series, order);
  }
  catch (const ExceptionObject & refusal)
  {
    report.Say(kRefused, refusal.GetDescription());
    return;
  }

  // The generator lists and orders the folder, and the series reader reads the first series (in a
  // reading process, right after this, in the reading process itself).
  if (ReadingProcess::IsContained())
    return;
  report.Say(kReading, folder);
  auto generator = GDCMSeriesFileNames::New();
  generator->SetRecursive(false);
  generator->SetUseSeriesDetails(seriesDetails);
  generator->SetLoadPrivateTags(privateTags);
  generator->SetDirectory(folder);
  const std::vector<std::string> uids = generator->GetSeriesUIDs();
  if (uids.empty())
    return;
  const std::vector<std::string> files = generator->GetFileNames(uids.front());
  for (const std::string & file : files)
  {
    report.Say(kReading, file);
    ReadAsTheToolkitWill(file, privateTags);
  }
}

struct ProbeOutcome
{
  bool        died = false;
  std::string reading; // the last file or folder the child read
  std::string refusal;
  bool        notDICOM = false;
};

// GDCM reserves the length an element declares before it reads it: a damaged length in a small file
// has it fill gigabytes for seconds. The child may take the program's address space and `budget` more.
void
LimitMemory(std::uintmax_t budget)
{
  std::ifstream  statm("/proc/self/statm");
  std::uintmax_t pages = 0;
  if (!(statm >> pages))
    return;
  const std::uintmax_t limit = pages * static_cast<std::uintmax_t>(::sysconf(_SC_PAGESIZE)) + budget;
  const rlimit         memory{ static_cast<rlim_t>(limit), static_cast<rlim_t>(limit) };
  ::setrlimit(RLIMIT_AS, &memory);
}

// The memory a probe of files of `bytes` in all may take: eight times their size (the file read, its
// decoded and rescaled pixels), and no less than 32 MiB. GDCM sets aside and clears what an element
// declares before it finds the file shorter, once for each way it tries to read the file: the floor
// bounds that work for a small damaged file (a picture behind a DICOM header whose bytes read as a
// length of 169 MB took seconds under a floor of 256 MiB).
std::uintmax_t
ProbeBudget(std::uintmax_t bytes)
{
  return std::max<std::uintmax_t>(std::uintmax_t{ 32 } << 20, 8 * bytes);
}

ProbeOutcome
RunProbe(const std::function<void(const ProbeReport &)> & work, std::uintmax_t bytes)
{
  // The child must not write what the program has buffered a second time.
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  int pipeEnds[2];
  if (::pipe(pipeEnds) != 0)
    Refuse(std::string("Cannot check the DICOM files: ") + std::strerror(errno));
  const pid_t child = ::fork();
  if (child < 0)
  {
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
    Refuse(std::string("Cannot check the DICOM files: ") + std::strerror(errno));
  }
  if (child == 0)
  {
    ::close(pipeEnds[0]);
    // The child dies as GDCM makes it die: no handler of the program's (a crash reporter, a sanitizer's)
    // takes the signal for the program's own.
    for (const int signal : { SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL })
      std::signal(signal, SIG_DFL);
    // A sanitizer that stops the child on its memory bound would otherwise run the program's death
    // callback, which reports the program's own input as the cause.
    if (__sanitizer_set_death_callback != nullptr)
      __sanitizer_set_death_callback(nullptr);
    // No core file, and GDCM's messages stay quiet: the program reads the file again if it is sound.
    const rlimit noCore{ 0, 0 };
    ::setrlimit(RLIMIT_CORE, &noCore);
    LimitMemory(ProbeBudget(bytes));
    // The toolkit's thread pool, were the series file-name generator to start it here, would take more
    // of that bound for its threads' stacks than a small folder's files: the child needs none.
    MultiThreaderBase::SetGlobalDefaultThreader(MultiThreaderBase::ThreaderEnum::Platform);
    std::set_new_handler([] {
      g_AllocationFailed = true;
      throw std::bad_alloc();
    });
    const int quiet = ::open("/dev/null", O_WRONLY);
    if (quiet >= 0)
    {
      ::dup2(quiet, STDOUT_FILENO);
      ::dup2(quiet, STDERR_FILENO);
    }
    try
    {
      work(ProbeReport(pipeEnds[1]));
    }
    catch (...)
    {}
    ::_exit(0);
  }
  ::close(pipeEnds[1]);
  std::string       records;
  std::vector<char> buffer(4096);
  for (;;)
  {
    const ssize_t n = ::read(pipeEnds[0], buffer.data(), buffer.size());
    if (n > 0)
      records.append(buffer.data(), static_cast<std::size_t>(n));
    else if (n == 0 || errno != EINTR)
      break;
  }
  ::close(pipeEnds[0]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR)
  {}
  ProbeOutcome outcome;
  outcome.died = !(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  for (std::size_t at = 0; at + 5 <= records.size();)
  {
    std::uint32_t length;
    std::copy(records.data() + at + 1, records.data() + at + 5, reinterpret_cast<char *>(&length));
    if (at + 5 + length > records.size())
      break;
    const std::string text = records.substr(at + 5, length);
    if (records[at] == kReading)
      outcome.reading = text;
    else if (records[at] == kRefused)
      outcome.refusal = text;
    else if (records[at] == kNotDICOM)
      outcome.notDICOM = true;
    at += 5 + length;
  }
  return outcome;
}

std::string
Stopped(const std::string & reading)
{
  return reading + " is a damaged DICOM file, which the DICOM library (GDCM) cannot read without stopping the "
                   "program";
}
} // namespace

DICOMSliceCheck::Verdict
DICOMSliceCheck::Examine(const std::string & fileName, std::string & problem)
{
  // One read asks more than once (the registry's plug-in whether it can read the file, the checks
  // before the read, the plug-in before it reads): the last verdict serves while the file is unchanged.
  struct Verdicts
  {
    std::mutex         mutex;
    std::string        name;
    std::uintmax_t     size = 0;
    fs::file_time_type time;
    Verdict            verdict = Verdict::NotDICOM;
    std::string        problem;
  };
  static Verdicts      last;
  std::error_code      error;
  const std::uintmax_t size = fs::file_size(fileName, error);
  const auto           time = error ? fs::file_time_type() : fs::last_write_time(fileName, error);
  {
    const std::lock_guard<std::mutex> lock(last.mutex);
    if (!error && last.name == fileName && last.size == size && last.time == time)
    {
      problem = last.problem;
      return last.verdict;
    }
  }
  problem.clear();
  const ProbeOutcome outcome =
    RunProbe([&](const ProbeReport & report) { ProbeFile(report, fileName, false); }, error ? 0 : size);
  Verdict verdict = outcome.notDICOM ? Verdict::NotDICOM : Verdict::Readable;
  if (outcome.died || !outcome.refusal.empty())
  {
    problem = outcome.died ? Stopped(fileName) : outcome.refusal;
    verdict = Verdict::Refused;
  }
  if (!error)
  {
    const std::lock_guard<std::mutex> lock(last.mutex);
    last.name = fileName;
    last.size = size;
    last.time = time;
    last.verdict = verdict;
    last.problem = problem;
  }
  return verdict;
}

void
DICOMSliceCheck::CheckFile(const std::string & fileName)
{
  std::string problem;
  switch (Examine(fileName, problem))
  {
    case Verdict::Refused:
      Refuse(problem);
    case Verdict::NotDICOM:
      // GDCM's image reader would fail on it as its data-set reader does.
      Refuse(fileName + " is not a DICOM file, or it is damaged");
    case Verdict::Readable:
      break;
  }
}

std::string
DICOMSliceCheck::ReadFailure(const std::string & fileName, const std::string & description)
{
  // GDCMImageIO's words when GDCM's codecs cannot decode the pixel data, and when its image reader
  // refuses the file.
  if (description.find("Failed to change to Implicit Transfer Syntax") != std::string::npos ||
      description.find("Failed to get the buffer") != std::string::npos)
    return fileName + " is a damaged DICOM file: its pixel data cannot be decoded";
  if (description.find("Cannot read requested file") == std::string::npos)
    return std::string();
  // A DICOM object of another kind than an image (a DICOMDIR, a structured report), named by its SOP
  // class. The checks have read its header in a child process already.
  gdcm::Reader reader;
  reader.SetFileName(fileName.c_str());
  gdcm::MediaStorage storage;
  if (reader.ReadUpToTag(gdcm::Tag(0x7fe0, 0x0010)))
    storage.SetFromFile(reader.GetFile());
  gdcm::UIDs kind;
  if (storage != gdcm::MediaStorage::MS_END && !gdcm::MediaStorage::IsImage(storage) &&
      kind.SetFromUID(gdcm::MediaStorage::GetMSString(storage)) && kind.GetName())
    return fileName + " holds no image: it is a DICOM object of the kind \"" + kind.GetName() + "\"";
  return fileName + " is a damaged DICOM file: GDCM cannot read its image";
}

std::string
DICOMSliceCheck::ToolkitCause(const std::string & description)
{
  static const std::regex prefix(R"(^(ITK ERROR|itk::ERROR): [A-Za-z0-9_:]+(\(0x[0-9a-fA-F]+\))?: )");
  static const std::regex address(R"( ?\(0x[0-9a-fA-F]+\))");
  return std::regex_replace(std::regex_replace(description, prefix, ""), address, "");
}

std::string
DICOMSliceCheck::FirstReadFailure(const std::vector<std::string> & fileNames, bool privateTags)
{
  for (const std::string & fileName : fileNames)
  {
    try
    {
      auto io = GDCMImageIO::New();
      io->SetLoadPrivateTags(privateTags);
      io->SetFileName(fileName);
      io->ReadImageInformation();
      std::vector<char> buffer(static_cast<std::size_t>(io->GetImageSizeInBytes()));
      io->Read(buffer.data());
    }
    catch (const ExceptionObject & e)
    {
      const std::string words = ReadFailure(fileName, e.GetDescription());
      return words.empty() ? "Cannot read " + fileName + ": " + ToolkitCause(e.GetDescription()) : words;
    }
  }
  return std::string();
}

bool
DICOMSliceCheck::HasDICOMSignature(const std::string & fileName)
{
  std::ifstream         in(fileName, std::ios::binary);
  std::array<char, 132> head{};
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  const std::size_t n = static_cast<std::size_t>(in.gcount());
  if ((n >= 132 && std::string(head.data() + 128, 4) == "DICM") || (n >= 4 && std::string(head.data(), 4) == "DICM"))
    return true;
  const unsigned group = n >= 2 ? static_cast<unsigned char>(head[0]) | static_cast<unsigned char>(head[1]) << 8 : 0;
  return n >= 8 && (group == 0x0002 || group == 0x0008);
}

void
DICOMSliceCheck::CheckFolder(const std::string & folder, bool seriesDetails, SeriesOrder order, bool privateTags)
{
  std::uintmax_t  bytes = 0;
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
  {
    // GDCM opens every file of the folder, and opening a pipe waits for a writer, for good when there
    // is none; folders within are not read.
    const std::string path = it->path().string();
    if (const std::string kind = NonRegularFileKind(path); !kind.empty() && kind != "a folder")
      Refuse(path + " in the DICOM folder " + folder + " is " + kind + ", not a file");
    std::error_code sizeError;
    const auto      size = it->is_regular_file(sizeError) ? it->file_size(sizeError) : 0;
    bytes += sizeError ? 0 : size;
  }
  const ProbeOutcome outcome = RunProbe(
    [&](const ProbeReport & report) { ProbeFolder(report, folder, seriesDetails, order, privateTags); }, bytes);
  if (outcome.died)
    Refuse(outcome.reading == folder
             ? "The DICOM files of " + folder + " cannot be listed and ordered: the DICOM library (GDCM) stops on them"
             : Stopped(outcome.reading));
  if (!outcome.refusal.empty())
    Refuse(outcome.refusal);
}

} // namespace itk
