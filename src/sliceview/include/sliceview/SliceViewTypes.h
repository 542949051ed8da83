#ifndef kelvix_sliceview_SliceViewTypes_h
#define kelvix_sliceview_SliceViewTypes_h

#include "formats/ClickedPointsFile.h"

#include <string>

namespace itk
{

//! What the slice viewers compute from the voxels of the current slice.
enum ImageModeType
{
  IMG_VAL = 0,
  IMG_INV = 1,
  IMG_LOG = 2,
  IMG_DX = 3,
  IMG_DY = 4,
  IMG_DZ = 5,
  IMG_BLEND = 6,
  IMG_MIP = 7,
  IMG_COLOR = 8
};

//! What a value outside the intensity window becomes.
enum IWModeType
{
  CLIP_MIN = 0,
  CLIP_MAX = 1,
  CLIP_FLIP = 2
};

//! What the left mouse button does in a slice view.
enum ClickModeType
{
  CLICK_NONE = 0,
  CLICK_PAINT = 1,
  CLICK_SELECT = 2,
  CLICK_BOX = 3,
  CLICK_TRACK = 4
};

//! Display names of the modes, shown in the details text.
extern const char ImageModeTypeName[9][8];
extern const char IWModeTypeName[3][5];

//! The text the 'h' key shows.
extern const std::string SliceViewHelpText;

} // namespace itk

#endif
