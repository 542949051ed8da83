// The fuzz targets of roads that read through kelvix_reading (reading/ReadFiles.h: the atlas folder,
// the DTI panel's ROI file, the kidney marks) read as the reader program does: in a reading process,
// where those roads read in place, the reader program's roads handed to them. Included by targets that
// link kelvix_reader and kelvix_reading.
#ifndef KELVIX_TESTS_TESTING_FUZZREADINGROADS_H
#define KELVIX_TESTS_TESTING_FUZZREADINGROADS_H

#include "formats/itkReadingProcess.h"
#include "reader/ReaderMain.h"
#include "reading/ReadFiles.h"

namespace kelvixfuzz
{
inline void
ReadRoadsAsTheReaderProgramDoes()
{
  static const bool inPlace = [] {
    itk::ReadingProcess::Contain();
    kelvix::reading::ReadInPlaceWith(&kelvix::reading::RoadsInPlace());
    return true;
  }();
  (void)inPlace;
}
} // namespace kelvixfuzz

#endif
