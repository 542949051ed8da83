#ifndef itkComputeLCCFilter_h
#define itkComputeLCCFilter_h

#include "registration/RegistrationTypes.h"

#include "itkImageToImageFilter.h"
#include "itkInPlaceImageFilter.h"

#include <vector>

namespace itk
{
/** \class ComputeLCCFilter
 * \brief Local correlation coefficient rho and its derivative f between the fixed image F and the
 * warped moving image M', from five Gaussian local means.
 *
 * Inputs: 0 F, 1 M', 2 mean F, 3 mean M', 4 mean F^2, 5 mean M'^2, 6 mean F M'. Output component 0
 * is rho = cov / (sqrt varF sqrt varM), component 1 f = ((F - mF) - (cov / varM)(M' - mM)) /
 * (sqrt varF sqrt varM), component 2 is 0. Where either local variance is at most Tol (flat
 * neighbourhood) both are 0. LCC holds, after a run, the mean of rho over the output.
 */
template<unsigned int NDimension>
class ITK_TEMPLATE_EXPORT ComputeLCCFilter
    : public ImageToImageFilter<Image<double, NDimension>, Image<Vector<double, 3>, NDimension>>
{
public:
  ITK_DISALLOW_COPY_AND_MOVE(ComputeLCCFilter);

  using InputImageType = Image<double, NDimension>;
  using OutputImageType = Image<Vector<double, 3>, NDimension>;
  using Self = ComputeLCCFilter;
  using Superclass = ImageToImageFilter<InputImageType, OutputImageType>;
  using Pointer = SmartPointer<Self>;
  using ConstPointer = SmartPointer<const Self>;
  itkNewMacro(Self);
  itkTypeMacro(ComputeLCCFilter, ImageToImageFilter);
  using OutputImageRegionType = typename Superclass::OutputImageRegionType;

  itkSetMacro(Tol, double);
  itkGetConstMacro(Tol, double);
  itkSetMacro(LCC, double);
  itkGetConstMacro(LCC, double);

protected:
  ComputeLCCFilter();
  ~ComputeLCCFilter() override = default;

  void
  PrintSelf(std::ostream & os, Indent indent) const override;
  void
  GenerateInputRequestedRegion() override;
  void
  BeforeThreadedGenerateData() override;
  // Classic threading: one partial sum of rho per work unit, merged afterwards without locks.
  void
  ThreadedGenerateData(const OutputImageRegionType & region, ThreadIdType threadId) override;
  void
  AfterThreadedGenerateData() override;

private:
  double              m_Tol{ 1e-9 };
  std::vector<double> m_ThreadSums;
  double              m_LCC{ 0.0 };
};

/** \class ComputeCorrectionFilter
 * \brief Demons update from the local correlation: u_i = g_i k s_i^2 with k = 2 rho f / H,
 * H = 4 lambda rho + f^2 sum g_i^2 s_i^2, and u = 0 where H <= 0.01.
 *
 * Input 0 is the gradient g of M' in physical units, input 1 the output of ComputeLCCFilter; s is the
 * spacing of input 0. With InPlace on, the update is written into the gradient's buffer (off by
 * default).
 */
template<unsigned int NDimension>
class ITK_TEMPLATE_EXPORT ComputeCorrectionFilter
    : public InPlaceImageFilter<Image<Vector<double, 3>, NDimension>, Image<Vector<double, 3>, NDimension>>
{
public:
  ITK_DISALLOW_COPY_AND_MOVE(ComputeCorrectionFilter);

  using ImageType = Image<Vector<double, 3>, NDimension>;
  using Self = ComputeCorrectionFilter;
  using Superclass = InPlaceImageFilter<ImageType, ImageType>;
  using Pointer = SmartPointer<Self>;
  using ConstPointer = SmartPointer<const Self>;
  itkNewMacro(Self);
  itkTypeMacro(ComputeCorrectionFilter, InPlaceImageFilter);
  using OutputImageRegionType = typename Superclass::OutputImageRegionType;

  itkSetMacro(Lambda, double);
  itkGetConstMacro(Lambda, double);

protected:
  ComputeCorrectionFilter()
  {
    this->SetNumberOfRequiredInputs(2);
    this->InPlaceOff();
  }
  ~ComputeCorrectionFilter() override = default;

  void
  PrintSelf(std::ostream & os, Indent indent) const override
  {
    Superclass::PrintSelf(os, indent);
    os << indent << "m_Lambda: " << m_Lambda << std::endl;
  }
  void
  GenerateInputRequestedRegion() override;
  void
  BeforeThreadedGenerateData() override;
  void
  DynamicThreadedGenerateData(const OutputImageRegionType & region) override;

private:
  double m_Lambda{ 1.0 };
  double m_Spacing[3]{ 1.0, 1.0, 1.0 };
};

extern template class ComputeLCCFilter<3>;
extern template class ComputeCorrectionFilter<3>;
} // namespace itk

#endif
