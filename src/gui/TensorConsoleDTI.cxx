// The DTI controller's operations on DWI sets and tensor volumes: denoising, tensor estimation, DWI
// channels, the fifteen scalar maps, the colour-orientation map and the tensor mask.
#include "gui/TensorConsole.h"

#include "TensorConsoleSupport.h"

#include "dti/DWIBackground.h"
#include "dti/DWIDescription.h"
#include "dti/TensorMask.h"
#include "dti/itkComputeDTIScalars.h"
#include "dti/DWIToTensor.h"
#include "gui/ViewerAccess.h"
#include "sliceview/fltkMyColorImageViewer.h"
#include "sliceview/fltkMyImageViewer.h"
#include "widgets/OperationGuard.h"
#include "widgets/ProgressBar.h"
#include "widgets/ProgressDisplay.h"

#include <FL/Fl.H>
#include <itkMetaDataObject.h>

#include <algorithm>
#include <iomanip>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace
{
// Drops the fraction of a spinner value: 2.9 gives 2, while zero, negatives and NaN (which fails
// the comparison) give 0.
unsigned int
Truncated(double value)
{
  return value > 0.0 ? static_cast<unsigned int>(value) : 0u;
}

// Pads to at least two digits, so 3 becomes "03"; 123 stays "123" because setw is only a minimum
// width.
std::string
TwoDigits(unsigned int n)
{
  std::ostringstream s;
  s << std::setw(2) << std::setfill('0') << n;
  return s.str();
}

// The voxel (10, 10, 10) of the colour map is dumped with its eigen-system computed both ways.
void
DumpEigenSystem(const itk::DTITensor<float> & t)
{
  // The six stored components are printed as the full symmetric 3x3 matrix, with t[1], t[2] and
  // t[4] each shown twice.
  std::cout << t[0] << " " << t[1] << " " << t[2] << "\n"
            << t[1] << " " << t[3] << " " << t[4] << "\n"
            << t[2] << " " << t[4] << " " << t[5] << std::endl;
  itk::DTITensor<float>::EigenValuesArrayType   values;
  itk::DTITensor<float>::EigenVectorsMatrixType vectors;
  // First pass: eigenvalues and the eigenvector matrix come from one call, with column k printed
  // as vector k. The second pass below recomputes each vector from its eigenvalue, so the two
  // results can be compared line by line.
  t.ComputeEigenSystem(values, vectors);
  for (unsigned int k = 0; k < 3; ++k)
  {
    std::cout << "eigval " << k + 1 << ": " << values[k] << std::endl;
    std::cout << "eigvec " << k + 1 << ": " << vectors[0][k] << " " << vectors[1][k] << " " << vectors[2][k]
              << std::endl;
  }
  std::cout << "%%%%%%%%%%%% \n " << std::endl;
  t.ComputeEigenValues(values);
  for (unsigned int k = 0; k < 3; ++k)
  {
    double v[3];
    t.ComputeEigenVector(values[k], v);
    std::cout << "eigval " << k + 1 << ": " << values[k] << std::endl;
    std::cout << "eigvec " << k + 1 << ": " << v[0] << " " << v[1] << " " << v[2] << std::endl;
  }
}
} // namespace

// ---------------------------------------------------------------- sets without background

namespace
{
// Dictionary key that marks a DWI set found to have no background; once written, it stays with
// that set.
const char * const WithoutBackgroundKey = "kelvix.WithoutBackground";
}

bool
TensorConsole::WithoutBackground(const DWImagesType * set)
{
  // True only when the set exists, the key is present and holds a bool, and that bool is true. A
  // missing key or one of another type makes ExposeMetaData return false.
  bool without = false;
  return set != nullptr && itk::ExposeMetaData(set->GetMetaDataDictionary(), WithoutBackgroundKey, without) && without;
}

void
TensorConsole::NoteWithoutBackground(DWImagesType * set, double sigma)
{
  // A set already marked returns here, so the alert appears once per set, however many operations
  // run on it.
  if (!set || WithoutBackground(set))
    return;
  // The mark is written first, so every later DWIParameters call on this set passes
  // withoutBackground true.
  itk::EncapsulateMetaData(set->GetMetaDataDictionary(), WithoutBackgroundKey, true);
  std::ostringstream m;
  m << std::setprecision(4)
    << "This DWI set has no background (air) around the object: the noise level cannot be read from it "
       "(its darkest part gives sigma = "
    << sigma
    << ", a tissue level, not noise) and an automatic mask would cut tissue.\n"
       "The set is used as it is: it is not denoised, and its tensors are fitted without the automatic mask.";
  std::cout << m.str() << std::endl;
  kelvix::ShowAlert(m.str());
}

// ---------------------------------------------------------------- denoising and estimation

kelvix::dti::DWIToTensorParameters
TensorConsole::DWIParameters(const DWImagesType * set) const
{
  kelvix::dti::DWIToTensorParameters p;
  // The three spinners become the radii and the iteration count through Truncated. The background
  // flag comes from the set's own mark, not from a widget.
  p.estimationRadius = Truncated(m_FilterRadiusEstimation->value());
  p.filteringRadius = Truncated(m_FilterRadiusFiltering->value());
  p.denoisingIterations = Truncated(m_FilterIterations->value());
  p.withoutBackground = WithoutBackground(set);
  return p;
}

kelvix::dti::DWIToTensorRun
TensorConsole::DWIRun()
{
  kelvix::dti::DWIToTensorRun run;
  run.threads = Threads();
  // The callback reads the progress widgets at each call and draws nothing when neither exists; a
  // fraction of 0.25 shows as 25.
  run.progress = [this](float fraction) {
    if (m_ProgressBar || m_ProgressCounter)
      kelvix::ProgressDisplay(m_ProgressBar, m_ProgressCounter).Show(100.0f * fraction);
  };
  return run;
}

void
TensorConsole::ShowDWINotes(DWImagesType * set, const kelvix::dti::DWIToTensorResult & result)
{
  // The thread count is recorded on every run. Noise sigma and channel are replaced only when the
  // run denoised, so an estimation-only run keeps the last denoising's values.
  lastThreads = result.threads;
  if (result.noBackground)
    NoteWithoutBackground(set, result.background.Sigma);
  if (!result.denoised)
    return;
  lastNoiseSigma = result.noiseSigma;
  lastNoiseChannel = result.noiseChannel;
  std::ostringstream text;
  text << std::setprecision(4) << "Noise sigma " << lastNoiseSigma << " (from the background of channel "
       << lastNoiseChannel << ")";
  std::cout << text.str() << std::endl;
  kelvix::dti::ShowText(m_NoiseText, text.str());
  if (m_NoiseText && m_PanelMessage)
    m_PanelMessage->show();
}

kelvix::dti::DWIToTensorResult
TensorConsole::RunDWIToTensor(DWImagesType * set, const kelvix::dti::DWIToTensorParameters & parameters)
{
  // On DWIToTensorError, the notes of the partial result are shown first, then the same exception
  // goes on to the caller unchanged.
  try
  {
    kelvix::dti::DWIToTensorResult result = kelvix::dti::DWIToTensor(set, parameters, DWIRun());
    ShowDWINotes(set, result);
    return result;
  }
  catch (const kelvix::dti::DWIToTensorError & e)
  {
    // What the steps before the failure found is still told.
    ShowDWINotes(set, e.Partial());
    throw;
  }
}

void
TensorConsole::FilterDWI(DWImagesType::Pointer & dwi)
{
  if (!dwi)
    return;
  kelvix::dti::DWIToTensorParameters p = DWIParameters(dwi);
  // Denoise-only run: fitting and FA are switched off. dwi is replaced only when a denoised set
  // comes back; otherwise the caller's pointer stays as passed.
  p.fit = false;
  p.fa = false;
  const kelvix::dti::DWIToTensorResult result = RunDWIToTensor(dwi, p);
  if (result.denoised)
    dwi = result.denoised;
}

void
TensorConsole::EstimateTensor(DWImagesType::Pointer      dwi,
                              TensorImageType::Pointer & tensor,
                              ScalarImageType::Pointer & t2,
                              bool                       mask)
{
  if (!dwi)
    return;
  kelvix::dti::DWIToTensorParameters p = DWIParameters(dwi);
  // Fit-only run: denoising and FA are off, and the automatic mask follows the mask argument.
  // tensor and t2 are overwritten with whatever the result holds.
  p.denoise = false;
  p.automaticMask = mask;
  p.fa = false;
  const kelvix::dti::DWIToTensorResult result = RunDWIToTensor(dwi, p);
  tensor = result.tensor;
  t2 = result.t2;
}

void
TensorConsole::GetComponentFromDWI(DWImagesType::Pointer /*dwi*/, unsigned int channel)
{
  // The dwi argument is ignored: the set is the DWI browser's selected line, which is 1-based. A
  // missing list, or a line outside 1 to size, ends the call quietly.
  if (!m_DWIDataBrowser || !m_VectorDWIData || !m_VectorData)
    return;
  const int line = m_DWIDataBrowser->value();
  if (line <= 0 || static_cast<std::size_t>(line) > m_VectorDWIData->size())
    return;
  const DWImagesType * set = (*m_VectorDWIData)[static_cast<std::size_t>(line - 1)].image;
  if (!set)
    return;
  // The channel copies the set's region, origin and spacing, so it lies over the set voxel for
  // voxel.
  auto image = ScalarImageType::New();
  image->SetRegions(set->GetLargestPossibleRegion());
  image->SetOrigin(set->GetOrigin());
  image->SetSpacing(set->GetSpacing());
  // The channel keeps the set's orientation, as the tensor and T2 volumes of the same set do.
  image->SetDirection(set->GetDirection());
  image->Allocate();
  set->GetImageComponent(channel, image); // refuses a channel the set does not have
  std::cout << "Done" << std::endl;
  // Named from the padded channel, so channel 7 becomes "Component_07"; it is then shown in the
  // active grey row.
  m_VectorData->generateNewData(image, ("Component_" + TwoDigits(channel)).c_str());
  ShowInGreyRow(image, m_ActiveInput);
}

// ---------------------------------------------------------------- maps and masks

void
TensorConsole::ShowInGreyRow(const ScalarImageType::Pointer & image, unsigned int row)
{
  // The colour row (3) has no grey viewer: the volume stays in the list only.
  if (!m_ImageViewers || row > 2 || !m_ImageViewers[row])
    return;
  m_ImageViewers[row]->SetImage(image);
  m_ImageViewers[row]->Update();
}

void
TensorConsole::ComputeScalarValue(unsigned int type, const char * name, unsigned int viewer)
{
  // RequireSelectedTensor throws when nothing is selected. The image and name are copied so the
  // run keeps them even if the list changes meanwhile.
  const DataTensorElementType &  element = RequireSelectedTensor();
  const TensorImageType::Pointer tensor = element.image;
  const std::string              tensorName = element.name;
  if (!m_VectorData)
    return;
  using ScalarsType = itk::ComputeDTIScalars<TensorImageType, ScalarImageType>;
  auto filter = ScalarsType::New();
  ConfigureThreads(filter);
  filter->SetInput(tensor);
  // Any type outside 1 to 14 is sent as measure 0.
  filter->SetScalarMeasure(type >= 1 && type <= 14 ? type : 0);
  ObserveProgress(filter);
  filter->Update();
  ScalarImageType::Pointer map = filter->GetOutput();
  // Detaching the output from the filter keeps the stored map from being overwritten or released
  // along with the filter.
  map->DisconnectPipeline();
  // The map is named "<tensor>_<name>", with nothing after the underscore when name is null.
  m_VectorData->generateNewData(map, (tensorName + "_" + (name ? name : "")).c_str());
  ShowInGreyRow(map, viewer);
}

void
TensorConsole::ColorOrientation()
{
  const TensorImageType::Pointer tensor = RequireSelectedTensor().image;
  if (!m_ImageColorViewer)
    return;
  using ColorFilterType = itk::ComputeColorOrientation<TensorImageType, ColorImageType>;
  auto filter = ColorFilterType::New();
  ConfigureThreads(filter);
  filter->SetInput(tensor);
  ObserveProgress(filter);
  filter->Update();
  ColorImageType::Pointer colour = filter->GetOutput();
  colour->DisconnectPipeline();
  // The colour map carries the tensor volume's metadata dictionary.
  colour->SetMetaDataDictionary(tensor->GetMetaDataDictionary());

  // A diagnostic dump of voxel (10, 10, 10). It is skipped for volumes with fewer than 11 voxels
  // along any axis.
  const TensorImageType::IndexType probe = { { 10, 10, 10 } };
  if (tensor->GetLargestPossibleRegion().IsInside(probe))
    DumpEigenSystem(tensor->GetPixel(probe));

  ColorViewerType * viewer = m_ImageColorViewer;
  viewer->SetInputImage(colour);
  // The map opens where the grey rows show its tensor's maps, not on its first slice.
  std::vector<const itk::SliceView<float> *> greyRows;
  // Rows are taken from the active input onward, wrapping round: with m_ActiveInput 2 the order is
  // 2, 0, 1. With no grey viewers the list stays empty.
  for (unsigned int row = 0; m_ImageViewers && row < 3; ++row)
    greyRows.push_back(m_ImageViewers[(m_ActiveInput + row) % 3]);
  viewer->SelectSlice(kelvix::OpeningSlice(*viewer, greyRows));
  const unsigned int slices = kelvix::SliceCount(*viewer);
  std::cout << "ImageColorViewer slices: " << slices << std::endl;
  if (m_Sliders && m_Sliders[3])
  {
    // The colour row's slider runs to the number of slices itself, as the frame's colour row does.
    m_Sliders[3]->bounds(0, slices);
    m_Sliders[3]->value(viewer->GetNumSlices());
  }
  // Only the four-view layout has a place for the colour row.
  if (showColorRow)
    showColorRow();
  viewer->Show();
  viewer->ViewDetails(false);
  viewer->ViewValue(false);
  viewer->Update();
  // Each Fl::check lets FLTK handle pending events, once after the update and again after the
  // redraw, while this callback is still running.
  Fl::check();
  viewer->redraw();
  Fl::check();
}

void
TensorConsole::ApplyMask(TensorImageType::Pointer & tensor)
{
  // A missing list, browser or tensor returns silently. Once these exist, an invalid line or an
  // empty element throws; the mask is whatever scalar volume is selected in the scalar data list.
  if (!m_DataBrowser || !m_VectorData || !tensor)
    return;
  const int line = m_DataBrowser->value();
  if (line <= 0 || static_cast<std::size_t>(line) > m_VectorData->size() ||
      !(*m_VectorData)[static_cast<std::size_t>(line - 1)].image)
    throw std::runtime_error("No mask selected: select the mask's scalar volume in the scalar data list");
  Mascara(tensor, (*m_VectorData)[static_cast<std::size_t>(line - 1)].image);
  std::cout << "Calculada mascara!" << std::endl;
}

void
TensorConsole::Mascara(TensorImageType::Pointer tensor, ScalarImageType::Pointer mask)
{
  // Both volumes go to MultiplyTensorsByMask. The tensor pointer is a copy, so the caller's
  // variable is never reassigned here.
  itk::MultiplyTensorsByMask(tensor, mask);
}
