// The fuzz targets of roads that read through kelvix_reading (reading/ReadFiles.h: the atlas folder,
// the DTI panel's ROI file, the kidney marks) read as the reader program does: in a reading process,
// where those roads read in place. Included by targets that link kelvix_reader.
#ifndef KELVIX_TESTS_TESTING_FUZZREADINGROADS_H
#define KELVIX_TESTS_TESTING_FUZZREADINGROADS_H

#include "reader/ReaderMain.h"

namespace kelvixfuzz
{
inline void
ReadRoadsAsTheReaderProgramDoes()
{
  static const bool inPlace = [] {
    kelvix::reading::ReadInPlace();
    return true;
  }();
  (void)inPlace;
}
} // namespace kelvixfuzz

#endif
