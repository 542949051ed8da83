#include "frame/BralokToolConsole.h"
#include "widgets/UserInterfaceThread.h"

#include <FL/Fl.H>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <memory>

int
main()
{
  kelvix::MarkUserInterfaceThread();
  std::unique_ptr<BralokToolConsole> console;
  try
  {
    console = std::make_unique<BralokToolConsole>();
  }
  catch (const std::exception & e)
  {
    std::cerr << "Kelvix could not start: " << e.what() << std::endl;
    return 1;
  }
  console->Show();
  // Runs until no window of the program is shown.
  Fl::run();
  console.reset();
  // The toolkit's thread pool leaves its workers to static destruction, where one still waking can
  // abort the program on its way out (about 1 exit in 30 after a threaded filter, under load). Every
  // file is closed with the console, so the program leaves without static destructors.
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  std::_Exit(0);
}
