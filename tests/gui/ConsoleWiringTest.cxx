// Every module controller takes its thread count by one rule: the "Threads" box when one is wired (the
// fraction dropped, at least 1), else the count it was given, at least 1.
#include <gtest/gtest.h>

#include "gui/BasicOpConsole.h"
#include "gui/FilteringConsole.h"
#include "gui/SegmentationConsole.h"
#include "gui/TensorConsole.h"

#include <FL/Fl_Value_Input.H>

#include <string>
#include <utility>
#include <vector>

TEST(ConsoleWiring, EveryModuleControllerCountsItsThreadsByOneRule)
{
  TensorConsole                                  dti(5, 388, 400, 347);
  SegmentationConsole                            segmentation(5, 388, 400, 347);
  FilteringConsole                               filtering(5, 388, 400, 347);
  BasicOpConsole                                 basic(5, 388, 400, 347);
  const std::pair<const char *, ConsoleWiring *> consoles[] = {
    { "DTI", &dti }, { "segmentation", &segmentation }, { "filtering", &filtering }, { "basic operations", &basic }
  };
  for (const auto & [name, console] : consoles)
  {
    SCOPED_TRACE(name);
    EXPECT_EQ(console->Threads(), 1u) << "without the main window";
    for (const auto & [given, used] : { std::pair<int, unsigned>{ 0, 1 }, { -3, 1 }, { 5, 5 } })
    {
      console->SetThreads(given);
      EXPECT_EQ(console->Threads(), used) << "given " << given;
    }
    Fl_Value_Input box(0, 0, 40, 20);
    console->SetThreadsInput(&box);
    for (const auto & [shown, used] : { std::pair<double, unsigned>{ 2.7, 2 }, { 0.0, 1 }, { -4.0, 1 } })
    {
      box.value(shown);
      EXPECT_EQ(console->Threads(), used) << "the box showing " << shown;
    }
    console->SetThreadsInput(nullptr);
  }
}
