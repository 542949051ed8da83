#ifndef models_vtkSimplifyPolylines_h
#define models_vtkSimplifyPolylines_h

#include <vtkPolyDataAlgorithm.h>

/** \class vtkSimplifyPolylines
 * \brief The polylines of the input with the points that a straighter line can stand for taken out:
 * every point left out lies within Tolerance (world units) of the segment that replaces it, its point
 * values are what that segment blends to there, and the first and last point of each polyline stay.
 * The points kept keep their point data, each polyline its cell data; cells other than lines are not
 * passed on.
 *
 * Fibre bundles are drawn as tubes through their points. A tracker steps about a millimetre at a time
 * along gently bending paths, so most of those points lie on the straight line of their neighbours;
 * the tubes through the points that remain look the same for a tolerance well under their radius and
 * cost a software renderer a fraction of the triangles.
 *
 * A bundle coloured per point (FA, mean diffusivity, the major eigenvalue, its own colours) must show
 * each point's own value, so shape alone does not decide: a tube blends the values of the points it
 * passes through linearly along its length (the 3-D view has its mapper blend the values before it
 * gives them their colours, so the table's colour of the blend is what shows; colours of bytes, shown
 * as they are, are blended as they are). A point also stays when one of its values differs from
 * that blend (linear in arc length between the kept points around it) by more than ValueTolerance of
 * the spread of that value over the input. The values weighed are every component of every numeric
 * point array of one to four components, which covers whatever a mapper colours by: the active
 * scalars, one value or a colour of three or four, or any such array chosen by name (KeepPointValues
 * off leaves them out, for lines drawn in one colour). Values sampled from the nearest voxel change in
 * steps, and both points around each step stay; values that vary linearly along a fibre, such as its
 * arc length, cost no points.
 *
 * The polylines are simplified one by one (Douglas and Peucker's recursive split, each piece split at
 * its point furthest from its chord while that point lies beyond the tolerance, then at its point whose
 * values stray furthest from the blend while one strays beyond the value tolerance).
 *
 * VTK's vtkDecimatePolylineFilter is not used: it weighs each point against the line between its
 * neighbours of the moment, not against the points already taken out, so the drawn line strays past
 * its bound. On 120,000 points of gently bending fibres in 1 mm steps, a maximum error of 0.0625 (which
 * VTK 9.1 applies in world units, though its header speaks of a fraction of the bounds) let points lie
 * up to 0.32 mm from the line it left; and it knows nothing of point values.
 *
 * A negative or NaN tolerance is refused with a VTK error and changes nothing.
 */
class vtkSimplifyPolylines : public vtkPolyDataAlgorithm
{
public:
  static vtkSimplifyPolylines *
  New();
  vtkTypeMacro(vtkSimplifyPolylines, vtkPolyDataAlgorithm);
  void
  PrintSelf(ostream & os, vtkIndent indent) override;

  //! Largest distance of a point left out from the segment that replaces it; 0 keeps every point
  //! that is not on the segment between its kept neighbours.
  void
  SetTolerance(double tolerance);
  vtkGetMacro(Tolerance, double);

  //! Whether the point values decide too (the default); off, shape alone does, for lines drawn in one
  //! colour.
  vtkSetMacro(KeepPointValues, bool);
  vtkGetMacro(KeepPointValues, bool);
  vtkBooleanMacro(KeepPointValues, bool);

  //! Largest difference between a value of a point left out and the blend of the kept points around
  //! it, as a fraction of that value's spread (largest minus smallest finite value of the component
  //! over the input). The default, a thousandth, keeps each point's value within 1 % of any colour
  //! range at least a tenth of the spread; 0 keeps every point whose values are not the blend.
  void
  SetValueTolerance(double tolerance);
  vtkGetMacro(ValueTolerance, double);

protected:
  vtkSimplifyPolylines() = default;
  ~vtkSimplifyPolylines() override = default;

  int
  RequestData(vtkInformation *        request,
              vtkInformationVector ** inputVector,
              vtkInformationVector *  outputVector) override;

private:
  vtkSimplifyPolylines(const vtkSimplifyPolylines &) = delete;
  void
  operator=(const vtkSimplifyPolylines &) = delete;

  //! True for a tolerance that is a number of at least 0; otherwise a VTK error naming `name`.
  bool
  IsTolerance(const char * name, double tolerance);

  double Tolerance = 0.0;
  double ValueTolerance = 0.001;
  bool   KeepPointValues = true;
};

#endif
