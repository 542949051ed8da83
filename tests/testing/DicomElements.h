// Data elements of the DICOM files the tests and benchmarks write with GDCM: a value padded to an even
// length as the standard pads it, and the 16-bit values of the image pixel module (group 0028).
#ifndef KELVIX_TESTS_TESTING_DICOMELEMENTS_H
#define KELVIX_TESTS_TESTING_DICOMELEMENTS_H

#include <gdcmDataElement.h>
#include <gdcmDataSet.h>

#include <cstdint>
#include <string>

namespace kelvixtest
{
inline void
Put(gdcm::DataSet & dataSet, std::uint16_t group, std::uint16_t element, gdcm::VR vr, std::string value)
{
  if (value.size() % 2)
    value += vr == gdcm::VR::UI ? '\0' : ' ';
  gdcm::DataElement e(gdcm::Tag(group, element));
  e.SetVR(vr);
  e.SetByteValue(value.data(), static_cast<std::uint32_t>(value.size()));
  dataSet.Insert(e);
}

inline void
PutShort(gdcm::DataSet & dataSet, std::uint16_t element, unsigned value)
{
  Put(dataSet,
      0x0028,
      element,
      gdcm::VR::US,
      std::string{ static_cast<char>(value & 0xFF), static_cast<char>(value >> 8) });
}
} // namespace kelvixtest

#endif
