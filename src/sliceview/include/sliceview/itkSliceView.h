#ifndef kelvix_sliceview_itkSliceView_h
#define kelvix_sliceview_itkSliceView_h

#include "sliceview/SliceViewTypes.h"

#include "itkImage.h"
#include "itkMatrix.h"

#include <cstddef>
#include <list>
#include <string>
#include <vector>

namespace itk
{

/** \class SliceView
 * \brief State, geometry and input handling of a 2-D slice viewer, without any drawing.
 *
 * A view shows the slice m_Center[m_AxisOrder[2]] of a volume, with m_AxisOrder[0] along the
 * screen's horizontal axis and m_AxisOrder[1] along its vertical axis. Every change of what is
 * shown ends in update(), which refills the display buffers; draw() only transfers them.
 * Positions are continuous voxel coordinates (index space, not physical space).
 */
template<class ImagePixelType>
class SliceView
{
public:
  using ImageType = Image<ImagePixelType, 3>;
  using ImagePointer = typename ImageType::Pointer;

  SliceView(int x, int y, int w, int h, const char * label = nullptr);
  virtual ~SliceView() = default;

  SliceView(const SliceView &) = delete;
  SliceView &
  operator=(const SliceView &) = delete;

  virtual void
  SetInputImage(ImageType * image) = 0;
  virtual void
  flipX(bool f);
  virtual void
  flipY(bool f);
  virtual void
  flipZ(bool f);
  virtual void
  Transpose(bool t);
  virtual void
  clickMove(float x, float y, float z);
  virtual void
  clickSelect(float x, float y, float z);
  virtual void
  boxMax(float x, float y, float z);
  virtual void
  size(int w, int h);
  virtual void
  resize(int x, int y, int w, int h);
  virtual void
  change_activeclass(int c);
  virtual int
  handle(int event);
  virtual void
  update() = 0;
  virtual void
  draw() = 0;

  /** Slices across x (0), y (1) or z (2, also for any other value); shows the slice through the
   * last clicked or hovered point. Calls the slice and orientation callbacks; no update. */
  void
  orientation(unsigned int o);

  /** Maps a window position (pixels, origin at the top left) to continuous voxel coordinates,
   * clamped to the visible part of the slice. */
  void
  WindowToVoxel(int ex, int ey, float p[3]) const;

  /** Points file: asks for a name with the file chooser, then reads or writes it. */
  void
  saveClickedPointsStored();
  void
  loadClickedPoints();
  /** Points file I/O without a dialog. Save returns false when the file cannot be written. Load
   * replaces the list by the points read, each at the front, the read showing in the window with its
   * "Cancel" (widgets/OperationGuard.h); when no point could be read the list is emptied and the
   * reason returned (otherwise the return is empty). A file of more points than a viewer keeps,
   * something other than a file, and a cancelled read raise itk::ExceptionObject, the list unchanged. */
  bool
  saveClickedPointsStored(const std::string & fileName) const;
  std::string
  loadClickedPoints(const std::string & fileName);

  /** The physical direction of the volume's axes (column j for axis j), which the anatomical
   * letters follow; the caller updates. */
  void
  SetDirection(const Matrix<double, 3, 3> & direction)
  {
    for (unsigned int i = 0; i < 3; ++i)
      for (unsigned int j = 0; j < 3; ++j)
        m_Direction[i][j] = static_cast<float>(direction(i, j));
  }

  //! True when both views hold volumes of the same size.
  bool
  SameSizeAs(const SliceView & other) const
  {
    return m_Size[0] == other.m_Size[0] && m_Size[1] == other.m_Size[1] && m_Size[2] == other.m_Size[2];
  }

  unsigned int
  GetOrientation() const
  {
    return m_Orientation;
  }
  double
  GetDataMin() const
  {
    return m_DataMin;
  }
  double
  GetDataMax() const
  {
    return m_DataMax;
  }
  std::size_t
  GetNumberOfClickedPoints() const
  {
    return m_ClickedPoints.size();
  }

  // Members that panels and the tests read; the main controller changes them only through the
  // viewers' methods. A writer that wants the change shown calls update() itself.
  bool          m_ShowClickedPoints = false;
  unsigned int  m_Size[3] = { 0, 0, 0 };
  ClickModeType m_ClickMode = CLICK_PAINT;
  float         m_ClickedIndex[3] = { 0, 0, 0 };
  float         m_ClickedValue = 0;
  float         m_WindowMin = 0;
  float         m_WindowMax = 0;
  bool          m_FlipX[3] = { false, false, false };
  bool          m_FlipY[3] = { false, false, false };
  bool          m_FlipZ[3] = { false, false, false };
  bool          m_Transpose[3] = { false, false, false };
  unsigned int  m_Orientation = 2;
  int           m_Center[3] = { 0, 0, 0 };
  bool          m_ShowOverlay = true;
  bool          m_ShowAnatomicalLetters = true;
  //! Column j is the physical direction of image axis j; all zeros until a controller sets it.
  float                   m_Direction[3][3] = { { 0, 0, 0 }, { 0, 0, 0 }, { 0, 0, 0 } };
  bool                    m_UseColorTable = false;
  std::list<ClickedPoint> m_ClickedPoints;
  unsigned int            m_MaxClickedPoints = 0;
  int                     m_ClickRadius = 0;
  bool                    m_ShowDetails = true; // details text
  bool                    m_ShowValue = true;   // value under the cursor
  double                  m_DataMin = 0;        // finite range of the volume, for window sliders
  double                  m_DataMax = 0;

protected:
  // Window position to voxel, and the buffers' geometry: pixel aspect of the two screen axes
  // relative to the x spacing, and the scale (window pixels per unit of x spacing).
  void
  ComputeScale(double & rHor, double & rVer, double & scale) const;
  void
  ComputeVisibleWindow(bool keepMaxAtImageEnd);

  void
  ZoomBy(double factor);
  void
  ShiftCenter(unsigned int axis, int delta);
  void
  ClampCenter();
  void
  CenterView();
  void
  SelectSliceIndex(unsigned int slice);
  void
  ClampClickedIndex(float x, float y, float z);
  //! Volume value at the truncated position; 0 without a volume.
  float
  ImageValueAt(float x, float y, float z) const;
  //! Scans the finite voxels for the data range; a volume without finite voxels gives 0..0.
  void
  ScanDataRange(const ImagePixelType * data, std::size_t count);
  //! Sizes the display buffers from the largest axis, so no orientation or zoom is cut off.
  void
  AllocateBuffers(std::size_t bytesPerSlicePixel, bool withColorBuffer);

  void
  InvokeSliceCallBacks();
  void
  InvokeWindowCallBacks();
  void
  InvokeCenterCallBacks();
  void
  InvokeOrientationCallBacks();
  int
  HandleKey(int event);
  // The key groups HandleKey hands a key to: slices ('.' '>' forward, ',' '<' back, by `step`);
  // orientation, zoom, reset, flips and panning; the intensity window and image mode; the display
  // switches, help and the points file. Each but the first is false for a key not its own.
  void
  StepSliceByKey(bool forward, int step);
  bool
  HandleViewKey(char key);
  bool
  HandleWindowKey(char key);
  bool
  HandleToggleKey(char key);

  void (*m_SliceCallBack)() = nullptr;
  void * m_SliceCallBackArg = nullptr;
  void (*m_SliceArgCallBack)(void *) = nullptr;

  bool         m_ImageValid = false;
  bool         m_ShowImage = false;
  ImagePointer m_Image;
  float        m_Origin[3] = { 0, 0, 0 };
  float        m_Spacing[3] = { 1, 1, 1 };

  void (*m_ClickMoveCallBack)(float, float, float) = nullptr;
  void * m_ClickMoveCallBackArg = nullptr;
  void (*m_ClickMoveArgCallBack)(float, float, float, void *) = nullptr;
  void (*m_ClickSelectCallBack)(float, float, float, float, int) = nullptr;
  void * m_ClickSelectCallBackArg = nullptr;
  void (*m_ClickSelectArgCallBack)(float, float, float, float, int, void *) = nullptr;

  float m_BoxMin[3] = { 0, 0, 0 };
  float m_BoxMax[3] = { 0, 0, 0 };
  void (*m_BoxCallBack)(float, float, float, float, float, float) = nullptr;
  void * m_BoxCallBackArg = nullptr;
  void (*m_BoxArgCallBack)(float, float, float, float, float, float, void *) = nullptr;

  int m_WindowMinMode = CLIP_MIN;
  int m_WindowMaxMode = CLIP_MAX;
  void (*m_WindowCallBack)() = nullptr;
  void * m_WindowCallBackArg = nullptr;
  void (*m_WindowArgCallBack)(void *) = nullptr;

  ImageModeType m_ImageMode = IMG_VAL;
  float         m_Zoom = 1.0f;
  unsigned int  m_AxisOrder[3] = { 0, 1, 2 };

  void (*m_OrientationCallBack)() = nullptr;
  void * m_OrientationCallBackArg = nullptr;
  void (*m_OrientationArgCallBack)(void *) = nullptr;
  void (*m_CenterCallBack)() = nullptr;
  void * m_CenterCallBackArg = nullptr;
  void (*m_CenterArgCallBack)(void *) = nullptr;

  bool         m_ShowAxisLabels = false;
  std::string  m_HorizontalLabel[3] = { "S", "L", "L" };
  std::string  m_VerticalLabel[3] = { "P", "S", "P" };
  bool         m_ShowCrosshairs = true;
  bool         m_PhysicalUnits = false;
  const char * m_Units = "mm";

  int m_ViewMinX = 0;
  int m_ViewMaxX = 0;
  int m_ViewSizeX = 0;
  int m_ViewMinY = 0;
  int m_ViewMaxY = 0;
  int m_ViewSizeY = 0;
  int m_BufferSizeX = 0;
  int m_BufferSizeY = 0;

  std::vector<unsigned char>  m_SliceBuffer;
  std::vector<unsigned char>  m_ColorBuffer;
  std::vector<unsigned short> m_DepthBuffer;

  double m_ColorMax = 0;
  double m_ColorMin = 0;

  int m_ActiveClass = 0;
  int m_X = 0;
  int m_Y = 0;
  int m_Width = 0;
  int m_Height = 0;
  int m_FastStep = 1;
  int m_FastStepAfter = 10;
};

extern template class SliceView<float>;

} // namespace itk

#endif
