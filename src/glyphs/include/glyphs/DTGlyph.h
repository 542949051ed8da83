#ifndef glyphs_DTGlyph_h
#define glyphs_DTGlyph_h

#include <vtkPolyDataAlgorithm.h>

class vtkAlgorithmOutput;
class vtkDataSet;
class vtkInformationVector;

/**
 * @class DTGlyph
 * @brief Copies a source glyph to every input point, scaled, turned and coloured by the point's
 * diffusion tensor.
 *
 * Input port 0 is any data set whose point data carries a 9-component tensor array as its
 * active tensors (a full 3x3 matrix row by row); input port 1 holds a table of poly-data sources,
 * connection i being source i. Besides the general glyph options (scale by scalar or vector,
 * orientation by vector, source index by scalar or vector, point ids) the filter extracts the
 * tensor's eigen-system (Teem's solver, column norms or Jacobi), scales the glyph by the
 * eigenvalues, turns it into the eigenvector frame (glyph x along e1), colours it by a tensor
 * measure and can keep only the points whose measure lies in a window.
 *
 * Codes:
 * - ScaleMode: 0 scalar, 1 vector magnitude, 2 vector components, 3 sqrt of the eigenvalues,
 *   4 eigenvalues over the largest, 5 FA and mode, 6 the scale factor alone (with Scaling on).
 * - ColorMode: 0 scale, 1 colour scalars, 2 vector magnitude, 3 FA, 4 RA, 5 Cl, 6 Cp, 7 Cs,
 *   8 trace, 9-11 the eigenvalues from largest to smallest, 12 principal direction, 13 the
 *   intervoxel index; other codes the scale scalar.
 * - FilterMode (with FilterOnOff exactly 1): 0 FA, 1 RA, 2 trace, 3 Cl, 4 Cp, 5 Cs, 6 intervoxel
 *   index; a point passes when |threshold| - |margin|/2 < measure < |threshold| + |margin|/2
 *   (window clamped to [0, 1]); any other code rejects every point.
 * - ExtractionMode: 0 Teem, 1 column norms, other Jacobi.
 * - Orient: 1 eigenvector frame, 0 turn toward the point vector, other codes no turn.
 *
 * The measures come from a copy of the eigenvalues made non-negative (DTMath). The per-point loop
 * reads arrays in place, transforms the source points with one 3x3 matrix per glyph and writes
 * the cells of every glyph from the source's own connectivity, so nothing is allocated per point.
 */
class DTGlyph : public vtkPolyDataAlgorithm
{
public:
  static DTGlyph *
  New();
  vtkTypeMacro(DTGlyph, vtkPolyDataAlgorithm);
  void
  PrintSelf(ostream & os, vtkIndent indent) override;

  ///@{
  /**
   * Source table on input port 1. A negative id is refused ("Bad index ... for source."), a null
   * source too ("Cannot set NULL source."); an id below the number n of sources replaces that
   * source, id n appends one. SetSourceData with a larger id does nothing; SetSourceConnection
   * with one appends, with a warning.
   */
  void
  SetSourceData(int id, vtkPolyData * source);
  void
  SetSourceData(vtkPolyData * source)
  {
    this->SetSourceData(0, source);
  }
  void
  SetSourceConnection(int id, vtkAlgorithmOutput * algOutput);
  void
  SetSourceConnection(vtkAlgorithmOutput * algOutput)
  {
    this->SetSourceConnection(0, algOutput);
  }
  //! Source id, or null when id is outside the table or its data is not poly data.
  vtkPolyData *
  GetSource(int id = 0);
  ///@}

  vtkSetMacro(Scaling, vtkTypeBool);
  vtkBooleanMacro(Scaling, vtkTypeBool);
  vtkGetMacro(Scaling, vtkTypeBool);

  vtkSetMacro(ScaleMode, int);
  vtkGetMacro(ScaleMode, int);

  vtkSetMacro(ColorMode, int);
  vtkGetMacro(ColorMode, int);

  vtkSetMacro(FilterOnOff, vtkTypeBool);
  vtkBooleanMacro(FilterOnOff, vtkTypeBool);
  vtkGetMacro(FilterOnOff, vtkTypeBool);

  vtkSetMacro(FilterMode, int);
  vtkGetMacro(FilterMode, int);

  vtkSetMacro(FilterThresholdValue, double);
  vtkGetMacro(FilterThresholdValue, double);

  vtkSetMacro(FilterMarginValue, double);
  vtkGetMacro(FilterMarginValue, double);

  //! Tells the filter that its points come from the probe plane: only then is the intervoxel
  //! index computed.
  vtkSetMacro(FilterPlaneWidget, vtkTypeBool);
  vtkBooleanMacro(FilterPlaneWidget, vtkTypeBool);
  vtkGetMacro(FilterPlaneWidget, vtkTypeBool);

  vtkSetMacro(ScaleFactor, double);
  vtkGetMacro(ScaleFactor, double);

  //! Clamping bounds; their difference (1 when it is 0) also divides the source index value.
  vtkSetVector2Macro(Range, double);
  vtkGetVectorMacro(Range, double, 2);

  //! Stored only.
  vtkSetMacro(MaxScaleFactor, double);
  vtkGetMacro(MaxScaleFactor, double);

  vtkSetMacro(Orient, int);
  vtkGetMacro(Orient, int);

  vtkSetMacro(Clamping, vtkTypeBool);
  vtkBooleanMacro(Clamping, vtkTypeBool);
  vtkGetMacro(Clamping, vtkTypeBool);

  //! 0 the point vectors, 1 the point normals, 2 no point vector.
  vtkSetMacro(VectorMode, int);
  vtkGetMacro(VectorMode, int);

  //! 0 off, 1 source by scalar value, 2 source by vector magnitude.
  vtkSetMacro(IndexMode, int);
  vtkGetMacro(IndexMode, int);

  vtkSetMacro(GeneratePointIds, vtkTypeBool);
  vtkGetMacro(GeneratePointIds, vtkTypeBool);
  vtkBooleanMacro(GeneratePointIds, vtkTypeBool);

  vtkSetStringMacro(PointIdsName);
  vtkGetStringMacro(PointIdsName);

  //! Per-point hook through which a derived filter drops points; 1 keeps every point.
  virtual int
  IsPointVisible(vtkDataSet *, vtkIdType)
  {
    return 1;
  }

  ///@{
  /**
   * Elevation colouring: the colour of a glyph vertex p (in the source's own coordinates) is
   * multiplied by 1 + t ElevFactor / g, with t = (DiffVector . p) / |DiffVector|^2 clamped to
   * [0, 1] and g the ElevMode measure (0 FA, 1 RA, 2 trace, 3 Cl, 4 Cp, 5 Cs, 7 intervoxel index;
   * other codes give factor 1).
   */
  vtkSetMacro(elevOnOff, vtkTypeBool);
  vtkBooleanMacro(elevOnOff, vtkTypeBool);
  vtkGetMacro(elevOnOff, vtkTypeBool);
  vtkSetClampMacro(ElevFactor, double, 0.0, 1.0);
  vtkGetMacro(ElevFactor, double);
  vtkSetVector3Macro(DiffVector, double);
  vtkGetVector3Macro(DiffVector, double);
  vtkSetMacro(ElevMode, int);
  vtkGetMacro(ElevMode, int);
  //! The factor of vertex p for measure g. A zero DiffVector is reported and (0, 0, 1) used; a
  //! zero measure gives factor 1 (the division has no finite value).
  double
  GetElevationDirectionColorChangeValue(double g, const double p[3]);
  ///@}

  vtkSetMacro(ExtractionMode, int);
  vtkGetMacro(ExtractionMode, int);

protected:
  DTGlyph();
  ~DTGlyph() override;

  int
  RequestData(vtkInformation *, vtkInformationVector **, vtkInformationVector *) override;
  int
  RequestUpdateExtent(vtkInformation *, vtkInformationVector **, vtkInformationVector *) override;
  int
  FillInputPortInformation(int port, vtkInformation * info) override;

  vtkPolyData *
  GetSource(int id, vtkInformationVector * sourceInfo);

  vtkTypeBool Scaling = 1;
  int         ScaleMode = 3;
  int         ColorMode = 3;
  vtkTypeBool FilterOnOff = 0;
  int         FilterMode = 0;
  double      FilterThresholdValue = 0.5;
  double      FilterMarginValue = 0.1;
  vtkTypeBool FilterPlaneWidget = 0;
  double      ScaleFactor = 1.0;
  double      Range[2] = { 1e-10, 1.0 };
  double      MaxScaleFactor = 1.0;
  int         Orient = 1;
  vtkTypeBool Clamping = 0;
  int         VectorMode = 0;
  int         IndexMode = 0;
  vtkTypeBool GeneratePointIds = 0;
  char *      PointIdsName = nullptr;
  vtkTypeBool elevOnOff = 0;
  double      ElevFactor = 0.1;
  double      DiffVector[3] = { 0.0, 0.0, 1.0 };
  int         ElevMode = 0;
  int         ExtractionMode = 0;

private:
  DTGlyph(const DTGlyph &) = delete;
  void
  operator=(const DTGlyph &) = delete;
};

#endif
