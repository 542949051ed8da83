// The scratch folder one test program shares between its cases, for files that outlive a scope (paths
// handed out by a helper, fixtures kept for the whole program), and the program's way out. Test
// programs leave through LeaveProgram (tests/TestMain.cxx, and the fresh processes some cases start),
// which runs no static destructor: the folder is removed there, before the program leaves, and not by
// a destructor. Standard library only, so that the main needs no toolkit.
#ifndef KELVIX_TESTS_TESTING_PROGRAMSCRATCH_H
#define KELVIX_TESTS_TESTING_PROGRAMSCRATCH_H

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <string>
#include <system_error>

namespace kelvixtest
{
namespace detail
{
struct ProgramScratchState
{
  std::mutex            lock;
  std::filesystem::path folder; // empty until first asked for, and after removal
};

inline ProgramScratchState &
ProgramScratchStateOf()
{
  static ProgramScratchState state;
  return state;
}
} // namespace detail

// "<temp>/kelvix-test-XXXXXX", made on first use.
inline std::filesystem::path
ProgramScratch()
{
  auto &                      state = detail::ProgramScratchStateOf();
  std::lock_guard<std::mutex> guard(state.lock);
  if (state.folder.empty())
  {
    std::string pattern = (std::filesystem::temp_directory_path() / "kelvix-test-XXXXXX").string();
    if (mkdtemp(&pattern[0]) == nullptr)
    {
      throw std::filesystem::filesystem_error(
        "cannot make the test program's scratch folder", pattern, std::error_code(errno, std::generic_category()));
    }
    state.folder = pattern;
  }
  return state.folder;
}

// Removes the program's scratch folder with all it holds (nothing when none was made).
inline void
RemoveProgramScratch()
{
  auto &                      state = detail::ProgramScratchStateOf();
  std::lock_guard<std::mutex> guard(state.lock);
  if (!state.folder.empty())
  {
    std::error_code ignored;
    std::filesystem::remove_all(state.folder, ignored);
    state.folder.clear();
  }
}
// Ends the program with `code`: the scratch folder removed, the streams flushed, and no static
// destructor run. The toolkit's thread pool starts its workers on first use and leaves them to static
// destruction; a worker still waking while the libraries' globals are destroyed can throw from its
// lock and abort a program whose work is done (about 1 run in 30 under load).
[[noreturn]] inline void
LeaveProgram(int code)
{
  RemoveProgramScratch();
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  std::_Exit(code);
}
} // namespace kelvixtest

#endif
