#ifndef KELVIX_FILTERING_GENERICIMAGETOIMAGEFILTER_H
#define KELVIX_FILTERING_GENERICIMAGETOIMAGEFILTER_H

#include <itkImage.h>
#include <itkImageToImageFilter.h>

// Runs any scalar-to-scalar filter through one interface. A plain holder: it keeps a raw pointer to a
// filter it does not own (the caller keeps the filter alive), and adds nothing of its own.
class GenericImageToImageFilter
{
public:
  using ImageType = itk::Image<float, 3>;
  using FilterType = itk::ImageToImageFilter<ImageType, ImageType>;

  GenericImageToImageFilter() = default;
  ~GenericImageToImageFilter() = default;

  GenericImageToImageFilter &
  SetFilter(FilterType * filter)
  {
    m_Filter = filter;
    return *this;
  }
  void
  SetInput(const ImageType * image)
  {
    Filter()->SetInput(image);
  }
  // The held filter's exceptions pass through to the caller.
  void
  Update()
  {
    Filter()->Update();
  }
  ImageType *
  GetOutput() const
  {
    return m_Filter && m_Filter->GetNumberOfOutputs() > 0 ? m_Filter->GetOutput() : nullptr;
  }
  void
  SetNumberofThreads(int threads)
  {
    const auto count = static_cast<itk::ThreadIdType>(threads > 1 ? threads : 1);
    Filter()->GetMultiThreader()->SetMaximumNumberOfThreads(count);
    Filter()->SetNumberOfWorkUnits(count);
  }
  void
  SetParameters()
  {}

private:
  FilterType *
  Filter() const
  {
    if (!m_Filter)
      itkGenericExceptionMacro(<< "GenericImageToImageFilter: no filter was set");
    return m_Filter;
  }

  FilterType * m_Filter = nullptr;
};

#endif
