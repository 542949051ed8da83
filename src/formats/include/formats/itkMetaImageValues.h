// The values step of MetaImage files: MetaIO's read of the voxels, from a header compared with the
// description first.
#ifndef itkMetaImageValues_h
#define itkMetaImageValues_h

namespace itk
{
class MetaImageIO;

// Reads the voxels of the whole volume `io` has described into `buffer`, as the toolkit's plug-in
// reads them, but from a header compared with that description first. MetaIO reads the header again
// for the values and sizes what it reads by it: a file saved over since its description, with other
// sizes or another voxel type, would be read past the buffer. A header that is no longer the one
// described is refused as changed while it was read; a read MetaIO fails raises its words.
void
ReadMetaImageAsDescribed(MetaImageIO & io, void * buffer);
} // namespace itk

#endif
