// Keeps what the segmentation steps print out of the benchmark table for as long as it lives.
#ifndef QuietOutput_h
#define QuietOutput_h

#include <iostream>
#include <sstream>

namespace segbench
{
struct Quiet
{
  std::ostringstream sink;
  std::streambuf *   old = std::cout.rdbuf(sink.rdbuf());
  ~Quiet() { std::cout.rdbuf(old); }
};
} // namespace segbench

#endif
