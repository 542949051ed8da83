#ifndef view3d_vtkInteractorStyleTrackballCamera2_h
#define view3d_vtkInteractorStyleTrackballCamera2_h

#include "view3d/vtkInteractorStyle2.h"

//! The trackball camera of the three-dimensional pane.
//!
//! Left drag rotates (Control: spin, Shift: pan, both: dolly); the middle button, and the right
//! button with Shift and Control, point the camera where it stands; the right button dollies;
//! the wheel dollies by 1.1 to the power of +-0.2 x MotionFactor x MouseWheelMotionFactor.
class vtkInteractorStyleTrackballCamera2 : public vtkInteractorStyle2
{
public:
  static vtkInteractorStyleTrackballCamera2 *
  New();
  vtkTypeMacro(vtkInteractorStyleTrackballCamera2, vtkInteractorStyle2);
  void
  PrintSelf(ostream & os, vtkIndent indent) override;

  void
  OnMouseMove() override;
  void
  OnLeftButtonDown() override;
  void
  OnLeftButtonUp() override;
  void
  OnMiddleButtonDown() override;
  void
  OnMiddleButtonUp() override;
  void
  OnRightButtonDown() override;
  void
  OnRightButtonUp() override;
  void
  OnMouseWheelForward() override;
  void
  OnMouseWheelBackward() override;

  void
  Rotate() override;
  void
  Spin() override;
  void
  Pan() override;
  void
  Dolly() override;
  void
  PointTo() override;

  vtkSetMacro(MotionFactor, double);
  vtkGetMacro(MotionFactor, double);

  virtual void
  Dolly(double factor);

protected:
  vtkInteractorStyleTrackballCamera2() = default;
  ~vtkInteractorStyleTrackballCamera2() override = default;

  double MotionFactor = 10.0;

private:
  vtkInteractorStyleTrackballCamera2(const vtkInteractorStyleTrackballCamera2 &) = delete;
  void
  operator=(const vtkInteractorStyleTrackballCamera2 &) = delete;

  void
  EndActiveState();
  void
  Finish(bool clipping);
};

#endif
