#ifndef itkDTIEstimateTensorFilter_h
#define itkDTIEstimateTensorFilter_h

#include "dti/DTITypes.h"
#include "dti/DWIBackground.h"

#include "itkImageToImageFilter.h"

#include <vector>

namespace itk
{
/** \class DTIEstimateTensorFilter
 * \brief Diffusion tensors from a DWI set by a log-linear least-squares fit, optionally refined
 * by weighted passes, with the fitted baseline (T2) and an automatic Otsu mask.
 *
 * Seven parameters per voxel: x0 = 20 ln S0 and x1..x6 the tensor components (xx, xy, xz, yy,
 * yz, zz) scaled by the design rows [0.05, -0.1 gx^2, -0.2 gx gy, -0.2 gx gz, -0.1 gy^2,
 * -0.2 gy gz, -0.1 gz^2] (g the unit direction; the six tensor terms of a channel whose own
 * b-value b_k differs from the set's B are scaled by b_k / B); the baselines enter as one row
 * [0.05, 0, ...] holding the mean of their logarithms. Measurements of 1 or below enter as ln = 0.
 * The output tensor is (10/B) x1..6, that is 100 times the diffusion tensor in the reciprocal
 * units of B (for B in s/mm^2 the output is in units of 1e-2 mm^2/s); FA and the shape measures
 * do not depend on the scale. The tensors are in the set's gradient frame, its index frame.
 *
 * A voxel with a channel that is not a finite number gets the zero tensor and T2 0, and is left out
 * of the automatic mask; the rest of the volume is fitted as usual. A gradient direction that is not
 * made of finite numbers is refused, naming its channel; directions that cannot determine a tensor
 * are refused saying how many distinct ones there are and how many dimensions they span.
 *
 * Weighted passes use the weights of the weighted log-linear fit: the variance of the logarithm
 * of a signal S with additive noise falls as 1/S^2, so each row is weighted by the square of its
 * fitted signal (the baseline row by NBaselines S0^2, as it averages NBaselines logarithms).
 *
 * Use: SetInput, SetIterations, Configure, SetComputeT2, optionally ComputeMask, Update; then
 * GetOutput and GetT2.
 */
template<typename TInputImage, typename TOutputImage>
class ITK_TEMPLATE_EXPORT DTIEstimateTensorFilter : public ImageToImageFilter<TInputImage, TOutputImage>
{
public:
  ITK_DISALLOW_COPY_AND_MOVE(DTIEstimateTensorFilter);

  using Self = DTIEstimateTensorFilter;
  using Superclass = ImageToImageFilter<TInputImage, TOutputImage>;
  using Pointer = SmartPointer<Self>;
  using ConstPointer = SmartPointer<const Self>;
  itkNewMacro(Self);
  itkTypeMacro(DTIEstimateTensorFilter, ImageToImageFilter);

  using InputImageType = TInputImage;
  using OutputImageType = TOutputImage;
  using OutputImageRegionType = typename Superclass::OutputImageRegionType;
  using T2ImageType = Image<float, 3>;
  using MaskImageType = Image<unsigned char, 3>;
  using GradientType = Vector<double, 3>;
  using MatrixType = double[7][7];

  itkSetMacro(Channels, unsigned int);
  itkGetConstMacro(Channels, unsigned int);
  itkSetMacro(NBaselines, unsigned int);
  itkGetConstMacro(NBaselines, unsigned int);
  itkSetMacro(B, double);
  itkGetConstMacro(B, double);
  itkSetMacro(Iterations, unsigned int);
  itkGetConstMacro(Iterations, unsigned int);
  itkGetConstMacro(Threshold, double);
  itkSetMacro(ComputeT2, bool);
  itkGetConstMacro(ComputeT2, bool);
  itkBooleanMacro(ComputeT2);
  itkSetObjectMacro(T2, T2ImageType);
  itkGetModifiableObjectMacro(T2, T2ImageType);
  /** The estimation mask made by ComputeMask (null before). */
  itkGetConstObjectMacro(Mask, MaskImageType);

  /** A threshold above 1 set here before ComputeMask overrides the automatic one. */
  void
  SetThreshold(double threshold)
  {
    m_ThresholdIsAutomatic = false;
    if (threshold != m_Threshold)
    {
      m_Threshold = threshold;
      this->Modified();
    }
  }

  /** Checks the input as a DWI set now and prints its directions: throws for an input that is not a
   * consistent DWI set, has a negative b-value or a weighted channel whose own b-value is not
   * positive. Every update reads the counts, channel lists, b-values and directions again from the
   * input it runs on and rebuilds the fit from them, so a filter configured on one set fits another
   * set it is given later with that set's gradients. */
  void
  Configure();

  /** Appends the design row of direction g for a channel weighted with the filter's b-value; throws
   * when the b-value is not set (negative). */
  void
  AddGradientDirection(const GradientType & g);

  /** The same for a channel weighted with its own b-value `b` (the row is scaled by b / B). Only the
   * direction of g counts: its length is not a weighting. */
  void
  AddGradientDirection(const GradientType & g, double b);

  /** Automatic mask threshold: Otsu threshold of the local (5x5x5) mean over all channels. */
  void
  ComputeThreshold();

  /** Mask of the voxels whose local mean is above the threshold; later updates fit only there. With
   * RequireBackground on, the first baseline is assessed first (AssessDWIBackground) and a set without
   * air around the object (noisy or dark) is refused with a NoBackgroundError: its Otsu split would cut
   * tissue. */
  void
  ComputeMask();

  itkSetMacro(RequireBackground, bool);
  itkGetConstMacro(RequireBackground, bool);
  itkBooleanMacro(RequireBackground);

  /** Inverse of a symmetric 7x7 matrix by Gauss-Jordan elimination without row exchange (a small
   * pivot is repaired by adding a later row). False when the matrix is singular to 1e-5. */
  bool
  ComputeInverseMatrix(const MatrixType & M, MatrixType & R) const;

protected:
  DTIEstimateTensorFilter();
  ~DTIEstimateTensorFilter() override = default;

  void
  PrintSelf(std::ostream & os, Indent indent) const override;
  void
  EnlargeOutputRequestedRegion(DataObject * output) override;
  void
  BeforeThreadedGenerateData() override;
  void
  DynamicThreadedGenerateData(const OutputImageRegionType & region) override;

private:
  // The counts, channel lists, b-value and direction rows of the current input (the checks of
  // Configure). The baseline row, the inverse and the fit rows follow in BeforeThreadedGenerateData.
  void
  SetUpFromInput();
  // The design row of direction g for a channel of b-value b, appended to m_Design.
  void
  AppendDesignRow(const GradientType & g, double b);

  // The fit of one voxel from its measurements y (Channels + 1 logarithms), with scratch weights w and
  // the products of each design row's entries (28 a row, for the weighted passes).
  void
  FitVoxel(const double * y, double * w, const double * products, double x[7]) const;

  unsigned int                    m_Channels{ 0 };
  unsigned int                    m_NBaselines{ 0 };
  double                          m_B{ -100.0 };
  unsigned int                    m_Iterations{ 0 };
  double                          m_Threshold{ 0.0 };
  bool                            m_ThresholdIsAutomatic{ false };
  bool                            m_ComputeT2{ false };
  bool                            m_RequireBackground{ false };
  std::vector<double>             m_Design; // rows of 7
  double                          m_Inverse[7][7];
  std::vector<double>             m_FitRows; // (Channels + 1) rows of 7: design x inverse
  std::vector<unsigned int>       m_DWChannels;
  std::vector<unsigned int>       m_BaselineChannels;
  typename MaskImageType::Pointer m_Mask;
  typename T2ImageType::Pointer   m_MeanImage;
  typename T2ImageType::Pointer   m_T2;
};

extern template class DTIEstimateTensorFilter<DWImageType, DTITensorImageType>;
} // namespace itk

#endif
