#include "formats/itkDICOMSliceCheck.h"

#include "DICOMHeaderCheck.h"
#include "formats/itkKelvixDataFile.h"
#include "formats/itkKelvixRefusal.h"
#include "formats/itkReadingProcess.h"

#include "itkGDCMImageIO.h"
#include "itkMacro.h"
#include "itkMultiThreaderBase.h"

#include <gdcmImageHelper.h>
#include <gdcmMediaStorage.h>
#include <gdcmReader.h>
#include <gdcmSequenceOfItems.h>
#include <gdcmSerieHelper.h>
#include <gdcmTrace.h>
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
#include <optional>
#include <regex>
#include <set>
#include <vector>

// Present only in a program built with a sanitizer: the callback it runs as a process dies.
extern "C" void
__sanitizer_set_death_callback(void (*callback)()) __attribute__((weak));

// AddressSanitizer's allocator ends the process where another raises std::bad_alloc: under it, an
// address-space bound can only be tried in a process of its own.
#if defined(__SANITIZE_ADDRESS__)
#  define KELVIX_DICOM_ASAN 1
#elif defined(__has_feature)
#  if __has_feature(address_sanitizer)
#    define KELVIX_DICOM_ASAN 1
#  endif
#endif

namespace itk
{
namespace
{
namespace fs = std::filesystem;
using DICOMHeader::ExamineHeader;
using DICOMHeader::Label;

const gdcm::Tag kInstanceNumber(0x0020, 0x0013);
const gdcm::Tag kSeriesUID(0x0020, 0x000e);
const gdcm::Tag kSeriesNumber(0x0020, 0x0011);
const gdcm::Tag kSeriesDescription(0x0008, 0x103e);
const gdcm::Tag kPosition(0x0020, 0x0032);
const gdcm::Tag kOrientation(0x0020, 0x0037);
const gdcm::Tag kRows(0x0028, 0x0010);
const gdcm::Tag kColumns(0x0028, 0x0011);
const gdcm::Tag kDirectoryRecords(0x0004, 0x1220);
const gdcm::Tag kReferencedFile(0x0004, 0x1500);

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
  std::string           name;
  std::vector<double>   origin, cosines;  // as GDCM's series ordering takes them
  bool                  position = false; // GDCM takes an Image Position (Patient) from the file
  std::optional<double> instanceNumber;
  std::string           seriesUID, orientation; // as the file holds them
  std::string           seriesNumber, seriesDescription;
  unsigned              columns = 0, rows = 0; // as GDCM reads them
};

std::string
SizeOf(const SeriesFile & file)
{
  return std::to_string(file.columns) + " x " + std::to_string(file.rows);
}

// GDCM's instance-number sort reads an unset number for a file without one, and then reads past its
// list: a series in which some files carry a number and others do not is refused. One in which none
// does is taken in the order of the file names.
void
CheckInstanceNumbers(const std::vector<SeriesFile> & files, const std::string & purpose)
{
  const bool some =
    std::any_of(files.begin(), files.end(), [](const SeriesFile & file) { return file.instanceNumber.has_value(); });
  for (const SeriesFile & file : files)
    if (some && !file.instanceNumber)
      Refuse(file.name + " has no " + Label(kInstanceNumber) + " (or not a number), which orders the files of " +
             purpose);
}

// Where a slice lies along `normal`, as GDCM's series ordering places it.
double
Along(const double normal[3], const SeriesFile & file)
{
  return normal[0] * file.origin[0] + normal[1] * file.origin[1] + normal[2] * file.origin[2];
}

// The slice normal of GDCM's series ordering, from a file's direction cosines.
void
NormalOf(const SeriesFile & file, double normal[3])
{
  const std::vector<double> & c = file.cosines;
  normal[0] = c[1] * c[5] - c[2] * c[4];
  normal[1] = c[2] * c[3] - c[0] * c[5];
  normal[2] = c[0] * c[4] - c[1] * c[3];
}

// The slices of the series the toolkit's series file-name generator takes first (the one of the
// smallest GDCM series identifier) must be of one size: GDCM's series details would otherwise set a
// slice of its Series Instance UID apart, as a series of its own, without a word.
void
CheckSeriesSize(const std::string & folder, const std::map<std::string, std::vector<SeriesFile>> & series)
{
  if (series.empty())
    return;
  const SeriesFile & first = series.begin()->second.front();
  for (const auto & entry : series)
    for (const SeriesFile & file : entry.second)
      if (file.seriesUID == first.seriesUID && (file.columns != first.columns || file.rows != first.rows))
        Refuse("The slices " + first.name + " (" + SizeOf(first) + ") and " + file.name + " (" + SizeOf(file) +
               ") of the series in " + folder + " differ in size (their " + Label(kColumns) + " and " + Label(kRows) +
               "): a volume's slices have one size");
}

// The series the generator takes first must make one volume: slices of one orientation, in an order
// GDCM can make and, for a volume, one slice a position.
void
CheckSeries(const std::string &                                    folder,
            const std::map<std::string, std::vector<SeriesFile>> & series,
            DICOMSliceCheck::SeriesOrder                           order)
{
  if (series.empty())
    return;
  const std::vector<SeriesFile> & files = series.begin()->second;
  const SeriesFile &              first = files.front();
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
  // (Secondary Capture images, single-frame ultrasound) is ordered by Instance Number, or by file name;
  // one slice without a position among slices with one would be placed at the origin.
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
  double normal[3];
  NormalOf(first, normal);
  std::vector<std::pair<double, std::string>> along;
  for (const SeriesFile * file : placed)
    along.emplace_back(Along(normal, *file), file->name);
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

// The first series' files in the order the toolkit's series file-name generator gives them (GDCM's
// series helper): along the normal of the first file when the slices lie at distinct places (not all at
// one), else by Instance Number when every file has a different one, else by file name.
std::vector<std::string>
InTheGeneratorsOrder(std::vector<SeriesFile> files)
{
  std::vector<std::string> names;
  if (files.empty())
    return names;
  double normal[3];
  NormalOf(files.front(), normal);
  std::vector<double> along;
  for (const SeriesFile & file : files)
    along.push_back(Along(normal, file));
  std::vector<double> sorted = along;
  std::sort(sorted.begin(), sorted.end());
  const bool               distinct = std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end();
  std::vector<std::size_t> order(files.size());
  for (std::size_t i = 0; i < order.size(); ++i)
    order[i] = i;
  if (sorted.front() != sorted.back() && distinct)
    std::sort(order.begin(), order.end(), [&](std::size_t i, std::size_t j) { return along[i] < along[j]; });
  else
  {
    // GDCM reads the number as a whole number, and counts a file without one as -1.
    const auto number = [](const SeriesFile & file) {
      return file.instanceNumber ? static_cast<long long>(std::clamp(*file.instanceNumber, -9e18, 9e18)) : -1LL;
    };
    std::set<long long> numbers;
    for (const SeriesFile & file : files)
      numbers.insert(number(file));
    if (numbers.size() == files.size())
      std::sort(
        order.begin(), order.end(), [&](std::size_t i, std::size_t j) { return number(files[i]) < number(files[j]); });
    else
      std::sort(
        order.begin(), order.end(), [&](std::size_t i, std::size_t j) { return files[i].name < files[j].name; });
  }
  for (std::size_t i : order)
    names.push_back(files[i].name);
  return names;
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

// The images a DICOMDIR lists: the Referenced File ID (0004,1500) of each of its directory records, its
// components joined by '/'. Only the sequence as GDCM's data-set reader has read it is looked at.
std::vector<std::string>
ReferencedFiles(const gdcm::DataSet & dataSet)
{
  std::vector<std::string> files;
  if (!dataSet.FindDataElement(kDirectoryRecords))
    return files;
  // A value GDCM has not read as a sequence is left alone: parsing its bytes is what GDCM asserts on.
  const gdcm::DataElement & element = dataSet.GetDataElement(kDirectoryRecords);
  const auto * records = element.IsEmpty() ? nullptr : dynamic_cast<const gdcm::SequenceOfItems *>(&element.GetValue());
  if (!records)
    return files;
  for (gdcm::SequenceOfItems::SizeType i = 1; i <= records->GetNumberOfItems(); ++i)
  {
    const gdcm::DataSet & record = records->GetItem(i).GetNestedDataSet();
    if (!record.FindDataElement(kReferencedFile))
      continue;
    const gdcm::ByteValue * value = record.GetDataElement(kReferencedFile).GetByteValue();
    if (!value || !value->GetPointer())
      continue;
    std::string id(value->GetPointer(), value->GetLength());
    while (!id.empty() && (id.back() == ' ' || id.back() == '\0'))
      id.pop_back();
    std::replace(id.begin(), id.end(), '\\', '/');
    if (!id.empty())
      files.push_back(id);
  }
  return files;
}

// ---- The probe. GDCM's data-set reader asserts on damaged files too (a meta information group or an
// element that ends before its length), and sets aside the length an element declares before it finds
// the file shorter. In a reading process, which a death ends for that read alone, the headers are read
// in the process itself, each under a bound of its address space (HeaderPassBound), and the process
// names each file as it opens it; the read itself follows, once. Elsewhere every first reading of a file
// by GDCM (the checks, then the reading the toolkit will do) runs in a child process, which reports on
// a pipe which file it is reading and what it finds: a child that dies names the file it died on, and
// the program reads only files the child has read to the end. Both report in the same records.

// Set when an allocation fails while a header is read under the bound.
bool g_AllocationFailed = false;

void
NoteFailedAllocation()
{
  g_AllocationFailed = true;
  throw std::bad_alloc();
}

// The memory a header pass may take beyond what the process holds: eight times the file's size (the
// file read, its decoded and rescaled pixels), and no less than 32 MiB. GDCM sets aside and clears what
// an element declares before it finds the file shorter, once for each way it tries to read the file:
// the floor bounds that work for a small damaged file (a picture behind a DICOM header whose bytes read
// as a length of 169 MB took seconds under a floor of 256 MiB).
std::uintmax_t
ProbeBudget(std::uintmax_t bytes)
{
  return std::max<std::uintmax_t>(std::uintmax_t{ 32 } << 20, 8 * bytes);
}

// The address space the process holds now, in bytes; 0 when it cannot be told.
std::uintmax_t
AddressSpace()
{
  std::ifstream  statm("/proc/self/statm");
  std::uintmax_t pages = 0;
  if (!(statm >> pages))
    return 0;
  return pages * static_cast<std::uintmax_t>(::sysconf(_SC_PAGESIZE));
}

// The headers of a folder read in the reading process itself: while it lives, each file's header is
// read with the soft limit of the address space lowered to what the process holds and the file's
// ProbeBudget, so that GDCM's reservation of a damaged length fails at once (std::bad_alloc, which its
// reader catches, or NoteFailedAllocation sees); the limit is then raised back. GDCM's messages on the
// headers stay quiet: the read that follows prints its own, once.
class HeaderPassBound
{
public:
  // `limit`: false keeps the address space as it is (the headers were found to declare no more than
  // their files hold), and only GDCM's messages are quieted.
  explicit HeaderPassBound(bool limit)
      : m_Bounded(limit && ::getrlimit(RLIMIT_AS, &m_Limit) == 0)
      , m_Handler(std::set_new_handler(NoteFailedAllocation))
      , m_Debug(gdcm::Trace::GetDebugFlag())
      , m_Warning(gdcm::Trace::GetWarningFlag())
      , m_Error(gdcm::Trace::GetErrorFlag())
  {
    gdcm::Trace::SetDebug(false);
    gdcm::Trace::SetWarning(false);
    gdcm::Trace::SetError(false);
  }
  ~HeaderPassBound()
  {
    if (m_Bounded)
      ::setrlimit(RLIMIT_AS, &m_Limit);
    std::set_new_handler(m_Handler);
    gdcm::Trace::SetDebug(m_Debug);
    gdcm::Trace::SetWarning(m_Warning);
    gdcm::Trace::SetError(m_Error);
  }
  HeaderPassBound(const HeaderPassBound &) = delete;
  HeaderPassBound &
  operator=(const HeaderPassBound &) = delete;

  // The bound while the header of a file of `bytes` is read.
  void
  Limit(std::uintmax_t bytes) const
  {
    if (!m_Bounded)
      return;
    const std::uintmax_t held = AddressSpace();
    if (held == 0)
      return;
    rlimit     lowered = m_Limit;
    const auto wanted = static_cast<rlim_t>(held + ProbeBudget(bytes));
    if (m_Limit.rlim_cur == RLIM_INFINITY || wanted < m_Limit.rlim_cur)
      lowered.rlim_cur = wanted;
    ::setrlimit(RLIMIT_AS, &lowered);
  }

private:
  rlimit           m_Limit{};
  bool             m_Bounded;
  std::new_handler m_Handler;
  bool             m_Debug, m_Warning, m_Error;
};

// Record kinds.
constexpr char kReading = 'F';        // the file (or folder) the probe reads now
constexpr char kRefused = 'R';        // a refusal
constexpr char kNotDICOM = 'N';       // GDCM's data-set reader cannot read the file
constexpr char kSeries = 'S';         // a series of the folder: identifier, number, description, files
constexpr char kOrdered = 'O';        // a file of the first series, in the generator's order
constexpr char kDicomdirFolder = 'D'; // a sub-folder a DICOMDIR lists images in
constexpr char kDicomdirFile = 'I';   // an image of the folder itself a DICOMDIR lists

// The probe's side: records of a kind byte, a 32-bit length and the text, written to the child's pipe
// or, in a reading process, kept for the caller. There it also names each file the probe opens, bounds
// the memory its header may take, and says how far the probe has come.
class ProbeReport
{
public:
  explicit ProbeReport(int fd)
      : m_Fd(fd)
  {}
  ProbeReport(std::string & records, const HeaderPassBound & bound)
      : m_Records(&records)
      , m_Bound(&bound)
  {}

  void
  Say(char kind, const std::string & text) const
  {
    std::string record(1, kind);
    const auto  length = static_cast<std::uint32_t>(text.size());
    record.append(reinterpret_cast<const char *>(&length), sizeof(length));
    record += text;
    if (m_Records)
    {
      *m_Records += record;
      return;
    }
    for (std::size_t done = 0; done < record.size();)
    {
      const ssize_t n = ::write(m_Fd, record.data() + done, record.size() - done);
      if (n <= 0 && errno != EINTR)
        return;
      done += n > 0 ? static_cast<std::size_t>(n) : 0;
    }
  }

  // The probe opens `fileName`, of `bytes`.
  void
  Opening(const std::string & fileName, std::uintmax_t bytes) const
  {
    this->Say(kReading, fileName);
    if (!m_Bound)
      return;
    ReadingProcess::NoteFile(fileName);
    m_Bound->Limit(bytes);
  }

  void
  Progress(float fraction) const
  {
    if (m_Bound)
      ReadingProcess::NoteProgress(fraction);
  }

  // The probe runs in the process that asked for it (a reading process), not in a child of its own.
  bool
  InProcess() const
  {
    return m_Records != nullptr;
  }

private:
  int                     m_Fd = -1;
  std::string *           m_Records = nullptr;
  const HeaderPassBound * m_Bound = nullptr;
};

std::uintmax_t
SizeOfFile(const std::string & fileName)
{
  std::error_code      error;
  const std::uintmax_t size = fs::file_size(fileName, error);
  return error ? 0 : size;
}

// The header check of one file, a failed allocation under the bound counted as one GDCM's reader did
// not catch.
DICOMSliceCheck::Verdict
ExamineBounded(const std::string &        fileName,
               std::string &              problem,
               const DICOMHeader::Facts & facts = nullptr,
               const DICOMHeader::Facts & others = nullptr)
{
  g_AllocationFailed = false;
  try
  {
    return ExamineHeader(fileName, problem, facts, others);
  }
  catch (const std::bad_alloc &)
  {
    g_AllocationFailed = true;
    return DICOMSliceCheck::Verdict::NotDICOM;
  }
}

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
  report.Opening(fileName, SizeOfFile(fileName));
  std::string problem;
  switch (ExamineBounded(fileName, problem))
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

// One file's facts for the folder check, from GDCM's reading of its header.
SeriesFile
FactsOf(const std::string & name, gdcm::File & file)
{
  const gdcm::DataSet & dataSet = file.GetDataSet();
  SeriesFile            entry;
  entry.name = name;
  entry.origin = gdcm::ImageHelper::GetOriginValue(file);
  entry.cosines = gdcm::ImageHelper::GetDirectionCosinesValue(file);
  // A nuclear medicine image's position comes from a sequence whose value count is the file's.
  entry.origin.resize(3, 0.0);
  entry.cosines.resize(6, 0.0);
  // GDCM puts (0, 0, 0) in place of a position it does not take: a missing one, or any of a Secondary
  // Capture image.
  gdcm::MediaStorage storage;
  storage.SetFromFile(file);
  entry.position =
    entry.origin != std::vector<double>(3, 0.0) ||
    (!DICOMHeader::Value(dataSet, kPosition).empty() && storage != gdcm::MediaStorage::SecondaryCaptureImageStorage);
  entry.instanceNumber = DICOMHeader::InstanceNumber(dataSet);
  entry.seriesUID = DICOMHeader::Value(dataSet, kSeriesUID);
  entry.orientation = DICOMHeader::Value(dataSet, kOrientation);
  entry.seriesNumber = DICOMHeader::Value(dataSet, kSeriesNumber);
  entry.seriesDescription = DICOMHeader::Value(dataSet, kSeriesDescription);
  const std::vector<unsigned> size = gdcm::ImageHelper::GetDimensionsValue(file);
  entry.columns = size[0];
  entry.rows = size[1];
  return entry;
}

void
ProbeFolder(const ProbeReport &              report,
            const std::string &              folder,
            const std::vector<std::string> & names,
            bool                             seriesDetails,
            DICOMSliceCheck::SeriesOrder     order,
            bool                             privateTags)
{
  // GDCM's series identifier, as the toolkit's generator builds it.
  gdcm::SerieHelper helper;
  helper.SetUseSeriesDetails(seriesDetails);
  if (seriesDetails)
    helper.CreateDefaultUniqueSeriesIdentifier();
  std::map<std::string, std::vector<SeriesFile>> series;
  std::vector<std::string>                       listed; // by a DICOMDIR
  try
  {
    for (std::size_t k = 0; k < names.size(); ++k)
    {
      const std::string & name = names[k];
      report.Progress(static_cast<float>(k) / static_cast<float>(names.size()));
      std::error_code error;
      const bool      regular = fs::is_regular_file(name, error);
      if (!regular)
        continue; // a folder within
      report.Opening(name, SizeOfFile(name));
      // A file the user may not read may be a slice of the series, which would be read without it.
      if (!std::ifstream(name, std::ios::binary))
        Refuse("Cannot open " + name + " in the DICOM folder " + folder +
               ": no permission to read it, and its series would be read without it");
      std::string problem;
      const auto  verdict = ExamineBounded(
        name,
        problem,
        [&](gdcm::File & file) { series[helper.CreateUniqueSeriesIdentifier(&file)].push_back(FactsOf(name, file)); },
        [&](gdcm::File & file) {
          gdcm::MediaStorage storage;
          storage.SetFromFile(file);
          if (storage == gdcm::MediaStorage::MediaStorageDirectoryStorage)
            for (const std::string & referenced : ReferencedFiles(file.GetDataSet()))
              listed.push_back(referenced);
        });
      if (verdict == DICOMSliceCheck::Verdict::Refused)
        Refuse(problem);
      // The generator would leave a damaged slice out of its series without a word, and have GDCM fill
      // the gigabytes a damaged length declares before it finds that out.
      if (verdict == DICOMSliceCheck::Verdict::NotDICOM && DICOMSliceCheck::HasDICOMSignature(name))
        Refuse(name + " bears the DICOM signature, but GDCM cannot read it: it is damaged, and its series would be "
                      "read without it");
      if (verdict == DICOMSliceCheck::Verdict::NotDICOM && EndsBeforeItsSignature(name))
        Refuse(name + " ends after " + std::to_string(SizeOfFile(name)) +
               " bytes, before the DICOM signature (\"DICM\" at byte 128): it is cut short, and its series would be "
               "read without it");
      if (verdict == DICOMSliceCheck::Verdict::NotDICOM && g_AllocationFailed)
        Refuse(name + " is damaged: an element of it declares far more bytes than the file holds, which GDCM "
                      "would set aside before reading it");
    }
    report.Progress(1.0f);
    CheckSeriesSize(folder, series);
    // The series as the generator lists them, each by its first file, before the first is checked: a
    // refusal of it says which of several series it is.
    for (const auto & entry : series)
    {
      const SeriesFile & first = entry.second.front();
      report.Say(kSeries,
                 entry.first + '\0' + first.seriesNumber + '\0' + first.seriesDescription + '\0' +
                   std::to_string(entry.second.size()));
    }
    CheckSeries(folder, series, order);
  }
  catch (const ExceptionObject & refusal)
  {
    report.Say(kRefused, refusal.GetDescription());
    return;
  }
  std::set<std::string> folders;
  for (const std::string & referenced : listed)
  {
    const fs::path    path(referenced);
    const std::string parent = path.parent_path().string();
    if (parent.empty())
      report.Say(kDicomdirFile, referenced);
    else if (folders.insert(parent).second)
      report.Say(kDicomdirFolder, parent);
  }
  if (series.empty())
    return;
  const std::vector<std::string> files = InTheGeneratorsOrder(series.begin()->second);
  for (const std::string & file : files)
    report.Say(kOrdered, file);

  // Outside a reading process the child reads the first series as the plug-in will: the program reads
  // only files the child has read to the end.
  if (report.InProcess() || ReadingProcess::IsContained())
    return;
  for (const std::string & file : files)
  {
    report.Say(kReading, file);
    ReadAsTheToolkitWill(file, privateTags);
  }
}

struct ProbeOutcome
{
  bool                     died = false;
  std::vector<std::string> opened;  // the files the probe opened, in order
  std::string              reading; // the last of them
  std::string              refusal;
  bool                     notDICOM = false;
  DICOMSliceCheck::Folder  folder;
};

ProbeOutcome
ParseRecords(const std::string & records)
{
  ProbeOutcome outcome;
  for (std::size_t at = 0; at + 5 <= records.size();)
  {
    std::uint32_t length;
    std::copy(records.data() + at + 1, records.data() + at + 5, reinterpret_cast<char *>(&length));
    if (length > records.size() - at - 5)
      break;
    const std::string text = records.substr(at + 5, length);
    switch (records[at])
    {
      case kReading:
        outcome.opened.push_back(text);
        outcome.reading = text;
        break;
      case kRefused:
        outcome.refusal = text;
        break;
      case kNotDICOM:
        outcome.notDICOM = true;
        break;
      case kSeries:
      {
        std::vector<std::string> fields(1);
        for (const char c : text)
        {
          if (c == '\0')
            fields.emplace_back();
          else
            fields.back().push_back(c);
        }
        fields.resize(4);
        DICOMSliceCheck::Series series;
        series.identifier = fields[0];
        series.number = fields[1];
        series.description = fields[2];
        series.files = static_cast<std::size_t>(std::strtoull(fields[3].c_str(), nullptr, 10));
        outcome.folder.series.push_back(series);
        break;
      }
      case kOrdered:
        outcome.folder.fileNames.push_back(text);
        break;
      case kDicomdirFolder:
        outcome.folder.dicomdirFolders.push_back(text);
        break;
      case kDicomdirFile:
        outcome.folder.dicomdirFiles.push_back(text);
        break;
      default:
        break;
    }
    at += 5 + length;
  }
  return outcome;
}

// GDCM reserves the length an element declares before it reads it: a damaged length in a small file
// has it fill gigabytes for seconds. The child may take the program's address space and `budget` more.
void
LimitMemory(std::uintmax_t budget)
{
  const std::uintmax_t held = AddressSpace();
  if (held == 0)
    return;
  const std::uintmax_t limit = held + budget;
  const rlimit         memory{ static_cast<rlim_t>(limit), static_cast<rlim_t>(limit) };
  ::setrlimit(RLIMIT_AS, &memory);
}

ProbeOutcome
RunInChild(const std::function<void(const ProbeReport &)> & work, std::uintmax_t bytes)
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
    // The toolkit's thread pool, were the plug-in to start it here, would take more of that bound for
    // its threads' stacks than a small folder's files: the child needs none.
    MultiThreaderBase::SetGlobalDefaultThreader(MultiThreaderBase::ThreaderEnum::Platform);
    std::set_new_handler(NoteFailedAllocation);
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
  ProbeOutcome outcome = ParseRecords(records);
  outcome.died = !(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  return outcome;
}

// The probe of `files`, which hold `bytes`: in a reading process, in the process itself; elsewhere in a
// child of its own. Under AddressSanitizer (KELVIX_DICOM_ASAN) the bound of the address space cannot be
// tried in the process itself, and a child costs it a copy of its pages and of the toolkit's thread
// pool (ended before the fork, started again after it): the headers of files the element walk followed
// to their end, which declare no length past it, are read in the process itself without the bound;
// any other file has the probe run in a child.
ProbeOutcome
Probe(const std::function<void(const ProbeReport &)> & work,
      std::uintmax_t                                   bytes,
      const std::vector<std::string> &                 files)
{
  if (!ReadingProcess::IsContained())
    return RunInChild(work, bytes);
#ifdef KELVIX_DICOM_ASAN
  const bool bounded = std::all_of(files.begin(), files.end(), [](const std::string & file) {
    std::error_code error;
    return !fs::is_regular_file(file, error) || DICOMHeader::WalkElements(file).Bounded();
  });
  if (!bounded)
  {
    // The child cannot tell the reading process's listeners what it opens: they hear it once it is done.
    ProbeOutcome outcome = RunInChild(work, bytes);
    for (std::size_t k = 0; k < outcome.opened.size(); ++k)
    {
      ReadingProcess::NoteProgress(static_cast<float>(k) / static_cast<float>(outcome.opened.size()));
      ReadingProcess::NoteFile(outcome.opened[k]);
    }
    ReadingProcess::NoteProgress(1.0f);
    return outcome;
  }
  constexpr bool limit = false;
#else
  (void)files;
  constexpr bool limit = true;
#endif
  std::string records;
  {
    const HeaderPassBound bound(limit);
    work(ProbeReport(records, bound));
  }
  return ParseRecords(records);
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
    Probe([&](const ProbeReport & report) { ProbeFile(report, fileName, false); }, error ? 0 : size, { fileName });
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
  // class. The checks have read its header already, under their bound.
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

std::string
DICOMSliceCheck::Folder::SeriesNote() const
{
  if (series.size() < 2)
    return std::string();
  const Series & first = series.front();
  std::string    which = first.number.empty() ? std::string() : "series " + first.number;
  if (!first.description.empty())
    which += (which.empty() ? "" : " ") + ("\"" + first.description + "\"");
  if (which.empty())
    which = "series " + first.identifier;
  return "The DICOM folder " + folder + " holds " + std::to_string(series.size()) + " series; the first (" + which +
         ", " + std::to_string(first.files) + (first.files == 1 ? " file" : " files") + ") is the one read";
}

std::string
DICOMSliceCheck::Folder::Refusal(const std::string & refusal) const
{
  const std::string note = this->SeriesNote();
  return note.empty() ? refusal : note + ", and it is refused: " + refusal;
}

std::string
DICOMSliceCheck::Folder::NoSeries() const
{
  const std::string none = "No DICOM series in " + folder;
  if (!dicomdirFolders.empty())
    return none + ": the series lie in the sub-folders its DICOMDIR lists (" + Names(dicomdirFolders) +
           "): choose a file in one of them";
  if (!dicomdirFiles.empty())
    return none + ": its DICOMDIR lists the images " + Names(dicomdirFiles) + ", which the folder does not hold";
  return none;
}

DICOMSliceCheck::Folder
DICOMSliceCheck::CheckFolder(const std::string & folder, bool seriesDetails, SeriesOrder order, bool privateTags)
{
  // The folder is listed here, once: what the read reads comes from this list, so that a file gone by
  // then is named, not left out.
  std::vector<std::string> names;
  std::uintmax_t           bytes = 0;
  std::error_code          error;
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
    names.push_back(path);
  }
  std::sort(names.begin(), names.end());
  ProbeOutcome outcome =
    Probe([&](const ProbeReport & report) { ProbeFolder(report, folder, names, seriesDetails, order, privateTags); },
          bytes,
          names);
  outcome.folder.folder = folder;
  if (outcome.died)
    Refuse(outcome.reading.empty()
             ? "The DICOM files of " + folder + " cannot be checked: the DICOM library (GDCM) stops on them"
             : Stopped(outcome.reading));
  if (!outcome.refusal.empty())
    Refuse(outcome.folder.Refusal(outcome.refusal));
  return outcome.folder;
}

} // namespace itk
