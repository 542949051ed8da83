#include "workspace/BralokToolBase.h"

#include "view3d/fltkVTKImageViewer.h"

namespace
{
template <typename TImage>
typename TImage::Pointer MakeBlank(const typename TImage::PixelType& zero)
{
  auto image = TImage::New();
  typename TImage::RegionType region;
  region.SetIndex({ { 0, 0, 0 } });
  region.SetSize({ { 128, 128, 1 } });
  image->SetRegions(region);
  image->Allocate();
  image->FillBuffer(zero);
  return image;
}
} // namespace

BralokToolBase::BralokToolBase()
  : volumeViewer(VolumeViewerType::New())
  , imageExporter(ExporterType::New())
{
  for (auto& image : displayImage)
    image = MakeBlank<ScalarImageType>(0.0f);
  colorDisplayImage = MakeBlank<ColorImageType>(itk::RGBPixel<float>(0.0f));
  imageOverlay = OverlayImageType::New();
}

BralokToolBase::~BralokToolBase() = default;

void BralokToolBase::ShowImageOut(unsigned int /*index*/, ScalarImageType::Pointer /*image*/)
{
  // The auxiliary viewer windows belong to the window layers; the main controller opens them.
}

void BralokToolBase::ShowVTK()
{
  volumeViewer->SetImage(displayImage[0]);
  volumeViewer->Show();
}
