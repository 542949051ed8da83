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

//! Prints the negative scale components of point i, as the glyphs always reported them.
inline void
NegativeScaleWarnings(vtkIdType i, const double s[3])
{
  static const char * formats[3] = { "%i WARNING scalex:%f NEG\n", "%i WARNING scaley:%f NEG\n",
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

template <class Kind>
void
TensorGlyphFilter::WriteGlyphs(Kind & kind, const glyphs_detail::GlyphInputs & in, bool checkVisibility)
{
  using namespace glyphs_detail;
  vtkPointData *  outPD = in.outPD;
  vtkDataArray *  inTensors = in.tensors;
  vtkDataArray *  pointVectors = in.pointVectors;
  const vtkIdType numPts = in.numberOfPoints;
  const vtkIdType maxOutPts = numPts * kind.MaxPoints();

  vtkNew<vtkPoints> newPts;
  newPts->SetDataTypeToFloat();
  newPts->SetNumberOfPoints(maxOutPts);
  float * outPoints = static_cast<vtkFloatArray *>(newPts->GetData())->GetPointer(0);

  CellWriter cellWriter;
  for (int k = 0; k < 4; ++k)
  {
    if (kind.CellRoom(k) > 0)
    {
      cellWriter.Reserve(k, numPts * kind.CellRoom(k), numPts * kind.IdRoom(k));
    }
  }

  vtkIdType * outIds = nullptr;
  if (this->GeneratePointIds)
  {
    vtkNew<vtkIdTypeArray> pointIds;
    pointIds->SetName(this->PointIdsName);
    pointIds->SetNumberOfValues(maxOutPts);
    outPD->AddArray(pointIds);
    outIds = pointIds->GetPointer(0);
  }
  kind.AddArrays(outPD, maxOutPts);

  PointReader points(in.input);
  TupleReader scaleScalars(in.scaleScalars);
  TupleReader vectors(pointVectors);
  TupleReader tensors(inTensors);

  const bool                    copyColourScalars = (this->ColorMode == 1 && in.colourScalars != nullptr);
  vtkSmartPointer<vtkDataArray> newScalars;
  if (copyColourScalars)
  {
    newScalars = vtk::TakeSmartPointer(in.colourScalars->NewInstance());
    newScalars->SetNumberOfComponents(in.colourScalars->GetNumberOfComponents());
    newScalars->SetName(in.colourScalars->GetName());
  }
  else
  {
    newScalars = vtkSmartPointer<vtkFloatArray>::New();
    if (this->ColorMode == 0 && in.scaleScalars != nullptr)
    {
      newScalars->SetName(this->ScaleMode == 0 ? in.scaleScalars->GetName() : "GlyphColorByScale");
    }
    else if (this->ColorMode == 2 && pointVectors != nullptr)
    {
      newScalars->SetName("GlyphColorByVectorMagnitude");
    }
    else
    {
      newScalars->SetName("GlyphColorByElse");
    }
  }
  newScalars->SetNumberOfTuples(maxOutPts);
  float * colour = copyColourScalars ? nullptr : static_cast<vtkFloatArray *>(newScalars.Get())->GetPointer(0);
  std::vector<TupleCopier> colourCopy;
  if (copyColourScalars)
  {
    colourCopy.emplace_back(in.colourScalars, newScalars);
  }

  vtkSmartPointer<vtkFloatArray> glyphVectors;
  float *                        outVectors = nullptr;
  if (pointVectors != nullptr)
  {
    glyphVectors = vtkSmartPointer<vtkFloatArray>::New();
    glyphVectors->SetNumberOfComponents(3);
    glyphVectors->SetName("GlyphVector");
    glyphVectors->SetNumberOfTuples(maxOutPts);
    outVectors = glyphVectors->GetPointer(0);
  }
  vtkSmartPointer<vtkFloatArray> newNormals;
  float *                        outNormals = nullptr;
  if (kind.HasNormals())
  {
    newNormals = vtkSmartPointer<vtkFloatArray>::New();
    newNormals->SetNumberOfComponents(3);
    newNormals->SetName("Normals");
    newNormals->SetNumberOfTuples(maxOutPts);
    outNormals = newNormals->GetPointer(0);
  }

  std::vector<double> intervoxel;
  if (inTensors != nullptr &&
      (this->ColorMode == 13 || this->ElevMode == Kind::IntervoxelElevMode || this->FilterMode == 6))
  {
    if (this->FilterPlaneWidget == 1)
    {
      std::cout << "Intervoxel calculations started - en pruebas" << std::endl;
      IntervoxelIndex(tensors, numPts, Kind::IntervoxelPoints, Kind::IntervoxelBack, Kind::IntervoxelAhead,
                      intervoxel);
      std::cout << "Intervoxel calculations ended - en pruebas" << std::endl;
    }
    else
    {
      std::cout << "\nError - The intervoxel Index can only be calculated if the PlaneWidgetFilter is activated"
                << std::endl;
    }
  }
  auto intervoxelAt = [&intervoxel](vtkIdType i) {
    return intervoxel.empty() ? 0.0 : intervoxel[static_cast<size_t>(i)];
  };

  // Settings read once.
  const bool   filterOn = (inTensors != nullptr && this->FilterOnOff == 1);
  const FilterWindow window(this->FilterThresholdValue, this->FilterMarginValue);
  const bool   scaling = (this->Scaling != 0);
  const bool   clamping = (this->Clamping != 0);
  const int    colorMode = this->ColorMode;
  const int    scaleMode = this->ScaleMode;
  // Elevation colouring needs a measure: an invariant code 0 to 5 or the intervoxel index.
  const bool elevation = (this->elevOnOff == 1 && inTensors != nullptr &&
                          ((this->ElevMode >= 0 && this->ElevMode <= 5) || this->ElevMode == Kind::IntervoxelElevMode));
  const unsigned char * ghostFlags = in.ghosts ? in.ghosts->GetPointer(0) : nullptr;
  const std::vector<double> noPositions;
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

  vtkIdType   o = 0; // output points written so far
  double      t9[9];
  EigenSystem eigen;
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

    const double s = scaleScalars.Valid() ? scaleScalars.Component(i, 0) : 0.0;
    double       v[3] = { 0.0, 0.0, 0.0 };
    double       vMag = 0.0;
    if (pointVectors != nullptr)
    {
      vectors.Tuple(i, v, 3);
      vMag = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    }
    if (!kind.Select(i, s, vMag))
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
    kind.Shape(inTensors ? &eigen : nullptr);
    const vtkIdType numSourcePts = kind.NumberOfPoints();

    cellWriter.Append(kind.Cells(), o);

    double scale[3];
    ScaleTriple(scaleMode, scaleScalars.Valid(), s, pointVectors ? v : nullptr, vMag, inTensors ? &eigen : nullptr,
                scale);
    if (scaling)
    {
      ApplyScaleFactor(scaleMode, this->ScaleFactor, clamping, this->Range, scale);
    }

    // Orientation.
    double turn[3][3];
    bool   turned = false;
    if (inTensors != nullptr && this->Orient == 1)
    {
      NegativeScaleWarnings(i, scale);
      EigenFrameTurn(eigen.vectors, scale, turn);
      turned = true;
    }
    else if (pointVectors != nullptr && this->Orient != 1)
    {
      for (vtkIdType j = 0; j < numSourcePts; ++j)
      {
        float * out = outVectors + 3 * (o + j);
        out[0] = static_cast<float>(v[0]);
        out[1] = static_cast<float>(v[1]);
        out[2] = static_cast<float>(v[2]);
      }
      // Code 0 orients by the vector; the other codes (2 "Orient Off") leave the glyph as it is.
      turned = (this->Orient == 0 && VectorTurn(v, turn));
    }
    if (outVectors != nullptr && this->Orient == 1)
    {
      std::fill(outVectors + 3 * o, outVectors + 3 * (o + numSourcePts), 0.0f);
    }

    // Colour.
    if (copyColourScalars)
    {
      colourCopy[0].Replicate(i, o, numSourcePts);
    }
    else
    {
      ColourInputs values;
      values.hasScalar = scaleScalars.Valid();
      values.s = s;
      values.scaleX = scale[0];
      values.hasVector = (pointVectors != nullptr);
      values.vMag = vMag;
      values.eigen = inTensors ? &eigen : nullptr;
      values.intervoxel = intervoxelAt(i);
      bool         elevate = false;
      const double value = ColourValue(colorMode, values, Kind::NoData, !Kind::AsExtracted, elevate);
      double       g = 0.0;
      const bool   elevated = elevate && elevation;
      if (elevated)
      {
        bool known = true;
        g = (this->ElevMode == Kind::IntervoxelElevMode) ? values.intervoxel
                                                         : Invariant(this->ElevMode, eigen.corrected, known);
      }
      WriteColour(colour + o, numSourcePts, value, elevated,
                  elevated ? kind.ElevationPositions(this->DiffVector) : noPositions, this->ElevFactor, g);
    }

    // Geometry: scaled, turned, translated.
    GlyphTransform transform;
    transform.Set(turned ? turn : nullptr, scale, scaling);
    double x[3];
    points.Get(i, x);
    const double * sp = kind.Points();
    float *        op = outPoints + 3 * o;
    for (vtkIdType j = 0; j < numSourcePts; ++j)
    {
      transform.Point(sp + 3 * j, x, op + 3 * j);
    }
    if (outNormals != nullptr)
    {
      const double * sn = kind.Normals();
      float *        on = outNormals + 3 * o;
      for (vtkIdType j = 0; j < numSourcePts; ++j)
      {
        transform.Normal(sn + 3 * j, on + 3 * j);
      }
    }

    kind.CopyAttributes(i, o, numSourcePts);
    if (outIds != nullptr)
    {
      std::fill(outIds + o, outIds + o + numSourcePts, i);
    }
    o += numSourcePts;
  }

  // Finishing: every array is cut to the points written.
  vtkPolyData * output = in.output;
  newPts->SetNumberOfPoints(o);
  output->SetPoints(newPts);
  cellWriter.Finish(output);
  for (int a = 0; a < outPD->GetNumberOfArrays(); ++a)
  {
    outPD->GetAbstractArray(a)->SetNumberOfTuples(o);
  }
  newScalars->SetNumberOfTuples(o);
  const int colourIndex = outPD->AddArray(newScalars);
  outPD->SetActiveAttribute(colourIndex, vtkDataSetAttributes::SCALARS);
  if (glyphVectors)
  {
    glyphVectors->SetNumberOfTuples(o);
    outPD->SetVectors(glyphVectors);
  }
  if (newNormals)
  {
    newNormals->SetNumberOfTuples(o);
    outPD->SetNormals(newNormals);
  }
  kind.Finish(outPD, o);
  if (inTensors != nullptr)
  {
    outPD->SetTensors(inTensors);
  }
  output->Squeeze();
}

#endif
