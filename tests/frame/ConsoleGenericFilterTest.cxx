// The generic filter road: any scalar filter on the "Input 1" volume, its result at the "Output" row.
#include "ConsoleFilesFixtures.h"

#include <itkShiftScaleImageFilter.h>

namespace
{
ScalarImageType::Pointer
Filled(float value)
{
  auto image = ScalarImageType::New();
  image->SetRegions(ScalarImageType::RegionType({ { 0, 0, 0 } }, { { 6, 5, 4 } }));
  image->Allocate();
  image->FillBuffer(value);
  return image;
}

// A filter that always fails, as a filter given impossible parameters does.
class FailingFilter : public itk::ImageToImageFilter<ScalarImageType, ScalarImageType>
{
public:
  ITK_DISALLOW_COPY_AND_MOVE(FailingFilter);
  using Self = FailingFilter;
  using Superclass = itk::ImageToImageFilter<ScalarImageType, ScalarImageType>;
  using Pointer = itk::SmartPointer<Self>;
  itkNewMacro(Self);
  itkTypeMacro(FailingFilter, ImageToImageFilter);

protected:
  FailingFilter() = default;
  void
  GenerateData() override
  {
    itkExceptionMacro(<< "sigma must be positive");
  }
};
} // namespace

TEST(ConsoleGenericFilter, ResultGoesToTheOutputRowAndFailuresChangeNothing)
{
  roads::AlertCapture alerts;
  BralokToolConsole   console;
  console.m_VectorData.generateNewData(Filled(1.0f), "a");
  console.m_VectorData.generateNewData(Filled(2.0f), "b");

  auto shift = itk::ShiftScaleImageFilter<ScalarImageType, ScalarImageType>::New();
  shift->SetShift(10);

  // "Input 1" = b, "Output" = "New": a new element with the filtered volume.
  console.m_Op1->value(1);
  console.m_Destino->value(0);
  console.GenericFilter(shift);
  ASSERT_EQ(console.m_VectorData.size(), 3u);
  EXPECT_EQ(console.m_VectorData[2].name, "New_2");
  EXPECT_FLOAT_EQ(console.m_VectorData[2].image->GetPixel({ { 5, 4, 3 } }), 12.0f);
  EXPECT_EQ(console.m_ProgressBar->value(), 0.0);
  EXPECT_EQ(console.m_ProgressCounter->value(), 0.0);

  // "Output" = a: replaces a's volume, keeps its name; the earlier result is not overwritten by the
  // filter running again.
  console.m_Op1->value(0);
  console.m_Destino->value(1);
  console.GenericFilter(shift);
  ASSERT_EQ(console.m_VectorData.size(), 3u);
  EXPECT_EQ(console.m_VectorData[0].name, "a");
  EXPECT_FLOAT_EQ(console.m_VectorData[0].image->GetPixel({ { 0, 0, 0 } }), 11.0f);
  EXPECT_FLOAT_EQ(console.m_VectorData[2].image->GetPixel({ { 0, 0, 0 } }), 12.0f);
  EXPECT_TRUE(alerts.alerts.empty());

  // A failing filter: an alert with its description, the workspace as it was.
  auto failing = FailingFilter::New();
  console.m_Destino->value(0);
  console.GenericFilter(failing);
  ASSERT_EQ(alerts.alerts.size(), 1u);
  EXPECT_NE(alerts.alerts[0].find("sigma must be positive"), std::string::npos);
  EXPECT_EQ(console.m_VectorData.size(), 3u);

  // No input chosen: said, nothing run.
  console.m_Op1->value(-1);
  console.GenericFilter(shift);
  EXPECT_EQ(alerts.alerts.size(), 2u);
  EXPECT_EQ(console.m_VectorData.size(), 3u);
}
