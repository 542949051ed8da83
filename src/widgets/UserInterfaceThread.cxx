/*
 * Records one thread id and tells whether the caller runs on it. The release store after the id
 * pairs with the acquire load.
 */
#include "widgets/UserInterfaceThread.h"

#include <atomic>
#include <thread>

namespace
{
std::atomic<bool> s_Marked{ false };
std::thread::id   s_Id;
} // namespace

namespace kelvix
{
void
MarkUserInterfaceThread()
{
  s_Id = std::this_thread::get_id();
  s_Marked.store(true, std::memory_order_release);
}

bool
OnUserInterfaceThread()
{
  return s_Marked.load(std::memory_order_acquire) && s_Id == std::this_thread::get_id();
}
} // namespace kelvix
