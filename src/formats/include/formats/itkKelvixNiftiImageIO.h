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
// The layout of a voxel's values is decided once, from the data type, the intent and the axes together,
// for the description, the read and every road's question (RefusalFor): the plug-in decides from the
// intent alone, and describes a colour under intent vector or symmetric matrix as three values on a
// fifth axis, and drops the axes past the fifth of such a file, though they hold its volumes. Here a
// colour (RGB24, RGBA32) of one a voxel is a colour whatever the intent; the values of a voxel on the
// file's fifth axis are a vector's whatever the intent (the plug-in takes them for a fifth axis of
// volumes but for a vector or a symmetric matrix); axes past the fifth of one sample are no axes, and
// longer ones are volumes. A symmetric matrix is read only of a count its triangle holds; complex
// numbers, general matrices, colours several to a voxel and several values a voxel with axes past the
// fifth not at all. A file of fewer than three axes is a volume of one slice, placed in space by its
// transform as the standard places it.
#ifndef itkKelvixNiftiImageIO_h
#define itkKelvixNiftiImageIO_h

#include "itkNiftiImageIO.h"

#include <string>
#include <vector>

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

  // The volumes the roads read a file into.
  enum class Volume
  {
    Scalars,
    Labels,
    Colours,
    Tensors
  };

  // Why the values of the file described cannot be read into a volume of `volume`, naming the file and
  // what it holds ("<file> holds 3 values a voxel (intent vector, 1007), and a scalar volume holds one
  // value a voxel"); empty when they can. A scalar or label volume takes one value a voxel (a colour's
  // grey), a colour volume one value (a grey), a colour, or 3 or 4 values a voxel (the fourth no
  // colour), and a tensor volume one volume of 6 or 9 values a voxel. Volumes past the first are the
  // roads' to refuse, but for the tensor road's.
  std::string
  RefusalFor(Volume volume) const;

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

  // How the values of the file's voxels lie: one value, a colour, or several values (a vector's or a
  // symmetric matrix's) on the file's fifth axis; and the sizes of the volume's axes.
  struct Layout
  {
    enum class Voxel
    {
      Value,
      Colour,
      Vector,
      SymmetricMatrix
    };
    Voxel                      voxel = Voxel::Value;
    unsigned int               components = 1; // values a voxel: 1, a colour's 3 or 4, dim[5]
    std::vector<SizeValueType> axes;           // fastest first, the values of a voxel not among them
  };

  // The layout of the values of a file whose header is `header`, before the toolkit describes it: the
  // layouts no volume holds (complex numbers, a general matrix, colours several to a voxel, several
  // values a voxel with more axes past the fifth, a symmetric matrix of a count no triangle holds) are
  // refused, naming what the file holds.
  Layout
  DecideLayout(const LibraryHeader & header) const;

  // The toolkit's description made the layout's: its values a voxel and pixel type, and its axes, first
  // those the toolkit placed that the layout has; `volumes` adds the layout's axes the toolkit dropped
  // (of a file of one value a voxel under an intent of several, past the fifth).
  void
  DescribeLayout(bool volumes);

  // What a voxel holds, as the user reads it: "one value a voxel", "3 values a voxel (intent vector,
  // 1007)", "a colour of three bytes a voxel (RGB24)".
  std::string
  WhatAVoxelHolds() const;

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
  Layout      m_Layout;
};
} // namespace itk

#endif
