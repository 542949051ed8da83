#ifndef itkOtsuThreshold_h
#define itkOtsuThreshold_h

#include "dti/DTITypes.h"

#include "itkImageToImageFilter.h"

#include <vector>

namespace itk
{
/** \class OtsuThreshold
 * \brief Otsu threshold of a float image between Min and Max, the output a copy of the input.
 *
 * Values v with 0 <= (v - Min) Bins / (Max - Min) < Bins are counted (v = Max is not). The
 * criterion of a split is w0 w1 |mu0 - mu1|^W with bins numbered from 1; W = 2 is the classical
 * between-class variance. Threshold = Min + (Max - Min) / Bins * (best split + 1.5): the splits after
 * bins 0 to Bins - 2, so the threshold lies inside [Min, Max]. Refused: Max not above Min, and a bin
 * count outside 2 to MaximumBins (one bin has no split; a histogram of Bins doubles is kept per work
 * unit).
 */
template<typename TInputImage, typename TOutputImage>
class ITK_TEMPLATE_EXPORT OtsuThreshold : public ImageToImageFilter<TInputImage, TOutputImage>
{
public:
  ITK_DISALLOW_COPY_AND_MOVE(OtsuThreshold);

  using Self = OtsuThreshold;
  using Superclass = ImageToImageFilter<TInputImage, TOutputImage>;
  using Pointer = SmartPointer<Self>;
  using ConstPointer = SmartPointer<const Self>;
  itkNewMacro(Self);
  itkTypeMacro(OtsuThreshold, ImageToImageFilter);
  using OutputImageRegionType = typename Superclass::OutputImageRegionType;

  itkGetConstMacro(Threshold, double);
  itkGetConstMacro(W, double);
  itkSetMacro(W, double);
  itkGetConstMacro(Min, double);
  itkSetMacro(Min, double);
  itkGetConstMacro(Max, double);
  itkSetMacro(Max, double);
  itkGetConstMacro(Bins, unsigned int);
  itkSetMacro(Bins, unsigned int);
  /** Far finer than a threshold needs; the automatic mask uses 2048. */
  static constexpr unsigned int MaximumBins = 65536;

protected:
  OtsuThreshold();
  ~OtsuThreshold() override = default;

  void
  PrintSelf(std::ostream & os, Indent indent) const override;
  void
  BeforeThreadedGenerateData() override;
  void
  ThreadedGenerateData(const OutputImageRegionType & region, ThreadIdType threadId) override;
  void
  AfterThreadedGenerateData() override;

private:
  double                           m_W{ 2.0 };
  double                           m_Min{ 0.0 };
  double                           m_Max{ 20000.0 };
  unsigned int                     m_Bins{ 256 };
  double                           m_Threshold{ 20000.0 };
  std::vector<std::vector<double>> m_ThreadHistograms;
  std::vector<double>              m_ThreadTotals;
};

extern template class OtsuThreshold<DTIFloatImageType, DTIFloatImageType>;
} // namespace itk

#endif
