// The workstation's TIFF plug-in: the toolkit's, with the images it reads wrong read here from their
// samples as they stand.
//
// The toolkit's plug-in reads a grey or colour image itself only when its strips hold 8- or 16-bit
// integers or 32-bit floats, one sample a pixel or every channel of a pixel together (planar
// configuration 1), with its rows from the top or the bottom. Any other image it hands to libtiff's RGBA
// interface, which narrows every sample to 8 bits (a 16-bit image loses its low byte) and stops on
// 32- and 64-bit samples ("Sorry, can not handle images with 64-bit samples"); 32-bit integers it reads
// as bytes into a buffer of another size, handing out what the buffer held before. It reads every page
// as it reads the first (turned as the first, and as strips), a grey image without a photometric
// interpretation through the RGBA interface, and a fourth sample as alpha whatever the file says it is.
// Such images, tiled ones and those whose channels lie in planes of their own (planar configuration 2)
// among them, are read here with the system's libtiff, every sample as the file holds it (as tifffile
// reads them): 8-, 16-, 32- and 64-bit integers, 32- and 64-bit floats, any number of channels, every
// page of a multi-page file a slice laid out by its own orientation, tiles and strips. A grey image
// without a photometric interpretation is grey (RGB of three samples or more), and a CIE L*a*b* image
// of its lightness alone is grey. Of the extra samples, only an unassociated alpha is handed on (it
// weighs the colour): an associated alpha is already in the colour's values, and a sample of no stated
// meaning is no alpha. Images the toolkit reads right stay with it (but for files of several
// directories it would lay out wrong: a reduced image or a mask before a page, pages of which only some
// say they are pages, pages stored otherwise than the first), and so do images whose samples are no
// values of their own (palette, YCbCr, CMYK), 1- to 4-bit images and unsigned 8-bit samples whose rows
// are stored from another corner (which libtiff's RGBA path turns as they are meant to be seen,
// losing nothing of them). Refused naming them: samples no reader of this workstation holds (complex
// numbers, 16-bit floats, 12- or 24-bit integers), deeper samples and later pages stored from such a
// corner, pages of any samples whose rows are the picture's columns (orientations 5 to 8, which the RGBA
// path would mirror, not transpose), photometric interpretations or layouts the RGBA interface does not
// turn into colours, an ImageJ stack of several channels or frames (which would be read as slices), and
// image data the toolkit's plug-in stops on (named by the strip or tile libtiff cannot decode).
#ifndef itkKelvixTIFFImageIO_h
#define itkKelvixTIFFImageIO_h

#include "itkTIFFImageIO.h"

#include <cstdint>
#include <string>
#include <vector>

namespace itk
{

class KelvixTIFFImageIO : public TIFFImageIO
{
public:
  ITK_DISALLOW_COPY_AND_MOVE(KelvixTIFFImageIO);
  using Self = KelvixTIFFImageIO;
  using Superclass = TIFFImageIO;
  using Pointer = SmartPointer<Self>;
  using ConstPointer = SmartPointer<const Self>;
  itkNewMacro(Self);
  itkTypeMacro(KelvixTIFFImageIO, TIFFImageIO);

  // Raises, naming the file and the cause, for a grey or colour image whose samples no reader here
  // holds, a multi-page file whose pages differ in size or samples, a file of several directories
  // that the toolkit's plug-in would lay out wrong and this one does not read (a palette image, say),
  // and the layouts above that no reader here lays out.
  void
  ReadImageInformation() override;

  void
  Read(void * buffer) override;

  // True when the last ReadImageInformation left the file to the samples path of this plug-in.
  bool
  ReadsSamplesItself() const
  {
    return m_ReadsSamplesItself;
  }

protected:
  KelvixTIFFImageIO() = default;
  ~KelvixTIFFImageIO() override = default;
  void
  PrintSelf(std::ostream & os, Indent indent) const override;

private:
  void
  ReadSamples(void * buffer);

  bool m_ReadsSamplesItself = false;
  // The directories of the file that are pages of the volume (reduced images and masks left out).
  std::vector<std::uint32_t> m_Pages;
  // The samples of a pixel handed on, by their place in the file's pixel: its colour's and an
  // unassociated alpha (an associated alpha and samples of no stated meaning are left out).
  std::vector<std::uint16_t> m_Kept;
  // How each page described stores its samples (width, height, samples, bits, sample format, planar
  // configuration, tiles and their sizes, orientation): the samples path reads a page only where the
  // file, opened again for the values, stores it so.
  std::vector<std::vector<std::uint32_t>> m_Layouts;
};

} // namespace itk

#endif
