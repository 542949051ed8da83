#include "sliceview/DataRange.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

#if defined(__SSE2__)
#  include <emmintrin.h>
#endif

namespace itk
{
namespace
{
constexpr float Infinity = std::numeric_limits<float>::infinity();

struct Range
{
  float min = Infinity;
  float max = -Infinity;

  void
  Take(const Range & other)
  {
    min = std::min(min, other.min);
    max = std::max(max, other.max);
  }
};

// One part.
Range
ScanPart(const float * data, std::size_t count)
{
  Range       range;
  std::size_t i = 0;
#if defined(__SSE2__)
  // Eight values a step, in two independent chains: a value that is not finite becomes +inf for the
  // minimum and -inf for the maximum, which changes neither.
  const __m128 zero = _mm_setzero_ps(), up = _mm_set1_ps(Infinity), down = _mm_set1_ps(-Infinity);
  __m128       min0 = up, min1 = up, max0 = down, max1 = down;
  for (; i + 8 <= count; i += 8)
  {
    const __m128 a = _mm_loadu_ps(data + i), b = _mm_loadu_ps(data + i + 4);
    // v - v is 0 for a finite v, NaN otherwise.
    const __m128 fa = _mm_cmpeq_ps(_mm_sub_ps(a, a), zero), fb = _mm_cmpeq_ps(_mm_sub_ps(b, b), zero);
    const __m128 aa = _mm_and_ps(fa, a), bb = _mm_and_ps(fb, b);
    min0 = _mm_min_ps(min0, _mm_or_ps(aa, _mm_andnot_ps(fa, up)));
    min1 = _mm_min_ps(min1, _mm_or_ps(bb, _mm_andnot_ps(fb, up)));
    max0 = _mm_max_ps(max0, _mm_or_ps(aa, _mm_andnot_ps(fa, down)));
    max1 = _mm_max_ps(max1, _mm_or_ps(bb, _mm_andnot_ps(fb, down)));
  }
  float lows[4], highs[4];
  _mm_storeu_ps(lows, _mm_min_ps(min0, min1));
  _mm_storeu_ps(highs, _mm_max_ps(max0, max1));
  for (int l = 0; l < 4; ++l)
    range.Take({ lows[l], highs[l] });
#endif
  for (; i < count; ++i)
  {
    const float v = data[i];
    if (v - v == 0.0f)
      range.Take({ v, v });
  }
  return range;
}

std::mutex &
WaitMutex()
{
  static std::mutex mutex;
  return mutex;
}
std::function<void(float)> &
TheWait()
{
  static std::function<void(float)> wait;
  return wait;
}

// The parts of 16 MB, taken one after another by every thread that scans.
struct Parts
{
  static constexpr std::size_t Values = std::size_t{ 1 } << 22;

  const float *            data;
  std::size_t              count;
  std::size_t              parts = (count + Values - 1) / Values;
  std::atomic<std::size_t> next{ 0 };
  std::atomic<std::size_t> done{ 0 };

  Range
  Scan()
  {
    Range range;
    for (std::size_t p = next++; p < parts; p = next++)
    {
      const std::size_t from = p * Values;
      range.Take(ScanPart(data + from, std::min(Values, count - from)));
      ++done;
    }
    return range;
  }
};
} // namespace

void
SetRangeScanWait(std::function<void(float done)> wait)
{
  const std::lock_guard<std::mutex> lock(WaitMutex());
  TheWait() = std::move(wait);
}

bool
FiniteDataRange(const float * data, std::size_t count, float & min, float & max)
{
  Range range;
  // Below 128 MB the scan takes a few milliseconds on this thread.
  const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
  if (count < 8 * Parts::Values || cores == 1)
    range = ScanPart(data, count);
  else
  {
    std::function<void(float)> wait;
    {
      const std::lock_guard<std::mutex> lock(WaitMutex());
      wait = TheWait();
    }
    Parts              parts{ data, count };
    std::vector<Range> ranges(cores);
    // With a wait, this thread waits while the others scan; without, it scans too.
    const std::size_t        helpers = wait ? cores : cores - 1;
    std::vector<std::thread> threads;
    threads.reserve(helpers);
    try
    {
      for (std::size_t t = 0; t < helpers; ++t)
        threads.emplace_back([&parts, &ranges, t] { ranges[t] = parts.Scan(); });
    }
    catch (...)
    {
      // No more threads to be had: this one scans what is left.
    }
    if (wait && !threads.empty())
      while (parts.done < parts.parts)
      {
        wait(static_cast<float>(parts.done) / static_cast<float>(parts.parts));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    range = parts.Scan();
    for (std::thread & thread : threads)
      thread.join();
    for (const Range & r : ranges)
      range.Take(r);
    if (wait && !threads.empty())
      wait(1.0f);
  }
  if (range.min > range.max)
    return false;
  // +0 whichever zero came first.
  min = range.min == 0.0f ? 0.0f : range.min;
  max = range.max == 0.0f ? 0.0f : range.max;
  return true;
}
} // namespace itk
