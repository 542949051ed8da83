#ifndef segmentation_classifyKNNCore_h
#define segmentation_classifyKNNCore_h

#include <itkImage.h>
#include <itkImageToImageFilter.h>

#include <vector>

namespace itk
{
/** \class classifyKNNCore
 * \brief Labels every voxel with the majority class among the k prototypes nearest to its grey
 * level.
 *
 * The neighbour lists (output of voronoiFilter) give, for every grey level 0..g-1, k prototype
 * indices nearest first. A voxel value v is read as the level max(v, 0) truncated; levels past the
 * last one take the last level's list, which is their nearest-first order too. The vote counts the
 * k prototypes' class labels; the first label in list order that reaches the highest count wins.
 * With k = 0 every voxel is 0.
 *
 * The vote depends on the grey level alone, so it is taken once per level before the threaded
 * pass; each voxel is then a table look-up. Results do not depend on the number of work units.
 */
template<typename TInputImage, typename TOutputImage>
class ITK_TEMPLATE_EXPORT classifyKNNCore : public ImageToImageFilter<TInputImage, TOutputImage>
{
public:
  ITK_DISALLOW_COPY_AND_MOVE(classifyKNNCore);

  using Self = classifyKNNCore;
  using Superclass = ImageToImageFilter<TInputImage, TOutputImage>;
  using Pointer = SmartPointer<Self>;
  using ConstPointer = SmartPointer<const Self>;
  itkNewMacro(Self);
  itkTypeMacro(classifyKNNCore, ImageToImageFilter);
  using OutputImageRegionType = typename Superclass::OutputImageRegionType;
  using NeighborListImageType = Image<std::vector<int>, 1>;

  //! One prototype: its grey value and class label.
  struct NodeType
  {
    int Gris;
    int Etiqueta;
  };

  itkSetMacro(K, unsigned short);
  itkGetConstReferenceMacro(K, unsigned short);
  void
  SetPrototipos(const std::vector<NodeType> & prototipos)
  {
    m_Prototipos = prototipos;
    this->Modified();
  }
  const std::vector<NodeType> &
  GetPrototipos() const
  {
    return m_Prototipos;
  }
  void
  SetListasVecinos(NeighborListImageType * listas)
  {
    m_ListasVecinos = listas;
    this->Modified();
  }

protected:
  classifyKNNCore() = default;
  ~classifyKNNCore() override = default;
  void
  PrintSelf(std::ostream & os, Indent indent) const override;
  //! Checks the lists and prototypes and takes the vote of every grey level.
  void
  BeforeThreadedGenerateData() override;
  void
  DynamicThreadedGenerateData(const OutputImageRegionType & region) override;

private:
  unsigned short                          m_K{ 1 };
  std::vector<NodeType>                   m_Prototipos;
  typename NeighborListImageType::Pointer m_ListasVecinos;
  std::vector<float>                      m_EtiquetaNivel;
};

extern template class classifyKNNCore<Image<float, 3>, Image<float, 3>>;
} // namespace itk

#endif
