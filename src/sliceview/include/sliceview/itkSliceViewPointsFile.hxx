#ifndef kelvix_sliceview_itkSliceViewPointsFile_hxx
#define kelvix_sliceview_itkSliceViewPointsFile_hxx

// SliceView's points file (formats/ClickedPointsFile.h), asked for with a chooser or named. Part of
// itkSliceView.hxx, which includes it.
#include "sliceview/itkSliceView.hxx"

#include "formats/ClickedPointsFile.h"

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
  const char * name = fl_file_chooser("Please select a file name", "*.*", "");
  if (name == nullptr)
  {
    m_ClickedPoints.clear();
    return;
  }
  this->loadClickedPoints(std::string(name));
}

template<class ImagePixelType>
bool
SliceView<ImagePixelType>::saveClickedPointsStored(const std::string & fileName) const
{
  return kelvix::WriteClickedPoints(fileName, m_ClickedPoints);
}

template<class ImagePixelType>
void
SliceView<ImagePixelType>::loadClickedPoints(const std::string & fileName)
{
  // The list runs newest first: the file's last point ends at the front.
  m_ClickedPoints.clear();
  for (const ClickedPoint & point : kelvix::ReadClickedPoints(fileName))
  {
    m_ClickedPoints.push_front(point);
  }
}

} // namespace itk

#endif
