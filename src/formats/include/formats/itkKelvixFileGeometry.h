// The geometry a file gives to axes its image description leaves out.
#ifndef itkKelvixFileGeometry_h
#define itkKelvixFileGeometry_h

namespace itk
{
// A plug-in that describes a file with fewer axes than the file itself names (a volume of one slice
// described as a two-dimensional image) keeps the file's spacing and origin along every axis it names,
// as std::vector<double>, under these keys of its dictionary. The workstation's reader gives those
// values to the image's extra axes instead of the toolkit's spacing 1 and origin 0.
constexpr const char * KelvixFileSpacingKey = "Kelvix_FileSpacing";
constexpr const char * KelvixFileOriginKey = "Kelvix_FileOrigin";
} // namespace itk

#endif
