#include "testing/OwnTemporaryFolder.h"
#include "testing/ProgramScratch.h"

#include <gtest/gtest.h>

// The results are known and written when the cases have run: the program leaves without running static
// destructors (see LeaveProgram for why), after removing its own temporary folder and its scratch folder
// (each case's own ScratchDir is gone with its scope already).
int
main(int argc, char ** argv)
{
  kelvixtest::RunInATemporaryFolderOfItsOwn();
  testing::InitGoogleTest(&argc, argv);
  const int code = RUN_ALL_TESTS();
  kelvixtest::RemoveOwnTemporaryFolder();
  kelvixtest::LeaveProgram(code);
}
