#ifndef itkWienerFilter_h
#define itkWienerFilter_h

#include "filtering/FilteringTypes.h"
#include "filtering/itkFilteringBuffer.h"
#include "filtering/itkWholeImageFilterBase.h"

#include <string>
#include <vector>

namespace itk
{
/** \class WienerFilter
 * \brief Local adaptive Wiener filter of a noisy volume.
 *
 * Around every voxel a local mean m and spread s come from its 3 x 3 x 3 neighbourhood (nearest
 * voxel inside for those outside): the whole neighbourhood ("Homogeneous", opcion 0), the most
 * uniform of six half-neighbourhoods ("Anisotropic", 1), or per voxel one of the two ("Mixed", 2,
 * directional where the relative spread of the six half variances exceeds gamma). One noise
 * level per pass, nv = (1 - lambda) min s + lambda mean s, and every voxel becomes
 * m + (w - m) s / (s + nv); with Noise, nv is first taken off s (not below 0). Where s + nv is 0
 * (a flat neighbourhood in a flat volume) the voxel becomes its local mean. Each of the iterations
 * passes works on the previous result; with 0 iterations the output is all zeros.
 *
 * With Bias, a pre-pass replaces each local mean of magnitude data by the Rician-corrected
 * amplitude a sqrt((m^2 + s^2) / (a^2 + 2)), the underlying signal-to-noise ratio a read off the
 * table "SNR.dat" of the working folder (10001 little-endian floats, non-decreasing, all finite;
 * anything else is refused with an exception). Voxels of zero spread keep their value there.
 *
 * Every pass prints "noiseVariance " and its noise level on standard output. A volume holding
 * NaN or infinite voxels is refused.
 */
template<typename TInputImage, typename TOutputImage>
class ITK_TEMPLATE_EXPORT WienerFilter : public WholeImageFilterBase<TInputImage, TOutputImage>
{
public:
  ITK_DISALLOW_COPY_AND_MOVE(WienerFilter);

  using Self = WienerFilter;
  using Superclass = WholeImageFilterBase<TInputImage, TOutputImage>;
  using Pointer = SmartPointer<Self>;
  using ConstPointer = SmartPointer<const Self>;
  itkNewMacro(Self);
  itkTypeMacro(WienerFilter, WholeImageFilterBase);
  using OutputImageRegionType = typename Superclass::OutputImageRegionType;

  static_assert(TInputImage::ImageDimension == 3, "the Wiener filter works on volumes");

  /** Entries of "SNR.dat": the ratio of local mean to local spread at underlying
   * signal-to-noise ratios 0, 0.001, ..., 10. */
  static constexpr unsigned int SNRTableSize = 10001;

  itkSetMacro(opcion, unsigned int);
  itkGetConstReferenceMacro(opcion, unsigned int);
  itkSetMacro(lambda, float);
  itkGetConstReferenceMacro(lambda, float);
  itkSetMacro(iterations, unsigned int);
  itkGetConstReferenceMacro(iterations, unsigned int);
  itkSetMacro(gamma, float);
  itkGetConstReferenceMacro(gamma, float);
  itkSetMacro(Noise, bool);
  itkSetMacro(Bias, bool);

  /** Reads and checks a table in the format of "SNR.dat"; raises the toolkit's exception when the
   * file is missing (the message gives the whole path looked for), cannot be read, is not exactly
   * 40004 bytes long, or holds a value that is not finite or is below the one before it. */
  std::vector<float>
  ReadSNRTable(const std::string & path) const;

protected:
  WienerFilter();
  ~WienerFilter() override = default;

  void
  PrintSelf(std::ostream & os, Indent indent) const override;
  void
  GenerateData() override;

private:
  float
  SmallestSpread(const float * spread, const FilteringDetail::BufferGrid & grid, double & total);

  float        m_lambda{ 0.0f };
  unsigned int m_iterations{ 1 };
  float        m_gamma{ 0.0f };
  unsigned int m_opcion{ 1 };
  bool         m_Noise{ false };
  bool         m_Bias{ false };
};

extern template class WienerFilter<FilteringImage3D, FilteringImage3D>;
} // namespace itk

#endif
