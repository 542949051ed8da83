// Statistics of a fibre bundle (FA, RA, MD, length, eigenvalues, shape coefficients, tensor
// components), their texts, the measures file and the FA profile "Profile.txt"; the distance of a
// bundle to a sagittal plane and its extent across an axial slice, with their files; the turning angle
// of the fibres and the FA of a bundle projected onto the sagittal plane.
#ifndef FiberMeasures_h
#define FiberMeasures_h

#include "tractography/TractographyTypes.h"

#include "itkImage.h"

#include <array>
#include <string>
#include <vector>

class vtkPolyData;

namespace kelvix
{
/** The measures of the "Fibers" group, combined with |. */
enum FiberMeasureFlags : unsigned int
{
  MeasureFA = 1u << 0,
  MeasureRA = 1u << 1,
  MeasureMD = 1u << 2,
  MeasureLength = 1u << 3,
  MeasureEigenvalues = 1u << 4,
  MeasureShape = 1u << 5, // Cl, Cp, Cs
  MeasureComponents = 1u << 6
};

/** Buffer numbers of the "Fiber Measures" window's displays. */
enum FiberMeasureBuffer : unsigned int
{
  BufferFA = 0,
  BufferRA = 1,
  BufferMD = 2,
  BufferLength = 3,
  BufferEigenvalue1 = 7, // 8, 9 the second and third
  BufferCl = 10,         // 11 Cp, 12 Cs
  BufferDxx = 13,        // 14 .. 18 Dxy, Dxz, Dyy, Dyz, Dzz
  NumberOfMeasureBuffers = 19
};

/** Mean, maximum and minimum of the fibre means, and the total over all points. */
struct MeasureStatistics
{
  float Mean = 0, Max = 0, Min = 0, Tot = 0;
};

struct FiberMeasuresResult
{
  unsigned int NumberOfFibers = 0; // fibres measured: fibres without points do not count
  // The texts of the 19 displays; those of measures not asked for stay empty.
  std::array<std::string, NumberOfMeasureBuffers> Buffers;
  // "%d" of the number of fibres; written only with the FA measure.
  bool        HasFiberCount = false;
  std::string FiberCountText;
  // The measures file's blocks, in the order the measures were asked for.
  std::string FileText;
  // With the profile: per fibre (cell order) the FA of its points from the last to the first.
  std::vector<std::vector<float>> Profile;

  // The numbers behind the texts: FA, RA, MD, Length, E1..E3, Cl, Cp, Cs, Dxx..Dzz (16 entries).
  std::array<MeasureStatistics, 16> Statistics;
};

/** Computes the asked measures of a bundle, fibres in cell order, the points of each fibre from
 * its last to its first. Fibres without points are skipped, as are points whose voxel lies outside
 * the tensor volume. With `profile`, also the FA profile. Throws on a bundle without fibres (none
 * with a point), and on a missing tensor volume when a tensor measure is asked for. */
FiberMeasuresResult
ComputeFiberMeasures(vtkPolyData *           bundle,
                     const TensorImageType * tensors,
                     unsigned int            measures,
                     bool                    profile = false);

/** Writes the measures file: emptied once, then every block. Throws on an empty name or a failed write. */
void
WriteMeasuresFile(const std::string & path, const FiberMeasuresResult & result);

/** Writes the FA profile ("Profile.txt" in the working folder for the panel): one line per fibre,
 * each value followed by one blank, an empty line for a fibre without points. Throws on failure. */
void
WriteProfileFile(const std::string & path, const FiberMeasuresResult & result);

/** Distance of the bundle's points to the sagittal plane x = slice x spacing + origin. */
struct SagittalDistance
{
  float PlaneX = 0, Max = 0, Min = 0, Mean = 0, Deviation = 0;
};
/** Also writes its four lines to standard output. Throws on a bundle without points. */
SagittalDistance
ComputeSagitalDistance(vtkPolyData * bundle, const VolumeGeometry & tensorGeometry, int slice);

/** Extent along y of the points on axial slice `slice` and the density of the fibres crossing it. */
struct FibersExtension
{
  unsigned int NumberOfFibers = 0; // all polylines
  unsigned int CrossingFibers = 0;
  float        YMax = 0, YMin = 10000, Extent = -10000, Density = 0;
};
/** Also writes its lines to standard output. Throws on a bundle without fibres. */
FibersExtension
ComputeFibersExtension(vtkPolyData * bundle, const VolumeGeometry & tensorGeometry, int slice);

/** The files of the sagittal distance and the extension, in the working folder for the panel. */
extern const char * const SagitalDistanceFileName; // "sagital_dist.txt"
extern const char * const FibersExtensionFileName; // "extension.txt"

/** One line "max min mean deviation", single blanks, the stream's default number format; the file is
 * replaced. Throws when it cannot be written. */
void
WriteSagitalDistanceFile(const std::string & path, const SagittalDistance & distance);

/** One line "extent fibres density" (the y extent, every polyline, fibres per mm), as above. */
void
WriteFibersExtensionFile(const std::string & path, const FibersExtension & extension);

/** Turning angles of the fibres, in radians: at each interior point of a fibre the angle between
 * the segments before and after it, folded into 0 .. pi/2 (a fibre has no orientation); a point
 * next to a segment of length 0 turns by 0. */
struct FibersAngle
{
  unsigned int       NumberOfFibers = 0; // every polyline
  std::vector<float> FiberMeans;         // per fibre: the mean over its interior points, 0 with none
  float              Mean = 0, Max = 0, Min = 10000;
};
/** Also writes to standard output the fibre count and the mean, largest and smallest fibre mean in
 * degrees. Throws on a bundle without fibres. */
FibersAngle
ComputeFibersAngle(vtkPolyData * bundle);

/** The projection image: per (y, z) voxel column of the tensor volume, the FA summed over the
 * fibre points in that column. */
using FAProjectionImageType = itk::Image<float, 2>;
extern const char * const FAProjectionFileName; // "fibrasProjected.mhd"

struct FibersFAProjection
{
  FAProjectionImageType::Pointer Image;              // size: the tensor volume's y and z; spacing 1, origin 0
  unsigned int                   NumberOfFibers = 0; // fibres with a point in the tensor volume
  float                          Mean = 0, Max = 0, Min = 10, Tot = 0; // over the fibre means; Tot their sum
};
/** Adds the FA at each point's voxel to the pixel (y, z) of that voxel, points outside the volume
 * skipped, and the statistics of the fibres' mean FA; writes them to standard output. Throws on a
 * bundle without fibres, no tensor volume, or no fibre inside it. */
FibersFAProjection
ComputeFibersFAandProject(vtkPolyData * bundle, const TensorImageType * tensors);

/** Writes the projection image (MetaImage by the name's extension). Throws when it cannot be written. */
void
WriteFAProjection(const std::string & path, const FibersFAProjection & projection);
} // namespace kelvix

#endif
