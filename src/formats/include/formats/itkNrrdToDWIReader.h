// Reads a DWI set from a NRRD file whose header carries the DWMRI keys: the geometry comes through the
// workstation's reader and the toolkit's NRRD plug-in, the voxels straight from the file where its layout
// allows (else through the plug-in); the gradient table and the b-value are read from the header text.
//
// The i-th "DWMRI_gradient_" line describes channel i (the numbers in the keys are not interpreted).
// A gradient whose norm exceeds 0.1 marks a diffusion-weighted channel, any other (NaN included) a
// baseline. The set needs at least one baseline, six weighted channels, exactly one gradient line per
// channel and a positive DWMRI_b-value.
//
// Gradients are given in the header's measurement frame; the set keeps each weighted channel's unit
// direction in its own index frame (the voxel axes) and its b-value b |g|^2, as the NRRD convention
// lets the gradient's length carry the weighting.
//
// The "kinds" line that names the channel axis is optional: Teem reads a DWI set without it, its
// channels one axis among the others. The toolkit's NRRD plug-in takes every such axis for one of
// space, and refuses the set ("#independent axes (4) doesn't match dimension of space") or reads a
// four-dimensional volume of one value a voxel. The set's plug-in (DWINrrdImageIO) takes the axis the
// header marks for its channels ("none" among its space directions, or the one axis without a spacing),
// wherever it stands, as Teem does; in a header that marks none, the first axis when it has as many
// samples as the header has gradients, as the field's tools do.
#ifndef itkNrrdToDWIReader_h
#define itkNrrdToDWIReader_h

#include "formats/itkDWImages.h"
#include "formats/itkKelvixImageFileReader.h"

#include "itkNrrdImageIO.h"
#include "vnl/vnl_matrix_fixed.h"

#include <string>
#include <vector>

namespace itk
{

// The toolkit's NRRD plug-in, which also reads a DWI set whose header gives no "kinds" line: when the
// header has four axes, none named other than an axis of space, and marks one of them as the channels
// (its space directions call it "none", or, without a space, it alone has no spacing) or, marking
// none, has as many samples on its first axis as DWMRI_gradient_ keys, the set is three-dimensional
// with that axis's samples as a voxel's channels, placed by its other three axes as the plug-in places
// them (space directions and origin taken into its left-posterior-superior space, the measurement
// frame with them). Any other header is the plug-in's. The voxels of channels that are not the first
// axis are not read by the plug-in (NrrdToDWIReader reads them).
class DWINrrdImageIO : public NrrdImageIO
{
public:
  ITK_DISALLOW_COPY_AND_MOVE(DWINrrdImageIO);
  using Self = DWINrrdImageIO;
  using Superclass = NrrdImageIO;
  using Pointer = SmartPointer<Self>;
  using ConstPointer = SmartPointer<const Self>;
  itkNewMacro(Self);
  itkTypeMacro(DWINrrdImageIO, NrrdImageIO);

  void
  ReadImageInformation() override;

  // The file's axis that holds the channels of a header without kinds (-1 for any header this plug-in
  // leaves to the toolkit's), and whether the header marks it, after ReadImageInformation.
  int
  GetChannelAxis() const
  {
    return m_ChannelAxis;
  }
  bool
  GetChannelsMarked() const
  {
    return m_ChannelsMarked;
  }

protected:
  DWINrrdImageIO() = default;
  ~DWINrrdImageIO() override = default;

private:
  int  m_ChannelAxis = -1;
  bool m_ChannelsMarked = false;
};

template<typename TOutputImage = DWImages<float, 3>>
class ITK_TEMPLATE_EXPORT NrrdToDWIReader
    : public KelvixImageFileReader<TOutputImage, DefaultConvertPixelTraits<typename TOutputImage::InternalPixelType>>
{
public:
  ITK_DISALLOW_COPY_AND_MOVE(NrrdToDWIReader);
  using Self = NrrdToDWIReader;
  using Superclass =
    KelvixImageFileReader<TOutputImage, DefaultConvertPixelTraits<typename TOutputImage::InternalPixelType>>;
  using Pointer = SmartPointer<Self>;
  using ConstPointer = SmartPointer<const Self>;
  itkNewMacro(Self);
  itkTypeMacro(NrrdToDWIReader, KelvixImageFileReader);

protected:
  NrrdToDWIReader() { this->SetImageIO(DWINrrdImageIO::New()); }
  ~NrrdToDWIReader() override = default;

  void
  GenerateData() override;

private:
  // The file's axis of the channels that the set's plug-in found in a header without kinds; -1 for
  // any other header.
  int
  ChannelAxis() const
  {
    const auto * io = dynamic_cast<const DWINrrdImageIO *>(this->m_ImageIO.GetPointer());
    return io ? io->GetChannelAxis() : -1;
  }

  // Fills the output's voxels: straight from the file for raw data with the channel axis first or last,
  // else through the toolkit's NRRD plug-in.
  void
  ReadVoxels();

  // The header's gradient lines in file order: the channels of the baselines, those of the weighted
  // channels and the latter's gradients as written.
  struct GradientTable
  {
    std::vector<unsigned int>                        Baselines;
    std::vector<unsigned int>                        Weighted;
    std::vector<typename TOutputImage::GradientType> Gradients;
    unsigned int                                     Lines = 0;
  };
  GradientTable
  ReadGradientTable(const std::string & fileName);

  // The header's DWMRI_b-value, which must be a positive number.
  double
  ReadBValue(const std::string & fileName);

  // The matrix taking a gradient from the measurement frame into the index frame.
  vnl_matrix_fixed<double, 3, 3>
  GradientsToIndexFrame(const std::string & fileName);
};

extern template class NrrdToDWIReader<DWImages<float, 3>>;

} // namespace itk


#endif
