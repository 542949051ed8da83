/*
 * Shared helpers of the tractography code. They scan a label overlay into seed lists, look up
 * per-label colours and names, and assemble polyline bundles point by point with a builder. Checks
 * report problems as itk::ExceptionObject. Both InitializePoints overloads go through Scan and
 * differ only in which label values they accept. FiberBundleBuilder keeps a current id list:
 * AddPoint extends it, EndFiber or EndFiberKeepEmpty turns it into a cell, and GetBundle wraps the
 * builder's arrays in a new polydata. EnsureFiberVisitImage keeps a zeroed label image matching a
 * tensor volume's size.
 */
#include "tractography/FiberBundle.h"

#include "itkImageRegionConstIteratorWithIndex.h"
#include "itkMacro.h"

#include <vtkCellArray.h>
#include <vtkFloatArray.h>
#include <vtkIdList.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>

#include <algorithm>
#include <iostream>
#include <sstream>

namespace kelvix
{
// Shared text for the no-seed case, so every caller reports it the same way.
const char * const NoSeedsMessage = "Error: No seeds defined / ROIs detected for tractography";

namespace
{
// A null overlay gives an empty list rather than an error; callers decide whether that is fatal.
template<typename TAccept>
SeedList
Scan(const LabelImageType * overlay, TAccept accept)
{
  SeedList seeds;
  if (overlay == nullptr)
  {
    return seeds;
  }
  // Only the buffered region is scanned. The indices are absolute image indices, stored as floats.
  itk::ImageRegionConstIteratorWithIndex<LabelImageType> it(overlay, overlay->GetBufferedRegion());
  for (it.GoToBegin(); !it.IsAtEnd(); ++it)
  {
    const unsigned char v = it.Get();
    if (accept(v))
    {
      const auto & idx = it.GetIndex();
      SeedPoint    s;
      s.x = static_cast<float>(idx[0]);
      s.y = static_cast<float>(idx[1]);
      s.z = static_cast<float>(idx[2]);
      // No intensity is read for seeds: value stays 0, and label holds the voxel's label.
      s.value = 0.0;
      s.label = v;
      seeds.push_back(s);
    }
  }
  // Producers walk the list from the last labelled voxel in raster order to the first.
  std::reverse(seeds.begin(), seeds.end());
  return seeds;
}

struct Colour
{
  float r, g, b;
};
// Labels 1 to 31; 14 and 19 share blue.
constexpr Colour SeedColours[31] = {
  { 1.0f, 0.0f, 0.0f }, { 1.0f, 1.0f, 0.0f }, { 0.9f, 0.0f, 0.5f }, { 0.2f, 0.2f, 0.8f }, { 0.1f, 0.5f, 0.1f },
  { 0.0f, 1.0f, 0.0f }, { 1.0f, 1.0f, 0.6f }, { 0.9f, 0.3f, 0.9f }, { 0.7f, 0.3f, 0.2f }, { 0.9f, 0.9f, 0.9f },
  { 0.5f, 1.0f, 0.5f }, { 0.1f, 0.4f, 0.4f }, { 0.6f, 0.6f, 0.1f }, { 0.0f, 0.0f, 1.0f }, { 0.6f, 0.5f, 1.0f },
  { 0.6f, 0.1f, 0.1f }, { 0.5f, 0.0f, 0.0f }, { 0.3f, 0.7f, 0.3f }, { 0.0f, 0.0f, 1.0f }, { 1.0f, 1.0f, 1.0f },
  { 0.8f, 0.2f, 0.7f }, { 0.7f, 0.5f, 0.2f }, { 0.2f, 0.7f, 0.5f }, { 0.5f, 1.0f, 1.0f }, { 1.0f, 0.5f, 1.0f },
  { 0.5f, 0.0f, 1.0f }, { 1.0f, 0.5f, 0.0f }, { 1.0f, 0.0f, 0.5f }, { 0.0f, 0.5f, 1.0f }, { 0.2f, 1.0f, 0.6f },
  { 0.6f, 0.2f, 0.2f }
};

// Names for labels 1 to 31, each ending in a space; GetFiberName indexes it with label - 1.
const char * const TractNames[31] = { "cst left ",
                                      "ml left ",
                                      "scp left ",
                                      "icp left ",
                                      "tap left ",
                                      "atr left ",
                                      "ptr/str left ",
                                      "sfo left ",
                                      "ifo left ",
                                      "slf left ",
                                      "ilf left ",
                                      "fasc unc left ",
                                      "stria terminalis left ",
                                      "cingulum left ",
                                      "cst right ",
                                      "ml right ",
                                      "scp right ",
                                      "icp right ",
                                      "tap right ",
                                      "atr right ",
                                      "ptr/str right ",
                                      "sfo right ",
                                      "ifo right ",
                                      "slf right ",
                                      "ilf right ",
                                      "fasc unc right ",
                                      "stria terminalis right ",
                                      "cingulum right ",
                                      "corpus callosum ",
                                      "fornix ",
                                      "mcp " };
} // namespace

SeedList
InitializePoints(const LabelImageType * overlay, unsigned int label)
{
  std::cout << "Initializing points: label " << label << std::endl;
  // An unsigned char voxel can never equal a label above 255, so the scan is skipped.
  if (label > 255)
  {
    return {};
  }
  return Scan(overlay, [label](unsigned char v) { return v == label; });
}

SeedList
InitializePoints(const LabelImageType * overlay)
{
  // Every nonzero label is a seed.
  return Scan(overlay, [](unsigned char v) { return v != 0; });
}

bool
GetColorFromSeed(unsigned int label, double rgb[3])
{
  // For label 0 or any label above 31, rgb is left untouched and false is returned.
  if (label < 1 || label > 31)
  {
    return false;
  }
  const Colour & c = SeedColours[label - 1];
  rgb[0] = c.r;
  rgb[1] = c.g;
  rgb[2] = c.b;
  return true;
}

std::string
GetFiberName(unsigned int index)
{
  // An index out of range gives an empty string, not an error.
  return (index >= 1 && index <= 31) ? std::string(TractNames[index - 1]) : std::string();
}

std::string
StreamlineName(int identifier, const std::string & tensorVolumeName)
{
  // StreamlineName(3, "dti") gives "Streamline 3 dti".
  return "Streamline " + std::to_string(identifier) + " " + tensorVolumeName;
}

// Point coordinates are stored as floats. The scalar array exists only with withScalars, and then
// it holds one value per point, parallel to the point list.
FiberBundleBuilder::FiberBundleBuilder(bool withScalars)
    : m_Points(vtkSmartPointer<vtkPoints>::New())
    , m_Lines(vtkSmartPointer<vtkCellArray>::New())
    , m_Current(vtkSmartPointer<vtkIdList>::New())
{
  m_Points->SetDataTypeToFloat();
  if (withScalars)
  {
    m_Scalars = vtkSmartPointer<vtkFloatArray>::New();
    m_Scalars->SetNumberOfComponents(1);
  }
}

FiberBundleBuilder::~FiberBundleBuilder() = default;

void
FiberBundleBuilder::AddPoint(const double p[3], float scalar)
{
  // Every AddPoint makes a new point, so a position shared by two fibres is stored twice.
  const vtkIdType id = m_Points->InsertNextPoint(p);
  if (m_Scalars)
  {
    m_Scalars->InsertNextValue(scalar);
  }
  m_Current->InsertNextId(id);
}

void
FiberBundleBuilder::EndFiber()
{
  // An empty fibre gives no cell, so the output can have fewer cells than EndFiber calls.
  if (m_Current->GetNumberOfIds() > 0)
  {
    m_Lines->InsertNextCell(m_Current);
  }
  m_Current->Reset();
}

void
FiberBundleBuilder::EndFiberKeepEmpty()
{
  // Always adds a cell, even an empty one, so cell c of the output still matches cell c of the
  // input.
  m_Lines->InsertNextCell(m_Current);
  m_Current->Reset();
}

vtkIdType
FiberBundleBuilder::GetNumberOfPoints() const
{
  return m_Points->GetNumberOfPoints();
}

vtkSmartPointer<vtkPolyData>
FiberBundleBuilder::GetBundle()
{
  // The new polydata refers to the builder's own arrays, so points added afterwards also appear in
  // bundles already returned.
  auto bundle = vtkSmartPointer<vtkPolyData>::New();
  bundle->SetPoints(m_Points);
  bundle->SetLines(m_Lines);
  if (m_Scalars)
  {
    bundle->GetPointData()->SetScalars(m_Scalars);
  }
  return bundle;
}

void
GetFiberPointIds(vtkPolyData * bundle, vtkIdType cell, vtkIdType & n, const vtkIdType *& ids)
{
  // ids may point into storage that a later call reuses, so callers copy it before reading the
  // next cell.
  bundle->GetLines()->GetCellAtId(cell, n, ids);
}

bool
EnsureFiberVisitImage(LabelImageType::Pointer & visitImage, const TensorImageType * tensors)
{
  const auto region = tensors->GetLargestPossibleRegion();
  // Only the size is compared. An image of matching size is kept with its current content, and
  // false is returned.
  if (visitImage && visitImage->GetBufferedRegion().GetSize() == region.GetSize())
  {
    return false;
  }
  visitImage = LabelImageType::New();
  visitImage->SetRegions(region);
  visitImage->SetOrigin(tensors->GetOrigin());
  visitImage->SetSpacing(tensors->GetSpacing());
  // Allocate(true) fills the image with zeros; the true return tells the caller the image is new.
  visitImage->Allocate(true);
  return true;
}

void
ThrowTractographyError(const std::string & message)
{
  // Always throws, so code after a failed check in the callers never runs.
  throw itk::ExceptionObject(__FILE__, __LINE__, message, "kelvix tractography");
}

void
CheckTensorsAndOverlay(const TensorImageType * tensors, const LabelImageType * overlay)
{
  if (tensors == nullptr)
  {
    ThrowTractographyError("No tensor volume selected for tractography");
  }
  if (overlay == nullptr)
  {
    ThrowTractographyError("No label overlay: paint the regions on the slices first");
  }
  const auto ts = tensors->GetBufferedRegion().GetSize();
  const auto os = overlay->GetBufferedRegion().GetSize();
  // Only the sizes are compared. For example, 128 x 128 x 60 against 128 x 128 x 64 gives a
  // message listing both sizes, overlay first.
  if (ts != os)
  {
    std::ostringstream m;
    m << "The label overlay (" << os[0] << " x " << os[1] << " x " << os[2] << ") and the tensor volume (" << ts[0]
      << " x " << ts[1] << " x " << ts[2] << ") differ in size";
    ThrowTractographyError(m.str());
  }
}
} // namespace kelvix
