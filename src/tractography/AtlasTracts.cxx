/*
 * Builds automatic fibre tracts for a subject tensor volume from atlas regions and compares
 * per-region measures with the atlas. AtlasTracts keeps one label image with the subject it
 * belongs to, that subject's modification time and the registration parameters; EnsureROIs reuses
 * it, adopts labels loaded without a subject, or registers the atlas anew. EnsureWholeVolume keeps
 * one whole-volume tractography while subject and tracking settings match, and bundles are then
 * selected from it per region or region pair. Selection failures become per-label problems of the
 * result, while a failed registration or whole-volume run is rethrown as AtlasTractsError.
 */
#include "tractography/AtlasTracts.h"
#include "tractography/TractRegionEvaluation.h"
#include "tractography/itkComputeMeasuresInRegions.h"
#include "tractography/itkCorrelationCoefficientFilter.h"

#include "registration/AtlasRegistration.h"
#include "registration/itkMaskResampleImageFilter.h"

#include "reading/ReadFiles.h"
#include "reading/ReaderProcess.h"
#include "workspace/ImageFiles.h"

#include "formats/itkKelvixImageIOFactory.h"

#include "itkImageFileWriter.h"
#include "itkImageRegionConstIterator.h"
#include "itkImageRegionIterator.h"
#include "itkNearestNeighborInterpolateImageFunction.h"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

namespace kelvix
{
// The first two name the failed step inside AtlasTractsError; the third refuses an empty tract
// list before any costly step.
const char * const CannotRegisterSeedsMessage = "Error: Cannot register seeds to data";
const char * const CannotTrackWholeVolumeMessage = "Error: Cannot do brute force full tract.";
const char * const NoTractTickedMessage = "No tract is ticked: tick the tracts to build in \"Tracts\"";

// Copies the cause, so its description and location survive, and adds the step's message, which
// may be empty.
AtlasTractsError::AtlasTractsError(const itk::ExceptionObject & cause, std::string stepMessage)
    : itk::ExceptionObject(cause)
    , m_StepMessage(std::move(stepMessage))
{}

namespace
{
// Atlas files besides the two the registration reads.
const char * const AtlasRegionFileName = "regiones.vtk";
// Written into the options' folder by CreateAutomaticFiberTractQuendal; the next name is written
// by CorrelateTractRegion.
const char * const DeformedROIsFileName = "ROIs_deform.mhd";
const char * const CorrelationFileName = "CorrelacionMedidas.txt";

std::string
InFolder(const std::string & folder, const char * name)
{
  // An empty folder yields the bare name, relative to the working directory.
  return (std::filesystem::path(folder) / name).string();
}

bool
SameTracking(const TractographyParameters & a, const TractographyParameters & b)
{
  // Only these three settings force a new whole-volume run; others, such as the thread count, do
  // not. Values are compared exactly.
  return a.StepLength == b.StepLength && a.FaThreshold == b.FaThreshold && a.CurvatureThreshold == b.CurvatureThreshold;
}

bool
SameSize(const LabelImageType * labels, const TensorImageType * tensors)
{
  // Compares sizes only; origin, spacing and direction may differ.
  return labels->GetLargestPossibleRegion().GetSize() == tensors->GetLargestPossibleRegion().GetSize();
}

void
CheckSubject(const TensorImageType * subject)
{
  // Stops a missing subject before any later step dereferences it.
  if (subject == nullptr)
  {
    ThrowTractographyError("No tensor volume selected for the automatic tracts");
  }
}

// The registration lays the atlas on the subject's origin and spacing, so equal indices are equal
// positions: labels of an atlas of another size than the subject are cropped or padded with 0 onto
// the subject's grid, where the tractography operations and the viewers read them.
LabelImageType::Pointer
OnSubjectGrid(LabelImageType * labels, const TensorImageType * subject)
{
  const auto region = subject->GetLargestPossibleRegion();
  // An exact fit returns the same image, not a copy.
  if (labels->GetLargestPossibleRegion() == region)
  {
    return labels;
  }
  auto fitted = LabelImageType::New();
  fitted->SetRegions(region);
  fitted->SetOrigin(subject->GetOrigin());
  fitted->SetSpacing(subject->GetSpacing());
  fitted->SetDirection(subject->GetDirection());
  // Allocate(true) zero-fills, so voxels the atlas does not cover get label 0.
  fitted->Allocate(true);
  auto common = labels->GetLargestPossibleRegion();
  // Crop keeps the overlap and fails when there is none, leaving all 0. Labels 100×100×100 on a
  // 90×100×110 subject: x 0–89 are copied, z 100–109 stay 0.
  if (common.Crop(region))
  {
    itk::ImageRegionConstIterator<LabelImageType> from(labels, common);
    itk::ImageRegionIterator<LabelImageType>      to(fitted, common);
    for (; !from.IsAtEnd(); ++from, ++to)
    {
      to.Set(from.Get());
    }
  }
  return fitted;
}

// A view of `image` (same pixels) laid on the subject's origin and spacing, as the registration laid
// the atlas: the transform of the registration maps subject positions into that frame.
template<typename TImage>
typename TImage::Pointer
OnSubjectFrame(TImage * image, const TensorImageType * subject)
{
  auto view = TImage::New();
  view->SetRegions(image->GetLargestPossibleRegion());
  // Shares the pixel buffer, so a write through the view changes `image` too.
  view->SetPixelContainer(image->GetPixelContainer());
  view->SetOrigin(subject->GetOrigin());
  view->SetSpacing(subject->GetSpacing());
  return view;
}

void
ReportProgress(const AutoTractOptions & options, float share)
{
  if (options.Progress)
  {
    options.Progress(share);
  }
}

// Selects the fibres of one region into `result`: the bundle, then its length file. A region without
// a voxel (or a length file that cannot be written) becomes a problem of the result.
void
SelectRegion(AutoTractsResult &              result,
             const WholeVolumeTractography & wholeVolume,
             const TensorImageType *         subject,
             const LabelImageType *          overlay,
             int                             label,
             const AutoTractOptions &        options,
             LabelImageType *                fiberVisitImage)
{
  try
  {
    result.Bundles.push_back(
      { label, SelectFiberTracts(wholeVolume, subject, overlay, label, options.ColorType, fiberVisitImage) });
  }
  catch (const itk::ExceptionObject & e)
  {
    result.Problems.push_back({ label, e.GetDescription() });
    // No bundle was added, so there is no length to write.
    return;
  }
  try
  {
    // back() is the bundle just added. If only this write fails, the bundle stays and its label
    // also gets a problem.
    WriteFiberLengthFile(label, result.Bundles.back().Selection.MeanLength, options.Folder);
  }
  catch (const itk::ExceptionObject & e)
  {
    result.Problems.push_back({ label, e.GetDescription() });
  }
}

void
SelectConnection(AutoTractsResult &              result,
                 const WholeVolumeTractography & wholeVolume,
                 const TensorImageType *         subject,
                 const LabelImageType *          overlay,
                 int                             roi1,
                 int                             roi2,
                 const std::vector<int> &        excluded,
                 const AutoTractOptions &        options)
{
  try
  {
    // Bundle and problem are keyed by roi1; a connection writes no length file.
    result.Bundles.push_back(
      { roi1, SelectFiberTractsConnection(wholeVolume, subject, overlay, roi1, roi2, excluded, options.ColorType) });
  }
  catch (const itk::ExceptionObject & e)
  {
    result.Problems.push_back({ roi1, e.GetDescription() });
  }
}
} // namespace


bool
EnsureWholeVolume(std::shared_ptr<const WholeVolumeTractography> & wholeVolume,
                  const TensorImageType *                          subject,
                  const TractographyParameters &                   parameters)
{
  // Reused only when the run exists, is not a connection run, belongs to this subject and used the
  // same tracking; the return value tells whether a new run was made.
  if (wholeVolume && !wholeVolume->IsConnection() && wholeVolume->BelongsTo(subject) &&
      SameTracking(wholeVolume->GetParameters(), parameters))
  {
    return false;
  }
  try
  {
    // Replaces the shared pointer; holders of the old run keep it.
    wholeVolume = WholeVolumeTractography::Compute(subject, parameters);
  }
  catch (const itk::ExceptionObject & e)
  {
    throw AtlasTractsError(e, CannotTrackWholeVolumeMessage);
  }
  std::cout << "Brute force full tract. done " << std::endl;
  return true;
}


AutoTractsResult
SelectAutoFiberTracts(const TensorImageType *                          subject,
                      const LabelImageType *                           overlay,
                      int                                              tract,
                      const AutoTractOptions &                         options,
                      std::shared_ptr<const WholeVolumeTractography> & wholeVolume,
                      LabelImageType::Pointer &                        fiberVisitImage)
{
  CheckSubject(subject);
  CheckTractographyParameters(subject, options.Tracking);
  AutoTractsResult result;
  result.Tracked = EnsureWholeVolume(wholeVolume, subject, options.Tracking);
  // The rule picks a region pair or a single region, read from the given overlay rather than from
  // kept ROIs.
  const AutoTractRule rule = GetAutoTractRule(tract);
  if (rule.Connection)
  {
    SelectConnection(result, *wholeVolume, subject, overlay, rule.Roi1, rule.Roi2, rule.Excluded, options);
  }
  else
  {
    // Only the single-region path takes the fibre-visit image.
    EnsureFiberVisitImage(fiberVisitImage, subject);
    SelectRegion(result, *wholeVolume, subject, overlay, rule.Roi1, options, fiberVisitImage);
  }
  return result;
}


void
AtlasTracts::Keep(LabelImageType::Pointer labels,
                  const TensorImageType * subject,
                  itk::Array<double>      parameters,
                  bool                    registered)
{
  // Owner and time let HasROIsFor tell whether the labels still fit; a null subject leaves them
  // ownerless with time 0, for EnsureROIs to adopt.
  m_ROIImage = labels;
  m_Owner = subject;
  m_OwnerTime = subject ? subject->GetMTime() : 0;
  m_Parameters = std::move(parameters);
  m_Registered = registered;
}


void
AtlasTracts::LoadROIs(const std::string & fileName, const TensorImageType * subject)
{
  // The road of "Load ROIs" through the registry, with its checks of the file and of the labels.
  LabelImageType::Pointer labels =
    reading::ReadImageThroughReader<OverlayImageType>(fileName, reading::ImagePlugin::Registry(), 1, nullptr);
  // With no subject the size cannot be checked and the labels are kept ownerless.
  if (subject && !SameSize(labels, subject))
  {
    // Read, but not taken.
    reading::TellResultRefused();
    // The throw leaves the previously kept labels as they were.
    std::ostringstream text;
    text << "The label volume \"" << fileName << "\" " << labels->GetLargestPossibleRegion().GetSize()
         << " does not have the size of the tensor volume " << subject->GetLargestPossibleRegion().GetSize();
    ThrowTractographyError(text.str());
  }
  // Loaded labels carry no parameters and count as not registered, so CorrelateTractRegion uses
  // zero coefficients for them.
  Keep(labels, subject, itk::Array<double>(), false);
}


void
AtlasTracts::RegisterSeedsToData(const TensorImageType * subject, unsigned int workUnits)
{
  CheckSubject(subject);
  const registration::Atlas             atlas = registration::LoadAtlas();
  registration::AtlasRegistrationResult registered =
    registration::RegisterAtlasToSubject(atlas.tensors, atlas.labels, subject, workUnits);
  Keep(OnSubjectGrid(registered.labels, subject), subject, registered.parameters, true);
  std::cout << "Register seeds to data done " << std::endl;
}


bool
AtlasTracts::HasROIsFor(const TensorImageType * subject) const
{
  // Labels fit only the same volume object unchanged since Keep: a later modification raises its
  // MTime and forces a new registration.
  return m_ROIImage && subject && m_Owner.GetPointer() == subject && subject->GetMTime() == m_OwnerTime;
}


bool
AtlasTracts::EnsureROIs(const TensorImageType * subject, unsigned int workUnits)
{
  if (HasROIsFor(subject))
  {
    return false;
  }
  // Only ownerless labels of the subject's size are adopted; ownerless labels of another size are
  // replaced by a registration.
  if (m_ROIImage && !m_Owner && SameSize(m_ROIImage, subject))
  {
    // Labels loaded while no tensor volume was selected: they belong to the first volume that fits.
    m_Owner = subject;
    m_OwnerTime = subject->GetMTime();
    return false;
  }
  try
  {
    RegisterSeedsToData(subject, workUnits);
  }
  catch (const itk::ExceptionObject & e)
  {
    throw AtlasTractsError(e, CannotRegisterSeedsMessage);
  }
  // True only when a registration ran; callers store it as Registered.
  return true;
}


AutoTractsResult
AtlasTracts::CreateAutomaticFiberTract(const TensorImageType *                          subject,
                                       const std::vector<unsigned int> &                tracts,
                                       const AutoTractOptions &                         options,
                                       std::shared_ptr<const WholeVolumeTractography> & wholeVolume,
                                       LabelImageType::Pointer &                        fiberVisitImage)
{
  for (const unsigned int t : tracts)
  {
    std::cout << "tractIndex " << t << std::endl;
  }
  CheckSubject(subject);
  if (tracts.empty())
  {
    // Nothing would be built: neither the registration nor the whole-volume run is worth its time.
    ThrowTractographyError(NoTractTickedMessage);
  }
  // Cheap checks come first, then the registration and the whole-volume run, each only when its
  // cached result does not fit.
  CheckTractographyParameters(subject, options.Tracking);
  AutoTractsResult result;
  result.Registered = EnsureROIs(subject, options.Tracking.NumberOfThreads);
  result.Tracked = EnsureWholeVolume(wholeVolume, subject, options.Tracking);
  EnsureFiberVisitImage(fiberVisitImage, subject);
  ReportProgress(options, 0.0f);
  for (std::size_t k = 0; k < tracts.size(); ++k)
  {
    // Tract indices are 0-based and labels 1-based: tract 0 selects label 1. A failing tract adds
    // a problem and the loop goes on.
    SelectRegion(result, *wholeVolume, subject, m_ROIImage, static_cast<int>(tracts[k]) + 1, options, fiberVisitImage);
    // With 4 tracts the progress reads 0, 0.25, 0.5, 0.75, 1.
    ReportProgress(options, static_cast<float>(k + 1) / static_cast<float>(tracts.size()));
  }
  return result;
}


AutoTractsResult
AtlasTracts::CreateAutomaticFiberTractQuendal(const TensorImageType *                          subject,
                                              const AutoTractOptions &                         options,
                                              std::shared_ptr<const WholeVolumeTractography> & wholeVolume,
                                              LabelImageType::Pointer &                        fiberVisitImage)
{
  CheckSubject(subject);
  CheckTractographyParameters(subject, options.Tracking);
  std::cout << "Doing automatic tractography at selected regions" << std::endl;
  if (!HasROIsFor(subject))
  {
    std::cout << "Registering seeds to data" << std::endl;
  }
  AutoTractsResult result;
  result.Registered = EnsureROIs(subject, options.Tracking.NumberOfThreads);
  result.Tracked = EnsureWholeVolume(wholeVolume, subject, options.Tracking);

  std::cout << "Writing deformed ROIs" << std::endl;
  try
  {
    // Registered before the writer is made, so it can find an image IO for the file.
    itk::KelvixImageIOFactory::RegisterBuiltInFactories();
    auto writer = itk::ImageFileWriter<LabelImageType>::New();
    writer->SetInput(m_ROIImage);
    writer->SetFileName(InFolder(options.Folder, DeformedROIsFileName));
    writer->Update();
  }
  catch (const itk::ExceptionObject & e)
  {
    // No step message here; the cause's description alone reports the failure.
    throw AtlasTractsError(e, std::string());
  }

  ReportProgress(options, 0.0f);
  // Two fixed region pairs with no excluded regions, each counted as half of the progress.
  SelectConnection(result, *wholeVolume, subject, m_ROIImage, 1, 32, {}, options);
  ReportProgress(options, 0.5f);
  SelectConnection(result, *wholeVolume, subject, m_ROIImage, 15, 33, {}, options);
  ReportProgress(options, 1.0f);
  EnsureFiberVisitImage(fiberVisitImage, subject);
  return result;
}


std::string
AtlasTracts::CorrelateTractRegion(const TensorImageType *           subject,
                                  const LabelImageType *            fiberVisitImage,
                                  const std::vector<unsigned int> & tracts,
                                  const std::string &               folder) const
{
  using MeasureFilter = itk::ComputeMeasuresInRegions<TensorImageType, LabelImageType, FloatImageType>;
  using CorrelationFilter = itk::CorrelationCoefficientFilter<FloatImageType, FloatImageType, LabelImageType>;
  using Resampler = itk::MaskResampleImageFilter<FloatImageType, FloatImageType>;
  using NearestNeighbour = itk::NearestNeighborInterpolateImageFunction<FloatImageType, double>;

  CheckSubject(subject);
  if (fiberVisitImage == nullptr)
  {
    ThrowTractographyError("No fibre-visit image holds the tract regions: build the tracts first");
  }
  if (!SameSize(fiberVisitImage, subject))
  {
    ThrowTractographyError("The fibre-visit image and the tensor volume differ in size");
  }
  TensorImageType::Pointer atlasTensors = registration::ReadAtlasTensors();
  LabelImageType::Pointer  atlasRegions = registration::ReadAtlasLabels(AtlasRegionFileName);
  // The regions mask the atlas measure, so they must match the atlas tensors voxel for voxel.
  if (!SameSize(atlasRegions, atlasTensors))
  {
    ThrowTractographyError(std::string("The atlas regions \"") + AtlasRegionFileName +
                           "\" do not have the size of the atlas tensors");
  }

  // Identity (all coefficients 0) unless the ROI image of this subject comes from a registration;
  // the lattice is laid out before the coefficients are loaded.
  const itk::Array<double> parameters =
    m_Registered && HasROIsFor(subject) ? m_Parameters : itk::Array<double>(3 * 35 * 35 * 35, 0.0);
  // Loaded ROIs, or ROIs of another subject, get 3 × 35³ = 128625 zero coefficients.
  auto transform = registration::AtlasTransform(parameters, atlasTensors, subject);

  auto subjectMeasure = MeasureFilter::New();
  subjectMeasure->SetInput(subject);
  subjectMeasure->SetMaskImage(fiberVisitImage);
  auto atlasMeasure = MeasureFilter::New();
  atlasMeasure->SetInput(OnSubjectFrame(atlasTensors.GetPointer(), subject));
  atlasMeasure->SetMaskImage(OnSubjectFrame(atlasRegions.GetPointer(), subject));
  auto resampler = Resampler::New();
  // Each output value comes from one atlas voxel, with no blending of neighbouring values.
  resampler->SetInterpolator(NearestNeighbour::New());
  resampler->SetTransform(transform);
  resampler->SetSize(fiberVisitImage->GetLargestPossibleRegion().GetSize());
  resampler->SetOutputOrigin(fiberVisitImage->GetOrigin());
  resampler->SetOutputSpacing(fiberVisitImage->GetSpacing());
  resampler->SetInput(atlasMeasure->GetOutput());
  auto correlation = CorrelationFilter::New();
  correlation->SetInput(0, subjectMeasure->GetOutput());
  correlation->SetInput(1, resampler->GetOutput());
  correlation->SetMaskImage(fiberVisitImage);

  std::ostringstream report;
  // Fifteen measures times the given tracts: each pair sets measure and label and reruns the whole
  // pipeline through the correlation's Update.
  for (unsigned int m = 0; m < 15; ++m)
  {
    report << "Medida " << m << ":\n";
    subjectMeasure->SetScalarMeasure(m);
    atlasMeasure->SetScalarMeasure(m);
    for (const unsigned int t : tracts)
    {
      subjectMeasure->SetLabel(t + 1);
      atlasMeasure->SetLabel(t + 1);
      correlation->SetLabel(t + 1);
      correlation->Update();
      double                                        sum = 0.0;
      std::size_t                                   count = 0;
      // The two iterators walk in step, which relies on the correlation output sharing the
      // fibre-visit grid set on the resampler.
      itk::ImageRegionConstIterator<LabelImageType> lt(fiberVisitImage, fiberVisitImage->GetBufferedRegion());
      itk::ImageRegionConstIterator<FloatImageType> vt(correlation->GetOutput(),
                                                       correlation->GetOutput()->GetBufferedRegion());
      for (; !lt.IsAtEnd(); ++lt, ++vt)
      {
        if (lt.Get() == t + 1)
        {
          sum += vt.Get();
          ++count;
        }
      }
      // Mean correlation over the voxels of label t+1; a tract without voxels reports 0. The
      // region is printed as t, 0-based.
      report << "Region: " << t << " Valor: " << (count > 0 ? sum / static_cast<double>(count) : 0.0) << "\n";
    }
  }

  const std::string path = InFolder(folder, CorrelationFileName);
  std::ofstream     file(path, std::ios::out | std::ios::trunc);
  file << report.str();
  file.close();
  // Checked after close, so a failed open, write or flush all throw.
  if (!file)
  {
    ThrowTractographyError("Cannot write the correlation report \"" + path + "\"");
  }
  return report.str();
}


std::string
EvaluateTractRegion(const TensorImageType *           tensors,
                    const LabelImageType *            overlay,
                    const LabelImageType *            fiberVisitImage,
                    const std::vector<unsigned int> & tracts,
                    const std::vector<unsigned int> & measures,
                    bool                              coherence)
{
  return FormatTractRegionTable(
    ComputeTractRegionTable(tensors, overlay, fiberVisitImage, tracts, measures, coherence));
}


void
WriteTractRegionText(const std::string & fileName, const std::string & text)
{
  // Binary mode writes the text byte for byte, with no newline translation.
  std::ofstream file(fileName, std::ios::out | std::ios::trunc | std::ios::binary);
  file << text;
  file.close();
  if (!file)
  {
    ThrowTractographyError("Cannot write the region measures to \"" + fileName + "\"");
  }
}
} // namespace kelvix
