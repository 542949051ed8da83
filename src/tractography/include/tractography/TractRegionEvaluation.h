// Means of tensor measures over the regions of the atlas tracts, and their table of text for the
// "ROIs Measures" window.
#ifndef TractRegionEvaluation_h
#define TractRegionEvaluation_h

#include "tractography/TractographyTypes.h"

#include <string>
#include <vector>

namespace kelvix
{
/** Row label (four characters) of a region measure code 0 to 14: "FA: ", "RA: ", "MD: ", "E1: "..
 * "E3: ", "Cl: ", "Cp: ", "Cs: ", "D0: " .. "D5: ". */
std::string
TractRegionRowLabel(unsigned int code);

/** The tensor measure (ComputeMeasuresInRegions' ScalarMeasure) of a region measure code. */
unsigned int
TractRegionScalarMeasure(unsigned int code);

struct TractRegionTable
{
  std::vector<unsigned int>       Tracts;   // 0-based positions; the region of tract k is label k + 1
  std::vector<unsigned int>       Measures; // region measure codes
  std::vector<std::vector<float>> Means;    // Means[row][column]: measure row, tract column
};

/** For each measure and tract, the mean of the measure over the overlay voxels of the tract's
 * label (0 when the label does not occur). With `coherence`, the mean of the measure's local
 * coherence (3 x 3 x 3 blocks) where the fibre-visit image holds the tract's label, 0 at the
 * region's other voxels. Throws on a missing tensor volume or overlay, an overlay (or fibre-visit
 * image) of another size, a missing fibre-visit image with `coherence`, or a code above 14. */
TractRegionTable
ComputeTractRegionTable(const TensorImageType *           tensors,
                        const LabelImageType *            overlay,
                        const LabelImageType *            fiberVisitImage,
                        const std::vector<unsigned int> & tracts,
                        const std::vector<unsigned int> & measures,
                        bool                              coherence);

/** The table as text: a header line of tract numbers ("    %02d   " after three blanks), then one
 * line per measure with its row label and one "%0.5f " cell per tract, 8-character cells with a
 * leading blank. */
std::string
FormatTractRegionTable(const TractRegionTable & table);

/** For each 0-based tract position k, the mean over the fibre-visit voxels of label k + 1 of the
 * angle coherence there (AngleCoherenceFilter, 3 x 3 x 3 blocks: the mean angle in radians between
 * a voxel's principal direction and those of its block), 0 when the label does not occur. Writes
 * "Region k Medida: mean" per tract to standard output. Throws on a missing tensor volume or
 * fibre-visit image, or one of another size. */
std::vector<float>
ComputeAngleCoherenceTractRegion(const TensorImageType *           tensors,
                                 const LabelImageType *            fiberVisitImage,
                                 const std::vector<unsigned int> & tracts);

/** The angle-coherence file, in the working folder for the panel. */
extern const char * const AngleCoherenceFileName; // "Coherencia.txt"

/** Writes one line "Region: k Valor: mean" per tract (the stream's default number format), replacing
 * the file. Throws when it cannot be written. */
void
WriteAngleCoherenceFile(const std::string &               path,
                        const std::vector<unsigned int> & tracts,
                        const std::vector<float> &        means);
} // namespace kelvix

#endif
