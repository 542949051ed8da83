#ifndef glyphs_GlyphPipeline_h
#define glyphs_GlyphPipeline_h

#include "glyphs/GlyphProperties.h"

#include "formats/itkDTITensor.h"

#include "itkImage.h"

#include <vtkSmartPointer.h>

class DTGlyph;
class DTSqGlyph;
class vtkImageData;
class vtkPolyData;
class vtkPolyDataAlgorithm;
class vtkProbeFilter;

//! The headless half of a glyph set: the tensor volume as VTK image data with point tensors,
//! the glyph source chosen by shape, the probe that samples the volume on a plane's points, and
//! the two glyph filters set from a GlyphProperties block.
//!
//! The window half (GlyphCalculation in view3d) owns one, shows its output in the 3-D view and
//! copies the probe plane's mesh into GetProbeInput() whenever the plane moves. The probe input,
//! the probe and both filters live as long as the pipeline: a recomputation re-sets them but
//! never replaces them, so an observer holding the probe input can never hold a dead one.
class GlyphPipeline
{
public:
  using TensorImageType = itk::Image<itk::DTITensor<float>, 3>;

  GlyphPipeline();
  ~GlyphPipeline();
  GlyphPipeline(const GlyphPipeline &) = delete;
  GlyphPipeline &
  operator=(const GlyphPipeline &) = delete;

  //! The tensor volume's buffered region as image data of the same geometry (origin, spacing,
  //! direction, index extent) with two point arrays: the active tensors, nine floats per point
  //! (xx xy xz / xy yy yz / xz yz zz), and the six stored components as the active scalars
  //! (what the "Scalar" scale mode reads: component 0, xx). A null volume empties the image.
  void
  SetTensorVolume(const TensorImageType * volume);
  vtkImageData *
  GetImageData() const;
  //! True once a tensor volume with at least one voxel has been set.
  bool
  HasTensors() const;

  //! Builds the glyph source of the block's shape (printing its name as the glyphs always did),
  //! feeds the filter of that shape with the probe's output (any probe flag set) or with every
  //! voxel, sets the filter's options from the block and updates it. Returns its output.
  vtkPolyData *
  Update(const GlyphProperties & properties);
  //! The output of the filter used by the last Update (DTGlyph's before any).
  vtkPolyData *
  GetOutput() const;
  //! The filter used by the last Update: updating it re-samples the probe input.
  vtkPolyDataAlgorithm *
  GetActiveFilter() const;
  DTGlyph *
  GetGlyphFilter() const;
  DTSqGlyph *
  GetSuperquadricFilter() const;
  //! The points the probe samples: the probe plane's mesh is copied into it.
  vtkPolyData *
  GetProbeInput() const;

  //! With `on` 1, the filter of the given shape takes the threshold and mode and is updated;
  //! otherwise nothing changes (switching the filter off takes a recomputation).
  void
  SetFilterValue(int sourceType, int on, int mode, float threshold);

  //! Any of the three probe flags set.
  static bool
  IsProbing(const GlyphProperties & properties);
  //! The axis of the probe plane's normal: the first set flag in the order X, Y, Z; -1 for none.
  static int
  ProbeAxis(const GlyphProperties & properties);
  //! The plane's two resolutions: the block's own when it sets them, otherwise from the image's
  //! dimensions, (d0 - 1, d1 - 1) for X, (d0 - 1, d2 - 1) for Y and (d1 - 1, d2 - 1) for Z.
  static void
  PlaneResolution(const GlyphProperties & properties, const int dimensions[3], int resolution[2]);
  //! Moves `center` to slice `slice` along `axis` (origin + slice x spacing) when the block's
  //! flag of that axis is set; false (center unchanged) otherwise.
  bool
  SliceCenter(const GlyphProperties & properties, int axis, int slice, double center[3]) const;

private:
  vtkSmartPointer<vtkImageData>   m_ImageData;
  vtkSmartPointer<DTGlyph>        m_Glyph;
  vtkSmartPointer<DTSqGlyph>      m_SqGlyph;
  vtkSmartPointer<vtkPolyData>    m_ProbeInput;
  vtkSmartPointer<vtkProbeFilter> m_Probe;
  vtkPolyDataAlgorithm *          m_Active = nullptr;
};

#endif
