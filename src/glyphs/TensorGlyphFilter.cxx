/*
 * Holds the part of the two tensor glyph filters that does not depend on the glyph's geometry: the
 * port setup, the update request, the reading of the input arrays into a GlyphInputs record, the
 * elevation colour factor and the options block of PrintSelf. The constructor binds processed
 * arrays 0 to 3 to the active point scalars, vectors, normals and scalars. ReadInputs fetches them
 * in that same order. RequestUpdateExtent makes the data-set port follow the output's piece while
 * the source port always receives the whole data set. PrintOptions turns the stored codes into
 * text through the name tables below.
 */
#include "glyphs/TensorGlyphFilter.h"

#include "GlyphPass.h"

#include <vtkDataSet.h>
#include <vtkInformation.h>
#include <vtkInformationVector.h>
#include <vtkStreamingDemandDrivenPipeline.h>

#include <algorithm>

namespace
{
// Only codes 0 and 1 have their own names; any other code prints as the Jacobi method.
const char *
ExtractionModeName(int mode)
{
  switch (mode)
  {
    case 0:
      return "Eigenvectors/values calculated by Teem Library method";
    case 1:
      return "Eigenvectors/values calculated by norm";
    default:
      return "Eigenvectors/values calculated by Jacobi method";
  }
}

// Code 2 and any unknown code print as "Orient Off".
const char *
OrientName(int mode)
{
  switch (mode)
  {
    case 0:
      return "Orient By Vector Data";
    case 1:
      return "Orient By Eigenvector";
    default:
      return "Orient Off";
  }
}

const char *
VectorModeName(int mode)
{
  switch (mode)
  {
    case 0:
      return "Use Vector";
    case 1:
      return "Use Normal";
    default:
      return "Vector Rotation Off";
  }
}

// Code 0 and any code other than 1 or 2 print as indexing off.
const char *
IndexModeName(int mode)
{
  switch (mode)
  {
    case 1:
      return "Index by scalar value";
    case 2:
      return "Index by vector value";
    default:
      return "Indexing off";
  }
}

//! Scale mode 5 is named by each filter; the others read the same in both.
const char *
ScaleModeName(int mode, const char * mode5)
{
  switch (mode)
  {
    case 0:
      return "Scale By Scalar";
    case 1:
      return "Scale By Vector";
    case 2:
      return "Scale By Vector Components";
    case 3:
      return "Scale By Tensor Data - Square Root Eigenvalue";
    case 4:
      return "Scale By Tensor Data - Laidlaw normalization";
    case 5:
      return mode5;
    default:
      return "Data Scaling Off";
  }
}
} // namespace

TensorGlyphFilter::TensorGlyphFilter()
{
  // Port 0 takes the data set to glyph and port 1 takes the source table.
  this->SetNumberOfInputPorts(2);
  this->SetPointIdsName("InputPointIds");
  // Scale scalars, vectors, normals and colour scalars: the active point attributes.
  this->SetInputArrayToProcess(0, 0, 0, vtkDataObject::FIELD_ASSOCIATION_POINTS, vtkDataSetAttributes::SCALARS);
  this->SetInputArrayToProcess(1, 0, 0, vtkDataObject::FIELD_ASSOCIATION_POINTS, vtkDataSetAttributes::VECTORS);
  this->SetInputArrayToProcess(2, 0, 0, vtkDataObject::FIELD_ASSOCIATION_POINTS, vtkDataSetAttributes::NORMALS);
  this->SetInputArrayToProcess(3, 0, 0, vtkDataObject::FIELD_ASSOCIATION_POINTS, vtkDataSetAttributes::SCALARS);
}

// Passing null to the string setter frees the copy that the macro made and leaves the pointer
// null.
TensorGlyphFilter::~TensorGlyphFilter() { this->SetPointIdsName(nullptr); }

double
TensorGlyphFilter::GetElevationDirectionColorChangeValue(double g, const double p[3])
{
  const double * d = this->DiffVector;
  // The squared length makes t the projection of p on DiffVector in units of its length: d = (0,
  // 0, 2) and p = (0, 0, 1) give 2 / 4 = 0.5.
  const double   norm2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
  double         t = 0.0;
  if (norm2 > 0.0)
  {
    t = (d[0] * p[0] + d[1] * p[1] + d[2] * p[2]) / norm2;
  }
  else
  {
    vtkErrorMacro("Bad vector, using (0,0,1).");
    // With a zero DiffVector, the projection on (0, 0, 1) is just the z coordinate.
    t = p[2];
  }
  t = std::min(1.0, std::max(0.0, t));
  // With t = 0.5, ElevFactor 0.1 and g = 0.5, the factor is 1 + 0.05 / 0.5 = 1.1. A vertex with t
  // = 0 keeps factor 1.
  return (g != 0.0) ? 1.0 + t * this->ElevFactor / g : 1.0;
}

int
TensorGlyphFilter::FillInputPortInformation(int port, vtkInformation * info)
{
  if (port == 0)
  {
    info->Set(vtkAlgorithm::INPUT_REQUIRED_DATA_TYPE(), "vtkDataSet");
    return 1;
  }
  if (port == 1)
  {
    // Connection i on this port is source i. With no connection at all, the filter still runs.
    info->Set(vtkAlgorithm::INPUT_IS_REPEATABLE(), 1);
    info->Set(vtkAlgorithm::INPUT_IS_OPTIONAL(), 1);
    info->Set(vtkAlgorithm::INPUT_REQUIRED_DATA_TYPE(), "vtkPolyData");
    return 1;
  }
  return 0;
}

int
TensorGlyphFilter::RequestUpdateExtent(vtkInformation *,
                                       vtkInformationVector ** inputVector,
                                       vtkInformationVector *  outputVector)
{
  vtkInformation * inInfo = inputVector[0]->GetInformationObject(0);
  vtkInformation * sourceInfo = inputVector[1]->GetInformationObject(0);
  vtkInformation * outInfo = outputVector->GetInformationObject(0);
  // A null source info means that no source is connected. A connected source is always requested
  // as piece 0 of 1 with no ghost levels, so every piece glyphs with the whole source.
  if (sourceInfo != nullptr)
  {
    sourceInfo->Set(vtkStreamingDemandDrivenPipeline::UPDATE_PIECE_NUMBER(), 0);
    sourceInfo->Set(vtkStreamingDemandDrivenPipeline::UPDATE_NUMBER_OF_PIECES(), 1);
    sourceInfo->Set(vtkStreamingDemandDrivenPipeline::UPDATE_NUMBER_OF_GHOST_LEVELS(), 0);
  }
  inInfo->Set(vtkStreamingDemandDrivenPipeline::UPDATE_PIECE_NUMBER(),
              outInfo->Get(vtkStreamingDemandDrivenPipeline::UPDATE_PIECE_NUMBER()));
  inInfo->Set(vtkStreamingDemandDrivenPipeline::UPDATE_NUMBER_OF_PIECES(),
              outInfo->Get(vtkStreamingDemandDrivenPipeline::UPDATE_NUMBER_OF_PIECES()));
  inInfo->Set(vtkStreamingDemandDrivenPipeline::UPDATE_NUMBER_OF_GHOST_LEVELS(),
              outInfo->Get(vtkStreamingDemandDrivenPipeline::UPDATE_NUMBER_OF_GHOST_LEVELS()));
  // The upstream must deliver exactly the piece that was requested, not a larger one.
  inInfo->Set(vtkStreamingDemandDrivenPipeline::EXACT_EXTENT(), 1);
  return 1;
}

bool
TensorGlyphFilter::ReadInputs(vtkInformationVector **      inputVector,
                              vtkInformationVector *       outputVector,
                              glyphs_detail::GlyphInputs & in)
{
  vtkInformation * inInfo = inputVector[0]->GetInformationObject(0);
  vtkInformation * outInfo = outputVector->GetInformationObject(0);
  in.input = vtkDataSet::SafeDownCast(inInfo->Get(vtkDataObject::DATA_OBJECT()));
  in.output = vtkPolyData::SafeDownCast(outInfo->Get(vtkDataObject::DATA_OBJECT()));
  vtkDebugMacro("Generating glyphs");

  in.pd = in.input->GetPointData();
  in.outPD = in.output->GetPointData();
  in.scaleScalars = this->GetInputArrayToProcess(0, inputVector);
  in.vectors = this->GetInputArrayToProcess(1, inputVector);
  in.normals = this->GetInputArrayToProcess(2, inputVector);
  in.colourScalars = this->GetInputArrayToProcess(3, inputVector);
  // A missing colour array falls back to the scale scalars, so colouring can never read a
  // different null array.
  if (in.colourScalars == nullptr)
  {
    in.colourScalars = in.scaleScalars;
  }
  // Only full 3x3 tensors are read; anything else counts as no tensors.
  in.tensors = in.pd->GetTensors();
  if (in.tensors != nullptr && in.tensors->GetNumberOfComponents() != 9)
  {
    in.tensors = nullptr;
  }
  // The missing tensors are reported, but the method still returns true when there are points.
  if (in.tensors == nullptr)
  {
    vtkErrorMacro("No tensor data to glyph");
  }

  // VTK 9 marks ghost points with flags in "vtkGhostType" instead of levels; a hidden point is
  // skipped, as VTK's own glyph filters do.
  in.ghosts = in.input->GetPointGhostArray();
  if (in.ghosts == nullptr)
  {
    vtkDebugMacro("No appropriate ghost levels field available.");
  }

  in.numberOfPoints = in.input->GetNumberOfPoints();
  // When there are no points, the method returns false before pointVectors is set.
  if (in.numberOfPoints < 1)
  {
    vtkDebugMacro("No points to glyph!");
    return false;
  }
  in.pointVectors = nullptr;
  // VectorMode 0 takes the vectors and 1 takes the normals. Mode 2, or a missing array, leaves
  // pointVectors null.
  if (this->VectorMode == 0 && in.vectors != nullptr)
  {
    in.pointVectors = in.vectors;
  }
  else if (this->VectorMode == 1 && in.normals != nullptr)
  {
    in.pointVectors = in.normals;
  }
  return true;
}

void
TensorGlyphFilter::PrintPointIds(ostream & os, vtkIndent indent)
{
  os << indent << "Generate Point Ids " << (this->GeneratePointIds ? "On\n" : "Off\n");
  os << indent << "PointIdsName: " << (this->PointIdsName ? this->PointIdsName : "(none)") << "\n";
}

void
TensorGlyphFilter::PrintOptions(ostream &    os,
                                vtkIndent    indent,
                                const char * scaleMode5,
                                const char * colorMode,
                                const char * elevMode,
                                const char * filterMode)
{
  os << indent << "Scaling: " << (this->Scaling ? "On\n" : "Off\n");
  os << indent << "Scale Mode: " << ScaleModeName(this->ScaleMode, scaleMode5) << "\n";
  os << indent << "Scale Factor: " << this->ScaleFactor << "\n";
  os << indent << "Color Mode: " << colorMode << "\n";
  os << indent << "Elevation Color Change Mode: " << elevMode << "\n";
  os << indent << "Filter Mode: " << filterMode << "\n";
  os << indent << "Extraction Mode: " << ExtractionModeName(this->ExtractionMode) << "\n";
  os << indent << "Orient Mode: " << OrientName(this->Orient) << "\n";
  // The vector mode is printed only when Orient is 0, the only mode that turns the glyph toward
  // the point vector.
  if (this->Orient == 0)
  {
    os << indent << "Vector Mode: " << VectorModeName(this->VectorMode) << "\n";
  }
  os << indent << "Index Mode: " << IndexModeName(this->IndexMode) << "\n";
}
