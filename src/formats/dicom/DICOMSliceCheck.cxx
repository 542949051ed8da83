// The DICOM checks of a file or a folder, read in the process that asks for them: the header pass of
// every file, under a bound of memory in a reading process, and the series checks of a folder.
#include "formats/itkDICOMSliceCheck.h"

#include "dicom/DICOMElementWalk.h"
#include "dicom/DICOMHeaderCheck.h"
#include "dicom/DICOMSeriesCheck.h"
#include "formats/itkDICOMForGDCM.h"
#include "formats/itkKelvixDataFile.h"
#include "formats/itkKelvixRefusal.h"
#include "formats/itkReadingProcess.h"

#include "itkMacro.h"

#include <gdcmMediaStorage.h>
#include <gdcmReader.h>
#include <gdcmSerieHelper.h>
#include <gdcmTrace.h>
#include <gdcmUIDs.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <mutex>
#include <new>
#include <regex>
#include <set>
#include <vector>

// AddressSanitizer's allocator ends the process where another raises std::bad_alloc: under it, no
// bound of the address space is tried.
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
using DICOMSeries::SeriesFile;
using DICOMSeries::SeriesMap;

// ---- The probe. GDCM's data-set reader asserts on damaged files too (a meta information group or an
// element that ends before its length; the element walk names those before it reads), and sets aside
// the length an element declares before it finds the file shorter. The headers are read in the
// process that asks, which names each file as it opens it; in a reading process each under a bound of
// its address space (HeaderPassBound) that turns such a reservation into a failed allocation at once.
// What the checks do
// not foresee ends the process: a reading process, which a death ends for that read alone, is the one
// containment.

// Set when an allocation fails while a header is read (under the bound, or GDCM's own bad_alloc).
thread_local bool g_AllocationFailed = false;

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

// While it lives, in a reading process, each file's header is read with the soft limit of the address
// space lowered to what the process holds and the file's ProbeBudget, so that GDCM's reservation of a
// damaged length fails at once (std::bad_alloc, which its reader catches, or NoteFailedAllocation
// sees); the limit and the new-handler are then put back. Both belong to the whole process: another
// thread's allocations would fail under the bound too, so a process that did not make itself a reading
// process (ReadingProcess::Contain: the reader program, whose one thread reads) keeps its own (a damaged
// length then costs what GDCM sets aside). Under AddressSanitizer, whose allocator ends the process
// where the bound would fail an allocation, the headers are read without it. GDCM's messages on the
// headers stay quiet: the read that follows prints its own, once.
class HeaderPassBound
{
public:
  HeaderPassBound()
      : m_Bounded(Bounds() && ::getrlimit(RLIMIT_AS, &m_Limit) == 0)
      , m_ReadMemory(!m_Bounded                          ? 0
                     : m_Limit.rlim_cur == RLIM_INFINITY ? std::numeric_limits<std::uintmax_t>::max()
                                                         : m_Limit.rlim_cur)
      , m_Handler(m_Bounded ? std::set_new_handler(NoteFailedAllocation) : nullptr)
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
    {
      ::setrlimit(RLIMIT_AS, &m_Limit);
      std::set_new_handler(m_Handler);
    }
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
  static bool
  Bounds()
  {
#ifdef KELVIX_DICOM_ASAN
    return false;
#else
    return ReadingProcess::IsContained();
#endif
  }

  rlimit           m_Limit{};
  bool             m_Bounded;
  ReadMemory       m_ReadMemory; // what a deflated data set may inflate to: the read's own bound
  std::new_handler m_Handler;
  bool             m_Debug, m_Warning, m_Error;
};

// What the probe found.
struct ProbeOutcome
{
  std::string             refusal;
  bool                    notDICOM = false; // GDCM's data-set reader cannot read the file
  DICOMSliceCheck::Folder folder;
};

// The probe's side: names each file it opens, bounds the memory its header may take, and says how far
// the probe has come.
class ProbeReport
{
public:
  explicit ProbeReport(const HeaderPassBound & bound)
      : m_Bound(bound)
  {}

  // The probe opens `fileName`, of `bytes`.
  void
  Opening(const std::string & fileName, std::uintmax_t bytes) const
  {
    ReadingProcess::NoteFile(fileName);
    m_Bound.Limit(bytes);
  }

  void
  Progress(float fraction) const
  {
    ReadingProcess::NoteProgress(fraction);
  }

private:
  const HeaderPassBound & m_Bound;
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

void
ProbeFile(const ProbeReport & report, ProbeOutcome & outcome, const std::string & fileName)
{
  report.Opening(fileName, SizeOfFile(fileName));
  std::string problem;
  switch (ExamineBounded(fileName, problem))
  {
    case DICOMSliceCheck::Verdict::NotDICOM:
      outcome.notDICOM = true;
      return;
    case DICOMSliceCheck::Verdict::Refused:
      outcome.refusal = problem;
      return;
    case DICOMSliceCheck::Verdict::Readable:
      break;
  }
}

// A file of a folder the header pass read: its facts join `series` (by GDCM's series identifier, as
// `helper` builds it), and the images a DICOMDIR lists join `listed`. A file the generator would leave
// out of its series without a word is refused.
void
ProbeFolderFile(const std::string &        folder,
                const std::string &        name,
                gdcm::SerieHelper &        helper,
                SeriesMap &                series,
                std::vector<std::string> & listed)
{
  // A file the user may not read may be a slice of the series, which would be read without it.
  if (!std::ifstream(name, std::ios::binary))
    Refuse("Cannot open " + name + " in the DICOM folder " + folder +
           ": no permission to read it, and its series would be read without it");
  std::string problem;
  const auto  verdict = ExamineBounded(
    name,
    problem,
    [&](gdcm::File & file) {
      series[helper.CreateUniqueSeriesIdentifier(&file)].push_back(DICOMSeries::FactsOf(name, file));
    },
    [&](gdcm::File & file) {
      gdcm::MediaStorage storage;
      storage.SetFromFile(file);
      if (storage == gdcm::MediaStorage::MediaStorageDirectoryStorage)
        for (const std::string & referenced : DICOMSeries::ReferencedFiles(file.GetDataSet()))
          listed.push_back(referenced);
    });
  if (verdict == DICOMSliceCheck::Verdict::Refused)
    Refuse(problem);
  if (verdict != DICOMSliceCheck::Verdict::NotDICOM)
    return;
  // The generator would leave a damaged slice out of its series without a word, and have GDCM fill
  // the gigabytes a damaged length declares before it finds that out.
  if (DICOMSliceCheck::HasDICOMSignature(name))
    Refuse(name + " bears the DICOM signature, but GDCM cannot read it: it is damaged, and its series would be "
                  "read without it");
  if (DICOMSeries::EndsBeforeItsSignature(name))
    Refuse(name + " ends after " + std::to_string(SizeOfFile(name)) +
           " bytes, before the DICOM signature (\"DICM\" at byte 128): it is cut short, and its series would be "
           "read without it");
  if (g_AllocationFailed)
    Refuse(name + " is damaged: an element of it declares far more bytes than the file holds, which GDCM "
                  "would set aside before reading it");
}

void
ProbeFolder(const ProbeReport &              report,
            ProbeOutcome &                   outcome,
            const std::string &              folder,
            const std::vector<std::string> & names,
            bool                             seriesDetails,
            DICOMSliceCheck::SeriesOrder     order)
{
  // GDCM's series identifier, as the toolkit's generator builds it.
  gdcm::SerieHelper helper;
  helper.SetUseSeriesDetails(seriesDetails);
  if (seriesDetails)
    helper.CreateDefaultUniqueSeriesIdentifier();
  SeriesMap                 series;
  std::vector<std::string>  listed; // by a DICOMDIR
  DICOMSliceCheck::Folder & found = outcome.folder;
  try
  {
    for (std::size_t k = 0; k < names.size(); ++k)
    {
      report.Progress(static_cast<float>(k) / static_cast<float>(names.size()));
      std::error_code error;
      if (!fs::is_regular_file(names[k], error))
        continue; // a folder within
      report.Opening(names[k], SizeOfFile(names[k]));
      ProbeFolderFile(folder, names[k], helper, series, listed);
    }
    report.Progress(1.0f);
    DICOMSeries::CheckSeriesUIDs(folder, series);
    DICOMSeries::CheckSeriesSize(folder, series);
    DICOMSeries::JoinSplitSeries(series);
    // The series as the generator lists them, each by its first file, before the first is checked: a
    // refusal of it says which of several series it is.
    for (const auto & entry : series)
    {
      const SeriesFile & first = entry.second.front();
      found.series.push_back({ entry.first, first.seriesNumber, first.seriesDescription, entry.second.size() });
    }
    DICOMSeries::CheckSeries(folder, series, order);
  }
  catch (const ExceptionObject & refusal)
  {
    outcome.refusal = refusal.GetDescription();
    return;
  }
  std::set<std::string> folders;
  for (const std::string & referenced : listed)
  {
    const std::string parent = fs::path(referenced).parent_path().string();
    if (parent.empty())
      found.dicomdirFiles.push_back(referenced);
    else if (folders.insert(parent).second)
      found.dicomdirFolders.push_back(parent);
  }
  if (!series.empty())
    found.fileNames = DICOMSeries::InTheGeneratorsOrder(series.begin()->second);
}

ProbeOutcome
Probe(const std::function<void(const ProbeReport &, ProbeOutcome &)> & work)
{
  ProbeOutcome          outcome;
  const HeaderPassBound bound;
  work(ProbeReport(bound), outcome);
  return outcome;
}
} // namespace

bool
DICOMHeader::AllocationFailed()
{
  return g_AllocationFailed;
}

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
    Probe([&](const ProbeReport & report, ProbeOutcome & found) { ProbeFile(report, found, fileName); });
  Verdict verdict = outcome.notDICOM ? Verdict::NotDICOM : Verdict::Readable;
  if (!outcome.refusal.empty())
  {
    problem = outcome.refusal;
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
  // GDCM takes an allocation it cannot make for a file it cannot read.
  if (std::string memory = DICOMForGDCM::BeyondTheReadsMemory(fileName, false); !memory.empty())
    return memory;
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
    return none + ": the series lie in the sub-folders its DICOMDIR lists (" + DICOMSeries::Names(dicomdirFolders) +
           "): choose a file in one of them";
  if (!dicomdirFiles.empty())
    return none + ": its DICOMDIR lists the images " + DICOMSeries::Names(dicomdirFiles) +
           ", which the folder does not hold";
  return none;
}

DICOMSliceCheck::Folder
DICOMSliceCheck::CheckFolder(const std::string & folder, bool seriesDetails, SeriesOrder order)
{
  // The folder is listed here, once: what the read reads comes from this list, so that a file gone by
  // then is named, not left out.
  std::vector<std::string> names;
  std::error_code          error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
  {
    // GDCM opens every file of the folder, and opening a pipe waits for a writer, for good when there
    // is none; folders within are not read.
    const std::string path = it->path().string();
    if (const std::string kind = NonRegularFileKind(path); !kind.empty() && kind != "a folder")
      Refuse(path + " in the DICOM folder " + folder + " is " + kind + ", not a file");
    names.push_back(path);
  }
  std::sort(names.begin(), names.end());
  ProbeOutcome outcome = Probe([&](const ProbeReport & report, ProbeOutcome & found) {
    ProbeFolder(report, found, folder, names, seriesDetails, order);
  });
  outcome.folder.folder = folder;
  if (!outcome.refusal.empty())
    Refuse(outcome.folder.Refusal(outcome.refusal));
  return outcome.folder;
}

} // namespace itk
