#ifndef segmentation_voronoiFilter_h
#define segmentation_voronoiFilter_h

#include <itkImage.h>
#include <itkImageToImageFilter.h>

#include <vector>

namespace itk
{
/** \class voronoiFilter
 * \brief The k nearest prototypes of every grey level, by a wavefront along the grey axis.
 *
 * The input is a one-dimensional map from grey level to prototype index (the background value
 * where a level holds no prototype). The output holds, for every level, k prototype indices, the
 * nearest levels' prototypes first; equally near prototypes come in the order the wavefront
 * reaches them. Levels collect at most as many indices as the map holds prototypes; k must not
 * exceed that number (unfilled entries stay 0).
 *
 * Single-threaded: the wavefront is a sequential propagation over the whole axis.
 */
template<typename TInputImage>
class ITK_TEMPLATE_EXPORT voronoiFilter
    : public ImageToImageFilter<TInputImage, Image<std::vector<int>, TInputImage::ImageDimension>>
{
public:
  ITK_DISALLOW_COPY_AND_MOVE(voronoiFilter);

  static_assert(TInputImage::ImageDimension == 1, "the wavefront runs along one grey axis");
  using Self = voronoiFilter;
  using OutputImageType = Image<std::vector<int>, TInputImage::ImageDimension>;
  using Superclass = ImageToImageFilter<TInputImage, OutputImageType>;
  using Pointer = SmartPointer<Self>;
  using ConstPointer = SmartPointer<const Self>;
  itkNewMacro(Self);
  itkTypeMacro(voronoiFilter, ImageToImageFilter);

  itkSetMacro(BackgroundValue, int);
  itkGetConstReferenceMacro(BackgroundValue, int);
  itkSetMacro(K, unsigned short);
  itkGetConstReferenceMacro(K, unsigned short);

  //! A queued label at a grey position.
  struct NodeType
  {
    int Posicion;
    int Etiqueta;
  };

protected:
  voronoiFilter() = default;
  ~voronoiFilter() override = default;
  void
  PrintSelf(std::ostream & os, Indent indent) const override;
  void
  GenerateData() override;

private:
  // Working record of a grey level: the labels collected so far, in order, with the position of
  // the prototype each came from and its distance there; and the step in which the level last
  // received a label.
  struct Nivel
  {
    int                cuenta = 0;
    int                paso = -1;
    std::vector<int>   etiqueta;
    std::vector<int>   fuente;
    std::vector<float> distancia;

    // Puts label e, come from position f at distance d there, into slot i.
    void
    Pon(int i, int e, int f, float d)
    {
      etiqueta[i] = e;
      fuente[i] = f;
      distancia[i] = d;
    }
  };
  //! Offers label L, held in slot j of level E at position q, to the neighbouring level F at
  //! position r in step t: F takes it when it has room for a k-th label, lacks L and lies within
  //! reach; the level is then queued for the next step, among those its label reached at distance
  //! t + 1 (`alcanzados`) or among those it reached within t (`cercanos`).
  static void
  Propaga(Nivel &                 E,
          int                     j,
          int                     q,
          int                     L,
          Nivel &                 F,
          int                     r,
          int                     t,
          int                     k,
          std::vector<NodeType> & alcanzados,
          std::vector<NodeType> & cercanos);

  int            m_BackgroundValue{ 0 };
  unsigned short m_K{ 1 };
};

extern template class voronoiFilter<Image<int, 1>>;
} // namespace itk

#endif
