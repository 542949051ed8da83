#ifndef itkLocalMeanFilter_hxx
#define itkLocalMeanFilter_hxx

#include "registration/itkLocalMeanFilter.h"

#include "itkRecursiveGaussianImageFilter.h"

namespace itk
{
template <typename TValue, unsigned int NDimension>
void
LocalMeanFilter<TValue, NDimension>::GenerateInputRequestedRegion()
{
  Superclass::GenerateInputRequestedRegion();
  if (auto * input = const_cast<ImageType *>(this->GetInput()))
  {
    input->SetRequestedRegionToLargestPossibleRegion();
  }
}


template <typename TValue, unsigned int NDimension>
void
LocalMeanFilter<TValue, NDimension>::GenerateData()
{
  using GaussianType = RecursiveGaussianImageFilter<ImageType, ImageType>;
  const ImageType *              input = this->GetInput();
  typename GaussianType::Pointer passes[NDimension];
  for (unsigned int d = 0; d < NDimension; ++d)
  {
    passes[d] = GaussianType::New();
    passes[d]->SetNormalizeAcrossScale(false);
    passes[d]->SetZeroOrder();
    passes[d]->SetDirection(d);
    passes[d]->SetSigma(m_Sigma * input->GetSpacing()[d]);
    passes[d]->SetNumberOfWorkUnits(this->GetNumberOfWorkUnits());
    if (d + 1 < NDimension)
    {
      passes[d]->ReleaseDataFlagOn();
    }
    passes[d]->SetInput(d == 0 ? input : passes[d - 1]->GetOutput());
  }
  passes[NDimension - 1]->GraftOutput(this->GetOutput());
  passes[NDimension - 1]->Update();
  this->GraftOutput(passes[NDimension - 1]->GetOutput());
}
} // namespace itk

#endif
