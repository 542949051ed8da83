// A read describes its files (a header, a folder of slices) and then takes their values, opening each
// file again, or another library opening it: a file another program saves over (a new copy renamed over
// its name, as editors and pipelines save) or writes to in between gives values no version of it holds,
// or one version's values in another's geometry. So a read is of files that stay the same from their
// description to their last value: the identity and state of each file it describes or takes values
// from (device, inode, size, and modification and status-change times to the nanosecond, as the file
// system keeps them) are taken the first time the read asks about the file, before anything of it is
// read, and again once its last value is read; any difference refuses the read, in words that say what
// changed: another file at the name, another size or modification time, as a save leaves them,
// "<file> changed while it was read (saved over, or written to): read it again when it is complete";
// the status-change time alone, which its permissions, its links and its times move too,
// "<file> changed while it was read (its permissions, links or times changed): read it again when it
// is complete". The status-change time is compared all the same: it is the one witness of a file
// written to and given its times back, which the kernel stamps at every such change.
//
// Every road runs its read through ReadOfUnchangedFiles, in place and in the reader program alike. A
// road's files are noted where the read first asks what they are (NonRegularFileKind,
// formats/itkKelvixDataFile.h: the file named, a header's data files, a NIfTI pair, a folder's slices),
// so that no road lists them again. What the kernel cannot tell is not told: where it stamps a change
// with a coarse clock (a tick of a few milliseconds; recent kernels stamp a change finely once the times
// before it were asked, as the read asks them), a file written again within the tick of its last change
// keeps its times; and a write is stamped before its bytes are copied, so a state taken while one write
// call is copying cannot tell the bytes it has yet to copy.
#ifndef itkFilesOfARead_h
#define itkFilesOfARead_h

#include "formats/itkKelvixRefusal.h"

#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <string>

namespace itk
{
// What tells a file from another, or from itself changed.
struct FileState
{
  std::int64_t device = 0;
  std::int64_t inode = 0;
  std::int64_t size = 0;
  std::int64_t modifiedSeconds = 0;
  std::int64_t modifiedNanoseconds = 0;
  std::int64_t changedSeconds = 0;
  std::int64_t changedNanoseconds = 0;

  static FileState
  Of(const struct stat & info);
  // The state of the file `path` names now; none when the system gives none (the file is gone).
  static std::optional<FileState>
  Of(const std::string & path);

  bool
  operator==(const FileState & other) const;
  bool
  operator!=(const FileState & other) const
  {
    return !(*this == other);
  }
  // Whether `other` is this file with the same contents as far as the file system tells: the same
  // file, of the same size and modification time (its status-change time may differ).
  bool
  SameContents(const FileState & other) const;
};

// The files of the read under way on this thread. The first one made on a thread begins a read; one
// made while it lives (a road that runs another, the tensor road the image road) joins it, and only the
// first compares.
class FilesOfARead
{
public:
  FilesOfARead();
  ~FilesOfARead();
  FilesOfARead(const FilesOfARead &) = delete;
  FilesOfARead &
  operator=(const FilesOfARead &) = delete;

  // The regular file `path`, of which `info` is what the system says as the read first asks about it,
  // is one the read describes or takes values from: its state is kept the first time the read names it.
  // Outside a read, and for anything but a regular file, nothing.
  static void
  Note(const std::string & path, const struct stat & info);

  // The refusal of the read for the first file of it, in the order noted, whose state differs now from
  // the one kept (renamed over, written to, grown, cut short, or only its status changed); empty when
  // none does, and in a read that joined another. A file gone since is left to the read, which names
  // it as gone where it still needed it.
  std::string
  Changed() const;

  // "<file> changed while it was read (saved over, or written to): read it again when it is complete"
  static std::string
  ChangedWords(const std::string & file);

  // A watch on the noted file `path` saw it written to while it was read: the read is refused in the
  // words of a write, whatever its state tells (a program that puts its times back leaves only the
  // status-change time moved, as its status alone would).
  static void
  WrittenTo(const std::string & path);

  // Whether the noted file `path` was seen written to since the read noted it (a watch on it told of a
  // write, or WrittenTo said so); false outside a read and for a file it has not noted.
  static bool
  SeenWritten(const std::string & path);

  // "<file> changed while it was read (its permissions, links or times changed): read it again when
  // it is complete"
  static std::string
  StatusChangedWords(const std::string & file);

  // The words of a change from `before` to `now` of `file`; empty when it is the same.
  static std::string
  WordsOfChange(const std::string & file, const FileState & before, const FileState & now);

  // The state of `path` the read under way on this thread kept when it first named the file; none outside
  // a read, or for a file it has not named.
  static std::optional<FileState>
  StateNoted(const std::string & path);

  // `kept` lives until the read under way on this thread ends (what a library reads in place of a file,
  // made when the read first describes the file, say); false, and nothing kept, outside a read.
  static bool
  KeepUntilTheEnd(std::shared_ptr<void> kept);

  // Where a road has described its files and reads their values next. A test changes a file there, as
  // another program would (ChangeBeforeValues); nothing happens otherwise.
  static void
  ValuesNext();

  // While one lives, `change` runs where each read of this thread first passes ValuesNext.
  class ChangeBeforeValues
  {
  public:
    explicit ChangeBeforeValues(std::function<void()> change);
    ~ChangeBeforeValues();
    ChangeBeforeValues(const ChangeBeforeValues &) = delete;
    ChangeBeforeValues &
    operator=(const ChangeBeforeValues &) = delete;

  private:
    std::function<void()> m_Previous;
  };

private:
  bool m_First;
};

// Runs `read`, a road's read of files, and gives what it gives, unless a file it noted changed
// meanwhile: then the read is refused in the words of the change, in place of its result and of any
// refusal of its own, which a file changed under it may have caused (data cut short, a header that no
// longer matches). A cancel and a lack of memory stand as they are.
template<typename TRead>
auto
ReadOfUnchangedFiles(TRead && read) -> decltype(read())
{
  const FilesOfARead files;
  const auto         refuseWhereChanged = [&files] {
    if (const std::string changed = files.Changed(); !changed.empty())
      Refuse(changed);
  };
  decltype(read()) result;
  try
  {
    result = read();
  }
  catch (const ProcessAborted &)
  {
    throw;
  }
  catch (const std::bad_alloc &)
  {
    throw;
  }
  catch (...)
  {
    refuseWhereChanged();
    throw;
  }
  refuseWhereChanged();
  return result;
}
} // namespace itk

#endif
