#ifndef view3d_PlaneWidget_h
#define view3d_PlaneWidget_h

#include <vtkPolyDataSourceWidget.h>
#include <vtkSmartPointer.h>

class vtkActor;
class vtkCellPicker;
class vtkLineSource;
class vtkPlane;
class vtkPlaneSource;
class vtkPolyData;
class vtkPolyDataMapper;
class vtkProp;
class vtkProperty;
class vtkTransform;

// The set, get, on and off accessors of one flag.
#define PlaneWidgetFlagMacro(name)                                                                                     \
  virtual void        Set##name(vtkTypeBool value);                                                                    \
  virtual vtkTypeBool Get##name();                                                                                     \
  vtkBooleanMacro(name, vtkTypeBool)

// The four accessors of one plane vector: set by components or array, get as pointer or copy.
#define PlaneWidgetVectorMacro(name)                                                                                   \
  void     Set##name(double x, double y, double z);                                                                    \
  void     Set##name(double x[3]);                                                                                     \
  double * Get##name();                                                                                                \
  void     Get##name(double xyz[3])

/**
 * @class PlaneWidget
 * @brief The probe plane of the tensor glyphs: a plane mesh the user moves in the 3-D view,
 * whose points are where the glyphs are sampled.
 *
 * A 3-D widget over a vtkPlaneSource with separate X and Y mesh resolutions. It has no corner
 * handles; its normal is drawn as two lines from the centre. Placed over its input it spans the
 * input's bounds, normal to the axis chosen by the NormalTo flags (Y before Z before X), and
 * UpdatePlacement() keeps its centre inside those bounds. Mouse interaction:
 * - left drag on the plane: slides it within itself (an axis-aligned plane keeps its position
 *   along its normal);
 * - left drag on a normal line: turns it about one coordinate axis, in steps of 45 degrees;
 * - Control + left drag on the plane: spins it about its normal, in steps of 45 degrees; with
 *   Shift too, pushes it along its normal, as a middle drag does;
 * - right drag: scales it about its centre (up grows, down shrinks).
 * Each motion step raises InteractionEvent; a press and a release raise StartInteractionEvent
 * and EndInteractionEvent. GetPolyData() hands out the current mesh.
 */
class PlaneWidget : public vtkPolyDataSourceWidget
{
public:
  static PlaneWidget *
  New();
  vtkTypeMacro(PlaneWidget, vtkPolyDataSourceWidget);
  void
  PrintSelf(ostream & os, vtkIndent indent) override;

  //! Enabling needs an interactor and a renderer (the default renderer when one is set, else the
  //! one under the last event); a second enable or disable does nothing.
  void
  SetEnabled(int enabling) override;

  //! Spans the given bounds (not scaled by the place factor) through their centre, normal to the
  //! chosen axis, when the widget has an input or a prop; the bounds become the placement bounds.
  void
  PlaceWidget(double bounds[6]) override;
  void
  PlaceWidget() override
  {
    this->Superclass::PlaceWidget();
  }
  void
  PlaceWidget(double xmin, double xmax, double ymin, double ymax, double zmin, double zmax) override
  {
    this->Superclass::PlaceWidget(xmin, xmax, ymin, ymax, zmin, zmax);
  }

  //! Mesh resolution along the plane's first and second axes.
  void
  SetResolution(int x, int y);
  int
  GetXResolution();
  int
  GetYResolution();

  ///@{
  /**
   * The plane source's own origin, corner points, centre and normal; setting one moves the
   * handles with it. SetCenter moves the plane without turning or resizing it (nor keeping it
   * inside the bounds: the next UpdatePlacement() does).
   */
  PlaneWidgetVectorMacro(Origin);
  PlaneWidgetVectorMacro(Point1);
  PlaneWidgetVectorMacro(Point2);
  PlaneWidgetVectorMacro(Center);
  PlaneWidgetVectorMacro(Normal);
  ///@}

  //! Copies the whole current mesh (points and quadrilaterals), whatever is drawn, into pd.
  void
  GetPolyData(vtkPolyData * pd);
  //! The plane through the centre with the plane's normal; a null plane is ignored.
  void
  GetPlane(vtkPlane * plane);
  vtkPolyDataAlgorithm *
  GetPolyDataAlgorithm() override;
  //! Pulls the centre back inside the placement bounds, then raises InteractionEvent.
  void
  UpdatePlacement() override;

  ///@{
  /**
   * VTK's set and get accessors, with their debug traces ("setting Representation to 3",
   * "returning HandleProperty address ...") written in every build while Debug is on.
   */
  //! 0 off, 1 outline, 2 wireframe, 3 surface; other values are clamped into 0..3.
  virtual void
  SetRepresentation(int representation);
  virtual int
  GetRepresentationMinValue()
  {
    return 0;
  }
  virtual int
  GetRepresentationMaxValue()
  {
    return 3;
  }
  virtual int
  GetRepresentation();

  PlaneWidgetFlagMacro(NormalToXAxis);
  PlaneWidgetFlagMacro(NormalToYAxis);
  PlaneWidgetFlagMacro(NormalToZAxis);

  virtual vtkProperty *
  GetHandleProperty();
  virtual vtkProperty *
  GetSelectedHandleProperty();
  virtual void
  SetPlaneProperty(vtkProperty *);
  virtual vtkProperty *
  GetPlaneProperty();
  virtual vtkProperty *
  GetSelectedPlaneProperty();
  ///@}

protected:
  PlaneWidget();
  ~PlaneWidget() override;

  enum WidgetState
  {
    Start = 0,
    Moving,
    Scaling,
    Pushing,
    Rotating,
    Spinning,
    Outside
  };
  int State = Start;

  static void
  ProcessEvents(vtkObject * object, unsigned long event, void * clientdata, void * calldata);
  void
  OnLeftButtonDown();
  void
  OnLeftButtonUp();
  void
  OnMiddleButtonDown();
  void
  OnMiddleButtonUp();
  void
  OnRightButtonDown();
  void
  OnRightButtonUp();
  void
  OnMouseMove();

  //! There are no handles to size.
  void
  SizeHandles() override
  {}
  void
  PositionHandles();
  void
  SelectRepresentation();
  void
  HighlightPlane(int highlight);
  void
  HighlightNormal(int highlight);
  //! The press common to the three buttons: the picked prop, or null (state Outside).
  vtkProp *
  PickAtEvent();
  void
  FinishPress();
  //! The release common to the three buttons: back to Start with the plane's highlight (and the
  //! normal's, when the press lit it) cleared; nothing when no drag is under way.
  void
  Release(bool normalHighlighted);

  void
  Translate(const double p[3], const double q[3]);
  void
  Scale(const double p[3], const double q[3], int X, int Y);
  void
  Push(const double p[3], const double q[3]);
  void
  Rotate(int X, int Y, const double p[3], const double q[3], const double vpn[3]);
  void
  Spin(const double p[3], const double q[3]);
  //! Turns origin and both points about the centre: `degrees` about `axis`.
  void
  TurnAboutCenter(double degrees, const double axis[3]);

  vtkTypeBool NormalToXAxis = 0;
  vtkTypeBool NormalToYAxis = 0;
  vtkTypeBool NormalToZAxis = 0;
  int         Representation = 2;

  vtkSmartPointer<vtkActor>          PlaneActor;
  vtkSmartPointer<vtkPolyDataMapper> PlaneMapper;
  vtkSmartPointer<vtkPlaneSource>    PlaneSource;
  vtkSmartPointer<vtkPolyData>       PlaneOutline;
  vtkSmartPointer<vtkActor>          LineActor;
  vtkSmartPointer<vtkPolyDataMapper> LineMapper;
  vtkSmartPointer<vtkLineSource>     LineSource;
  vtkSmartPointer<vtkActor>          LineActor2;
  vtkSmartPointer<vtkPolyDataMapper> LineMapper2;
  vtkSmartPointer<vtkLineSource>     LineSource2;
  vtkSmartPointer<vtkCellPicker>     PlanePicker;
  double                             Normal[3] = { 0.0, 0.0, 1.0 };
  vtkSmartPointer<vtkTransform>      Transform;
  vtkProperty *                      HandleProperty = nullptr;
  vtkProperty *                      SelectedHandleProperty = nullptr;
  vtkProperty *                      PlaneProperty = nullptr;
  vtkProperty *                      SelectedPlaneProperty = nullptr;

private:
  //! The work of VTK's set and get macros, with their debug traces in VTK's words: the setter traces
  //! the value it is given and stores `stored` (the value, or the value clamped).
  void
  SetTracedValue(const char * name, int & member, int value, int stored);
  int
  TracedValue(const char * name, int value);
  vtkProperty *
  TracedProperty(const char * name, vtkProperty * property);

  PlaneWidget(const PlaneWidget &) = delete;
  void
  operator=(const PlaneWidget &) = delete;
};

#undef PlaneWidgetVectorMacro
#undef PlaneWidgetFlagMacro

#endif
