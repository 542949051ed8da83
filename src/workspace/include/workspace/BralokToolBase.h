#ifndef KELVIX_WORKSPACE_BRALOKTOOLBASE_H
#define KELVIX_WORKSPACE_BRALOKTOOLBASE_H

#include "workspace/DataElements.h"
#include "workspace/VolumesContainer.h"

#include <itkCommonEnums.h>

#include <string>

namespace itk
{
template<typename TInputImage>
class VTKImageExport;
}

// The frame's data model: the workspace lists, the blank volume of each viewer row, the shared label
// overlay, and the defaults of the operations the main window calls. It knows no window: the main
// window class derives from it, and the main controller from that.
class BralokToolBase
{
public:
  using ExporterType = itk::VTKImageExport<ScalarImageType>;

  BralokToolBase();
  virtual ~BralokToolBase();

  BralokToolBase(const BralokToolBase &) = delete;
  BralokToolBase &
  operator=(const BralokToolBase &) = delete;

  virtual void
  Load()
  {}
  virtual void
  LoadRaw()
  {}
  virtual void
  LoadRaw(const char * /*fileName*/)
  {}
  virtual void
  LoadMeta()
  {}
  virtual void
  SetDimensionX(unsigned int x)
  {
    dimensions[0] = x;
  }
  virtual void
  SetDimensionY(unsigned int y)
  {
    dimensions[1] = y;
  }
  virtual void
  SetDimensionZ(unsigned int z)
  {
    dimensions[2] = z;
  }
  virtual void
  SetSpacingX(double x)
  {
    spacing[0] = x;
  }
  virtual void
  SetSpacingY(double y)
  {
    spacing[1] = y;
  }
  virtual void
  SetSpacingZ(double z)
  {
    spacing[2] = z;
  }
  virtual void
  Show()
  {}
  virtual void
  ShowImageSrc(int /*row*/)
  {}
  // The auxiliary viewer windows and the volume-rendering window belong to the window layers; the
  // main controller opens them.
  virtual void
  ShowImageOut(unsigned int /*index*/, ScalarImageType::Pointer /*image*/)
  {}
  virtual void
  ShowVTK()
  {}
  virtual void
  Distribuir(ScalarImageType::Pointer /*image*/, int /*row*/, const char * /*fileName*/)
  {}
  virtual void
  Quit()
  {}

  // ---- Workspace changes shared by the file roads and the modules; the lists tell their widgets.

  // Empties the scalar, tensor and model lists, last element first; the DWI list stays.
  void
  ClearVolumeLists();
  // New elements at the end of their lists: `id` is the list size, and tensors and models take the
  // next object number.
  void
  AppendScalar(ScalarImageType::Pointer image, const std::string & name);
  void
  AppendTensor(TensorImageType::Pointer image, const std::string & name);
  void
  AppendDWI(DWImagesType::Pointer set, const std::string & name);
  void
  AppendModel(vtkSmartPointer<vtkPolyData> data, const std::string & name, int kind, ActorHandle actor);

  // Workspace lists, destroyed in the reverse of this order.
  VolumesContainer<DataElementType>       m_VectorData;
  VolumesContainer<DataTensorElementType> m_VectorTensorData;
  VolumesContainer<DataDWIElementType>    m_VectorDWIData;
  VolumesContainer<DataModelElementType>  m_VectorModelData;

  // The viewer rows: the grey rows 0 .. NumberOfGreyRows - 1, then the colour row.
  static constexpr int NumberOfGreyRows = 3;
  static constexpr int ColorRow = 3;
  static constexpr int NumberOfRows = 4;
  // The layouts of the view area (viewMode).
  static constexpr int FourViewsMode = 0;
  static constexpr int View3DOnlyMode = 1;
  static constexpr int ThreePlusOneMode = 2;

  unsigned int objectIndex = 0; // next object number of tensor and model elements
  unsigned int activeInput = 0; // grey row (0..2) that receives the next loaded volume

  // The last file name chosen in a chooser or typed in a file-name field (a copy, never a pointer
  // into a widget's buffer).
  std::string currentFileName;

  ScalarImageType::Pointer  displayImage[NumberOfRows];
  ColorImageType::Pointer   colorDisplayImage;
  OverlayImageType::Pointer imageOverlay; // no region until a volume is shown

  // The exporter through which a scalar volume reaches VTK (isosurfaces, slices in the 3-D view).
  itk::SmartPointer<ExporterType> imageExporter;

  int                  viewMode = 0;     // 0 four 2-D views, 1 3-D view only, 2 three 2-D views and the 3-D view
  int                  enlargedRow = -1; // row shown over the whole view area, -1 none
  int                  formatIndex = -1; // chosen file-format row, -1 none
  itk::IOComponentEnum rawComponentType = itk::IOComponentEnum::UNKNOWNCOMPONENTTYPE;
  int                  rawByteOrderRow = -1;
  unsigned int         nImagesCargadas = 0; // colour volumes distributed
  unsigned int         dimensions[3] = { 256, 256, 1 };
  double               spacing[3] = { 1.0, 1.0, 1.0 };
  unsigned int         auxViewerCount = 0; // next auxiliary window number
};

#endif
