#ifndef KELVIX_WORKSPACE_PICTUREFILECHECKS_H
#define KELVIX_WORKSPACE_PICTUREFILECHECKS_H

// Pictures checked whole before the toolkit's JPEG and PNG plug-ins read them (internal to the
// library). Those plug-ins call libjpeg and libpng without an error handler that survives every
// damaged file: on some the program crashes (in libjpeg, even while the registry only asks the JPEG
// plug-in whether it reads the file) or ends (libpng's "Read Error"), and on others the missing or
// undecodable part of the picture comes back grey or black as if the read had succeeded. TIFF files are
// checked directory by directory (TiffFileChecks.h).

#include <itkImageIOBase.h>

#include <string>

namespace kelvix
{
namespace detail
{
// One file on its way to a plug-in. Each step raises itk::ExceptionObject naming the file and the
// cause when the picture is damaged:
//   "The image data of <path> end before its JPEG image does (the file is cut short)" (PNG alike),
//   "<path> is not a JPEG file, or it is damaged: <libjpeg's words>" ("... not a PNG file ..."),
//   "<path> is a damaged PNG file: its IDAT chunk fails its CRC check",
//   "<path> is a damaged JPEG file: its header is malformed (<libjpeg's words>)",
//   "<path> is a damaged JPEG file: its image data are malformed (<libjpeg's words>)",
//   and for a PNG file libpng's words said in plain ones, with the chunk and its place: "<path> is a
//   damaged PNG file: its header chunk (IHDR) gives bit depth 3, which PNG does not have", "... its
//   chunk at byte 33 has no chunk type: its type bytes [00][00][bc]a are not four letters", "... its
//   compressed image data are corrupt in its IDAT chunk at byte 49", "... its image data hold fewer
//   rows than the 24 its header declares".
// A JPEG file is decoded whole (at an eighth of its size, which still decodes every coefficient):
// libjpeg goes on past corrupt image data with grey pixels, and the plug-in's handler of its errors
// crashes. Of a PNG file, the header chunks are decoded (the plug-in reads them without an error
// handler) and every other chunk is walked to IEND, whole and with its CRC right; inflating the
// image data as well would cost as much as the read itself, whose handler stops on any fault left
// there (PictureReadFailure then names it). Each file is checked once, whichever step checks it.
class PictureFileCheck
{
public:
  explicit PictureFileCheck(const std::string & fileName);

  // Before the format registry asks its plug-ins about the file: the JPEG plug-in answers by reading
  // the header of a file whose name it reads (.jpg, .jpeg) and which begins like a JPEG stream, and the
  // TIFF plug-in by reading every directory of a file that begins as a TIFF file does, so such a file
  // is checked first.
  void
  BeforeTheRegistryAsks();

  // Before `plugin` reads the file: the file of a JPEG, PNG or TIFF plug-in is checked (what the
  // plug-in would read, whatever the file's name); other plug-ins' files pass.
  void
  BeforeThePluginReads(const itk::ImageIOBase & plugin);

private:
  std::string m_FileName;
  bool        m_Checked = false;
};

// After `plugin` failed to read a picture: the file decoded whole (a TIFF file's directories read), and
// the words above for what is wrong with it; an empty text when the decoder finds nothing, or for any
// other plug-in.
std::string
PictureReadFailure(const std::string & fileName, const itk::ImageIOBase & plugin);
} // namespace detail
} // namespace kelvix

#endif
