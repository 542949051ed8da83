// Fixtures of the DTI window tests: the main window on screen with scripted choosers, synthetic DWI sets
// and tensor volumes with known tensors, and the widget helpers that press what a user presses.
#ifndef KELVIX_TESTS_FRAME_DTIFIXTURES_H
#define KELVIX_TESTS_FRAME_DTIFIXTURES_H

#include "ConsoleFilesFixtures.h"
#include "../testing/PanelWidgets.h"

#include "../dti/DTIPhantom.h"

#include "formats/itkSaveDWI.h"

#include <FL/Fl_Menu_Item.H>

#include <cmath>
#include <deque>
#include <iostream>
#include <memory>
#include <sstream>

namespace dtitest
{
using roads::AlertCapture;
using roads::ScratchDir;

using kelvixtest::Find;
using kelvixtest::Press;

// The main window on screen; the main window's choosers and the DTI panel's answer from queues.
struct Workstation
{
  ScratchDir                              dir;
  AlertCapture                            alerts;
  std::unique_ptr<roads::ScriptedConsole> console = std::make_unique<roads::ScriptedConsole>();
  std::deque<std::string>                 panelAnswers;
  std::vector<std::string>                panelTitles;
  std::vector<std::string>                panelPresets; // the names the panel's choosers offer
  Workstation()
  {
    console->m_TensorConsole->fileChooser = [this](const char * title, const char *, const char * preset) {
      panelTitles.push_back(title);
      panelPresets.push_back(preset);
      if (panelAnswers.empty())
        return std::string();
      std::string next = panelAnswers.front();
      panelAnswers.pop_front();
      return next;
    };
    console->Show();
    Fl::check();
  }
  ~Workstation()
  {
    console->m_MainWindow->hide();
    Fl::check();
  }
  TensorConsole &
  dti()
  {
    return *console->m_TensorConsole;
  }
  void
  Menu(const Fl_Menu_Item * item)
  {
    ASSERT_TRUE(item->visible()) << item->label();
    ASSERT_TRUE(item->active()) << item->label();
    console->BralokToolMainMenu->picked(item);
    Fl::check();
  }
  // "Open DWI...", the file chosen with "Explore...", then `button` ("Open" or "Open and process").
  void
  OpenDWI(const std::string & path, const std::string & button)
  {
    Menu(BralokToolGUI::OpenDWIMenuItem);
    console->answers = { path };
    Press(console->m_DWIInputWindow, "&Explore...");
    Press(console->m_DWIInputWindow, button);
  }
};

// ---- Synthetic sets

constexpr double B = 1000.0;
constexpr double S0 = 1000.0;
// The bundle's tensor: 1.7e-3 along x, 0.3e-3 across (mm^2/s); isotropic tissue 0.8e-3 elsewhere.
constexpr double L1 = 1.7e-3, L2 = 0.3e-3, LIso = 0.8e-3;

inline double
FractionalAnisotropy(double a, double b, double c)
{
  return std::sqrt(0.5) * std::sqrt((a - b) * (a - b) + (b - c) * (b - c) + (a - c) * (a - c)) /
         std::sqrt(a * a + b * b + c * c);
}

// A head: an ellipsoid of tissue in air (or filling the whole volume), a bundle along x across its
// middle rows (|y - 15.5| < 6), wide enough for its core to lie beyond the reach of the denoising.
struct Head
{
  bool   air = true;
  double tissueS0 = S0;
  phantom::Voxel
  operator()(unsigned int x, unsigned int y, unsigned int z) const
  {
    const double dx = (x - 15.5) / 14.0, dy = (y - 15.5) / 14.0, dz = (z - 5.5) / 5.5;
    if (air && dx * dx + dy * dy + dz * dz > 1.0)
      return phantom::Voxel{ { 0, 0, 0, 0, 0, 0 }, 0.0 };
    if (std::fabs(y - 15.5) < 6)
      return phantom::Voxel{ { L1, 0, 0, L2, 0, L2 }, tissueS0 };
    return phantom::Voxel{ { LIso, 0, 0, LIso, 0, LIso }, tissueS0 };
  }
};
inline const unsigned int HeadSize[3] = { 32, 32, 12 };

inline bool
InBundleCore(unsigned int x, unsigned int y, unsigned int z)
{
  return x >= 8 && x <= 23 && std::fabs(y - 15.5) < 2 && z >= 4 && z <= 7;
}

// The set with its first channel moved to `baseline` (and the channel found there moved to 0), so that
// the baseline is not channel 0.
inline itk::DWImageType::Pointer
MoveBaseline(const itk::DWImageType * in, unsigned int baseline)
{
  const unsigned int        n = in->GetVectorLength();
  std::vector<unsigned int> from(n);
  for (unsigned int c = 0; c < n; ++c)
    from[c] = c;
  std::swap(from[0], from[baseline]);
  auto out = itk::DWImageType::New();
  out->CopyInformation(in);
  out->SetRegions(in->GetLargestPossibleRegion());
  out->SetVectorLength(n);
  out->Allocate();
  const std::size_t voxels = in->GetLargestPossibleRegion().GetNumberOfPixels();
  for (std::size_t v = 0; v < voxels; ++v)
    for (unsigned int c = 0; c < n; ++c)
      out->GetBufferPointer()[v * n + c] = in->GetBufferPointer()[v * n + from[c]];
  std::vector<phantom::Gradient> gradients(n);
  for (auto & g : gradients)
    g.Fill(0.0);
  for (unsigned int k = 0; k < in->GetNumDWImages(); ++k)
    gradients[in->GetDWIndexes()[k]] = in->GetDiffusionDirections()[k];
  std::vector<phantom::Gradient> moved(n);
  itk::Array<double>             b(n);
  for (unsigned int c = 0; c < n; ++c)
  {
    moved[c] = gradients[from[c]];
    b[c] = in->GetBValues()[from[c]];
  }
  out->SetNumImages(n);
  out->CreateDiffusionDirections(moved);
  out->SetBValues(b);
  out->SetB_Value(in->GetB_Value());
  return out;
}

// A head set of 1 baseline and 30 directions with Rician noise, written as "<name>.nhdr" in `dir`.
inline std::string
WriteHead(const ScratchDir &  dir,
          const std::string & name,
          const Head &        head,
          double              sigma,
          unsigned int        baseline = 0,
          unsigned int        directions = 30)
{
  auto set = phantom::MakeSet(HeadSize, phantom::Directions(directions), 1, B, head, sigma, 17);
  if (baseline != 0)
    set = MoveBaseline(set, baseline);
  std::ostringstream quiet;
  itk::SaveDWI(set, dir / name, quiet);
  return dir / (name + ".nhdr");
}

// A tensor volume of `size` voxels, every tensor from `tensor(x, y, z)` (six components).
inline TensorImageType::Pointer
TensorVolume(itk::Size<3>                                                               size,
             const std::function<itk::DTITensor<float>(unsigned, unsigned, unsigned)> & tensor,
             double                                                                     spacing = 2.0)
{
  auto image = TensorImageType::New();
  image->SetRegions(TensorImageType::RegionType(size));
  itk::Vector<double, 3> s(spacing);
  image->SetSpacing(s);
  image->Allocate();
  for (unsigned z = 0; z < size[2]; ++z)
    for (unsigned y = 0; y < size[1]; ++y)
      for (unsigned x = 0; x < size[0]; ++x)
        image->SetPixel({ { x, y, z } }, tensor(x, y, z));
  return image;
}

// Mean of `image` over the voxels where `keep` holds.
template<typename TImage, typename TKeep>
double
MeanWhere(const TImage * image, TKeep keep)
{
  const auto size = image->GetLargestPossibleRegion().GetSize();
  double     sum = 0;
  int        n = 0;
  for (unsigned z = 0; z < size[2]; ++z)
    for (unsigned y = 0; y < size[1]; ++y)
      for (unsigned x = 0; x < size[0]; ++x)
        if (keep(x, y, z))
        {
          sum += image->GetPixel({ { x, y, z } });
          ++n;
        }
  return n ? sum / n : 0.0;
}
} // namespace dtitest

#endif
