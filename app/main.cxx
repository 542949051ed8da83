#include "frame/BralokToolConsole.h"
#include "widgets/UserInterfaceThread.h"

#include <FL/Fl.H>

#include <exception>
#include <iostream>
#include <memory>

int main()
{
  kelvix::MarkUserInterfaceThread();
  std::unique_ptr<BralokToolConsole> console;
  try
  {
    console = std::make_unique<BralokToolConsole>();
  }
  catch (const std::exception& e)
  {
    std::cerr << "Kelvix could not start: " << e.what() << std::endl;
    return 1;
  }
  console->Show();
  // Runs until no window of the program is shown.
  Fl::run();
  console.reset();
  return 0;
}
