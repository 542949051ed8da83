/*
 * Labels each voxel of a float volume by a k-nearest-neighbour vote among prototypes keyed by grey
 * value. A threaded min/max pass gives the volume's maximum, which sizes the grey axis. The
 * prototypes are read for that axis by the given reader, or by the default one when none is given,
 * and k is checked against their distinct grey values. A one-dimensional image maps each grey
 * level to a prototype index and goes through voronoiFilter with k. The classifier then takes its
 * output as neighbour lists, together with the prototypes and k, and runs over the volume on the
 * worker threads.
 */
#include "formats/PrototypesFile.h"
#include "segmentation/SegmentationError.h"
#include "segmentation/SegmentationOperations.h"
#include "segmentation/classifyKNNCore.h"
#include "segmentation/voronoiFilter.h"

#include <itkMinimumMaximumImageFilter.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <string>
#include <vector>

using ImageType = SegmentationOperations::ImageType;

namespace
{
const char * const Where = "KnnFilter";
} // namespace

ImageType::Pointer
SegmentationOperations::KnnFilter(const ImageType *        input,
                                  const std::string &      prototypesFile,
                                  unsigned int             k,
                                  unsigned int             threads,
                                  const PrototypesReader & readPrototypes)
{
  std::cout << "Haciendo kNN " << std::endl;
  if (!input || input->GetLargestPossibleRegion().GetNumberOfPixels() == 0)
    ThrowSegmentationError(Where, "There is no input volume.");
  if (prototypesFile.empty())
    ThrowSegmentationError(Where, "No prototypes file has been chosen.");

  // Grey axis: every level up to the volume's maximum, at least 256.
  // The maximum on the worker threads: one pass over the volume, as long as the vote itself.
  using MaximumType = itk::MinimumMaximumImageFilter<ImageType>;
  auto calculator = MaximumType::New();
  // A thread count of 0 runs on one work unit.
  calculator->SetNumberOfWorkUnits(threads > 0 ? threads : 1);
  calculator->SetInput(input);
  calculator->Update();
  const double maximo = calculator->GetMaximum();
  // Also refuses a NaN maximum, since the comparison is then false.
  if (!(maximo < MaximumGreyLevels - 1.0))
    ThrowSegmentationError(Where,
                           "The volume's largest value (" + std::to_string(maximo) + ") is beyond the " +
                             std::to_string(MaximumGreyLevels) + " grey levels the classification maps.");
  // Examples: a maximum of 1023.7 gives 1024 levels, a maximum of 100 gives 101 raised to 256, and
  // a negative maximum counts as 0, giving 256.
  const unsigned int g = std::max(static_cast<unsigned int>(std::floor(std::max(maximo, 0.0))) + 1, 256u);
  std::cout << "inputRegion del Test = [" << g << "]" << std::endl;

  const std::vector<Prototype> prototypes =
    readPrototypes ? readPrototypes(prototypesFile, g) : kelvix::ReadPrototypes(prototypesFile, g);
  std::vector<char> tomado(g, 0);
  std::size_t       distintos = 0;
  for (const Prototype & p : prototypes)
    if (!tomado[static_cast<std::size_t>(p.Grey)])
    {
      tomado[static_cast<std::size_t>(p.Grey)] = 1;
      ++distintos;
    }
  // k is at most 65535 because it is narrowed to unsigned short below, and no larger than the
  // number of distinct grey values, so each vote can find k of them.
  if (k > 65535 || k > distintos)
    ThrowSegmentationError(Where,
                           "k is " + std::to_string(k) + " but the prototypes file holds " + std::to_string(distintos) +
                             " prototypes of distinct grey values.");

  // Grey level -> prototype index; a later prototype of the same grey value replaces an earlier one.
  using MapType = itk::Image<int, 1>;
  auto              mapa = MapType::New();
  MapType::SizeType size = { { g } };
  mapa->SetRegions(size);
  mapa->Allocate();
  // -1 marks grey levels without a prototype; it is also the background value the Voronoi filter
  // is given.
  mapa->FillBuffer(-1);
  int * m = mapa->GetBufferPointer();
  for (std::size_t i = 0; i < prototypes.size(); ++i)
    m[prototypes[i].Grey] = static_cast<int>(i);

  using VoronoiType = itk::voronoiFilter<MapType>;
  auto voronoi = VoronoiType::New();
  voronoi->SetBackgroundValue(-1);
  voronoi->SetInput(mapa);
  voronoi->SetK(static_cast<unsigned short>(k));
  voronoi->Update();

  using ClassifierType = itk::classifyKNNCore<ImageType, ImageType>;
  auto classifier = ClassifierType::New();
  classifier->SetNumberOfWorkUnits(threads > 0 ? threads : 1);
  classifier->SetListasVecinos(voronoi->GetOutput());
  classifier->SetInput(input);
  std::vector<ClassifierType::NodeType> nodos;
  nodos.reserve(prototypes.size());
  // Nodes keep the prototypes' order, so the indices stored in the map name the right node.
  for (const Prototype & p : prototypes)
    nodos.push_back({ p.Grey, p.Label });
  classifier->SetPrototipos(nodos);
  classifier->SetK(static_cast<unsigned short>(k));
  classifier->Update();
  ImageType::Pointer output = classifier->GetOutput();
  // Detached so that the returned image outlives the classifier and its pipeline.
  output->DisconnectPipeline();
  std::cout << "KNN Done" << std::endl;
  return output;
}
