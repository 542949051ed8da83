/*
 * Validates the neighbour lists and prototype labels, then fills a per-grey-level table by
 * majority vote in BeforeThreadedGenerateData. DynamicThreadedGenerateData maps each voxel to its
 * level and copies that level's table entry. The work units only read the table, so it must be
 * complete before the threaded pass, and the pipeline runs the two methods in that order.
 */
#ifndef segmentation_classifyKNNCore_hxx
#define segmentation_classifyKNNCore_hxx

#include "segmentation/classifyKNNCore.h"

#include <itkImageScanlineConstIterator.h>
#include <itkImageScanlineIterator.h>

namespace itk
{
template<typename TInputImage, typename TOutputImage>
void
classifyKNNCore<TInputImage, TOutputImage>::PrintSelf(std::ostream & os, Indent indent) const
{
  Superclass::PrintSelf(os, indent);
  os << indent << "K: " << m_K << std::endl;
  os << indent << "Prototypes: " << m_Prototipos.size() << std::endl;
}

template<typename TInputImage, typename TOutputImage>
void
classifyKNNCore<TInputImage, TOutputImage>::BeforeThreadedGenerateData()
{
  const int k = m_K;
  const int n = static_cast<int>(m_Prototipos.size());
  // Without lists there would be no table to look up, and the threaded pass takes its last level
  // from the table's size.
  if (!m_ListasVecinos || m_ListasVecinos->GetBufferedRegion().GetNumberOfPixels() == 0)
    itkExceptionMacro(<< "The classifier has no neighbour lists.");
  // Labels in 0..n index the counters of `votos`, which has n + 1 entries.
  for (const NodeType & p : m_Prototipos)
    if (p.Etiqueta < 0 || p.Etiqueta > n)
      itkExceptionMacro(<< "A class label of " << p.Etiqueta << " lies outside 0.." << n << ".");
  const std::size_t        niveles = m_ListasVecinos->GetBufferedRegion().GetNumberOfPixels();
  const std::vector<int> * listas = m_ListasVecinos->GetBufferPointer();
  m_EtiquetaNivel.assign(niveles, 0.0f);
  std::vector<int> votos(n + 1);
  for (std::size_t v = 0; v < niveles; ++v)
  {
    const std::vector<int> & lista = listas[v];
    // Each level must name at least k prototypes, because the vote reads entries 0..k-1.
    if (static_cast<int>(lista.size()) < k)
      itkExceptionMacro(<< "Grey level " << v << " has " << lista.size() << " neighbours; k is " << k << ".");
    for (int i = 0; i < k; ++i)
    {
      if (lista[i] < 0 || lista[i] >= n)
        itkExceptionMacro(<< "A neighbour list names prototype " << lista[i] << " of " << n << ".");
      ++votos[m_Prototipos[lista[i]].Etiqueta];
    }
    // The strict comparison makes the earliest label in list order win a tie. For labels 2, 1, 1,
    // 2 with k = 4, both counts are 2; label 2 comes first and wins. With k = 0 the label stays 0.
    int mejor = 0, cuenta = 0;
    for (int i = 0; i < k; ++i)
    {
      const int etiqueta = m_Prototipos[lista[i]].Etiqueta;
      if (votos[etiqueta] > cuenta)
      {
        cuenta = votos[etiqueta];
        mejor = etiqueta;
      }
    }
    m_EtiquetaNivel[v] = static_cast<float>(mejor);
    // Only the counters of this level's labels were touched: clearing them, not all n + 1, keeps the
    // vote's cost that of k, however many prototypes the file held.
    for (int i = 0; i < k; ++i)
      votos[m_Prototipos[lista[i]].Etiqueta] = 0;
  }
}

template<typename TInputImage, typename TOutputImage>
void
classifyKNNCore<TInputImage, TOutputImage>::DynamicThreadedGenerateData(const OutputImageRegionType & region)
{
  // The table is not empty here, because BeforeThreadedGenerateData throws on empty lists.
  const std::size_t                       ultimo = m_EtiquetaNivel.size() - 1;
  const float *                           etiqueta = m_EtiquetaNivel.data();
  ImageScanlineConstIterator<TInputImage> it(this->GetInput(), region);
  ImageScanlineIterator<TOutputImage>     ot(this->GetOutput(), region);
  while (!it.IsAtEnd())
  {
    while (!it.IsAtEndOfLine())
    {
      // A value of 3.7 reads as level 3. With 256 levels, 1000 reads as level 255.
      const double v = static_cast<double>(it.Get());
      // Negative values (and NaN) are level 0; the conversion truncates.
      std::size_t nivel = v > 0 ? (v < static_cast<double>(ultimo) ? static_cast<std::size_t>(v) : ultimo) : 0;
      ot.Set(static_cast<typename TOutputImage::PixelType>(etiqueta[nivel]));
      ++it;
      ++ot;
    }
    it.NextLine();
    ot.NextLine();
  }
}
} // namespace itk

#endif
