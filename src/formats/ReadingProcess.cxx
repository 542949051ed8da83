#include "formats/itkReadingProcess.h"

namespace itk
{
namespace
{
struct Containment
{
  bool                                     contained = false;
  std::function<void(const std::string &)> noteFile;
  std::function<void(float)>               noteProgress;
  // The part of the step under way that NoteProgress tells of (ProgressPart).
  float from = 0.0f;
  float scale = 1.0f;
};
Containment &
TheContainment()
{
  static Containment containment;
  return containment;
}
} // namespace

void
ReadingProcess::Contain(std::function<void(const std::string &)> noteFile, std::function<void(float)> noteProgress)
{
  TheContainment().contained = true;
  TheContainment().noteFile = std::move(noteFile);
  TheContainment().noteProgress = std::move(noteProgress);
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
ReadingProcess::NoteProgress(float fraction)
{
  const Containment & containment = TheContainment();
  if (containment.noteProgress)
    containment.noteProgress(containment.from + containment.scale * fraction);
}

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
