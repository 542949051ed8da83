#ifndef KELVIX_MODELS_ITKIMAGETOVTKIMAGEFILTER_H
#define KELVIX_MODELS_ITKIMAGETOVTKIMAGEFILTER_H

#include <itkImage.h>
#include <itkProcessObject.h>
#include <itkVTKImageExport.h>

class vtkAlgorithmOutput;
class vtkImageData;
class vtkImageImport;

namespace itk
{
//! Hands an image to VTK without copying it: the toolkit's VTK image exporter joined to a VTK image
//! importer through the exporter's callbacks (ConnectPipelines). The bridge's input is the exporter's
//! input; its output is the importer's image, which takes extent, spacing, origin, direction, scalar
//! type, component count and the pixel buffer itself from the input at each update. The input image
//! has to live as long as the output is used.
template<typename TInputImage>
class ImageToVTKImageFilter : public ProcessObject
{
public:
  ITK_DISALLOW_COPY_AND_MOVE(ImageToVTKImageFilter);
  using Self = ImageToVTKImageFilter;
  using Superclass = ProcessObject;
  using Pointer = SmartPointer<Self>;
  using ConstPointer = SmartPointer<const Self>;
  itkNewMacro(Self);
  itkTypeMacro(ImageToVTKImageFilter, ProcessObject);

  using InputImageType = TInputImage;
  using ExporterType = VTKImageExport<InputImageType>;

  //! The image handed to VTK from the next update on; null lets go of the last one.
  void
  SetInput(const InputImageType * image);
  const InputImageType *
  GetInput() const;

  //! Joins the importer to `exporter` in place of the bridge's own, for a caller that keeps an
  //! exporter of its own (one that holds the last volume it handed over): the bridge's input is then
  //! that exporter's. Null is refused.
  void
  SetExporter(ExporterType * exporter);
  ExporterType *
  GetExporter() const;

  //! The image as VTK sees it, brought up to date by Update() or by whatever VTK pipeline reads it.
  vtkImageData *
  GetOutput() const;
  //! Where a VTK filter or mapper connects (SetInputConnection) to pull the image through the bridge at
  //! each of its own updates.
  vtkAlgorithmOutput *
  GetOutputPort() const;

  //! Updates the importer, and through the exporter's callbacks the input's pipeline, which makes the
  //! voxels of a filter's output whose information alone was brought up to date, or whose voxels were
  //! released (ReleaseData). A failure (no input, or an exception of the input's pipeline, which VTK's
  //! importer catches and reports) is raised as the toolkit's exception with the importer's report; so
  //! is an input that comes from no filter and whose voxels were never allocated or were released,
  //! after the output is emptied (VTK would read a null or a freed buffer); allocated again, such an
  //! input is imported again.
  void
  Update() override;

protected:
  ImageToVTKImageFilter();
  ~ImageToVTKImageFilter() override;

private:
  typename ExporterType::Pointer m_ImageExporter;
  vtkImageImport *               m_ImageImporter = nullptr;
};

extern template class ImageToVTKImageFilter<Image<float, 3>>;
} // namespace itk

#endif
