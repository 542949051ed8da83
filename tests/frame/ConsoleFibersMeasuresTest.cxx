// Fibre measures from the window: a bundle tracked from a region painted on a slice, then measured from
// the measures sub-panel and the edit panel. Results are read back from the measure windows, the files
// asked for and the fixed-name files of the working folder.
#include "ConsoleFibersFixtures.h"

#include "formats/itkKelvixImageIOFactory.h"

#include <FL/Fl_Text_Buffer.H>
#include <itkImageFileReader.h>

#include <cmath>
#include <functional>
#include <sstream>

using namespace roads;
using namespace fibretest;

namespace
{
// What the measures sub-panel's "Save file" does after its chooser answered `name` ("" = cancelled).
void
SaveFile(TensorConsole & dti, const std::string & name)
{
  dti.m_FileName = name;
  kelvix::RunOperation([&] { dti.ComputeFiberMeasures(true); });
}

// The check of the measures sub-panel's "Fibers" group labelled `label`. Until that sub-panel holds
// its widgets, a stand-in group with the checks it will hold is made in it.
Fl_Check_Button *
FibersCheck(TensorConsole & dti, const char * label)
{
  Fl_Group *                      fibers = nullptr;
  std::function<void(Fl_Group *)> find = [&](Fl_Group * g) {
    for (int i = 0; i < g->children() && !fibers; ++i)
      if (Fl_Group * child = g->child(i)->as_group())
      {
        if (child->label() && std::string(child->label()) == "Fibers")
          fibers = child;
        else
          find(child);
      }
  };
  find(dti.m_MeasuresGroup);
  if (!fibers)
  {
    dti.m_MeasuresGroup->begin();
    fibers = new Fl_Group(14, 592, 385, 123, "Fibers");
    for (const char * name :
         { "FA", "RA", "MD", "Length", "Eigenvalues", "Geometric Coefficients", "Tensor Components" })
    {
      auto * check = new Fl_Check_Button(20, 604, 46, 16);
      check->copy_label(name);
      check->value(std::string(name) == "FA" || std::string(name) == "Length");
    }
    fibers->end();
    dti.m_MeasuresGroup->end();
  }
  for (int i = 0; i < fibers->children(); ++i)
    if (fibers->child(i)->label() && std::string(fibers->child(i)->label()) == label)
      return dynamic_cast<Fl_Check_Button *>(fibers->child(i));
  return nullptr;
}
} // namespace

TEST(ConsoleFibers, MeasuresFileAndProfileHaveTheirLayoutAndAreWrittenOnlyWhenAsked)
{
  FibreDesk         desk;
  ScriptedConsole & c = *desk.console;
  TensorConsole &   dti = desk.dti();
  ASSERT_EQ(desk.TrackBundleA(), 1u);
  FibersCheck(dti, "MD")->value(1);

  // "Save file" after the chooser: FA first, so the file starts with the fibre count.
  const std::string file = desk.dir / "measures.txt";
  SaveFile(dti, file);
  ASSERT_TRUE(desk.alerts.alerts.empty()) << desk.alerts.alerts[0];
  const std::string text = ReadFile(file);
  const std::string head = "Number of fibers: 5\n------------\nFA\nMean ";
  ASSERT_EQ(text.rfind(head, 0), 0u) << text;
  EXPECT_NEAR(std::stod(text.substr(head.size())), 0.8, 0.01); // FA of eigenvalues 1.7, 0.3, 0.3
  EXPECT_NE(text.find("\n------------\nMD\nMean "), std::string::npos) << text;
  EXPECT_NE(text.find("\n------------\nSize \nMean "), std::string::npos) << text;
  EXPECT_EQ(text.substr(text.size() - 14), "\n------------\n");
  EXPECT_TRUE(c.m_FiberMeasuresWindow->shown());
  EXPECT_STREQ(c.m_FibersText->buffer()->text(), "5");
  EXPECT_EQ(std::string(c.m_Mdisplay[2]->buffer()->text()).rfind("Mean ", 0), 0u);

  // A second save empties the file first; without "FA" the count block is gone.
  FibersCheck(dti, "FA")->value(0);
  SaveFile(dti, file);
  const std::string second = ReadFile(file);
  EXPECT_EQ(second.rfind("MD\nMean ", 0), 0u) << second;
  EXPECT_EQ(second.find("Number of fibers"), std::string::npos);

  // A cancelled chooser: the measures are shown, no file is written.
  fs::remove(file);
  SaveFile(dti, "");
  EXPECT_FALSE(fs::exists(file));
  // A file that cannot be written is reported.
  SaveFile(dti, desk.dir / "no-such-folder/measures.txt");
  ASSERT_EQ(desk.alerts.alerts.size(), 1u);
  EXPECT_NE(desk.alerts.alerts[0].find("no-such-folder"), std::string::npos) << desk.alerts.alerts[0];
  desk.alerts.Take();

  // "Save Profile": one line per fibre, the FA of its points from the last to the first.
  c.SwitchPanel(c.m_DTIFibersEditPanel, SelectorInput2HiddenThenHidden);
  Press(c.m_DTIFibersEditPanel, "Save Profile");
  ASSERT_TRUE(desk.alerts.alerts.empty()) << desk.alerts.alerts[0];
  std::istringstream profile(ReadFile(desk.dir / "Profile.txt"));
  std::string        line;
  std::size_t        lines = 0;
  const auto         fibres = Fibres(desk.Bundle(0));
  while (std::getline(profile, line))
  {
    ASSERT_LT(lines, fibres.size());
    std::istringstream values(line);
    double             v = 0;
    std::size_t        count = 0;
    while (values >> v)
    {
      EXPECT_NEAR(v, 0.8, 0.01);
      ++count;
    }
    EXPECT_EQ(count, fibres[lines].points.size());
    EXPECT_EQ(line.back(), ' ');
    ++lines;
  }
  EXPECT_EQ(lines, 5u);
}

TEST(ConsoleFibers, MeasureFilesNoButtonWritesAreWrittenInTheWorkingFolderWhenAsked)
{
  FibreDesk         desk;
  ScriptedConsole & c = *desk.console;
  TensorConsole &   dti = desk.dti();
  // Five fibres along bundle A at y 4, 5, 5, 5 and 6 (world y 9 to 11) on the painted slice.
  ASSERT_EQ(desk.TrackBundleA(), 1u);
  vtkPolyData * bundle = desk.Bundle(0);

  // "Extension" and "Sagital Distance" print their measures and write no file.
  c.SwitchPanel(c.m_DTIFibersEditPanel, SelectorInput2HiddenThenHidden);
  c.sliceAxial3D->value(double(desk.Slice()));
  Press(c.m_DTIFibersEditPanel, "Extension");
  Press(c.m_DTIFibersEditPanel, "Sagital Distance");
  ASSERT_TRUE(desk.alerts.alerts.empty()) << desk.alerts.alerts[0];
  EXPECT_FALSE(fs::exists(desk.dir / "extension.txt"));
  EXPECT_FALSE(fs::exists(desk.dir / "sagital_dist.txt"));

  // With the save flag: one line each. Extension across the painted slice: 2 mm, 5 fibres, 2.5 per mm.
  kelvix::RunOperation([&] { dti.ComputeFibersExtension(bundle, int(desk.Slice()), true); });
  EXPECT_EQ(ReadFile(desk.dir / "extension.txt"), "2 5 2.5\n");
  // Sagittal plane of slice 10: x = 10 - 10 = 0 mm; the fibres' points run from about -7 to 26 mm.
  kelvix::RunOperation([&] { dti.ComputeSagitalDistance(bundle, 10, true); });
  ASSERT_TRUE(desk.alerts.alerts.empty()) << desk.alerts.alerts[0];
  std::istringstream sagittal(ReadFile(desk.dir / "sagital_dist.txt"));
  double             most = 0, least = 0, mean = 0, deviation = 0;
  sagittal >> most >> least >> mean >> deviation;
  ASSERT_FALSE(sagittal.fail());
  double farthest = 0;
  for (const Fibre & f : Fibres(bundle))
    for (const auto & p : f.points)
      farthest = std::max(farthest, std::fabs(p[0]));
  EXPECT_NEAR(most, farthest, 1e-3);
  EXPECT_LT(least, 0.5);
  EXPECT_GT(mean, least);
  EXPECT_LT(mean, most);
  EXPECT_GT(deviation, 0.0);

  // The turning angle of straight fibres is 0.
  testing::internal::CaptureStdout();
  kelvix::RunOperation([&] { dti.ComputeFibersAngle(bundle); });
  const std::string angles = testing::internal::GetCapturedStdout();
  const std::size_t at = angles.find("-- Num of fibers computed: 5\nMean global angle: ");
  ASSERT_NE(at, std::string::npos) << angles;
  std::istringstream degrees(angles.substr(at + std::string("-- Num of fibers computed: 5\n").size()));
  for (const char * name : { "Mean global angle:", "Max angle:", "Min angle:" })
  {
    std::string label;
    double      value = -1;
    std::getline(degrees, label, ':');
    degrees >> value;
    degrees.ignore();
    EXPECT_EQ(label + ":", std::string(name).substr(std::string(name).find_first_not_of(' ')));
    EXPECT_GE(value, 0.0) << name;
    EXPECT_LT(value, 0.1) << name; // degrees: rounding only
  }

  // The FA projection: FA 0.8 summed per (y, z) column, all on the painted slice in bundle A's rows.
  kelvix::RunOperation([&] { dti.ComputeFibersFAandProject(bundle); });
  ASSERT_TRUE(desk.alerts.alerts.empty()) << desk.alerts.alerts[0];
  itk::KelvixImageIOFactory::RegisterBuiltInFactories();
  using Projection = itk::Image<float, 2>;
  auto reader = itk::ImageFileReader<Projection>::New();
  reader->SetFileName(desk.dir / "fibrasProjected.mhd");
  reader->Update();
  const Projection * projection = reader->GetOutput();
  ASSERT_EQ(projection->GetLargestPossibleRegion().GetSize(), (itk::Size<2>{ { TwoBundles::NY, TwoBundles::NZ } }));
  std::size_t points = 0;
  for (const Fibre & f : Fibres(bundle))
    points += f.points.size();
  double total = 0;
  for (long z = 0; z < TwoBundles::NZ; ++z)
    for (long y = 0; y < TwoBundles::NY; ++y)
    {
      const float v = projection->GetPixel({ { y, z } });
      total += v;
      if (v != 0.0f)
      {
        EXPECT_TRUE(TwoBundles::InA(y) && z == desk.Slice()) << y << " " << z;
      }
    }
  EXPECT_NEAR(total / double(points), 0.8, 0.01);

  // Without a tensor volume: said, and nothing written.
  fs::remove(desk.dir / "fibrasProjected.mhd");
  c.m_tensordataBrowser->deselect();
  kelvix::RunOperation([&] { dti.ComputeFibersFAandProject(bundle); });
  const auto alerts = desk.alerts.Take();
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_NE(alerts[0].find("No tensor volume selected"), std::string::npos) << alerts[0];
  EXPECT_FALSE(fs::exists(desk.dir / "fibrasProjected.mhd"));
}
