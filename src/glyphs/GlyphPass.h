#ifndef glyphs_GlyphPass_h
#define glyphs_GlyphPass_h

// The per-point pass of the tensor glyph filters, written once for both. What differs between
// them comes from the `Kind` argument, a plain class each filter defines in its own source file:
//
//   static constexpr bool      AsExtracted;        // window and colour read the eigenvalues as
//                                                  // extracted (column norms left unsorted)
//   static constexpr double    NoData;             // colour value where its data is missing
//   static constexpr int       IntervoxelElevMode; // ElevMode code of the intervoxel index
//   static constexpr vtkIdType IntervoxelPoints, IntervoxelBack, IntervoxelAhead;
//   vtkIdType MaxPoints(), CellRoom(k), IdRoom(k); bool HasNormals();
//   void AddArrays(outPD, maxOutPts);       // arrays the output carries besides the common ones
//   bool Select(i, s, vMag);                // false drops the point (no geometry for it)
//   void Shape(eigen);                      // the point's geometry, eigen null without tensors
//   vtkIdType NumberOfPoints(); const CellTopology & Cells(); const double * Points(), * Normals();
//   void PrepareElevation(d);               // once per run, with elevation colouring on
//   const std::vector<double> & ElevationPositions(d);  // t of the current geometry's vertices
//   void CopyAttributes(i, o, n);           // the kind's own arrays for one glyph
//   void Finish(outPD, o);                  // the kind's own arrays cut to o points
//
// All of it is resolved at compile time: the loop makes no virtual call per point but the
// IsPointVisible hook, which it calls only for a derived filter.

#include "glyphs/TensorGlyphFilter.h"

#include "GlyphKernel.h"

#include <vtkFloatArray.h>
#include <vtkIdTypeArray.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkUnsignedCharArray.h>

#include <cstdio>
#include <iostream>
#include <vector>

namespace glyphs_detail
{
//! The arrays of one run's input, as ReadInputs finds them.
struct GlyphInputs
{
  vtkDataSet *           input = nullptr;
  vtkPolyData *          output = nullptr;
  vtkPointData *         pd = nullptr;
  vtkPointData *         outPD = nullptr;
  vtkDataArray *         scaleScalars = nullptr;
  vtkDataArray *         vectors = nullptr;
  vtkDataArray *         normals = nullptr;
  vtkDataArray *         colourScalars = nullptr; // the scale scalars when there are none of its own
  vtkDataArray *         tensors = nullptr;       // 9-component tensors, or null
  vtkDataArray *         pointVectors = nullptr;  // the vectors or normals VectorMode picks, or null
  vtkUnsignedCharArray * ghosts = nullptr;
  vtkIdType              numberOfPoints = 0;
};

//! The arrays one run writes: made before the per-point pass, cut to the points written after it.
struct GlyphOutputs
{
  vtkNew<vtkPoints>              points;
  float *                        outPoints = nullptr;
  CellWriter                     cells;
  vtkIdType *                    ids = nullptr; // input point ids, when asked for
  bool                           copyColourScalars = false;
  vtkSmartPointer<vtkDataArray>  scalars;
  float *                        colour = nullptr; // null when the input's colour scalars are copied
  std::vector<TupleCopier>       colourCopy;
  vtkSmartPointer<vtkFloatArray> vectors;
  float *                        outVectors = nullptr;
  vtkSmartPointer<vtkFloatArray> normals;
  float *                        outNormals = nullptr;
};

//! What the pass knows of the current point when it colours its glyph.
struct GlyphPoint
{
  vtkIdType           i = 0;
  bool                hasScalar = false;
  double              s = 0.0; // scale scalar
  bool                hasVector = false;
  double              v[3] = { 0.0, 0.0, 0.0 };
  double              vMag = 0.0;
  double              scale[3] = { 0.0, 0.0, 0.0 };
  const EigenSystem * eigen = nullptr; // null without tensors
  double              intervoxel = 0.0;
};

//! Prints the negative scale components of point i, as the glyphs always reported them.
inline void
NegativeScaleWarnings(vtkIdType i, const double s[3])
{
  static const char * formats[3] = { "%i WARNING scalex:%f NEG\n",
                                     "%i WARNING scaley:%f NEG\n",
                                     "%i WARNING scalez:%f NEG\n" };
  for (int k = 0; k < 3; ++k)
  {
    if (s[k] < 0.0)
    {
      std::printf(formats[k], static_cast<int>(i), s[k]);
    }
  }
}
} // namespace glyphs_detail

template<class Kind>
void
TensorGlyphFilter::MakeGlyphOutputs(Kind &                             kind,
                                    const glyphs_detail::GlyphInputs & in,
                                    glyphs_detail::GlyphOutputs &      out)
{
  using namespace glyphs_detail;
  vtkPointData *  outPD = in.outPD;
  const vtkIdType numPts = in.numberOfPoints;
  const vtkIdType maxOutPts = numPts * kind.MaxPoints();

  out.points->SetDataTypeToFloat();
  out.points->SetNumberOfPoints(maxOutPts);
  out.outPoints = static_cast<vtkFloatArray *>(out.points->GetData())->GetPointer(0);

  for (int k = 0; k < 4; ++k)
  {
    if (kind.CellRoom(k) > 0)
    {
      out.cells.Reserve(k, numPts * kind.CellRoom(k), numPts * kind.IdRoom(k));
    }
  }

  if (this->GeneratePointIds)
  {
    vtkNew<vtkIdTypeArray> pointIds;
    pointIds->SetName(this->PointIdsName);
    pointIds->SetNumberOfValues(maxOutPts);
    outPD->AddArray(pointIds);
    out.ids = pointIds->GetPointer(0);
  }
  kind.AddArrays(outPD, maxOutPts);

  out.copyColourScalars = (this->ColorMode == 1 && in.colourScalars != nullptr);
  if (out.copyColourScalars)
  {
    out.scalars = vtk::TakeSmartPointer(in.colourScalars->NewInstance());
    out.scalars->SetNumberOfComponents(in.colourScalars->GetNumberOfComponents());
    out.scalars->SetName(in.colourScalars->GetName());
  }
  else
  {
    out.scalars = vtkSmartPointer<vtkFloatArray>::New();
    if (this->ColorMode == 0 && in.scaleScalars != nullptr)
    {
      out.scalars->SetName(this->ScaleMode == 0 ? in.scaleScalars->GetName() : "GlyphColorByScale");
    }
    else if (this->ColorMode == 2 && in.pointVectors != nullptr)
    {
      out.scalars->SetName("GlyphColorByVectorMagnitude");
    }
    else
    {
      out.scalars->SetName("GlyphColorByElse");
    }
  }
  out.scalars->SetNumberOfTuples(maxOutPts);
  out.colour = out.copyColourScalars ? nullptr : static_cast<vtkFloatArray *>(out.scalars.Get())->GetPointer(0);
  if (out.copyColourScalars)
  {
    out.colourCopy.emplace_back(in.colourScalars, out.scalars);
  }

  if (in.pointVectors != nullptr)
  {
    out.vectors = vtkSmartPointer<vtkFloatArray>::New();
    out.vectors->SetNumberOfComponents(3);
    out.vectors->SetName("GlyphVector");
    out.vectors->SetNumberOfTuples(maxOutPts);
    out.outVectors = out.vectors->GetPointer(0);
  }
  if (kind.HasNormals())
  {
    out.normals = vtkSmartPointer<vtkFloatArray>::New();
    out.normals->SetNumberOfComponents(3);
    out.normals->SetName("Normals");
    out.normals->SetNumberOfTuples(maxOutPts);
    out.outNormals = out.normals->GetPointer(0);
  }
}

template<class Kind>
void
TensorGlyphFilter::ComputeIntervoxelIfAsked(const glyphs_detail::TupleReader & tensors,
                                            const glyphs_detail::GlyphInputs & in,
                                            std::vector<double> &              intervoxel)
{
  if (in.tensors != nullptr &&
      (this->ColorMode == 13 || this->ElevMode == Kind::IntervoxelElevMode || this->FilterMode == 6))
  {
    if (this->FilterPlaneWidget == 1)
    {
      std::cout << "Intervoxel calculations started - en pruebas" << std::endl;
      glyphs_detail::IntervoxelIndex(
        tensors, in.numberOfPoints, Kind::IntervoxelPoints, Kind::IntervoxelBack, Kind::IntervoxelAhead, intervoxel);
      std::cout << "Intervoxel calculations ended - en pruebas" << std::endl;
    }
    else
    {
      std::cout << "\nError - The intervoxel Index can only be calculated if the PlaneWidgetFilter is activated"
                << std::endl;
    }
  }
}

template<class Kind>
void
TensorGlyphFilter::WriteGlyphColour(Kind &                            kind,
                                    glyphs_detail::GlyphOutputs &     out,
                                    const glyphs_detail::GlyphPoint & g,
                                    bool                              elevation,
                                    vtkIdType                         o,
                                    vtkIdType                         numSourcePts)
{
  using namespace glyphs_detail;
  if (out.copyColourScalars)
  {
    out.colourCopy[0].Replicate(g.i, o, numSourcePts);
    return;
  }
  static const std::vector<double> noPositions;
  ColourInputs                     values;
  values.hasScalar = g.hasScalar;
  values.s = g.s;
  values.scaleX = g.scale[0];
  values.hasVector = g.hasVector;
  values.vMag = g.vMag;
  values.eigen = g.eigen;
  values.intervoxel = g.intervoxel;
  bool         elevate = false;
  const double value = ColourValue(this->ColorMode, values, Kind::NoData, !Kind::AsExtracted, elevate);
  double       level = 0.0;
  const bool   elevated = elevate && elevation;
  if (elevated)
  {
    bool known = true;
    level = (this->ElevMode == Kind::IntervoxelElevMode) ? values.intervoxel
                                                         : Invariant(this->ElevMode, g.eigen->corrected, known);
  }
  WriteColour(out.colour + o,
              numSourcePts,
              value,
              elevated,
              elevated ? kind.ElevationPositions(this->DiffVector) : noPositions,
              this->ElevFactor,
              level);
}

template<class Kind>
vtkIdType
TensorGlyphFilter::EmitGlyph(Kind &                        kind,
                             glyphs_detail::GlyphOutputs & out,
                             glyphs_detail::GlyphPoint &   g,
                             const double                  x[3],
                             bool                          elevation,
                             vtkIdType                     o)
{
  using namespace glyphs_detail;
  const bool     scaling = (this->Scaling != 0);
  const double * v = g.v;
  const bool     hasTensors = (g.eigen != nullptr);
  kind.Shape(g.eigen);
  const vtkIdType numSourcePts = kind.NumberOfPoints();

  out.cells.Append(kind.Cells(), o);

  double * scale = g.scale;
  ScaleTriple(this->ScaleMode, g.hasScalar, g.s, g.hasVector ? v : nullptr, g.vMag, g.eigen, scale);
  if (scaling)
  {
    ApplyScaleFactor(this->ScaleMode, this->ScaleFactor, this->Clamping != 0, this->Range, scale);
  }

  // Orientation.
  double turn[3][3];
  bool   turned = false;
  if (hasTensors && this->Orient == 1)
  {
    NegativeScaleWarnings(g.i, scale);
    EigenFrameTurn(g.eigen->vectors, scale, turn);
    turned = true;
  }
  else if (g.hasVector && this->Orient != 1)
  {
    for (vtkIdType j = 0; j < numSourcePts; ++j)
    {
      float * outVector = out.outVectors + 3 * (o + j);
      outVector[0] = static_cast<float>(v[0]);
      outVector[1] = static_cast<float>(v[1]);
      outVector[2] = static_cast<float>(v[2]);
    }
    // Code 0 orients by the vector; the other codes (2 "Orient Off") leave the glyph as it is.
    turned = (this->Orient == 0 && VectorTurn(v, turn));
  }
  if (out.outVectors != nullptr && this->Orient == 1)
  {
    std::fill(out.outVectors + 3 * o, out.outVectors + 3 * (o + numSourcePts), 0.0f);
  }

  WriteGlyphColour(kind, out, g, elevation, o, numSourcePts);

  // Geometry: scaled, turned, translated.
  GlyphTransform transform;
  transform.Set(turned ? turn : nullptr, scale, scaling);
  const double * sp = kind.Points();
  float *        op = out.outPoints + 3 * o;
  for (vtkIdType j = 0; j < numSourcePts; ++j)
  {
    transform.Point(sp + 3 * j, x, op + 3 * j);
  }
  if (out.outNormals != nullptr)
  {
    const double * sn = kind.Normals();
    float *        on = out.outNormals + 3 * o;
    for (vtkIdType j = 0; j < numSourcePts; ++j)
    {
      transform.Normal(sn + 3 * j, on + 3 * j);
    }
  }

  kind.CopyAttributes(g.i, o, numSourcePts);
  if (out.ids != nullptr)
  {
    std::fill(out.ids + o, out.ids + o + numSourcePts, g.i);
  }
  return numSourcePts;
}

template<class Kind>
bool
TensorGlyphFilter::PrepareElevationIfAsked(Kind & kind, const glyphs_detail::GlyphInputs & in)
{
  // Elevation colouring needs a measure: an invariant code 0 to 5 or the intervoxel index.
  const bool elevation = (this->elevOnOff == 1 && in.tensors != nullptr &&
                          ((this->ElevMode >= 0 && this->ElevMode <= 5) || this->ElevMode == Kind::IntervoxelElevMode));
  if (elevation)
  {
    kind.PrepareElevation(this->DiffVector);
    const double * d = this->DiffVector;
    if (!(d[0] * d[0] + d[1] * d[1] + d[2] * d[2] > 0.0))
    {
      // Said once per run rather than at every vertex: the direction is the same for all.
      vtkErrorMacro("Bad vector, using (0,0,1).");
    }
  }
  return elevation;
}

template<class Kind>
void
TensorGlyphFilter::FinishGlyphOutputs(Kind &                             kind,
                                      const glyphs_detail::GlyphInputs & in,
                                      glyphs_detail::GlyphOutputs &      out,
                                      vtkIdType                          written)
{
  vtkPolyData *  output = in.output;
  vtkPointData * outPD = in.outPD;
  out.points->SetNumberOfPoints(written);
  output->SetPoints(out.points);
  out.cells.Finish(output);
  for (int a = 0; a < outPD->GetNumberOfArrays(); ++a)
  {
    outPD->GetAbstractArray(a)->SetNumberOfTuples(written);
  }
  out.scalars->SetNumberOfTuples(written);
  const int colourIndex = outPD->AddArray(out.scalars);
  outPD->SetActiveAttribute(colourIndex, vtkDataSetAttributes::SCALARS);
  if (out.vectors)
  {
    out.vectors->SetNumberOfTuples(written);
    outPD->SetVectors(out.vectors);
  }
  if (out.normals)
  {
    out.normals->SetNumberOfTuples(written);
    outPD->SetNormals(out.normals);
  }
  kind.Finish(outPD, written);
  if (in.tensors != nullptr)
  {
    outPD->SetTensors(in.tensors);
  }
  output->Squeeze();
}

template<class Kind>
void
TensorGlyphFilter::WriteGlyphs(Kind & kind, const glyphs_detail::GlyphInputs & in, bool checkVisibility)
{
  using namespace glyphs_detail;
  vtkDataArray *  inTensors = in.tensors;
  vtkDataArray *  pointVectors = in.pointVectors;
  const vtkIdType numPts = in.numberOfPoints;

  GlyphOutputs out;
  MakeGlyphOutputs(kind, in, out);

  PointReader points(in.input);
  TupleReader scaleScalars(in.scaleScalars);
  TupleReader vectors(pointVectors);
  TupleReader tensors(inTensors);

  std::vector<double> intervoxel;
  ComputeIntervoxelIfAsked<Kind>(tensors, in, intervoxel);
  auto intervoxelAt = [&intervoxel](vtkIdType i) {
    return intervoxel.empty() ? 0.0 : intervoxel[static_cast<size_t>(i)];
  };

  // Settings read once.
  const bool            filterOn = (inTensors != nullptr && this->FilterOnOff == 1);
  const FilterWindow    window(this->FilterThresholdValue, this->FilterMarginValue);
  const bool            elevation = PrepareElevationIfAsked(kind, in);
  const unsigned char * ghostFlags = in.ghosts ? in.ghosts->GetPointer(0) : nullptr;

  vtkIdType   o = 0; // output points written so far
  double      t9[9];
  EigenSystem eigen;
  GlyphPoint  g;
  g.hasScalar = scaleScalars.Valid();
  g.hasVector = (pointVectors != nullptr);
  g.eigen = inTensors ? &eigen : nullptr;
  for (vtkIdType i = 0; i < numPts; ++i)
  {
    if (i % 10000 == 0)
    {
      this->UpdateProgress(static_cast<double>(i) / numPts);
      if (this->GetAbortExecute())
      {
        break;
      }
    }

    if (inTensors != nullptr)
    {
      tensors.Tuple(i, t9, 9);
      ExtractEigenSystem(this->ExtractionMode, !Kind::AsExtracted, t9, eigen);
    }
    const double * measures = Kind::AsExtracted ? eigen.values : eigen.corrected;
    if (filterOn)
    {
      bool         known = (this->FilterMode == 6);
      const double measure = known ? intervoxelAt(i) : Invariant(this->FilterMode, measures, known);
      if (!known || !window.Passes(measure))
      {
        continue;
      }
    }

    g.i = i;
    g.s = scaleScalars.Valid() ? scaleScalars.Component(i, 0) : 0.0;
    double * v = g.v;
    v[0] = v[1] = v[2] = 0.0;
    g.vMag = 0.0;
    if (pointVectors != nullptr)
    {
      vectors.Tuple(i, v, 3);
      g.vMag = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    }
    if (!kind.Select(i, g.s, g.vMag))
    {
      continue;
    }
    if (ghostFlags != nullptr && (ghostFlags[i] & vtkDataSetAttributes::HIDDENPOINT))
    {
      continue;
    }
    if (checkVisibility && !this->IsPointVisible(in.input, i))
    {
      continue;
    }
    g.intervoxel = intervoxelAt(i);
    double x[3];
    points.Get(i, x);
    o += EmitGlyph(kind, out, g, x, elevation, o);
  }

  // Finishing: every array is cut to the points written.
  FinishGlyphOutputs(kind, in, out, o);
}

#endif
