// The pixels of each frame a VTK render window finishes, read from its back buffer at VTK's frame event,
// before the window swaps them onto the screen (reading the back buffer after a swap is undefined in
// OpenGL). The render window's context is current there, since it is drawing.
#ifndef KELVIX_TESTS_TESTING_FRAMEPIXELS_H
#define KELVIX_TESTS_TESTING_FRAMEPIXELS_H

#ifndef GL_GLEXT_PROTOTYPES
#  define GL_GLEXT_PROTOTYPES
#endif
#include <FL/gl.h>
#include <GL/glext.h>

#include <vtkCallbackCommand.h>
#include <vtkCommand.h>
#include <vtkNew.h>
#include <vtkRenderWindow.h>
#include <vtkSmartPointer.h>

#include <array>
#include <cstddef>
#include <vector>

namespace kelvixtest
{
class FramePixels
{
public:
  explicit FramePixels(vtkRenderWindow * window)
      : m_Window(window)
  {
    m_OnFrame->SetClientData(this);
    m_OnFrame->SetCallback(
      [](vtkObject *, unsigned long, void * self, void *) { static_cast<FramePixels *>(self)->Read(); });
    window->AddObserver(vtkCommand::WindowFrameEvent, m_OnFrame);
  }
  ~FramePixels() { m_Window->RemoveObserver(m_OnFrame); }
  FramePixels(const FramePixels &) = delete;
  FramePixels &
  operator=(const FramePixels &) = delete;

  //! Frames read so far.
  int
  Frames() const
  {
    return m_Frames;
  }
  int
  Width() const
  {
    return m_Width;
  }
  int
  Height() const
  {
    return m_Height;
  }
  //! The last frame, RGB row by row from the bottom, as OpenGL reads it.
  const std::vector<unsigned char> &
  Pixels() const
  {
    return m_Pixels;
  }
  //! Colour of the last frame at display position (x, y), counted from the bottom-left corner as VTK does.
  std::array<int, 3>
  Pixel(int x, int y) const
  {
    const std::size_t i =
      (static_cast<std::size_t>(y) * static_cast<std::size_t>(m_Width) + static_cast<std::size_t>(x)) * 3;
    return { m_Pixels[i], m_Pixels[i + 1], m_Pixels[i + 2] };
  }

private:
  void
  Read()
  {
    const int * size = m_Window->GetActualSize();
    GLint       readFramebuffer = 0, readBuffer = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &readFramebuffer);
    glGetIntegerv(GL_READ_BUFFER, &readBuffer);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    m_Pixels.resize(static_cast<std::size_t>(size[0]) * static_cast<std::size_t>(size[1]) * 3);
    glReadPixels(0, 0, size[0], size[1], GL_RGB, GL_UNSIGNED_BYTE, m_Pixels.data());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(readFramebuffer));
    glReadBuffer(static_cast<GLenum>(readBuffer));
    m_Width = size[0];
    m_Height = size[1];
    ++m_Frames;
  }

  vtkSmartPointer<vtkRenderWindow> m_Window;
  vtkNew<vtkCallbackCommand>       m_OnFrame;
  std::vector<unsigned char>       m_Pixels;
  int                              m_Width = 0, m_Height = 0, m_Frames = 0;
};
} // namespace kelvixtest

#endif
