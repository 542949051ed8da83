#ifndef glyphs_DTGlyph_h
#define glyphs_DTGlyph_h

#include "glyphs/TensorGlyphFilter.h"

class vtkAlgorithmOutput;
class vtkInformationVector;

/**
 * @class DTGlyph
 * @brief Copies a source glyph to every input point, scaled, turned and coloured by the point's
 * diffusion tensor.
 *
 * Input port 0 is any data set whose point data carries a 9-component tensor array as its
 * active tensors (a full 3x3 matrix row by row); input port 1 holds a table of poly-data sources,
 * connection i being source i. Besides the general glyph options (scale by scalar or vector,
 * orientation by vector, source index by scalar or vector, point ids) the filter extracts the
 * tensor's eigen-system (Teem's solver, column norms or Jacobi), scales the glyph by the
 * eigenvalues, turns it into the eigenvector frame (glyph x along e1), colours it by a tensor
 * measure and can keep only the points whose measure lies in a window.
 *
 * Codes:
 * - ScaleMode: 0 scalar, 1 vector magnitude, 2 vector components, 3 sqrt of the eigenvalues,
 *   4 eigenvalues over the largest, 5 FA and mode, 6 the scale factor alone (with Scaling on).
 * - ColorMode: 0 scale, 1 colour scalars, 2 vector magnitude, 3 FA, 4 RA, 5 Cl, 6 Cp, 7 Cs,
 *   8 trace, 9-11 the eigenvalues from largest to smallest, 12 principal direction, 13 the
 *   intervoxel index; other codes the scale scalar.
 * - FilterMode (with FilterOnOff exactly 1): 0 FA, 1 RA, 2 trace, 3 Cl, 4 Cp, 5 Cs, 6 intervoxel
 *   index; a point passes when |threshold| - |margin|/2 < measure < |threshold| + |margin|/2
 *   (window clamped to [0, 1]); any other code rejects every point.
 * - ElevMode (elevation colouring, tensor colour codes only): 0 FA, 1 RA, 2 trace, 3 Cl, 4 Cp,
 *   5 Cs, 7 intervoxel index; other codes give factor 1.
 * - ExtractionMode: 0 Teem, 1 column norms, other Jacobi.
 * - Orient: 1 eigenvector frame, 0 turn toward the point vector, other codes no turn.
 *
 * The measures come from a copy of the eigenvalues made non-negative (DTMath). The per-point loop
 * reads arrays in place, transforms the source points with one 3x3 matrix per glyph and writes
 * the cells of every glyph from the source's own connectivity, so nothing is allocated per point.
 */
class DTGlyph : public TensorGlyphFilter
{
public:
  static DTGlyph *
  New();
  vtkTypeMacro(DTGlyph, TensorGlyphFilter);
  void
  PrintSelf(ostream & os, vtkIndent indent) override;

  ///@{
  /**
   * Source table on input port 1. A negative id is refused ("Bad index ... for source."), a null
   * source too ("Cannot set NULL source."); an id below the number n of sources replaces that
   * source, id n appends one. SetSourceData with a larger id does nothing; SetSourceConnection
   * with one appends, with a warning.
   */
  void
  SetSourceData(int id, vtkPolyData * source);
  void
  SetSourceData(vtkPolyData * source)
  {
    this->SetSourceData(0, source);
  }
  void
  SetSourceConnection(int id, vtkAlgorithmOutput * algOutput);
  void
  SetSourceConnection(vtkAlgorithmOutput * algOutput)
  {
    this->SetSourceConnection(0, algOutput);
  }
  //! Source id, or null when id is outside the table or its data is not poly data.
  vtkPolyData *
  GetSource(int id = 0);
  ///@}

  //! Stored only.
  vtkSetMacro(MaxScaleFactor, double);
  vtkGetMacro(MaxScaleFactor, double);

protected:
  DTGlyph();
  ~DTGlyph() override = default;

  int
  RequestData(vtkInformation *, vtkInformationVector **, vtkInformationVector *) override;

  vtkPolyData *
  GetSource(int id, vtkInformationVector * sourceInfo);

  double MaxScaleFactor = 1.0;

private:
  DTGlyph(const DTGlyph &) = delete;
  void
  operator=(const DTGlyph &) = delete;
};

#endif
