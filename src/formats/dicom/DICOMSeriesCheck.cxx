// The checks of a DICOM folder's series (see DICOMSeriesCheck.h).
#include "dicom/DICOMSeriesCheck.h"

#include "dicom/DICOMHeaderCheck.h"
#include "formats/itkKelvixRefusal.h"

#include <gdcmImageHelper.h>
#include <gdcmMediaStorage.h>
#include <gdcmSequenceOfItems.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>

namespace itk
{
namespace DICOMSeries
{
namespace
{
namespace fs = std::filesystem;
using DICOMHeader::Label;

const gdcm::Tag kInstanceNumber(0x0020, 0x0013);
const gdcm::Tag kSeriesUID(0x0020, 0x000e);
const gdcm::Tag kSeriesNumber(0x0020, 0x0011);
const gdcm::Tag kSeriesDescription(0x0008, 0x103e);
const gdcm::Tag kPosition(0x0020, 0x0032);
const gdcm::Tag kOrientation(0x0020, 0x0037);
const gdcm::Tag kRows(0x0028, 0x0010);
const gdcm::Tag kPixelSpacing(0x0028, 0x0030);
const gdcm::Tag kColumns(0x0028, 0x0011);
const gdcm::Tag kDirectoryRecords(0x0004, 0x1220);
const gdcm::Tag kReferencedFile(0x0004, 0x1500);

std::string
SizeOf(const SeriesFile & file)
{
  return std::to_string(file.columns) + " x " + std::to_string(file.rows);
}

// How two slices' pixel spacings differ: as their Pixel Spacing (0028,0030) gives them, or as GDCM
// reads them from another element.
std::string
SpacingsOf(const SeriesFile & first, const SeriesFile & other)
{
  if (!first.pixelSpacing.empty() && !other.pixelSpacing.empty())
    return "their " + Label(kPixelSpacing) + " is \"" + first.pixelSpacing + "\" and \"" + other.pixelSpacing + "\"";
  char text[160];
  std::snprintf(text,
                sizeof text,
                "GDCM reads %g by %g mm and %g by %g mm between their columns and rows",
                first.spacing[0],
                first.spacing[1],
                other.spacing[0],
                other.spacing[1]);
  return text;
}

// GDCM's instance-number sort reads an unset number for a file without one, and then reads past its
// list: a series in which some files carry a number and others do not is refused. One in which none
// does is taken in the order of the file names.
void
CheckInstanceNumbers(const std::vector<SeriesFile> & files, const std::string & purpose)
{
  const bool some =
    std::any_of(files.begin(), files.end(), [](const SeriesFile & file) { return file.instanceNumber.has_value(); });
  for (const SeriesFile & file : files)
    if (some && !file.instanceNumber)
      Refuse(file.name + " has no " + Label(kInstanceNumber) + " (or not a number), which orders the files of " +
             purpose);
}

// Where a slice lies along `normal`, as GDCM's series ordering places it.
double
Along(const double normal[3], const SeriesFile & file)
{
  return normal[0] * file.origin[0] + normal[1] * file.origin[1] + normal[2] * file.origin[2];
}

// The slice normal of GDCM's series ordering, from a file's direction cosines.
void
NormalOf(const SeriesFile & file, double normal[3])
{
  const std::vector<double> & c = file.cosines;
  normal[0] = c[1] * c[5] - c[2] * c[4];
  normal[1] = c[2] * c[3] - c[0] * c[5];
  normal[2] = c[0] * c[4] - c[1] * c[3];
}

// Slices at one position cannot make a volume: GDCM would order them by Instance Number and the
// toolkit stack them at a spacing no file holds. Nor can slices stacked off their normal, as a CT
// scanner with a tilted gantry stacks them: the toolkit would space them by the distance between their
// positions, and lay them along the normal, a volume too long and sheared.
void
CheckPositions(const std::string & folder, const std::vector<const SeriesFile *> & placed, const double normal[3])
{
  std::vector<std::pair<double, const SeriesFile *>> along;
  for (const SeriesFile * file : placed)
    along.emplace_back(Along(normal, *file), file);
  std::sort(along.begin(), along.end(), [](const auto & a, const auto & b) {
    return a.first < b.first || (a.first == b.first && a.second->name < b.second->name);
  });
  for (std::size_t i = 0; i + 1 < along.size(); ++i)
  {
    std::vector<std::string> shared{ along[i].second->name };
    for (std::size_t j = i + 1;
         j < along.size() && std::fabs(along[j].first - along[i].first) <= 1e-5 + 1e-9 * std::fabs(along[i].first);
         ++j)
      shared.push_back(along[j].second->name);
    if (shared.size() > 1)
    {
      std::sort(shared.begin(), shared.end());
      Refuse("The slices " + Names(shared) + " of the series in " + folder +
             " share one position (their Image Position (Patient) (0020,0032) along the slice normal): a volume "
             "has one slice at each position");
    }
  }
  if (along.size() < 2)
    return;
  // The step from the first slice to the last, along the normal and across it; positions are written
  // rounded, which the tolerance allows for.
  const SeriesFile & low = *along.front().second;
  const SeriesFile & high = *along.back().second;
  double             length = 0.0;
  for (std::size_t i = 0; i < 3; ++i)
    length += (high.origin[i] - low.origin[i]) * (high.origin[i] - low.origin[i]);
  const double alongNormal = along.back().first - along.front().first;
  const double across = std::sqrt(std::max(0.0, length - alongNormal * alongNormal));
  if (across <= 2e-3 * alongNormal + 0.02)
    return;
  char words[160];
  std::snprintf(words,
                sizeof words,
                "%.1f degrees off their normal (from one to the other it moves %.2f mm across the slices for %.2f mm "
                "along their normal)",
                std::atan2(across, alongNormal) * 180.0 / 3.14159265358979323846,
                across,
                alongNormal);
  Refuse("The slices of the series in " + folder +
         " are stacked at a tilt, as a CT scanner's tilted gantry stacks "
         "them: the " +
         Label(kPosition) + " of " + low.name + " and " + high.name + " lies " + words +
         ": this workstation reads a series whose slices are stacked along their normal");
}
} // namespace

// GDCM's series identifier begins with the Series Instance UID: an image without one sorts before every
// series that has one, and the generator would read it alone in their place. Which series it belongs
// to cannot be told, and it may be a slice of theirs: a folder of images with the UID and without it is
// refused. A folder none of whose images has one is read as before.
void
CheckSeriesUIDs(const std::string & folder, const SeriesMap & series)
{
  const SeriesFile *       named = nullptr; // an image with a UID
  std::vector<std::string> unnamed;
  for (const auto & entry : series)
    for (const SeriesFile & file : entry.second)
      if (file.seriesUID.empty())
        unnamed.push_back(file.name);
      else if (!named || file.name < named->name)
        named = &file;
  if (!named || unnamed.empty())
    return;
  std::sort(unnamed.begin(), unnamed.end());
  Refuse(Names(unnamed) + (unnamed.size() == 1 ? " has" : " have") + " no " + Label(kSeriesUID) + ", and " +
         named->name + " in " + folder + " has one: an image without one would be read in place of the series of " +
         named->name + ", whose slice it may be");
}

// The slices of the series the toolkit's series file-name generator takes first (the one of the
// smallest GDCM series identifier) must be of one size: GDCM's series details would otherwise set a
// slice of its Series Instance UID apart, as a series of its own, without a word.
void
CheckSeriesSize(const std::string & folder, const SeriesMap & series)
{
  if (series.empty())
    return;
  const SeriesFile & first = series.begin()->second.front();
  for (const auto & entry : series)
    for (const SeriesFile & file : entry.second)
      if (file.seriesUID == first.seriesUID && (file.columns != first.columns || file.rows != first.rows))
        Refuse("The slices " + first.name + " (" + SizeOf(first) + ") and " + file.name + " (" + SizeOf(file) +
               ") of the series in " + folder + " differ in size (their " + Label(kColumns) + " and " + Label(kRows) +
               "): a volume's slices have one size");
}

void
JoinSplitSeries(SeriesMap & series)
{
  std::map<std::string, std::string> firstOf; // by Series Instance UID
  for (auto it = series.begin(); it != series.end();)
  {
    const SeriesFile & head = it->second.front();
    const auto         found = firstOf.emplace(head.seriesUID, it->first);
    if (found.second || head.seriesUID.empty())
    {
      ++it;
      continue;
    }
    std::vector<SeriesFile> & into = series[found.first->second];
    into.insert(into.end(), it->second.begin(), it->second.end());
    it = series.erase(it);
  }
}

// The series the generator takes first must make one volume: slices of one orientation, in an order
// GDCM can make and, for a volume, one slice a position, stacked along their normal.
void
CheckSeries(const std::string & folder, const SeriesMap & series, DICOMSliceCheck::SeriesOrder order)
{
  if (series.empty())
    return;
  const std::vector<SeriesFile> & files = series.begin()->second;
  const SeriesFile &              first = files.front();
  // GDCM stacks the slices along the normal of the first: a slice turned otherwise would be laid in its
  // plane.
  for (const SeriesFile & file : files)
    for (std::size_t i = 0; i < 6; ++i)
      if (std::fabs(file.cosines[i] - first.cosines[i]) > 1e-4)
        Refuse("The slices " + first.name + " and " + file.name + " of the series in " + folder +
               " are not parallel (their " + Label(kOrientation) + " is \"" + first.orientation + "\" and \"" +
               file.orientation + "\"): a volume's slices share one orientation");
  // The toolkit takes the first slice's spacing for every slice.
  for (const SeriesFile & file : files)
    for (std::size_t i = 0; i < 2; ++i)
      if (std::fabs(file.spacing[i] - first.spacing[i]) > 1e-5 * std::max(std::fabs(first.spacing[i]), 1e-3))
        Refuse("The slices " + first.name + " and " + file.name + " of the series in " + folder +
               " differ in pixel spacing (" + SpacingsOf(first, file) + "): a volume's slices share one spacing");
  if (files.size() < 2)
    return;
  if (order == DICOMSliceCheck::SeriesOrder::ByInstanceNumber)
  {
    CheckInstanceNumbers(files, "a DWI series");
    return;
  }
  // GDCM takes a slice without a position for one at (0, 0, 0). A series none of whose slices has one
  // (Secondary Capture images, single-frame ultrasound) is ordered by Instance Number, or by file name;
  // one slice without a position among slices with one would be placed at the origin.
  std::vector<const SeriesFile *> placed;
  for (const SeriesFile & file : files)
    if (file.position)
      placed.push_back(&file);
  if (placed.empty())
  {
    CheckInstanceNumbers(files, "a series without Image Position (Patient) (0020,0032)");
    return;
  }
  for (const SeriesFile & file : files)
    if (!file.position)
      Refuse(file.name + " has no " + Label(kPosition) + ", and " + placed.front()->name + " of its series in " +
             folder + " has one: a slice without one would be placed at (0, 0, 0)");
  // Where each slice lies along the normal of the first, as GDCM orders a volume's slices.
  double normal[3];
  NormalOf(first, normal);
  CheckPositions(folder, placed, normal);
}

// The first series' files in the order the toolkit's series file-name generator gives them (GDCM's
// series helper): along the normal of the first file when the slices lie at distinct places (not all at
// one), else by Instance Number when every file has a different one, else by file name.
std::vector<std::string>
InTheGeneratorsOrder(std::vector<SeriesFile> files)
{
  std::vector<std::string> names;
  if (files.empty())
    return names;
  double normal[3];
  NormalOf(files.front(), normal);
  std::vector<double> along;
  for (const SeriesFile & file : files)
    along.push_back(Along(normal, file));
  std::vector<double> sorted = along;
  std::sort(sorted.begin(), sorted.end());
  const bool               distinct = std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end();
  std::vector<std::size_t> order(files.size());
  for (std::size_t i = 0; i < order.size(); ++i)
    order[i] = i;
  if (sorted.front() != sorted.back() && distinct)
    std::sort(order.begin(), order.end(), [&](std::size_t i, std::size_t j) { return along[i] < along[j]; });
  else
  {
    // GDCM reads the number as a whole number, and counts a file without one as -1.
    const auto number = [](const SeriesFile & file) {
      return file.instanceNumber ? static_cast<long long>(std::clamp(*file.instanceNumber, -9e18, 9e18)) : -1LL;
    };
    std::set<long long> numbers;
    for (const SeriesFile & file : files)
      numbers.insert(number(file));
    if (numbers.size() == files.size())
      std::sort(
        order.begin(), order.end(), [&](std::size_t i, std::size_t j) { return number(files[i]) < number(files[j]); });
    else
      std::sort(
        order.begin(), order.end(), [&](std::size_t i, std::size_t j) { return files[i].name < files[j].name; });
  }
  for (std::size_t i : order)
    names.push_back(files[i].name);
  return names;
}

SeriesFile
FactsOf(const std::string & name, gdcm::File & file)
{
  const gdcm::DataSet & dataSet = file.GetDataSet();
  SeriesFile            entry;
  entry.name = name;
  entry.origin = gdcm::ImageHelper::GetOriginValue(file);
  entry.cosines = gdcm::ImageHelper::GetDirectionCosinesValue(file);
  // A nuclear medicine image's position comes from a sequence whose value count is the file's.
  entry.origin.resize(3, 0.0);
  entry.cosines.resize(6, 0.0);
  // GDCM puts (0, 0, 0) in place of a position it does not take: a missing one, or any of a Secondary
  // Capture image.
  gdcm::MediaStorage storage;
  storage.SetFromFile(file);
  entry.position =
    entry.origin != std::vector<double>(3, 0.0) ||
    (!DICOMHeader::Value(dataSet, kPosition).empty() && storage != gdcm::MediaStorage::SecondaryCaptureImageStorage);
  entry.instanceNumber = DICOMHeader::InstanceNumber(dataSet);
  entry.seriesUID = DICOMHeader::Value(dataSet, kSeriesUID);
  entry.orientation = DICOMHeader::Value(dataSet, kOrientation);
  entry.seriesNumber = DICOMHeader::Value(dataSet, kSeriesNumber);
  entry.seriesDescription = DICOMHeader::Value(dataSet, kSeriesDescription);
  entry.pixelSpacing = DICOMHeader::Value(dataSet, kPixelSpacing);
  entry.spacing = gdcm::ImageHelper::GetSpacingValue(file);
  entry.spacing.resize(2, 1.0);
  const std::vector<unsigned> size = gdcm::ImageHelper::GetDimensionsValue(file);
  entry.columns = size[0];
  entry.rows = size[1];
  return entry;
}

// "a, b and c", with no more than `shown` names.
std::string
Names(const std::vector<std::string> & names, std::size_t shown)
{
  std::string       text;
  const std::size_t n = std::min(names.size(), shown);
  for (std::size_t i = 0; i < n; ++i)
    text += (i == 0 ? "" : i + 1 == n && n == names.size() ? " and " : ", ") + names[i];
  if (names.size() > n)
    text += " and " + std::to_string(names.size() - n) + " more";
  return text;
}


// A DICOM file cut short before its signature is complete, which GDCM takes for no DICOM file: named
// as the workstation's DICOM files are (.dcm, .ima), or holding the first letters of "DICM" at byte
// 128.
bool
EndsBeforeItsSignature(const std::string & fileName)
{
  std::ifstream     in(fileName, std::ios::binary);
  std::vector<char> head(132);
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  const auto n = static_cast<std::size_t>(in.gcount());
  if (n >= head.size())
    return false;
  std::string extension = fs::path(fileName).extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(), [](unsigned char c) {
    return static_cast<char>(std::tolower(c));
  });
  return extension == ".dcm" || extension == ".ima" ||
         (n > 128 && std::string("DICM", n - 128) == std::string(head.data() + 128, n - 128));
}

// The images a DICOMDIR lists: the Referenced File ID (0004,1500) of each of its directory records, its
// components joined by '/'. Only the sequence as GDCM's data-set reader has read it is looked at.
std::vector<std::string>
ReferencedFiles(const gdcm::DataSet & dataSet)
{
  std::vector<std::string> files;
  if (!dataSet.FindDataElement(kDirectoryRecords))
    return files;
  // A value GDCM has not read as a sequence is left alone: parsing its bytes is what GDCM asserts on.
  const gdcm::DataElement & element = dataSet.GetDataElement(kDirectoryRecords);
  const auto * records = element.IsEmpty() ? nullptr : dynamic_cast<const gdcm::SequenceOfItems *>(&element.GetValue());
  if (!records)
    return files;
  for (gdcm::SequenceOfItems::SizeType i = 1; i <= records->GetNumberOfItems(); ++i)
  {
    const gdcm::DataSet & record = records->GetItem(i).GetNestedDataSet();
    if (!record.FindDataElement(kReferencedFile))
      continue;
    const gdcm::ByteValue * value = record.GetDataElement(kReferencedFile).GetByteValue();
    if (!value || !value->GetPointer())
      continue;
    std::string id(value->GetPointer(), value->GetLength());
    while (!id.empty() && (id.back() == ' ' || id.back() == '\0'))
      id.pop_back();
    std::replace(id.begin(), id.end(), '\\', '/');
    if (!id.empty())
      files.push_back(id);
  }
  return files;
}

} // namespace DICOMSeries
} // namespace itk
