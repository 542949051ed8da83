#ifndef view3d_vtkInteractorStyle2_h
#define view3d_vtkInteractorStyle2_h

#include <vtkInteractorStyle.h>

//! Interaction state of the point-to motion: the camera turns where it stands.
#define VTKIS_POINTTO 10

//! The base interactor style of the three-dimensional pane: VTK's interaction state machine,
//! event dispatch, key commands and highlighting, plus one state of its own, point-to.
//!
//! (State 10 is the two-pointer state of VTK's touch styles, which this style never enters.)
class vtkInteractorStyle2 : public vtkInteractorStyle
{
public:
  static vtkInteractorStyle2 *
  New();
  vtkTypeMacro(vtkInteractorStyle2, vtkInteractorStyle);
  void
  PrintSelf(ostream & os, vtkIndent indent) override;

  //! State none with animation, or state timer: render; a motion state: that motion.
  void
  OnTimer() override;

  virtual void
  PointTo()
  {}
  virtual void
  StartPointTo();
  virtual void
  EndPointTo();

protected:
  vtkInteractorStyle2() = default;
  ~vtkInteractorStyle2() override = default;

private:
  vtkInteractorStyle2(const vtkInteractorStyle2 &) = delete;
  void
  operator=(const vtkInteractorStyle2 &) = delete;
};

#endif
