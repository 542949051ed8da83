/*
 * Holds fixed text for the slice viewer: two tables of mode names stored as fixed-width character
 * rows, each row a null-terminated string within its width, and the help text that lists the
 * viewer's keys and display modes.
 */
#include "sliceview/SliceViewTypes.h"

namespace itk
{

// Nine rows of 8 bytes, so a name may have at most 7 characters: Inverse and Deriv-X fill a row
// exactly, and a longer name would not compile.
const char ImageModeTypeName[9][8] = { "Value",   "Inverse", "Log", "Deriv-X", "Deriv-Y",
                                       "Deriv-Z", "Blend",   "MIP", "Color" };

// Rows of 5 bytes: Flip, the longest, uses 4 characters plus the terminator.
const char IWModeTypeName[3][5] = { "Min", "Max", "Flip" };

// The keys themselves are the behaviour: the text is kept as users have always seen it, with
// its slips (both slice directions listed as "< ,", 'I' for the value display).
const std::string SliceViewHelpText =
  " SliceViewer\n"
  " ===========\n"
  " This is a multi-dimensional image viewer.  It displays one 2D slice or \n"
  " a MIP view of that data. A variety of viewing options exist...\n"
  " \n"
  " Options: (press a key in the window)\n"
  " \n"
  "   0 - View slices along the x-axis\n"
  "   1 - View slices along the y-axis\n"
  "   2 - View slices along the z-axis (default)\n"
  "   \n"
  "   < , - View the next slice\n"
  "   < , - View the previous slice\n"
  "   \n"
  "   r - reset all options\n"
  "   \n"
  "   h - help (this document)\n"
  "   \n"
  "   x - Flip the x-axis\n"
  "   y - Flip the y-axis\n"
  "   z - Flip the z-axis\n"
  "   \n"
  "   q w - Decrease, Increase the upper limit of the intensity windowing\n"
  "   e - Toggle between clipping and setting-to-black values above IW upper limit\n"
  "   \n"
  "   a s - Decrease, Increase the lower limit of the intensity windowing\n"
  "   d - Toggle between clipping and setting-to-white values below IW lower limit\n"
  "   \n"
  "   + = - Zoom-in by a factor of 2 \n"
  "   - _ - Zoom-out by a factor of 2 \n"
  "   \n"
  "   i j k m - Shift the image in the corresponding direction\n"
  "   \n"
  "   t - Transpose the axis of the slice being viewed\n"
  "   \n"
  "   A - View axis labels: P=posterior, L=left, S=superior\n"
  "   C - View crosshairs that illustrate last user-click in the window\n"
  "   I - View image values as the user clicks in the window\n"
  "   T - Toggle display of clicked points\n"
  "   P - Toggle coordinates display between index and physical units\n"
  "   D - View image details as an overlay on the image\n"
  "   O - View a color overlay (application dependent)\n"
  "   \n"
  "   p - Save the clicked points in a file \n"
  "   \n"
  "   l - Toggle how the data is the window is viewed:\n"
  "         Modes cycle between the following views: \n"
  "         Intensity\n"
  "         Inverse\n"
  "         Log\n"
  "         Derivative wrt x\n"
  "         Derivative wrt y\n"
  "         Derivative wrt z\n"
  "         Blend with previous and next slice\n"
  "         MIP\n"
  " \n"
  " ";

} // namespace itk
