#ifndef itkWholeImageFilterBase_h
#define itkWholeImageFilterBase_h

#include "filtering/itkFilteringMacro.h"

#include "itkImageToImageFilter.h"

#include <cmath>
#include <cstddef>
#include <string>

namespace itk
{
/** \class WholeImageFilterBase
 * \brief A filter that reads its whole first input and, unless the derived filter turns
 * m_WritesWholeOutput off, writes its whole output.
 *
 * The filters of the module that couple every pixel to lines or windows running from border to
 * border (the diffusions, the diffusion term, the Wiener filter) cannot compute a part of their
 * output from a part of their input: they ask for the largest region on both sides.
 *
 * The base also holds the one check, shared by SRAD, DPAD, TAD and the Wiener filter, that the input
 * holds no NaN or infinite voxel (VerifyFiniteInput): their operations run it through the filters,
 * which name the input volume as InputName gives it.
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

  /** How the refusals name the input volume, as its panel does ("Input 1"); empty, "the input volume". */
  itkSetStringMacro(InputName);
  itkGetStringMacro(InputName);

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

  /** Throws, naming the input volume (InputName), the count and the filter as its panel does
   * (`name`), when the input holds NaN or infinite voxels: a diffusion or a local window would spread
   * each over the volume. */
  void
  VerifyFiniteInput(const char * name) const
  {
    const TInputImage * input = this->GetInput();
    const auto *        voxels = input->GetBufferPointer();
    const std::size_t   count = input->GetPixelContainer()->Size();
    std::size_t         nonFinite = 0;
    for (std::size_t i = 0; i < count; ++i)
    {
      nonFinite += std::isfinite(static_cast<double>(voxels[i])) ? 0 : 1;
    }
    if (nonFinite > 0)
    {
      const bool one = nonFinite == 1;
      filteringExceptionMacro(<< (m_InputName.empty() ? std::string("The input volume")
                                                      : "The \"" + m_InputName + "\" volume")
                              << " holds " << nonFinite
                              << (one ? " voxel that is not a finite number" : " voxels that are not finite numbers")
                              << " (NaN or infinite): " << name << " would spread " << (one ? "it" : "them")
                              << " over the volume, so nothing was filtered");
    }
  }

  /** Off for a filter that computes only its requested output region. */
  bool m_WritesWholeOutput{ true };

private:
  std::string m_InputName;
};
} // namespace itk

#endif
