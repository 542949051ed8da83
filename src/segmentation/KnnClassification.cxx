#include "segmentation/SegmentationError.h"
#include "segmentation/SegmentationOperations.h"
#include "segmentation/classifyKNNCore.h"
#include "segmentation/voronoiFilter.h"

#include <itkMinimumMaximumImageFilter.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <set>

using ImageType = SegmentationOperations::ImageType;

namespace
{
const char * const Where = "KnnFilter";

bool
EnBlanco(const std::string & linea)
{
  return linea.find_first_not_of(" \t\r\n\f\v") == std::string::npos;
}
} // namespace

std::vector<SegmentationOperations::Prototype>
SegmentationOperations::ReadPrototypes(const std::string & fileName, unsigned int levels)
{
  if (fileName.empty())
    ThrowSegmentationError(Where, "No prototypes file has been chosen.");
  std::ifstream file(fileName);
  if (!file)
    ThrowSegmentationError(Where, "Cannot open the prototypes file \"" + fileName + "\".");
  std::vector<Prototype> prototypes;
  std::string            linea;
  int                    numero = 0;
  auto                   refuse = [&](const std::string & why) {
    ThrowSegmentationError(Where, "Prototypes file \"" + fileName + "\", line " + std::to_string(numero) + ": " + why);
  };
  while (std::getline(file, linea))
  {
    ++numero;
    // The file format allows 2047 characters a line; a longer line is not a prototype split in two.
    if (linea.size() > 2047)
      refuse("the line is longer than 2047 characters.");
    if (EnBlanco(linea))
      continue;
    float x, y, z, gris;
    int   etiqueta;
    if (std::sscanf(linea.c_str(), "%f %f %f %f %d", &x, &y, &z, &gris, &etiqueta) != 5)
      refuse("expected \"x y z grey label\" (four numbers and an integer).");
    const double nivel = std::trunc(static_cast<double>(gris));
    if (!(nivel >= 0 && nivel < levels))
      refuse("the grey value " + std::to_string(gris) + " lies outside 0.." + std::to_string(levels - 1) + ".");
    prototypes.push_back({ static_cast<int>(nivel), etiqueta });
  }
  if (prototypes.empty())
    ThrowSegmentationError(Where, "The prototypes file \"" + fileName + "\" holds no prototype.");
  // The vote counts labels 0..n for n prototypes.
  const int n = static_cast<int>(prototypes.size());
  for (std::size_t i = 0; i < prototypes.size(); ++i)
    if (prototypes[i].Label < 0 || prototypes[i].Label > n)
      ThrowSegmentationError(Where,
                             "Prototypes file \"" + fileName + "\": prototype " + std::to_string(i + 1) +
                               " has the class label " + std::to_string(prototypes[i].Label) + ", outside 0.." +
                               std::to_string(n) + ".");
  return prototypes;
}

ImageType::Pointer
SegmentationOperations::KnnFilter(const ImageType *   input,
                                  const std::string & prototypesFile,
                                  unsigned int        k,
                                  unsigned int        threads)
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
  calculator->SetNumberOfWorkUnits(threads > 0 ? threads : 1);
  calculator->SetInput(input);
  calculator->Update();
  const double maximo = calculator->GetMaximum();
  if (!(maximo < MaximumGreyLevels - 1.0))
    ThrowSegmentationError(Where,
                           "The volume's largest value (" + std::to_string(maximo) + ") is beyond the " +
                             std::to_string(MaximumGreyLevels) + " grey levels the classification maps.");
  const unsigned int g = std::max(static_cast<unsigned int>(std::floor(std::max(maximo, 0.0))) + 1, 256u);
  std::cout << "inputRegion del Test = [" << g << "]" << std::endl;

  const std::vector<Prototype> prototypes = ReadPrototypes(prototypesFile, g);
  std::set<int>                distintos;
  for (const Prototype & p : prototypes)
    distintos.insert(p.Grey);
  if (k > 65535 || k > distintos.size())
    ThrowSegmentationError(Where,
                           "k is " + std::to_string(k) + " but the prototypes file holds " +
                             std::to_string(distintos.size()) + " prototypes of distinct grey values.");

  // Grey level -> prototype index; a later prototype of the same grey value replaces an earlier one.
  using MapType = itk::Image<int, 1>;
  auto              mapa = MapType::New();
  MapType::SizeType size = { { g } };
  mapa->SetRegions(size);
  mapa->Allocate();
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
  for (const Prototype & p : prototypes)
    nodos.push_back({ p.Grey, p.Label });
  classifier->SetPrototipos(nodos);
  classifier->SetK(static_cast<unsigned short>(k));
  classifier->Update();
  ImageType::Pointer output = classifier->GetOutput();
  output->DisconnectPipeline();
  std::cout << "KNN Done" << std::endl;
  return output;
}
