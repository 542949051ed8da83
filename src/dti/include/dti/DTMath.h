#ifndef DTMath_h
#define DTMath_h

/** \class DTMath
 * \brief Tensor measures of the glyph filters: static functions on plain arrays of doubles.
 *
 * Eigenvalue triples are in descending order (l1 >= l2 >= l3). Nine-component tensors are
 * symmetric 3x3 matrices in row order. Eigenvector matrices hold eigenvector j in column j.
 * Denominators that may vanish are guarded: g(x) = x when x >= 1e-14 (or NaN), else x + 1e-14.
 *
 * These measures are the glyphs' own and differ from the scalar maps of ComputeDTIScalars: RA is
 * the published one (with the 1/sqrt(2)), Cp and Cs are normalised by the trace.
 */
class DTMath
{
public:
  static double
  FractionalAnisotropy(const double evals[3]);
  static double
  RelativeAnisotropy(const double evals[3]);
  static double
  Trace(const double evals[3]);
  static double
  Trace(const double m[3][3]);
  static double
  LinearMeasure(const double evals[3]);
  static double
  PlanarMeasure(const double evals[3]);
  static double
  SphericalMeasure(const double evals[3]);
  /** -1 for a planar triple, +1 for a linear one, 0 for three equal values. */
  static double
  Mode(const double evals[3]);

  /** Makes a descending triple non-negative in place; returns 0. */
  static int
  FixNegativeEigenvaluesMethod(double evals[3]);
  static int
  FixNegativeEigenvaluesMethod2(double evals[3]);

  /** Lookup-table index in [0, 252/256] of a colour (the absolute principal direction). */
  static void
  RGBToIndex(double r, double g, double b, double & index);

  /** 1 for a null pointer or nine zero components. */
  static int
  IsNullTensor(const double * tensor9);

  /** Teem's closed-form solver on the upper triangle of m; eigenvector j into column j of
   * `evecs` (may be null). Returns Teem's root classification (0 when unclassified). */
  static int
  TeemEigenSolver(double ** m, double evals[3], double ** evecs);

  /** Eigen-system of a nine-component tensor: eigenvectors as consecutive triples in the
   * solver's order (negative eigenvalues flip their vector), absolute eigenvalues sorted
   * descending. Returns the solver's classification; when it is 0 evecs9 is not written. */
  static int
  EigenSystemSorted(const double * tensor9, double evecs9[9], double evals[3]);

  /** Angle in [0, pi] between eigenvector n (1, 2 or 3) of two tensors; 0 when either is null,
   * zero or cannot be solved. */
  static double
  CalcAngularDifference(unsigned int n, const double * a9, const double * b9);
  static double
  AngularDifference(const double * a9, const double * b9);
};

#endif
