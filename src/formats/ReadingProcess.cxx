#include "formats/itkReadingProcess.h"

namespace itk
{
namespace
{
struct Containment
{
  bool                                     contained = false;
  std::function<void(const std::string &)> noteFile;
};
Containment &
TheContainment()
{
  static Containment containment;
  return containment;
}
} // namespace

void
ReadingProcess::Contain(std::function<void(const std::string &)> noteFile)
{
  TheContainment().contained = true;
  TheContainment().noteFile = std::move(noteFile);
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
} // namespace itk
