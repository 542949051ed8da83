#ifndef glyphs_GlyphProperties_h
#define glyphs_GlyphProperties_h

//! The settings with which the DTI controller drives a glyph set, copied as a whole.
//!
//! A plain record without pointers. The colour, scale, orientation and filter codes are those of
//! DTGlyph and DTSqGlyph; the panel's rows map onto them as noted.
struct GlyphProperties
{
  //! Colour code of the glyph filters; the panel's rows give 3 "FA" .. 13 "IIdx".
  int m_ColorMode = 4;
  //! 0 cone, 1 box, 2 sphere, 3 cylinder, 4 arrow, 5 superquadric ellipsoid, 6 superquadric
  //! toroid; any other value a coarse sphere.
  int    m_SourceType = 0;
  double m_ScaleFactor = 1.0;
  //! Sides of the source, or its theta and phi steps.
  int m_GlyphResolution = 4;
  //! Upper clamping bound of the glyph scale.
  float m_MaxScale = 10.0f;
  //! 0 by vector, 1 eigenvector frame, 2 off.
  int m_OrientMode = 1;
  //! Scale codes 0 to 6 of the glyph filters (6: the scale factor alone).
  int m_ScaleMode = 6;
  //! Carried only: the glyphs are always extracted with the Jacobi solver (mode 2).
  int m_ExtractionMode = 0;
  //! Tube thickness of the superquadric toroid.
  double m_SqThickness = 0.33;
  //! Probe on a plane normal to x (sagittal), y (coronal) or z (axial); the first set flag in
  //! the order X, Y, Z chooses the plane. None set: a glyph at every voxel.
  bool m_ProbePlaneWidgetX = true;
  bool m_ProbePlaneWidgetY = false;
  bool m_ProbePlaneWidgetZ = false;
  //! Non-zero: the plane resolution is the two fields below instead of the volume's dimensions.
  int m_SetWidgetResolution = 0;
  int m_PlaneWidgetResolution0 = 10;
  int m_PlaneWidgetResolution1 = 10;
  int m_PlaneWidgetResolution2 = 10; // not used
  //! The invariant window filter of the glyph filters.
  bool m_FilterOnOff = false;
  //! 0 FA, 1 RA, 2 trace (ADC), 3 Cl, 4 Cp, 5 Cs.
  int m_FilterDataPointsType = 0;
  //! Width of the filter window around its threshold.
  double m_FilterDataPointsMarginValue = 0.1;
  //! Non-zero: the caller writes a frame series; with the filter on, the threshold becomes
  //! 1 / m_AnimateNumFrames.
  int m_AnimateFilterPoints = 0;
  int m_AnimateNumFrames = 10;
  // "Change color by:" settings, carried but not used by the glyph computation.
  int   m_elevMode = 0;
  int   m_elevOnOff = 0;
  float m_elevFactor = 0.25f;
  //! Slices of the probe plane along x, y and z.
  int m_sliceGlyphX = 1;
  int m_sliceGlyphY = 1;
  int m_sliceGlyphZ = 1;
};

#endif
