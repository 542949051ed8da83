#ifndef view3d_GlModeNames_h
#define view3d_GlModeNames_h

#include <FL/Enumerations.H>

#include <string>
#include <utility>

namespace kelvix
{
//! FLTK's OpenGL mode bits by name, as the windows' traces and printouts show them:
//! "FL_RGB | FL_DOUBLE | FL_DEPTH". A mode not chosen yet (-1) is "none". FLTK keeps a flag of its own
//! in the sign bit of a window's mode (set while the window draws into a context it did not make), which
//! is no mode bit and is left out.
inline std::string
GlModeNames(int mode)
{
  if (mode == -1)
  {
    return "none";
  }
  mode = static_cast<int>(static_cast<unsigned int>(mode) & 0x7fffffffu);
  std::string text = (mode & FL_INDEX) ? "FL_INDEX" : ((mode & FL_RGB8) ? "FL_RGB8" : "FL_RGB");
  text += (mode & FL_DOUBLE) ? " | FL_DOUBLE" : " | FL_SINGLE";
  const std::pair<int, const char *> bits[] = { { FL_ACCUM, " | FL_ACCUM" },
                                                { FL_ALPHA, " | FL_ALPHA" },
                                                { FL_DEPTH, " | FL_DEPTH" },
                                                { FL_STENCIL, " | FL_STENCIL" },
                                                { FL_MULTISAMPLE, " | FL_MULTISAMPLE" },
                                                { FL_STEREO, " | FL_STEREO" } };
  for (const auto & bit : bits)
  {
    if (mode & bit.first)
    {
      text += bit.second;
    }
  }
  return text;
}
} // namespace kelvix

#endif
