// Replays a fuzz target's inputs without libFuzzer: every file named, and every file of every folder
// named, goes once through the target's entry function, in name order. Built with any compiler, it
// lets a sanitizer build check the seed corpora.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int
LLVMFuzzerTestOneInput(const std::uint8_t * data, std::size_t size);

int
main(int argc, char ** argv)
{
  namespace fs = std::filesystem;
  std::vector<fs::path> inputs;
  for (int i = 1; i < argc; ++i)
  {
    const fs::path given(argv[i]);
    if (fs::is_directory(given))
    {
      for (const auto & entry : fs::directory_iterator(given))
      {
        if (entry.is_regular_file())
        {
          inputs.push_back(entry.path());
        }
      }
    }
    else
    {
      inputs.push_back(given);
    }
  }
  std::sort(inputs.begin(), inputs.end());
  if (inputs.empty())
  {
    std::fprintf(stderr, "no inputs to replay\n");
    return 1;
  }
  for (const fs::path & input : inputs)
  {
    std::ifstream     in(input, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t *>(bytes.data()), bytes.size());
  }
  std::printf("replayed %zu inputs\n", inputs.size());
  return 0;
}
