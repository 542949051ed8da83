#ifndef KELVIX_WIDGETS_PROGRESSDISPLAY_H
#define KELVIX_WIDGETS_PROGRESSDISPLAY_H

#include <atomic>

class Fl_Valuator;

namespace kelvix
{
// Writes a percentage into a progress bar and its "%" output and lets FLTK repaint.
// Safe to call from any thread: off the user-interface thread the value is only remembered, and shown
// by the next report that arrives on the user-interface thread.
class ProgressDisplay
{
public:
  ProgressDisplay(Fl_Valuator * bar, Fl_Valuator * percent)
      : m_Bar(bar)
      , m_Percent(percent)
  {}

  // Shows `value` (0..100); returns true when it was shown now.
  bool
  Show(float value);

  float
  LastValue() const
  {
    return m_Last.load(std::memory_order_relaxed);
  }

private:
  Fl_Valuator *      m_Bar;
  Fl_Valuator *      m_Percent;
  std::atomic<float> m_Last{ 0.0f };
};
} // namespace kelvix

#endif
