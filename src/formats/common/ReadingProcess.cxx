/*
 * Sends a read's reports of files, file states and progress to callbacks that Contain stores in
 * one shared Containment; before Contain, every Note call does nothing. ProgressPart narrows the
 * progress range to the step under way and restores it when destroyed. Parts must therefore end in
 * reverse order of their making, and nested parts multiply their spans.
 */
#include "formats/itkReadingProcess.h"

#include "formats/itkFilesOfARead.h"

namespace itk
{
namespace
{
struct Containment
{
  bool                                                        contained = false;
  std::function<void(const std::string &)>                    noteFile;
  std::function<void(float)>                                  noteProgress;
  std::function<void(const std::string &, const FileState &)> noteState;
  // The part of the step under way that NoteProgress tells of (ProgressPart).
  float from = 0.0f;
  float scale = 1.0f;
};
Containment &
TheContainment()
{
  // A function-local static is built on first use, so Contain and the Note calls share it whatever
  // the order of static initialization.
  static Containment containment;
  return containment;
}
} // namespace

void
ReadingProcess::Contain(std::function<void(const std::string &)>                    noteFile,
                        std::function<void(float)>                                  noteProgress,
                        std::function<void(const std::string &, const FileState &)> noteState)
{
  TheContainment().contained = true;
  TheContainment().noteFile = std::move(noteFile);
  TheContainment().noteProgress = std::move(noteProgress);
  TheContainment().noteState = std::move(noteState);
}

bool
ReadingProcess::IsContained()
{
  return TheContainment().contained;
}

void
ReadingProcess::NoteFile(const std::string & file)
{
  if (TheContainment().noteFile)
    TheContainment().noteFile(file);
}

void
ReadingProcess::NoteFileState(const std::string & file, const FileState & state)
{
  if (TheContainment().noteState)
    TheContainment().noteState(file, state);
}

void
ReadingProcess::NoteProgress(float fraction)
{
  const Containment & containment = TheContainment();
  if (containment.noteProgress)
    containment.noteProgress(containment.from + containment.scale * fraction);
}

// Maps [from, to] into the current range. With from 0 and scale 1, ProgressPart(0.5, 1) gives from
// 0.5 and scale 0.5, so NoteProgress(0.2) reports 0.6.
ReadingProcess::ProgressPart::ProgressPart(float from, float to)
    : m_From(TheContainment().from)
    , m_Scale(TheContainment().scale)
{
  TheContainment().from = m_From + m_Scale * from;
  TheContainment().scale = m_Scale * (to - from);
}

ReadingProcess::ProgressPart::~ProgressPart()
{
  TheContainment().from = m_From;
  TheContainment().scale = m_Scale;
}
} // namespace itk
