// The whole-volume tractography run and the selections of its fibres by the regions of the overlay.
#ifndef WholeVolumeTractography_h
#define WholeVolumeTractography_h

#include "tractography/FiberBundle.h"
#include "tractography/itkTractography.h"

#include <vtkSmartPointer.h>

#include <memory>
#include <string>
#include <vector>

class vtkPolyData;

namespace kelvix
{
/** The result of one whole-volume run: the fibres and, per voxel, the identifiers of the fibres
 * crossing it. It belongs to the tensor volume it was computed on; seeded runs never touch it. */
class WholeVolumeTractography
{
public:
  using FilterType = itk::Tractography<TensorImageType, FiberIdImageType>;

  /** Tracks the whole volume ("Doing tractography all" ... "Brute force tractography has been
   * done" on standard output). Throws when there is no tensor volume or the run fails, also when its
   * fibres would hold more than the memory budget (parameters.MemoryBudget, or the machine's). */
  static std::shared_ptr<const WholeVolumeTractography>
  Compute(const TensorImageType * tensors, const TractographyParameters & parameters);

  /** The connection mode: one fibre from every voxel that `seeds` marks (any value but 0) and whose
   * FA reaches the threshold, crossed by an earlier fibre or not ("Doing tractography with
   * connection" ... on standard output). The result serves the region selections as a whole-volume
   * run does, but never stands for one (IsConnection()). Throws on no tensor volume, no seeds image,
   * seeds of another size, no marked voxel, or a failed run (the memory budget as in Compute). */
  static std::shared_ptr<const WholeVolumeTractography>
  ComputeWithConnection(const TensorImageType *        tensors,
                        const LabelImageType *         seeds,
                        const TractographyParameters & parameters);

  /** True for a run seeded from a seeds image (ComputeWithConnection). */
  bool
  IsConnection() const
  {
    return m_Filter->GetConnection();
  }

  /** True when this result was computed on `tensors` and the volume has not been modified since. */
  bool
  BelongsTo(const TensorImageType * tensors) const;

  const TensorImageType *
  GetTensorVolume() const
  {
    return m_Tensors;
  }
  const FiberList &
  GetFibers() const
  {
    return m_Filter->GetFibers();
  }
  const FiberIdImageType *
  GetFiberIds() const
  {
    return m_Filter->GetOutput();
  }
  const FilterType *
  GetFilter() const
  {
    return m_Filter;
  }
  const TractographyParameters &
  GetParameters() const
  {
    return m_Parameters;
  }

private:
  WholeVolumeTractography() = default;

  TensorImageType::ConstPointer m_Tensors;
  itk::ModifiedTimeType         m_TensorsTime{ 0 };
  FilterType::Pointer           m_Filter;
  TractographyParameters        m_Parameters;
};

/** A bundle selected from a whole-volume result. */
struct FiberSelection
{
  vtkSmartPointer<vtkPolyData> Bundle;
  unsigned int                 NumberOfFibers = 0; // polylines of the bundle
  // SelectFiberTracts: total length / number of polylines, single precision (NaN for none).
  float MeanLength = 0.0f;
  // SelectFiberTracts: the bundle takes the fixed colour of this label (the last seed's label).
  bool          HasColorLabel = false;
  unsigned char ColorLabel = 0;
};

/** Every fibre recorded at a voxel of `label` (any labelled voxel when label < 0), once per such
 * voxel, seeds in reverse raster order. When `fiberVisitImage` is given, the voxels of the bundle's
 * points are marked with label's low 8 bits (255 for -1). Throws on no tensor volume, a result of
 * another volume, an overlay of another size, or no labelled voxel. */
FiberSelection
SelectFiberTracts(const WholeVolumeTractography & result,
                  const TensorImageType *         tensors,
                  const LabelImageType *          overlay,
                  int                             label,
                  int                             colorType,
                  LabelImageType *                fiberVisitImage = nullptr);

/** "longitudFibras%d.txt" formatted with label - 1. */
std::string
FiberLengthFileName(int label);

/** Writes the length file of a SelectFiberTracts(label) into `folder` (empty: the working folder),
 * replacing it: "tracto: <label - 1> tamano :<mean>". Throws when the file cannot be written. */
void
WriteFiberLengthFile(int label, float meanLength, const std::string & folder = std::string());

/** The fibres crossing a voxel of roi1 and a voxel of roi2 and no voxel of an excluded label,
 * without those of 1.4 x their mean length or more. Throws as SelectFiberTracts. */
FiberSelection
SelectFiberTractsConnection(const WholeVolumeTractography & result,
                            const TensorImageType *         tensors,
                            const LabelImageType *          overlay,
                            int                             roi1,
                            int                             roi2,
                            const std::vector<int> &        excluded,
                            int                             colorType);

/** The fixed selection rule of atlas tract 1 to 31 ("Auto Select"). */
struct AutoTractRule
{
  bool             Connection = false; // false: SelectFiberTracts(Roi1)
  int              Roi1 = 0;
  int              Roi2 = 0;
  std::vector<int> Excluded;
};
AutoTractRule
GetAutoTractRule(int tract);
} // namespace kelvix

#endif
