// Small fixtures for the file-road tests: a scratch folder, synthetic volumes written by the toolkits
// themselves, a captured alert list, a console whose file chooser answers from a queue and a workspace
// with a volume and a model loaded.
#ifndef KELVIX_TESTS_FRAME_CONSOLEFILESFIXTURES_H
#define KELVIX_TESTS_FRAME_CONSOLEFILESFIXTURES_H

#include <gtest/gtest.h>

#include "frame/BralokToolConsole.h"
#include "gui/ImageViewer.h"
#include "gui/MainWindowWidgets.h"

#include "formats/itkKelvixImageIOFactory.h"
#include "widgets/OperationGuard.h"

#include "../testing/DicomEdits.h"
#include "../testing/SyntheticVolumes.h"
#include "../testing/TestSupport.h"

#include <FL/Fl.H>
#include <FL/fl_draw.H>
#include <itkImageFileWriter.h>
#include <itkImageRegionIteratorWithIndex.h>
#include <vtkActorCollection.h>
#include <vtkNew.h>
#include <vtkPolyDataWriter.h>
#include <vtkRenderer.h>
#include <vtkSphereSource.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace roads
{
namespace fs = std::filesystem;

using kelvixtest::ReadFile;
using kelvixtest::WriteFile;

struct ScratchDir : kelvixtest::ScratchDir
{
  ScratchDir()
      : kelvixtest::ScratchDir("kelvix-roads")
  {}
};

// The alerts as shown (`shown`, wrapped to the alert's width) and as one line each (`alerts`, the
// wrapping undone: a line broken after a '/' joins the next directly, any other with a blank).
struct AlertCapture
{
  std::vector<std::string> alerts, shown;
  kelvix::AlertHandler     previous;
  AlertCapture()
  {
    previous = kelvix::SetAlertHandler([this](const std::string & m) {
      shown.push_back(m);
      std::string joined;
      for (char c : m)
        joined +=
          c == '\n' ? (!joined.empty() && joined.back() == '/' ? std::string() : std::string(" ")) : std::string(1, c);
      alerts.push_back(joined);
    });
  }
  ~AlertCapture() { kelvix::SetAlertHandler(previous); }
  // The alerts so far (one line each), which the next call no longer returns.
  std::vector<std::string>
  Take()
  {
    std::vector<std::string> taken;
    taken.swap(alerts);
    return taken;
  }
};

// The console with a scripted file chooser: each chooser call takes the next answer ("" = cancel).
struct ScriptedConsole : BralokToolConsole
{
  std::deque<std::string>  answers;
  std::vector<std::string> patterns;
  ScriptedConsole()
  {
    fileChooser = [this](const char * title, const char * pattern) {
      EXPECT_STREQ(title, "Image Filename");
      patterns.push_back(pattern);
      if (answers.empty())
        return std::string();
      std::string next = answers.front();
      answers.pop_front();
      return next;
    };
  }
};

using kelvixtest::Ramp;
using kelvixtest::WriteVolume;

// Voxels, spacing and origin agree.
template<typename A, typename B>
void
ExpectSameVolume(const A * expected, const B * actual, double tolerance = 0)
{
  ASSERT_NE(actual, nullptr);
  ASSERT_EQ(expected->GetLargestPossibleRegion().GetSize(), actual->GetLargestPossibleRegion().GetSize());
  for (unsigned i = 0; i < 3; ++i)
  {
    EXPECT_NEAR(expected->GetSpacing()[i], actual->GetSpacing()[i], 1e-5) << "spacing " << i;
    EXPECT_NEAR(expected->GetOrigin()[i], actual->GetOrigin()[i], 1e-4) << "origin " << i;
  }
  const std::size_t n = expected->GetLargestPossibleRegion().GetNumberOfPixels();
  std::size_t       differing = 0;
  for (std::size_t k = 0; k < n; ++k)
    if (std::abs(double(expected->GetBufferPointer()[k]) - double(actual->GetBufferPointer()[k])) > tolerance)
      ++differing;
  EXPECT_EQ(differing, 0u);
}

inline std::vector<std::string>
BrowserLines(const Fl_Browser * browser)
{
  std::vector<std::string> lines;
  for (int i = 1; i <= browser->size(); ++i)
    lines.push_back(browser->text(i) ? browser->text(i) : "");
  return lines;
}

// The RGB pixels of `area` as the main window `window` shows them now, row by row from the top.
inline std::vector<unsigned char>
ScreenRGB(Fl_Window * window, Fl_Widget * area)
{
  Fl::flush();
  Fl::check();
  window->make_current();
  std::vector<unsigned char> rgb(static_cast<std::size_t>(3 * area->w() * area->h()));
  fl_read_image(rgb.data(), area->x(), area->y(), area->w(), area->h(), 0);
  return rgb;
}

inline std::vector<std::string>
ChoiceItems(const Fl_Choice * c)
{
  std::vector<std::string> items;
  for (int i = 0; i < c->size() - 1; ++i)
    if (c->menu()[i].label())
      items.push_back(c->menu()[i].label());
  return items;
}

// The number of actors in the 3-D view's scene.
inline int
ActorCount(BralokToolConsole & console)
{
  return console.m_Viewer3D->GetDefaultRenderer()->GetActors()->GetNumberOfItems();
}

// Writes a legacy VTK file of a sphere, as VTK writes it.
inline void
WriteSphere(const std::string & path)
{
  vtkNew<vtkSphereSource>   sphere;
  vtkNew<vtkPolyDataWriter> writer;
  writer->SetInputConnection(sphere->GetOutputPort());
  writer->SetFileName(path.c_str());
  writer->Write();
}

// A loaded scalar volume, a surface model and a DWI-free workspace to check failures against.
// A slice of the CT series of the workspace's tests (signed 16-bit, Rescale Intercept -1024, slope 1;
// written by pydicom, tests/workspace/data/dicom): `s` is 1, 2 or 3.
inline std::string
CtSlice(int s)
{
  const fs::path data(KELVIX_TEST_DATA_DIR); // tests/frame/data, which need not exist
  return (data.parent_path().parent_path() / "workspace/data/dicom/ct" / (std::to_string(s) + ".dcm")).string();
}

// `folder` with `copies` copies of the first CT slice, numbered apart: slices that share one position.
inline std::vector<std::string>
SlicesAtOnePosition(const std::string & folder, unsigned copies)
{
  fs::create_directories(folder);
  std::vector<std::string> names;
  for (unsigned k = 0; k < copies; ++k)
  {
    names.push_back(folder + "/" + std::to_string(k) + ".dcm");
    kelvixtest::EditDicom(
      CtSlice(1),
      names.back(),
      { { gdcm::Tag(0x0008, 0x0018), kelvixtest::DicomText("1.2.826.0.1.3680043.2.1125.9.8." + std::to_string(k)) },
        { gdcm::Tag(0x0020, 0x0013), kelvixtest::DicomText(std::to_string(k + 1)) } });
  }
  return names;
}

struct LoadedWorkspace
{
  ScratchDir               dir;
  ScriptedConsole          console;
  ScalarImageType::Pointer first;
  LoadedWorkspace()
  {
    first = Ramp({ { 6, 5, 4 } }, itk::Vector<double, 3>(1.5), itk::Point<double, 3>(2.0));
    WriteVolume(first.GetPointer(), dir / "first.mha");
    console.currentFileName = dir / "first.mha";
    console.formatIndex = 1;
    console.Abrir(1);
    WriteSphere(dir / "sphere.vtk");
    console.answers = { dir / "sphere.vtk" };
    console.LoadModel();
  }
  void
  ExpectUnchanged()
  {
    ASSERT_EQ(console.m_VectorData.size(), 1u);
    EXPECT_EQ(console.m_VectorData[0].name, "first.mha");
    EXPECT_EQ(BrowserLines(console.m_dataBrowser), std::vector<std::string>{ "first.mha" });
    EXPECT_EQ(ChoiceItems(console.m_Op1), std::vector<std::string>{ "first.mha" });
    EXPECT_EQ(console.m_ImageViewer[0]->GetInputImage().GetPointer(), console.m_VectorData[0].image.GetPointer());
    ASSERT_EQ(console.m_VectorModelData.size(), 1u);
    EXPECT_EQ(ActorCount(console), 1);
  }
};
} // namespace roads

#endif
