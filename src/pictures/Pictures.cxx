#include "pictures/Pictures.h"

#include "PictureData.h"

namespace kelvix::pictures
{
// A function-local static is built on first use, whatever the order in which the program's static
// objects come to life, and lives until exit. The image only points at the compiled-in pixels.
#define KELVIX_DEFINE_PICTURE(name, width, height, depth)                                                              \
  Fl_RGB_Image * image_##name()                                                                                        \
  {                                                                                                                    \
    static Fl_RGB_Image picture(idata_##name, width, height, depth);                                                   \
    return &picture;                                                                                                   \
  }
KELVIX_PICTURES(KELVIX_DEFINE_PICTURE)
#undef KELVIX_DEFINE_PICTURE

// The basic-operation panels give most of their apply buttons an image of their own with the pixels
// of image_apply.
Fl_RGB_Image *
image_apply1()
{
  static Fl_RGB_Image picture(idata_apply, image_apply()->w(), image_apply()->h(), image_apply()->d());
  return &picture;
}
} // namespace kelvix::pictures
