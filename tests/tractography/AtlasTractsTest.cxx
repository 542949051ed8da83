// The automatic tracts on the synthetic atlas: labels registered onto a subject made from the atlas by
// a known warp, tracts selected from them, registrations kept per volume, and the failures of the
// atlas folder, the label files and the regions.
#include "tractography/AtlasTracts.h"

#include "../registration/RegistrationFixtures.h"
#include "../testing/LabelFiles.h"
#include "../testing/TestSupport.h"

#include "formats/itkKelvixImageFileReader.h"
#include "formats/itkKelvixImageIOFactory.h"
#include "workspace/ImageFiles.h"

#include "itkImageFileWriter.h"

#include <vtkCellArray.h>
#include <vtkPolyData.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

using kelvix::AtlasTracts;
using kelvix::AtlasTractsError;
using kelvix::AutoTractOptions;
using kelvix::AutoTractsResult;
using kelvix::LabelImageType;
using kelvix::TensorImageType;
using kelvix::WholeVolumeTractography;
namespace fs = std::filesystem;

namespace
{
// Lets each test write `ScratchDir scratch;` with no argument: the folder is made under the
// temporary folder with the prefix kelvix-atlas-tracts and removed with its contents when the test
// ends. `scratch / "name"` gives the path of a file in it.
struct ScratchDir : kelvixtest::ScratchDir
{
  ScratchDir()
      : kelvixtest::ScratchDir("kelvix-atlas-tracts")
  {}
};

// KELVIX_APPDATA_DIR for one scope (null: unset), restored afterwards.
struct AtlasFolderVariable : kelvixtest::EnvironmentVariable
{
  // Tests pass a folder with a final separator, nullptr to unset the variable, or "". The previous
  // value comes back when the object goes out of scope, even when an assertion ends the test
  // early.
  explicit AtlasFolderVariable(const char * value)
      : EnvironmentVariable("KELVIX_APPDATA_DIR", value)
  {}
};

// A brain of about 230 x 230 x 150 mm whatever the grid.
kelvix::registration::Atlas
Atlas(unsigned int nx, unsigned int ny, unsigned int nz)
{
  // The spacing is the extent divided by the voxel count, so every grid spans the same brain. For
  // example, 96 x 96 x 48 gives 230 / 96 ≈ 2.40 mm in x and y and 150 / 48 = 3.125 mm in z. This
  // is why a 6 mm warp is about 2.5 voxels in the first test.
  itk::Vector<double, 3> spacing;
  spacing[0] = 230.0 / nx;
  spacing[1] = 230.0 / ny;
  spacing[2] = 150.0 / nz;
  return kelvix::registration::MakeSyntheticAtlas(itk::Size<3>{ { nx, ny, nz } }, spacing);
}

// Gives a new image with the same geometry and its own copy of the pixels. A copied tensor volume
// is a different object from the atlas's, so the session sees it as another volume and has to
// register onto it. The copy assumes the buffered region is the whole image.
template<typename TImage>
typename TImage::Pointer
Copy(const TImage * image)
{
  auto copy = TImage::New();
  copy->CopyInformation(image);
  copy->SetRegions(image->GetLargestPossibleRegion());
  copy->Allocate();
  std::copy_n(image->GetBufferPointer(), image->GetBufferedRegion().GetNumberOfPixels(), copy->GetBufferPointer());
  return copy;
}

template<typename TImage>
void
Write(const TImage * image, const std::string & path)
{
  // Called before every write and read in this file, so the built-in factories are in place
  // whichever helper runs first.
  itk::KelvixImageIOFactory::RegisterBuiltInFactories();
  auto writer = itk::ImageFileWriter<TImage>::New();
  writer->SetInput(image);
  writer->SetFileName(path);
  writer->Update();
}

// Reads labels back through the workstation's own reader, as the ROIs_deform.mhd check does.
LabelImageType::Pointer
ReadLabels(const std::string & path)
{
  itk::KelvixImageIOFactory::RegisterBuiltInFactories();
  auto reader = itk::KelvixImageFileReader<LabelImageType>::New();
  reader->SetFileName(path);
  reader->Update();
  return reader->GetOutput();
}

// True when a voxel of `label` lies within `reach` voxels (per axis) of a point of the fibre.
bool
Crosses(vtkPolyData *          bundle,
        vtkIdType              n,
        const vtkIdType *      ids,
        const LabelImageType * labels,
        unsigned int           label,
        int                    reach)
{
  // The label image's geometry maps a fibre point, in physical coordinates, to a voxel index and
  // to a buffer offset.
  const auto geometry = kelvix::VolumeGeometry::Of(labels);
  for (vtkIdType j = 0; j < n; ++j)
  {
    double p[3];
    bundle->GetPoint(ids[j], p);
    // The cube of side 2 * reach + 1 around this voxel is searched. With reach 0 only the voxel
    // itself is checked; with reach 1 all 27 voxels around it are.
    const itk::Index<3> v = geometry.VoxelOf(p);
    for (int dz = -reach; dz <= reach; ++dz)
      for (int dy = -reach; dy <= reach; ++dy)
        for (int dx = -reach; dx <= reach; ++dx)
        {
          const itk::Index<3> w = { { v[0] + dx, v[1] + dy, v[2] + dz } };
          // IsInside skips neighbours past the edge of the volume before Offset turns the index
          // into a position in the buffer.
          if (geometry.IsInside(w) && labels->GetBufferPointer()[geometry.Offset(w)] == label)
          {
            return true;
          }
        }
  }
  return false;
}

// Share of the bundle's fibres that cross every one of `regions` of `labels`.
double
ShareCrossing(vtkPolyData *                     bundle,
              const LabelImageType *            labels,
              const std::vector<unsigned int> & regions,
              int                               reach = 0)
{
  // GetNextCell sets n and ids to each polyline's point count and point ids. The loop ends when no
  // cell is left.
  vtkIdType         crossing = 0, fibres = 0, n = 0;
  const vtkIdType * ids = nullptr;
  auto              lines = bundle->GetLines();
  for (lines->InitTraversal(); lines->GetNextCell(n, ids);)
  {
    ++fibres;
    bool all = true;
    for (const unsigned int region : regions)
    {
      // Once one region is missed, the `&&` skips the search for the remaining regions of that
      // fibre.
      all = all && Crosses(bundle, n, ids, labels, region, reach);
    }
    // The bool adds 0 or 1, so `crossing` counts the fibres that reach every region.
    crossing += all;
  }
  // A bundle without lines gives 0 instead of dividing by zero. For example, 9 fibres crossing out
  // of 10 gives 0.9.
  return fibres > 0 ? double(crossing) / double(fibres) : 0.0;
}

AutoTractOptions
Options(const std::string & folder)
{
  // Only the folder is set and every other option keeps its default. Length files and
  // ROIs_deform.mhd are written into this folder.
  AutoTractOptions options;
  options.Folder = folder;
  return options;
}
} // namespace

TEST(AtlasTracts, NormalizeThenDoTractGivesBundlesThroughEachCheckedTractsRegion)
{
  // The atlas is written into scratch/atlas. The variable names that folder with its final
  // separator, because the failure test shows that without it the atlas file name is joined
  // straight onto the folder name.
  ScratchDir scratch;
  const auto atlas = Atlas(96, 96, 48);
  kelvix::registration::WriteAtlas(atlas, scratch / "atlas");
  AtlasFolderVariable folder((scratch / "atlas/").c_str());
  // The subject: the atlas seen through up to 6 mm (2.5 voxels) of smooth warp, with its true labels.
  const auto subject = regtest::WarpAtlas(atlas, regtest::SmoothWarp{ { 230, 230, 150 }, 6.0 });

  // Registering first means the later "Do Tract" call finds labels already bound to this volume.
  AtlasTracts session;
  session.RegisterSeedsToData(subject.tensors);
  ASSERT_TRUE(session.HasROIsFor(subject.tensors));
  EXPECT_TRUE(session.IsRegistered());
  // The expected count is 3 x 35 x 35 x 35 = 128625 parameters.
  EXPECT_EQ(session.GetRegistrationParameters().Size(), 3u * 35 * 35 * 35);
  // The registered labels are resampled onto the subject's grid, not the atlas's.
  EXPECT_EQ(session.GetROIImage()->GetLargestPossibleRegion(), subject.tensors->GetLargestPossibleRegion());

  std::shared_ptr<const WholeVolumeTractography> wholeVolume;
  LabelImageType::Pointer                        visit;
  // These are tract indices from 0. Each bundle's label is its index + 1 (1, 3, 9, 14, 15, 29), as
  // the loop below checks.
  const std::vector<unsigned int>                tracts = { 0, 2, 8, 13, 14, 28 };
  // The share of the tracts selected, reported as it goes: 0 once the whole volume is tracked, then
  // after each tract.
  std::vector<float> progress;
  AutoTractOptions   reporting = Options(scratch.path);
  // Every report has to come after the whole-volume run has filled `wholeVolume`, which the
  // callback checks at each call.
  reporting.Progress = [&](float share) {
    EXPECT_TRUE(wholeVolume) << "reported before the whole-volume run";
    progress.push_back(share);
  };
  const AutoTractsResult result =
    session.CreateAutomaticFiberTract(subject.tensors, tracts, reporting, wholeVolume, visit);
  EXPECT_FALSE(result.Registered) << "\"Normalize\" registered this volume already";
  EXPECT_TRUE(result.Tracked);
  // With 6 tracts there are 7 reports: 0, 1/6, 2/6, …, 6/6 = 1.
  ASSERT_EQ(progress.size(), tracts.size() + 1);
  for (std::size_t k = 0; k < progress.size(); ++k)
    EXPECT_FLOAT_EQ(progress[k], float(k) / float(tracts.size()));
  ASSERT_TRUE(wholeVolume);
  EXPECT_TRUE(wholeVolume->BelongsTo(subject.tensors));
  ASSERT_TRUE(result.Problems.empty()) << result.Problems[0].Message;
  ASSERT_EQ(result.Bundles.size(), tracts.size());
  double meanShare = 0;
  for (std::size_t i = 0; i < tracts.size(); ++i)
  {
    const unsigned int label = tracts[i] + 1;
    SCOPED_TRACE(label);
    const auto & bundle = result.Bundles[i];
    EXPECT_EQ(bundle.Label, int(label));
    ASSERT_GT(bundle.Selection.NumberOfFibers, 0u);
    EXPECT_TRUE(bundle.Selection.HasColorLabel);
    EXPECT_EQ(bundle.Selection.ColorLabel, label);
    // Against the labels the known warp put on the subject, not the registered ones the selection used.
    const double share = ShareCrossing(bundle.Selection.Bundle, subject.labels, { label });
    std::cout << "tract " << label << ": " << bundle.Selection.NumberOfFibers << " fibres, " << share
              << " crossing the true region" << std::endl;
    EXPECT_GE(share, 0.9);
    // Each of the 6 shares adds a sixth of itself, so meanShare ends as their mean.
    meanShare += share / tracts.size();
    // An rfind from position 0 is a prefix test. The length file of label L has to begin with
    // "tracto: L-1 tamano :"; for label 15 that is "tracto: 14 tamano :".
    EXPECT_EQ(kelvixtest::ReadFile(scratch / kelvix::FiberLengthFileName(int(label)))
                .rfind("tracto: " + std::to_string(label - 1) + " tamano :", 0),
              0u);
  }
  // The atlas labels as they stand (no registration) give about 0.83 here.
  EXPECT_GE(meanShare, 0.95);
  // The visit image shares the subject's grid. Each selected tract marks its voxels with its
  // label, so each label 1, 3, … 29 must appear at least once.
  ASSERT_TRUE(visit);
  EXPECT_EQ(visit->GetLargestPossibleRegion(), subject.tensors->GetLargestPossibleRegion());
  const auto end = visit->GetBufferPointer() + visit->GetBufferedRegion().GetNumberOfPixels();
  for (const unsigned int t : tracts)
  {
    EXPECT_NE(std::find(visit->GetBufferPointer(), end, t + 1), end) << "no voxel marked " << t + 1;
  }

  // Again on the same volume: neither the registration nor the whole-volume run is repeated; with
  // another FA threshold the volume is tracked again.
  auto again = session.CreateAutomaticFiberTract(subject.tensors, { 0 }, Options(scratch.path), wholeVolume, visit);
  EXPECT_FALSE(again.Registered);
  EXPECT_FALSE(again.Tracked);
  AutoTractOptions stricter = Options(scratch.path);
  stricter.Tracking.FaThreshold = 0.2f;
  again = session.CreateAutomaticFiberTract(subject.tensors, { 0 }, stricter, wholeVolume, visit);
  EXPECT_FALSE(again.Registered);
  EXPECT_TRUE(again.Tracked);

  // Another volume gets its own registration; so does the first one once it has changed.
  const auto other = regtest::WarpAtlas(atlas, regtest::SmoothWarp{ { 230, 230, 150 }, -4.0 });
  // The pointer is kept so the test can show that registering onto another volume replaces the
  // label image instead of editing it in place.
  const auto first = session.GetROIImage();
  again = session.CreateAutomaticFiberTract(other.tensors, { 14 }, Options(scratch.path), wholeVolume, visit);
  EXPECT_TRUE(again.Registered);
  EXPECT_TRUE(again.Tracked);
  EXPECT_TRUE(session.HasROIsFor(other.tensors));
  // The session keeps the registration of one volume only: the other volume's labels displace the
  // subject's.
  EXPECT_FALSE(session.HasROIsFor(subject.tensors));
  EXPECT_NE(session.GetROIImage(), first);
  ASSERT_EQ(again.Bundles.size(), 1u);
  EXPECT_GE(ShareCrossing(again.Bundles[0].Selection.Bundle, other.labels, { 15 }), 0.9);
  // Bumping the modification time makes the session treat the volume as changed, so its labels no
  // longer count and the next successful call registers again.
  other.tensors->Modified();
  // No tract asked for: refused before the registration and the run, which the next call then does.
  const auto run = wholeVolume;
  try
  {
    session.CreateAutomaticFiberTract(other.tensors, {}, Options(scratch.path), wholeVolume, visit);
    ADD_FAILURE() << "no tract asked for, yet accepted";
  }
  catch (const itk::ExceptionObject & e)
  {
    // The whole description must equal the message, not just contain it.
    EXPECT_EQ(e.GetDescription(), std::string(kelvix::NoTractTickedMessage));
  }
  EXPECT_EQ(wholeVolume, run);
  // The refusal comes before the registration, so the changed volume still has no labels. The next
  // call then does both the registration and the run.
  EXPECT_FALSE(session.HasROIsFor(other.tensors));
  again = session.CreateAutomaticFiberTract(other.tensors, { 14 }, Options(scratch.path), wholeVolume, visit);
  EXPECT_TRUE(again.Registered);
  EXPECT_TRUE(again.Tracked);
}

TEST(AtlasTracts, LoadedLabelsNeedNoRegistrationAndAnEmptyRegionIsReportedAlone)
{
  ScratchDir          scratch;
  // With the variable unset, any attempt to register would fail, so success below proves the
  // loaded labels were used as they stand.
  AtlasFolderVariable noAtlas(nullptr); // any registration would fail
  const auto          atlas = Atlas(64, 64, 32);
  // Every voxel of region 3 is cleared, so tract index 2 (label 3) has no seeds, while the other
  // regions keep theirs.
  auto                labels = Copy(atlas.labels.GetPointer());
  for (std::size_t i = 0; i < labels->GetBufferedRegion().GetNumberOfPixels(); ++i)
  {
    if (labels->GetBufferPointer()[i] == 3)
    {
      labels->GetBufferPointer()[i] = 0;
    }
  }
  Write(labels.GetPointer(), scratch / "rois.mhd");
  // The labels of a 32 x 32 x 16 atlas do not match the 64 x 64 x 32 tensors.
  Write(Atlas(32, 32, 16).labels.GetPointer(), scratch / "small.mhd");

  AtlasTracts session;
  session.LoadROIs(scratch / "rois.mhd", atlas.tensors);
  EXPECT_TRUE(session.HasROIsFor(atlas.tensors));
  EXPECT_FALSE(session.IsRegistered());
  // The raw pointer identifies the loaded image. A refused load must leave this exact object in
  // place.
  LabelImageType * loaded = session.GetROIImage();

  // Labels of another size, and a file that is not there: refused, the loaded labels stay.
  for (const std::string name : { "small.mhd", "missing.mhd" })
  {
    SCOPED_TRACE(name);
    EXPECT_THROW(session.LoadROIs(scratch / name, atlas.tensors), itk::ExceptionObject);
    EXPECT_EQ(session.GetROIImage(), loaded);
    EXPECT_TRUE(session.HasROIsFor(atlas.tensors));
  }

  std::shared_ptr<const WholeVolumeTractography> wholeVolume;
  LabelImageType::Pointer                        visit;
  // Indices 0, 2 and 14 ask for labels 1, 3 and 15. Label 3 is empty, so two bundles come back and
  // one problem names label 3 alone.
  const auto                                     result =
    session.CreateAutomaticFiberTract(atlas.tensors, { 0, 2, 14 }, Options(scratch.path), wholeVolume, visit);
  EXPECT_FALSE(result.Registered);
  ASSERT_EQ(result.Bundles.size(), 2u);
  EXPECT_EQ(result.Bundles[0].Label, 1);
  EXPECT_EQ(result.Bundles[1].Label, 15);
  EXPECT_GE(ShareCrossing(result.Bundles[0].Selection.Bundle, atlas.labels, { 1 }), 0.99);
  ASSERT_EQ(result.Problems.size(), 1u);
  EXPECT_EQ(result.Problems[0].Label, 3);
  EXPECT_EQ(result.Problems[0].Message, kelvix::NoSeedsMessage);
  // Length files are numbered by label - 1 (label 2 gives longitudFibras1.txt below). No file
  // exists for the empty label 3.
  EXPECT_FALSE(fs::exists(scratch / "longitudFibras2.txt"));

  // Labels loaded while no tensor volume was selected belong to the first volume of their size.
  AtlasTracts unbound;
  // With no tensor volume, the labels are bound to none yet. The first call with a volume of their
  // size adopts them without registering.
  unbound.LoadROIs(scratch / "rois.mhd", nullptr);
  EXPECT_FALSE(unbound.HasROIsFor(atlas.tensors));
  const auto adopted =
    unbound.CreateAutomaticFiberTract(atlas.tensors, { 0 }, Options(scratch.path), wholeVolume, visit);
  EXPECT_FALSE(adopted.Registered);
  // The whole-volume run from the call above was made on the same tensors, so it is reused.
  EXPECT_FALSE(adopted.Tracked);
  EXPECT_TRUE(unbound.HasROIsFor(atlas.tensors));
  EXPECT_EQ(adopted.Bundles.size(), 1u);
}

// "Load ROI" reads labels as "Load ROIs" does: damaged files and values that are no labels are refused
// naming the file and the cause, and the labels loaded before stay.
TEST(AtlasTracts, DamagedLabelFilesAreRefusedNamingTheCauseAndTheLoadedLabelsStay)
{
  ScratchDir scratch;
  const auto atlas = Atlas(32, 32, 16);
  Write(atlas.labels.GetPointer(), scratch / "rois.mhd");
  AtlasTracts session;
  session.LoadROIs(scratch / "rois.mhd", atlas.tensors);
  LabelImageType * loaded = session.GetROIImage();

  for (const kelvixtest::DamagedLabelFile & damaged : kelvixtest::DamagedLabelFiles())
  {
    SCOPED_TRACE(damaged.what);
    const std::string path = scratch / "damaged.mhd";
    damaged.write(path);
    // ExceptionText returns "" when nothing is raised, so a damaged file that was accepted fails
    // this comparison too.
    EXPECT_EQ(kelvixtest::ExceptionText([&] { session.LoadROIs(path, atlas.tensors); }), damaged.says(path));
    EXPECT_EQ(session.GetROIImage(), loaded);
    EXPECT_TRUE(session.HasROIsFor(atlas.tensors));
  }
  // Float labels of a NIfTI pair that are no numbers, which the NIfTI library would read as 0, opened by
  // either file of the pair.
  for (const kelvixtest::DamagedLabelFile & damaged : kelvixtest::DamagedNiftiLabelFiles())
  {
    SCOPED_TRACE(damaged.what);
    damaged.write(scratch / "damaged.hdr");
    // The pair is written once through the header's name and opened through each of its two files.
    for (const std::string & path : { scratch / "damaged.hdr", scratch / "damaged.img" })
    {
      EXPECT_EQ(kelvixtest::ExceptionText([&] { session.LoadROIs(path, atlas.tensors); }), damaged.says(path));
      EXPECT_EQ(session.GetROIImage(), loaded);
    }
  }
  // A file in no image format is refused with a message naming the path.
  kelvixtest::WriteFile(scratch / "notes.txt", "not a label volume");
  EXPECT_EQ(kelvixtest::ExceptionText([&] { session.LoadROIs(scratch / "notes.txt", atlas.tensors); }),
            scratch / "notes.txt" + " is in no image format this workstation reads");
  EXPECT_EQ(session.GetROIImage(), loaded);
  // A sound NIfTI label file, which "Load ROIs" reads with the NIfTI row: this road reads the registry's
  // formats, which hold no NIfTI, and says so.
  kelvixtest::NiftiVoxels labels;
  labels.datatype = 2;
  labels.value = [](std::size_t n) { return static_cast<double>(n % 7); };
  for (const char * name : { "labels.nii", "labels.nii.gz" })
  {
    SCOPED_TRACE(name);
    kelvixtest::WriteNifti(scratch / name, kelvixtest::NiftiTransforms{}, 1, labels);
    // This is the scalar road's reader, named nifti here. Reading the file through it shows the
    // file is sound: voxel 13 holds 13 % 7 = 6. The refusal below is therefore about the road, not
    // the file.
    const kelvix::ScalarFormatReader nifti = kelvix::ScalarFormatReaderOfRow(10);
    EXPECT_EQ(kelvix::ReadImage<OverlayImageType>(scratch / name, nifti.io, 1, nullptr, nifti.formatName)
                ->GetBufferPointer()[13],
              6);
    EXPECT_EQ(kelvixtest::ExceptionText([&] { session.LoadROIs(scratch / name, atlas.tensors); }),
              scratch / name +
                " is a NIfTI file, which this command does not read: it reads the formats of the workstation's "
                "registry, MetaImage, Kretz VOL, PNG, VTK, GIPL, Analyze, Stimulate, JPEG, TIFF, NRRD, BMP and DICOM "
                "(\"Open Scalar\" and \"Load ROIs\" read NIfTI files)");
    EXPECT_EQ(session.GetROIImage(), loaded);
  }
}

// MetaIO walks the axes a header declares before anything else reads it: the file check refuses a
// count no volume has, on the label roads as on the scalar ones.
TEST(AtlasTracts, ALabelFileDeclaringTwoBillionAxesIsRefusedAtOnce)
{
  // The header declares an axis count no volume has. The refusal is expected to name the file's
  // path.
  ScratchDir scratch;
  const auto atlas = Atlas(32, 32, 16);
  kelvixtest::WriteHugeDimensionCount(scratch / "axes.mhd");
  AtlasTracts session;
  kelvixtest::ExpectRefusal([&] { session.LoadROIs(scratch / "axes.mhd", atlas.tensors); }, scratch / "axes.mhd");
  // Nothing had been loaded, so the failed load leaves the session without labels.
  EXPECT_EQ(session.GetROIImage(), nullptr);

  kelvix::registration::WriteAtlas(atlas, scratch / "atlas");
  // The atlas folder's own ROIs.mhd gets the same header, so the registration road hits it while
  // reading the atlas labels.
  kelvixtest::WriteHugeDimensionCount(scratch / "atlas/ROIs.mhd");
  AtlasFolderVariable variable((scratch / "atlas/").c_str());
  kelvixtest::ExpectRefusal([&] { session.RegisterSeedsToData(atlas.tensors); }, scratch / "atlas/ROIs.mhd");
  EXPECT_EQ(session.GetROIImage(), nullptr);
}

TEST(AtlasTracts, FailedRegistrationsAreFailuresAndKeepThePreviousLabels)
{
  ScratchDir scratch;
  const auto atlas = Atlas(32, 32, 16);
  kelvix::registration::WriteAtlas(atlas, scratch / "atlas");
  // Three broken atlas folders: one without ROIs.mhd, one whose ROIs.mhd is 32 x 32 x 18 against a
  // 32 x 32 x 16 atlas, and the sound one, which is used without its final separator.
  kelvix::registration::WriteAtlas(atlas, scratch / "noLabels");
  fs::remove(scratch / "noLabels/ROIs.mhd");
  kelvix::registration::WriteAtlas(atlas, scratch / "otherSize");
  Write(Atlas(32, 32, 18).labels.GetPointer(), scratch / "otherSize/ROIs.mhd");
  Write(atlas.labels.GetPointer(), scratch / "labels.mhd");
  // A copy of the atlas tensors, so the session sees a volume its loaded labels are not bound to.
  const auto subject = Copy(atlas.tensors.GetPointer());

  const struct
  {
    const char *               name;
    std::optional<std::string> variable;
    std::string                says;
  } cases[] = {
    { "variable not set", std::nullopt, "KELVIX_APPDATA_DIR" },
    { "no final separator", scratch / "atlas", scratch / "atlasmodelo.vtk" },
    { "labels missing", scratch / "noLabels/", "ROIs.mhd\" not found" },
    { "labels of another size", scratch / "otherSize/", "do not have the size" },
  };
  for (const auto & c : cases)
  {
    SCOPED_TRACE(c.name);
    // The variable is set anew for each case and restored at the end of the iteration. The session
    // is fresh each time too.
    AtlasFolderVariable variable(c.variable ? c.variable->c_str() : nullptr);
    AtlasTracts         session;
    // Labels of another volume: "Do Tract" on the subject has to register.
    session.LoadROIs(scratch / "labels.mhd", atlas.tensors);
    LabelImageType * before = session.GetROIImage();

    // "registered" is the failure reported when the call raises nothing.
    kelvixtest::ExpectRefusal([&] { session.RegisterSeedsToData(subject); }, c.says, "registered");
    EXPECT_EQ(session.GetROIImage(), before);
    EXPECT_FALSE(session.HasROIsFor(subject));
    EXPECT_TRUE(session.HasROIsFor(atlas.tensors));

    std::shared_ptr<const WholeVolumeTractography> wholeVolume;
    LabelImageType::Pointer                        visit;
    try
    {
      // The same failure through "Do Tract" comes as an AtlasTractsError. Its step message says
      // the seeds could not be registered, and its description carries the cause.
      session.CreateAutomaticFiberTract(subject, { 0 }, Options(scratch.path), wholeVolume, visit);
      ADD_FAILURE() << "tracts built";
    }
    catch (const AtlasTractsError & e)
    {
      EXPECT_EQ(e.GetStepMessage(), kelvix::CannotRegisterSeedsMessage);
      EXPECT_NE(std::string(e.GetDescription()).find(c.says), std::string::npos) << e.GetDescription();
    }
    // The registration comes before the whole-volume run, so neither output is filled.
    EXPECT_FALSE(wholeVolume) << "no whole-volume run after a failed registration";
    EXPECT_FALSE(visit);
    EXPECT_EQ(session.GetROIImage(), before);
  }

  // An empty value names the working folder.
  AtlasFolderVariable empty("");
  // An empty value makes the atlas files relative to the working folder. The test moves into the
  // atlas folder for the call and moves back before checking.
  const fs::path      working = fs::current_path();
  fs::current_path(scratch / "atlas");
  AtlasTracts session;
  EXPECT_NO_THROW(session.RegisterSeedsToData(subject));
  fs::current_path(working);
  EXPECT_TRUE(session.HasROIsFor(subject));
}

TEST(AtlasTracts, DoConnectWritesTheDeformedLabelsAndBuildsBothCorticospinalTracts)
{
  ScratchDir          scratch;
  AtlasFolderVariable noAtlas(nullptr);
  const auto          atlas = Atlas(64, 64, 32);
  Write(atlas.labels.GetPointer(), scratch / "rois.mhd");
  AtlasTracts session;
  session.LoadROIs(scratch / "rois.mhd", atlas.tensors);

  std::shared_ptr<const WholeVolumeTractography> wholeVolume;
  LabelImageType::Pointer                        visit;
  AutoTractOptions                               options = Options(scratch.path);
  // The folder does not exist, so writing ROIs_deform.mhd there fails. The error has an empty step
  // message and names the file.
  options.Folder = (scratch.path / "missing folder").string();
  try
  {
    session.CreateAutomaticFiberTractQuendal(atlas.tensors, options, wholeVolume, visit);
    ADD_FAILURE() << "wrote into a missing folder";
  }
  catch (const AtlasTractsError & e)
  {
    EXPECT_TRUE(e.GetStepMessage().empty());
    EXPECT_NE(std::string(e.GetDescription()).find("ROIs_deform.mhd"), std::string::npos) << e.GetDescription();
  }
  // The failed call leaves no visit image.
  EXPECT_FALSE(visit);

  std::vector<float> progress;
  options = Options(scratch.path);
  options.Progress = [&](float share) { progress.push_back(share); };
  const auto result = session.CreateAutomaticFiberTractQuendal(atlas.tensors, options, wholeVolume, visit);
  // Tracked stays false because the whole-volume run of the failed call was kept and is reused.
  EXPECT_FALSE(result.Tracked) << "the whole volume of the failed call is kept";
  // The two connections report 0 before the first, then 0.5 and 1 after each.
  EXPECT_EQ(progress, (std::vector<float>{ 0.0f, 0.5f, 1.0f }));
  const auto written = ReadLabels(scratch / "ROIs_deform.mhd");
  ASSERT_EQ(written->GetLargestPossibleRegion(), atlas.labels->GetLargestPossibleRegion());
  // The labels were loaded for this very volume, so no registration deforms them. The written file
  // must match the atlas labels voxel for voxel.
  EXPECT_TRUE(std::equal(atlas.labels->GetBufferPointer(),
                         atlas.labels->GetBufferPointer() + atlas.labels->GetBufferedRegion().GetNumberOfPixels(),
                         written->GetBufferPointer()));
  ASSERT_TRUE(result.Problems.empty()) << result.Problems[0].Message;
  ASSERT_EQ(result.Bundles.size(), 2u);
  EXPECT_EQ(result.Bundles[0].Label, 1);
  EXPECT_EQ(result.Bundles[1].Label, 15);
  // Each connection joins its region to a cortical target: label 1 to 32, and label 15 to 33.
  // Every fibre must cross both.
  for (const auto & [bundle, regions] : { std::make_pair(&result.Bundles[0], std::vector<unsigned int>{ 1, 32 }),
                                          std::make_pair(&result.Bundles[1], std::vector<unsigned int>{ 15, 33 }) })
  {
    EXPECT_GT(bundle->Selection.NumberOfFibers, 0u);
    EXPECT_FALSE(bundle->Selection.HasColorLabel) << "connections keep the panel's colour";
    EXPECT_EQ(ShareCrossing(bundle->Selection.Bundle, atlas.labels, regions), 1.0);
  }
  ASSERT_TRUE(visit);
}

TEST(AtlasTracts, AutoSelectAppliesEachTractsRuleAfterOneWholeVolumeRun)
{
  ScratchDir                                     scratch;
  const auto                                     atlas = Atlas(64, 64, 32);
  std::shared_ptr<const WholeVolumeTractography> wholeVolume;
  LabelImageType::Pointer                        visit;

  // Tract 1: the fibres between region 1 and its cortical target 32 that avoid the corpus callosum.
  const auto first =
    kelvix::SelectAutoFiberTracts(atlas.tensors, atlas.labels, 1, Options(scratch.path), wholeVolume, visit);
  EXPECT_TRUE(first.Tracked);
  ASSERT_EQ(first.Bundles.size(), 1u);
  const auto & connection = first.Bundles[0].Selection;
  EXPECT_GT(connection.NumberOfFibers, 0u);
  EXPECT_EQ(ShareCrossing(connection.Bundle, atlas.labels, { 1, 32 }), 1.0);
  // Region 29 has to be avoided: not one fibre of the connection crosses it.
  EXPECT_EQ(ShareCrossing(connection.Bundle, atlas.labels, { 29 }), 0.0);
  EXPECT_FALSE(fs::exists(scratch / "longitudFibras0.txt")) << "connections write no length file";

  // Tract 2 has no rule of its own: every fibre of region 2, its length file, the visit marks.
  const auto second =
    kelvix::SelectAutoFiberTracts(atlas.tensors, atlas.labels, 2, Options(scratch.path), wholeVolume, visit);
  // The whole volume was tracked by the first call on the same tensors, so this call only selects.
  EXPECT_FALSE(second.Tracked) << "the whole-volume run is kept";
  ASSERT_EQ(second.Bundles.size(), 1u);
  EXPECT_EQ(ShareCrossing(second.Bundles[0].Selection.Bundle, atlas.labels, { 2 }), 1.0);
  EXPECT_TRUE(fs::exists(scratch / "longitudFibras1.txt"));
  ASSERT_TRUE(visit);
  const auto end = visit->GetBufferPointer() + visit->GetBufferedRegion().GetNumberOfPixels();
  // The fibres of region 2 are the ones marked in the visit image.
  EXPECT_NE(std::find(visit->GetBufferPointer(), end, 2), end);
}

TEST(AtlasTracts, CorrelationOfTheAtlasWithItselfIsOneInEveryVisitedRegion)
{
  ScratchDir scratch;
  const auto atlas = Atlas(48, 48, 24);
  kelvix::registration::WriteAtlas(atlas, scratch / "atlas");
  AtlasFolderVariable folder((scratch / "atlas/").c_str());
  const auto          subject = Copy(atlas.tensors.GetPointer());

  AtlasTracts session;
  // With no visit image there are no regions to correlate, so the call is refused.
  EXPECT_THROW(session.CorrelateTractRegion(subject, nullptr, { 0 }, scratch.path.string()), itk::ExceptionObject);

  // Registered onto itself, the atlas stays where it is; its regions are those the tracts visited.
  session.RegisterSeedsToData(subject);
  std::shared_ptr<const WholeVolumeTractography> wholeVolume;
  LabelImageType::Pointer                        visit;
  const auto tracts = session.CreateAutomaticFiberTract(subject, { 0, 14 }, Options(scratch.path), wholeVolume, visit);
  ASSERT_EQ(tracts.Bundles.size(), 2u);
  // Written into the atlas folder before the correlation. The regions compared there are those the
  // two tracts visited.
  Write(visit.GetPointer(), scratch / "atlas/regiones.vtk");

  const std::string text = session.CorrelateTractRegion(subject, visit, { 0, 14, 4 }, scratch.path.string());
  EXPECT_EQ(kelvixtest::ReadFile(scratch / "CorrelacionMedidas.txt"), text);
  std::istringstream lines(text);
  std::string        line;
  // There are 15 measures, each a heading and then one line per asked tract in the order asked (0,
  // 14, 4): 15 x 4 = 60 lines in all, and nothing after them.
  for (unsigned int m = 0; m < 15; ++m)
  {
    ASSERT_TRUE(std::getline(lines, line));
    EXPECT_EQ(line, "Medida " + std::to_string(m) + ":");
    for (const unsigned int t : { 0u, 14u, 4u })
    {
      ASSERT_TRUE(std::getline(lines, line));
      const std::string prefix = "Region: " + std::to_string(t) + " Valor: ";
      ASSERT_EQ(line.rfind(prefix, 0), 0u) << line;
      // The value after the prefix is parsed as a number, so its text format is free. Only its
      // closeness to 1, or to 0, is checked.
      const double value = std::stod(line.substr(prefix.size()));
      // Tract 5 visited no voxel: 0.
      EXPECT_NEAR(value, t == 4 ? 0.0 : 1.0, 1e-6) << "measure " << m << ", " << line;
    }
  }
  EXPECT_FALSE(std::getline(lines, line));
}

TEST(AtlasTracts, RegionMeasuresTextAndItsFile)
{
  ScratchDir scratch;
  // xx 3, yy 2, zz 1 (x 1e-3) everywhere: MD 0.002; region 1 one slab, region 4 absent.
  auto tensors = TensorImageType::New();
  // 6 x 5 x 4 = 120 voxels. Each tensor has diagonal 3, 2 and 1 (x 1e-3), so MD = (3 + 2 + 1) / 3
  // x 1e-3 = 0.002.
  tensors->SetRegions(TensorImageType::SizeType{ { 6, 5, 4 } });
  tensors->Allocate();
  tensors->FillBuffer(itk::DTITensor<float>(3e-3f, 0, 0, 2e-3f, 0, 1e-3f));
  auto overlay = LabelImageType::New();
  overlay->SetRegions(tensors->GetLargestPossibleRegion());
  overlay->Allocate(true);
  // The first 30 voxels are one z-slab (6 x 5), labelled 1. No voxel is labelled 4.
  for (unsigned int i = 0; i < 30; ++i)
  {
    overlay->GetBufferPointer()[i] = 1;
  }
  // Tracts 0 and 3 give the columns 01 and 04. Measure 2 gives the MD row: 0.00200 for region 1
  // and 0.00000 for the empty region 4.
  const std::string text = kelvix::EvaluateTractRegion(tensors, overlay, nullptr, { 0, 3 }, { 2 }, false);
  EXPECT_EQ(text, "       01       04   \nMD:  0.00200  0.00000 \n");
  kelvix::WriteTractRegionText(scratch / "measures.txt", text);
  EXPECT_EQ(kelvixtest::ReadFile(scratch / "measures.txt"), text);
  // A path under a missing folder cannot be written, and the write raises an exception.
  EXPECT_THROW(kelvix::WriteTractRegionText(scratch / "no/such/folder.txt", text), itk::ExceptionObject);
}
