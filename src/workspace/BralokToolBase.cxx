/*
 * Sets up the tool's starting display images and keeps its lists of loaded data. The constructor
 * gives each display slot its own blank 128 by 128 by 1 scalar image of zeros, plus a blank colour
 * image and an empty overlay. Each Append call stores an element whose id is its index in its
 * list. Tensors and models also draw the next number from the shared objectIndex counter.
 * ClearVolumeLists empties the scalar, tensor and model lists from the back.
 */
#include "workspace/BralokToolBase.h"

#include <itkVTKImageExport.h>

namespace
{
template<typename TImage>
typename TImage::Pointer
MakeBlank(const typename TImage::PixelType & zero)
{
  // One slice of 128 × 128 voxels, 16384 in all; Allocate must come before FillBuffer, which
  // writes into the buffer Allocate makes.
  auto                        image = TImage::New();
  typename TImage::RegionType region;
  region.SetIndex({ { 0, 0, 0 } });
  region.SetSize({ { 128, 128, 1 } });
  image->SetRegions(region);
  image->Allocate();
  image->FillBuffer(zero);
  return image;
}

// From the last element to the first, so that every bound widget loses its rows one by one.
template<typename TList>
void
EraseAll(TList & list)
{
  // The condition tests i and then decrements it: a size of 3 erases 2, 1 and 0, and an empty list
  // never enters the body.
  for (std::size_t i = list.size(); i-- > 0;)
    list.erase(static_cast<unsigned>(i));
}
} // namespace

BralokToolBase::BralokToolBase()
    : imageExporter(ExporterType::New())
{
  for (auto & image : displayImage)
    image = MakeBlank<ScalarImageType>(0.0f);
  colorDisplayImage = MakeBlank<ColorImageType>(itk::RGBPixel<float>(0.0f));
  // Only created here: no region is set and no buffer is allocated.
  imageOverlay = OverlayImageType::New();
}

BralokToolBase::~BralokToolBase() = default;

void
BralokToolBase::ClearVolumeLists()
{
  EraseAll(m_VectorData);
  EraseAll(m_VectorTensorData);
  EraseAll(m_VectorModelData);
}

void
BralokToolBase::AppendScalar(ScalarImageType::Pointer image, const std::string & name)
{
  DataElementType element;
  // Taken before push_back, so the id equals the element's index: the third scalar appended gets
  // id 2.
  element.id = static_cast<int>(m_VectorData.size());
  element.name = name;
  element.image = image;
  m_VectorData.push_back(element);
}

void
BralokToolBase::AppendTensor(TensorImageType::Pointer image, const std::string & name)
{
  DataTensorElementType element;
  element.id = static_cast<int>(m_VectorTensorData.size());
  // Tensors and models share objectIndex, so a tensor appended first takes 0 and a model appended
  // after it takes 1.
  element.objectIndex = static_cast<int>(objectIndex++);
  element.name = name;
  element.image = image;
  m_VectorTensorData.push_back(element);
}

void
BralokToolBase::AppendDWI(DWImagesType::Pointer set, const std::string & name)
{
  DataDWIElementType element;
  element.id = static_cast<int>(m_VectorDWIData.size());
  element.name = name;
  element.image = set;
  m_VectorDWIData.push_back(element);
}

void
BralokToolBase::AppendModel(vtkSmartPointer<vtkPolyData> data, const std::string & name, int kind, ActorHandle actor)
{
  DataModelElementType element;
  element.id = static_cast<int>(m_VectorModelData.size());
  element.objectIndex = static_cast<int>(objectIndex++);
  element.name = name;
  element.kind = kind;
  element.polyData = data;
  element.actor = actor;
  m_VectorModelData.push_back(element);
}
