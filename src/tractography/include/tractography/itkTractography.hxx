#ifndef itkTractography_hxx
#define itkTractography_hxx

#include "tractography/itkTractography.h"
#include "formats/itkKelvixMacro.h"

#include <algorithm>
#include <iostream>
#include <new>
#include <sstream>

namespace itk
{
template<typename TInputImage, typename TOutputImage>
Tractography<TInputImage, TOutputImage>::Tractography()
{
  this->SetNumberOfRequiredInputs(1);
  // Per-work-unit lists merged after the threaded pass.
  this->DynamicMultiThreadingOff();
}


template<typename TInputImage, typename TOutputImage>
void
Tractography<TInputImage, TOutputImage>::PrintSelf(std::ostream & os, Indent indent) const
{
  Superclass::PrintSelf(os, indent);
  os << indent << "CurvatureThreshold: " << m_CurvatureThreshold << std::endl;
  os << indent << "StepLength: " << m_StepLength << std::endl;
  os << indent << "FaThreshold: " << m_FaThreshold << std::endl;
  os << indent << "MinimumFiberLength: " << m_MinimumFiberLength << std::endl;
  os << indent << "FibersPerVoxel: " << m_FibersPerVoxel << std::endl;
  os << indent << "Connection: " << m_Connection << std::endl;
  os << indent << "SeedsImage: " << m_SeedsImage.GetPointer() << std::endl;
  os << indent << "MemoryBudget: " << m_MemoryBudget << std::endl;
  os << indent << "Fibers: " << m_Fibers.size() << std::endl;
}


template<typename TInputImage, typename TOutputImage>
void
Tractography<TInputImage, TOutputImage>::GenerateOutputInformation()
{
  Superclass::GenerateOutputInformation();
  if (m_FibersPerVoxel == 0)
  {
    kelvixExceptionMacro(<< "FibersPerVoxel must be at least 1");
  }
  TOutputImage * output = this->GetOutput();
  output->SetLargestPossibleRegion(this->GetInput()->GetLargestPossibleRegion());
  output->SetNumberOfComponentsPerPixel(m_FibersPerVoxel);
}


template<typename TInputImage, typename TOutputImage>
void
Tractography<TInputImage, TOutputImage>::GenerateInputRequestedRegion()
{
  Superclass::GenerateInputRequestedRegion();
  // A fibre may reach any voxel.
  if (auto * input = const_cast<TInputImage *>(this->GetInput()))
  {
    input->SetRequestedRegionToLargestPossibleRegion();
  }
}


template<typename TInputImage, typename TOutputImage>
void
Tractography<TInputImage, TOutputImage>::EnlargeOutputRequestedRegion(DataObject * output)
{
  Superclass::EnlargeOutputRequestedRegion(output);
  output->SetRequestedRegionToLargestPossibleRegion();
}


template<typename TInputImage, typename TOutputImage>
const kelvix::TensorField &
Tractography<TInputImage, TOutputImage>::Field()
{
  const TInputImage * input = this->GetInput();
  if (input == nullptr || input->GetBufferPointer() == nullptr)
  {
    kelvixExceptionMacro(<< "No tensor volume has been set");
  }
  if (!m_Field || m_FieldInput != input || m_FieldInputTime != input->GetMTime() ||
      m_Field->GetFaThreshold() != m_FaThreshold)
  {
    m_Field = std::make_unique<kelvix::TensorField>(input, m_FaThreshold);
    m_FieldInput = input;
    m_FieldInputTime = input->GetMTime();
  }
  return *m_Field;
}


template<typename TInputImage, typename TOutputImage>
void
Tractography<TInputImage, TOutputImage>::RungeKuttaIntegration(const IndexType & seed, FiberType & points)
{
  const kelvix::StreamlineTracer tracer(Field(), m_StepLength, m_FaThreshold, m_CurvatureThreshold);
  tracer.Trace(seed, points);
}


template<typename TInputImage, typename TOutputImage>
void
Tractography<TInputImage, TOutputImage>::BeforeThreadedGenerateData()
{
  // Made here, before the work units read it; parameters that cannot track are refused before any.
  kelvix::CheckTractographyParameters(Field().Geometry(), m_StepLength, m_FaThreshold, m_CurvatureThreshold);
  if (m_Connection)
  {
    if (m_SeedsImage.IsNull() || m_SeedsImage->GetBufferPointer() == nullptr)
    {
      kelvixExceptionMacro(<< "The connection mode needs a seeds image: none has been set");
    }
    const auto & whole = this->GetInput()->GetLargestPossibleRegion();
    if (m_SeedsImage->GetBufferedRegion().GetSize() != whole.GetSize())
    {
      kelvixExceptionMacro(<< "The seeds image (" << m_SeedsImage->GetBufferedRegion().GetSize()
                           << ") and the tensor volume (" << whole.GetSize() << ") differ in size");
    }
  }
  m_Fibers.clear();
  m_TracedAhead.clear();
  m_TracedAhead.resize(this->GetNumberOfWorkUnits());
  m_NumberOfSeeds = 0;
  m_NumberOfTraces = 0;
  m_NumberOfSteps = 0;
  m_FiberBytes = 0;
  m_Budget = kelvix::TractographyMemoryBudgetFor(m_MemoryBudget);
}


template<typename TInputImage, typename TOutputImage>
void
Tractography<TInputImage, TOutputImage>::ThreadedGenerateData(const OutputImageRegionType & region,
                                                              ThreadIdType                  threadId)
{
  // Empty slots; each work unit clears its own part of the output.
  TOutputImage *               output = this->GetOutput();
  const kelvix::VolumeGeometry og = kelvix::VolumeGeometry::Of(output);
  const unsigned int           L = output->GetNumberOfComponentsPerPixel();
  for (long z = region.GetIndex(2); z < region.GetIndex(2) + static_cast<long>(region.GetSize(2)); ++z)
  {
    for (long y = region.GetIndex(1); y < region.GetIndex(1) + static_cast<long>(region.GetSize(1)); ++y)
    {
      const itk::Index<3> first = { { region.GetIndex(0), y, z } };
      std::fill_n(output->GetBufferPointer() + og.Offset(first) * L,
                  region.GetSize(0) * L,
                  typename TOutputImage::InternalPixelType(0));
    }
  }

  // One line per work unit, written whole: the work units write at the same time.
  std::ostringstream line;
  line << (m_Connection ? "Tractography with conection threadId" : "Tractography brute force threadId ") << threadId
       << '\n';
  std::cout << line.str() << std::flush;

  // One work unit: the ordered pass alone does the work, with nothing traced in vain.
  if (this->GetNumberOfWorkUnits() <= 1)
  {
    return;
  }
  std::vector<Trace> & traced = m_TracedAhead[threadId];
  try
  {
    TraceAhead(region, traced);
  }
  catch (const std::bad_alloc &)
  {
    // Under an address-space limit the allocator may run out within the budget. Tracing ahead only
    // saves time: the ordered pass traces these seeds, in the room their traces leave.
    std::vector<Trace>().swap(traced);
  }
}


template<typename TInputImage, typename TOutputImage>
void
Tractography<TInputImage, TOutputImage>::TraceAhead(const OutputImageRegionType & region, std::vector<Trace> & traced)
{
  const kelvix::TensorField &    field = *m_Field;
  const kelvix::VolumeGeometry & g = field.Geometry();
  const kelvix::StreamlineTracer tracer(field, m_StepLength, m_FaThreshold, m_CurvatureThreshold);

  // This work unit's guess of the seeds: the voxels that its own fibres do not cross.
  kelvix::VolumeGeometry local = g;
  for (unsigned int a = 0; a < 3; ++a)
  {
    local.Start[a] = region.GetIndex()[a];
    local.Size[a] = static_cast<long>(region.GetSize()[a]);
  }
  std::vector<unsigned char> crossed(local.NumberOfVoxels(), 0);
  // The traces of this work unit stay within its share of the budget; the ordered pass traces what
  // it leaves.
  const std::size_t share = m_Budget.Bytes / this->GetNumberOfWorkUnits();
  std::size_t       held = 0;

  itk::Index<3> v;
  for (v[2] = local.Start[2]; v[2] < local.Start[2] + local.Size[2] && held < share; ++v[2])
  {
    for (v[1] = local.Start[1]; v[1] < local.Start[1] + local.Size[1] && held < share; ++v[1])
    {
      for (v[0] = local.Start[0]; v[0] < local.Start[0] + local.Size[0] && held < share; ++v[0])
      {
        const std::size_t offset = g.Offset(v);
        // Marked seeds start a fibre whatever crossed them; otherwise only uncrossed voxels seed.
        const bool candidate = m_Connection ? MarkedSeed(offset) : !crossed[local.Offset(v)];
        if (!candidate || field.FA(offset) < m_FaThreshold)
        {
          continue;
        }
        Trace t{ offset, {}, 0 };
        t.Steps = tracer.Trace(v, t.Points);
        if (t.Points.size() >= m_MinimumFiberLength)
        {
          for (const auto & p : t.Points)
          {
            const itk::Index<3> w = local.VoxelOf(p);
            if (local.IsInside(w))
            {
              crossed[local.Offset(w)] = 1;
            }
          }
        }
        held += kelvix::FiberBytes(t.Points);
        traced.push_back(std::move(t));
      }
    }
  }
}


template<typename TInputImage, typename TOutputImage>
void
Tractography<TInputImage, TOutputImage>::Refuse(std::size_t   offset,
                                                SizeValueType fibers,
                                                SizeValueType points,
                                                bool          outOfMemory)
{
  FiberContainerType().swap(m_Fibers);
  kelvix::FibresOverBudget run;
  run.Budget = m_Budget;
  run.OutOfMemory = outOfMemory;
  run.BytesHeld = m_FiberBytes;
  run.Fibers = fibers;
  run.Points = points;
  run.VolumeTracked = static_cast<double>(offset + 1) / static_cast<double>(m_Field->Geometry().NumberOfVoxels());
  run.StepLength = m_StepLength;
  run.FaThreshold = m_FaThreshold;
  run.Connection = m_Connection;
  kelvixExceptionMacro(<< kelvix::FibresOverBudgetMessage(run));
}


template<typename TInputImage, typename TOutputImage>
void
Tractography<TInputImage, TOutputImage>::AfterThreadedGenerateData()
{
  // The fibres traced ahead, in the order of their seeds.
  std::vector<Trace> ahead;
  for (const auto & list : m_TracedAhead)
  {
    m_NumberOfTraces += list.size();
  }
  ahead.reserve(m_NumberOfTraces);
  for (auto & list : m_TracedAhead)
  {
    for (auto & t : list)
    {
      m_NumberOfSteps += t.Steps;
      ahead.push_back(std::move(t));
    }
  }
  m_TracedAhead.clear();
  std::sort(ahead.begin(), ahead.end(), [](const Trace & a, const Trace & b) { return a.Seed < b.Seed; });

  std::size_t   offset = 0;
  SizeValueType points = 0;
  try
  {
    OrderedPass(ahead, offset, points);
  }
  catch (const std::bad_alloc &)
  {
    // Under an address-space limit the allocator may run out within the budget: the run stops as it
    // does at the budget.
    std::vector<Trace>().swap(ahead);
    Refuse(offset, m_Fibers.size(), points, true);
  }
  std::cout << "Done" << std::endl;
}


template<typename TInputImage, typename TOutputImage>
void
Tractography<TInputImage, TOutputImage>::OrderedPass(std::vector<Trace> & ahead,
                                                     std::size_t &        offset,
                                                     SizeValueType &      pointsKept)
{
  const kelvix::TensorField &    field = *m_Field;
  const kelvix::VolumeGeometry & g = field.Geometry();
  const kelvix::StreamlineTracer tracer(field, m_StepLength, m_FaThreshold, m_CurvatureThreshold);

  TOutputImage *     output = this->GetOutput();
  auto *             slots = output->GetBufferPointer();
  const unsigned int L = m_FibersPerVoxel;
  const auto         outputGeometry = kelvix::VolumeGeometry::Of(output);

  std::size_t aheadBytes = 0; // of the fibres traced ahead and not yet taken or passed
  for (const auto & t : ahead)
  {
    aheadBytes += kelvix::FiberBytes(t.Points);
  }

  // A voxel seeds when it reaches the threshold and no kept fibre crosses it (its first slot is still
  // empty; a byte per voxel answers that without reading the slots).
  std::size_t                next = 0;
  const std::size_t          voxels = g.NumberOfVoxels();
  std::vector<unsigned char> crossed(outputGeometry.NumberOfVoxels(), 0);
  for (offset = 0; offset < voxels; ++offset)
  {
    const bool candidate = m_Connection ? MarkedSeed(offset) : !crossed[offset];
    if (!candidate || field.FA(offset) < m_FaThreshold)
    {
      continue;
    }
    // Traces of voxels that did not seed are passed, and their points freed.
    while (next < ahead.size() && ahead[next].Seed < offset)
    {
      aheadBytes -= kelvix::FiberBytes(ahead[next].Points);
      FiberType().swap(ahead[next].Points);
      ++next;
    }
    FiberType points;
    if (next < ahead.size() && ahead[next].Seed == offset)
    {
      aheadBytes -= kelvix::FiberBytes(ahead[next].Points);
      points = std::move(ahead[next].Points);
      ++next;
    }
    else
    {
      itk::Index<3> seed;
      std::size_t   rest = offset;
      seed[0] = g.Start[0] + static_cast<long>(rest % g.Size[0]);
      rest /= g.Size[0];
      seed[1] = g.Start[1] + static_cast<long>(rest % g.Size[1]);
      seed[2] = g.Start[2] + static_cast<long>(rest / g.Size[1]);
      m_NumberOfSteps += tracer.Trace(seed, points);
      ++m_NumberOfTraces;
    }
    ++m_NumberOfSeeds;
    if (points.size() < m_MinimumFiberLength)
    {
      continue;
    }
    m_FiberBytes += kelvix::FiberBytes(points);
    pointsKept += points.size();
    if (m_FiberBytes > m_Budget.Bytes)
    {
      Refuse(offset, m_Fibers.size() + 1, pointsKept, false);
    }
    // The kept fibres take the room of those traced ahead, the farthest seeds first: their voxels
    // are traced here when the ordered pass comes to them.
    while (m_FiberBytes + aheadBytes > m_Budget.Bytes && ahead.size() > next)
    {
      aheadBytes -= kelvix::FiberBytes(ahead.back().Points);
      ahead.pop_back();
    }
    m_Fibers.push_back(std::move(points));
    const auto id = static_cast<typename TOutputImage::InternalPixelType>(m_Fibers.size());
    for (const auto & p : m_Fibers.back())
    {
      const itk::Index<3> w = outputGeometry.VoxelOf(p);
      if (!outputGeometry.IsInside(w))
      {
        continue;
      }
      const std::size_t o = outputGeometry.Offset(w);
      crossed[o] = 1;
      auto * s = slots + o * L;
      for (unsigned int k = 0; k < L; ++k)
      {
        if (s[k] == 0)
        {
          s[k] = id;
          break;
        }
        if (s[k] == id)
        {
          break;
        }
      }
    }
  }
}
} // namespace itk

#endif
