// Teem's command-line programs (Debian's teem-apps, installed by scripts/install-deps.sh and never
// used by the workstation), with which tests check Kelvix's reading and writing of NRRD files against
// Teem's own.
#ifndef KELVIX_TESTS_TESTING_TEEMPROGRAMS_H
#define KELVIX_TESTS_TESTING_TEEMPROGRAMS_H

#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <string>

namespace kelvixtest
{
// A program of Debian's teem-apps, under its Debian name or its own; "" when not installed.
inline std::string
TeemProgram(const std::string & name)
{
  const char *      path = std::getenv("PATH");
  std::stringstream folders(path ? path : "");
  std::string       folder;
  while (std::getline(folders, folder, ':'))
    for (const std::string & candidate : { "teem-" + name, name })
    {
      const std::string full = folder + "/" + candidate;
      if (::access(full.c_str(), X_OK) == 0)
        return full;
    }
  return "";
}

// Runs a command line, its output dropped; true when it exits with 0.
inline bool
Run(const std::string & command)
{
  return std::system((command + " > /dev/null 2>&1").c_str()) == 0;
}
} // namespace kelvixtest

#endif
