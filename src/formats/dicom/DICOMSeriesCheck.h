// The checks of a DICOM folder's series, on the facts the header pass keeps of each image file
// (internal to the library; DICOMSliceCheck::CheckFolder runs them once every header has been read).
#ifndef KELVIX_FORMATS_DICOMSERIESCHECK_H
#define KELVIX_FORMATS_DICOMSERIESCHECK_H

#include "formats/itkDICOMSliceCheck.h"

#include <gdcmDataSet.h>
#include <gdcmFile.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace itk
{
namespace DICOMSeries
{
// What the folder check keeps of one image file of a series.
struct SeriesFile
{
  std::string           name;
  std::vector<double>   origin, cosines;  // as GDCM's series ordering takes them
  bool                  position = false; // GDCM takes an Image Position (Patient) from the file
  std::optional<double> instanceNumber;
  std::string           seriesUID, orientation; // as the file holds them
  std::string           seriesNumber, seriesDescription;
  std::vector<double>   spacing;               // between columns, between rows, as GDCM reads them
  std::string           pixelSpacing;          // as the file holds it
  unsigned              columns = 0, rows = 0; // as GDCM reads them
};

// The series of a folder by GDCM's series identifier, as the toolkit's series file-name generator
// groups them; the first is the one read.
using SeriesMap = std::map<std::string, std::vector<SeriesFile>>;

// One file's facts, from GDCM's reading of its header.
SeriesFile
FactsOf(const std::string & name, gdcm::File & file);

// "a, b and c", with no more than `shown` names.
std::string
Names(const std::vector<std::string> & names, std::size_t shown = 4);

// Images without a Series Instance UID beside images with one are refused, naming both: GDCM's
// series identifier puts them first, and they would be read in place of the series they may belong to.
void
CheckSeriesUIDs(const std::string & folder, const SeriesMap & series);

// GDCM's series details set slices of one Series Instance UID apart for a value of another detail
// written otherwise ("2.50" and "2.5" for the Slice Thickness, "09" and "9" for the Series Number) or
// left out: the Series Instance UID names the series, and such series are put together again, each
// under the first of their identifiers. Whether the slices make one volume is then the series checks'
// to say.
void
JoinSplitSeries(SeriesMap & series);

// The slices of the series read first must be of one size with every image of its Series Instance UID
// (GDCM's series details would set one of another size apart, as a series of its own).
void
CheckSeriesSize(const std::string & folder, const SeriesMap & series);

// The slices of the series read first must be of one orientation and one pixel spacing, and placed as `order` needs
// them (see DICOMSliceCheck::SeriesOrder): a volume's slices lie at distinct positions, stacked along their normal.
// Raises naming the slices and the cause.
void
CheckSeries(const std::string & folder, const SeriesMap & series, DICOMSliceCheck::SeriesOrder order);

// The first series' files in the order the toolkit's series file-name generator gives them.
std::vector<std::string>
InTheGeneratorsOrder(std::vector<SeriesFile> files);

// A DICOM file cut short before its signature is complete, which GDCM takes for no DICOM file.
bool
EndsBeforeItsSignature(const std::string & fileName);

// The images a DICOMDIR lists: the Referenced File ID (0004,1500) of each of its directory records, its
// components joined by '/'.
std::vector<std::string>
ReferencedFiles(const gdcm::DataSet & dataSet);
} // namespace DICOMSeries
} // namespace itk

#endif
