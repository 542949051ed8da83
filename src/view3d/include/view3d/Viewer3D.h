#ifndef view3d_Viewer3D_h
#define view3d_Viewer3D_h

#include "view3d/Fl_VTK_Window.h"

#include <functional>
#include <string>

class vtkActor;
class vtkAlgorithm;
class vtkImageData;
class vtkImagePlaneWidget;
class vtkPolyData;

//! The three-dimensional pane of the main window: three orthogonal image slices, poly data that
//! other parts own shown as surfaces, tubes, glyphs or points, camera presets and the look of
//! given actors.
//!
//! The pane keeps no list of what it shows: every operation receives an actor that its caller
//! owns, builds the pipeline behind it and adds it to the default renderer. No operation renders
//! by itself unless its comment says it redraws; callers follow a change with Update().
//!
//! A model that the "Showing poly data" operations add is in view at the next redraw: when part of
//! it lies outside what the camera sees (a camera never pointed at the scene, or zoomed in since),
//! the camera takes in the whole scene anew, looking from where it looked. A model inside the view
//! leaves the user's camera as it is.
class Viewer3D : public Fl_VTK_Window
{
public:
  Viewer3D(int x, int y, int w, int h, const char * label = nullptr);
  ~Viewer3D() override;

  // Camera.
  void
  ResetView();
  //! Presets 0 to 5: "A", "P", "L", "R", "I", "S". Redraws; a view above 5 only redraws.
  void
  SetView(unsigned int view);
  void
  SetZoom(float factor);
  //! Schedules a redraw; the window's draw() renders the scene.
  void
  Update();

  // Slices; axis 0 sagittal (x), 1 coronal (y), 2 axial (z); any other axis does nothing.
  void
  renderSlice(vtkImageData * image, int axis);
  //! Redraws.
  void
  SelectSlice(int axis, unsigned int index);
  void
  HideSlice(int axis);
  void
  SetSliceOpacity(float opacity);
  //! Redraws.
  void
  SetSliceColor();
  //! Redraws.
  void
  SetSliceColorDefault();

  // Models and look.
  void
  ShowModel(vtkActor * actor);
  void
  HideModel(vtkActor * actor);
  //! Draws the actor in the diffuse colour (r, g, b), not by its points' values (ShowPointValues off).
  void
  ChangeColor(vtkActor * actor, double r, double g, double b);
  void
  ChangeOpacity(vtkActor * actor, float value);
  void
  ChangeAmbient(vtkActor * actor, float value);
  void
  ChangeDiffuse(vtkActor * actor, float value);
  void
  ChangeSpecular(vtkActor * actor, float value);
  void
  ChangeSpecularPower(vtkActor * actor, float value);
  //! Colours the actor by its points' values (ShowPointValues on), through the range min to max of its
  //! mapper's colour table.
  void
  SetScalarRange(vtkActor * actor, double min, double max);
  //! What the actor is drawn by: its points' values through its mapper's colour table (`shown`), or its
  //! own colour. The one switch of scalar colouring: the tubes of a fibre bundle keep, where they are
  //! thinned, every point whose value would otherwise be blended away while the values are shown, and
  //! follow the bundle's shape alone while it is drawn in one colour. An actor without a mapper is left
  //! as it is.
  static void
  ShowPointValues(vtkActor * actor, bool shown);
  //! Takes the actor out of the scene. The caller keeps (and releases) its own references.
  void
  DeleteModel(vtkPolyData * data, vtkActor * actor);
  void
  DeleteAll();

  // Showing poly data.
  void
  ConnectMapper(vtkPolyData * data, vtkActor * actor);
  void
  ConnectMapperFiber(vtkPolyData * data, vtkActor * actor);
  void
  renderTracts(vtkPolyData * data, vtkActor * actor, double * rgb, double radius);
  void
  renderTractsTube(vtkPolyData * data, vtkActor * actor);
  //! Tubes along the output of a streamline filter (vtkStreamTracer in VTK 9).
  void
  renderTractsNew(vtkAlgorithm * streamer, vtkActor * actor);
  void
  ConnectMapperGlyph(vtkPolyData * data, vtkActor * actor, int colorMode);
  void
  renderPoints(vtkPolyData * data, vtkActor * actor);

  //! Shows a legacy VTK poly-data file chosen by the user ("Load Model"); a file that cannot be shown
  //! is named in an alert with the reason.
  void
  Load();
  //! The chooser Load asks: (title, pattern) -> the chosen file, "" when cancelled. Tests replace it
  //! so that no dialog blocks them.
  std::function<std::string(const char * title, const char * pattern)> fileChooser = DefaultFileChooser;
  static std::string
  DefaultFileChooser(const char * title, const char * pattern);
  //! Shows a legacy VTK poly-data file. Raises itk::ExceptionObject, and adds nothing, when the file is
  //! missing, holds no poly data, or is cut short or damaged (its counts are checked before VTK reads it).
  void
  LoadFile(const std::string & fileName);

  vtkImagePlaneWidget * m_SliceWidgetX = nullptr;
  vtkImagePlaneWidget * m_SliceWidgetY = nullptr;
  vtkImagePlaneWidget * m_SliceWidgetZ = nullptr;
  std::string           m_LoadFileName;

private:
  vtkImagePlaneWidget *
  SliceWidget(int axis) const;
  //! Adds a model's actor to the scene and brings it into view (see the class comment).
  void
  AddModelProp(vtkActor * actor);
  //! AddModelProp for the tubes of a fibre bundle (see the definition).
  void
  AddTubeModelProp(vtkActor * actor);
};

#endif
