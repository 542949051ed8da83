#ifndef glyphs_TensorGlyphFilter_h
#define glyphs_TensorGlyphFilter_h

#include <vtkPolyDataAlgorithm.h>

#include <vector>

class vtkDataSet;
class vtkInformationVector;

namespace glyphs_detail
{
struct GlyphInputs;
struct GlyphOutputs;
struct GlyphPoint;
class TupleReader;
} // namespace glyphs_detail

/**
 * @class TensorGlyphFilter
 * @brief What DTGlyph and DTSqGlyph have in common: the options both read, the input ports (data
 * set with point tensors on port 0, poly data on the optional, repeatable port 1), the elevation
 * factor and the per-point pass that scales, turns, colours and writes one glyph per kept point.
 *
 * The two filters differ only in where a point's glyph geometry comes from (a table of sources
 * or a superquadric reshaped per point) and in a few codes; each documents its own codes.
 */
class TensorGlyphFilter : public vtkPolyDataAlgorithm
{
public:
  vtkAbstractTypeMacro(TensorGlyphFilter, vtkPolyDataAlgorithm);

  vtkSetMacro(Scaling, vtkTypeBool);
  vtkBooleanMacro(Scaling, vtkTypeBool);
  vtkGetMacro(Scaling, vtkTypeBool);

  vtkSetMacro(ScaleMode, int);
  vtkGetMacro(ScaleMode, int);

  vtkSetMacro(ColorMode, int);
  vtkGetMacro(ColorMode, int);

  vtkSetMacro(FilterOnOff, vtkTypeBool);
  vtkBooleanMacro(FilterOnOff, vtkTypeBool);
  vtkGetMacro(FilterOnOff, vtkTypeBool);

  vtkSetMacro(FilterMode, int);
  vtkGetMacro(FilterMode, int);

  vtkSetMacro(FilterThresholdValue, double);
  vtkGetMacro(FilterThresholdValue, double);

  vtkSetMacro(FilterMarginValue, double);
  vtkGetMacro(FilterMarginValue, double);

  //! Tells the filter that its points come from the probe plane: only then is the intervoxel
  //! index computed.
  vtkSetMacro(FilterPlaneWidget, vtkTypeBool);
  vtkBooleanMacro(FilterPlaneWidget, vtkTypeBool);
  vtkGetMacro(FilterPlaneWidget, vtkTypeBool);

  vtkSetMacro(ScaleFactor, double);
  vtkGetMacro(ScaleFactor, double);

  //! Clamping bounds; their difference (1 when it is 0) also divides DTGlyph's source index value.
  vtkSetVector2Macro(Range, double);
  vtkGetVectorMacro(Range, double, 2);

  vtkSetMacro(Orient, int);
  vtkGetMacro(Orient, int);

  vtkSetMacro(Clamping, vtkTypeBool);
  vtkBooleanMacro(Clamping, vtkTypeBool);
  vtkGetMacro(Clamping, vtkTypeBool);

  //! 0 the point vectors, 1 the point normals, 2 no point vector.
  vtkSetMacro(VectorMode, int);
  vtkGetMacro(VectorMode, int);

  //! 0 off, 1 source by scalar value, 2 source by vector magnitude (DTGlyph only: DTSqGlyph has
  //! one glyph shape, so it stores the code and nothing more).
  vtkSetMacro(IndexMode, int);
  vtkGetMacro(IndexMode, int);

  vtkSetMacro(GeneratePointIds, vtkTypeBool);
  vtkGetMacro(GeneratePointIds, vtkTypeBool);
  vtkBooleanMacro(GeneratePointIds, vtkTypeBool);

  vtkSetStringMacro(PointIdsName);
  vtkGetStringMacro(PointIdsName);

  //! Per-point hook through which a derived filter drops points; 1 keeps every point.
  virtual int
  IsPointVisible(vtkDataSet *, vtkIdType)
  {
    return 1;
  }

  ///@{
  /**
   * Elevation colouring: the colour of a glyph vertex p (in the glyph's own coordinates) is
   * multiplied by 1 + t ElevFactor / g, with t = (DiffVector . p) / |DiffVector|^2 clamped to
   * [0, 1] and g the ElevMode measure (codes per filter).
   */
  vtkSetMacro(elevOnOff, vtkTypeBool);
  vtkBooleanMacro(elevOnOff, vtkTypeBool);
  vtkGetMacro(elevOnOff, vtkTypeBool);
  vtkSetClampMacro(ElevFactor, double, 0.0, 1.0);
  vtkGetMacro(ElevFactor, double);
  vtkSetVector3Macro(DiffVector, double);
  vtkGetVector3Macro(DiffVector, double);
  vtkSetMacro(ElevMode, int);
  vtkGetMacro(ElevMode, int);
  //! The factor of vertex p for measure g. A zero DiffVector is reported and (0, 0, 1) used; a
  //! zero measure gives factor 1 (the division has no finite value).
  double
  GetElevationDirectionColorChangeValue(double g, const double p[3]);
  ///@}

  vtkSetMacro(ExtractionMode, int);
  vtkGetMacro(ExtractionMode, int);

protected:
  TensorGlyphFilter();
  ~TensorGlyphFilter() override;

  int
  RequestUpdateExtent(vtkInformation *, vtkInformationVector **, vtkInformationVector *) override;
  int
  FillInputPortInformation(int port, vtkInformation * info) override;

  //! Reads the input's arrays into `in`; false when there is no point to glyph.
  bool
  ReadInputs(vtkInformationVector ** inputVector, vtkInformationVector * outputVector, glyphs_detail::GlyphInputs & in);

  //! Writes the glyphs of every kept point of `in` into the output. `Kind` gives each point its
  //! geometry and the codes in which the two filters differ (see GlyphPass.h); being a template
  //! argument, it adds no virtual call to the per-point loop.
  template<class Kind>
  void
  WriteGlyphs(Kind & kind, const glyphs_detail::GlyphInputs & in, bool checkVisibility);
  // The parts of the pass around the per-point loop: the output arrays made, the intervoxel index
  // when a mode asks for it, one glyph's colour, and the arrays cut to the points written.
  template<class Kind>
  void
  MakeGlyphOutputs(Kind & kind, const glyphs_detail::GlyphInputs & in, glyphs_detail::GlyphOutputs & out);
  template<class Kind>
  void
  ComputeIntervoxelIfAsked(const glyphs_detail::TupleReader & tensors,
                           const glyphs_detail::GlyphInputs & in,
                           std::vector<double> &              intervoxel);
  //! Whether glyphs are coloured by elevation; when they are, the kind is prepared for it.
  template<class Kind>
  bool
  PrepareElevationIfAsked(Kind & kind, const glyphs_detail::GlyphInputs & in);
  //! Writes one glyph (cells, scale, orientation, colour, geometry, attributes) at output point
  //! `o`; returns the number of points it took.
  template<class Kind>
  vtkIdType
  EmitGlyph(Kind &                        kind,
            glyphs_detail::GlyphOutputs & out,
            glyphs_detail::GlyphPoint &   g,
            const double                  x[3],
            bool                          elevation,
            vtkIdType                     o);
  template<class Kind>
  void
  WriteGlyphColour(Kind &                            kind,
                   glyphs_detail::GlyphOutputs &     out,
                   const glyphs_detail::GlyphPoint & g,
                   bool                              elevation,
                   vtkIdType                         o,
                   vtkIdType                         numSourcePts);
  template<class Kind>
  void
  FinishGlyphOutputs(Kind &                             kind,
                     const glyphs_detail::GlyphInputs & in,
                     glyphs_detail::GlyphOutputs &      out,
                     vtkIdType                          written);

  //! The options block of PrintSelf, from "Scaling" to "Index Mode", with the filter's own names
  //! of its scale-5, colour, elevation and filter codes.
  void
  PrintOptions(ostream &    os,
               vtkIndent    indent,
               const char * scaleMode5,
               const char * colorMode,
               const char * elevMode,
               const char * filterMode);
  //! The two point-id lines that open PrintSelf.
  void
  PrintPointIds(ostream & os, vtkIndent indent);

  vtkTypeBool Scaling = 1;
  int         ScaleMode = 0;
  int         ColorMode = 0;
  vtkTypeBool FilterOnOff = 0;
  int         FilterMode = 0;
  double      FilterThresholdValue = 0.5;
  double      FilterMarginValue = 0.1;
  vtkTypeBool FilterPlaneWidget = 0;
  double      ScaleFactor = 1.0;
  double      Range[2] = { 1e-10, 1.0 };
  int         Orient = 1;
  vtkTypeBool Clamping = 0;
  int         VectorMode = 0;
  int         IndexMode = 0;
  vtkTypeBool GeneratePointIds = 0;
  char *      PointIdsName = nullptr;
  vtkTypeBool elevOnOff = 0;
  double      ElevFactor = 0.1;
  double      DiffVector[3] = { 0.0, 0.0, 1.0 };
  int         ElevMode = 0;
  int         ExtractionMode = 0;

private:
  TensorGlyphFilter(const TensorGlyphFilter &) = delete;
  void
  operator=(const TensorGlyphFilter &) = delete;
};

#endif
