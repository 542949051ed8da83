#ifndef view3d_GlyphCalculation_h
#define view3d_GlyphCalculation_h

#include "glyphs/GlyphPipeline.h"
#include "glyphs/GlyphProperties.h"

#include <vtkCommand.h>
#include <vtkSmartPointer.h>

class PlaneWidget;
class Viewer3D;
class vtkActor;
class vtkAlgorithm;
class vtkImageData;
class vtkPolyData;

//! Follows the probe plane while the user drags it: copies the plane's mesh into the probe
//! input and recomputes the glyphs, so the glyph set lies on the plane at the next render.
//!
//! It holds its probe input, actor and glyph filter by reference, so it never outlives them.
class GPlaneWCallback : public vtkCommand
{
public:
  static GPlaneWCallback *
  New()
  {
    return new GPlaneWCallback;
  }
  vtkTypeMacro(GPlaneWCallback, vtkCommand);

  void
  Execute(vtkObject * caller, unsigned long event, void * callData) override;

  void
  SetProbeInput(vtkPolyData * probeInput);
  void
  SetActor(vtkActor * actor);
  //! The filter that recomputes the glyphs from the probe input.
  void
  SetGlyphFilter(vtkAlgorithm * filter);

protected:
  GPlaneWCallback() = default;
  ~GPlaneWCallback() override = default;

private:
  vtkSmartPointer<vtkPolyData>  m_ProbeInput;
  vtkSmartPointer<vtkActor>     m_Actor;
  vtkSmartPointer<vtkAlgorithm> m_Filter;
};

//! One glyph set of the 3-D view: a tensor volume turned into tensor glyphs, on an interactive
//! probe plane or at every voxel, shown through one actor in Viewer3D.
//!
//! The DTI controller makes one per glyph set and drives it with a GlyphProperties block:
//!   GlyphCalculation g(tensorId, modelId);
//!   g.SetImageViewer3D(viewer); g.SetActor(actor); g.SetProperty(&block);
//!   g.CalcInputValues(tensors); g.DoCalc(); g.PostExecute();
//! and later SetProperty + UpdateGlyphs (restyle), SetGlyphSlice (move the plane to a slice),
//! SetFilterValue (invariant window). Before a newer set takes over, or before its model is
//! deleted, ReleasePlaneWidget() detaches the plane; deleting the object is then safe while the
//! actor stays in the scene (the actor's mapper keeps the last glyphs).
//!
//! The plane widget carries exactly one observer of this set at any time, installed by
//! PostExecute() and removed before the probe pipeline is recomputed.
class GlyphCalculation
{
public:
  using TensorImageType = GlyphPipeline::TensorImageType;

  GlyphCalculation(int tensorIdentifier, int modelIdentifier);
  virtual ~GlyphCalculation();
  GlyphCalculation(const GlyphCalculation &) = delete;
  GlyphCalculation &
  operator=(const GlyphCalculation &) = delete;

  //! Places the probe plane over the volume (normal to the first set probe flag, resolution
  //! from the block or the volume), shows it as an outline, follows it and fills it with glyphs;
  //! without probe flags the plane is disabled.
  virtual void
  PostExecute();
  //! Copies the block (null is ignored).
  virtual void
  SetProperty(const GlyphProperties * properties);
  virtual GlyphProperties *
  GetProperty();
  virtual void
  SetActor(vtkActor * actor);

  void
  SetImageViewer3D(Viewer3D * viewer);
  //! The tensor volume as image data with point tensors.
  void
  CalcInputValues(TensorImageType * volume);
  //! Computes the glyphs from the block and hands them to the view with the actor.
  void
  DoCalc();
  //! DoCalc() and PostExecute(), when tensors have been given.
  void
  UpdateGlyphs();
  //! Moves the plane to slice `slice` along `axis` (0 x, 1 y, 2 z) when the block's flag of that
  //! axis is set; other combinations leave it.
  void
  SetGlyphSlice(int axis, int slice);
  //! With `on` 1, the invariant window of the current shape's filter moves to `threshold` and
  //! the glyphs are recomputed; `on` 0 changes nothing.
  void
  SetFilterValue(int on, int mode, float threshold);
  //! Removes this set's observer from the plane and disables the plane.
  void
  ReleasePlaneWidget();

  vtkImageData *
  GetImageData();
  vtkActor *
  GetActor();
  //! The glyphs last computed.
  vtkPolyData *
  GetPolyData();
  PlaneWidget *
  GetPlaneWidget();
  //! The headless pipeline behind this set: image data, probe input, glyph filters.
  GlyphPipeline &
  GetPipeline()
  {
    return m_Pipeline;
  }
  int
  GetTensorIdentifier() const
  {
    return m_TensorIdentifier;
  }
  int
  GetModelIdentifier() const
  {
    return m_ModelIdentifier;
  }
  //! Prints every field of the block, one a line.
  void
  PrintProps();

private:
  void
  RemovePlaneObserver();

  GlyphPipeline                    m_Pipeline;
  vtkSmartPointer<PlaneWidget>     m_PlaneWidget;
  GlyphProperties                  m_Properties;
  int                              m_ModelIdentifier;
  int                              m_TensorIdentifier;
  Viewer3D *                       m_Viewer = nullptr;
  vtkSmartPointer<vtkActor>        m_Actor;
  vtkSmartPointer<GPlaneWCallback> m_PlaneCallback;
  unsigned long                    m_PlaneObserver = 0; // 0: none installed
};

#endif
