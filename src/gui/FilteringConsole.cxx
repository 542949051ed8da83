/*
 * Implements the filtering panel's buttons in the same pattern as the basic operations. Each
 * button builds a parameter struct from its fields, copies it into a lambda and runs it on "Input
 * 1" through the shared frame, except the absolute difference, which uses both inputs. ToFloat
 * narrows a field to float, and Radius builds per-axis radii through FieldToUnsigned. The Wiener
 * mode is not read from its choice at run time. It comes from the index that
 * OnTipoFiltroWienerChange cached, so the choice's callback has to fire before WienerFilter sees a
 * new mode.
 */
#include "gui/FilteringConsole.h"

#include "FilteringConsoleFrame.h"
#include "filtering/FilteringOperations.h"

#include <FL/Fl_Valuator.H>

#include <array>

namespace filtering = kelvix::filtering;
using filtering::FieldToUnsigned;
using filtering::RunOptions;
using kelvix::gui::RunOnInput1;
using Image = ScalarImageType;

namespace
{
float
ToFloat(const Fl_Valuator * field)
{
  // Narrows the field's double value to float for parameters held in single precision.
  return static_cast<float>(field->value());
}

std::array<unsigned int, 3>
Radius(const Fl_Valuator * x, const Fl_Valuator * y, const Fl_Valuator * z)
{
  // The order is x, y, z, and each axis is converted on its own, so the three radii can differ.
  return { { FieldToUnsigned(x->value()), FieldToUnsigned(y->value()), FieldToUnsigned(z->value()) } };
}
} // namespace

// The base builds the panel, so the choice widget exists before the items are added here.
FilteringConsole::FilteringConsole(int x, int y, int w, int h, const char * label)
    : ModuleConsole<FilteringGUI>(x, y, w, h, label)
{
  // Items 1 to 3; the hidden "Choose..." stays item 0 and selected.
  m_tipo_filtroWiener->add("Homogeneous");
  // Adding in this order fixes the item indices that WienerFilter turns into a mode by subtracting
  // 1.
  m_tipo_filtroWiener->add("Anisotropic");
  m_tipo_filtroWiener->add("Mixed");
}

void
FilteringConsole::OnProgress(float fraction)
{
  // Same forwarding as the basic console: every filter run reports through this hook.
  kelvix::gui::ShowProgress(kelvix::gui::TargetsOf(*this), fraction);
}

void
FilteringConsole::GaussianFilter()
{
  filtering::GaussianParameters p;
  // Sigma is assigned straight from the field's double, unlike the ToFloat fields.
  p.sigma = m_GaussianSigma->value();
  RunOnInput1(*this, [p](const Image * in, const RunOptions & run) { return filtering::Gaussian(in, p, run); });
}

void
FilteringConsole::MedianFilter()
{
  filtering::MedianParameters p;
  p.radius = Radius(m_MedianRadiusX, m_MedianRadiusY, m_MedianRadiusZ);
  RunOnInput1(*this, [p](const Image * in, const RunOptions & run) { return filtering::Median(in, p, run); });
}

void
FilteringConsole::CurvatureAnisotropicFilter()
{
  filtering::CurvatureDiffusionParameters p;
  // The iteration count goes through FieldToUnsigned, while conductance and time step are passed
  // unconverted.
  p.iterations = FieldToUnsigned(m_CurvatureIterations->value());
  p.conductance = m_CurvatureConductance->value();
  p.timeStep = m_CurvatureTimeStep->value();
  RunOnInput1(*this, [p](const Image * in, const RunOptions & run) {
    return filtering::CurvatureAnisotropicDiffusion(in, p, run);
  });
}

void
FilteringConsole::GradientDiffusionFilter()
{
  filtering::GradientDiffusionParameters p;
  p.iterations = FieldToUnsigned(m_GradientIterations->value());
  p.conductance = m_GradientConductance->value();
  p.timeStep = m_GradientTimeStep->value();
  RunOnInput1(*this, [p](const Image * in, const RunOptions & run) {
    return filtering::GradientAnisotropicDiffusion(in, p, run);
  });
}

void
FilteringConsole::BilateralFilter()
{
  filtering::BilateralParameters p;
  p.rangeSigma = m_BilateralRangeSigma->value();
  // One domain sigma per axis, in x, y, z order, beside the single range sigma.
  p.domainSigma = {
    { m_BilateralDomainSigmaX->value(), m_BilateralDomainSigmaY->value(), m_BilateralDomainSigmaZ->value() }
  };
  RunOnInput1(*this, [p](const Image * in, const RunOptions & run) { return filtering::Bilateral(in, p, run); });
}

void
FilteringConsole::MeanFilter()
{
  filtering::MeanParameters p;
  p.radius = Radius(m_MeanRadiusX, m_MeanRadiusY, m_MeanRadiusZ);
  RunOnInput1(*this, [p](const Image * in, const RunOptions & run) { return filtering::Mean(in, p, run); });
}

void
FilteringConsole::WienerFilter()
{
  filtering::WienerParameters p;
  p.lambda = ToFloat(m_WienerLambda);
  // Only the count passes through FieldToUnsigned; lambda and gamma are just narrowed to float.
  p.iterations = FieldToUnsigned(m_WienerIterations->value());
  // The two buttons are labelled the other way round from the filter's flags: "Bias" takes the
  // noise level off the local spread, "Noise" switches on the bias pre-pass with "SNR.dat".
  p.noise = m_WienerBias->value() != 0;
  // Each flag is true for any non-zero button value.
  p.bias = m_WienerNoise->value() != 0;
  p.gamma = ToFloat(m_WienerGamma);
  // "Homogeneous" (item 1) is mode 0; no selection (-1) gives a mode the filter refuses.
  p.mode = static_cast<unsigned int>(m_TipoFiltroWiener - 1);
  // Nothing here checks the mode; whether it is accepted is left to filtering::Wiener.
  RunOnInput1(*this, [p](const Image * in, const RunOptions & run) { return filtering::Wiener(in, p, run); });
}

void
FilteringConsole::ASRFilter()
{
  filtering::TADParameters p;
  // All five fields are read before the run starts, so the values the user sees at the click are
  // the ones used.
  p.iterations = FieldToUnsigned(m_TADIterations->value());
  p.timeStep = ToFloat(m_TADTimeStep);
  p.beta = ToFloat(m_TADBeta);
  p.sigma = ToFloat(m_TADSigma);
  p.difference = ToFloat(m_TADDifference);
  RunOnInput1(*this, [p](const Image * in, const RunOptions & run) { return filtering::TAD(in, p, run); });
}

void
FilteringConsole::SRADFilter()
{
  filtering::SRADParameters p;
  p.iterations = FieldToUnsigned(m_SRADIterations->value());
  p.timeStep = ToFloat(m_SRADTimeStep);
  p.beta = ToFloat(m_SRADBeta);
  p.expConstant = ToFloat(m_SRADExpConstant);
  RunOnInput1(*this, [p](const Image * in, const RunOptions & run) { return filtering::SRAD(in, p, run); });
}

void
FilteringConsole::ABSValDifFilter()
{
  // Needs both "Input 1" and "Input 2" chosen; it stops at the first one missing, with its alert.
  kelvix::gui::RunOnInputs12(*this, [](const Image * a, const Image * b, const RunOptions & run) {
    return filtering::AbsoluteDifference(a, b, run);
  });
}

void
FilteringConsole::CannyFilter()
{
  filtering::CannyParameters p;
  // The upper threshold is read first, but both are only stored here; the order in which they are
  // used is left to Canny.
  p.upperThreshold = ToFloat(m_CannyUpperThreshold);
  p.lowerThreshold = ToFloat(m_CannyLowerThreshold);
  RunOnInput1(*this, [p](const Image * in, const RunOptions & run) { return filtering::Canny(in, p, run); });
}

void
FilteringConsole::ZeroEdgeFilter()
{
  filtering::ZeroCrossingParameters p;
  // Both values are passed as the fields' doubles, with no narrowing.
  p.maximumError = m_ZeroMaxError->value();
  p.variance = m_ZeroVariance->value();
  RunOnInput1(*this,
              [p](const Image * in, const RunOptions & run) { return filtering::ZeroCrossingEdges(in, p, run); });
}

void
FilteringConsole::DPADFilter()
{
  filtering::DPADParameters p;
  // Only the iteration count and time step come from the panel.
  p.iterations = FieldToUnsigned(m_DPADIterations->value());
  p.timeStep = ToFloat(m_DPADTimeStep);
  RunOnInput1(*this, [p](const Image * in, const RunOptions & run) { return filtering::DPAD(in, p, run); });
}

void
FilteringConsole::OnTipoFiltroWienerChange()
{
  // Caches the choice's index, which is -1 when nothing is selected; WienerFilter reads this copy,
  // not the widget.
  m_TipoFiltroWiener = m_tipo_filtroWiener->value();
}

void
FilteringConsole::OnTipoFiltradoChange()
{
  // Caches the selection index the same way as the Wiener mode.
  m_TipoFiltrado = m_filtrado->value();
}

void
FilteringConsole::ABSFilter()
{
  // A single-input operation with no parameters.
  RunOnInput1(*this, [](const Image * in, const RunOptions & run) { return filtering::Absolute(in, run); });
}
