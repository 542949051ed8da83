#include "widgets/OperationGuard.h"

#include <gtest/gtest.h>
#include <itkMacro.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace
{
struct AlertCapture
{
  std::vector<std::string> alerts;
  kelvix::AlertHandler     previous;
  AlertCapture()
  {
    previous = kelvix::SetAlertHandler([this](const std::string& m) { alerts.push_back(m); });
  }
  ~AlertCapture() { kelvix::SetAlertHandler(previous); }
};
} // namespace

TEST(RunOperation, SecondOperationIsRefusedWhileOneRuns)
{
  AlertCapture capture;
  int inner = 0;
  bool innerAccepted = true;
  const bool outer = kelvix::RunOperation([&] {
    EXPECT_TRUE(kelvix::OperationRunning());
    // What a click delivered by Fl::check() during a long load would do.
    innerAccepted = kelvix::RunOperation([&] { ++inner; });
  });
  EXPECT_TRUE(outer);
  EXPECT_FALSE(innerAccepted);
  EXPECT_EQ(inner, 0);
  EXPECT_FALSE(kelvix::OperationRunning());
  EXPECT_TRUE(kelvix::RunOperation([&] { ++inner; }));
  EXPECT_EQ(inner, 1);
}

TEST(RunOperation, EscapingExceptionsBecomeAlertsAndReleaseTheGuard)
{
  AlertCapture capture;
  EXPECT_FALSE(kelvix::RunOperation([] { itkGenericExceptionMacro("No se pudo leer el fichero"); }));
  EXPECT_FALSE(kelvix::RunOperation([] { throw std::runtime_error("disk full"); }));
  EXPECT_FALSE(kelvix::RunOperation([] { throw 42; }));
  ASSERT_EQ(capture.alerts.size(), 3u);
  EXPECT_NE(capture.alerts[0].find("No se pudo leer el fichero"), std::string::npos);
  EXPECT_EQ(capture.alerts[1], "disk full");
  EXPECT_FALSE(kelvix::OperationRunning());
}
