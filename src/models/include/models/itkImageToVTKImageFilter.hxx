#ifndef KELVIX_MODELS_ITKIMAGETOVTKIMAGEFILTER_HXX
#define KELVIX_MODELS_ITKIMAGETOVTKIMAGEFILTER_HXX

#include "models/itkImageToVTKImageFilter.h"

#include "models/ConnectPipelines.h"

#include <vtkCallbackCommand.h>
#include <vtkCommand.h>
#include <vtkImageData.h>
#include <vtkImageImport.h>
#include <vtkNew.h>

#include <sstream>
#include <string>

namespace itk
{
template<typename TInputImage>
ImageToVTKImageFilter<TInputImage>::ImageToVTKImageFilter()
    : m_ImageExporter(ExporterType::New())
    , m_ImageImporter(vtkImageImport::New())
{
  ConnectPipelines(m_ImageExporter, m_ImageImporter);
}

template<typename TInputImage>
ImageToVTKImageFilter<TInputImage>::~ImageToVTKImageFilter()
{
  m_ImageImporter->Delete();
}

template<typename TInputImage>
void
ImageToVTKImageFilter<TInputImage>::SetInput(const InputImageType * image)
{
  m_ImageExporter->SetInput(image);
}

template<typename TInputImage>
auto
ImageToVTKImageFilter<TInputImage>::GetInput() const -> const InputImageType *
{
  return m_ImageExporter->GetInput();
}

template<typename TInputImage>
void
ImageToVTKImageFilter<TInputImage>::SetExporter(ExporterType * exporter)
{
  if (exporter == nullptr)
  {
    throw ExceptionObject(__FILE__, __LINE__, "The image bridge needs an exporter: null was given", ITK_LOCATION);
  }
  if (exporter != m_ImageExporter.GetPointer())
  {
    m_ImageExporter = exporter;
    ConnectPipelines(m_ImageExporter, m_ImageImporter);
    m_ImageImporter->Modified();
    this->Modified();
  }
}

template<typename TInputImage>
auto
ImageToVTKImageFilter<TInputImage>::GetExporter() const -> ExporterType *
{
  return m_ImageExporter;
}

template<typename TInputImage>
vtkImageData *
ImageToVTKImageFilter<TInputImage>::GetOutput() const
{
  return m_ImageImporter->GetOutput();
}

template<typename TInputImage>
vtkAlgorithmOutput *
ImageToVTKImageFilter<TInputImage>::GetOutputPort() const
{
  return m_ImageImporter->GetOutputPort();
}

template<typename TInputImage>
void
ImageToVTKImageFilter<TInputImage>::Update()
{
  const InputImageType * input = this->GetInput();
  // A filter's output whose information alone is up to date has no voxels yet, and one whose voxels
  // were released (ReleaseData, or its release flag after a downstream filter read it) has them no
  // more; neither changes its pipeline time. VTK's importer, seeing no change, would not ask for the
  // data again and would keep the pointer it had: it is told to import again, so that its update runs
  // the image's pipeline through the exporter's callbacks and takes the buffer that pipeline makes.
  if (input != nullptr && input->GetBufferPointer() == nullptr)
  {
    m_ImageImporter->Modified();
  }
  // VTK's importer catches what an exporter callback throws and reports it as an error event.
  std::string                report;
  vtkNew<vtkCallbackCommand> onError;
  onError->SetClientData(&report);
  onError->SetCallback([](vtkObject *, unsigned long, void * clientData, void * callData) {
    if (callData != nullptr)
      *static_cast<std::string *>(clientData) += static_cast<const char *>(callData);
  });
  const unsigned long observer = m_ImageImporter->AddObserver(vtkCommand::ErrorEvent, onError);
  m_ImageImporter->Update();
  m_ImageImporter->RemoveObserver(observer);
  if (!report.empty())
  {
    throw ExceptionObject(__FILE__, __LINE__, report, ITK_LOCATION);
  }
  if (input != nullptr && input->GetBufferPointer() == nullptr &&
      input->GetLargestPossibleRegion().GetNumberOfPixels() > 0)
  {
    // Still without voxels after its pipeline ran: an image that comes from no filter, never
    // allocated or released. VTK was handed a null buffer of the image's size; the output is
    // emptied, so that no VTK reader sees it, and the update refused.
    m_ImageImporter->GetOutput()->Initialize();
    m_ImageImporter->Modified(); // the next update imports again, the buffer allocated by then or not
    const auto &       buffered = input->GetBufferedRegion();
    std::ostringstream message;
    message << "The image handed to VTK has no voxel buffer: its ";
    if (buffered.GetNumberOfPixels() > 0)
      message << buffered.GetNumberOfPixels() << " voxels (" << buffered.GetSize() << ") were never allocated";
    else
      message << input->GetLargestPossibleRegion().GetNumberOfPixels() << " voxels ("
              << input->GetLargestPossibleRegion().GetSize()
              << ") were released, and the image comes from no filter that could make them again";
    throw ExceptionObject(__FILE__, __LINE__, message.str(), ITK_LOCATION);
  }
}
} // namespace itk

#endif
