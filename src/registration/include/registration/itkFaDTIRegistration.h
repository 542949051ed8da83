#ifndef itkFaDTIRegistration_h
#define itkFaDTIRegistration_h

#include "registration/RegistrationTypes.h"

#include "itkArray.h"
#include "itkProcessObject.h"
#include "itkSize.h"

namespace itk
{
/** \class FaDTIRegistration
 * \brief Deforms a moving (atlas) tensor volume onto a fixed (subject) tensor volume through their
 * fractional-anisotropy maps and carries the label volume along.
 *
 * Start reduces both tensor volumes to FA maps on the fixed volume's origin and spacing, builds two
 * recursive pyramids (NLevels levels; the starting shrink factor of an axis doubles while it is below
 * a eighth of the fixed size), and from the coarsest level to the finest: warps the moving FA level
 * through the accumulated B-spline transform, block-matches the fixed level against it
 * (MaskCCBlockMatchingFilter), regularises the offset distributions NIter times
 * (MaskBayesianRegularizationFilter), takes the most probable displacement (MAPDisplacementFilter),
 * smooths it (GaussianSmoothFilter), fits a level B-spline to its negation on 1 to 32 cells and adds
 * the level's coefficients to the accumulated transform (32 cells per axis over the moving FA box).
 * At the last level voxels where both FA maps are exactly 0 are background and stay undeformed.
 * The labels are finally resampled nearest-neighbour through the accumulated transform onto the label
 * grid (its size, the fixed origin and spacing).
 *
 * Failures raise ExceptionObject and leave the output and the parameters as they were. The caller's
 * moving and label images are not changed: the registration works on views of their voxels with the
 * fixed origin and spacing. The filters it creates run with this object's number of work units.
 */
template<typename TFixedImage, typename TMovingImage, typename TLabelImage>
class ITK_TEMPLATE_EXPORT FaDTIRegistration : public ProcessObject
{
public:
  ITK_DISALLOW_COPY_AND_MOVE(FaDTIRegistration);

  using Self = FaDTIRegistration;
  using Superclass = ProcessObject;
  using Pointer = SmartPointer<Self>;
  using ConstPointer = SmartPointer<const Self>;
  itkNewMacro(Self);
  itkTypeMacro(FaDTIRegistration, ProcessObject);

  using FixedImageType = TFixedImage;
  using MovingImageType = TMovingImage;
  using LabelImageType = TLabelImage;
  using SizeType = Size<3>;
  using ParametersType = Array<double>;

  itkSetMacro(NLevels, unsigned int);
  itkGetConstReferenceMacro(NLevels, unsigned int);
  itkSetMacro(Sample, SizeType);
  itkGetConstReferenceMacro(Sample, SizeType);
  itkSetMacro(BlockSize, SizeType);
  itkGetConstReferenceMacro(BlockSize, SizeType);
  itkSetMacro(SearchSize, SizeType);
  itkGetConstReferenceMacro(SearchSize, SizeType);
  virtual void
  SetSigma(Array<double> sigma);
  itkGetConstReferenceMacro(Sigma, Array<double>);
  itkSetMacro(NIter, unsigned int);
  itkGetConstReferenceMacro(NIter, unsigned int);
  itkSetMacro(GaussianRadius, SizeType);
  itkGetConstReferenceMacro(GaussianRadius, SizeType);
  itkSetMacro(Lambda, double);
  itkGetConstReferenceMacro(Lambda, double);
  virtual void
  SetParameters(ParametersType parameters);
  itkGetConstReferenceMacro(Parameters, ParametersType);

  void
  SetFixedImage(const FixedImageType * image)
  {
    m_FixedImage = image;
  }
  void
  SetMovingImage(const MovingImageType * image)
  {
    m_MovingImage = image;
  }
  void
  SetLabelImage(const LabelImageType * image)
  {
    m_LabelImage = image;
  }

  /** Runs the registration, blocking; throws ExceptionObject. */
  void
  Start();

  /** The labels carried onto the subject (null before a successful Start). */
  LabelImageType *
  GetOutput() const
  {
    return m_OutputImage;
  }

protected:
  FaDTIRegistration();
  ~FaDTIRegistration() override = default;

private:
  /** Refuses missing or empty volumes, no pyramid level, and labels of another size than the moving volume. */
  void
  CheckInputs() const;
  /** Refuses a volume whose coarsest level (shrunk by `factors`) has no room along an axis. */
  void
  CheckThickness(const char * which, const SizeType & size, bool fixed, const unsigned int * factors) const;

  unsigned int   m_NLevels{ 4 };
  SizeType       m_Sample;
  SizeType       m_BlockSize;
  SizeType       m_SearchSize;
  Array<double>  m_Sigma;
  unsigned int   m_NIter{ 5 };
  SizeType       m_GaussianRadius;
  double         m_Lambda{ 0.5 };
  ParametersType m_Parameters;

  typename FixedImageType::ConstPointer  m_FixedImage;
  typename MovingImageType::ConstPointer m_MovingImage;
  typename LabelImageType::ConstPointer  m_LabelImage;
  typename LabelImageType::Pointer       m_OutputImage;
};

extern template class FaDTIRegistration<RegTensorImageType, RegTensorImageType, RegLabelImageType>;
} // namespace itk

#endif
