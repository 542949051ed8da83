#ifndef KELVIX_WORKSPACE_DATAELEMENTS_H
#define KELVIX_WORKSPACE_DATAELEMENTS_H

#include "formats/itkDTITensor.h"
#include "formats/itkDWImages.h"

#include <itkImage.h>
#include <itkRGBPixel.h>
#include <vtkActor.h>
#include <vtkPolyData.h>
#include <vtkSmartPointer.h>

#include <string>

// The working image types of every module.
using ScalarImageType = itk::Image<float, 3>;
using OverlayImageType = itk::Image<unsigned char, 3>;
using ColorImageType = itk::Image<itk::RGBPixel<float>, 3>;
using TensorImageType = itk::Image<itk::DTITensor<float>, 3>;
using DWImagesType = itk::DWImages<float, 3>;

// Elements of the four workspace lists. They are copied by value; the image and model handles are
// reference-counted, so a copy shares the object. `id` is the list size when the element was made
// and is not renumbered when earlier elements go.

struct DataElementType
{
  int                        id = 0;
  std::string                name;
  ScalarImageType::Pointer   image;
};

struct DataTensorElementType
{
  int                        id = 0;
  int                        objectIndex = 0;
  std::string                name;
  TensorImageType::Pointer   image;
};

struct DataDWIElementType
{
  int                        id = 0;
  std::string                name;
  DWImagesType::Pointer      image;
};

// Kinds of model elements.
enum ModelKind : int
{
  MODEL_FIBERS = 0,
  MODEL_SURFACE = 1,
  MODEL_GLYPHS = 2
};

struct DataModelElementType
{
  int                          id = 0;
  int                          objectIndex = 0;
  std::string                  name;
  int                          kind = MODEL_SURFACE;
  vtkSmartPointer<vtkPolyData> polyData; // empty for glyph sets
  vtkSmartPointer<vtkActor>    actor;
};

#endif
