#ifndef itkD3BSplineMaskTransform_h
#define itkD3BSplineMaskTransform_h

#include "registration/RegistrationTypes.h"

#include "itkArray2D.h"
#include "itkTransform.h"

namespace itk
{
/** \class D3BSplineMaskTransform
 * \brief Displacement given by a uniform cubic B-spline over an axis-aligned box; points outside the
 * box do not move.
 *
 * A lattice of n cells on an axis has n + 3 control points (NX, NY, NZ). A world coordinate x maps to
 * the lattice coordinate u = (x - origin) / extent * n; coefficient index i + a (a = 0..3) carries basis
 * function a of cell i. The coefficients are the transform's own parameter array (copied in by
 * SetParameters): entry i + NX j + NX NY k holds the x displacement coefficient [i][j][k], the same
 * offset plus NX NY NZ the y one, plus 2 NX NY NZ the z one.
 *
 * InterpolateImage fits the lattice to the negated displacement field given (one multilevel B-spline
 * approximation step on top of the current coefficients); RefineGrid doubles the cell count per axis
 * without changing the deformation. The box (m_Origin, m_Extent) is written directly by the user and
 * must have a non-zero extent before the transform is evaluated.
 *
 * Fixed parameters: the cell counts of the three axes, then the box origin, then its extent.
 */
template<typename TParametersValueType = double, unsigned int NDimensions = 3>
class ITK_TEMPLATE_EXPORT D3BSplineMaskTransform : public Transform<TParametersValueType, NDimensions, NDimensions>
{
public:
  ITK_DISALLOW_COPY_AND_MOVE(D3BSplineMaskTransform);

  using Self = D3BSplineMaskTransform;
  using Superclass = Transform<TParametersValueType, NDimensions, NDimensions>;
  using Pointer = SmartPointer<Self>;
  using ConstPointer = SmartPointer<const Self>;
  itkNewMacro(Self);
  itkTypeMacro(D3BSplineMaskTransform, Transform);

  static_assert(NDimensions == 3, "D3BSplineMaskTransform is three-dimensional");

  using ScalarType = typename Superclass::ScalarType;
  using ParametersType = typename Superclass::ParametersType;
  using FixedParametersType = typename Superclass::FixedParametersType;
  using NumberOfParametersType = typename Superclass::NumberOfParametersType;
  using JacobianType = typename Superclass::JacobianType;
  using InputPointType = typename Superclass::InputPointType;
  using OutputPointType = typename Superclass::OutputPointType;
  using InputVectorType = typename Superclass::InputVectorType;
  using OutputVectorType = typename Superclass::OutputVectorType;
  using InputVnlVectorType = typename Superclass::InputVnlVectorType;
  using OutputVnlVectorType = typename Superclass::OutputVnlVectorType;
  using InputCovariantVectorType = typename Superclass::InputCovariantVectorType;
  using OutputCovariantVectorType = typename Superclass::OutputCovariantVectorType;
  using InputVectorPixelType = typename Superclass::InputVectorPixelType;
  using OutputVectorPixelType = typename Superclass::OutputVectorPixelType;
  using TransformCategoryEnum = typename Superclass::TransformCategoryEnum;
  using BoxType = FixedArray<double, NDimensions>;
  using FieldType = Image<Point<double, NDimensions>, NDimensions>;

  /** Lower corner and edge lengths of the box, world units. */
  BoxType m_Origin;
  BoxType m_Extent;

  /** A lattice of nx, ny, nz cells (each at least 1), every coefficient 0. */
  void
  SetNumberOfPoints(unsigned int nx, unsigned int ny, unsigned int nz);

  unsigned int
  GetNX() const
  {
    return m_NX;
  }
  unsigned int
  GetNY() const
  {
    return m_NY;
  }
  unsigned int
  GetNZ() const
  {
    return m_NZ;
  }

  NumberOfParametersType
  GetNumberOfParameters() const override
  {
    return 3 * static_cast<NumberOfParametersType>(m_NX) * m_NY * m_NZ;
  }

  /** Copies the coefficients in; the length must be 3 NX NY NZ. */
  void
  SetParameters(const ParametersType & parameters) override;
  /** The coefficients (the transform's own array). */
  const ParametersType &
  GetParameters() const override
  {
    return this->m_Parameters;
  }

  void
  SetFixedParameters(const FixedParametersType & parameters) override;
  const FixedParametersType &
  GetFixedParameters() const override;

  OutputPointType
  TransformPoint(const InputPointType & point) const override;

  /** Vectors have no meaning for a deformation: these raise. */
  using Superclass::TransformVector;
  OutputVectorType
  TransformVector(const InputVectorType &) const override;
  OutputVnlVectorType
  TransformVector(const InputVnlVectorType &) const override;
  using Superclass::TransformCovariantVector;
  OutputCovariantVectorType
  TransformCovariantVector(const InputCovariantVectorType &) const override;

  TransformCategoryEnum
  GetTransformCategory() const override
  {
    return TransformCategoryEnum::BSpline;
  }

  /** Derivatives of the mapped point by the coefficients: 64 weights per row inside the box. */
  void
  ComputeJacobianWithRespectToParameters(const InputPointType & point, JacobianType & jacobian) const override;

  /** The same into the transform's own matrix (not safe to call concurrently). */
  const JacobianType &
  GetJacobian(const InputPointType & point);

  /** Doubles the cell count per axis (P points become 2P - 3), keeping the deformation. */
  void
  RefineGrid();

  /** One multilevel B-spline approximation step towards the negated field at its non-zero voxels. */
  void
  InterpolateImage(const FieldType * field);

protected:
  D3BSplineMaskTransform();
  ~D3BSplineMaskTransform() override = default;

  void
  PrintSelf(std::ostream & os, Indent indent) const override;

private:
  // Cell and fraction of a world point per axis; false outside the box.
  bool
  Locate(const InputPointType & point, unsigned int cell[3], double t[3]) const;
  // Calls visit(q, k) for the 4 x 4 x 4 control points from `cell` on, x fastest: q is the point's
  // offset in one coordinate's block of the parameters, k its rank 0..63 in that order.
  template<typename TVisit>
  void
  ForEachSupportPoint(const unsigned int cell[3], TVisit && visit) const;
  // Writes the 64 weights of the control points from `cell` on into each coordinate's block of `jacobian`.
  void
  WriteJacobianSupport(JacobianType & jacobian, const unsigned int cell[3], const double weights[64]) const;

  unsigned int m_NX{ 0 };
  unsigned int m_NY{ 0 };
  unsigned int m_NZ{ 0 };
  JacobianType m_Jacobian;
  unsigned int m_LastJacobianCell[3]{ 0, 0, 0 };

  mutable FixedParametersType m_FixedParametersView;
};

extern template class D3BSplineMaskTransform<double, 3>;
} // namespace itk

#endif
