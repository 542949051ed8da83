// The DTI roads walked as a user walks them, with the main window on screen: a DWI file opened and
// processed into a tensor volume and its maps, a listed set filtered and estimated, every map button and
// the colour map, the tensor mask; sets without background, bad input and a second operation while one
// runs. Values are checked against the closed forms of the synthetic tensors.
#include "DTIFixtures.h"

#include "../formats/dicom/GEDicomSlice.h"

#include "dti/itkDTIEstimateTensorFilter.h"
#include "dti/itkLMMSEVectorImageFilter.h"

#include <FL/Fl_Text_Buffer.H>
#include <FL/fl_draw.H>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>

using namespace dtitest;

namespace
{
std::vector<std::string>
Names(const Fl_Browser * browser)
{
  return roads::BrowserLines(browser);
}

std::string
Text(Fl_Text_Display * display)
{
  if (!display || !display->buffer())
    return {};
  char *            t = display->buffer()->text();
  const std::string s = t;
  free(t);
  return s;
}

// Every character of the display lies inside it, whole: none is cut at its right or bottom edge.
void
ExpectWholeTextShown(Fl_Text_Display * display)
{
  const int length = display->buffer() ? display->buffer()->length() : 0;
  fl_font(display->textfont(), display->textsize());
  const int right = display->x() + display->w() - Fl::box_dx(display->box());
  const int bottom = display->y() + display->h() - Fl::box_dy(display->box());
  for (int p = 0; p < length; ++p)
  {
    int        x = 0, y = 0;
    const char c = display->buffer()->byte_at(p);
    ASSERT_TRUE(display->position_to_xy(p, &x, &y)) << "character " << p << " is not shown: " << Text(display);
    if (c == '\n')
      continue;
    EXPECT_LE(x + fl_width(c), right) << "character " << p << " is cut: " << Text(display);
    EXPECT_LE(y + fl_height(), bottom) << "character " << p << " is cut: " << Text(display);
  }
}

// Mean FA of a tensor volume over the bundle's core.
double
BundleFA(const TensorImageType * tensors)
{
  double sum = 0;
  int    n = 0;
  for (unsigned z = 0; z < HeadSize[2]; ++z)
    for (unsigned y = 0; y < HeadSize[1]; ++y)
      for (unsigned x = 0; x < HeadSize[0]; ++x)
        if (InBundleCore(x, y, z))
        {
          itk::DTITensor<float>::EigenValuesArrayType l;
          tensors->GetPixel({ { x, y, z } }).ComputeEigenValues(l);
          sum += FractionalAnisotropy(l[0], l[1], l[2]);
          ++n;
        }
  return sum / n;
}

const ScalarImageType *
Scalar(BralokToolConsole & c, const std::string & name)
{
  for (std::size_t i = 0; i < c.m_VectorData.size(); ++i)
    if (c.m_VectorData[i].name == name)
      return c.m_VectorData[i].image;
  return nullptr;
}

// The workspace as names and volume pointers, to tell that a failure changed nothing.
struct Snapshot
{
  std::vector<std::string>  names;
  std::vector<const void *> volumes;
  explicit Snapshot(BralokToolConsole & c)
  {
    for (std::size_t i = 0; i < c.m_VectorData.size(); ++i)
      names.push_back("S " + c.m_VectorData[i].name), volumes.push_back(c.m_VectorData[i].image.GetPointer());
    for (std::size_t i = 0; i < c.m_VectorTensorData.size(); ++i)
    {
      names.push_back("T " + c.m_VectorTensorData[i].name);
      volumes.push_back(c.m_VectorTensorData[i].image.GetPointer());
    }
    for (std::size_t i = 0; i < c.m_VectorDWIData.size(); ++i)
      names.push_back("D " + c.m_VectorDWIData[i].name), volumes.push_back(c.m_VectorDWIData[i].image.GetPointer());
  }
  bool
  operator==(const Snapshot & o) const
  {
    return names == o.names && volumes == o.volumes;
  }
};
} // namespace

TEST(ConsoleDTI, OpenAndProcessGivesTheTensorVolumeAndItsMapsWithTheirClosedForms)
{
  Workstation              ws;
  roads::ScriptedConsole & c = *ws.console;
  // The baseline is the set's fourth channel: the noise must be read from it, not from channel 0.
  const std::string file = WriteHead(ws.dir, "head", Head{}, 15.0, 3);
  ws.OpenDWI(file, "Open and process");
  ASSERT_TRUE(ws.alerts.alerts.empty()) << ws.alerts.alerts[0];

  EXPECT_EQ(Names(c.m_tensordataBrowser), std::vector<std::string>{ "head.nhdr" });
  EXPECT_EQ(Names(c.m_dataBrowser), (std::vector<std::string>{ "T2 head.nhdr", "FA head.nhdr" }));
  EXPECT_EQ(c.m_VectorDWIData.size(), 0u); // the set is not kept
  const ScalarImageType * fa = Scalar(c, "FA head.nhdr");
  const ScalarImageType * t2 = Scalar(c, "T2 head.nhdr");
  ASSERT_TRUE(fa && t2);
  EXPECT_EQ(c.m_ImageViewer[0]->GetInputImage().GetPointer(), fa);
  EXPECT_EQ(c.m_ImageViewer[1]->GetInputImage().GetPointer(), t2);

  // The noise came from the baseline channel, and the window says which sigma was used.
  EXPECT_EQ(ws.dti().lastNoiseChannel, 3u);
  EXPECT_NEAR(ws.dti().lastNoiseSigma, 15.0, 3.0);
  EXPECT_NE(Text(c.m_MessageText[2]).find("Noise sigma"), std::string::npos) << Text(c.m_MessageText[2]);
  ASSERT_TRUE(c.m_MessageWindow->shown());
  Fl::check();
  for (Fl_Text_Display * display : c.m_MessageText)
    ExpectWholeTextShown(display);
  EXPECT_EQ(c.m_ProgressBar->value(), 100.0);

  // FA of the bundle (1.7, 0.3, 0.3), T2 of the tissue, nothing fitted in the air outside the mask.
  EXPECT_NEAR(MeanWhere(fa, InBundleCore), FractionalAnisotropy(L1, L2, L2), 0.04);
  EXPECT_NEAR(MeanWhere(t2, InBundleCore), S0, 0.03 * S0);
  EXPECT_EQ(fa->GetPixel({ { 0, 0, 0 } }), 0.0f);
  EXPECT_EQ(t2->GetPixel({ { 0, 0, 0 } }), 0.0f);

  // MD is in the tensor's units: 100 times mm^2/s for b in s/mm^2.
  ws.Menu(BralokToolGUI::DTIDisplayMenuItem);
  Press(ws.dti().m_ScalarMagnitudesGroup, "MD");
  const ScalarImageType * md = Scalar(c, "head.nhdr_MD");
  ASSERT_NE(md, nullptr);
  EXPECT_NEAR(MeanWhere(md, InBundleCore), 100.0 * (L1 + 2 * L2) / 3, 0.05 * 100.0 * (L1 + 2 * L2) / 3);

  // The colour of a bundle voxel: its principal direction (x) weighted by its FA.
  Press(ws.dti().m_ScalarMagnitudesGroup, "Color");
  const ColorImageType * colour = c.m_ColorViewer->GetInputImage();
  ASSERT_NE(colour, nullptr);
  double red = 0, green = 0, blue = 0;
  int    n = 0;
  for (unsigned z = 4; z <= 7; ++z)
    for (unsigned x = 8; x <= 23; ++x)
    {
      const auto p = colour->GetPixel({ { x, 15, z } });
      red += p[0], green += p[1], blue += p[2], ++n;
    }
  EXPECT_NEAR(red / n, FractionalAnisotropy(L1, L2, L2), 0.05);
  EXPECT_LT(green / n, 0.08);
  EXPECT_LT(blue / n, 0.08);
}

TEST(ConsoleDTI, EveryMapButtonAddsItsMapAndColorFillsTheColourRow)
{
  Workstation              ws;
  roads::ScriptedConsole & c = *ws.console;
  // Eigenvalues (3, 2, 1) x 0.01 turned by 30 degrees about z; zero tensors for x < 2.
  const double ce = std::cos(M_PI / 6), se = std::sin(M_PI / 6), s = 0.01;
  const double xx = s * (3 * ce * ce + 2 * se * se), yy = s * (3 * se * se + 2 * ce * ce), xy = s * (3 - 2) * ce * se;
  auto         tensors = TensorVolume({ { 12, 12, 12 } }, [&](unsigned x, unsigned, unsigned) {
    return x < 2 ? itk::DTITensor<float>(0.0f) : itk::DTITensor<float>(xx, xy, 0, yy, 0, s);
  });
  c.AppendTensor(tensors, "T");
  // Without a selection, "Info" shows nothing and says what it needs.
  c.m_tensordataBrowser->deselect();
  ASSERT_EQ(c.m_tensordataBrowser->value(), 0);
  c.m_tipoProcesado->value(1);
  c.m_tipoProcesado->do_callback();
  Press(c.m_TensorDataPanel, "Info");
  EXPECT_FALSE(c.m_MessageWindow->shown());
  EXPECT_EQ(ws.alerts.Take(),
            std::vector<std::string>{ "No tensor volume selected: select one in the tensor data list" });
  c.m_tensordataBrowser->value(1);
  // The panel addresses grey row 0, whatever row is active later.
  c.m_checkbutton[2]->value(1);
  c.m_checkbutton[2]->do_callback();
  ASSERT_EQ(c.activeInput, 2u);

  const double                                                fa = std::sqrt(3.0 / 14.0), ra = std::sqrt(6.0) / 6.0;
  const std::map<std::string, std::pair<std::string, double>> expected = {
    { "FA", { "T_FA", fa } },       { "RA", { "T_RA", ra } },       { "MD", { "T_MD", 2 * s } },
    { "Cl", { "T_Cl", 1.0 / 3 } },  { "Cp", { "T_Cp", 1.0 / 3 } },  { "Cs", { "T_Cs", 1.0 / 3 } },
    { "Eig 1", { "T_E1", 3 * s } }, { "Eig 2", { "T_E2", 2 * s } }, { "Eig 3", { "T_E3", s } },
    { "Dxx", { "T_Dxx", xx } },     { "Dxy", { "T_Dxy", xy } },     { "Dxz", { "T_Dxz", 0.0 } },
    { "Dyy", { "T_Dyy", yy } },     { "Dyz", { "T_Dyz", 0.0 } },    { "Dzz", { "T_Dzz", s } },
  };
  for (const auto & [button, map] : expected)
  {
    SCOPED_TRACE(button);
    const std::size_t before = c.m_VectorData.size();
    Press(ws.dti().m_ScalarMagnitudesGroup, button);
    ASSERT_EQ(c.m_VectorData.size(), before + 1);
    EXPECT_EQ(c.m_VectorData[before].name, map.first);
    const ScalarImageType * image = c.m_VectorData[before].image;
    EXPECT_NEAR(image->GetPixel({ { 6, 5, 4 } }), map.second, 1e-5 * std::max(1.0, std::fabs(map.second)));
    EXPECT_EQ(image->GetPixel({ { 0, 5, 4 } }), 0.0f); // a zero tensor gives 0 for every measure
    EXPECT_EQ(c.m_ImageViewer[0]->GetInputImage().GetPointer(), image);
  }
  EXPECT_TRUE(ws.alerts.alerts.empty());

  // "Color": the colour row shows (|e1x|, |e1y|, |e1z|) FA; its slider runs over the slices.
  Press(ws.dti().m_ScalarMagnitudesGroup, "Color");
  const ColorImageType * colour = c.m_ColorViewer->GetInputImage();
  ASSERT_NE(colour, nullptr);
  const auto p = colour->GetPixel({ { 6, 5, 4 } });
  EXPECT_NEAR(p[0], ce * fa, 1e-5);
  EXPECT_NEAR(p[1], se * fa, 1e-5);
  EXPECT_NEAR(p[2], 0.0, 1e-5);
  EXPECT_EQ(c.sliceNumberSlider[3]->maximum(), 12.0);
  EXPECT_EQ(c.m_VectorData.size(), expected.size()); // the colour map joins no list

  // "Info": the tensor volume's orientation and origin in the "Message" window.
  Press(c.m_TensorDataPanel, "Info");
  EXPECT_TRUE(c.m_MessageWindow->shown());
  EXPECT_EQ(Text(c.m_MessageText[0]).rfind("Orientation \n 1.000000, 0.000000, 0.000000", 0), 0u);
  EXPECT_EQ(Text(c.m_MessageText[1]), "Origin 0.000000, 0.000000, 0.000000");
}

TEST(ConsoleDTI, ColorShowsTheMapInEveryLayoutOnTheSliceTheGreyRowsShow)
{
  Workstation              ws;
  roads::ScriptedConsole & c = *ws.console;
  // Tensors along x: the colour map is (FA, 0, 0), red.
  auto tensors = TensorVolume({ { 16, 14, 10 } }, [](unsigned, unsigned, unsigned) {
    return itk::DTITensor<float>(3e-3f, 0, 0, 1e-3f, 0, 1e-3f);
  });
  c.AppendTensor(tensors, "T");
  c.m_tensordataBrowser->value(1);
  Press(ws.dti().m_ScalarMagnitudesGroup, "FA");
  ASSERT_EQ(c.m_ImageViewer[0]->GetInputImage().GetPointer(), c.m_VectorData[0].image.GetPointer());
  const auto redPixels = [&] {
    const auto rgb = roads::ScreenRGB(c.m_MainWindow, c.m_ColorViewer);
    int        count = 0;
    for (std::size_t i = 0; i + 2 < rgb.size(); i += 3)
      count += rgb[i] > 90 && rgb[i + 1] < 40 && rgb[i + 2] < 40;
    return count;
  };

  // "4x2D": the map opens on the slice the grey row shows of the FA map, moved there with its slider.
  c.sliceNumberSlider[0]->value(6);
  c.sliceNumberSlider[0]->do_callback();
  ASSERT_EQ(c.m_ImageViewer[0]->GetNumSlices(), 6u);
  Press(ws.dti().m_ScalarMagnitudesGroup, "Color");
  EXPECT_EQ(c.m_ColorViewer->GetNumSlices(), 6u);
  EXPECT_EQ(c.sliceNumberSlider[3]->value(), 6.0);
  EXPECT_GT(redPixels(), 1000);

  // Where the layout has no place for the colour row, "Color" brings the four views back.
  struct Case
  {
    const char *          layout;
    std::function<void()> choose;
  };
  const Case cases[] = {
    { "3D", [&] { c.ViewMode3D(); } },
    { "3+1", [&] { c.ViewMode3_1(); } },
    { "row 1 enlarged", [&] { c.OnAmplify(nullptr, 1); } },
  };
  for (const Case & k : cases)
  {
    SCOPED_TRACE(k.layout);
    k.choose();
    Fl::check();
    ASSERT_FALSE(c.m_ColorViewer->visible_r());
    Press(ws.dti().m_ScalarMagnitudesGroup, "Color");
    EXPECT_EQ(c.viewMode, 0);
    EXPECT_EQ(c.enlargedRow, -1);
    EXPECT_TRUE(c.m_ColorViewer->visible_r());
    EXPECT_GT(redPixels(), 1000);
  }
  EXPECT_TRUE(ws.alerts.alerts.empty()) << ws.alerts.alerts[0];
}

TEST(ConsoleDTI, TensorMaskMultipliesTheSelectedTensorsAndRefusesAnotherSize)
{
  Workstation              ws;
  roads::ScriptedConsole & c = *ws.console;
  auto                     tensors = TensorVolume({ { 8, 6, 4 } },
                              [](unsigned, unsigned, unsigned) { return itk::DTITensor<float>(3, 0.5f, 0, 2, 0, 1); });
  c.AppendTensor(tensors, "T");
  auto mask = roads::Ramp({ { 8, 6, 4 } });
  for (unsigned v = 0; v < 8 * 6 * 4; ++v)
    mask->GetBufferPointer()[v] = (v % 8) < 4 ? 0.0f : 2.0f;
  c.AppendScalar(mask, "mask");
  auto other = roads::Ramp({ { 8, 6, 5 } });
  c.AppendScalar(other, "other");
  c.m_tensordataBrowser->value(1);

  c.m_dataBrowser->value(1);
  ws.Menu(BralokToolGUI::DWIApplyMask);
  ASSERT_TRUE(ws.alerts.alerts.empty()) << ws.alerts.alerts[0];
  EXPECT_EQ(c.m_VectorTensorData[0].image.GetPointer(), tensors.GetPointer()); // masked in place
  EXPECT_EQ(tensors->GetPixel({ { 1, 2, 3 } })[0], 0.0f);
  EXPECT_EQ(tensors->GetPixel({ { 5, 2, 3 } })[0], 6.0f);
  EXPECT_EQ(tensors->GetPixel({ { 5, 2, 3 } })[1], 1.0f);

  c.m_dataBrowser->value(2);
  ws.Menu(BralokToolGUI::DWIApplyMask);
  ASSERT_EQ(ws.alerts.alerts.size(), 1u);
  EXPECT_NE(ws.alerts.alerts[0].find("does not have the size of the tensor volume"), std::string::npos);
  EXPECT_EQ(tensors->GetPixel({ { 5, 2, 3 } })[0], 6.0f);
}

TEST(ConsoleDTI, FilterThenEstimOnAListedSetNeverOverwriteWhatTheWorkspaceHolds)
{
  Workstation              ws;
  roads::ScriptedConsole & c = *ws.console;
  ws.OpenDWI(WriteHead(ws.dir, "head", Head{}, 25.0), "Open");
  ASSERT_TRUE(ws.alerts.alerts.empty()) << ws.alerts.alerts[0];
  ASSERT_EQ(c.m_VectorDWIData.size(), 1u);
  c.m_tipoProcesado->value(3);
  c.m_tipoProcesado->do_callback();
  c.m_DWIdataBrowser->value(1);

  // The noise of the baseline over the bundle's core, a homogeneous region beyond the filter's reach.
  auto spread = [&](const itk::DWImageType * set) {
    double sum = 0, squares = 0;
    int    n = 0;
    for (unsigned z = 0; z < HeadSize[2]; ++z)
      for (unsigned y = 0; y < HeadSize[1]; ++y)
        for (unsigned x = 0; x < HeadSize[0]; ++x)
          if (InBundleCore(x, y, z))
          {
            const double v = set->GetPixel({ { x, y, z } })[0];
            sum += v, squares += v * v, ++n;
          }
    return std::sqrt(squares / n - (sum / n) * (sum / n));
  };
  const itk::DWImageType::Pointer raw = c.m_VectorDWIData[0].image;
  const std::vector<float>        rawVoxels(raw->GetBufferPointer(), raw->GetBufferPointer() + 32 * 32 * 12 * 31);
  EXPECT_NEAR(spread(raw), 25.0, 3.0);

  Press(c.m_DWIDataPanel, "Filter");
  ASSERT_TRUE(ws.alerts.alerts.empty()) << ws.alerts.alerts[0];
  const itk::DWImageType::Pointer denoised = c.m_VectorDWIData[0].image;
  EXPECT_NE(denoised.GetPointer(), raw.GetPointer());
  EXPECT_EQ(c.m_VectorDWIData[0].name, "DWI");
  EXPECT_LT(spread(denoised), 0.6 * spread(raw));
  EXPECT_TRUE(std::equal(rawVoxels.begin(), rawVoxels.end(), raw->GetBufferPointer())); // untouched

  Press(c.m_DWIDataPanel, "Estim");
  ASSERT_EQ(Names(c.m_tensordataBrowser), std::vector<std::string>{ "Tensor" });
  const TensorImageType::Pointer           first = c.m_VectorTensorData[0].image;
  const std::vector<itk::DTITensor<float>> firstVoxels(first->GetBufferPointer(),
                                                       first->GetBufferPointer() + 32 * 32 * 12);
  EXPECT_NEAR(BundleFA(first), FractionalAnisotropy(L1, L2, L2), 0.05);

  // A second round: new objects, and nothing held before changes.
  const std::vector<float> denoisedVoxels(denoised->GetBufferPointer(),
                                          denoised->GetBufferPointer() + 32 * 32 * 12 * 31);
  Press(c.m_DWIDataPanel, "Filter");
  Press(c.m_DWIDataPanel, "Estim");
  ASSERT_TRUE(ws.alerts.alerts.empty()) << ws.alerts.alerts[0];
  EXPECT_EQ(Names(c.m_tensordataBrowser), (std::vector<std::string>{ "Tensor_old", "Tensor" }));
  EXPECT_EQ(c.m_VectorTensorData[0].image.GetPointer(), first.GetPointer());
  EXPECT_NE(c.m_VectorTensorData[1].image.GetPointer(), first.GetPointer());
  EXPECT_EQ(c.m_VectorTensorData[1].objectIndex, c.m_VectorTensorData[0].objectIndex + 1);
  EXPECT_TRUE(std::equal(firstVoxels.begin(), firstVoxels.end(), first->GetBufferPointer()));
  EXPECT_TRUE(std::equal(denoisedVoxels.begin(), denoisedVoxels.end(), denoised->GetBufferPointer()));

  // The "DWI" menu estimates the first listed set the same way.
  ws.Menu(BralokToolGUI::DWIEstimateTensorMenuItem);
  EXPECT_EQ(Names(c.m_tensordataBrowser), (std::vector<std::string>{ "Tensor_old_old", "Tensor_old", "Tensor" }));

  // "Get T2" and "Get Comp": channels as scalar volumes, with the set's geometry.
  Press(c.m_DWIDataPanel, "Get T2");
  c.m_DWIChannel->value(5);
  Press(c.m_DWIDataPanel, "Get Comp");
  ASSERT_EQ(Names(c.m_dataBrowser), (std::vector<std::string>{ "Component_00", "Component_05" }));
  const itk::DWImageType * set = c.m_VectorDWIData[0].image;
  EXPECT_EQ(c.m_VectorData[1].image->GetPixel({ { 3, 4, 5 } }), set->GetPixel({ { 3, 4, 5 } })[5]);
  EXPECT_EQ(c.m_VectorData[1].image->GetSpacing(), set->GetSpacing());
  EXPECT_EQ(c.m_VectorData[1].image->GetDirection(), set->GetDirection());
  // A channel beyond the set's is said, and adds nothing.
  ws.alerts.Take();
  c.m_DWIChannel->value(set->GetNumImages());
  Press(c.m_DWIDataPanel, "Get Comp");
  EXPECT_EQ(ws.alerts.Take(),
            std::vector<std::string>{ "The DWI set \"DWI\" has no channel 31: choose one from 0 to 30" });
  EXPECT_EQ(Names(c.m_dataBrowser), (std::vector<std::string>{ "Component_00", "Component_05" }));
}

TEST(ConsoleDTI, ASetWithoutBackgroundIsToldOnceAndItsMapsAreNotDegraded)
{
  Workstation              ws;
  roads::ScriptedConsole & c = *ws.console;
  // Tissue everywhere: the darkest class is tissue at 1000, the noise is 20.
  Head filled;
  filled.air = false;
  ws.OpenDWI(WriteHead(ws.dir, "crop", filled, 20.0), "Open and process");
  ASSERT_EQ(ws.alerts.alerts.size(), 1u);
  EXPECT_NE(ws.alerts.alerts[0].find("no background"), std::string::npos) << ws.alerts.alerts[0];
  EXPECT_NE(ws.alerts.alerts[0].find("sigma = "), std::string::npos) << ws.alerts.alerts[0];
  ASSERT_EQ(Names(c.m_tensordataBrowser), std::vector<std::string>{ "crop.nhdr" });
  const ScalarImageType * fa = Scalar(c, "FA crop.nhdr");
  ASSERT_NE(fa, nullptr);
  // Not denoised with a tissue level as sigma, and not masked: the maps keep their values everywhere.
  EXPECT_NEAR(MeanWhere(fa, InBundleCore), FractionalAnisotropy(L1, L2, L2), 0.05);
  const double isotropic = MeanWhere(fa, [](unsigned x, unsigned y, unsigned z) {
    return std::fabs(y - 15.5) > 8 && x > 2 && x < 29 && z > 1 && z < 10;
  });
  EXPECT_LT(isotropic, 0.1);
  EXPECT_GT(fa->GetPixel({ { 0, 0, 0 } }), 0.0f); // a corner is fitted
  ws.dti().m_TensorDataBrowser->value(1);
  Press(ws.dti().m_ScalarMagnitudesGroup, "MD");
  EXPECT_NEAR(
    MeanWhere(Scalar(c, "crop.nhdr_MD"), InBundleCore), 100.0 * (L1 + 2 * L2) / 3, 0.05 * 100.0 * (L1 + 2 * L2) / 3);

  // Each study is told of its own: another set without background, then the first one again.
  for (const char * name : { "crop2", "crop" })
  {
    SCOPED_TRACE(name);
    ws.alerts.Take();
    ws.OpenDWI(WriteHead(ws.dir, name, filled, 20.0), "Open and process");
    ASSERT_EQ(ws.alerts.alerts.size(), 1u);
    EXPECT_NE(ws.alerts.alerts[0].find("no background"), std::string::npos) << ws.alerts.alerts[0];
    EXPECT_EQ(Names(c.m_tensordataBrowser), std::vector<std::string>{ std::string(name) + ".nhdr" });
  }
}

TEST(ConsoleDTI, BadInputIsAlertedAndChangesNothing)
{
  Workstation              ws;
  roads::ScriptedConsole & c = *ws.console;
  // A workspace to keep: a tensor volume with its FA map, and one listed DWI set.
  c.AppendTensor(
    TensorVolume({ { 4, 4, 4 } }, [](unsigned, unsigned, unsigned) { return itk::DTITensor<float>(3, 0, 0, 1, 0, 1); }),
    "kept");
  c.AppendScalar(roads::Ramp({ { 4, 4, 4 } }), "kept FA");
  auto five = phantom::MakeSet(HeadSize, phantom::Directions(5), 1, B, Head{}, 10.0);
  c.AppendDWI(five, "five");

  const std::string header = "NRRD0005\ntype: float\ndimension: 4\nsizes: 2 2 1 7\nkinds: domain domain domain list\n"
                             "encoding: raw\nendian: little\n";
  const std::string gradients = "DWMRI_gradient_0000:= 0 0 0\nDWMRI_gradient_0001:= 1 0 0\n"
                                "DWMRI_gradient_0002:= 0 1 0\nDWMRI_gradient_0003:= 0 0 1\n"
                                "DWMRI_gradient_0004:= 0.6 0.8 0\nDWMRI_gradient_0005:= 0 0.6 0.8\n"
                                "DWMRI_gradient_0006:= 0.8 0 0.6\n\n";
  roads::WriteFile(ws.dir / "b0.nhdr", header + "DWMRI_b-value:=0\n" + gradients + std::string(2 * 2 * 7 * 4, '\1'));
  // Six weighted channels along one direction: read, denoised, then no tensor can be fitted.
  std::string same = "DWMRI_gradient_0000:= 0 0 0\n";
  for (int k = 1; k < 7; ++k)
    same += "DWMRI_gradient_000" + std::to_string(k) + ":= 1 0 0\n";
  {
    auto                           noisy = phantom::MakeSet(HeadSize, phantom::Directions(6), 1, B, Head{}, 10.0, 3);
    std::vector<phantom::Gradient> g(7);
    for (auto & v : g)
      v.Fill(0.0);
    for (int k = 1; k < 7; ++k)
      g[k][0] = 1.0;
    noisy->CreateDiffusionDirections(g);
    std::ostringstream quiet;
    itk::SaveDWI(noisy, ws.dir / "parallel", quiet);
  }
  // A DICOM folder of mosaics (two b = 0 images): not a DWI series this reader takes.
  std::filesystem::create_directory(ws.dir / "mosaic");
  for (int f = 0; f < 2; ++f)
  {
    auto image = kelvixtest::DicomSlice::New();
    image->SetRegions(kelvixtest::DicomSlice::SizeType{ { 3, 4, 1 } });
    image->Allocate();
    image->FillBuffer(static_cast<short>(100 + f));
    const double spacing[3] = { 1.2, 0.9, 2.5 };
    image->SetSpacing(spacing);
    kelvixtest::WriteGEDicomSlice(image,
                                  f + 1,
                                  { { "0020|1041", "0" },
                                    { "0008|0008", "ORIGINAL\\PRIMARY\\DIFFUSION\\NONE\\ND\\MOSAIC" },
                                    { "0018|1312", "COL " },
                                    { "0043|1039", "0" } },
                                  ws.dir / ("mosaic/im" + std::to_string(f) + ".dcm"));
  }

  std::filesystem::create_directory(ws.dir / "empty");

  // Two voxels that are not numbers: no denoising, from a file or of a listed set.
  auto nanVoxels = phantom::MakeSet(HeadSize, phantom::Directions(6), 1, B, Head{}, 10.0, 5);
  nanVoxels->GetBufferPointer()[nanVoxels->ComputeOffset({ { 9, 6, 7 } }) * 7] = std::nanf("");
  nanVoxels->GetBufferPointer()[nanVoxels->ComputeOffset({ { 5, 6, 7 } }) * 7 + 3] = std::nanf("");
  {
    std::ostringstream quiet;
    itk::SaveDWI(nanVoxels, ws.dir / "nanvoxels", quiet);
  }
  c.AppendDWI(nanVoxels, "nan voxels");
  const std::string nanVoxelsText = "holds 2 voxels with values that are not finite numbers (NaN or infinite), the "
                                    "first at voxel (5, 6, 7) in channel 3";
  // A gradient that is not a number.
  std::string nanGradient = gradients;
  nanGradient.replace(nanGradient.find("0003:= 0 0 1"), 12, "0003:= 0 nan 1");
  roads::WriteFile(ws.dir / "nangradient.nhdr",
                   header + "DWMRI_b-value:=1000\n" + nanGradient + std::string(2 * 2 * 7 * 4, '\1'));

  const Snapshot before(c);
  struct Case
  {
    std::string file;
    std::string button;
    std::string says;
    std::string detail = {}; // more of the alert, when given
  };
  const Case cases[] = {
    { ws.dir / "b0.nhdr", "Open", "must be a positive number" },
    { ws.dir / "b0.nhdr", "Open and process", "must be a positive number" },
    { ws.dir / "mosaic/im0.dcm", "Open", "mosaic" },
    { ws.dir / "mosaic/im0.dcm", "Open and process", "mosaic" },
    // The folder itself named, without a final separator: that folder is read, not its parent.
    { ws.dir / "mosaic", "Open", "mosaic" },
    { ws.dir / "mosaic", "Open and process", "mosaic" },
    { ws.dir / "empty", "Open", "two or more DICOM files of one series, and " + ws.dir / "empty" + " holds none" },
    { ws.dir / "parallel.nhdr",
      "Open and process",
      "Error on Estimating  tensor",
      "the 6 gradient directions span only 1 dimension (they lie on one line), with 1 distinct direction up to sign" },
    { ws.dir / "nanvoxels.nhdr", "Open and process", "Error on Filtering DWI", nanVoxelsText },
    { ws.dir / "nangradient.nhdr", "Open", "The gradient of channel 3 in " + ws.dir / "nangradient.nhdr" },
    { ws.dir / "nangradient.nhdr", "Open and process", "is not made of finite numbers" },
  };
  for (const Case & k : cases)
  {
    SCOPED_TRACE(k.file + " " + k.button);
    ws.alerts.alerts.clear();
    ws.OpenDWI(k.file, k.button);
    ASSERT_EQ(ws.alerts.alerts.size(), 1u);
    EXPECT_NE(ws.alerts.alerts[0].find(k.says), std::string::npos) << ws.alerts.alerts[0];
    EXPECT_NE(ws.alerts.alerts[0].find(k.detail), std::string::npos) << ws.alerts.alerts[0];
    EXPECT_TRUE(Snapshot(c) == before);
  }

  // "Filter" of the listed set with NaN voxels: refused, nothing replaced.
  ws.alerts.alerts.clear();
  c.m_DWIdataBrowser->value(2);
  Press(c.m_DWIDataPanel, "Filter");
  ASSERT_EQ(ws.alerts.alerts.size(), 1u);
  EXPECT_NE(ws.alerts.alerts[0].find(nanVoxelsText), std::string::npos) << ws.alerts.alerts[0];
  EXPECT_TRUE(Snapshot(c) == before);

  // "Estim" of the listed five-direction set: refused, nothing added.
  ws.alerts.alerts.clear();
  c.m_DWIdataBrowser->value(1);
  Press(c.m_DWIDataPanel, "Estim");
  ASSERT_EQ(ws.alerts.alerts.size(), 1u);
  EXPECT_NE(ws.alerts.alerts[0].find("Not enough gradient directions"), std::string::npos) << ws.alerts.alerts[0];
  EXPECT_TRUE(Snapshot(c) == before);
}

TEST(ConsoleDTI, ASecondOperationCannotStartWhileTheRoadRunsAndTheWindowRepaints)
{
  Workstation              ws;
  roads::ScriptedConsole & c = *ws.console;
  c.AppendTensor(
    TensorVolume({ { 4, 4, 4 } }, [](unsigned, unsigned, unsigned) { return itk::DTITensor<float>(3, 0, 0, 1, 0, 1); }),
    "T");
  c.m_tensordataBrowser->value(1);
  const std::string file = WriteHead(ws.dir, "head", Head{}, 15.0);

  // A click on "FA" that arrives while the road runs (delivered by the progress reports' event rounds).
  struct Click
  {
    Workstation * ws;
    bool          fired = false;
    std::size_t   scalars = 0;
    bool          running = false;
  } click{ &ws };
  ws.Menu(BralokToolGUI::OpenDWIMenuItem);
  c.answers = { file };
  Press(c.m_DWIInputWindow, "&Explore...");
  Fl::add_timeout(
    0.0,
    [](void * data) {
      auto * k = static_cast<Click *>(data);
      k->fired = true;
      k->running = kelvix::OperationRunning();
      k->scalars = k->ws->console->m_VectorData.size();
      Press(k->ws->dti().m_ScalarMagnitudesGroup, "FA");
      EXPECT_EQ(k->ws->console->m_VectorData.size(), k->scalars); // refused
    },
    &click);
  Press(c.m_DWIInputWindow, "Open and process");
  EXPECT_TRUE(click.fired);
  EXPECT_TRUE(click.running);
  EXPECT_TRUE(ws.alerts.alerts.empty()) << ws.alerts.alerts[0];
  EXPECT_EQ(Names(c.m_dataBrowser), (std::vector<std::string>{ "T2 head.nhdr", "FA head.nhdr" }));
}

TEST(ConsoleDTI, EachStudyOnTheRoadGetsItsOwnMask)
{
  Workstation              ws;
  roads::ScriptedConsole & c = *ws.console;
  ws.OpenDWI(WriteHead(ws.dir, "bright", Head{}, 15.0), "Open and process");
  // A study ten times darker: the first study's mask threshold would leave none of it.
  Head dim;
  dim.tissueS0 = 100.0;
  ws.OpenDWI(WriteHead(ws.dir, "dim", dim, 1.5), "Open and process");
  ASSERT_TRUE(ws.alerts.alerts.empty()) << ws.alerts.alerts[0];
  EXPECT_EQ(Names(c.m_tensordataBrowser), std::vector<std::string>{ "dim.nhdr" });
  const ScalarImageType * fa = Scalar(c, "FA dim.nhdr");
  ASSERT_NE(fa, nullptr);
  EXPECT_NEAR(MeanWhere(fa, InBundleCore), FractionalAnisotropy(L1, L2, L2), 0.04);
  EXPECT_EQ(fa->GetPixel({ { 0, 0, 0 } }), 0.0f);
}
