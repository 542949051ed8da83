// DICOM files changed tag by tag for the tests, with GDCM's data-set reader and writer, which
// interpret nothing: a good file made by the field's tools, with one tag changed, removed or stored
// with another value representation, is the damaged file a test needs.
#ifndef KELVIX_TESTS_TESTING_DICOMEDITS_H
#define KELVIX_TESTS_TESTING_DICOMEDITS_H

#include <gdcmDicts.h>
#include <gdcmFileExplicitFilter.h>
#include <gdcmGlobal.h>
#include <gdcmReader.h>
#include <gdcmSequenceOfFragments.h>
#include <gdcmTransferSyntax.h>
#include <gdcmWriter.h>

#include "GzipBytes.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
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
namespace detail
{
inline void
ReadDicom(gdcm::Reader & reader, const std::string & input)
{
  reader.SetFileName(input.c_str());
  if (!reader.Read())
    throw std::runtime_error("GDCM cannot read " + input);
}

inline void
WriteDicom(gdcm::Reader & reader, const std::string & output)
{
  gdcm::Writer writer;
  writer.SetFileName(output.c_str());
  writer.SetFile(reader.GetFile());
  if (!writer.Write())
    throw std::runtime_error("GDCM cannot write " + output);
}

inline std::string
BytesOf(const gdcm::Fragment & fragment)
{
  const gdcm::ByteValue * value = fragment.GetByteValue();
  return value && value->GetPointer() ? std::string(value->GetPointer(), value->GetLength()) : std::string();
}
} // namespace detail

// The fragments of the compressed Pixel Data of `input`, its Basic Offset Table left out.
inline std::vector<std::string>
DicomFragments(const std::string & input)
{
  gdcm::Reader reader;
  detail::ReadDicom(reader, input);
  const gdcm::SequenceOfFragments * fragments =
    reader.GetFile().GetDataSet().GetDataElement(gdcm::Tag(0x7fe0, 0x0010)).GetSequenceOfFragments();
  if (!fragments)
    throw std::runtime_error(input + " holds no compressed fragments");
  std::vector<std::string> bytes;
  for (unsigned i = 0; i < fragments->GetNumberOfFragments(); ++i)
    bytes.push_back(detail::BytesOf(fragments->GetFragment(i)));
  return bytes;
}

// The value of the uncompressed Pixel Data of `input`, as the file holds it.
inline std::string
DicomPixelBytes(const std::string & input)
{
  gdcm::Reader reader;
  detail::ReadDicom(reader, input);
  const gdcm::ByteValue * value =
    reader.GetFile().GetDataSet().GetDataElement(gdcm::Tag(0x7fe0, 0x0010)).GetByteValue();
  if (!value || !value->GetPointer())
    throw std::runtime_error(input + " holds no uncompressed pixel data");
  return std::string(value->GetPointer(), value->GetLength());
}

// Writes `input` to `output` with `fragments` (each of an even length) as the fragments of its Pixel Data,
// after a Basic Offset Table of `offsets` (none: an empty table).
inline void
WithDicomFragments(const std::string &                input,
                   const std::string &                output,
                   const std::vector<std::string> &   fragments,
                   const std::vector<std::uint32_t> & offsets = {})
{
  gdcm::Reader reader;
  detail::ReadDicom(reader, input);
  gdcm::SmartPointer<gdcm::SequenceOfFragments> sequence = new gdcm::SequenceOfFragments;
  std::string                                   table;
  for (const std::uint32_t offset : offsets)
    for (unsigned k = 0; k < 4; ++k)
      table.push_back(static_cast<char>((offset >> (8 * k)) & 0xFF));
  sequence->GetTable().SetByteValue(table.data(), static_cast<std::uint32_t>(table.size()));
  for (const std::string & bytes : fragments)
  {
    gdcm::Fragment fragment;
    fragment.SetByteValue(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    sequence->AddFragment(fragment);
  }
  // Fragments are of undefined length, which GDCM lets only an element of no value representation yet take.
  gdcm::DataElement pixelData(gdcm::Tag(0x7fe0, 0x0010));
  pixelData.SetVLToUndefined();
  pixelData.SetValue(*sequence);
  pixelData.SetVR(gdcm::VR::OB);
  reader.GetFile().GetDataSet().Replace(pixelData);
  detail::WriteDicom(reader, output);
}

// A JPEG stream with `fill` fill bytes (FF) before the marker after its start of image, which a decoder
// passes over, made of an even length.
inline std::string
LedByFillBytes(const std::string & stream, std::size_t fill)
{
  std::string led = stream.substr(0, 2) + std::string(fill, '\xFF') + stream.substr(2);
  led.resize(led.size() + led.size() % 2, '\0');
  return led;
}

// `bytes` cut into fragments of `size` bytes (an even number; the last fragment holds what is left).
inline std::vector<std::string>
CutIntoFragments(const std::string & bytes, std::size_t size)
{
  std::vector<std::string> fragments;
  for (std::size_t at = 0; at < bytes.size(); at += size)
    fragments.push_back(bytes.substr(at, size));
  return fragments;
}

// Writes `input` to `output` with `uid` as its transfer syntax, its data set as it stands (fragments
// stay fragments).
inline void
WithDicomSyntax(const std::string & input, const std::string & output, const std::string & uid)
{
  gdcm::Reader reader;
  detail::ReadDicom(reader, input);
  reader.GetFile().GetHeader().SetDataSetTransferSyntax(
    gdcm::TransferSyntax(gdcm::TransferSyntax::GetTSType(uid.c_str())));
  detail::WriteDicom(reader, output);
}
// The bytes of a file of explicit VR little endian with the preamble, its first element of tag (`group`,
// `element`) and a value representation of the short form `vr` given `value` (of an even length), in
// place: GDCM's writer would write its file meta information anew from its data set. The group length of
// the file meta information follows an element of it.
inline std::string
WithShortElement(std::string         bytes,
                 std::uint16_t       group,
                 std::uint16_t       element,
                 const std::string & vr,
                 const std::string & value)
{
  const std::string tag{ static_cast<char>(group & 0xFF),
                         static_cast<char>(group >> 8),
                         static_cast<char>(element & 0xFF),
                         static_cast<char>(element >> 8) };
  const std::size_t at = bytes.find(tag + vr, 132);
  if (at == std::string::npos)
    throw std::runtime_error("no such element");
  const std::size_t old = static_cast<unsigned char>(bytes[at + 6]) | static_cast<unsigned char>(bytes[at + 7]) << 8;
  bytes.replace(at + 6,
                2 + old,
                std::string{ static_cast<char>(value.size() & 0xFF), static_cast<char>(value.size() >> 8) } + value);
  if (group == 0x0002)
  {
    std::uint32_t length = 0;
    for (unsigned k = 0; k < 4; ++k)
      length |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[140 + k])) << (8 * k);
    length = static_cast<std::uint32_t>(length + value.size() - old);
    for (unsigned k = 0; k < 4; ++k)
      bytes[140 + k] = static_cast<char>((length >> (8 * k)) & 0xFF);
  }
  return bytes;
}
// A file of explicit VR little endian with the preamble whose Pixel Data (OW) are its last element (as the
// CT slices of the test data), given `rows` x `columns` pixels of `pixels` (their bytes, little endian) and,
// when `privateBytes` is not 0, a private element of so many zero bytes before them.
inline std::string
WithPixels(std::string         bytes,
           std::uint16_t       rows,
           std::uint16_t       columns,
           const std::string & pixels,
           std::size_t         privateBytes = 0)
{
  const auto shorts = [](std::uint16_t v) {
    return std::string{ static_cast<char>(v & 0xFF), static_cast<char>(v >> 8) };
  };
  const auto longs = [&](std::uint32_t v) { return shorts(v & 0xFFFF) + shorts(static_cast<std::uint16_t>(v >> 16)); };
  bytes = WithShortElement(bytes, 0x0028, 0x0010, "US", shorts(rows));
  bytes = WithShortElement(bytes, 0x0028, 0x0011, "US", shorts(columns));
  const std::size_t pixelData = bytes.rfind(std::string("\xE0\x7F\x10\x00OW\0\0", 8));
  const std::string before = privateBytes
                               ? std::string("\x29\x00\x10\x00LO", 6) + shorts(6) + "KELVIX" +
                                   std::string("\x29\x00\x00\x10OB\0\0", 8) +
                                   longs(static_cast<std::uint32_t>(privateBytes)) + std::string(privateBytes, '\0')
                               : std::string();
  return bytes.substr(0, pixelData) + before + bytes.substr(pixelData, 8) +
         longs(static_cast<std::uint32_t>(pixels.size())) + pixels;
}

// Writes at `path` the CT slice `ct` (the bytes of a file as WithPixels takes it) made an image of `frames`
// frames of `rows` x `columns` zeros (16-bit), which the file holds none of on the disk: a sound file of
// any size that takes no room.
inline void
WriteZeroFrames(const std::string & path,
                const std::string & ct,
                std::uint16_t       rows,
                std::uint16_t       columns,
                unsigned            frames)
{
  std::string       bytes = WithPixels(ct, rows, columns, std::string());
  const std::string number = std::to_string(frames) + (std::to_string(frames).size() % 2 ? " " : "");
  const std::size_t rowsAt = bytes.find(std::string("\x28\x00\x10\x00US", 6), 132);
  if (rowsAt == std::string::npos)
    throw std::runtime_error("no Rows");
  bytes.insert(rowsAt,
               std::string("\x28\x00\x08\x00IS", 6) + std::string{ static_cast<char>(number.size()), '\0' } + number);
  const std::uint64_t pixels = std::uint64_t{ rows } * columns * frames * 2;
  if (pixels > 0xFFFFFFFEu)
    throw std::runtime_error("more pixel data than an element holds");
  for (unsigned k = 0; k < 4; ++k)
    bytes[bytes.size() - 4 + k] = static_cast<char>((pixels >> (8 * k)) & 0xFF);
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  std::filesystem::resize_file(path, bytes.size() + pixels);
}

// Writes at `path` the RLE image `rle` (of one sample a pixel, 16 bits allocated) made an image of `frames`
// frames of `rows` x `columns` zeros, each frame in a fragment of its own: a file of a few bytes a run of 128
// zeros that decodes to any size.
inline void
WriteZeroRLEFrames(const std::string & path,
                   const std::string & rle,
                   std::uint16_t       rows,
                   std::uint16_t       columns,
                   unsigned            frames)
{
  const std::size_t pixels = std::size_t{ rows } * columns;
  if (pixels % 128 != 0)
    throw std::runtime_error("pixels in no whole number of runs of 128");
  std::string segment;
  for (std::size_t n = 0; n < pixels; n += 128)
    segment += std::string("\x81\x00", 2); // a zero repeated 257 - 0x81 = 128 times
  std::string frame(64, '\0');
  const auto  put = [&](std::size_t at, std::size_t v) {
    for (unsigned k = 0; k < 4; ++k)
      frame[at + k] = static_cast<char>((v >> (8 * k)) & 0xFF);
  };
  put(0, 2);
  put(4, 64);
  put(8, 64 + segment.size());
  frame += segment + segment;
  const std::string fragments = path + ".fragments";
  WithDicomFragments(rle, fragments, std::vector<std::string>(frames, frame));
  EditDicom(fragments,
            path,
            { { gdcm::Tag(0x0028, 0x0010), DicomShorts({ rows }) },
              { gdcm::Tag(0x0028, 0x0011), DicomShorts({ columns }) },
              { gdcm::Tag(0x0028, 0x0008), DicomText(std::to_string(frames)) } });
  std::filesystem::remove(fragments);
}

// Writes `input` to `output` with its data set deflated as GDCM's gdcmconv -d writes it: made explicit
// first, whatever transfer syntax it had.
inline void
DeflateDicomAsGDCMDoes(const std::string & input, const std::string & output)
{
  gdcm::Reader reader;
  detail::ReadDicom(reader, input);
  gdcm::FileExplicitFilter explicitly;
  explicitly.SetFile(reader.GetFile());
  if (!explicitly.Change())
    throw std::runtime_error("GDCM cannot make " + input + " explicit");
  reader.GetFile().GetHeader().SetDataSetTransferSyntax(gdcm::TransferSyntax::DeflatedExplicitVRLittleEndian);
  detail::WriteDicom(reader, output);
}

// A file of explicit VR little endian with the preamble, with its data set deflated as dcmtk's dcmconv
// +td writes it.
inline std::string
DeflatedDicom(const std::string & bytes, int level = 9)
{
  const std::string file = WithShortElement(bytes, 0x0002, 0x0010, "UI", std::string("1.2.840.10008.1.2.1.99"));
  std::uint32_t     group = 0;
  for (unsigned k = 0; k < 4; ++k)
    group |= static_cast<std::uint32_t>(static_cast<unsigned char>(file[140 + k])) << (8 * k);
  return file.substr(0, 144 + group) + Deflate(file.substr(144 + group), level, -15);
}
} // namespace kelvixtest

#endif
