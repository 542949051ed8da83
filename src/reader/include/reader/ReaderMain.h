// The reader program's entry (app/ReaderMain.cxx), and the same roads read in place for a process that
// meets what that program meets (the fuzz targets).
#ifndef KELVIX_READER_READERMAIN_H
#define KELVIX_READER_READERMAIN_H

namespace kelvix
{
namespace reading
{
// Runs the road its arguments name and hands the result over; or, with "--serve", the reader server.
int
ReaderMain(int argc, char ** argv);

// Makes this process a reading process (formats/itkReadingProcess.h) whose file roads
// (reading/ReadFiles.h) read in place, as the reader program reads them.
void
ReadInPlace();
} // namespace reading
} // namespace kelvix

#endif
