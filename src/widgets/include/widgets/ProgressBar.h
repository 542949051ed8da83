#ifndef KELVIX_WIDGETS_PROGRESSBAR_H
#define KELVIX_WIDGETS_PROGRESSBAR_H

#include <FL/Fl_Slider.H>
#include <itkCommand.h>

namespace fltk
{
// A horizontal fill slider that can follow an ITK process object's progress by itself.
// Drawing, events and resizing are the slider's own.
class ProgressBar : public Fl_Slider
{
public:
  using RedrawCommandType = itk::MemberCommand<ProgressBar>;

  ProgressBar(int x, int y, int w, int h, const char * label = nullptr);
  ~ProgressBar() override;

  ProgressBar(const ProgressBar &) = delete;
  ProgressBar &
  operator=(const ProgressBar &) = delete;

  // Attaches the redraw command to `object` as observer of its progress events.
  void
  Observe(itk::Object * object);

  RedrawCommandType *
  GetRedrawCommand() const
  {
    return m_RedrawCommand.GetPointer();
  }

  // Show the caller's raw progress (0..1) for an exact itk::ProgressEvent; ignore anything else.
  void
  ProcessEvent(itk::Object * caller, const itk::EventObject & event);
  void
  ConstProcessEvent(const itk::Object * caller, const itk::EventObject & event);

private:
  RedrawCommandType::Pointer m_RedrawCommand;
};
} // namespace fltk

#endif
