#ifndef itkgeodesicPath3D_h
#define itkgeodesicPath3D_h

#include "itkImageToImageFilter.h"
#include "itkLevelSetNode.h"
#include "itkVectorContainer.h"

#include <vector>

namespace itk
{
/** \class geodesicPath3D
 * \brief Back-traces one path per seed down a distance map until a voxel of value 0 or less.
 *
 * Metodo selects the walk: 1 steepest descent over the 26 neighbours; 2 one voxel along the quantised
 * direction of the map's negative gradient (central derivatives), carrying the quantisation error as
 * angles from step to step and from seed to seed; 3 a predictor-corrector and 4 a fourth-order
 * Runge-Kutta integration of the normalised negative recursive-Gaussian gradient (Sigma, physical
 * units) with a step of H voxels. Methods 2 to 4 fall back to the neighbour search where the computed
 * position has a negative map value or lies outside the map. Voxels of value -1 or less are never
 * entered. A zero gradient leaves the direction undefined and ends the path.
 *
 * For every seed, m_IndexPaths gets the voxels entered and (methods 2 to 4) m_PointPaths the world
 * points reached, the seed itself excluded. The output volume is 0 but for 2.0 at the seeds of methods
 * 2 to 4 and the seed node's value at every voxel entered. Method 1 raises when a step finds no lower
 * neighbour (a local minimum above 0); the paths of the seeds before it stay.
 *
 * Every read stays inside the map: gradient samples beyond it take the nearest voxel's gradient.
 */
template<typename TInputImage, typename TOutputImage>
class ITK_TEMPLATE_EXPORT geodesicPath3D : public ImageToImageFilter<TInputImage, TOutputImage>
{
public:
  ITK_DISALLOW_COPY_AND_MOVE(geodesicPath3D);

  using Self = geodesicPath3D;
  using Superclass = ImageToImageFilter<TInputImage, TOutputImage>;
  using Pointer = SmartPointer<Self>;
  using ConstPointer = SmartPointer<const Self>;
  itkNewMacro(Self);
  itkTypeMacro(geodesicPath3D, ImageToImageFilter);

  static constexpr unsigned int ImageDimension = TInputImage::ImageDimension;
  static_assert(ImageDimension == 3, "geodesicPath3D traces paths in volumes");
  using InputImageType = TInputImage;
  using OutputImageType = TOutputImage;
  using IndexType = typename TInputImage::IndexType;
  using RegionType = ImageRegion<3>;
  using SizeType = Size<3>;
  using SpacingType = Vector<double, 3>;
  using PointType = Point<double, 3>;
  using NodeType = LevelSetNode<float, 3>;
  using NodeContainer = VectorContainer<unsigned int, NodeType>;
  using IndexPathsType = std::vector<std::vector<Index<3>>>;
  using PointPathsType = std::vector<std::vector<Point<double, 3>>>;

  itkSetMacro(max_num_points, unsigned long);
  itkGetConstMacro(max_num_points, unsigned long);
  itkSetMacro(Verbose, bool);
  itkGetConstMacro(Verbose, bool);
  itkSetMacro(OutputRegion, RegionType);
  itkGetConstReferenceMacro(OutputRegion, RegionType);
  itkSetMacro(OutputSpacing, SpacingType);
  itkGetConstReferenceMacro(OutputSpacing, SpacingType);
  itkSetMacro(OutputOrigin, PointType);
  itkGetConstReferenceMacro(OutputOrigin, PointType);
  itkSetMacro(OverrideOutputInformation, bool);
  itkGetConstMacro(OverrideOutputInformation, bool);
  itkBooleanMacro(OverrideOutputInformation);
  itkSetMacro(H, float);
  itkGetConstMacro(H, float);
  itkSetMacro(Metodo, int);
  itkGetConstMacro(Metodo, int);
  itkSetMacro(MetodoPtoIntermedio, int);
  itkGetConstMacro(MetodoPtoIntermedio, int);
  itkSetMacro(Sigma, float);
  itkGetConstMacro(Sigma, float);

  /** Sets the output region to index 0 and this size, without marking the filter modified. */
  void
  SetOutputSize(const SizeType & size)
  {
    m_OutputRegion = RegionType(size);
  }
  SizeType
  GetOutputSize() const
  {
    return m_OutputRegion.GetSize();
  }

  /** The seeds (a node's value is written along its path); always marks the filter modified. */
  void
  SetSeedNodes(NodeContainer * nodes)
  {
    m_SeedNodes = nodes;
    this->Modified();
  }
  NodeContainer *
  GetSeedNodes() const
  {
    return m_SeedNodes;
  }

  /** Paths of the last run, one entry per processed seed in node order. */
  IndexPathsType m_IndexPaths;
  PointPathsType m_PointPaths;

  /** Turns the unit direction (dx, dy, dz) into one of the 26 neighbour moves of (x, y, z), carrying
   * the angular quantisation error: rA and rP come in, the new residuals go out. The move is +x for
   * dx > 0, -y for dy > 0 and +z for dz > 0. */
  static void
  GetNewCoordinates3D(int *   nx,
                      int *   ny,
                      int *   nz,
                      int     x,
                      int     y,
                      int     z,
                      float   dx,
                      float   dy,
                      float   dz,
                      float   rA,
                      float   rP,
                      float * rAOut,
                      float * rPOut);

protected:
  geodesicPath3D();
  ~geodesicPath3D() override = default;

  void
  PrintSelf(std::ostream & os, Indent indent) const override
  {
    this->ProcessObject::PrintSelf(os, indent);
  }
  void
  GenerateOutputInformation() override;
  void
  GenerateInputRequestedRegion() override;
  void
  EnlargeOutputRequestedRegion(DataObject * output) override;
  void
  GenerateData() override;

private:
  // The walks of the four methods, each over every seed (TTracer: the run's map, output and
  // gradient, private to the .hxx).
  template<typename TTracer>
  void
  TraceSteepestDescent(const TTracer & tracer);
  template<typename TTracer>
  void
  TraceQuantisedGradient(const TTracer & tracer);
  template<typename TTracer>
  void
  TraceIntegratedGradient(const TTracer & tracer);

  unsigned long                   m_max_num_points{ 30 };
  bool                            m_Verbose{ false };
  bool                            m_OverrideOutputInformation{ false };
  RegionType                      m_OutputRegion;
  SpacingType                     m_OutputSpacing;
  PointType                       m_OutputOrigin;
  float                           m_H{ 1.0f };
  float                           m_Sigma{ 3.0f };
  int                             m_Metodo{ 4 };
  int                             m_MetodoPtoIntermedio{ 1 };
  typename NodeContainer::Pointer m_SeedNodes;
};

extern template class geodesicPath3D<Image<float, 3>, Image<float, 3>>;
} // namespace itk

#endif
