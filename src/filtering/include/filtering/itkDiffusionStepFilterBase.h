#ifndef itkDiffusionStepFilterBase_h
#define itkDiffusionStepFilterBase_h

#include "filtering/itkDiffusionFilterBase.h"

/** The named setter and getter of a step's coefficient image, as itkSetConstObjectMacro and
 * itkGetConstObjectMacro would declare them for a member m_<name>. */
#define filteringCoefficientsMacro(name, type)                                                                         \
  void         Set##name(const type * image) { this->SetCoefficients(image); }                                         \
  const type * Get##name() const { return this->GetCoefficients(); }

namespace itk
{
/** \class DiffusionStepFilterBase
 * \brief What the one-step diffusion filters share: an image of diffusion coefficients
 * (tensors or a diffusion term) set beside the input.
 *
 * The derived filter names the coefficient image (SetTensorField, SetDiffusionTerm) and checks it
 * with VerifyCoefficientsCover before it runs. PrintSelf prints TimeStep and the coefficients.
 */
template<typename TInputImage, typename TOutputImage, typename TCoefficientImage>
class ITK_TEMPLATE_EXPORT DiffusionStepFilterBase : public DiffusionFilterBase<TInputImage, TOutputImage>
{
public:
  ITK_DISALLOW_COPY_AND_MOVE(DiffusionStepFilterBase);

  using Self = DiffusionStepFilterBase;
  using Superclass = DiffusionFilterBase<TInputImage, TOutputImage>;
  using Pointer = SmartPointer<Self>;
  using ConstPointer = SmartPointer<const Self>;
  itkTypeMacro(DiffusionStepFilterBase, DiffusionFilterBase);
  using OutputImageRegionType = typename Superclass::OutputImageRegionType;
  using CoefficientImageType = TCoefficientImage;

protected:
  /** `label` names the coefficient image in PrintSelf ("TensorField"), `what` in messages
   * ("tensor field"); both are literals. */
  DiffusionStepFilterBase(const char * label, const char * what, float timeStep);
  ~DiffusionStepFilterBase() override = default;

  void
  PrintSelf(std::ostream & os, Indent indent) const override;

  /** Modified() only when the image changes, as the toolkit's object setters do. */
  void
  SetCoefficients(const CoefficientImageType * coefficients);
  const CoefficientImageType *
  GetCoefficients() const
  {
    return m_Coefficients.GetPointer();
  }

  /** Throws unless the coefficient image is set and its buffer covers `region` (is `region`,
   * with `exactly`). */
  void
  VerifyCoefficientsCover(const OutputImageRegionType & region, bool exactly = false) const;
  /** The output buffered over its requested region, after VerifyTimeStep and before
   * VerifyCoefficientsCover of that region: what a step that fills its output itself starts with. */
  OutputImageRegionType
  AllocateVerifiedOutput();

private:
  typename CoefficientImageType::ConstPointer m_Coefficients;
  const char *                                m_Label;
  const char *                                m_What;
};

extern template class DiffusionStepFilterBase<FilteringImage3D, FilteringImage3D, FilteringImage3D>;
extern template class DiffusionStepFilterBase<FilteringImage3D, FilteringImage3D, TADTensorImage3D>;
extern template class DiffusionStepFilterBase<FilteringImage2D, FilteringImage2D, TADTensorImage2D>;
} // namespace itk

#endif
