// Replays a fuzz target's inputs without libFuzzer: every file named, and every file of every folder
// named, goes once through the target's entry function, in name order. Built with any compiler, it
// lets the normal and the sanitizer builds check the seed corpora.
//
// Each input runs in a child process of its own, with a time limit (KELVIX_REPLAY_SECONDS, 20 by
// default) and a memory limit, so that one input that crashes, hangs or exhausts memory is named and
// the others still run. The children's scratch folders lie in one temporary folder of the replay,
// removed at the end whatever became of them, and however the replay itself ends. With -v each
// input's outcome is shown (read, or the refusal's description). The exit status is 1 when any input
// failed.
#include "DefaultSignals.h"
#include "OwnTemporaryFolder.h"

#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int
LLVMFuzzerTestOneInput(const std::uint8_t * data, std::size_t size);

#if defined(__SANITIZE_ADDRESS__)
#  define KELVIX_REPLAY_ASAN 1
#elif defined(__has_feature)
#  if __has_feature(address_sanitizer)
#    define KELVIX_REPLAY_ASAN 1
#  endif
#endif

// An input whose header declares gigabytes is the reader's to refuse before it allocates them: above
// this much memory an allocation fails (and is reported) instead of taking the machine's memory.
constexpr std::size_t MemoryLimitMB = 3072;

#ifdef KELVIX_REPLAY_ASAN
// AddressSanitizer reserves far more address space than a limit could allow: it limits each
// allocation instead (ASAN_OPTIONS given in the environment still win).
extern "C" const char *
__asan_default_options()
{
  return "max_allocation_size_mb=3072:allocator_may_return_null=1";
}
#endif

namespace
{
namespace fs = std::filesystem;

std::vector<fs::path>
InputsOf(int argc, char ** argv, int first)
{
  std::vector<fs::path> inputs;
  for (int i = first; i < argc; ++i)
  {
    const fs::path given(argv[i]);
    if (fs::is_directory(given))
    {
      for (const auto & entry : fs::directory_iterator(given))
      {
        if (entry.is_regular_file())
          inputs.push_back(entry.path());
      }
    }
    else
    {
      inputs.push_back(given);
    }
  }
  std::sort(inputs.begin(), inputs.end());
  return inputs;
}

[[noreturn]] void
RunChild(const fs::path & input, unsigned int seconds)
{
#ifndef KELVIX_REPLAY_ASAN
  const rlim_t most = static_cast<rlim_t>(MemoryLimitMB) << 20;
  const rlimit limit{ most, most };
  setrlimit(RLIMIT_AS, &limit);
#endif
  kelvixtest::TakeDefaultSignals({ SIGALRM });
  alarm(seconds);
  // Ended with the replay, whatever ends it.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  std::ifstream     in(input, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t *>(bytes.data()), bytes.size());
  std::fflush(nullptr);
  // No static destruction: a late worker of the toolkit's thread pool could abort a finished child.
  _exit(0);
}

// What became of a child, or an empty text when it ended well.
std::string
Outcome(int status, unsigned int seconds)
{
  if (WIFEXITED(status))
    return WEXITSTATUS(status) == 0 ? std::string() : "ends with status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM)
    return "hangs (still running after " + std::to_string(seconds) + " s)";
  if (WIFSIGNALED(status))
    return std::string("crashes (") + strsignal(WTERMSIG(status)) + ")";
  return "ends oddly";
}
} // namespace

// Replays the inputs the arguments name; the program's exit status.
static int
Replay(int argc, char ** argv)
{
  int first = 1;
  // --under-a-bound: inputs that only the address-space bound of a reading process stops. A sanitizer
  // build sets no bound (its allocator ends the process where a bounded one throws), so it skips them.
  const bool bounded = argc > first && std::strcmp(argv[first], "--under-a-bound") == 0;
  first += bounded ? 1 : 0;
  const bool tell = argc > first && std::strcmp(argv[first], "-v") == 0;
  first += tell ? 1 : 0;
#ifdef KELVIX_REPLAY_ASAN
  if (bounded)
  {
    std::printf("skipped: these inputs are stopped by a memory bound, which a sanitizer build does not set\n");
    return 0;
  }
#endif
  const std::vector<fs::path> inputs = InputsOf(argc, argv, first);
  if (inputs.empty())
  {
    std::fprintf(stderr, "no inputs to replay\n");
    return 1;
  }
  const char *       given = std::getenv("KELVIX_REPLAY_SECONDS");
  const unsigned int seconds = given && std::atoi(given) > 0 ? static_cast<unsigned int>(std::atoi(given)) : 20;
  std::string        pattern = (fs::temp_directory_path() / "kelvix-replay-XXXXXX").string();
  if (!mkdtemp(&pattern[0]))
  {
    std::perror("cannot make the replay's scratch folder");
    return 1;
  }
  const fs::path scratch = pattern;
  setenv("TMPDIR", scratch.c_str(), 1);
  if (tell)
    setenv("KELVIX_FUZZ_TELL", "1", 1);

  std::vector<std::string> failures;
  for (const fs::path & input : inputs)
  {
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child < 0)
    {
      std::perror("fork");
      failures.push_back(input.string() + " could not be run");
      continue;
    }
    if (child == 0)
    {
      if (tell)
        std::fprintf(stderr, "%s: ", input.filename().c_str());
      RunChild(input, seconds);
    }
    int status = 0;
    waitpid(child, &status, 0);
    const std::string outcome = Outcome(status, seconds);
    if (!outcome.empty())
    {
      failures.push_back(input.string() + " " + outcome);
      std::fprintf(stderr, "FAILED: %s\n", failures.back().c_str());
    }
  }
  std::error_code error;
  fs::remove_all(scratch, error);
  std::printf("replayed %zu inputs: %zu ended well, %zu failed\n",
              inputs.size(),
              inputs.size() - failures.size(),
              failures.size());
  for (const std::string & failure : failures)
    std::printf("  %s\n", failure.c_str());
  return failures.empty() ? 0 : 1;
}

int
main(int argc, char ** argv)
{
  kelvixtest::RunInATemporaryFolderOfItsOwn();
  const int code = Replay(argc, argv);
  kelvixtest::RemoveOwnTemporaryFolder();
  return code;
}
