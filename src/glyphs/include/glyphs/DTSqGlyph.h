#ifndef glyphs_DTSqGlyph_h
#define glyphs_DTSqGlyph_h

#include <vtkPolyDataAlgorithm.h>

class vtkDataSet;
class vtkInformationVector;

/**
 * @class DTSqGlyph
 * @brief Superquadric tensor glyphs: at every input point a superquadric whose roundness follows
 * the tensor's linear and planar measures, scaled, turned and coloured as DTGlyph does.
 *
 * With Cl and Cp of the point's eigenvalues (made non-negative) and gamma = Gamma:
 * - Cl > Cp: theta roundness (1 - Cp)^gamma, phi roundness (1 - Cl)^gamma, axis of symmetry x;
 * - Cl <= Cp: theta roundness (1 - Cl)^gamma, phi roundness (1 - Cp)^gamma, axis of symmetry z.
 * Theta roundness shapes the cross-section around the axis, phi roundness the profile along it,
 * and the glyph's x, y, z axes go to e1, e2, e3. A linear tensor thus gives a round-sectioned
 * rod along e1 and a planar one a round disc across e3; a spherical tensor gives a sphere.
 *
 * The superquadric is VTK's (vtkSuperquadricSource: resolutions rounded up to multiples of 8 in
 * theta and 4 in phi, toroidal flag and thickness); it is generated once per run and its points
 * and normals are reshaped per glyph from their parameters, so the loop allocates nothing.
 *
 * The options shared with DTGlyph keep its meaning and codes, with these differences: the filter
 * window and the tensor colour codes 3 to 11 read the eigenvalues as extracted (not made
 * non-negative), extraction mode 1 does not sort the column norms, ElevMode 6 is the intervoxel
 * index, and a value without its data is written as 1e-4. There is no source table and the
 * input's point attributes are not copied to the glyph vertices.
 */
class DTSqGlyph : public vtkPolyDataAlgorithm
{
public:
  static DTSqGlyph *
  New();
  vtkTypeMacro(DTSqGlyph, vtkPolyDataAlgorithm);
  void
  PrintSelf(ostream & os, vtkIndent indent) override;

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

  vtkSetMacro(FilterPlaneWidget, vtkTypeBool);
  vtkBooleanMacro(FilterPlaneWidget, vtkTypeBool);
  vtkGetMacro(FilterPlaneWidget, vtkTypeBool);

  vtkSetMacro(ScaleFactor, double);
  vtkGetMacro(ScaleFactor, double);

  vtkSetVector2Macro(Range, double);
  vtkGetVectorMacro(Range, double, 2);

  vtkSetMacro(Orient, int);
  vtkGetMacro(Orient, int);

  vtkSetMacro(Clamping, vtkTypeBool);
  vtkBooleanMacro(Clamping, vtkTypeBool);
  vtkGetMacro(Clamping, vtkTypeBool);

  vtkSetMacro(VectorMode, int);
  vtkGetMacro(VectorMode, int);

  //! Stored only: there is one glyph shape, so nothing to index.
  vtkSetMacro(IndexMode, int);
  vtkGetMacro(IndexMode, int);

  vtkSetMacro(GeneratePointIds, vtkTypeBool);
  vtkGetMacro(GeneratePointIds, vtkTypeBool);
  vtkBooleanMacro(GeneratePointIds, vtkTypeBool);

  vtkSetStringMacro(PointIdsName);
  vtkGetStringMacro(PointIdsName);

  virtual int
  IsPointVisible(vtkDataSet *, vtkIdType)
  {
    return 1;
  }

  vtkSetMacro(elevOnOff, vtkTypeBool);
  vtkBooleanMacro(elevOnOff, vtkTypeBool);
  vtkGetMacro(elevOnOff, vtkTypeBool);
  vtkSetClampMacro(ElevFactor, double, 0.0, 1.0);
  vtkGetMacro(ElevFactor, double);
  vtkSetVector3Macro(DiffVector, double);
  vtkGetVector3Macro(DiffVector, double);
  //! 0 FA, 1 RA, 2 trace, 3 Cl, 4 Cp, 5 Cs, 6 intervoxel index; other codes factor 1.
  vtkSetMacro(ElevMode, int);
  vtkGetMacro(ElevMode, int);
  double
  GetElevationDirectionColorChangeValue(double g, const double p[3]);

  //! 0 ellipsoidal, 1 toroidal.
  vtkSetMacro(SuperquadricShapeType, int);
  vtkGetMacro(SuperquadricShapeType, int);
  vtkSetClampMacro(SuperquadricToroidalThickness, double, 0.0, 1.0);
  vtkGetMacro(SuperquadricToroidalThickness, double);

  //! Exponent of the roundness.
  vtkSetMacro(Gamma, double);
  vtkGetMacro(Gamma, double);

  vtkSetMacro(ThetaResolution, int);
  vtkGetMacro(ThetaResolution, int);
  vtkSetMacro(PhiResolution, int);
  vtkGetMacro(PhiResolution, int);

  vtkSetMacro(ExtractionMode, int);
  vtkGetMacro(ExtractionMode, int);

  //! The roundness pair (theta, phi) and the axis of symmetry (0 x, 2 z) for a descending,
  //! non-negative eigenvalue triple.
  static void
  Roundness(const double eigenvalues[3], double gamma, double & theta, double & phi, int & axis);

protected:
  DTSqGlyph();
  ~DTSqGlyph() override;

  int
  RequestData(vtkInformation *, vtkInformationVector **, vtkInformationVector *) override;
  int
  RequestUpdateExtent(vtkInformation *, vtkInformationVector **, vtkInformationVector *) override;
  int
  FillInputPortInformation(int port, vtkInformation * info) override;

  vtkTypeBool Scaling = 1;
  int         ScaleMode = 0;
  int         ColorMode = 0;
  vtkTypeBool FilterOnOff = 0;
  int         FilterMode = 0;
  double      FilterThresholdValue = 0.5;
  double      FilterMarginValue = 0.1;
  vtkTypeBool FilterPlaneWidget = 0;
  double      ScaleFactor = 1.0;
  double      Range[2] = { 1e-10, 1.0 };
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
  int         SuperquadricShapeType = 0;
  double      SuperquadricToroidalThickness = 0.3333;
  double      Gamma = 1.0;
  int         ThetaResolution = 5;
  int         PhiResolution = 5;
  int         ExtractionMode = 0;

private:
  DTSqGlyph(const DTSqGlyph &) = delete;
  void
  operator=(const DTSqGlyph &) = delete;
};

#endif
