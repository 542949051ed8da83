// Fixtures of the fibre window tests: a tensor phantom of two straight bundles, the bundles' fibres
// read back, widgets found by label, pixels of the 3-D view counted by colour, and the workstation on
// screen with the phantom opened through the tensor road and regions painted as a user paints them.
#ifndef KELVIX_TESTS_FRAME_CONSOLEFIBERSFIXTURES_H
#define KELVIX_TESTS_FRAME_CONSOLEFIBERSFIXTURES_H

#include "ConsoleFilesFixtures.h"
#include "View3DFrames.h"
#include "../testing/PanelWidgets.h"

#include "workspace/TensorFiles.h"

#include <FL/Fl_Check_Button.H>
#include <vtkActor.h>
#include <vtkCellArray.h>
#include <vtkPolyData.h>
#include <vtkRenderer.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace fibretest
{
using roads::AlertCapture;
using roads::ScratchDir;
using roads::ScreenRGB;
using roads::ScriptedConsole;
using roads::View3DFrames;

// ---- A tensor field with two straight bundles along x

inline TensorImageType::PixelType
Tensor(double l1, double l2)
{
  // Eigenvalue l1 along x, l2 across: FA about 0.80 for white matter, 0 for l1 = l2.
  return TensorImageType::PixelType(float(l1), 0.0f, 0.0f, float(l2), 0.0f, float(l2));
}

// 40 x 24 x 12 voxels of 1 mm from the origin (-10, 5, 0). Bundle A runs along x at y 4..6,
// bundle B at y 14..16, both over x 3..36 and z 4..7; the rest is isotropic.
struct TwoBundles
{
  static constexpr long   NX = 40, NY = 24, NZ = 12, X0 = 3, X1 = 36, Z0 = 4, Z1 = 7;
  static constexpr double OX = -10, OY = 5, OZ = 0;
  static bool
  InA(long y)
  {
    return y >= 4 && y <= 6;
  }
  static bool
  InB(long y)
  {
    return y >= 14 && y <= 16;
  }

  static TensorImageType::Pointer
  Make()
  {
    auto image = TensorImageType::New();
    image->SetRegions(itk::Size<3>{ { NX, NY, NZ } });
    itk::Point<double, 3> origin;
    origin[0] = OX;
    origin[1] = OY;
    origin[2] = OZ;
    image->SetOrigin(origin);
    image->Allocate();
    for (long z = 0; z < NZ; ++z)
      for (long y = 0; y < NY; ++y)
        for (long x = 0; x < NX; ++x)
        {
          const bool fibre = x >= X0 && x <= X1 && z >= Z0 && z <= Z1 && (InA(y) || InB(y));
          image->SetPixel({ { x, y, z } }, fibre ? Tensor(1.7e-3, 0.3e-3) : Tensor(0.8e-3, 0.8e-3));
        }
    return image;
  }
};

// Voxel index of a world coordinate along an axis of the phantom (1 mm voxels).
inline long
VoxelX(double x)
{
  return std::lround(x - TwoBundles::OX);
}
inline long
VoxelY(double y)
{
  return std::lround(y - TwoBundles::OY);
}

// ---- Reading bundles

struct Fibre
{
  std::vector<std::array<double, 3>> points;
};

inline std::vector<Fibre>
Fibres(vtkPolyData * bundle)
{
  std::vector<Fibre> fibres;
  vtkCellArray *     lines = bundle->GetLines();
  lines->InitTraversal();
  vtkIdType         n = 0;
  const vtkIdType * ids = nullptr;
  while (lines->GetNextCell(n, ids))
  {
    Fibre f;
    for (vtkIdType j = 0; j < n; ++j)
    {
      std::array<double, 3> p;
      bundle->GetPoint(ids[j], p.data());
      f.points.push_back(p);
    }
    fibres.push_back(f);
  }
  return fibres;
}

// ---- Widgets

// Buttons by their labels; groups labelled like one of their buttons are passed over.
inline Fl_Widget *
Find(Fl_Group * root, const std::string & label)
{
  return kelvixtest::Find(root, label, kelvixtest::Labelled::NotGroup);
}

inline void
Press(Fl_Group * root, const std::string & label)
{
  kelvixtest::Press(root, label, kelvixtest::Labelled::NotGroup);
}

// A click on a check button: the toolkit toggles it, then calls back.
inline void
Click(Fl_Check_Button * check)
{
  check->value(!check->value());
  check->do_callback();
}

// ---- The screen

using ColourTest = std::function<bool(int r, int g, int b)>;
inline bool
Red(int r, int g, int b)
{
  return r > 90 && g < 40 && b < 40;
}
inline bool
SeaBlue(int r, int g, int b)
{
  return b > 90 && r < b / 2 && g < b / 2;
}

// Pixels of `rgb` (an area of width w) passing `test`, in the square of half-size `radius` around
// display position (x, y) counted from the bottom left as VTK does; the whole area for radius < 0.
inline int
Count(const std::vector<unsigned char> & rgb,
      int                                w,
      int                                h,
      const ColourTest &                 test,
      int                                x = 0,
      int                                y = 0,
      int                                radius = -1)
{
  int count = 0;
  for (int row = 0; row < h; ++row)
    for (int col = 0; col < w; ++col)
    {
      if (radius >= 0 && (std::abs(col - x) > radius || std::abs((h - 1 - row) - y) > radius))
        continue;
      const std::size_t i = 3 * (static_cast<std::size_t>(row) * w + col);
      if (test(rgb[i], rgb[i + 1], rgb[i + 2]))
        ++count;
    }
  return count;
}

// ---- The workstation with the phantom open

struct FibreDesk : View3DFrames
{
  ScratchDir   dir;
  AlertCapture alerts;
  // The fixed-name files ("Profile.txt", "longitudFibras*.txt") go to the working folder.
  kelvixtest::WorkingFolder        working{ dir.path };
  std::unique_ptr<ScriptedConsole> console;

  FibreDesk()
  {
    console = std::make_unique<ScriptedConsole>();
    console->Show();
    Fl::check();
    CountFrames(*console);
    kelvix::WriteTensorAsSymmetric(TwoBundles::Make(), dir / "phantom.vtk");
    OpenPhantom();
  }
  ~FibreDesk()
  {
    console->m_MainWindow->hide();
    Fl::check();
    console.reset();
  }

  TensorConsole &
  dti()
  {
    return *console->m_TensorConsole;
  }

  // "Open tensor...", the phantom's file chosen with "Explore...", then "Ok": a new tensor volume.
  void
  OpenPhantom()
  {
    console->BralokToolMainMenu->picked(BralokToolGUI::OpenTensorMenuItem);
    console->answers = { dir / "phantom.vtk" };
    Press(console->m_TensorInputWindow, "&Explore...");
    Press(console->m_TensorInputWindow, "Ok");
  }

  // Label 1 painted on bundle A, tracked with "Runge-Kutta", the new bundle selected in the model
  // browser; returns how many bundles the workspace then holds (one when the run succeeded).
  std::size_t
  TrackBundleA()
  {
    Paint(1, 1, 8, 5);
    dti().RungeKuttaButton->do_callback();
    console->m_modeldataBrowser->value(1);
    return console->m_VectorModelData.size();
  }

  // Paints with the tractography panel's "class" and "radius" and a left click on the first grey
  // viewer at voxel (x, y) of the slice it shows.
  void
  Paint(int label, int radius, long x, long y)
  {
    dti().m_RoiClass->value(label);
    dti().m_RoiClass->do_callback();
    dti().m_RoiRadius->value(radius);
    dti().m_RoiRadius->do_callback();
    GreyViewerType * viewer = console->m_ImageViewer[0];
    ASSERT_EQ(viewer->m_Orientation, 2u);
    paintedSlice = long(viewer->GetNumSlices());
    for (int ey = 0; ey < viewer->h(); ++ey)
      for (int ex = 0; ex < viewer->w(); ++ex)
      {
        float p[3];
        viewer->WindowToVoxel(ex, ey, p);
        if (long(p[0]) == x && long(p[1]) == y)
        {
          Fl::e_x = ex;
          Fl::e_y = ey;
          Fl::e_keysym = FL_Button + FL_LEFT_MOUSE;
          viewer->handle(FL_PUSH);
          return;
        }
      }
    FAIL() << "no window position shows voxel " << x << ", " << y;
  }

  // The axial slice of the last Paint (the one the first grey viewer showed).
  long
  Slice() const
  {
    return paintedSlice;
  }
  long paintedSlice = -1;

  std::size_t
  Labelled(unsigned char label) const
  {
    const OverlayImageType * overlay = console->imageOverlay;
    const std::size_t        n = overlay->GetBufferedRegion().GetNumberOfPixels();
    return static_cast<std::size_t>(std::count(overlay->GetBufferPointer(), overlay->GetBufferPointer() + n, label));
  }

  vtkPolyData *
  Bundle(std::size_t i)
  {
    return console->m_VectorModelData[i].polyData;
  }
  vtkActor *
  Actor(std::size_t i)
  {
    return console->m_VectorModelData[i].actor;
  }

  std::vector<unsigned char>
  View()
  {
    return ScreenRGB(console->m_MainWindow, console->m_Viewer3D);
  }
  // Redraws and reads the view until `shows` holds for the picture or a minute has passed;
  // returns the last picture.
  std::vector<unsigned char>
  ViewWhen(const std::function<bool(const std::vector<unsigned char> &)> & shows)
  {
    std::vector<unsigned char> rgb;
    WaitUntil([&] {
      Draw();
      rgb = View();
      return shows(rgb);
    });
    return rgb;
  }
  int
  ViewW() const
  {
    return console->m_Viewer3D->w();
  }
  int
  ViewH() const
  {
    return console->m_Viewer3D->h();
  }
  std::array<int, 2>
  Project(double x, double y, double z)
  {
    vtkRenderer * renderer = console->m_Viewer3D->GetDefaultRenderer();
    renderer->SetWorldPoint(x, y, z, 1.0);
    renderer->WorldToDisplay();
    const double * d = renderer->GetDisplayPoint();
    return { int(std::lround(d[0])), int(std::lround(d[1])) };
  }
};
} // namespace fibretest

#endif
