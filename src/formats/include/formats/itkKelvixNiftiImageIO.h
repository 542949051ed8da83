// The toolkit's NIfTI plug-in as the file roads use it: every volume placed in millimetres, and by its
// sform when that is its only transform and a sound one.
//
// The plug-in makes the voxel sizes of a file whose xyzt_units give metres or microns millimetres, but
// leaves the origin in the file's unit: a volume whose first voxel lies 0.02 m (20 mm) from the origin
// of space lands 0.02 mm from it. And it refuses a sound sform that stands without a qform when the
// voxels are small (0.002 mm: "ITK only supports orthonormal direction cosines"), though it takes the
// same sform at 1 mm: its test of the matrix compares numbers of the size of the inverse voxel sizes
// to fixed tolerances. Both are placed here as the NIfTI standard places them, and nibabel with it.
//
// Voxels are scaled by scl_slope and scl_inter as the standard and nibabel scale them: by any slope
// but 0 (or one that is not a finite number, which the library reads as 0), however small (the plug-in
// takes a slope no larger than the precision of a double, 2.2e-16, for 1, and adds the intercept of a
// zero slope), every component of a voxel, never the bytes of RGB voxels nor an Analyze file's.
//
// The values are read by the toolkit's NIfTI library, which reads the file again after its
// description: a file saved over meanwhile may give other sizes or another voxel type, which the
// plug-in's own read would copy as they come, past the volume's buffer. The header the library reads
// for the values is compared with the description first, and the values it loads for that header are
// laid out here, as the plug-in lays them out (a vector's components together, a symmetric matrix's as
// the toolkit orders them).
//
// The values of a voxel on the file's fifth axis are a vector's whatever the intent (the plug-in takes
// them for a fifth axis of volumes but for a vector or a symmetric matrix); a symmetric matrix is read
// only of a count its triangle holds, complex numbers not at all. A file of fewer than three axes is a
// volume of one slice, placed in space by its transform as the standard places it.
#ifndef itkKelvixNiftiImageIO_h
#define itkKelvixNiftiImageIO_h

#include "itkNiftiImageIO.h"

#include <string>

namespace itk
{
// What keeps `srow` (srow_x, srow_y, srow_z of an sform: voxel indices to space) from placing a volume,
// in words that follow "its sform (srow_x, srow_y, srow_z) ": it is all zeros, it maps the voxels onto
// a plane, a line or a point, or its axes are not at right angles (the cosine of two of them above
// 1e-4, the toolkit's bound). Empty for an sform that places a volume: axes of any length, at right
// angles to one another.
std::string
NiftiSFormFault(const double (&srow)[3][4]);

// Millimetres in the unit of length that the xyzt_units field of a NIfTI header gives (its lowest three
// bits): 1000 for metres, 0.001 for microns; 1 for millimetres, and for a header that gives no unit.
double
NiftiLengthUnitInMillimetres(int xyztUnits);

class KelvixNiftiImageIO : public NiftiImageIO
{
public:
  ITK_DISALLOW_COPY_AND_MOVE(KelvixNiftiImageIO);
  using Self = KelvixNiftiImageIO;
  using Superclass = NiftiImageIO;
  using Pointer = SmartPointer<Self>;
  using ConstPointer = SmartPointer<const Self>;
  itkNewMacro(Self);
  itkTypeMacro(KelvixNiftiImageIO, NiftiImageIO);

  // The toolkit's description, the origin in millimetres; a file whose only transform is a sound sform
  // the toolkit refuses is placed by that sform: its voxel sizes the lengths of the sform's axes, its
  // directions those axes, its origin the sform's offset, all in millimetres.
  void
  ReadImageInformation() override;

  // The values of the whole volume described, scaled; a file whose header is no longer the one
  // described is refused as changed while it was read.
  void
  Read(void * buffer) override;

  // What a voxel of the file described holds when it is more than one value, a vector's or a
  // symmetric matrix's, whatever the intent: "3 values a voxel (intent displacement vector, 1006)";
  // empty for one value, and for a colour.
  std::string
  SeveralValuesOfAVoxel() const;

protected:
  KelvixNiftiImageIO() = default;
  ~KelvixNiftiImageIO() override = default;

private:
  // The header as the NIfTI library read it.
  struct LibraryHeader;

  // After the toolkit stopped at the transform: places the volume by the sform when it is the file's
  // only transform and NiftiSFormFault finds nothing in it; false otherwise.
  bool
  PlaceBySFormAlone();

  // After the header is read: keeps what the values depend on and reports the voxels as the scaling
  // makes them (floating-point numbers, of scaled integers).
  void
  KeepValueFields(const LibraryHeader & header);

  // Refuses complex numbers, and the values of a voxel on a fifth axis that no layout of the standard
  // places: a symmetric matrix of a count no triangle holds, colours, more axes past the fifth. Describes
  // the values of a voxel of every other intent as a vector's, as the toolkit describes a vector's.
  void
  DescribeValuesOfAVoxel(const LibraryHeader & header);

  // A file of fewer than three axes as a volume of one slice, where its transform places it.
  void
  PlaceASlice(const LibraryHeader & header);

  // The type of a component of a voxel the file stores as `datatype`; UNKNOWNCOMPONENTTYPE for a type
  // the plug-in reads no values of.
  static IOComponentEnum
  StoredComponent(int datatype);

  // What the values of the file described depend on, as the library read its header.
  struct ValueFields
  {
    int             datatype = 0;
    int             niftiType = 0;
    int             intent = 0;
    int             dim[8] = {};
    double          slope = 0;
    double          intercept = 0;
    IOComponentEnum stored = IOComponentEnum::UNKNOWNCOMPONENTTYPE; // a component as the file holds it
    bool            scaled = false;
  };
  ValueFields m_Fields;
};
} // namespace itk

#endif
