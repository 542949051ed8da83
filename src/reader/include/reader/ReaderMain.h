// The reader program's entry (app/ReaderMain.cxx), and the same roads read in place for a process that
// meets what that program meets (the fuzz targets).
#ifndef KELVIX_READER_READERMAIN_H
#define KELVIX_READER_READERMAIN_H

#include "wire/InPlaceReads.h"

namespace kelvix
{
namespace reading
{
// Runs the road its arguments name and hands the result over; or, with "--serve", the reader server.
int
ReaderMain(int argc, char ** argv);

// The roads the reader program runs, read in this process as the program reads them: what a reading
// process (formats/itkReadingProcess.h) hands the workstation's file roads to read in place
// (reading::ReadInPlaceWith, reading/ReadFiles.h).
InPlaceReads &
RoadsInPlace();
} // namespace reading
} // namespace kelvix

#endif
