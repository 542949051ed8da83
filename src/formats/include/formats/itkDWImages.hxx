/*
 * Keeps a diffusion-weighted set's bookkeeping in step with its channels. SetBValues and
 * CreateDiffusionDirections each check their input, build every result in locals and assign the
 * members only at the end, so a throw leaves the set as it was. CreateDiffusionDirections reads
 * NumImages, so NumImages must be set before it is called; it leaves NumImages as it is.
 * GetImageComponent copies one channel out to a scalar volume. InternalClone and PrintSelf carry
 * and show the same fields.
 */
#ifndef itkDWImages_hxx
#define itkDWImages_hxx

#include "formats/itkDWImages.h"
#include "formats/itkKelvixMacro.h"

#include "itkImageScanlineConstIterator.h"
#include "itkImageScanlineIterator.h"
#include "itkMath.h"

#include <cmath>

namespace itk
{
template<typename TPixel, unsigned int VImageDimension>
void
DWImages<TPixel, VImageDimension>::SetBValues(BValuesType bvalues)
{
  if (bvalues.GetSize() == 0)
  {
    kelvixExceptionMacro(<< "SetBValues: the list of b-values is empty");
  }
  // With one value, or none above 0.5, the set's b-value is the first entry and the set counts as
  // one shell.
  double bValue = bvalues[0];
  bool   unique = true;
  if (bvalues.GetSize() > 1)
  {
    // Only weighted channels (b > 0.5) take part; baselines may carry small nominal b-values.
    bool   found = false;
    double previous = 0.0;
    for (unsigned int i = 0; i < bvalues.GetSize(); ++i)
    {
      const double b = bvalues[i];
      // Written as a negation so that a NaN b-value is skipped like a baseline. Example: {0, 1000,
      // 1000.5, 2000} gives B_Value 1000; 1000.5 is within 1.0 of 1000, but 2000 is not within 1.0
      // of 1000.5, so UniqueB becomes false.
      if (!(b > 0.5))
      {
        continue;
      }
      if (!found)
      {
        bValue = b;
        found = true;
      }
      else if (unique && std::fabs(b - previous) > 1.0)
      {
        // Consecutive weighted channels only: a slow drift over many channels is still one shell.
        unique = false;
      }
      // Only weighted values update previous, so a baseline between two weighted channels does not
      // break the comparison.
      previous = b;
    }
  }
  m_BValues = bvalues;
  m_B_Value = bValue;
  m_UniqueB = unique;
}


template<typename TPixel, unsigned int VImageDimension>
void
DWImages<TPixel, VImageDimension>::CreateDiffusionDirections(GradientListType gradients)
{
  // Gradients beyond NumImages are ignored; only the first NumImages are classified.
  if (gradients.size() < m_NumImages)
  {
    kelvixExceptionMacro(<< "CreateDiffusionDirections: " << gradients.size() << " gradients given for " << m_NumImages
                         << " channels");
  }
  std::vector<bool> weighted(m_NumImages, false);
  GradientListType  directions;
  unsigned int      numBaselines = 0;
  unsigned int      numDW = 0;
  for (unsigned int i = 0; i < m_NumImages; ++i)
  {
    GradientType direction;
    direction.Fill(0.0);
    for (unsigned int c = 0; c < 3; ++c)
    {
      // Example: (0, 1e-12, 0.7) gives the direction (0, 0, 0.7) and a weighted channel; (NaN, 0,
      // 0) gives a baseline.
      const double g = gradients[i][c];
      // NaN fails the comparison and so leaves the component at zero.
      if (std::fabs(g) > ZeroGradientThreshold)
      {
        direction[c] = g;
        weighted[i] = true;
      }
    }
    if (weighted[i])
    {
      ++numDW;
      directions.push_back(direction); // kept as given, not normalised
    }
    else
    {
      ++numBaselines;
    }
  }

  // A second pass over the channels fills both lists in ascending channel order, matching the
  // order in which the directions were pushed.
  IndexListType dwIndexes(numDW);
  IndexListType baselineIndexes(numBaselines);
  unsigned int  kDW = 0;
  unsigned int  kB = 0;
  for (unsigned int i = 0; i < m_NumImages; ++i)
  {
    if (weighted[i])
    {
      dwIndexes[kDW++] = i;
    }
    else
    {
      baselineIndexes[kB++] = i;
    }
  }

  m_NumBaselines = numBaselines;
  m_NumDWImages = numDW;
  m_DiffusionDirections.swap(directions);
  m_DWIndexes = dwIndexes;
  m_BaselineIndexes = baselineIndexes;
}


template<typename TPixel, unsigned int VImageDimension>
void
DWImages<TPixel, VImageDimension>::GetImageComponent(unsigned int channel, ScalarImageType * output) const
{
  const unsigned int length = this->GetNumberOfComponentsPerPixel();
  if (channel >= length)
  {
    kelvixExceptionMacro(<< "GetImageComponent: channel " << channel << " requested from a set of " << length
                         << " channels");
  }
  if (output == nullptr || output->GetBufferPointer() == nullptr)
  {
    kelvixExceptionMacro(<< "GetImageComponent: the output volume is not allocated");
  }
  const RegionType & inRegion = this->GetRequestedRegion();
  const RegionType & outRegion = output->GetRequestedRegion();
  // The equal sizes let both scanline iterators cover the same number of lines of the same length,
  // so the two stay in step; the buffered-region checks keep every read and write inside allocated
  // memory.
  if (inRegion.GetSize() != outRegion.GetSize() || !output->GetBufferedRegion().IsInside(outRegion) ||
      !this->GetBufferedRegion().IsInside(inRegion) || this->GetBufferPointer() == nullptr)
  {
    kelvixExceptionMacro(<< "GetImageComponent: the output volume's region " << outRegion.GetSize()
                         << " does not match the set's region " << inRegion.GetSize());
  }

  const TPixel *                         buffer = this->GetBufferPointer();
  ImageScanlineConstIterator<Self>       it(this, inRegion);
  ImageScanlineIterator<ScalarImageType> ot(output, outRegion);
  const SizeValueType                    lineLength = inRegion.GetSize(0);
  while (!it.IsAtEnd())
  {
    // Pixel-interleaved storage: channel c of voxel v sits at v * length + c.
    const TPixel * in = buffer + this->ComputeOffset(it.GetIndex()) * length + channel;
    for (SizeValueType x = 0; x < lineLength; ++x, in += length)
    {
      ot.Set(*in);
      ++ot;
    }
    it.NextLine();
    ot.NextLine();
  }
}


template<typename TPixel, unsigned int VImageDimension>
LightObject::Pointer
DWImages<TPixel, VImageDimension>::InternalClone() const
{
  LightObject::Pointer loPtr = Superclass::InternalClone();
  auto *               clone = dynamic_cast<Self *>(loPtr.GetPointer());
  if (clone == nullptr)
  {
    kelvixExceptionMacro(<< "downcast to type " << this->GetNameOfClass() << " failed.");
  }
  // The vector length is set explicitly here so the clone reports the same number of channels.
  clone->SetVectorLength(this->GetVectorLength());
  clone->m_NumImages = m_NumImages;
  clone->m_NumBaselines = m_NumBaselines;
  clone->m_NumDWImages = m_NumDWImages;
  clone->m_DiffusionDirections = m_DiffusionDirections;
  clone->m_DWIndexes = m_DWIndexes;
  clone->m_BaselineIndexes = m_BaselineIndexes;
  clone->m_BValues = m_BValues;
  clone->m_B_Value = m_B_Value;
  clone->m_UniqueB = m_UniqueB;
  return loPtr;
}


template<typename TPixel, unsigned int VImageDimension>
void
DWImages<TPixel, VImageDimension>::PrintSelf(std::ostream & os, Indent indent) const
{
  Superclass::PrintSelf(os, indent);
  os << indent << "NumImages: " << m_NumImages << std::endl;
  os << indent << "NumBaselines: " << m_NumBaselines << std::endl;
  os << indent << "NumDWImages: " << m_NumDWImages << std::endl;
  os << indent << "DWIndexes: " << m_DWIndexes << std::endl;
  os << indent << "BaselineIndexes: " << m_BaselineIndexes << std::endl;
  // The directions are printed on one line, separated by spaces.
  os << indent << "DiffusionDirections:";
  for (const auto & d : m_DiffusionDirections)
  {
    os << ' ' << d;
  }
  os << std::endl;
  os << indent << "BValues: " << m_BValues << std::endl;
  os << indent << "B_Value: " << m_B_Value << std::endl;
  os << indent << "UniqueB: " << (m_UniqueB ? "true" : "false") << std::endl;
}
} // namespace itk

#endif
