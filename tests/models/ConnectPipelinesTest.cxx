// The ITK-to-VTK image bridge hands extent, spacing, origin, component count and the buffer
// itself over, for scalar, vector and six-component tensor volumes.

#include "models/ConnectPipelines.h"

#include <itkCovariantVector.h>
#include <itkImage.h>
#include <itkSymmetricSecondRankTensor.h>
#include <itkVTKImageExport.h>

#include <vtkCallbackCommand.h>
#include <vtkCommand.h>
#include <vtkImageData.h>
#include <vtkImageImport.h>
#include <vtkNew.h>

#include <gtest/gtest.h>

#include <string>

namespace
{
template<typename TImage>
typename TImage::Pointer
MakeImage()
{
  auto                        image = TImage::New();
  typename TImage::RegionType region;
  region.SetIndex({ { 2, 3, 4 } });
  region.SetSize({ { 5, 6, 7 } });
  image->SetRegions(region);
  const double spacing[3] = { 0.5, 1.5, 2.5 };
  const double origin[3] = { -10.0, 20.0, 30.5 };
  image->SetSpacing(spacing);
  image->SetOrigin(origin);
  image->Allocate(true);
  return image;
}

template<typename TImage>
void
ExpectBridged(unsigned int components)
{
  auto image = MakeImage<TImage>();
  auto exporter = itk::VTKImageExport<TImage>::New();
  exporter->SetInput(image);
  vtkNew<vtkImageImport> importer;
  ConnectPipelines(exporter, importer.Get());
  importer->Update();

  vtkImageData * out = importer->GetOutput();
  int            extent[6];
  out->GetExtent(extent);
  const int expected[6] = { 2, 6, 3, 8, 4, 10 };
  for (int i = 0; i < 6; ++i)
  {
    EXPECT_EQ(extent[i], expected[i]) << "extent " << i;
  }
  EXPECT_DOUBLE_EQ(out->GetSpacing()[0], 0.5);
  EXPECT_DOUBLE_EQ(out->GetSpacing()[2], 2.5);
  EXPECT_DOUBLE_EQ(out->GetOrigin()[0], -10.0);
  EXPECT_DOUBLE_EQ(out->GetOrigin()[2], 30.5);
  EXPECT_EQ(out->GetScalarType(), VTK_FLOAT);
  EXPECT_EQ(out->GetNumberOfScalarComponents(), static_cast<int>(components));
  // No copy: VTK reads the ITK buffer itself.
  EXPECT_EQ(out->GetScalarPointer(), static_cast<void *>(image->GetBufferPointer()));
}
} // namespace

TEST(ConnectPipelines, BridgesScalarVectorAndTensorVolumes)
{
  ExpectBridged<itk::Image<float, 3>>(1);
  ExpectBridged<itk::Image<itk::CovariantVector<float, 3>, 3>>(3);
  ExpectBridged<itk::Image<itk::SymmetricSecondRankTensor<float, 3>, 3>>(6);
}

// VTK 9's importer catches what a callback throws: the failure reaches the caller as the
// importer's ErrorEvent, with ITK's message.
TEST(ConnectPipelines, ExporterWithoutInputReportsTheErrorThroughTheImporter)
{
  using ImageType = itk::Image<float, 3>;
  auto                   exporter = itk::VTKImageExport<ImageType>::New();
  vtkNew<vtkImageImport> importer;
  ConnectPipelines(exporter, importer.Get());

  std::string                errors;
  vtkNew<vtkCallbackCommand> onError;
  onError->SetClientData(&errors);
  onError->SetCallback([](vtkObject *, unsigned long, void * clientData, void * callData) {
    *static_cast<std::string *>(clientData) += static_cast<const char *>(callData);
  });
  importer->AddObserver(vtkCommand::ErrorEvent, onError);
  importer->Update();

  EXPECT_NE(errors.find("Need to set an input"), std::string::npos) << errors;
}
