#ifndef itkComputeRestrictedHistogram_h
#define itkComputeRestrictedHistogram_h

#include "dti/DTITypes.h"

#include "itkImageToImageFilter.h"

#include <vector>

namespace itk
{
/** \class ComputeRestrictedHistogram
 * \brief Histogram of the values in [Min, Max) of a float image and the centre of its fullest bin.
 *
 * The output image is not written; the results are GetHistogram() and GetMode().
 */
template<typename TInputImage, typename TOutputImage>
class ITK_TEMPLATE_EXPORT ComputeRestrictedHistogram : public ImageToImageFilter<TInputImage, TOutputImage>
{
public:
  ITK_DISALLOW_COPY_AND_MOVE(ComputeRestrictedHistogram);

  using Self = ComputeRestrictedHistogram;
  using Superclass = ImageToImageFilter<TInputImage, TOutputImage>;
  using Pointer = SmartPointer<Self>;
  using ConstPointer = SmartPointer<const Self>;
  itkNewMacro(Self);
  itkTypeMacro(ComputeRestrictedHistogram, ImageToImageFilter);
  using OutputImageRegionType = typename Superclass::OutputImageRegionType;
  using HistogramType = std::vector<unsigned long>;

  itkGetConstReferenceMacro(Min, double);
  itkGetConstReferenceMacro(Max, double);
  itkGetConstReferenceMacro(Bins, unsigned int);
  itkGetConstReferenceMacro(Mode, double);
  itkGetConstReferenceMacro(Ready, bool);
  itkGetConstReferenceMacro(Histogram, HistogramType);

  // A new range or bin count invalidates the last result.
  void
  SetMin(double v)
  {
    if (v != m_Min)
    {
      m_Min = v;
      m_Ready = false;
      this->Modified();
    }
  }
  void
  SetMax(double v)
  {
    if (v != m_Max)
    {
      m_Max = v;
      m_Ready = false;
      this->Modified();
    }
  }
  void
  SetBins(unsigned int v)
  {
    if (v != m_Bins)
    {
      m_Bins = v;
      m_Ready = false;
      this->Modified();
    }
  }

protected:
  ComputeRestrictedHistogram();
  ~ComputeRestrictedHistogram() override = default;

  void
  PrintSelf(std::ostream & os, Indent indent) const override;
  /** Only the histogram is produced: the output keeps no pixel data. */
  void
  AllocateOutputs() override
  {}
  void
  BeforeThreadedGenerateData() override;
  void
  ThreadedGenerateData(const OutputImageRegionType & region, ThreadIdType threadId) override;
  void
  AfterThreadedGenerateData() override;

private:
  double                     m_Min{ 0.0 };
  double                     m_Max{ 5.0 };
  unsigned int               m_Bins{ 256 };
  HistogramType              m_Histogram;
  double                     m_Mode{ 0.0 };
  bool                       m_Ready{ false };
  std::vector<HistogramType> m_ThreadCounts;
};

extern template class ComputeRestrictedHistogram<DTIFloatImageType, DTIFloatImageType>;
} // namespace itk

#endif
