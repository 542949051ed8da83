#ifndef itkTractography_h
#define itkTractography_h

#include "tractography/StreamlineTracer.h"
#include "tractography/TractographyMemory.h"

#include "itkImageToImageFilter.h"

#include <memory>
#include <vector>

namespace itk
{
/** \class Tractography
 * \brief Whole-volume streamline tractography: a fibre from every voxel that passes the FA
 * threshold and is not yet crossed by an earlier fibre; the output records per voxel the
 * identifiers of the fibres that cross it.
 *
 * Seeds are taken in raster order (x fastest). A voxel seeds when its FA reaches FaThreshold and
 * no fibre kept earlier in that order crosses it. Fibres of at least MinimumFiberLength points are
 * kept in GetFibers(); fibre k (from 0) has identifier k + 1. Each output voxel holds
 * FibersPerVoxel slots: the identifiers of the fibres crossing it, distinct, in the order the
 * fibres were kept, 0 for an empty slot; a voxel crossed by more fibres keeps the first ones.
 *
 * Threading: which voxel seeds depends on every earlier fibre, so the decision is taken in one
 * ordered pass. With several work units, each first traces ahead in its own part of the volume
 * (taking as seeds the voxels its own fibres do not cross); the ordered pass then takes those
 * fibres for the voxels that do seed and traces the few it lacks. A fibre depends only on its seed,
 * so the result is the same for any number of work units.
 *
 * Connection mode (Connection on): the seeds are the voxels that SeedsImage marks (any value but 0)
 * and whose FA reaches FaThreshold, every one of them, whether an earlier fibre crossed it or not; so
 * the fibres join the marked region to wherever they lead. SeedsImage must have the input's size.
 *
 * Memory: the kept fibres may hold at most MemoryBudget bytes (0, the default: the machine's budget,
 * kelvix::MachineTractographyMemoryBudget), counted a fibre at a time (kelvix::FiberBytes). A run
 * whose fibres would hold more stops with an exception that says how far it got and what to change,
 * and keeps no fibre. Whether it stops depends on the kept fibres alone, so not on the number of
 * work units. Tracing ahead only saves time: each work unit stops when its traces would take more
 * than its share of the budget, and the ordered pass drops them, the farthest seeds first, when the
 * kept fibres need the room; it traces itself the seeds they leave. The fibres the run holds stay
 * within the budget, give or take the one fibre each work unit is tracing (at most 100001 points).
 *
 * CurvatureThreshold is the largest turn between two steps in degrees; StepLength is in world
 * units. World positions are origin + index x spacing; the direction cosines are ignored.
 */
template<typename TInputImage, typename TOutputImage>
class ITK_TEMPLATE_EXPORT Tractography : public ImageToImageFilter<TInputImage, TOutputImage>
{
public:
  ITK_DISALLOW_COPY_AND_MOVE(Tractography);

  using Self = Tractography;
  using Superclass = ImageToImageFilter<TInputImage, TOutputImage>;
  using Pointer = SmartPointer<Self>;
  using ConstPointer = SmartPointer<const Self>;
  itkNewMacro(Self);
  itkTypeMacro(Tractography, ImageToImageFilter);
  using OutputImageRegionType = typename Superclass::OutputImageRegionType;
  using IndexType = typename TInputImage::IndexType;
  using FiberType = kelvix::Fiber;
  using FiberContainerType = kelvix::FiberList;
  using SeedsImageType = kelvix::LabelImageType;

  itkSetMacro(CurvatureThreshold, float);
  itkGetConstMacro(CurvatureThreshold, float);
  itkSetMacro(StepLength, float);
  itkGetConstMacro(StepLength, float);
  itkSetMacro(FaThreshold, float);
  itkGetConstMacro(FaThreshold, float);
  itkSetMacro(MinimumFiberLength, unsigned int);
  itkGetConstMacro(MinimumFiberLength, unsigned int);
  itkSetMacro(FibersPerVoxel, unsigned int);
  itkGetConstMacro(FibersPerVoxel, unsigned int);
  /** Seeding mode: off, every voxel; on, the voxels marked in SeedsImage. */
  itkSetMacro(Connection, bool);
  itkGetConstMacro(Connection, bool);
  itkBooleanMacro(Connection);
  itkSetConstObjectMacro(SeedsImage, SeedsImageType);
  itkGetConstObjectMacro(SeedsImage, SeedsImageType);
  /** Bytes the kept fibres may hold; 0, the default, takes the machine's budget at each run. */
  itkSetMacro(MemoryBudget, SizeValueType);
  itkGetConstMacro(MemoryBudget, SizeValueType);

  /** The fibres kept by the last run; fibre k has identifier k + 1. */
  const FiberContainerType &
  GetFibers() const
  {
    return m_Fibers;
  }

  /** Appends the fibre through `seed` to `points` (the caller passes an empty list). Uses the
   * input and the three thresholds; needs no Update(). Not for concurrent calls. */
  void
  RungeKuttaIntegration(const IndexType & seed, FiberType & points);

  /** Seeds of the last run (voxels that started a fibre, kept or too short). */
  itkGetConstMacro(NumberOfSeeds, SizeValueType);
  /** Streamlines traced by the last run, counting those traced ahead and not used. */
  itkGetConstMacro(NumberOfTraces, SizeValueType);
  /** Runge-Kutta steps of all the streamlines traced by the last run. */
  itkGetConstMacro(NumberOfSteps, SizeValueType);
  /** Bytes the fibres kept by the last run hold, as the budget counts them. */
  itkGetConstMacro(FiberBytes, SizeValueType);

protected:
  Tractography();
  ~Tractography() override = default;

  void
  PrintSelf(std::ostream & os, Indent indent) const override;
  void
  GenerateOutputInformation() override;
  void
  GenerateInputRequestedRegion() override;
  void
  EnlargeOutputRequestedRegion(DataObject * output) override;
  void
  BeforeThreadedGenerateData() override;
  void
  ThreadedGenerateData(const OutputImageRegionType & region, ThreadIdType threadId) override;
  void
  AfterThreadedGenerateData() override;

private:
  struct Trace
  {
    std::size_t  Seed; // buffer offset of the seed voxel
    FiberType    Points;
    unsigned int Steps;
  };

  /** A voxel of the input's buffer (offset) that starts a fibre in the connection mode. */
  bool
  MarkedSeed(std::size_t offset) const
  {
    return m_SeedsImage->GetBufferPointer()[offset] != 0;
  }

  /** Traces ahead in the work unit's region, taking as seeds the voxels its own fibres do not cross,
   * until its traces hold its share of the budget. */
  void
  TraceAhead(const OutputImageRegionType & region, std::vector<Trace> & traced);

  /** Takes the seeds in raster order and keeps their fibres, from `ahead` where traced there;
   * `offset` and `pointsKept` tell how far it got when it throws. */
  void
  OrderedPass(std::vector<Trace> & ahead, std::size_t & offset, SizeValueType & pointsKept);

  /** Frees the fibres of a run whose kept fibres passed the budget at the seed `offset` (`fibers`
   * fibres of `points` points), or that ran out of memory there, and throws, saying how far it got
   * and what to change. */
  [[noreturn]] void
  Refuse(std::size_t offset, SizeValueType fibers, SizeValueType points, bool outOfMemory);

  /** The field of the current input and FA threshold, made anew when either changed. */
  const kelvix::TensorField &
  Field();

  float         m_CurvatureThreshold{ 90.0f };
  float         m_StepLength{ 0.1f };
  float         m_FaThreshold{ 0.15f };
  unsigned int  m_MinimumFiberLength{ 2 };
  unsigned int  m_FibersPerVoxel{ 10 };
  bool          m_Connection{ false };
  SizeValueType m_MemoryBudget{ 0 };

  // The budget of the current run, MemoryBudget or the machine's.
  kelvix::TractographyMemoryBudget m_Budget;

  typename SeedsImageType::ConstPointer m_SeedsImage;

  FiberContainerType m_Fibers;

  std::unique_ptr<kelvix::TensorField> m_Field;
  const TInputImage *                  m_FieldInput{ nullptr };
  ModifiedTimeType                     m_FieldInputTime{ 0 };

  // Per work unit: the fibres traced ahead, in raster order of their seeds.
  std::vector<std::vector<Trace>> m_TracedAhead;

  SizeValueType m_NumberOfSeeds{ 0 };
  SizeValueType m_NumberOfTraces{ 0 };
  SizeValueType m_NumberOfSteps{ 0 };
  SizeValueType m_FiberBytes{ 0 };
};

extern template class Tractography<kelvix::TensorImageType, kelvix::FiberIdImageType>;
} // namespace itk

#endif
