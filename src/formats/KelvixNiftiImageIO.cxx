#include "formats/itkKelvixNiftiImageIO.h"

#include "itkIOCommon.h"
#include "itkMetaDataObject.h"
#include "nifti1_io.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>
#include <sstream>
#include <string>
#include <vector>

namespace itk
{
namespace
{
// The length of column `c` of the sform's rotation and scale.
double
AxisLength(const double (&srow)[3][4], int c)
{
  return std::sqrt(srow[0][c] * srow[0][c] + srow[1][c] * srow[1][c] + srow[2][c] * srow[2][c]);
}

template<typename T>
void
Put(MetaDataDictionary & dictionary, const char * key, const T & value)
{
  std::ostringstream text;
  text << value;
  EncapsulateMetaData<std::string>(dictionary, key, text.str());
}
} // namespace

std::string
NiftiSFormFault(const double (&srow)[3][4])
{
  for (const auto & row : srow)
    if (!std::all_of(std::begin(row), std::end(row), [](double v) { return std::isfinite(v); }))
      return "holds numbers that are not finite";
  double column[3][3], length[3];
  for (int c = 0; c < 3; ++c)
  {
    length[c] = AxisLength(srow, c);
    for (int r = 0; r < 3; ++r)
      column[c][r] = length[c] > 0 ? srow[r][c] / length[c] : 0.0;
  }
  const double volume = column[0][0] * (column[1][1] * column[2][2] - column[1][2] * column[2][1]) -
                        column[1][0] * (column[0][1] * column[2][2] - column[0][2] * column[2][1]) +
                        column[2][0] * (column[0][1] * column[1][2] - column[0][2] * column[1][1]);
  double skew = 0;
  for (int a = 0; a < 3; ++a)
    for (int b = a + 1; b < 3; ++b)
      skew = std::max(
        skew, std::fabs(column[a][0] * column[b][0] + column[a][1] * column[b][1] + column[a][2] * column[b][2]));
  if (*std::max_element(length, length + 3) == 0)
    return "is all zeros";
  if (std::fabs(volume) < 1e-6)
    return "maps the voxels onto a plane, a line or a point";
  if (skew > 1e-4)
    return "has axes that are not at right angles to one another";
  return std::string();
}

double
NiftiLengthUnitInMillimetres(int xyztUnits)
{
  switch (xyztUnits & 0x07)
  {
    case NIFTI_UNITS_METER:
      return 1e3;
    case NIFTI_UNITS_MICRON:
      return 1e-3;
    default:
      return 1.0;
  }
}

void
KelvixNiftiImageIO::ReadImageInformation()
{
  m_SmallSlope = 0;
  try
  {
    Superclass::ReadImageInformation();
  }
  catch (const ExceptionObject & e)
  {
    // Only the refusal of the transform comes after all else is read ("ITK only supports orthonormal
    // direction cosines"); any other stands.
    if (std::string(e.GetDescription()).find("orthonormal") == std::string::npos || !this->PlaceBySFormAlone())
      throw;
    this->KeepSmallSlope();
    return;
  }
  this->KeepSmallSlope();
  // The toolkit has made the voxel sizes millimetres; the origin it places by the qform or the sform
  // stays in the file's unit. Axes past the third have no place in space.
  std::string units;
  ExposeMetaData<std::string>(this->GetMetaDataDictionary(), "xyzt_units", units);
  const double millimetres = NiftiLengthUnitInMillimetres(std::atoi(units.c_str()));
  for (unsigned int i = 0; i < std::min(this->GetNumberOfDimensions(), 3u); ++i)
    this->SetOrigin(i, this->GetOrigin(i) * millimetres);
}

void
KelvixNiftiImageIO::KeepSmallSlope()
{
  const std::unique_ptr<nifti_image, void (*)(nifti_image *)> header(nifti_image_read(this->GetFileName(), 0),
                                                                     &nifti_image_free);
  // The library reads a slope or an intercept that is not a finite number as 0.
  if (!header || header->nifti_type == NIFTI_FTYPE_ANALYZE || this->GetPixelType() != IOPixelEnum::SCALAR ||
      header->scl_slope == 0 || std::fabs(header->scl_slope) > std::numeric_limits<double>::epsilon())
    return;
  // The standard's datatype codes of scalar voxels.
  static const std::pair<int, IOComponentEnum> types[] = {
    { NIFTI_TYPE_UINT8, IOComponentEnum::UCHAR },    { NIFTI_TYPE_INT8, IOComponentEnum::CHAR },
    { NIFTI_TYPE_INT16, IOComponentEnum::SHORT },    { NIFTI_TYPE_UINT16, IOComponentEnum::USHORT },
    { NIFTI_TYPE_INT32, IOComponentEnum::INT },      { NIFTI_TYPE_UINT32, IOComponentEnum::UINT },
    { NIFTI_TYPE_INT64, IOComponentEnum::LONGLONG }, { NIFTI_TYPE_UINT64, IOComponentEnum::ULONGLONG },
    { NIFTI_TYPE_FLOAT32, IOComponentEnum::FLOAT },  { NIFTI_TYPE_FLOAT64, IOComponentEnum::DOUBLE },
  };
  for (const auto & [code, type] : types)
    if (header->datatype == code)
      m_StoredType = type;
  if (m_StoredType == IOComponentEnum::UNKNOWNCOMPONENTTYPE)
    return;
  m_SmallSlope = header->scl_slope;
  m_SmallSlopeIntercept = header->scl_inter;
  // Scaled integers are floats, as the plug-in makes them of any slope it applies.
  this->SetComponentType(m_StoredType == IOComponentEnum::DOUBLE ? IOComponentEnum::DOUBLE : IOComponentEnum::FLOAT);
}

namespace
{
template<typename TStored, typename TOut>
void
Scale(const char * stored, TOut * out, std::size_t values, double slope, double intercept)
{
  for (std::size_t i = 0; i < values; ++i)
  {
    TStored value;
    std::memcpy(&value, stored + i * sizeof(TStored), sizeof(TStored));
    out[i] = static_cast<TOut>(static_cast<double>(value) * slope + intercept);
  }
}

template<typename TOut>
void
ScaleStored(IOComponentEnum type, const char * stored, TOut * out, std::size_t values, double slope, double intercept)
{
  switch (type)
  {
    case IOComponentEnum::UCHAR:
      return Scale<unsigned char>(stored, out, values, slope, intercept);
    case IOComponentEnum::CHAR:
      return Scale<signed char>(stored, out, values, slope, intercept);
    case IOComponentEnum::SHORT:
      return Scale<short>(stored, out, values, slope, intercept);
    case IOComponentEnum::USHORT:
      return Scale<unsigned short>(stored, out, values, slope, intercept);
    case IOComponentEnum::INT:
      return Scale<int>(stored, out, values, slope, intercept);
    case IOComponentEnum::UINT:
      return Scale<unsigned int>(stored, out, values, slope, intercept);
    case IOComponentEnum::LONGLONG:
      return Scale<long long>(stored, out, values, slope, intercept);
    case IOComponentEnum::ULONGLONG:
      return Scale<unsigned long long>(stored, out, values, slope, intercept);
    case IOComponentEnum::FLOAT:
      return Scale<float>(stored, out, values, slope, intercept);
    default:
      return Scale<double>(stored, out, values, slope, intercept);
  }
}
} // namespace

void
KelvixNiftiImageIO::Read(void * buffer)
{
  if (m_SmallSlope == 0)
    return Superclass::Read(buffer);
  // The plug-in reads the stored values as they stand (no scaling of its own), then they are scaled.
  const IOComponentEnum reported = this->GetComponentType();
  const std::size_t     values = this->GetIORegion().GetNumberOfPixels();
  this->SetComponentType(m_StoredType);
  this->SetRescaleSlope(1.0);
  this->SetRescaleIntercept(0.0);
  std::vector<char> stored(values * this->GetComponentSize());
  try
  {
    Superclass::Read(stored.data());
  }
  catch (...)
  {
    this->SetComponentType(reported);
    throw;
  }
  this->SetComponentType(reported);
  if (reported == IOComponentEnum::DOUBLE)
    ScaleStored(
      m_StoredType, stored.data(), static_cast<double *>(buffer), values, m_SmallSlope, m_SmallSlopeIntercept);
  else
    ScaleStored(m_StoredType, stored.data(), static_cast<float *>(buffer), values, m_SmallSlope, m_SmallSlopeIntercept);
}

bool
KelvixNiftiImageIO::PlaceBySFormAlone()
{
  // The toolkit stops at the volume's place, after its sizes, voxel type and scale factor: the header
  // is read again, by the same library, for the transform.
  const std::unique_ptr<nifti_image, void (*)(nifti_image *)> header(nifti_image_read(this->GetFileName(), 0),
                                                                     &nifti_image_free);
  if (!header || header->nifti_type == NIFTI_FTYPE_ANALYZE || header->qform_code > 0 || header->sform_code <= 0)
    return false;
  double srow[3][4];
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c)
      srow[r][c] = header->sto_xyz.m[r][c];
  if (!NiftiSFormFault(srow).empty())
    return false;

  // The file's right, anterior, superior coordinates become the toolkit's left, posterior, superior
  // ones: the first two are negated.
  const double       millimetres = NiftiLengthUnitInMillimetres(header->xyz_units);
  const unsigned int dimension = this->GetNumberOfDimensions();
  const unsigned int placed = std::min(dimension, 3u);
  for (unsigned int c = 0; c < placed; ++c)
  {
    // A two-dimensional image keeps the first two coordinates of its axes, as the toolkit does.
    std::vector<double> direction(dimension, 0.0);
    double              length = 0;
    for (unsigned int r = 0; r < placed; ++r)
    {
      direction[r] = (r < 2 ? -1.0 : 1.0) * srow[r][c];
      length += direction[r] * direction[r];
    }
    length = std::sqrt(length);
    for (unsigned int r = 0; r < placed && length > 0; ++r)
      direction[r] /= length;
    this->SetDirection(c, direction);
    this->SetSpacing(c, AxisLength(srow, static_cast<int>(c)) * millimetres);
    this->SetOrigin(c, (c < 2 ? -1.0 : 1.0) * srow[c][3] * millimetres);
  }

  // What the toolkit would have kept of the header, as it writes it, for the reader and the volume.
  MetaDataDictionary & dictionary = this->GetMetaDataDictionary();
  dictionary.Clear();
  EncapsulateMetaData<std::string>(dictionary, ITK_InputFilterName, std::string(this->GetNameOfClass()));
  Put(dictionary, "datatype", header->datatype);
  Put(dictionary, "scl_slope", header->scl_slope);
  Put(dictionary, "scl_inter", header->scl_inter);
  Put(dictionary, "xyzt_units", SPACE_TIME_TO_XYZT(header->xyz_units, header->time_units));
  Put(dictionary, "qform_code", header->qform_code);
  Put(dictionary, "sform_code", header->sform_code);
  const char * rows[3] = { "srow_x", "srow_y", "srow_z" };
  for (int r = 0; r < 3; ++r)
  {
    std::ostringstream row;
    row << header->sto_xyz.m[r][0] << " " << header->sto_xyz.m[r][1] << " " << header->sto_xyz.m[r][2] << " "
        << header->sto_xyz.m[r][3];
    EncapsulateMetaData<std::string>(dictionary, rows[r], row.str());
  }
  EncapsulateMetaData<std::string>(dictionary, ITK_FileNotes, std::string(header->descrip));
  return true;
}
} // namespace itk
