// The DICOM roads as the DICOM tests of the workspace take them (the DICOM row of "Open Scalar", the
// series road), the test data they read, and what they compare the voxels with.
#ifndef KELVIX_TESTS_WORKSPACE_DICOMREADS_H
#define KELVIX_TESTS_WORKSPACE_DICOMREADS_H

#include "workspace/ImageFiles.h"

#include <gtest/gtest.h>

#include "../testing/TestSupport.h"

#include <algorithm>
#include <numeric>
#include <string>
#include <vector>

namespace dicomreads
{
// A file of the test data's DICOM folder ("ct/1.dcm", "compressed/gray8.dcm").
inline std::string
DicomData(const std::string & name)
{
  return std::string(KELVIX_TEST_DATA_DIR) + "/dicom/" + name;
}

// The stored value of the test data's CT series (slice s, column x, row y) in Hounsfield units: 100 s +
// 10 y + x - 20, and the intercept -1024.
inline float
CTValue(unsigned s, unsigned x, unsigned y)
{
  return static_cast<float>(100 * static_cast<int>(s) + 10 * static_cast<int>(y) + static_cast<int>(x) - 20 - 1024);
}

// The DICOM row of "Open Scalar".
inline ScalarImageType::Pointer
OpenOnTheDicomRow(const std::string & file)
{
  const kelvix::ScalarFormatReader format = kelvix::ScalarFormatReaderOfRow(7);
  return kelvix::ReadImage<ScalarImageType>(file, format.io, 1, nullptr, format.formatName);
}

// The series road's read of `folder`, its refusal in `failure`; what it printed goes to `printed` when
// given.
inline ScalarImageType::Pointer
ReadSeriesQuietly(const std::string & folder, std::string & failure, std::string * printed = nullptr)
{
  ScalarImageType::Pointer volume;
  testing::internal::CaptureStdout();
  failure = kelvixtest::ExceptionText([&] { volume = kelvix::ReadFirstDicomSeries(folder, 1, nullptr); });
  const std::string text = testing::internal::GetCapturedStdout();
  if (printed)
    *printed = text;
  return volume;
}

inline std::vector<float>
Voxels(const ScalarImageType * image)
{
  return std::vector<float>(image->GetBufferPointer(),
                            image->GetBufferPointer() + image->GetLargestPossibleRegion().GetNumberOfPixels());
}

inline double
Sum(const ScalarImageType * image)
{
  const std::vector<float> voxels = Voxels(image);
  return std::accumulate(voxels.begin(), voxels.end(), 0.0);
}

// `read` holds the voxels of `expected`, of its size, one for one.
template<typename TImage>
void
ExpectSameVoxels(const TImage * read, const TImage * expected)
{
  ASSERT_TRUE(read);
  ASSERT_EQ(read->GetLargestPossibleRegion(), expected->GetLargestPossibleRegion());
  ASSERT_EQ(read->GetNumberOfComponentsPerPixel(), expected->GetNumberOfComponentsPerPixel());
  const std::size_t n =
    expected->GetLargestPossibleRegion().GetNumberOfPixels() * expected->GetNumberOfComponentsPerPixel();
  EXPECT_TRUE(std::equal(expected->GetBufferPointer(), expected->GetBufferPointer() + n, read->GetBufferPointer()));
}
} // namespace dicomreads

#endif
