#ifndef KELVIX_PICTURES_PICTURES_H
#define KELVIX_PICTURES_PICTURES_H

#include <FL/Fl_Image.H>

// The pictures of the windows, drawn at build time by src/pictures/generator/DrawPictures.cxx.
//
// Each function builds its picture on its first call and returns the same image on every call until
// the program exits, so widgets may keep the pointer. The pixels are compiled into the program; no
// display is needed to build the images. In a FLUID description a widget takes its picture with
//
//   code0 {o->image(kelvix::pictures::image_apply());}
//
// after `decl {\#include "pictures/Pictures.h"} {public global}`.

namespace kelvix::pictures
{
// Quadrant toolbars (23 x 18, RGB): "Properties", "Flip vertical", "Flip horizontal".
Fl_RGB_Image *
image_Prop();
Fl_RGB_Image *
image_FlipY();
Fl_RGB_Image *
image_FlipX();

// Launchers of the "Basic Operations" data panel (26 high, RGBA with a clear ground): a symbol and
// the operation's word.
Fl_RGB_Image *
image_Grad_3(); // 120 wide, Gradient
Fl_RGB_Image *
image_RelabComp_3(); // 150, Relabel Comp
Fl_RGB_Image *
image_Rescale_3(); // 100, Rescale
Fl_RGB_Image *
image_Relabel_3(); // 100, Relabel
Fl_RGB_Image *
image_Erode_3(); // 95, Erode
Fl_RGB_Image *
image_Dilate_3(); // 95, Dilate
Fl_RGB_Image *
image_Mult_3(); // 70, Mult
Fl_RGB_Image *
image_Add_3(); // 70, Add
Fl_RGB_Image *
image_Dif_3(); // 70, Diff
Fl_RGB_Image *
image_Inv_3(); // 100, Inverse
Fl_RGB_Image *
image_Points_3(); // 180, Points Manag.

// Faces of the close, apply and apply-and-close buttons (24 high, RGBA, opaque: black words on white).
Fl_RGB_Image *
image_Close(); // 82 wide, Close and a red cross
Fl_RGB_Image *
image_apply(); // 89, Apply and a green tick
Fl_RGB_Image *
image_apply1(); // the pixels of image_apply in an image of its own
Fl_RGB_Image *
image_apply_close(); // 180, Apply & Close and an orange tick

// Fibre cut buttons (RGB): blue and violet bundles, 25 x 40; the red projection bundle, 30 x 30.
Fl_RGB_Image *
image_cc_cut_sag_L();
Fl_RGB_Image *
image_cc_cut_sag_R();
Fl_RGB_Image *
image_cing_cut_P();
Fl_RGB_Image *
image_cing_cut_A();
Fl_RGB_Image *
image_pyd_cut_axial_I();
Fl_RGB_Image *
image_pyd_cut_axial_S();

// Colour swatches (30 x 30, RGB): a fan-shaped fibre bundle on black in the colour the button gives.
Fl_RGB_Image *
image_pyd_skin();
Fl_RGB_Image *
image_Pyd_bone();
Fl_RGB_Image *
image_pyd_gray();
Fl_RGB_Image *
image_pyd_red();
Fl_RGB_Image *
image_pyd_green();
Fl_RGB_Image *
image_pyd_blue();
Fl_RGB_Image *
image_pyd_sea();
Fl_RGB_Image *
image_pyd_yellow();
Fl_RGB_Image *
image_pyd_white();
Fl_RGB_Image *
image_pyd_violet();
Fl_RGB_Image *
image_pyd_green2();
Fl_RGB_Image *
image_pyd_orange();
Fl_RGB_Image *
image_pyd_dark_blue();
Fl_RGB_Image *
image_pyd_brown();

// Colour-by buttons (30 x 30, RGB): the bundle coloured by anisotropy, and by size in rainbow colours.
Fl_RGB_Image *
image_pyd_FA();
Fl_RGB_Image *
image_pyd_size();

// Map buttons of the DTI panel (40 wide, RGB): slices of a synthetic brain and the three shapes.
Fl_RGB_Image *
image_FA_color(); // 40 x 46, anisotropy on a colour scale
Fl_RGB_Image *
image_MD(); // 40 x 44, mean diffusivity in grey
Fl_RGB_Image *
image_Color_orientacion(); // 40 x 45, principal direction in RGB
Fl_RGB_Image *
image_prolate(); // 40 x 41, cigar-shaped ellipsoid
Fl_RGB_Image *
image_oblate(); // 40 x 41, disc-shaped ellipsoid
Fl_RGB_Image *
image_isotropo(); // 40 x 41, sphere
Fl_RGB_Image *
image_Autoval_1_color(); // 40 x 46, eigenvalues on a colour scale
Fl_RGB_Image *
image_Autoval_2_color(); // 40 x 45
Fl_RGB_Image *
image_Autoval_3_color(); // 40 x 44
Fl_RGB_Image *
image_Dxx(); // 40 x 45, tensor components on a colour scale
Fl_RGB_Image *
image_Dxy(); // 40 x 43
Fl_RGB_Image *
image_Dxz(); // 40 x 43
Fl_RGB_Image *
image_Dyy(); // 40 x 43
Fl_RGB_Image *
image_Dyz(); // 40 x 44
Fl_RGB_Image *
image_Dzz(); // 40 x 44

// The logo of the box right of the progress strip (63 x 20, RGBA, rounded corners clear).
Fl_RGB_Image *
image_logo();
} // namespace kelvix::pictures

#endif
