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

// "the fixed volume "T1" ("Input 1")"
std::string
Described(const char * role, const std::string & name, const char * input)
{
  std::string text = std::string("the ") + role + " volume ";
  if (!name.empty())
  {
    text += "\"" + name + "\" ";
  }
  return text + "(\"" + input + "\")";
}

// A volume without voxels (none in its region, or none allocated) has nothing to register; left to
// the grid check it would be taken for a volume of another size, to be resampled.
void
CheckNotEmpty(const itk::RegFloatImageType & fixed,
              const itk::RegFloatImageType & moving,
              const DemonsVolumeNames &      names)
{
  const auto empty = [](const itk::RegFloatImageType & image) {
    return image.GetLargestPossibleRegion().GetNumberOfPixels() == 0 || image.GetBufferPointer() == nullptr;
  };
  const std::string fixedNamed = Described("fixed", names.fixed, "Input 1");
  const std::string movingNamed = Described("moving", names.moving, "Input 2");
  if (empty(fixed) && empty(moving))
  {
    Refuse(fixedNamed + " and " + movingNamed + " are empty (they hold no voxels): there is nothing to register");
  }
  if (empty(fixed) || empty(moving))
  {
    Refuse((empty(fixed) ? fixedNamed : movingNamed) + " is empty (it holds no voxels): there is nothing to register");
  }
}

template<typename TVector>
std::string
Joined(const TVector & v, const char * separator)
{
  std::ostringstream text;
  for (unsigned int i = 0; i < 3; ++i)
  {
    text << (i ? separator : "") << v[i];
  }
  return text.str();
}

// The demons step and its statistics compare the two volumes voxel by voxel, so both must lie on
// one grid. The toolkit finds out deep in the pipeline and says only "Inputs do not occupy the same
// physical space!" or that the requested regions differ; this names the two volumes and every
// property in which they differ, with the toolkit's own tolerances (a millionth of the first spacing
// for positions and spacings, a millionth for the axes).
void
CheckSameGrid(const itk::RegFloatImageType & fixed,
              const itk::RegFloatImageType & moving,
              const DemonsVolumeNames &      names)
{
  const auto   sizeF = fixed.GetLargestPossibleRegion().GetSize();
  const auto   sizeM = moving.GetLargestPossibleRegion().GetSize();
  const double tolerance = 1e-6 * std::abs(fixed.GetSpacing()[0]);
  bool         spacing = false, origin = false, axes = false;
  for (unsigned int i = 0; i < 3; ++i)
  {
    spacing = spacing || std::abs(fixed.GetSpacing()[i] - moving.GetSpacing()[i]) > tolerance;
    origin = origin || std::abs(fixed.GetOrigin()[i] - moving.GetOrigin()[i]) > tolerance;
    for (unsigned int j = 0; j < 3; ++j)
    {
      axes = axes || std::abs(fixed.GetDirection()[i][j] - moving.GetDirection()[i][j]) > 1e-6;
    }
  }
  std::ostringstream differences;
  const auto         add = [&differences](const std::string & what) {
    differences << (differences.tellp() > 0 ? "; " : "") << what;
  };
  if (sizeF != sizeM)
  {
    add("sizes " + Joined(sizeF, " x ") + " and " + Joined(sizeM, " x ") + " voxels");
  }
  if (spacing)
  {
    add("voxel spacings " + Joined(fixed.GetSpacing(), " x ") + " and " + Joined(moving.GetSpacing(), " x "));
  }
  if (origin)
  {
    add("origins (" + Joined(fixed.GetOrigin(), ", ") + ") and (" + Joined(moving.GetOrigin(), ", ") + ")");
  }
  if (axes)
  {
    add("axis directions");
  }
  if (differences.tellp() > 0)
  {
    Refuse(Described("fixed", names.fixed, "Input 1") + " and " + Described("moving", names.moving, "Input 2") +
           " must lie on the same voxel grid (same size, spacing, origin and axes), but they differ: " +
           differences.str() + "; resample one volume onto the other first");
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
RegisterMLD(const itk::RegFloatImageType * fixed,
            const itk::RegFloatImageType * moving,
            const DemonsParameters &       p,
            const DemonsVolumeNames &      names)
{
  if (!fixed || !moving)
  {
    Refuse("select the fixed volume (\"Input 1\") and the moving volume (\"Input 2\")");
  }
  ValidateDemonsParameters(p);
  CheckNotEmpty(*fixed, *moving, names);
  CheckSameGrid(*fixed, *moving, names);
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
