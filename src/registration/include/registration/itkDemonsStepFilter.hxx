#ifndef itkDemonsStepFilter_hxx
#define itkDemonsStepFilter_hxx

#include "registration/itkDemonsStepFilter.h"

#include "formats/itkKelvixMacro.h"

namespace itk
{
template<unsigned int NDimension>
DemonsStepFilter<NDimension>::DemonsStepFilter()
{
  this->SetNumberOfRequiredInputs(4);
  m_SigmaElastic.Fill(2);
  m_SigmaFluid.Fill(2);

  m_WarpFilter = WarpType::New();
  m_WarpFilter->SetInterpolator(InterpolatorType::New());
  m_LCCFilter = LCCType::New();
  m_MeanM = MeanType::New();
  m_MeanM2 = MeanType::New();
  m_SquareFilter = SquareType::New();
  m_MeanFM = MeanType::New();
  m_MultiplyFilter = MultiplyType::New();
  m_GradientFilter = GradientType::New();
  m_CorrectionFilter = CorrectionType::New();
  m_AddFilter = AddType::New();
  for (unsigned int d = 0; d < 3; ++d)
  {
    m_FluidPasses[d] = BlurType::New();
    m_ElasticPasses[d] = BlurType::New();
    m_FluidPasses[d]->SetDirection(d);
    m_ElasticPasses[d]->SetDirection(d);
  }

  // Intermediate images are dropped as soon as their consumer has run: at full resolution each
  // is tens to hundreds of megabytes, and the whole chain is recomputed at every step anyway.
  m_SquareFilter->ReleaseDataFlagOn();
  m_MultiplyFilter->ReleaseDataFlagOn();
  m_MeanM->ReleaseDataFlagOn();
  m_MeanM2->ReleaseDataFlagOn();
  m_MeanFM->ReleaseDataFlagOn();
  m_LCCFilter->ReleaseDataFlagOn();
  m_GradientFilter->ReleaseDataFlagOn();
  m_CorrectionFilter->ReleaseDataFlagOn();
  for (unsigned int d = 0; d < 3; ++d)
  {
    m_FluidPasses[d]->ReleaseDataFlagOn();
  }
  m_ElasticPasses[0]->ReleaseDataFlagOn();
  m_ElasticPasses[1]->ReleaseDataFlagOn();
  // Volumes that only one consumer reads take that consumer's result in their own buffer: the
  // update overwrites the gradient, the sum overwrites the update, and the local means of M'^2 and of
  // F M' overwrite the products they average.
  m_CorrectionFilter->InPlaceOn();
  m_AddFilter->InPlaceOn();
  m_MeanM2->ReuseInputBufferOn();
  m_MeanFM->ReuseInputBufferOn();
}


template<unsigned int NDimension>
void
DemonsStepFilter<NDimension>::ConnectPasses(BlurPasses & passes, const SizeType & radius, const FieldType * input)
{
  for (unsigned int d = 0; d < 3; ++d)
  {
    passes[d]->SetRadius(static_cast<uint32_t>(d < NDimension ? radius[d] : 0));
    passes[d]->SetInput(d == 0 ? input : passes[d - 1]->GetOutput());
  }
}


template<unsigned int NDimension>
void
DemonsStepFilter<NDimension>::PrintSelf(std::ostream & os, Indent indent) const
{
  Superclass::PrintSelf(os, indent);
  os << indent << "m_Lambda:        " << m_Lambda << std::endl;
  os << indent << "m_SigmaElastic:  " << m_SigmaElastic << std::endl;
  os << indent << "m_SigmaFluid:    " << m_SigmaFluid << std::endl;
  os << indent << "m_SigmaStats:    " << m_SigmaStats << std::endl;
  os << indent << "m_SigmaGradient: " << m_SigmaGradient << std::endl;
}


template<unsigned int NDimension>
void
DemonsStepFilter<NDimension>::GenerateOutputInformation()
{
  Superclass::GenerateOutputInformation();
  FieldType * output = this->GetOutput();
  if (!m_Field)
  {
    kelvixExceptionMacro(<< "The displacement field must be set before the demons step runs");
  }
  // The next field covers the current field's region on F's geometry.
  output->SetLargestPossibleRegion(m_Field->GetLargestPossibleRegion());
}


template<unsigned int NDimension>
void
DemonsStepFilter<NDimension>::GenerateInputRequestedRegion()
{
  Superclass::GenerateInputRequestedRegion();
  for (unsigned int i = 0; i < 4; ++i)
  {
    if (auto * input = const_cast<ImageType *>(this->GetInput(i)))
    {
      input->SetRequestedRegionToLargestPossibleRegion();
    }
  }
}


template<unsigned int NDimension>
void
DemonsStepFilter<NDimension>::GenerateData()
{
  const ImageType * F = this->GetInput(0);
  const ImageType * meanF = this->GetInput(1);
  const ImageType * meanF2 = this->GetInput(2);
  const ImageType * M = this->GetInput(3);
  const auto        workUnits = this->GetNumberOfWorkUnits();

  m_LCCFilter->SetInput(0, F);
  m_LCCFilter->SetInput(2, meanF);
  m_LCCFilter->SetInput(4, meanF2);

  m_WarpFilter->SetInput(M);
  m_WarpFilter->SetOutputSpacing(F->GetSpacing());
  m_WarpFilter->SetOutputOrigin(F->GetOrigin());
  // ITK 5 reads the field by index only when it shares the output's geometry, direction included.
  m_WarpFilter->SetOutputDirection(F->GetDirection());
  m_WarpFilter->SetDisplacementField(m_Field);
  m_LCCFilter->SetInput(1, m_WarpFilter->GetOutput());

  m_MeanM->SetSigma(m_SigmaStats);
  m_MeanM->SetInput(m_WarpFilter->GetOutput());
  m_LCCFilter->SetInput(3, m_MeanM->GetOutput());

  m_SquareFilter->SetInput(m_WarpFilter->GetOutput());
  m_MeanM2->SetSigma(m_SigmaStats);
  m_MeanM2->SetInput(m_SquareFilter->GetOutput());
  m_LCCFilter->SetInput(5, m_MeanM2->GetOutput());

  m_MultiplyFilter->SetInput1(F);
  m_MultiplyFilter->SetInput2(m_WarpFilter->GetOutput());
  m_MeanFM->SetSigma(m_SigmaStats);
  m_MeanFM->SetInput(m_MultiplyFilter->GetOutput());
  m_LCCFilter->SetInput(6, m_MeanFM->GetOutput());

  // The gradient's sigma follows M's x spacing only.
  m_GradientFilter->SetSigma(m_SigmaGradient * M->GetSpacing()[0]);
  m_GradientFilter->SetInput(m_WarpFilter->GetOutput());

  m_CorrectionFilter->SetLambda(m_Lambda);
  m_CorrectionFilter->SetInput(0, m_GradientFilter->GetOutput());
  m_CorrectionFilter->SetInput(1, m_LCCFilter->GetOutput());

  const FieldType * update = m_CorrectionFilter->GetOutput();
  if (m_Fluid)
  {
    ConnectPasses(m_FluidPasses, m_SigmaFluid, m_CorrectionFilter->GetOutput());
    update = m_FluidPasses[2]->GetOutput();
  }
  m_AddFilter->SetInput(0, update);
  m_AddFilter->SetInput(1, m_Field);

  ProcessObject * filters[] = { m_WarpFilter,      m_LCCFilter,        m_MeanM,
                                m_MeanM2,          m_SquareFilter,     m_MeanFM,
                                m_MultiplyFilter,  m_GradientFilter,   m_CorrectionFilter,
                                m_AddFilter,       m_FluidPasses[0],   m_FluidPasses[1],
                                m_FluidPasses[2],  m_ElasticPasses[0], m_ElasticPasses[1],
                                m_ElasticPasses[2] };
  for (ProcessObject * filter : filters)
  {
    filter->SetNumberOfWorkUnits(workUnits);
    filter->Modified();
  }

  ImageToImageFilter<FieldType, FieldType> * last = m_AddFilter;
  if (m_Elastic)
  {
    ConnectPasses(m_ElasticPasses, m_SigmaElastic, m_AddFilter->GetOutput());
    m_AddFilter->ReleaseDataFlagOn();
    last = m_ElasticPasses[2];
  }
  else
  {
    m_AddFilter->ReleaseDataFlagOff();
  }
  last->Update();
  this->GraftOutput(last->GetOutput());
  // The next update must not write into the field handed out now (held while it is detached).
  typename FieldType::Pointer handedOut = last->GetOutput();
  handedOut->DisconnectPipeline();
  // The warped image and the field's references are not kept between steps.
  m_AddFilter->SetInput(1, nullptr);
  m_WarpFilter->SetDisplacementField(nullptr);
  m_WarpFilter->GetOutput()->ReleaseData();
}
} // namespace itk

#endif
