// The fuzz targets of the roads that read through the reader program read as that program does: in
// a process that exists for the read (formats/itkReadingProcess.h), where the roads read in place and
// a toolkit that ends the process is a find, as it would end the reader. Included by targets whose
// library links kelvix_formats.
#ifndef KELVIX_TESTS_TESTING_FUZZREADING_H
#define KELVIX_TESTS_TESTING_FUZZREADING_H

#include "formats/itkReadingProcess.h"

namespace kelvixfuzz
{
inline void
ReadAsTheReaderProgramDoes()
{
  static const bool contained = [] {
    itk::ReadingProcess::Contain();
    return true;
  }();
  (void)contained;
}
} // namespace kelvixfuzz

#endif
