#ifndef itkMaskCCBlockMatchingFilter_h
#define itkMaskCCBlockMatchingFilter_h

#include "registration/RegistrationTypes.h"

#include "itkImageToImageFilter.h"

namespace itk
{
/** \class MaskCCBlockMatchingFilter
 * \brief Per grid point, the normalised cross-correlation of a block of input 1 with the blocks of
 * input 0 over a search window, turned into a probability over the search offsets.
 *
 * Grid point g lies on input voxel (g + 1) Sample per axis. The block of input 1 (half-width
 * BlockSize) held there is compared with the block of input 0 at every offset o in [-S, S]^3
 * (S = SearchSize); offsets are numbered x fastest: k = (ox + S0) + (2 S0 + 1)((oy + S1) +
 * (2 S1 + 1)(oz + S2)). Scores that are not positive (a flat block gives 0/0) count as 0; the rest
 * are normalised to sum 1, or, when none is positive, every offset gets 1/H. A grid point whose Mask
 * voxel is true gets probability 1 at the zero offset without reading the inputs; without a Mask
 * every grid point is matched. Voxels beyond an input's border repeat the border voxel.
 */
template<typename TInputImage0, typename TInputImage1, typename TMaskImage>
class ITK_TEMPLATE_EXPORT MaskCCBlockMatchingFilter : public ImageToImageFilter<TInputImage0, RegProbabilityImageType>
{
public:
  ITK_DISALLOW_COPY_AND_MOVE(MaskCCBlockMatchingFilter);

  using Self = MaskCCBlockMatchingFilter;
  using Superclass = ImageToImageFilter<TInputImage0, RegProbabilityImageType>;
  using Pointer = SmartPointer<Self>;
  using ConstPointer = SmartPointer<const Self>;
  itkNewMacro(Self);
  itkTypeMacro(MaskCCBlockMatchingFilter, ImageToImageFilter);

  using OutputImageType = RegProbabilityImageType;
  using OutputImageRegionType = typename Superclass::OutputImageRegionType;
  using MaskImageType = TMaskImage;
  using SizeType = Size<3>;

  itkSetMacro(BlockSize, SizeType);
  itkGetConstMacro(BlockSize, SizeType);
  itkSetMacro(SearchSize, SizeType);
  itkGetConstMacro(SearchSize, SizeType);
  itkSetMacro(Sample, SizeType);
  itkGetConstMacro(Sample, SizeType);

  void
  SetInput1(const TInputImage1 * image)
  {
    this->ProcessObject::SetNthInput(1, const_cast<TInputImage1 *>(image));
  }
  const TInputImage1 *
  GetInput1() const
  {
    return static_cast<const TInputImage1 *>(this->ProcessObject::GetInput(1));
  }

  /** Assigned directly; indexed like the output. */
  typename MaskImageType::Pointer Mask;

protected:
  MaskCCBlockMatchingFilter();
  ~MaskCCBlockMatchingFilter() override = default;

  void
  PrintSelf(std::ostream & os, Indent indent) const override;
  void
  GenerateOutputInformation() override;
  void
  GenerateInputRequestedRegion() override;
  void
  BeforeThreadedGenerateData() override;
  void
  DynamicThreadedGenerateData(const OutputImageRegionType & region) override;
  // The two inputs are read in their own index frames; their geometries need not agree.
  void
  VerifyInputInformation() ITKv5_CONST override
  {}

private:
  SizeType m_BlockSize;
  SizeType m_SearchSize;
  SizeType m_Sample;
};

extern template class MaskCCBlockMatchingFilter<RegFloatImageType, RegFloatImageType, RegMaskImageType>;
} // namespace itk

#endif
