/*
 * Implements the basic-operations panel's buttons. Each button reads its fields into a parameter
 * struct and captures that struct by copy in a lambda. It then passes the lambda to RunOnInput1 or
 * RunOnInputs12 from the shared frame, which picks the input volumes, runs the operation with
 * progress and stores the result at the "Output" row. OnProgress is the hook those runs call, and
 * it forwards each report to the main bar and counter named by TargetsOf.
 */
#include "gui/BasicOpConsole.h"

#include "FilteringConsoleFrame.h"
#include "filtering/BasicOperations.h"

namespace filtering = kelvix::filtering;
using filtering::RunOptions;
using kelvix::gui::RunOnInput1;
using kelvix::gui::RunOnInputs12;
using Image = ScalarImageType;

void
BasicOpConsole::OnProgress(float fraction)
{
  // Called from within the run, so it may come from a worker thread; ShowProgress decides whether
  // the widgets are touched.
  kelvix::gui::ShowProgress(kelvix::gui::TargetsOf(*this), fraction);
}

void
BasicOpConsole::AddFilter()
{
  // Both inputs are checked before anything runs: a missing "Input 1" gives one alert and "Input
  // 2" is never looked at.
  RunOnInputs12(*this,
                [](const Image * a, const Image * b, const RunOptions & run) { return filtering::Add(a, b, run); });
}

void
BasicOpConsole::MultiplyFilter()
{
  RunOnInputs12(
    *this, [](const Image * a, const Image * b, const RunOptions & run) { return filtering::Multiply(a, b, run); });
}

void
BasicOpConsole::GradientFilter()
{
  RunOnInput1(*this, [](const Image * in, const RunOptions & run) { return filtering::GradientMagnitude(in, run); });
}

void
BasicOpConsole::RescaleFilter()
{
  // Fields are read here, before the run, and copied into the lambda, so editing them while the
  // operation runs has no effect on it.
  filtering::RescaleParameters p;
  p.maximum = static_cast<float>(m_RescaleMaximum->value());
  p.minimum = static_cast<float>(m_RescaleMinimum->value());
  RunOnInput1(*this, [p](const Image * in, const RunOptions & run) { return filtering::Rescale(in, p, run); });
}

void
BasicOpConsole::RelabelFilter()
{
  filtering::RelabelParameters p;
  p.from = static_cast<float>(m_FromLabel->value());
  p.to = static_cast<float>(m_ToLabel->value());
  // Both label values pass through float, so a field value of 3.7 reaches the filter as 3.7, not
  // as a whole label.
  RunOnInput1(*this, [p](const Image * in, const RunOptions & run) { return filtering::Relabel(in, p, run); });
}

void
BasicOpConsole::RelabelCompFilter()
{
  RunOnInput1(*this, [](const Image * in, const RunOptions & run) { return filtering::RelabelComponents(in, run); });
}

void
BasicOpConsole::InvertFilter()
{
  filtering::InvertParameters p;
  p.maximum = static_cast<float>(m_InverseMaximum->value());
  // Only the maximum is taken from the panel; any other member of the struct keeps its default.
  RunOnInput1(*this, [p](const Image * in, const RunOptions & run) { return filtering::Invert(in, p, run); });
}

void
BasicOpConsole::ErodeFilter()
{
  filtering::MorphologyParameters p;
  p.objectValue = static_cast<float>(m_ErodeObjectValue->value());
  RunOnInput1(*this, [p](const Image * in, const RunOptions & run) { return filtering::Erode(in, p, run); });
}

void
BasicOpConsole::DilateFilter()
{
  filtering::MorphologyParameters p;
  p.objectValue = static_cast<float>(m_DilateObjectValue->value());
  RunOnInput1(*this, [p](const Image * in, const RunOptions & run) { return filtering::Dilate(in, p, run); });
}
