// The main window's "Threads" box reaches every module: whatever value it shows is the thread count of
// the next operation of the DTI, filtering, basic-operations and segmentation controllers and of the
// main controller's own roads. The toolkit's threaders are replaced by one that notes how many threads
// each parallel section may use (the fewer of its threads and its work units).
#include "DTIFixtures.h"

#include "pictures/Pictures.h"

#include <itkObjectFactoryBase.h>
#include <itkPoolMultiThreader.h>
#include <itkVersion.h>

#include <algorithm>
#include <atomic>
#include <typeinfo>

using namespace dtitest;
using kelvixtest::ButtonWith;

namespace
{
std::atomic<unsigned int> widest{ 0 };
std::atomic<unsigned int> sections{ 0 };

class CountingThreader : public itk::PoolMultiThreader
{
public:
  using Self = CountingThreader;
  using Pointer = itk::SmartPointer<Self>;
  itkFactorylessNewMacro(Self);
  itkTypeMacro(CountingThreader, PoolMultiThreader);

  void
  SingleMethodExecute() override
  {
    Note();
    PoolMultiThreader::SingleMethodExecute();
  }
  void
  ParallelizeArray(itk::SizeValueType        first,
                   itk::SizeValueType        last,
                   ArrayThreadingFunctorType function,
                   itk::ProcessObject *      filter) override
  {
    Note();
    PoolMultiThreader::ParallelizeArray(first, last, function, filter);
  }
  void
  ParallelizeImageRegion(unsigned int              dimension,
                         const itk::IndexValueType index[],
                         const itk::SizeValueType  size[],
                         ThreadingFunctorType      function,
                         itk::ProcessObject *      filter) override
  {
    Note();
    PoolMultiThreader::ParallelizeImageRegion(dimension, index, size, function, filter);
  }

private:
  void
  Note() const
  {
    const unsigned int used = std::min(GetMaximumNumberOfThreads(), GetNumberOfWorkUnits());
    unsigned int       seen = widest.load();
    while (used > seen && !widest.compare_exchange_weak(seen, used))
    {}
    ++sections;
  }
};

class CountingFactory : public itk::ObjectFactoryBase
{
public:
  using Self = CountingFactory;
  using Pointer = itk::SmartPointer<Self>;
  itkFactorylessNewMacro(Self);
  itkTypeMacro(CountingFactory, ObjectFactoryBase);
  const char *
  GetITKSourceVersion() const override
  {
    return ITK_SOURCE_VERSION;
  }
  const char *
  GetDescription() const override
  {
    return "threaders that note their thread counts";
  }

protected:
  CountingFactory()
  {
    RegisterOverride(typeid(itk::MultiThreaderBase).name(),
                     typeid(CountingThreader).name(),
                     "counting threader",
                     true,
                     itk::CreateObjectFunction<CountingThreader>::New());
  }
};

// The widest parallel section of `operation`; fails the test when it ran none.
unsigned int
WidestSection(const char * name, const std::function<void()> & operation)
{
  widest = 0;
  sections = 0;
  operation();
  EXPECT_GT(sections.load(), 0u) << name << " ran no parallel section";
  return widest.load();
}
} // namespace

TEST(ThreadsBox, EveryModuleRunsItsNextOperationOnTheCountTheBoxShows)
{
  auto factory = CountingFactory::New();
  itk::ObjectFactoryBase::RegisterFactory(factory);
  {
    Workstation              ws;
    roads::ScriptedConsole & c = *ws.console;
    const std::string        file = WriteHead(ws.dir, "head", Head{}, 15.0);
    c.m_VectorData.generateNewData(roads::Ramp({ { 6, 5, 4 } }), "a");
    c.m_VectorData.generateNewData(roads::Ramp({ { 6, 5, 4 } }), "b");

    // The box first shows the machine's count, which the modules use from start-up on.
    EXPECT_EQ(c.ThreadCount(), itk::MultiThreaderBase::GetGlobalDefaultNumberOfThreads());
    EXPECT_EQ(c.m_TensorConsole->Threads(), c.ThreadCount());
    for (const unsigned int threads : { 2u, 1u })
    {
      c.m_Threads->value(threads);
      // The main controller reads and the DTI controller denoises and fits.
      EXPECT_EQ(WidestSection("Open and process", [&] { ws.OpenDWI(file, "Open and process"); }), threads);
      EXPECT_EQ(c.m_TensorConsole->lastThreads, threads);
      EXPECT_EQ(WidestSection("FA map", [&] { c.m_TensorConsole->ComputeScalarValue(0, "FA", 0); }), threads);
      EXPECT_EQ(WidestSection("Colour-orientation index", [&] { c.m_TensorConsole->ColorOrientation2(); }), threads);

      c.m_Op1->value(0);
      c.m_Op2->value(1);
      c.m_Destino->value(0);
      FilteringConsole * filtering = c.m_FilteringConsole;
      EXPECT_EQ(WidestSection(
                  "Mean", [&] { ButtonWith(filtering->m_MeanGroup, kelvix::pictures::image_apply())->do_callback(); }),
                threads);
      BasicOpConsole * basic = c.m_BasicOpConsole;
      EXPECT_EQ(WidestSection(
                  "Add", [&] { ButtonWith(basic->m_AddGroup, kelvix::pictures::image_apply_close())->do_callback(); }),
                threads);
      EXPECT_EQ(WidestSection("Threshold", [&] { c.m_SegmentationConsole->m_ThresholdApply->do_callback(); }), threads);
      EXPECT_EQ(WidestSection("Otsu", [&] { c.m_SegmentationConsole->m_OtsuButton->do_callback(); }), threads);
    }
    EXPECT_TRUE(ws.alerts.alerts.empty()) << ws.alerts.alerts[0];
  }
  itk::ObjectFactoryBase::UnRegisterFactory(factory);
}
