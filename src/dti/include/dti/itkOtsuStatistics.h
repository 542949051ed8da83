#ifndef itkOtsuStatistics_h
#define itkOtsuStatistics_h

#include "dti/DTITypes.h"

#include "itkArray.h"
#include "itkImageToImageFilter.h"

#include <vector>

namespace itk
{
/** \class OtsuStatistics
 * \brief Per-voxel mean of chosen channels of a DWI set, at the voxel or over a box.
 *
 * Mode 0: the Indicator channels of the voxel; 1: channels 0..Channels-1 of the voxel;
 * 2: the Indicator channels over the (2 Radius + 1) box; 3: channels 0..Channels-1 over the box;
 * any other value acts as 0. Outside the image the box repeats the nearest voxel (zero flux).
 * Min and Max are the extremes of the means that are at least 2 (means below 2 are taken as
 * background and do not count); when none reaches 2 they stay at the largest finite double and
 * at the smallest positive normalised double.
 *
 * A voxel whose averaged channels are not all finite numbers is left out of every box mean (the
 * divisor counts the voxels used) and gets NaN as its own mean, which no threshold, histogram or
 * extreme counts.
 */
template<typename TInputImage, typename TOutputImage>
class ITK_TEMPLATE_EXPORT OtsuStatistics : public ImageToImageFilter<TInputImage, TOutputImage>
{
public:
  ITK_DISALLOW_COPY_AND_MOVE(OtsuStatistics);

  using Self = OtsuStatistics;
  using Superclass = ImageToImageFilter<TInputImage, TOutputImage>;
  using Pointer = SmartPointer<Self>;
  using ConstPointer = SmartPointer<const Self>;
  itkNewMacro(Self);
  itkTypeMacro(OtsuStatistics, ImageToImageFilter);

  using InputImageType = TInputImage;
  using OutputImageType = TOutputImage;
  using OutputImageRegionType = typename Superclass::OutputImageRegionType;
  using SizeType = typename TInputImage::SizeType;
  using IndicatorType = Array<unsigned int>;

  itkSetMacro(Radius, SizeType);
  itkGetConstReferenceMacro(Radius, SizeType);
  itkSetMacro(Channels, unsigned int);
  itkGetConstReferenceMacro(Channels, unsigned int);
  itkSetMacro(Mode, int);
  itkGetConstMacro(Mode, int);
  itkGetConstMacro(Min, double);
  itkGetConstMacro(Max, double);

  void
  SetIndicator(IndicatorType indicator)
  {
    if (indicator != m_Indicator)
    {
      m_Indicator = indicator;
      this->Modified();
    }
  }
  IndicatorType
  GetIndicator() const
  {
    return m_Indicator;
  }

protected:
  OtsuStatistics();
  ~OtsuStatistics() override = default;

  void
  PrintSelf(std::ostream & os, Indent indent) const override;
  void
  GenerateInputRequestedRegion() override;
  void
  BeforeThreadedGenerateData() override;
  void
  ThreadedGenerateData(const OutputImageRegionType & region, ThreadIdType threadId) override;
  void
  AfterThreadedGenerateData() override;
  // The box modes' means of one output region from the per-voxel sums (see the pass).
  void
  BoxMeans(const OutputImageRegionType & region,
           const long                    lo[3],
           const long                    hi[3],
           const long                    bstart[3],
           const long                    bsize[3],
           const long                    r[3],
           double                        perPosition,
           double &                      localMin,
           double &                      localMax);

private:
  SizeType            m_Radius;
  unsigned int        m_Channels{ 1 };
  int                 m_Mode{ 0 };
  IndicatorType       m_Indicator;
  double              m_Min;
  double              m_Max;
  std::vector<double> m_ThreadMin;
  std::vector<double> m_ThreadMax;
  std::vector<double> m_Positions; // per-voxel sums of the averaged channels, during a box pass
};

extern template class OtsuStatistics<DWImageType, DTIFloatImageType>;
} // namespace itk

#endif
