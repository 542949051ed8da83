/*
 * Runs the three directional blur passes as an inner pipeline: pass 0 reads this filter's input,
 * each later pass reads the one before, and the last pass writes into this filter's own output
 * through grafting. The first two passes free their outputs once the next pass has used them.
 */
#ifndef itkSmoothFieldFilter_hxx
#define itkSmoothFieldFilter_hxx

#include "registration/itkSmoothFieldFilter.h"

namespace itk
{
template<typename TImage>
SeparableBlurChainFilter<TImage>::SeparableBlurChainFilter()
{
  // A radius of 2 voxels per axis gives a standard deviation of (2 * 2 + 1) / 5 = 1 voxel.
  m_Sigma.Fill(2);
}


template<typename TImage>
void
SeparableBlurChainFilter<TImage>::PrintSelf(std::ostream & os, Indent indent) const
{
  Superclass::PrintSelf(os, indent);
  os << indent << "m_Sigma: " << m_Sigma << std::endl;
}


template<typename TImage>
void
SeparableBlurChainFilter<TImage>::GenerateInputRequestedRegion()
{
  Superclass::GenerateInputRequestedRegion();
  // The passes widen the region along each axis; the chain asks for the whole input once.
  if (auto * input = const_cast<TImage *>(this->GetInput()))
  {
    input->SetRequestedRegionToLargestPossibleRegion();
  }
}


template<typename TImage>
void
SeparableBlurChainFilter<TImage>::GenerateData()
{
  typename BlurType::Pointer passes[3];
  for (unsigned int d = 0; d < 3; ++d)
  {
    passes[d] = BlurType::New();
    passes[d]->SetRadius(m_Sigma[d]);
    passes[d]->SetDirection(d);
    passes[d]->SetNumberOfWorkUnits(this->GetNumberOfWorkUnits());
    if (d < 2)
    {
      passes[d]->ReleaseDataFlagOn();
    }
  }
  passes[0]->SetInput(this->GetInput());
  passes[1]->SetInput(passes[0]->GetOutput());
  passes[2]->SetInput(passes[1]->GetOutput());
  // Grafting this filter's output onto the last pass makes it fill this filter's buffer; grafting
  // back after the update takes over the region and meta data the pass set.
  passes[2]->GraftOutput(this->GetOutput());
  passes[2]->Update();
  this->GraftOutput(passes[2]->GetOutput());
}
} // namespace itk

#endif
