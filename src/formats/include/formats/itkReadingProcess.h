// Whether outside files are read in a process that exists for that read alone: the workstation's reader
// program (reading/ReaderProcess.h), and the fuzz targets, which meet what that program would meet. A
// toolkit that ends such a process ends only the read, which the workstation then refuses, naming the
// last file the process said it opened. Code that would otherwise run a toolkit in a child process of
// its own, to survive it, runs it directly there, once, and names the files it opens.
#ifndef itkReadingProcess_h
#define itkReadingProcess_h

#include <functional>
#include <string>

namespace itk
{
struct FileState;

class ReadingProcess
{
public:
  // Makes this process a reading process; `noteFile` hears every file named by NoteFile, `noteProgress`
  // every fraction given to NoteProgress, `noteState` every file state given to NoteFileState (none:
  // only the mode). A reading process also lets the DICOM
  // checks bound its address space and set its new-handler while they read each header
  // (itkDICOMSliceCheck.h): both are the whole process's, and would fail the allocations of any other
  // thread. A process that has not called this keeps its own.
  static void
  Contain(std::function<void(const std::string &)>                    noteFile = nullptr,
          std::function<void(float)>                                  noteProgress = nullptr,
          std::function<void(const std::string &, const FileState &)> noteState = nullptr);

  static bool
  IsContained();

  // The file the read opens now.
  static void
  NoteFile(const std::string & file);

  // The state of a file of the read as the read first asked about it (FilesOfARead): the workstation
  // compares it with the file's state once a reader has ended without a verdict, to tell a file
  // changed under the read from a damaged one.
  static void
  NoteFileState(const std::string & file, const FileState & state);

  // How far a step of the read that the toolkit's reader does not report has come, from 0 to 1: the
  // checks before the read, an inflation of the data, the DICOM probe of a folder's files. The
  // workstation shows it as the read's progress, and a step that reports is seen to be working.
  static void
  NoteProgress(float fraction);

  // While one lives, the fractions given to NoteProgress are those of the part [from, to] of the step
  // under way (parts nest): a step made of several (the data files of a volume) tells each one's
  // progress as the step's.
  class ProgressPart
  {
  public:
    ProgressPart(float from, float to);
    ~ProgressPart();
    ProgressPart(const ProgressPart &) = delete;
    ProgressPart &
    operator=(const ProgressPart &) = delete;

  private:
    float m_From, m_Scale; // those of the part it is in
  };

  ReadingProcess() = delete;
};
} // namespace itk

#endif
