/*
 * Checks that progress reports from ITK filters reach FLTK widgets only on the thread marked as
 * the user interface thread. In the first test a mean filter runs over a zeroed volume on eight
 * work units; a command logs the thread of each progress event and forwards it to a
 * ProgressDisplay, while a recording valuator logs the thread of every value change. A second test
 * feeds a ProgressBar events by hand, then through a real update.
 */
#include "widgets/ProgressBar.h"
#include "widgets/ProgressDisplay.h"
#include "widgets/UserInterfaceThread.h"

#include <FL/Fl_Value_Output.H>
#include <gtest/gtest.h>
#include <itkImage.h>
#include <itkMeanImageFilter.h>

#include <mutex>
#include <thread>
#include <vector>

namespace
{
// A valuator that records on which threads its value was changed.
class RecordingOutput : public Fl_Value_Output
{
public:
  RecordingOutput()
      : Fl_Value_Output(0, 0, 40, 20)
  {}
  void
  value_damage() override
  {
    // The thread is recorded before delegating, so every value change the display makes is logged.
    threads.push_back(std::this_thread::get_id());
    Fl_Value_Output::value_damage();
  }
  using Fl_Value_Output::value;
  std::vector<std::thread::id> threads;
};

using ImageType = itk::Image<float, 3>;

ImageType::Pointer
MakeVolume(unsigned n)
{
  auto                  image = ImageType::New();
  ImageType::RegionType region({ { 0, 0, 0 } }, { { n, n, n } });
  image->SetRegions(region);
  image->Allocate(true);
  return image;
}
} // namespace

TEST(ProgressDisplay, ThreadedFilterProgressTouchesWidgetsOnlyOnUserInterfaceThread)
{
  // Marks this test's thread; every logged widget change is expected to come from it.
  kelvix::MarkUserInterfaceThread();
  fltk::ProgressBar bar(0, 0, 200, 20);
  bar.range(0, 100);
  RecordingOutput         percent;
  kelvix::ProgressDisplay display(&bar, &percent);

  auto filter = itk::MeanImageFilter<ImageType, ImageType>::New();
  filter->SetInput(MakeVolume(48));
  filter->SetRadius(1);
  filter->SetNumberOfWorkUnits(8);
  filter->GetMultiThreader()->SetMaximumNumberOfThreads(8);

  std::mutex                   lock;
  std::vector<std::thread::id> eventThreads;
  auto                         command = itk::CStyleCommand::New();
  struct Context
  {
    kelvix::ProgressDisplay *      display;
    std::mutex *                   lock;
    std::vector<std::thread::id> * threads;
  } context{ &display, &lock, &eventThreads };
  command->SetClientData(&context);
  command->SetCallback([](itk::Object * caller, const itk::EventObject &, void * data) {
    auto * c = static_cast<Context *>(data);
    {
      // Events can arrive from several worker threads at once, so the shared list is locked.
      std::lock_guard<std::mutex> guard(*c->lock);
      c->threads->push_back(std::this_thread::get_id());
    }
    c->display->Show(100.0f * static_cast<itk::ProcessObject *>(caller)->GetProgress());
  });
  filter->AddObserver(itk::ProgressEvent(), command);
  filter->Update();

  // A report fired from a worker thread, as ITK's pool may do, must not reach the widgets.
  std::thread worker([&] { filter->InvokeEvent(itk::ProgressEvent()); });
  worker.join();

  ASSERT_FALSE(eventThreads.empty());
  ASSERT_FALSE(percent.threads.empty());
  // Events may come from other threads, but every widget change must still have happened on this
  // one.
  for (const auto & id : percent.threads)
    EXPECT_EQ(id, std::this_thread::get_id());
  EXPECT_FLOAT_EQ(percent.value(), 100.0f);
  EXPECT_FLOAT_EQ(static_cast<float>(bar.value()), 100.0f);
}

TEST(ProgressBar, FollowsOnlyExactProgressEventsOnItsOwnRange)
{
  kelvix::MarkUserInterfaceThread();
  fltk::ProgressBar bar(0, 0, 200, 20);
  bar.range(0, 1);
  auto filter = itk::MeanImageFilter<ImageType, ImageType>::New();
  // Progress is set to 0.25 before observing, so a later ProgressEvent reads that value.
  filter->UpdateProgress(0.25f);
  bar.Observe(filter);

  // A StartEvent puts the bar at 0 even though the filter reports 0.25.
  bar.ProcessEvent(filter, itk::StartEvent());
  EXPECT_EQ(bar.value(), 0.0);
  bar.ProcessEvent(filter, itk::ProgressEvent());
  EXPECT_FLOAT_EQ(static_cast<float>(bar.value()), 0.25f);

  filter->SetInput(MakeVolume(8));
  // A full update drives the bar to the top of its range, 1.0.
  filter->Update();
  EXPECT_FLOAT_EQ(static_cast<float>(bar.value()), 1.0f);
}
