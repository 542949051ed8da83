/*
 * Builds one zero-order recursive Gaussian pass per axis in the constructor. On each update, sets
 * every pass's sigma from the input spacing, chains the passes input to output, runs the last one
 * and grafts its result as this filter's output.
 */
#ifndef itkLocalMeanFilter_hxx
#define itkLocalMeanFilter_hxx

#include "registration/itkLocalMeanFilter.h"

namespace itk
{
template<typename TValue, unsigned int NDimension>
LocalMeanFilter<TValue, NDimension>::LocalMeanFilter()
{
  for (unsigned int d = 0; d < NDimension; ++d)
  {
    m_Passes[d] = GaussianType::New();
    m_Passes[d]->SetNormalizeAcrossScale(false);
    m_Passes[d]->SetZeroOrder();
    m_Passes[d]->SetDirection(d);
    // Only the first pass reads the caller's input. Each later pass overwrites its predecessor's
    // output, which nothing else reads.
    m_Passes[d]->SetInPlace(d > 0);
  }
}


template<typename TValue, unsigned int NDimension>
void
LocalMeanFilter<TValue, NDimension>::GenerateInputRequestedRegion()
{
  Superclass::GenerateInputRequestedRegion();
  if (auto * input = const_cast<ImageType *>(this->GetInput()))
  {
    // Each pass filters along whole image lines, so the full input is requested whatever output
    // region is asked for.
    input->SetRequestedRegionToLargestPossibleRegion();
  }
}


template<typename TValue, unsigned int NDimension>
void
LocalMeanFilter<TValue, NDimension>::GenerateData()
{
  const ImageType * input = this->GetInput();
  for (unsigned int d = 0; d < NDimension; ++d)
  {
    // Sigma is in voxels. For example, Sigma 4 with spacing 0.5 along d gives a physical sigma of
    // 2 along d.
    m_Passes[d]->SetSigma(m_Sigma * input->GetSpacing()[d]);
    m_Passes[d]->SetNumberOfWorkUnits(this->GetNumberOfWorkUnits());
    if (d == 0)
    {
      // The constructor left the first pass out of place, so in-place use is decided here on each
      // update from ReuseInputBuffer.
      m_Passes[d]->SetInPlace(m_ReuseInputBuffer);
    }
    m_Passes[d]->SetInput(d == 0 ? input : m_Passes[d - 1]->GetOutput());
    // Forces each pass to rerun even when its settings and input pointer have not changed since
    // the last update.
    m_Passes[d]->Modified();
  }
  GaussianType * last = m_Passes[NDimension - 1];
  last->Update();
  this->GraftOutput(last->GetOutput());
  // The mean now belongs to this filter's output alone: releasing it there frees it.
  last->GetOutput()->ReleaseData();
}
} // namespace itk

#endif
