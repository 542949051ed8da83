// DICOM files changed tag by tag for the tests, with GDCM's data-set reader and writer, which
// interpret nothing: a good file made by the field's tools, with one tag changed, removed or stored
// with another value representation, is the damaged file a test needs.
#ifndef KELVIX_TESTS_TESTING_DICOMEDITS_H
#define KELVIX_TESTS_TESTING_DICOMEDITS_H

#include <gdcmDicts.h>
#include <gdcmGlobal.h>
#include <gdcmReader.h>
#include <gdcmWriter.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace kelvixtest
{
struct DicomEdit
{
  gdcm::Tag                  tag;
  std::optional<std::string> value;                  // the value's bytes; none removes the tag
  gdcm::VR::VRType           vr = gdcm::VR::INVALID; // the dictionary's when INVALID
};

// A text value (DS, IS, CS, UI...), padded to an even length as DICOM stores it.
inline std::optional<std::string>
DicomText(std::string text)
{
  if (text.size() % 2)
    text += ' ';
  return text;
}

// 16-bit values (US, SS), little endian.
inline std::optional<std::string>
DicomShorts(const std::vector<unsigned> & values)
{
  std::string bytes;
  for (unsigned v : values)
  {
    bytes.push_back(static_cast<char>(v & 0xFF));
    bytes.push_back(static_cast<char>((v >> 8) & 0xFF));
  }
  return bytes;
}

// Writes `input` with `edits` applied to `output`.
inline void
EditDicom(const std::string & input, const std::string & output, const std::vector<DicomEdit> & edits)
{
  gdcm::Reader reader;
  reader.SetFileName(input.c_str());
  if (!reader.Read())
    throw std::runtime_error("GDCM cannot read " + input);
  gdcm::DataSet & ds = reader.GetFile().GetDataSet();
  for (const DicomEdit & edit : edits)
  {
    if (!edit.value)
    {
      ds.Remove(edit.tag);
      continue;
    }
    gdcm::DataElement element(edit.tag);
    element.SetVR(edit.vr != gdcm::VR::INVALID ? gdcm::VR(edit.vr)
                                               : gdcm::Global::GetInstance().GetDicts().GetDictEntry(edit.tag).GetVR());
    element.SetByteValue(edit.value->data(), static_cast<std::uint32_t>(edit.value->size()));
    ds.Replace(element);
  }
  gdcm::Writer writer;
  writer.SetFileName(output.c_str());
  writer.SetFile(reader.GetFile());
  if (!writer.Write())
    throw std::runtime_error("GDCM cannot write " + output);
}
} // namespace kelvixtest

#endif
