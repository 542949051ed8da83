// Headless side of the "Demons" panel: checks the panel's entries and runs the multilevel demons
// registration of a moving scalar volume onto a fixed one.
#ifndef DemonsRegistration_h
#define DemonsRegistration_h

#include "registration/RegistrationTypes.h"

#include <string>

namespace kelvix
{
namespace registration
{
/** The panel's entries as typed (whole-number entries are truncated toward zero). */
struct DemonsParameters
{
  double levels{ 5 };            // "Number of levels": 0 to 100; below 1 runs one level
  double iterations{ 20 };       // "Iterations": 0 to 100 demons steps per level
  double sigmaStats{ 4.141 };    // "Sigma Stats": positive, voxels
  double sigmaGradient{ 0.577 }; // "Sigma Gradient": positive, in units of the moving x spacing
  bool   elastic{ true };        // "Elastic": smooth the accumulated field after each step
  bool   fluid{ false };         // "Fluid": smooth each update before it is added
  double sigmaElastic{ 2 };      // "Sigma Elastic": kernel radius in voxels, 0 to 100
  double sigmaFluid{ 9 };        // "Sigma Fluid": kernel radius in voxels, 0 to 100
  double threads{ 0 };           // "Threads": work units of every filter; 0 for the toolkit's default
};

struct DemonsResult
{
  itk::RegFloatImageType::Pointer output;      // the moving volume warped onto the fixed grid
  itk::RegFieldImageType::Pointer field;       // physical displacements on the fixed grid
  unsigned int                    levels{ 0 }; // pyramid levels actually run
};

/** The workspace names of the two volumes, for messages; empty names leave them out. */
struct DemonsVolumeNames
{
  std::string fixed;
  std::string moving;
};

/** Raises itk::ExceptionObject naming the first entry that is not acceptable. */
void
ValidateDemonsParameters(const DemonsParameters & parameters);

/** Registers `moving` ("Input 2") onto `fixed` ("Input 1"). Raises itk::ExceptionObject for missing
 * or empty volumes, volumes that do not lie on one voxel grid (the message names both volumes and
 * what differs: size, spacing, origin or axes), volumes holding NaN or infinite voxels, refused
 * entries and failures of the filters; nothing is returned then. */
DemonsResult
RegisterMLD(const itk::RegFloatImageType * fixed,
            const itk::RegFloatImageType * moving,
            const DemonsParameters &       parameters,
            const DemonsVolumeNames &      names = {});
} // namespace registration
} // namespace kelvix

#endif
