#ifndef itkDPAD1DThomasFilter_h
#define itkDPAD1DThomasFilter_h

#include "filtering/itkThomasAxisFilterBase.h"

namespace itk
{
/** \class DPAD1DThomasFilter
 * \brief One-axis part of the semi-implicit DPAD step: solves (I - 3 TimeStep A_d) w = u / 3
 * along every line of Direction d (Thomas algorithm, reflecting ends), where
 * (A_d u)_k = [(c_k + c_(k+1)) (u_(k+1) - u_k) - (c_(k-1) + c_k) (u_k - u_(k-1))] / 2 and c is
 * the diffusion term (set with SetDiffusionTerm; it must cover the output).
 *
 * A line is solved by one thread from end to end: the filter threads in the classic way with a
 * split that never cuts a line along Direction, so any number of work units gives the same image.
 */
template<typename TInputImage, typename TOutputImage>
class ITK_TEMPLATE_EXPORT DPAD1DThomasFilter : public ThomasAxisFilterBase<TInputImage, TOutputImage, TInputImage>
{
public:
  ITK_DISALLOW_COPY_AND_MOVE(DPAD1DThomasFilter);

  using Self = DPAD1DThomasFilter;
  using Superclass = ThomasAxisFilterBase<TInputImage, TOutputImage, TInputImage>;
  using Pointer = SmartPointer<Self>;
  using ConstPointer = SmartPointer<const Self>;
  itkNewMacro(Self);
  itkTypeMacro(DPAD1DThomasFilter, ThomasAxisFilterBase);
  using OutputImageRegionType = typename Superclass::OutputImageRegionType;
  using DiffusionTermImageType = TInputImage;

  static_assert(TInputImage::ImageDimension == 3, "DPAD works on volumes");

  filteringCoefficientsMacro(DiffusionTerm, DiffusionTermImageType);

protected:
  DPAD1DThomasFilter()
      : Superclass("DiffusionTerm", "diffusion term")
  {}
  ~DPAD1DThomasFilter() override = default;

  void
  ThreadedGenerateData(const OutputImageRegionType & region, ThreadIdType threadId) override;
};

extern template class DPAD1DThomasFilter<FilteringImage3D, FilteringImage3D>;
} // namespace itk

#endif
