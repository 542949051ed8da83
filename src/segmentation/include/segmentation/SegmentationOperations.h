#ifndef segmentation_SegmentationOperations_h
#define segmentation_SegmentationOperations_h

#include "formats/PrototypesFile.h"

#include <itkCommand.h>
#include <itkImage.h>

#include <functional>
#include <string>
#include <vector>

/** \class SegmentationOperations
 * \brief The segmentation panel's volume operations without widgets: each takes the "Input 1"
 * volume and the panel's values, and returns the volume to store at the "Output" row, or throws an
 * itk::ExceptionObject whose description is the alert text (then nothing is to be stored).
 *
 * Every operation runs synchronously on the caller's thread; the threshold, Otsu and
 * classification filters spread their per-region work over `threads` work units, the level set over
 * the toolkit's default. A progress command, when given, observes the filter's ProgressEvent; the
 * toolkit invokes it only on the thread that runs the pipeline, the caller's.
 */
class SegmentationOperations
{
public:
  using ImageType = itk::Image<float, 3>;

  //! 1 where "Below" <= v <= "Above", 0 elsewhere. "Above" below "Below" gives an all-zero volume
  //! of the input's geometry (the toolkit filter would refuse those thresholds).
  static ImageType::Pointer
  ThresholdFilter(const ImageType * input,
                  double            above,
                  double            below,
                  unsigned int      threads = 1,
                  itk::Command *    progress = nullptr);

  //! Otsu's threshold with `bins` histogram bins; 1 on the toolkit's inside side (values at or
  //! below the threshold), 0 elsewhere. Throws when bins is below 2 (one bin has no split, and
  //! the toolkit's search reads past it) or above 65536, and on a volume of one grey value.
  static ImageType::Pointer
  OtsuThresholdFilter(const ImageType * input, int bins, unsigned int threads = 1, itk::Command * progress = nullptr);

  //! The "Level Sets" group's values.
  struct LevelSetParameters
  {
    double       UpperThreshold = 100;   //!< "Upper threshold"
    double       LowerThreshold = 0;     //!< "Lower Threshold"
    double       CurvatureScaling = 1;   //!< "Curvature"
    double       PropagationScaling = 1; //!< "Propagation"
    double       EdgeWeight = 1;         //!< "Edge (Laplacian)"
    double       MaximumRMSError = 0.02; //!< "Max RMS Change"
    unsigned int NumberOfIterations = 100;
    double       CurvatureTimeStep = 0.25;   //!< "Curvature-Based": the class-wide 2-D curvature time step
    double       PropagationTimeStep = 0.25; //!< "Propagation-Based": the class-wide 2-D propagation step
    unsigned int SmoothingIterations = 0;    //!< "Laplacian Smooth" group
    double       SmoothingConductance = 0.5;
    double       SmoothingTimeStep = 0.1;
    bool         ReverseExpansion = false; //!< "Reverse Expansion"
    unsigned int CenterX = 0;              //!< "Center X"
    unsigned int CenterY = 0;              //!< "Center Y"
    double       Radius = 15;              //!< "Radius"
  };

  //! The level set as it stands after one of its iterations.
  struct LevelSetIteration
  {
    unsigned long                ElapsedIterations = 0; //!< iterations done so far
    double                       RMSChange = 0;         //!< the root mean square change of the last one
    const itk::Image<float, 2> * Phi = nullptr;         //!< the current level-set function (valid during the call)
  };
  //! Called on the caller's thread after every iteration of the level set.
  using LevelSetObserver = std::function<void(const LevelSetIteration &)>;

  //! Threshold level set on the volume's first slice (index 0 along z), grown from a circle of
  //! `Radius` around the seed. Returns the level-set function (negative inside the segmented
  //! region) as a (width, height, 1) volume of spacing 1. The two time steps are class-wide in the
  //! toolkit, so they also apply to every later 2-D level set. `observer`, when given, sees the
  //! level set after each iteration. Throws when the volume is missing, the seed lies outside the
  //! slice, or the level set fails.
  static ImageType::Pointer
  ThresholdLevelSetSegmentation(const ImageType *          volume,
                                const LevelSetParameters & parameters,
                                const LevelSetObserver &   observer = {});

  using LabelVolumeType = itk::Image<unsigned char, 3>;
  //! The display band of a level-set function: 1 where it lies within [-0.5, 0.5] (the front),
  //! 0 elsewhere, in the first slice of a label volume of `size` (width and height those of `phi`
  //! at most; the rest of the volume is 0), so that it can overlay the volume the slice comes from.
  static LabelVolumeType::Pointer
  LevelSetDisplayBand(const itk::Image<float, 2> * phi, const ImageType::SizeType & size);

  //! One line of a prototypes file (formats/PrototypesFile.h).
  using Prototype = kelvix::Prototype;

  //! Reads the prototypes file for KnnFilter (a window shows the read with its "Cancel").
  using PrototypesReader = std::function<std::vector<Prototype>(const std::string & fileName, unsigned int levels)>;

  //! Largest grey level the classification maps (one million levels): a volume whose maximum lies
  //! above is refused before anything is allocated.
  static constexpr unsigned int MaximumGreyLevels = 1u << 20;

  //! Labels every voxel with the majority class of the k prototypes nearest to its grey value
  //! (the grey axis runs over max(floor(max), 255) + 1 levels). Throws on an unreadable prototypes
  //! file (see kelvix::ReadPrototypes), an empty file name, k above the number of prototypes with distinct
  //! grey values, or a volume maximum above MaximumGreyLevels - 1.
  //! The file is read by `readPrototypes` when given, by kelvix::ReadPrototypes otherwise.
  static ImageType::Pointer
  KnnFilter(const ImageType *        input,
            const std::string &      prototypesFile,
            unsigned int             k,
            unsigned int             threads = 1,
            const PrototypesReader & readPrototypes = nullptr);
};

#endif
