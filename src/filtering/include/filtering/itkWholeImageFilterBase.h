#ifndef itkWholeImageFilterBase_h
#define itkWholeImageFilterBase_h

#include "itkImageToImageFilter.h"

namespace itk
{
/** \class WholeImageFilterBase
 * \brief A filter that reads its whole first input and, unless the derived filter turns
 * m_WritesWholeOutput off, writes its whole output.
 *
 * The filters of the module that couple every pixel to lines or windows running from border to
 * border (the diffusions, the diffusion term, the Wiener filter) cannot compute a part of their
 * output from a part of their input: they ask for the largest region on both sides.
 */
template<typename TInputImage, typename TOutputImage>
class ITK_TEMPLATE_EXPORT WholeImageFilterBase : public ImageToImageFilter<TInputImage, TOutputImage>
{
public:
  ITK_DISALLOW_COPY_AND_MOVE(WholeImageFilterBase);

  using Self = WholeImageFilterBase;
  using Superclass = ImageToImageFilter<TInputImage, TOutputImage>;
  using Pointer = SmartPointer<Self>;
  using ConstPointer = SmartPointer<const Self>;
  itkTypeMacro(WholeImageFilterBase, ImageToImageFilter);

protected:
  WholeImageFilterBase() = default;
  ~WholeImageFilterBase() override = default;

  void
  EnlargeOutputRequestedRegion(DataObject * output) override
  {
    if (!m_WritesWholeOutput)
    {
      Superclass::EnlargeOutputRequestedRegion(output);
      return;
    }
    if (auto * image = dynamic_cast<TOutputImage *>(output))
    {
      image->SetRequestedRegionToLargestPossibleRegion();
    }
  }

  void
  GenerateInputRequestedRegion() override
  {
    Superclass::GenerateInputRequestedRegion();
    if (auto * input = const_cast<TInputImage *>(this->GetInput()))
    {
      input->SetRequestedRegionToLargestPossibleRegion();
    }
  }

  /** Off for a filter that computes only its requested output region. */
  bool m_WritesWholeOutput{ true };
};
} // namespace itk

#endif
