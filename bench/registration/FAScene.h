// The scene of the FA registration benchmarks: a 128 x 128 x 60 synthetic atlas, a copy of it warped
// by up to 6 mm as the subject, and the FA maps of both.
#ifndef FAScene_h
#define FAScene_h

#include "../../tests/registration/RegistrationFixtures.h"

#include "dti/itkComputeDTIScalars.h"

namespace regbench
{
using FAImage = itk::Image<float, 3>;

inline FAImage::Pointer
FA(const kelvix::registration::TensorImageType * tensors)
{
  auto fa = itk::ComputeDTIScalars<kelvix::registration::TensorImageType, FAImage>::New();
  fa->SetInput(tensors);
  fa->Update();
  FAImage::Pointer out = fa->GetOutput();
  out->DisconnectPipeline();
  return out;
}

struct FAScene
{
  kelvix::registration::Atlas atlas, subject;
  FAImage::Pointer            fixedFA, movingFA; // the subject's and the atlas's
};

inline FAScene
MakeFAScene()
{
  itk::Vector<double, 3> spacing;
  spacing[0] = spacing[1] = 1.8;
  spacing[2] = 2.5;
  FAScene scene;
  scene.atlas = kelvix::registration::MakeSyntheticAtlas(itk::Size<3>{ { 128, 128, 60 } }, spacing);
  scene.subject = regtest::WarpAtlas(scene.atlas, regtest::SmoothWarp{ { 230.4, 230.4, 150 }, 6.0 });
  scene.fixedFA = FA(scene.subject.tensors);
  scene.movingFA = FA(scene.atlas.tensors);
  return scene;
}
} // namespace regbench

#endif
