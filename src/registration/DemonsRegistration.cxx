#include "registration/DemonsRegistration.h"

#include "registration/itkMLD.h"

#include "itkMultiThreaderBase.h"

#include <cmath>
#include <sstream>

namespace kelvix
{
namespace registration
{
namespace
{
[[noreturn]] void
Refuse(const std::string & message)
{
  throw itk::ExceptionObject(__FILE__, __LINE__, "Demons: " + message, "kelvix::registration::RegisterMLD");
}

std::string
Quoted(const char * label, double value)
{
  std::ostringstream text;
  text << "\"" << label << "\" (" << value << ")";
  return text.str();
}

// A whole-number entry: a finite number from 0 to `maximum`.
void
CheckCount(const char * label, double value, double maximum)
{
  if (!std::isfinite(value) || value < 0.0)
  {
    Refuse(Quoted(label, value) + " must be a number of at least 0");
  }
  if (value > maximum)
  {
    std::ostringstream text;
    text << " must be at most " << maximum;
    Refuse(Quoted(label, value) + text.str());
  }
}

// The local correlation sums the volume over every neighbourhood: one NaN or infinite voxel turns
// the force, and through the smoothing every vector of the field, into NaN (or, in the fixed volume,
// its statistics into NaN and the force into zero everywhere). Such a volume is refused whole.
void
CheckFinite(const itk::RegFloatImageType & image, const char * which)
{
  const std::size_t n = image.GetBufferedRegion().GetNumberOfPixels();
  const float *     voxels = image.GetBufferPointer();
  std::size_t       bad = 0;
  for (std::size_t i = 0; i < n; ++i)
  {
    bad += !std::isfinite(voxels[i]);
  }
  if (bad > 0)
  {
    std::ostringstream text;
    text << "the " << which << " holds " << bad << (bad == 1 ? " voxel that is" : " voxels that are")
         << " not a finite number (NaN or infinite); the registration needs finite values everywhere";
    Refuse(text.str());
  }
}

void
CheckPositive(const char * label, double value)
{
  if (!std::isfinite(value) || !(value > 0.0))
  {
    Refuse(Quoted(label, value) + " must be a positive number");
  }
}
} // namespace


void
ValidateDemonsParameters(const DemonsParameters & p)
{
  CheckCount("Number of levels", p.levels, 100);
  CheckCount("Iterations", p.iterations, 100);
  CheckPositive("Sigma Stats", p.sigmaStats);
  CheckPositive("Sigma Gradient", p.sigmaGradient);
  CheckCount("Sigma Elastic", p.sigmaElastic, 100);
  CheckCount("Sigma Fluid", p.sigmaFluid, 100);
  CheckCount("Threads", p.threads, ITK_MAX_THREADS);
}


DemonsResult
RegisterMLD(const itk::RegFloatImageType * fixed, const itk::RegFloatImageType * moving, const DemonsParameters & p)
{
  if (!fixed || !moving)
  {
    Refuse("select the fixed volume (\"Input 1\") and the moving volume (\"Input 2\")");
  }
  ValidateDemonsParameters(p);
  CheckFinite(*fixed, "fixed volume (\"Input 1\")");
  CheckFinite(*moving, "moving volume (\"Input 2\")");

  using MLDType = itk::MLD<itk::RegFloatImageType, itk::RegFloatImageType>;
  auto       mld = MLDType::New();
  const auto threads = static_cast<unsigned int>(p.threads);
  if (threads > 0)
  {
    mld->SetNumberOfWorkUnits(threads);
  }
  mld->SetFixedImage(fixed);
  mld->SetMovingImage(moving);
  // Fewer than one level would leave no field for the final warp.
  mld->SetNLevels(std::max(1u, static_cast<unsigned int>(p.levels)));
  mld->SetSteps(static_cast<unsigned int>(p.iterations));
  mld->m_Elastic = p.elastic;
  mld->m_Fluid = p.fluid;
  MLDType::SizeType elastic, fluid;
  elastic.Fill(static_cast<itk::SizeValueType>(p.sigmaElastic));
  fluid.Fill(static_cast<itk::SizeValueType>(p.sigmaFluid));
  mld->SetSigmaElastic(elastic);
  mld->SetSigmaFluid(fluid);
  mld->SetSigmaStats(p.sigmaStats);
  mld->SetSigmaGradient(p.sigmaGradient);
  mld->Start();

  DemonsResult result;
  result.output = mld->GetOutput();
  result.field = mld->GetField();
  result.levels = mld->GetNLevels();
  if (!result.output || !result.field)
  {
    Refuse("the registration produced no result");
  }
  return result;
}
} // namespace registration
} // namespace kelvix
