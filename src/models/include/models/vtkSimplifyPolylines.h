#ifndef models_vtkSimplifyPolylines_h
#define models_vtkSimplifyPolylines_h

#include <vtkPolyDataAlgorithm.h>

/** \class vtkSimplifyPolylines
 * \brief The polylines of the input with the points that a straighter line can stand for taken out:
 * every point left out lies within Tolerance (world units) of the segment that replaces it, and the
 * first and last point of each polyline stay. The points kept keep their point data, each polyline its
 * cell data; cells other than lines are not passed on.
 *
 * Fibre bundles are drawn as tubes through their points. A tracker steps about a millimetre at a time
 * along gently bending paths, so most of those points lie on the straight line of their neighbours;
 * the tubes through the points that remain look the same for a tolerance well under their radius and
 * cost a software renderer a fraction of the triangles.
 *
 * The polylines are simplified one by one (Douglas and Peucker's recursive split, each piece split at
 * its point furthest from its chord while that point lies beyond the tolerance).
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
  vtkSetClampMacro(Tolerance, double, 0.0, VTK_DOUBLE_MAX);
  vtkGetMacro(Tolerance, double);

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

  double Tolerance = 0.0;
};

#endif
