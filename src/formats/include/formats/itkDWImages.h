#ifndef itkDWImages_h
#define itkDWImages_h

#include "itkArray.h"
#include "itkImage.h"
#include "itkVector.h"
#include "itkVectorImage.h"

#include <vector>

namespace itk
{
/** \class DWImages
 * \brief A diffusion-weighted image set: one vector image whose component c is channel c.
 *
 * A channel is either a baseline (no diffusion weighting, the "T2" image) or a diffusion-weighted
 * image with one gradient direction. Besides the voxels the set carries the bookkeeping every
 * consumer needs; the producers (the DWI readers and the denoising filter) establish
 *   - NumImages = NumBaselines + NumDWImages = the vector length,
 *   - DWIndexes (NumDWImages entries) and BaselineIndexes (NumBaselines entries), ascending,
 *     together holding every channel number once,
 *   - DiffusionDirections: one direction per DWIndexes entry, in that order, in the image's
 *     index frame (along its voxel axes; world = direction matrix * index). The readers give unit
 *     vectors; CreateDiffusionDirections keeps what it is given.
 *   - BValues: one b-value per channel, the weighting of that channel; B_Value is the set's
 *     b-value and UniqueB tells whether all weighted channels share it.
 *
 * The class name "DWImages" is relied upon by the readers and the tensor estimator.
 */
template<typename TPixel, unsigned int VImageDimension = 3>
class ITK_TEMPLATE_EXPORT DWImages : public VectorImage<TPixel, VImageDimension>
{
public:
  ITK_DISALLOW_COPY_AND_MOVE(DWImages);

  using Self = DWImages;
  using Superclass = VectorImage<TPixel, VImageDimension>;
  using Pointer = SmartPointer<Self>;
  using ConstPointer = SmartPointer<const Self>;

  itkNewMacro(Self);
  itkTypeMacro(DWImages, VectorImage);

  using InternalPixelType = TPixel;
  using RegionType = typename Superclass::RegionType;
  using GradientType = Vector<double, 3>;
  using GradientListType = std::vector<GradientType>;
  using IndexListType = Array<unsigned int>;
  using BValuesType = Array<double>;
  using ScalarImageType = Image<TPixel, VImageDimension>;

  /** Gradient components whose magnitude does not exceed this (the single-precision value of
   * 1e-10, compared in double) count as zero. */
  static constexpr double ZeroGradientThreshold = 1.000000013351432e-10;

  itkSetMacro(NumImages, unsigned int);
  itkGetConstMacro(NumImages, unsigned int);
  itkSetMacro(NumBaselines, unsigned int);
  itkGetConstMacro(NumBaselines, unsigned int);
  itkSetMacro(NumDWImages, unsigned int);
  itkGetConstMacro(NumDWImages, unsigned int);
  /** A NaN argument always counts as a change (NaN != NaN). */
  itkSetMacro(B_Value, double);
  itkGetConstMacro(B_Value, double);
  itkSetMacro(UniqueB, bool);
  itkGetConstMacro(UniqueB, bool);

  /** The lists are filled by the producers directly; these accessors do not mark the set
   * modified, as the lists describe the voxels rather than change them. */
  const GradientListType &
  GetDiffusionDirections() const
  {
    return m_DiffusionDirections;
  }
  GradientListType &
  GetDiffusionDirections()
  {
    return m_DiffusionDirections;
  }
  void
  SetDiffusionDirections(const GradientListType & directions)
  {
    m_DiffusionDirections = directions;
  }
  const IndexListType &
  GetDWIndexes() const
  {
    return m_DWIndexes;
  }
  IndexListType &
  GetDWIndexes()
  {
    return m_DWIndexes;
  }
  void
  SetDWIndexes(const IndexListType & indexes)
  {
    m_DWIndexes = indexes;
  }
  const IndexListType &
  GetBaselineIndexes() const
  {
    return m_BaselineIndexes;
  }
  IndexListType &
  GetBaselineIndexes()
  {
    return m_BaselineIndexes;
  }
  void
  SetBaselineIndexes(const IndexListType & indexes)
  {
    m_BaselineIndexes = indexes;
  }
  const BValuesType &
  GetBValues() const
  {
    return m_BValues;
  }

  /** Stores one b-value per channel and derives B_Value (the first value above 0.5, else the
   * first value) and UniqueB (consecutive values above 0.5 differ by at most 1.0).
   * Throws, changing nothing, when the array is empty. */
  void
  SetBValues(BValuesType bvalues);

  /** Classifies the channels from one gradient per channel (channel order): a gradient whose
   * components are all zero or NaN marks a baseline. Fills the counts, the index lists and the
   * directions (replacing any previous ones). NumImages must be set first; throws, changing
   * nothing, when fewer than NumImages gradients are given. */
  void
  CreateDiffusionDirections(GradientListType gradients);

  /** Copies channel `channel` of the requested region into the requested region of `output`,
   * which the caller has allocated with the same region size. Only values are copied.
   * Throws for a channel beyond the vector length or an unprepared output. */
  void
  GetImageComponent(unsigned int channel, ScalarImageType * output) const;

protected:
  DWImages() = default;
  ~DWImages() override = default;

  void
  PrintSelf(std::ostream & os, Indent indent) const override;

  /** Clone() gives an empty set with the same vector length and bookkeeping. */
  LightObject::Pointer
  InternalClone() const override;

private:
  unsigned int     m_NumImages{ 7 };
  unsigned int     m_NumBaselines{ 1 };
  unsigned int     m_NumDWImages{ 6 };
  GradientListType m_DiffusionDirections;
  IndexListType    m_DWIndexes;
  IndexListType    m_BaselineIndexes;
  BValuesType      m_BValues;
  // Every producer sets both; a fresh set reports no weighting and a single shell.
  double m_B_Value{ 0.0 };
  bool   m_UniqueB{ true };
};

// The workstation's set, compiled once in the library; other pixel types include the .hxx.
extern template class DWImages<float, 3>;
} // namespace itk

#endif
