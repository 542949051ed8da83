#ifndef kelvix_sliceview_itkSliceViewPointsFile_hxx
#define kelvix_sliceview_itkSliceViewPointsFile_hxx

// SliceView's points file (formats/ClickedPointsFile.h), asked for with a chooser or named. Part of
// itkSliceView.hxx, which includes it.
#include "sliceview/itkSliceView.hxx"

#include "formats/ClickedPointsFile.h"
#include "widgets/OperationGuard.h"

#include <FL/Fl_File_Chooser.H>

namespace itk
{

template<class ImagePixelType>
void
SliceView<ImagePixelType>::saveClickedPointsStored()
{
  const char * name = fl_file_chooser("Please select a file name", "*.*", "");
  if (name == nullptr)
  {
    return;
  }
  this->saveClickedPointsStored(std::string(name));
}

template<class ImagePixelType>
void
SliceView<ImagePixelType>::loadClickedPoints()
{
  // An operation of its own: the read shows in the window and may be cancelled, and what refuses the
  // file is said.
  kelvix::RunOperation([this] {
    const char * name = fl_file_chooser("Please select a file name", "*.*", "");
    if (name == nullptr)
    {
      m_ClickedPoints.clear();
      return;
    }
    if (const std::string nothingRead = this->loadClickedPoints(std::string(name)); !nothingRead.empty())
    {
      kelvix::ShowAlert(nothingRead);
    }
  });
}

template<class ImagePixelType>
bool
SliceView<ImagePixelType>::saveClickedPointsStored(const std::string & fileName) const
{
  return kelvix::WriteClickedPoints(fileName, m_ClickedPoints);
}

template<class ImagePixelType>
std::string
SliceView<ImagePixelType>::loadClickedPoints(const std::string & fileName)
{
  kelvix::ShownFileRead     shown(fileName);
  kelvix::ClickedPointsRead read =
    kelvix::ReadClickedPoints(fileName, [&shown](float progress) { return shown.GoingOn(progress); });
  // The list runs newest first: the file's last point is at the front.
  m_ClickedPoints.swap(read.newestFirst);
  shown.GoingOn(1.0f);
  if (!read.nothingRead.empty())
    shown.Refused();
  return read.nothingRead;
}

} // namespace itk

#endif
