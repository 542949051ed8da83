// Reading volumes: the MetaImage check, the workstation's reader for the workspace's pixel
// types, and raw volumes. The reader instantiations are heavy: they have this source to themselves,
// which compiles beside the rest of the image-file core (ImageFiles.cxx).
#include "workspace/ImageFiles.h"

#include "workspace/FileNames.h"
#include "formats/NiftiTransforms.h"

#include "formats/LabelValues.h"
#include "formats/NiftiChecks.h"
#include "ProcessSetup.h"

// The label road reads files of other voxel types as doubles (64-bit integers as long doubles),
// readers the library does not hold.
#include "formats/itkKelvixImageFileReader.hxx"
#include "formats/itkFilesOfARead.h"
#include "formats/itkKelvixImageIOFactory.h"
#include "formats/itkKelvixNiftiImageIO.h"
#include "formats/itkKelvixRefusal.h"
#include "formats/itkMetaImageFileCheck.h"

#include <itkMetaImageIO.h>
#include <itkRawImageIO.h>

#include <cmath>
#include <sstream>
#include <type_traits>

namespace kelvix
{
void
CheckMetaImageDataSize(const std::string & fileName, itk::ImageIOBase * io)
{
  const bool metaName = FileNameMatches(fileName, "*.{mha,mhd}");
  if (io ? dynamic_cast<itk::MetaImageIO *>(io) == nullptr : !metaName)
    return;
  const std::string fault = itk::MetaImageFileFault(fileName);
  if (!fault.empty())
    itk::Refuse(fault);
}

namespace
{
// The read itself, after CheckImageFile found the file sound: "Cannot read <path>: " and the
// toolkit's description when it fails. The volume returned belongs to no pipeline.
template<typename TImage>
typename TImage::Pointer
ReadCheckedFile(const std::string & fileName,
                itk::ImageIOBase *  plugin,
                unsigned int        threads,
                itk::Command *      progress,
                const std::string & formatName)
{
  auto reader = itk::KelvixImageFileReader<TImage>::New();
  detail::UseThreads(reader, threads);
  reader->SetImageIO(plugin);
  reader->SetFileName(fileName);
  detail::Observe(reader, progress);
  try
  {
    reader->Update();
  }
  catch (const itk::ExceptionObject & e)
  {
    itk::Refuse(detail::ReadFailure(fileName, plugin, formatName, e.GetDescription()));
  }
  typename TImage::Pointer image = reader->GetOutput();
  image->DisconnectPipeline();
  return image;
}
} // namespace

template<typename TImage>
typename TImage::Pointer
ReadImage(const std::string &          fileName,
          itk::ImageIOBase *           io,
          unsigned int                 threads,
          itk::Command *               progress,
          const std::string &          formatName,
          NiftiTransformDisagreement * transforms,
          const HeaderSizeCheck &      sizeCheck)
{
  // The read, under the rule that its files stay the same while they are read.
  return itk::ReadOfUnchangedFiles([&]() -> typename TImage::Pointer {
    // One volume of voxels: the scalar, colour and label roads. Tensors carry their components in the
    // pixel, and the two-component planes are two-dimensional.
    constexpr bool singleVolume = std::is_same_v<TImage, ScalarImageType> || std::is_same_v<TImage, ColorImageType> ||
                                  std::is_same_v<TImage, OverlayImageType>;
    if (transforms)
      *transforms = NiftiTransformDisagreement();
    const detail::CheckedImageFile checked =
      detail::CheckImageFile(fileName, io, singleVolume, formatName, TImage::ImageDimension, sizeCheck);
    const itk::ImageIOBase::Pointer plugin = checked.plugin;
    typename TImage::Pointer        image;
    // The layout of a NIfTI file's values, as its plug-in decided it, against what the volume holds
    // (the conversion would otherwise make of them values the file does not hold).
    if constexpr (std::is_same_v<TImage, ScalarImageType> || std::is_same_v<TImage, ColorImageType> ||
                  std::is_same_v<TImage, OverlayImageType> || std::is_same_v<TImage, TensorImageType>)
      if (const auto * nifti = dynamic_cast<const itk::KelvixNiftiImageIO *>(plugin.GetPointer()))
      {
        using Volume = itk::KelvixNiftiImageIO::Volume;
        const Volume volume = std::is_same_v<TImage, ScalarImageType>    ? Volume::Scalars
                              : std::is_same_v<TImage, ColorImageType>   ? Volume::Colours
                              : std::is_same_v<TImage, OverlayImageType> ? Volume::Labels
                                                                         : Volume::Tensors;
        if (const std::string refusal = nifti->RefusalFor(volume); !refusal.empty())
          itk::Refuse(refusal);
      }
    // The NIfTI plug-in would hand infinities, or zeros, for values its scale factor carries beyond what
    // a float holds, and zeros for float labels that are no numbers: those values are looked for first.
    if constexpr (!std::is_same_v<TImage, OverlayImageType>)
      if (checked.niftiVoxels)
        detail::CheckNiftiVoxelValues(fileName, *checked.nifti, *checked.niftiVoxels, detail::NiftiValues::Floats);
    if constexpr (std::is_same_v<TImage, OverlayImageType>)
    {
      // Labels are taken as the file holds them, or not at all.
      if (!detail::HoldsLabelsAsTheyStand(*plugin))
      {
        if (checked.niftiVoxels)
          detail::CheckNiftiVoxelValues(fileName, *checked.nifti, *checked.niftiVoxels, detail::NiftiValues::Labels);
        const auto labelsOf = [&](const auto & values) {
          return detail::LabelsOf(values, fileName, plugin->GetComponentType(), plugin->GetNumberOfComponents());
        };
        using Wide = detail::WideLabelValueImageType;
        image =
          detail::HoldsWideIntegers(*plugin)
            ? labelsOf(*ReadCheckedFile<Wide>(fileName, plugin, threads, progress, formatName))
            : labelsOf(*ReadCheckedFile<detail::LabelValueImageType>(fileName, plugin, threads, progress, formatName));
      }
    }
    if (!image)
      image = ReadCheckedFile<TImage>(fileName, plugin, threads, progress, formatName);
    if constexpr (TImage::ImageDimension == 3)
      if (transforms && checked.nifti)
        *transforms = FindNiftiTransformDisagreement(*checked.nifti, fileName, *image);
    return image;
  });
}

#define KELVIX_READ_IMAGE(T)                                                                                           \
  template T::Pointer ReadImage<T>(const std::string &,                                                                \
                                   itk::ImageIOBase *,                                                                 \
                                   unsigned int,                                                                       \
                                   itk::Command *,                                                                     \
                                   const std::string &,                                                                \
                                   NiftiTransformDisagreement *,                                                       \
                                   const HeaderSizeCheck &);
KELVIX_READ_IMAGE(ScalarImageType)
KELVIX_READ_IMAGE(ColorImageType)
KELVIX_READ_IMAGE(OverlayImageType)
KELVIX_READ_IMAGE(TensorImageType)
KELVIX_READ_IMAGE(Vector2DImageType)
#undef KELVIX_READ_IMAGE

std::optional<itk::IOComponentEnum>
RawComponentTypeOfRow(int row)
{
  using C = itk::IOComponentEnum;
  static const C kTypes[] = { C::UCHAR, C::CHAR, C::USHORT, C::SHORT, C::FLOAT, C::DOUBLE };
  if (row >= 1 && row <= 6)
    return kTypes[row - 1];
  return std::nullopt;
}

itk::ImageIOBase::Pointer
MakeRawImageIO(const RawParameters & parameters)
{
  auto io = itk::RawImageIO<float, 3>::New();
  io->SetFileDimensionality(3);
  for (unsigned i = 0; i < 3; ++i)
  {
    // A whole number of voxels, fractions dropped: none that a number of 32 bits would wrap round,
    // none that would be no slice at all.
    constexpr double most = 2147483647.0;
    const double     d = std::trunc(parameters.dimensions[i]);
    if (!(d >= 1 && d <= most))
    {
      std::ostringstream typed;
      typed.precision(17);
      typed << parameters.dimensions[i];
      itk::Refuse("The raw volume's dimension " + std::string(1, "xyz"[i]) + " is " + typed.str() +
                  ": each dimension is a whole number of voxels from 1 to 2147483647");
    }
    io->SetDimensions(i, static_cast<itk::SizeValueType>(d));
    const double s = parameters.spacing[i];
    io->SetSpacing(i, s > 0 ? s : 1.0);
  }
  io->SetComponentType(parameters.componentType);
  if (parameters.byteOrderRow == 1)
    io->SetByteOrderToLittleEndian();
  else
    io->SetByteOrderToBigEndian();
  return io;
}

} // namespace kelvix
