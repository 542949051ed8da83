#ifndef glyphs_DTSqGlyph_h
#define glyphs_DTSqGlyph_h

#include "glyphs/TensorGlyphFilter.h"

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
class DTSqGlyph : public TensorGlyphFilter
{
public:
  static DTSqGlyph *
  New();
  vtkTypeMacro(DTSqGlyph, TensorGlyphFilter);
  void
  PrintSelf(ostream & os, vtkIndent indent) override;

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

  //! The roundness pair (theta, phi) and the axis of symmetry (0 x, 2 z) for a descending,
  //! non-negative eigenvalue triple.
  static void
  Roundness(const double eigenvalues[3], double gamma, double & theta, double & phi, int & axis);

protected:
  DTSqGlyph();
  ~DTSqGlyph() override = default;

  int
  RequestData(vtkInformation *, vtkInformationVector **, vtkInformationVector *) override;

  int    SuperquadricShapeType = 0;
  double SuperquadricToroidalThickness = 0.3333;
  double Gamma = 1.0;
  int    ThetaResolution = 5;
  int    PhiResolution = 5;

private:
  DTSqGlyph(const DTSqGlyph &) = delete;
  void
  operator=(const DTSqGlyph &) = delete;
};

#endif
