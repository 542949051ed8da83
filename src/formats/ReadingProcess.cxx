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
  if (TheContainment().noteProgress)
    TheContainment().noteProgress(fraction);
}
} // namespace itk
