// The reader program: the workstation runs each read of an outside file in it, once, so that no file
// can end the workstation (reading/ReaderProcess.h).
#include "reader/ReaderMain.h"

int
main(int argc, char ** argv)
{
  return kelvix::reading::ReaderMain(argc, argv);
}
