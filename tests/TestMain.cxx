#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>

// The toolkit's thread pool starts its workers on first use and leaves them to static destruction. A
// worker still waking while the libraries' globals are destroyed can throw from its lock and abort a
// program whose tests all passed (about 1 run in 30 under load). The results are known and written by
// now, so the program leaves without running static destructors.
int
main(int argc, char ** argv)
{
  testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  std::_Exit(result);
}
