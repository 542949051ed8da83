// The automatic tracts of the atlas: the label volume that takes the painted overlay's place (loaded
// in the subject's space, or the atlas labels registered onto the subject), the whole-volume run the
// tracts are selected from, the tracts themselves, the atlas correlation and the "ROIs Measures" text.
//
// Headless: the DTI controller reads its panel, calls these operations, publishes the bundles they
// return and shows their errors. Nothing here keeps a widget or a workspace list.
#ifndef AtlasTracts_h
#define AtlasTracts_h

#include "tractography/WholeVolumeTractography.h"

#include "itkArray.h"
#include "itkMacro.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kelvix
{
/** The fixed alert that follows a failed registration inside "Do Tract" and "Do Connect". */
extern const char * const CannotRegisterSeedsMessage;
/** The fixed alert that follows a failed whole-volume run inside an automatic operation. */
extern const char * const CannotTrackWholeVolumeMessage;
/** "Do Tract" asked for no tract. */
extern const char * const NoTractTickedMessage;

/** A step of an automatic operation failed. GetDescription() is the step's own error (the atlas
 * reader's, the registration's, the tracker's, the writer's); GetStepMessage() is the fixed alert
 * that follows it (CannotRegisterSeedsMessage, CannotTrackWholeVolumeMessage), empty when the step
 * has none. Nothing of the operation is kept when it is raised. */
class AtlasTractsError : public itk::ExceptionObject
{
public:
  AtlasTractsError(const itk::ExceptionObject & cause, std::string stepMessage);
  const char *
  GetNameOfClass() const override
  {
    return "AtlasTractsError";
  }
  const std::string &
  GetStepMessage() const
  {
    return m_StepMessage;
  }

private:
  std::string m_StepMessage;
};

/** What the automatic operations read from the panels. */
struct AutoTractOptions
{
  // "Step Length", "FA threshold", "Curv Thresh" (degrees) and the "Threads" count, which the atlas
  // registration uses as well.
  TractographyParameters Tracking;
  // The colour check that is on (FiberColorType; 6 to 12 give bundles without point scalars).
  int ColorType = FiberColorFA;
  // Where "longitudFibras<label - 1>.txt" and "ROIs_deform.mhd" are written; empty: the working folder.
  std::string Folder;
  // Told, on the calling thread, the share of the tracts selected so far (0 to 1) by "Do Tract" and
  // "Do Connect": 0 when the selections start (after the registration and the whole-volume run), then
  // after each tract.
  std::function<void(float)> Progress;
};

/** One bundle of an automatic operation, in the order of the request. */
struct AutoTractBundle
{
  int            Label = 0; // the region selected from (the first region of a connection)
  FiberSelection Selection; // HasColorLabel: publish with GetColorFromSeed(ColorLabel)
};

/** A tract that could not be built; the others were. */
struct AutoTractProblem
{
  int         Label = 0;
  std::string Message; // NoSeedsMessage for a region without a voxel, or the length file's error
};

struct AutoTractsResult
{
  std::vector<AutoTractBundle>  Bundles;
  std::vector<AutoTractProblem> Problems;
  bool                          Registered = false; // the atlas was registered by this call
  bool                          Tracked = false;    // the whole volume was tracked by this call
};

/** Keeps `wholeVolume` when it was computed on `subject` as it is now with the same step length, FA
 * and curvature thresholds; otherwise tracks the whole volume and replaces it ("Brute force full
 * tract. done "). Returns true when it tracked. A failed run raises AtlasTractsError with
 * CannotTrackWholeVolumeMessage and leaves `wholeVolume` as it was. */
bool
EnsureWholeVolume(std::shared_ptr<const WholeVolumeTractography> & wholeVolume,
                  const TensorImageType *                          subject,
                  const TractographyParameters &                   parameters);

/** "Auto Select" for one tract (1 to 31): its fixed rule (GetAutoTractRule) applied to `overlay`
 * after a whole-volume run when none fits `subject`. A plain selection writes its length file and
 * marks the fibre-visit image (created when missing or of another size). A region without a voxel
 * is a problem of the result, not an error. */
AutoTractsResult
SelectAutoFiberTracts(const TensorImageType *                          subject,
                      const LabelImageType *                           overlay,
                      int                                              tract,
                      const AutoTractOptions &                         options,
                      std::shared_ptr<const WholeVolumeTractography> & wholeVolume,
                      LabelImageType::Pointer &                        fiberVisitImage);

/** The ROI image of the automatic tracts and the subject volume it belongs to. A ROI image belongs
 * to one tensor volume as it was when the labels were made (the image and its modification time):
 * another volume, or the same volume changed since, gets the atlas registered anew. */
class AtlasTracts
{
public:
  /** "Load ROI": a label volume already in the subject's space (read through the format registry)
   * becomes the ROI image of `subject`, or, when `subject` is null, of the next volume of its size an
   * automatic operation runs on. No registration parameters go with it. Raises itk::ExceptionObject,
   * changing nothing, when the file cannot be read or its size differs from the subject's. */
  void
  LoadROIs(const std::string & fileName, const TensorImageType * subject);

  /** "Normalize": reads "modelo.vtk" and "ROIs.mhd" from the folder named by KELVIX_APPDATA_DIR (its
   * value followed directly by the file name), registers the atlas onto `subject` and keeps the labels
   * carried onto the subject's grid with the transform's parameters. Always registers. Raises
   * itk::ExceptionObject on an unset variable, missing or unreadable atlas files, labels of another
   * size than the atlas tensors, or a failed registration; the previous ROI image then stays. */
  void
  RegisterSeedsToData(const TensorImageType * subject, unsigned int workUnits = 0);

  /** "Do Tract": the ROI image of `subject` (registering the atlas when there is none), the
   * whole-volume run (EnsureWholeVolume), then for each 0-based tract index t (in order) the fibres
   * recorded at the voxels of region t + 1, with its length file; the fibre-visit image is made when
   * missing (the subject's grid) and marked. An empty list raises itk::ExceptionObject
   * (NoTractTickedMessage) before anything is done. A failed registration raises AtlasTractsError with
   * CannotRegisterSeedsMessage, a failed run with CannotTrackWholeVolumeMessage. */
  AutoTractsResult
  CreateAutomaticFiberTract(const TensorImageType *                          subject,
                            const std::vector<unsigned int> &                tracts,
                            const AutoTractOptions &                         options,
                            std::shared_ptr<const WholeVolumeTractography> & wholeVolume,
                            LabelImageType::Pointer &                        fiberVisitImage);

  /** "Do Connect": as "Do Tract" up to the whole-volume run, then writes the ROI image to
   * "ROIs_deform.mhd" (a failure raises AtlasTractsError without a step message) and selects the left
   * and right corticospinal tracts: the fibres between regions 1 and 32, then between 15 and 33. */
  AutoTractsResult
  CreateAutomaticFiberTractQuendal(const TensorImageType *                          subject,
                                   const AutoTractOptions &                         options,
                                   std::shared_ptr<const WholeVolumeTractography> & wholeVolume,
                                   LabelImageType::Pointer &                        fiberVisitImage);

  /** For each measure 0 to 14 and each tract index t: the mean over the fibre-visit voxels of label
   * t + 1 of the local correlation (3 x 3 x 3 blocks) between the measure of `subject` in those voxels
   * and the measure of the atlas "modelo.vtk" in region t + 1 of the atlas "regiones.vtk", carried
   * onto the subject through the registration's transform (identity when the ROI image of `subject`
   * does not come from a registration). Writes the report to "CorrelacionMedidas.txt" in `folder`
   * (empty: the working folder), replacing it, and returns its text. Raises itk::ExceptionObject on a
   * missing subject or fibre-visit image, one of another size, atlas files that cannot be read, or a
   * report that cannot be written. */
  std::string
  CorrelateTractRegion(const TensorImageType *           subject,
                       const LabelImageType *            fiberVisitImage,
                       const std::vector<unsigned int> & tracts,
                       const std::string &               folder = std::string()) const;

  /** True when the ROI image belongs to `subject` as it is now. */
  bool
  HasROIsFor(const TensorImageType * subject) const;

  /** The labels in the subject's space (the overlay of the automatic tracts); null before the first
   * "Load ROI" or "Normalize" that succeeded. */
  LabelImageType *
  GetROIImage() const
  {
    return m_ROIImage;
  }

  /** True when the ROI image comes from a registration; its coefficients are then
   * GetRegistrationParameters() (3 x 35^3 values), otherwise that array is empty. */
  bool
  IsRegistered() const
  {
    return m_Registered;
  }
  const itk::Array<double> &
  GetRegistrationParameters() const
  {
    return m_Parameters;
  }

private:
  // Registers unless the ROI image belongs to `subject` (or was loaded for no volume and fits it).
  bool
  EnsureROIs(const TensorImageType * subject, unsigned int workUnits);
  void
  Keep(LabelImageType::Pointer labels, const TensorImageType * subject, itk::Array<double> parameters, bool registered);

  LabelImageType::Pointer       m_ROIImage;
  TensorImageType::ConstPointer m_Owner; // null: loaded for no volume yet
  itk::ModifiedTimeType         m_OwnerTime{ 0 };
  itk::Array<double>            m_Parameters;
  bool                          m_Registered{ false };
};

/** The "ROIs Measures" text of the region means (ComputeTractRegionTable, FormatTractRegionTable). */
std::string
EvaluateTractRegion(const TensorImageType *           tensors,
                    const LabelImageType *            overlay,
                    const LabelImageType *            fiberVisitImage,
                    const std::vector<unsigned int> & tracts,
                    const std::vector<unsigned int> & measures,
                    bool                              coherence);

/** The "Save file" of the "ROIs Measures" text: writes `text` to `fileName`, replacing it. Raises
 * itk::ExceptionObject when the file cannot be written. */
void
WriteTractRegionText(const std::string & fileName, const std::string & text);
} // namespace kelvix

#endif
