#include "formats/itkKelvixNiftiImageIO.h"

#include "formats/itkFilesOfARead.h"

#include "itkIOCommon.h"
#include "itkMetaDataObject.h"
#include "nifti1_io.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <numeric>
#include <utility>
#include <sstream>
#include <string>
#include <vector>

namespace itk
{
namespace
{
using Header = std::unique_ptr<nifti_image, void (*)(nifti_image *)>;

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

struct KelvixNiftiImageIO::LibraryHeader
{
  const nifti_image & header;
};

void
KelvixNiftiImageIO::ReadImageInformation()
{
  // The layout is decided from the header before the toolkit describes the file, which refuses some
  // layouts in words of its own ("NIFTI_INTENT_GENMATRIX which is not yet implemented in ITK").
  const Header header(nifti_image_read(this->GetFileName(), 0), &nifti_image_free);
  if (header)
    m_Layout = this->DecideLayout(LibraryHeader{ *header });
  bool placedBySForm = false;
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
    placedBySForm = true;
  }
  if (!header)
    itkExceptionMacro(<< "nifti_image_read (just header) failed for file: " << this->GetFileName());
  const LibraryHeader library{ *header };
  this->KeepValueFields(library);
  this->DescribeLayout(false);
  if (!placedBySForm)
  {
    // The toolkit has made the voxel sizes millimetres; the origin it places by the qform or the sform
    // stays in the file's unit. Axes past the third have no place in space.
    std::string units;
    ExposeMetaData<std::string>(this->GetMetaDataDictionary(), "xyzt_units", units);
    const double millimetres = NiftiLengthUnitInMillimetres(std::atoi(units.c_str()));
    for (unsigned int i = 0; i < std::min(this->GetNumberOfDimensions(), 3u); ++i)
      this->SetOrigin(i, this->GetOrigin(i) * millimetres);
  }
  this->PlaceASlice(library);
  this->DescribeLayout(true);
}

void
KelvixNiftiImageIO::KeepValueFields(const LibraryHeader & library)
{
  const nifti_image & header = library.header;
  m_Fields = ValueFields();
  ValueFields & f = m_Fields;
  f.datatype = header.datatype;
  f.niftiType = header.nifti_type;
  f.intent = header.intent_code;
  std::copy(std::begin(header.dim), std::end(header.dim), std::begin(f.dim));
  f.slope = header.scl_slope;
  f.intercept = header.scl_inter;
  f.stored = StoredComponent(header.datatype);
  // The library reads a slope or an intercept that is not a finite number as 0. A slope of 1 and no
  // intercept scale nothing, within the precision of a double, as the plug-in has it.
  const double epsilon = std::numeric_limits<double>::epsilon();
  f.scaled = f.niftiType != NIFTI_FTYPE_ANALYZE && f.datatype != NIFTI_TYPE_RGB24 && f.datatype != NIFTI_TYPE_RGBA32 &&
             f.slope != 0 && (std::fabs(f.slope - 1) > epsilon || std::fabs(f.intercept) > epsilon);
  if (f.stored == IOComponentEnum::UNKNOWNCOMPONENTTYPE)
    return; // the plug-in has refused it, or reads no values of it
  // Scaled integers are floats, as the plug-in makes them of any slope it applies.
  const bool integer = f.stored != IOComponentEnum::FLOAT && f.stored != IOComponentEnum::DOUBLE;
  this->SetComponentType(f.scaled && integer ? IOComponentEnum::FLOAT : f.stored);
}

namespace
{

// The sizes of a volume's axes, fastest first, without its axes of one sample.
std::vector<std::size_t>
AxesOfMoreThanOne(const std::vector<std::size_t> & sizes)
{
  std::vector<std::size_t> kept;
  for (const std::size_t size : sizes)
    if (size != 1)
      kept.push_back(size);
  return kept;
}

// The side of a symmetric matrix whose triangle holds `components` values; 0 for a count no triangle
// holds (a triangle of side n holds n (n + 1) / 2: 1, 3, 6, 10 ...).
unsigned int
TriangleSide(std::size_t components)
{
  unsigned int n = 0;
  while (std::size_t{ n } * (n + 1) / 2 < components)
    ++n;
  return std::size_t{ n } * (n + 1) / 2 == components ? n : 0;
}

// Component `c` of a symmetric matrix of side `n`, which NIfTI stores row by row of its lower
// triangle, is the component the toolkit's upper triangle gives that place: a permutation of 0 to
// n (n + 1) / 2 - 1.
std::vector<std::size_t>
UpperTriangleOrder(unsigned int n)
{
  std::vector<std::size_t> order;
  for (unsigned int i = 0; i < n; ++i)
    for (unsigned int j = 0; j <= i; ++j)
      order.push_back(j * n - j * (j + 1) / 2 + i); // (j, i) of the upper triangle, j <= i
  return order;
}

// Where the values of a file go in the volume: one after the other, or, for components the file keeps
// apart (on its fifth axis), component c of voxel v from c * pixels + v to v * components + order[c].
struct Placing
{
  std::size_t              pixels = 0;
  std::size_t              components = 1;
  std::vector<std::size_t> order;           // empty: the values stay in the file's order
  const double *           scale = nullptr; // slope and intercept, when the values are scaled
};

template<typename TIn, typename TOut>
void
Place(const void * in, void * out, const Placing & p)
{
  const auto * from = static_cast<const TIn *>(in);
  auto *       into = static_cast<TOut *>(out);
  const auto   value = [&p](TIn v) {
    return p.scale ? static_cast<TOut>(static_cast<double>(v) * p.scale[0] + p.scale[1]) : static_cast<TOut>(v);
  };
  if (p.order.empty())
  {
    for (std::size_t k = 0; k < p.pixels * p.components; ++k)
      into[k] = value(from[k]);
    return;
  }
  for (std::size_t c = 0; c < p.components; ++c)
    for (std::size_t v = 0; v < p.pixels; ++v)
      into[v * p.components + p.order[c]] = value(from[c * p.pixels + v]);
}

// The bytes of a component of the type `type`.
std::size_t
StoredSize(IOComponentEnum type)
{
  switch (type)
  {
    case IOComponentEnum::UCHAR:
    case IOComponentEnum::CHAR:
      return 1;
    case IOComponentEnum::SHORT:
    case IOComponentEnum::USHORT:
      return 2;
    case IOComponentEnum::INT:
    case IOComponentEnum::UINT:
    case IOComponentEnum::FLOAT:
      return 4;
    default:
      return 8;
  }
}

template<typename TIn>
void
PlaceAs(IOComponentEnum out, const void * in, void * buffer, const Placing & p)
{
  switch (out)
  {
    case IOComponentEnum::FLOAT:
      return Place<TIn, float>(in, buffer, p);
    case IOComponentEnum::DOUBLE:
      return Place<TIn, double>(in, buffer, p);
    default:
      return Place<TIn, TIn>(in, buffer, p);
  }
}
} // namespace

IOComponentEnum
KelvixNiftiImageIO::StoredComponent(int datatype)
{
  switch (datatype)
  {
    case NIFTI_TYPE_UINT8:
    case NIFTI_TYPE_RGB24:
    case NIFTI_TYPE_RGBA32:
      return IOComponentEnum::UCHAR;
    case NIFTI_TYPE_INT8:
      return IOComponentEnum::CHAR;
    case NIFTI_TYPE_INT16:
      return IOComponentEnum::SHORT;
    case NIFTI_TYPE_UINT16:
      return IOComponentEnum::USHORT;
    case NIFTI_TYPE_INT32:
      return IOComponentEnum::INT;
    case NIFTI_TYPE_UINT32:
      return IOComponentEnum::UINT;
    case NIFTI_TYPE_INT64:
      return IOComponentEnum::LONG;
    case NIFTI_TYPE_UINT64:
      return IOComponentEnum::ULONG;
    case NIFTI_TYPE_FLOAT32:
    case NIFTI_TYPE_COMPLEX64:
      return IOComponentEnum::FLOAT;
    case NIFTI_TYPE_FLOAT64:
    case NIFTI_TYPE_COMPLEX128:
      return IOComponentEnum::DOUBLE;
    default:
      return IOComponentEnum::UNKNOWNCOMPONENTTYPE;
  }
}

void
KelvixNiftiImageIO::Read(void * buffer)
{
  const std::string        fileName = this->GetFileName();
  const ValueFields &      f = m_Fields;
  const unsigned int       components = this->GetNumberOfComponents();
  std::vector<std::size_t> described;
  std::size_t              pixels = 1;
  for (unsigned int d = 0; d < this->GetNumberOfDimensions(); ++d)
  {
    described.push_back(this->GetDimensions(d));
    pixels *= this->GetDimensions(d);
  }
  if (this->GetIORegion().GetNumberOfPixels() != pixels)
    itkExceptionMacro(<< "Cannot read part of " << fileName << ": its values are read whole");
  // A vector's or a matrix's components lie on the file's fifth axis, the slowest; a colour's within
  // the voxel.
  const bool matrix = m_Layout.voxel == Layout::Voxel::SymmetricMatrix;
  const bool apart = matrix || m_Layout.voxel == Layout::Voxel::Vector;
  if (apart)
    described.push_back(components);

  // The header the library reads for the values, compared with the one described: the file may have
  // been saved over since, with other sizes or values of another type.
  Header header(nifti_image_read(fileName.c_str(), 0), &nifti_image_free);
  if (!header)
    itkExceptionMacro(<< "nifti_image_read (just header) failed for file: " << fileName);
  std::vector<std::size_t> found;
  for (int d = 1; d <= header->dim[0] && d < 8; ++d)
    found.push_back(static_cast<std::size_t>(header->dim[d]));
  const bool same =
    header->datatype == f.datatype && header->nifti_type == f.niftiType && header->intent_code == f.intent &&
    std::equal(std::begin(f.dim), std::end(f.dim), header->dim) && header->scl_slope == f.slope &&
    header->scl_inter == f.intercept && f.stored != IOComponentEnum::UNKNOWNCOMPONENTTYPE &&
    AxesOfMoreThanOne(found) == AxesOfMoreThanOne(described) &&
    header->nvox * static_cast<std::size_t>(header->nbyper) == pixels * components * StoredSize(f.stored);
  if (!same)
    Refuse(FilesOfARead::ChangedWords(fileName));
  if (nifti_image_load(header.get()) == -1)
    itkExceptionMacro(<< "nifti_image_load failed for file: " << fileName);

  Placing      placing;
  const double scale[2] = { f.slope, f.intercept };
  placing.pixels = pixels;
  placing.components = components;
  placing.scale = f.scaled ? scale : nullptr;
  if (apart)
  {
    placing.order.resize(components);
    if (matrix)
    {
      // The description refused a count no triangle holds; a header that gives one here is not the
      // one described, and nothing may be placed past a voxel's own values.
      const unsigned int side = TriangleSide(components);
      if (side == 0)
        Refuse(FilesOfARead::ChangedWords(fileName));
      placing.order = UpperTriangleOrder(side);
    }
    else
      std::iota(placing.order.begin(), placing.order.end(), std::size_t{ 0 });
  }
  const IOComponentEnum out = this->GetComponentType();
  const void *          in = header->data;
  if (!placing.scale && placing.order.empty() && out == f.stored)
  {
    std::memcpy(buffer, in, pixels * components * this->GetComponentSize());
    return;
  }
  switch (f.stored)
  {
    case IOComponentEnum::UCHAR:
      return PlaceAs<unsigned char>(out, in, buffer, placing);
    case IOComponentEnum::CHAR:
      return PlaceAs<signed char>(out, in, buffer, placing);
    case IOComponentEnum::SHORT:
      return PlaceAs<short>(out, in, buffer, placing);
    case IOComponentEnum::USHORT:
      return PlaceAs<unsigned short>(out, in, buffer, placing);
    case IOComponentEnum::INT:
      return PlaceAs<int>(out, in, buffer, placing);
    case IOComponentEnum::UINT:
      return PlaceAs<unsigned int>(out, in, buffer, placing);
    case IOComponentEnum::LONG:
      return PlaceAs<long>(out, in, buffer, placing);
    case IOComponentEnum::ULONG:
      return PlaceAs<unsigned long>(out, in, buffer, placing);
    case IOComponentEnum::FLOAT:
      return PlaceAs<float>(out, in, buffer, placing);
    default:
      return PlaceAs<double>(out, in, buffer, placing);
  }
}

namespace
{
// A header's intent as the user reads it: "intent vector, 1007", "no intent".
std::string
IntentWords(int code)
{
  if (code == NIFTI_INTENT_NONE)
    return "no intent";
  // The codes of the standard the library names none of.
  const std::pair<int, const char *> unnamed[] = {
    { 2001, "time series" }, { 2002, "node index" }, { 2003, "RGB vector" }, { 2004, "RGBA vector" }, { 2005, "shape" }
  };
  for (const auto & [number, words] : unnamed)
    if (code == number)
      return "intent " + std::string(words) + ", " + std::to_string(code);
  std::string name = nifti_intent_string(code);
  if (name.empty() || name == "Unknown")
    return "intent " + std::to_string(code);
  // "Vector", "Symmetric matrix", "RGB vector": a capital that only begins a sentence is lowered.
  if (name.size() > 1 && std::islower(static_cast<unsigned char>(name[1])))
    name[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(name[0])));
  return "intent " + name + ", " + std::to_string(code);
}

// The name of a complex data type; empty for the others.
std::string
ComplexName(int datatype)
{
  switch (datatype)
  {
    case NIFTI_TYPE_COMPLEX64:
      return "complex64";
    case NIFTI_TYPE_COMPLEX128:
      return "complex128";
    case NIFTI_TYPE_COMPLEX256:
      return "complex256";
    default:
      return std::string();
  }
}

// A voxel-to-space matrix of the header in the toolkit's frame (left, posterior, superior) and in
// millimetres: L = the columns of the axes, t = the first voxel.
struct Placement
{
  double L[3][3] = {};
  double t[3] = {};
};

Placement
InToolkitFrame(const mat44 & m, int xyzUnits)
{
  const double millimetres = NiftiLengthUnitInMillimetres(xyzUnits);
  Placement    p;
  for (int r = 0; r < 3; ++r)
  {
    const double flip = r < 2 ? -1.0 : 1.0;
    for (int c = 0; c < 3; ++c)
      p.L[r][c] = flip * m.m[r][c] * millimetres;
    p.t[r] = flip * m.m[r][3] * millimetres;
  }
  return p;
}
} // namespace

KelvixNiftiImageIO::Layout
KelvixNiftiImageIO::DecideLayout(const LibraryHeader & library) const
{
  const nifti_image & header = library.header;
  const std::string   fileName = this->GetFileName();
  if (const std::string complex = ComplexName(header.datatype); !complex.empty())
    Refuse(fileName + " holds complex numbers (" + complex +
           "), of which no volume of the workstation holds more than the real values");
  // The plug-in describes no component of a data type it reads no values of (128-bit floats).
  if (StoredComponent(header.datatype) == IOComponentEnum::UNKNOWNCOMPONENTTYPE)
    Refuse(fileName + " holds " +
           (header.datatype == NIFTI_TYPE_FLOAT128
              ? "128-bit floating-point numbers (float128)"
              : "voxels of the NIfTI data type " + std::to_string(header.datatype)) +
           ", which the toolkit's NIfTI plug-in does not read");
  // The library reads the sizes of the axes past dim[0] as 1, and a size below 1 as 1.
  const int  axes = std::clamp(header.dim[0], 1, 7);
  const auto size = [&](int d) { return d <= axes ? static_cast<SizeValueType>(std::max(header.dim[d], 1)) : 1; };
  const bool colour = header.datatype == NIFTI_TYPE_RGB24 || header.datatype == NIFTI_TYPE_RGBA32;
  const SizeValueType values = size(5);
  const std::string   several = std::to_string(values) + " values a voxel (" + IntentWords(header.intent_code) + ")";
  if (header.intent_code == NIFTI_INTENT_GENMATRIX)
  {
    // intent_p1 rows and intent_p2 columns, when they make the values of a voxel.
    std::string shape;
    if (header.intent_p1 >= 1 && header.intent_p2 >= 1 && header.intent_p1 == std::floor(header.intent_p1) &&
        header.intent_p2 == std::floor(header.intent_p2) &&
        static_cast<double>(header.intent_p1) * header.intent_p2 == static_cast<double>(values))
      shape = ", " + std::to_string(static_cast<long>(header.intent_p1)) + " by " +
              std::to_string(static_cast<long>(header.intent_p2));
    Refuse(fileName + " holds general matrices of " + (values > 1 ? std::to_string(values) + " values" : "one value") +
           " a voxel (intent general matrix, " + std::to_string(NIFTI_INTENT_GENMATRIX) + shape +
           "), which no volume of the workstation holds");
  }

  Layout layout;
  if (values > 1)
  {
    if (colour)
      Refuse(fileName + " holds " + several + ", each a colour of " +
             (header.datatype == NIFTI_TYPE_RGB24 ? "three" : "four") +
             " bytes: a layout of colours the workstation does not read");
    for (int d = 6; d <= axes; ++d)
      if (size(d) > 1)
        Refuse(fileName + " holds " + several + " and more on its axis " + std::to_string(d) + " (dim[" +
               std::to_string(d) + "] = " + std::to_string(size(d)) + "): a layout the workstation does not read");
    const bool matrix = header.intent_code == NIFTI_INTENT_SYMMATRIX;
    if (matrix && TriangleSide(values) == 0)
      Refuse(fileName + " holds symmetric matrices of " + several +
             ", a count that no matrix's triangle holds (3, 6, 10, 15 ...)");
    // Whatever the intent, the values of a voxel on the fifth axis are the voxel's own, on the axes a
    // vector's have: up to the last of the first four longer than one sample.
    layout.voxel = matrix ? Layout::Voxel::SymmetricMatrix : Layout::Voxel::Vector;
    layout.components = static_cast<unsigned int>(values);
    int last = 4;
    while (last > 1 && size(last) == 1)
      --last;
    for (int d = 1; d <= last; ++d)
      layout.axes.push_back(size(d));
    return layout;
  }
  // One value or one colour a voxel, whatever the intent: every axis the file gives, but those of one
  // sample past the third, which are no volumes.
  if (colour)
  {
    layout.voxel = Layout::Voxel::Colour;
    layout.components = header.datatype == NIFTI_TYPE_RGB24 ? 3 : 4;
  }
  int last = axes;
  while (last > 3 && size(last) == 1)
    --last;
  for (int d = 1; d <= last; ++d)
    layout.axes.push_back(size(d));
  return layout;
}

void
KelvixNiftiImageIO::DescribeLayout(bool volumes)
{
  const Layout & layout = m_Layout;
  // Axes kept of the toolkit's description, with their geometry, then those it left out; the values of
  // a voxel among none of them.
  const unsigned int described = this->GetNumberOfDimensions();
  const auto         axes = static_cast<unsigned int>(layout.axes.size());
  // A slice placed in space has three axes, the layout's first two and one of one sample.
  const unsigned int wanted = volumes ? std::max(described, axes) : std::min(described, axes);
  if (wanted != described)
  {
    std::vector<double>              spacing, origin;
    std::vector<std::vector<double>> direction;
    for (unsigned int d = 0; d < wanted; ++d)
    {
      spacing.push_back(d < described ? this->GetSpacing(d) : 1.0);
      origin.push_back(d < described ? this->GetOrigin(d) : 0.0);
      std::vector<double> column = d < described ? this->GetDirection(d) : std::vector<double>();
      column.resize(wanted, 0.0);
      if (d >= described)
        column[d] = 1.0;
      direction.push_back(column);
    }
    this->SetNumberOfDimensions(wanted);
    for (unsigned int d = 0; d < wanted; ++d)
    {
      this->SetSpacing(d, spacing[d]);
      this->SetOrigin(d, origin[d]);
      this->SetDirection(d, direction[d]);
    }
  }
  for (unsigned int d = 0; d < wanted; ++d)
    this->SetDimensions(d, d < axes ? layout.axes[d] : 1);
  this->SetNumberOfComponents(layout.components);
  switch (layout.voxel)
  {
    case Layout::Voxel::Value:
      this->SetPixelType(IOPixelEnum::SCALAR);
      break;
    case Layout::Voxel::Colour:
      this->SetPixelType(layout.components == 3 ? IOPixelEnum::RGB : IOPixelEnum::RGBA);
      break;
    case Layout::Voxel::Vector:
      this->SetPixelType(IOPixelEnum::VECTOR);
      break;
    case Layout::Voxel::SymmetricMatrix:
      this->SetPixelType(IOPixelEnum::SYMMETRICSECONDRANKTENSOR);
      break;
  }
  this->ComputeStrides();
}

std::string
KelvixNiftiImageIO::WhatAVoxelHolds() const
{
  switch (m_Layout.voxel)
  {
    case Layout::Voxel::Value:
      return "one value a voxel";
    case Layout::Voxel::Colour:
      return m_Layout.components == 3 ? "a colour of three bytes a voxel (RGB24)"
                                      : "a colour of four bytes a voxel (RGBA32)";
    default:
      return std::to_string(m_Layout.components) + " values a voxel (" + IntentWords(m_Fields.intent) + ")";
  }
}

std::string
KelvixNiftiImageIO::RefusalFor(Volume volume) const
{
  const std::string fileName = this->GetFileName();
  const bool several = m_Layout.voxel == Layout::Voxel::Vector || m_Layout.voxel == Layout::Voxel::SymmetricMatrix;
  const unsigned int components = m_Layout.components;
  switch (volume)
  {
    case Volume::Scalars:
    case Volume::Labels:
      // A vector's or a matrix's values have no one value a voxel: the reader's conversion would make
      // one of them that the file does not hold.
      if (several)
        return fileName + " holds " + this->WhatAVoxelHolds() + ", and " +
               (volume == Volume::Labels ? "a label volume holds one label a voxel"
                                         : "a scalar volume holds one value a voxel");
      return std::string();
    case Volume::Colours:
      // Three values are a colour, and four one with a value beside it; of any other count the
      // conversion would take the first three for one.
      if (several && components != 3 && components != 4)
        return fileName + " holds " + this->WhatAVoxelHolds() + ", and a colour volume holds three values a voxel";
      return std::string();
    case Volume::Tensors:
    {
      SizeValueType volumes = 1;
      for (std::size_t d = 3; d < m_Layout.axes.size(); ++d)
        volumes *= m_Layout.axes[d];
      if (volumes > 1)
        return fileName + " holds " + std::to_string(volumes) + " volumes of " + this->WhatAVoxelHolds() +
               ", and a tensor volume is one volume of 6 or 9 values a voxel";
      if (!several || (components != 6 && components != 9))
        return fileName + " holds " + this->WhatAVoxelHolds() +
               ", and a tensor volume holds 6 values a voxel (a symmetric matrix's) or 9 (a full matrix's)";
      return std::string();
    }
  }
  return std::string();
}

void
KelvixNiftiImageIO::PlaceASlice(const LibraryHeader & library)
{
  const nifti_image & header = library.header;
  // A file of fewer than three axes (a slice, a row of voxels) lies where its transform places it, in a
  // volume whose other axes, of one voxel, are the transform's: the toolkit keeps only the coordinates
  // of its place and axes that its own axes have. Of the two transforms the file may give, the one the
  // toolkit followed in those coordinates.
  const unsigned int kept = this->GetNumberOfDimensions();
  if (kept >= 3 || kept == 0 || (header.qform_code <= 0 && header.sform_code <= 0))
    return;
  std::vector<Placement> candidates;
  if (header.qform_code > 0)
    candidates.push_back(InToolkitFrame(header.qto_xyz, header.xyz_units));
  if (header.sform_code > 0)
    candidates.push_back(InToolkitFrame(header.sto_xyz, header.xyz_units));
  const auto difference = [this, kept](const Placement & p) {
    double d = 0;
    for (unsigned int r = 0; r < kept; ++r)
    {
      d += std::fabs(p.t[r] - this->GetOrigin(r));
      for (unsigned int c = 0; c < kept; ++c)
        d += std::fabs(p.L[r][c] - this->GetDirection(c)[r] * this->GetSpacing(c));
    }
    return std::isfinite(d) ? d : std::numeric_limits<double>::infinity();
  };
  const Placement & p = *std::min_element(candidates.begin(), candidates.end(), [&](const auto & a, const auto & b) {
    return difference(a) < difference(b);
  });

  double column[3][3], length[3];
  for (int c = 0; c < 3; ++c)
  {
    length[c] = std::sqrt(p.L[0][c] * p.L[0][c] + p.L[1][c] * p.L[1][c] + p.L[2][c] * p.L[2][c]);
    for (int r = 0; r < 3; ++r)
      column[c][r] = length[c] > 0 ? p.L[r][c] / length[c] : 0.0;
  }
  if (!std::isfinite(length[0] + length[1] + length[2]) || length[0] <= 0 || length[1] <= 0)
    return; // the toolkit's own placing stands
  if (length[2] <= 0)
  {
    // A third axis the transform leaves out: across the slice's plane, 1 mm.
    column[2][0] = column[0][1] * column[1][2] - column[0][2] * column[1][1];
    column[2][1] = column[0][2] * column[1][0] - column[0][0] * column[1][2];
    column[2][2] = column[0][0] * column[1][1] - column[0][1] * column[1][0];
    const double n = std::sqrt(column[2][0] * column[2][0] + column[2][1] * column[2][1] + column[2][2] * column[2][2]);
    if (!(n > 0))
      return;
    for (double & v : column[2])
      v /= n;
    length[2] = 1;
  }
  std::vector<SizeValueType> sizes;
  for (unsigned int c = 0; c < kept; ++c)
    sizes.push_back(this->GetDimensions(c));
  sizes.resize(3, 1);
  this->SetNumberOfDimensions(3);
  for (unsigned int c = 0; c < 3; ++c)
  {
    this->SetDimensions(c, sizes[c]);
    this->SetSpacing(c, length[c]);
    this->SetOrigin(c, p.t[c]);
    this->SetDirection(c, std::vector<double>(std::begin(column[c]), std::end(column[c])));
  }
  this->ComputeStrides();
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
