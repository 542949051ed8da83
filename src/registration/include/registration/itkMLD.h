#ifndef itkMLD_h
#define itkMLD_h

#include "registration/RegistrationTypes.h"

#include "itkProcessObject.h"
#include "itkSize.h"

namespace itk
{
/** \class MLD
 * \brief Multilevel demons registration of a moving scalar volume onto a fixed one, driven by the
 * local correlation of the two.
 *
 * Start builds recursive pyramids of both volumes, runs Steps demons steps per level (DemonsStepFilter)
 * with a lambda that starts at Lambda on every level and is multiplied by Tau after each step, carries
 * the field from level to level by linear resampling, and warps the moving volume with the clamped
 * trilinear interpolator. The result covers the field's region on the fixed volume's grid; the field
 * holds physical displacements added to the positions of the fixed grid.
 *
 * The level count is lowered until the coarsest level's smallest axis has at least 10 voxels, but
 * never below one level; a field set before Start is the starting field of a one-level run.
 * The filters Start creates run with this object's number of work units.
 */
template<typename TFixedImage, typename TMovingImage>
class ITK_TEMPLATE_EXPORT MLD : public ProcessObject
{
public:
  ITK_DISALLOW_COPY_AND_MOVE(MLD);

  using Self = MLD;
  using Superclass = ProcessObject;
  using Pointer = SmartPointer<Self>;
  using ConstPointer = SmartPointer<const Self>;
  itkNewMacro(Self);
  itkTypeMacro(MLD, ProcessObject);

  static constexpr unsigned int ImageDimension = TFixedImage::ImageDimension;
  using FixedImageType = TFixedImage;
  using MovingImageType = TMovingImage;
  using OutputImageType = TMovingImage;
  using FieldType = Image<Vector<double, 3>, ImageDimension>;
  using SizeType = Size<ImageDimension>;

  itkSetMacro(NLevels, uint32_t);
  itkGetConstMacro(NLevels, uint32_t);
  itkSetMacro(Steps, uint32_t);
  itkGetConstMacro(Steps, uint32_t);
  itkSetMacro(Lambda, double);
  itkGetConstMacro(Lambda, double);
  itkSetMacro(Tau, double);
  itkGetConstMacro(Tau, double);
  itkSetMacro(SigmaElastic, SizeType);
  itkGetConstMacro(SigmaElastic, SizeType);
  itkSetMacro(SigmaFluid, SizeType);
  itkGetConstMacro(SigmaFluid, SizeType);
  itkSetMacro(SigmaStats, double);
  itkGetConstMacro(SigmaStats, double);
  itkSetMacro(SigmaGradient, double);
  itkGetConstMacro(SigmaGradient, double);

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
  /** Starting field of the next Start (which then runs one level); null for none. */
  void
  SetField(FieldType * field)
  {
    m_Field = field;
  }

  /** Runs the registration; throws ExceptionObject. */
  void
  Start();

  /** The warped moving volume (null before the first Start). */
  OutputImageType *
  GetOutput() const
  {
    return m_Output;
  }
  /** The field of the last Start. */
  FieldType *
  GetField() const
  {
    return m_Field;
  }

  /** Smooth the accumulated field after each step / each update before it is added. */
  bool m_Elastic{ true };
  bool m_Fluid{ true };

protected:
  MLD();
  ~MLD() override = default;

  void
  PrintSelf(std::ostream & os, Indent indent) const override;

private:
  /** Refuses missing, empty, too small or mismatched images, and lowers the level count to fit the
   * fixed image (one level when a starting field is set). */
  void
  CheckInputsAndFitLevels();
  /** The demons steps of one level, starting from `field`. */
  typename FieldType::Pointer
  RunSteps(Image<double, ImageDimension> * Fk,
           Image<double, ImageDimension> * Mk,
           Image<double, ImageDimension> * meanF,
           Image<double, ImageDimension> * meanF2,
           typename FieldType::Pointer     field,
           ThreadIdType                    workUnits);

  double   m_Lambda{ 1.0 };
  double   m_Tau;
  SizeType m_SigmaElastic;
  SizeType m_SigmaFluid;
  double   m_SigmaStats{ 4.141 };
  double   m_SigmaGradient{ 0.577 };
  uint32_t m_NLevels{ 5 };
  uint32_t m_Steps{ 10 };

  typename OutputImageType::Pointer      m_Output;
  typename FixedImageType::ConstPointer  m_FixedImage;
  typename MovingImageType::ConstPointer m_MovingImage;
  typename FieldType::Pointer            m_Field;
};

extern template class MLD<RegFloatImageType, RegFloatImageType>;
} // namespace itk

#endif
