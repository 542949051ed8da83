#ifndef DWIBackground_h
#define DWIBackground_h

#include "dti/DTITypes.h"

#include "itkMacro.h"
#include "itkSize.h"

#include <string>

namespace itk
{
/** What one channel of a DWI set says about its noise, read from the background around the object.
 *
 * The local means of the channel over a box are split in two by their Otsu threshold; the lower class
 * is taken for the background. A magnitude image of air is Rayleigh distributed: the mean of a box is
 * sigma sqrt(pi/2), so Sigma = sqrt(2/pi) times the mode of the lower class (its means of 2 and more).
 * The same air also scatters around its local means by a known amount (a Rayleigh value has standard
 * deviation sigma sqrt(2 - pi/2)), which gives a second, independent sigma: SpreadSigma, measured where
 * the local means lie within a quarter of the mode. In noisy air the two agree. When the object fills
 * the field of view the lower class is tissue: its mode is a tissue level, far above what its scatter
 * (the true noise) gives, and Sigma measures tissue, not noise.
 *
 * Air that a scanner or a synthetic set fills with zeros (local means below 2) is background too, for
 * the automatic mask, but carries no noise: Found says that there is air around the object (noisy or
 * dark), NoiseFound that the lower class scatters as noisy air does, so that Sigma is a noise level.
 */
struct DWIBackgroundReport
{
  double        Sigma = 0.0;              //!< sqrt(2/pi) times the mode of the lower class
  double        Threshold = 0.0;          //!< Otsu threshold of the local means
  double        LowerClassFraction = 0.0; //!< share of the finite voxels whose local mean is below Threshold
  double        DarkFraction = 0.0;       //!< share of the finite voxels whose local mean is below 2
  double        SpreadSigma = 0.0;        //!< sigma given by the scatter around the local means near the mode
  SizeValueType SpreadVoxels = 0;         //!< voxels that SpreadSigma was measured on
  bool          NoiseFound = false;       //!< the lower class is noise-only air: Sigma is its noise level
  bool          Found = false;            //!< there is air around the object (noisy, or dark)

  //! The lower class must hold at least this share of the volume (and so must dark air) ...
  static constexpr double MinimumLowerClassFraction = 0.02;
  //! ... and Sigma may exceed SpreadSigma by at most this factor (tissue gives its signal-to-noise ratio).
  static constexpr double MaximumSigmaToSpread = 2.0;
  //! Fewest voxels near the mode for SpreadSigma to count.
  static constexpr SizeValueType MinimumSpreadVoxels = 20;
};

/** Assesses the background of channel `channel` of `set` with local means over the box of `radius`
 * (the noise estimate of the LMMSE filter), on `workUnits` work units and at most `maxThreads` threads (0:
 * the toolkit's default). Throws when no local mean reaches 2, when all those that do are one value, or
 * when the threshold is not above 2 (nothing to estimate from). */
DWIBackgroundReport
AssessDWIBackground(const DWImageType * set,
                    unsigned int        channel,
                    const Size<3> &     radius,
                    unsigned int        workUnits,
                    unsigned int        maxThreads = 0);

/** Raised by a step that needs a background (the noise estimate needs noisy air, the automatic mask any
 * air) on a set without one. The description says what was measured; GetReport() gives the figures. */
class NoBackgroundError : public ExceptionObject
{
public:
  NoBackgroundError(const char * file, unsigned int line, const DWIBackgroundReport & report, unsigned int channel);
  NoBackgroundError(const NoBackgroundError &) = default;
  NoBackgroundError &
  operator=(const NoBackgroundError &) = default;
  ~NoBackgroundError() override;

  const char *
  GetNameOfClass() const override
  {
    return "NoBackgroundError";
  }
  const DWIBackgroundReport &
  GetReport() const
  {
    return m_Report;
  }

private:
  DWIBackgroundReport m_Report;
};
} // namespace itk

#endif
