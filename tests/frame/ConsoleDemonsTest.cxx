// The "Demons" panel: "Input 2" registered onto "Input 1", the warped volume at the "Output" row; refused
// entries and volumes are alerted and change nothing.
#include "ConsoleFilesFixtures.h"
#include "pictures/Pictures.h"

#include <FL/Fl_Button.H>
#include <itkSmoothingRecursiveGaussianImageFilter.h>
#include <itkWarpImageFilter.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <sstream>

namespace
{
using FieldType = itk::Image<itk::Vector<double, 3>, 3>;

// Smoothed noise inside a sphere (zero outside): texture everywhere in the object, which the demons'
// local correlation needs.
ScalarImageType::Pointer
TexturedSphere(unsigned int n)
{
  auto noise = ScalarImageType::New();
  noise->SetRegions(ScalarImageType::SizeType{ { n, n, n } });
  noise->Allocate();
  std::mt19937                     rng(11);
  std::normal_distribution<double> gauss(0, 1);
  for (std::size_t i = 0; i < noise->GetBufferedRegion().GetNumberOfPixels(); ++i)
    noise->GetBufferPointer()[i] = static_cast<float>(gauss(rng));
  auto smooth = itk::SmoothingRecursiveGaussianImageFilter<ScalarImageType, ScalarImageType>::New();
  smooth->SetInput(noise);
  smooth->SetSigma(2.0);
  smooth->Update();
  ScalarImageType::Pointer image = smooth->GetOutput();
  image->DisconnectPipeline();
  itk::ImageRegionIteratorWithIndex<ScalarImageType> it(image, image->GetLargestPossibleRegion());
  for (; !it.IsAtEnd(); ++it)
  {
    const auto   i = it.GetIndex();
    const double r = std::hypot(i[0] - n / 2.0, i[1] - n / 2.0, i[2] - n / 2.0);
    it.Set(r < 0.38 * n ? static_cast<float>(100 + 300 * it.Get()) : 0.0f);
  }
  return image;
}

// A copy seen through a smooth warp of at most 1.5 voxels: copy(x) = image(x + w(x)).
ScalarImageType::Pointer
Warped(const ScalarImageType * image)
{
  const double n = image->GetLargestPossibleRegion().GetSize(0);
  const double k = 2 * 3.14159265358979 / n;
  auto         field = FieldType::New();
  field->SetRegions(image->GetLargestPossibleRegion());
  field->Allocate();
  itk::ImageRegionIteratorWithIndex<FieldType> it(field, field->GetLargestPossibleRegion());
  for (; !it.IsAtEnd(); ++it)
  {
    const auto           i = it.GetIndex();
    FieldType::PixelType w;
    w[0] = 1.5 * std::sin(k * i[1]) * std::cos(k * i[2]);
    w[1] = 1.2 * std::sin(k * i[2]) * std::cos(k * i[0]);
    w[2] = 0.9 * std::sin(k * i[0]);
    it.Set(w);
  }
  auto warp = itk::WarpImageFilter<ScalarImageType, ScalarImageType, FieldType>::New();
  warp->SetInput(image);
  warp->SetDisplacementField(field);
  warp->Update();
  ScalarImageType::Pointer copy = warp->GetOutput();
  copy->DisconnectPipeline();
  return copy;
}

double
MeanSquaredDifference(const ScalarImageType * a, const ScalarImageType * b)
{
  const std::size_t n = a->GetBufferedRegion().GetNumberOfPixels();
  EXPECT_EQ(n, b->GetBufferedRegion().GetNumberOfPixels());
  double sum = 0;
  for (std::size_t i = 0; i < n; ++i)
  {
    const double d = double(a->GetBufferPointer()[i]) - double(b->GetBufferPointer()[i]);
    sum += d * d;
  }
  return sum / double(n);
}

// The panel's own "Apply" button.
Fl_Button *
ApplyButton(BralokToolConsole & console)
{
  for (int i = 0; i < console.m_DemonsPanel->children(); ++i)
  {
    auto * button = dynamic_cast<Fl_Button *>(console.m_DemonsPanel->child(i));
    // The apply button shows the "Apply" picture and no text.
    if (button && button->image() == kelvix::pictures::image_apply())
      return button;
  }
  return nullptr;
}
} // namespace

TEST(ConsoleDemons, RegistersInput2OntoInput1AndStoresTheResultAtTheOutputRow)
{
  roads::AlertCapture alerts;
  BralokToolConsole   console;
  auto                sphere = TexturedSphere(40);
  auto                warped = Warped(sphere);
  console.m_VectorData.generateNewData(sphere, "sphere");
  console.m_VectorData.generateNewData(warped, "warped");
  Fl_Button * apply = ApplyButton(console);
  ASSERT_NE(apply, nullptr);
  const double apart = MeanSquaredDifference(sphere, warped);

  // The panel's defaults (5 levels, lowered to 3 by the 40-voxel axes; 20 iterations; elastic only);
  // "Output" on "New" appends the result.
  console.m_Op1->value(0);
  console.m_Op2->value(1);
  console.m_Destino->value(0);
  console.m_ProgressBar->value(37);
  console.m_ProgressCounter->value(37);
  apply->do_callback();
  ASSERT_TRUE(alerts.alerts.empty()) << alerts.alerts[0];
  ASSERT_EQ(console.m_VectorData.size(), 3u);
  EXPECT_EQ(console.m_VectorData[2].name, "New_2");
  const ScalarImageType * result = console.m_VectorData[2].image;
  // The warped copy brought back onto the fixed volume, not the other way round.
  const double toFixed = MeanSquaredDifference(result, sphere);
  std::cout << "mean squared difference to the fixed volume: " << toFixed << " (unregistered " << apart << ")"
            << std::endl;
  EXPECT_LT(toFixed, 0.3 * apart);
  EXPECT_LT(toFixed, 0.5 * MeanSquaredDifference(result, warped));
  EXPECT_EQ(console.m_ProgressBar->value(), 0.0);
  EXPECT_EQ(console.m_ProgressCounter->value(), 0.0);

  // Roles swapped, "Output" on the "warped" row: that element's volume is replaced by the sphere
  // brought onto the warped copy, its name kept.
  console.m_Op1->value(1);
  console.m_Op2->value(0);
  console.m_Destino->value(2);
  apply->do_callback();
  ASSERT_TRUE(alerts.alerts.empty()) << alerts.alerts[0];
  ASSERT_EQ(console.m_VectorData.size(), 3u);
  EXPECT_EQ(console.m_VectorData[1].name, "warped");
  EXPECT_NE(console.m_VectorData[1].image.GetPointer(), warped.GetPointer());
  EXPECT_LT(MeanSquaredDifference(console.m_VectorData[1].image, warped), 0.3 * apart);
  EXPECT_EQ(console.m_VectorData[2].image.GetPointer(), result) << "the earlier result stays";
}

// An empty volume, as "Input 1", "Input 2" or both, is named as empty in the user's words: not taken
// for a volume on another grid, and no toolkit class, address or prefix in the alert.
TEST(ConsoleDemons, AnEmptyVolumeIsNamedAndChangesNothing)
{
  roads::AlertCapture alerts;
  BralokToolConsole   console;
  auto                unallocated = ScalarImageType::New();
  unallocated->SetRegions(ScalarImageType::SizeType{ { 12, 12, 12 } });
  console.m_VectorData.generateNewData(TexturedSphere(12), "a");
  console.m_VectorData.generateNewData(ScalarImageType::New(), "blank");
  console.m_VectorData.generateNewData(unallocated, "unread");
  console.m_Destino->value(0);
  console.m_ProgressBar->value(37);
  const struct
  {
    int          fixed, moving; // rows of "Input 1" and "Input 2"
    const char * said;
  } cases[] = {
    { 1,
      0,
      "Demons: the fixed volume \"blank\" (\"Input 1\") is empty (it holds no voxels): there is nothing to register" },
    { 0,
      2,
      "Demons: the moving volume \"unread\" (\"Input 2\") is empty (it holds no voxels): there is nothing to "
      "register" },
    { 1,
      1,
      "Demons: the fixed volume \"blank\" (\"Input 1\") and the moving volume \"blank\" (\"Input 2\") are empty (they "
      "hold no voxels): there is nothing to register" },
  };
  for (const auto & c : cases)
  {
    SCOPED_TRACE(c.said);
    console.m_Op1->value(c.fixed);
    console.m_Op2->value(c.moving);
    alerts.alerts.clear();
    console.RegisterMLDFilter();
    ASSERT_EQ(alerts.alerts.size(), 1u);
    std::string said = alerts.alerts[0]; // as wrapped for the alert box
    std::replace(said.begin(), said.end(), '\n', ' ');
    EXPECT_EQ(said, c.said);
    EXPECT_EQ(console.m_VectorData.size(), 3u);
    EXPECT_EQ(console.m_ProgressBar->value(), 37.0);
  }
}

TEST(ConsoleDemons, RefusedEntriesAndVolumesAreAlertedAndChangeNothing)
{
  roads::AlertCapture alerts;
  BralokToolConsole   console;
  auto                small = TexturedSphere(12);
  console.m_VectorData.generateNewData(small, "a");
  console.m_VectorData.generateNewData(Warped(small), "b");
  console.m_VectorData.generateNewData(TexturedSphere(14), "c");
  console.m_Op1->value(0);
  console.m_Op2->value(1);
  console.m_Destino->value(0);
  console.m_ProgressBar->value(37);

  const struct
  {
    Fl_Value_Input * entry;
    double           value;
    const char *     named;
  } entries[] = {
    { console.m_DemonsLevels, -1, "\"Number of levels\"" },
    { console.m_DemonsIterations, -2, "\"Iterations\"" },
    { console.m_DemonsIterations, 250, "\"Iterations\"" },
    { console.m_DemonsSigmaStats, 0, "\"Sigma Stats\"" },
    { console.m_DemonsSigmaGradient, -0.5, "\"Sigma Gradient\"" },
    { console.m_DemonsSigmaElastic, -1, "\"Sigma Elastic\"" },
    { console.m_DemonsSigmaFluid, -3, "\"Sigma Fluid\"" },
  };
  for (const auto & c : entries)
  {
    SCOPED_TRACE(c.named);
    const double kept = c.entry->value();
    c.entry->value(c.value);
    alerts.alerts.clear();
    console.RegisterMLDFilter();
    c.entry->value(kept);
    ASSERT_EQ(alerts.alerts.size(), 1u);
    EXPECT_NE(alerts.alerts[0].find(c.named), std::string::npos) << alerts.alerts[0];
    EXPECT_EQ(console.m_VectorData.size(), 3u);
    EXPECT_EQ(console.m_ProgressBar->value(), 37.0);
  }

  // Volumes of different sizes or spacings are named with what differs, and a missing "Input 2".
  console.m_Op2->value(2);
  alerts.alerts.clear();
  console.RegisterMLDFilter();
  ASSERT_EQ(alerts.alerts.size(), 1u);
  const auto         size = [](ScalarImageType * image) { return image->GetLargestPossibleRegion().GetSize(); };
  std::ostringstream sizes;
  sizes << "sizes " << size(small)[0] << " x " << size(small)[1] << " x " << size(small)[2] << " and "
        << size(console.m_VectorData[2].image)[0] << " x " << size(console.m_VectorData[2].image)[1] << " x "
        << size(console.m_VectorData[2].image)[2] << " voxels";
  for (const std::string & part : { std::string("the fixed volume \"a\" (\"Input 1\") and the moving volume \"c\" "
                                                "(\"Input 2\") must lie on the same voxel grid"),
                                    sizes.str() })
    EXPECT_NE(alerts.alerts[0].find(part), std::string::npos) << alerts.alerts[0];
  auto         stretched = Warped(small);
  const double spacing[3] = { 1.0, 1.0, 1.5 };
  stretched->SetSpacing(spacing);
  console.m_VectorData.generateNewData(stretched, "stretched");
  console.m_Op1->value(0);
  console.m_Op2->value(3);
  console.m_Destino->value(0);
  console.RegisterMLDFilter();
  ASSERT_EQ(alerts.alerts.size(), 2u);
  EXPECT_NE(alerts.alerts[1].find("the moving volume \"stretched\" (\"Input 2\")"), std::string::npos)
    << alerts.alerts[1];
  EXPECT_NE(alerts.alerts[1].find("differ: voxel spacings 1 x 1 x 1 and 1 x 1 x 1.5;"), std::string::npos)
    << alerts.alerts[1];
  console.m_VectorData.erase(3);
  console.m_Op2->value(-1);
  console.RegisterMLDFilter();
  ASSERT_EQ(alerts.alerts.size(), 3u);
  EXPECT_NE(alerts.alerts[2].find("\"Input 2\""), std::string::npos) << alerts.alerts[2];
  EXPECT_EQ(console.m_VectorData.size(), 3u);

  // One NaN voxel in "Input 2" would turn the whole field into NaN: refused with the count.
  auto withNaN = Warped(small);
  withNaN->SetPixel({ { 6, 6, 6 } }, std::numeric_limits<float>::quiet_NaN());
  console.m_VectorData.generateNewData(withNaN, "d");
  console.m_Op1->value(0);
  console.m_Op2->value(3);
  console.m_Destino->value(0);
  alerts.alerts.clear();
  console.RegisterMLDFilter();
  ASSERT_EQ(alerts.alerts.size(), 1u);
  EXPECT_NE(alerts.alerts[0].find("the moving volume (\"Input 2\") holds 1 voxel that is not a finite number"),
            std::string::npos)
    << alerts.alerts[0];
  EXPECT_EQ(console.m_VectorData.size(), 4u);
  EXPECT_EQ(console.m_ProgressBar->value(), 37.0);

  // No level at all is taken as one level: the registration runs.
  console.m_Op2->value(1);
  console.m_DemonsLevels->value(0);
  console.m_DemonsIterations->value(2);
  alerts.alerts.clear();
  console.RegisterMLDFilter();
  EXPECT_TRUE(alerts.alerts.empty());
  EXPECT_EQ(console.m_VectorData.size(), 5u);
}
