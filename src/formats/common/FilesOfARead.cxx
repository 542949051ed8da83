#include "formats/itkFilesOfARead.h"

#include "common/FileWatches.h"
#include "formats/itkReadingProcess.h"

#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace itk
{
namespace
{
// The read under way on this thread: how many FilesOfARead live, whether it has come to its values, the
// files noted, in order, with the watch on each (-1 where none could be set), and what is kept until it
// ends.
struct Read
{
  unsigned int                                   depth = 0;
  bool                                           valuesNext = false;
  std::vector<std::pair<std::string, FileState>> files;
  std::vector<int>                               watches;
  std::shared_ptr<FileWatches>                   watching;
  std::unordered_map<std::string, std::size_t>   noted;   // a file's place in `files`
  std::unordered_set<std::string>                written; // files a watch saw written to
  std::vector<std::shared_ptr<void>>             kept;
};
thread_local Read                  t_Read;
thread_local std::function<void()> t_BeforeValues;
} // namespace

FileState
FileState::Of(const struct stat & info)
{
  FileState state;
  state.device = static_cast<std::int64_t>(info.st_dev);
  state.inode = static_cast<std::int64_t>(info.st_ino);
  state.size = static_cast<std::int64_t>(info.st_size);
  state.modifiedSeconds = static_cast<std::int64_t>(info.st_mtim.tv_sec);
  state.modifiedNanoseconds = static_cast<std::int64_t>(info.st_mtim.tv_nsec);
  state.changedSeconds = static_cast<std::int64_t>(info.st_ctim.tv_sec);
  state.changedNanoseconds = static_cast<std::int64_t>(info.st_ctim.tv_nsec);
  return state;
}

std::optional<FileState>
FileState::Of(const std::string & path)
{
  struct stat info;
  if (::stat(path.c_str(), &info) != 0)
    return std::nullopt;
  return Of(info);
}

bool
FileState::SameContents(const FileState & other) const
{
  return device == other.device && inode == other.inode && size == other.size &&
         modifiedSeconds == other.modifiedSeconds && modifiedNanoseconds == other.modifiedNanoseconds;
}

bool
FileState::operator==(const FileState & other) const
{
  return SameContents(other) && changedSeconds == other.changedSeconds &&
         changedNanoseconds == other.changedNanoseconds;
}

FilesOfARead::FilesOfARead()
    : m_First(t_Read.depth == 0)
{
  if (++t_Read.depth == 1)
    t_Read.valuesNext = false;
}

FilesOfARead::~FilesOfARead()
{
  if (--t_Read.depth == 0)
  {
    for (const int watch : t_Read.watches)
      if (watch >= 0)
        t_Read.watching->Remove(watch);
    t_Read.watches.clear();
    t_Read.watching.reset();
    t_Read.files.clear();
    t_Read.noted.clear();
    t_Read.written.clear();
    t_Read.kept.clear();
  }
}

std::optional<FileState>
FilesOfARead::StateNoted(const std::string & path)
{
  const auto found = t_Read.noted.find(path);
  if (t_Read.depth == 0 || found == t_Read.noted.end())
    return std::nullopt;
  return t_Read.files[found->second].second;
}

bool
FilesOfARead::KeepUntilTheEnd(std::shared_ptr<void> kept)
{
  if (t_Read.depth == 0)
    return false;
  t_Read.kept.push_back(std::move(kept));
  return true;
}

void
FilesOfARead::Note(const std::string & path, const struct stat & info)
{
  if (t_Read.depth == 0 || !S_ISREG(info.st_mode))
    return;
  if (!t_Read.noted.emplace(path, t_Read.files.size()).second)
    return;
  t_Read.files.emplace_back(path, FileState::Of(info));
  // A write to the file from now on is told, though its program put the file's times back, or the
  // state above was taken while a write was copying its bytes (its times stamped before), so that what
  // the checks find short or malformed in it is not called damaged where it was being written.
  if (!t_Read.watching)
    t_Read.watching = FileWatches::OfThisThread();
  t_Read.watches.push_back(t_Read.watching ? t_Read.watching->Add(path) : -1);
  ReadingProcess::NoteFileState(path, t_Read.files.back().second);
}

std::string
FilesOfARead::Changed() const
{
  if (!m_First)
    return std::string();
  // A file gone since is not told here: a read that still needed it failed on it, and names it as gone
  // (a slice removed after its folder was listed); one that had all its values before it went read one
  // version of it.
  for (const auto & [path, before] : t_Read.files)
  {
    if (SeenWritten(path))
      return ChangedWords(path);
    if (const std::optional<FileState> now = FileState::Of(path); now && *now != before)
      return WordsOfChange(path, before, *now);
  }
  return std::string();
}

bool
FilesOfARead::SeenWritten(const std::string & path)
{
  const auto found = t_Read.noted.find(path);
  if (t_Read.depth == 0 || found == t_Read.noted.end())
    return false;
  const int watch = t_Read.watches[found->second];
  return t_Read.written.count(path) != 0 || (watch >= 0 && t_Read.watching->Written(watch));
}

void
FilesOfARead::WrittenTo(const std::string & path)
{
  if (t_Read.depth > 0 && t_Read.noted.count(path) != 0)
    t_Read.written.insert(path);
}

std::string
FilesOfARead::ChangedWords(const std::string & file)
{
  return file + " changed while it was read (saved over, or written to): read it again when it is complete";
}

std::string
FilesOfARead::StatusChangedWords(const std::string & file)
{
  return file + " changed while it was read (its permissions, links or times changed): read it again when it is "
                "complete";
}

std::string
FilesOfARead::WordsOfChange(const std::string & file, const FileState & before, const FileState & now)
{
  if (now == before)
    return std::string();
  return before.SameContents(now) ? StatusChangedWords(file) : ChangedWords(file);
}

void
FilesOfARead::ValuesNext()
{
  // Once a read: a road whose values come through another reader passes here twice.
  if (t_Read.depth == 0 || std::exchange(t_Read.valuesNext, true))
    return;
  if (t_BeforeValues)
    t_BeforeValues();
}

FilesOfARead::ChangeBeforeValues::ChangeBeforeValues(std::function<void()> change)
    : m_Previous(std::exchange(t_BeforeValues, std::move(change)))
{}

FilesOfARead::ChangeBeforeValues::~ChangeBeforeValues() { t_BeforeValues = std::move(m_Previous); }
} // namespace itk
