#ifndef view3d_DebugTrace_h
#define view3d_DebugTrace_h

#include <vtkObject.h>
#include <vtkSetGet.h>

#include <sstream>
#include <string>

namespace kelvix
{
//! Writes `text` to VTK's output window as VTK's debug trace of `object`, an instance of `className`,
//! from line `line` of `source`: "Debug: In <source>, line <n>\n<class> (<address>): <text>\n\n".
//! `sender` is the VTK object that traces, or null for a window of FLTK's.
inline void
WriteDebugTrace(const char *        source,
                int                 line,
                const char *        className,
                const void *        object,
                const std::string & text,
                vtkObject *         sender)
{
  std::ostringstream os;
  os << className << " (" << object << "): " << text;
  vtkOutputWindowDisplayDebugText(source, line, os.str().c_str(), sender);
}

//! The VTK object behind a trace, whose observers of VTK's message event may take it; a window of
//! FLTK's that is no VTK object has none.
inline vtkObject *
DebugTraceSender(vtkObject * object)
{
  return object;
}
inline vtkObject *
DebugTraceSender(const void *)
{
  return nullptr;
}
} // namespace kelvix

//! VTK's debug trace of `this`, kept in every build: vtkDebugMacro compiles to nothing where NDEBUG is
//! defined, as in the release builds in which one turns an object's debug flag on to follow it.
//! `this` is a VTK object or an FLTK window that, like one, has GetDebug() (its own debug flag) and
//! GetClassName(). Written, as VTK writes it, only while that flag and VTK's global warning display
//! are on; `source` names the source file in the trace, `x` streams the text, in as many parts as it
//! needs (`<< "SetSize(" << w << "," << h << ")"`).
#define kelvixDebugTrace(source, x)                                                                                    \
  do                                                                                                                   \
  {                                                                                                                    \
    if (this->GetDebug() && vtkObject::GetGlobalWarningDisplay())                                                      \
    {                                                                                                                  \
      std::ostringstream kelvixTraceText;                                                                              \
      kelvixTraceText << "" x;                                                                                         \
      ::kelvix::WriteDebugTrace(source,                                                                                \
                                __LINE__,                                                                              \
                                this->GetClassName(),                                                                  \
                                static_cast<const void *>(this),                                                       \
                                kelvixTraceText.str(),                                                                 \
                                ::kelvix::DebugTraceSender(this));                                                     \
    }                                                                                                                  \
  } while (false)

#endif
