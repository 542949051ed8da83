// Pixel-buffer conversions of the workstation's reader: the nine-component (3x3 matrix) tensors of
// legacy VTK files into the six-component DTITensor, the channel-by-channel copy into vector images (DWI
// sets), and several channels into grey and colour pixels. A picture's last channel is its alpha,
// which weights a pixel by alpha over the alpha of an opaque pixel: the toolkit's grey conversion did so
// only for outputs of at most 16 bits (into floats an opaque 8-bit picture came out 255 times too
// bright), and its colour conversion multiplied grey by alpha undivided whatever the output. The
// channels of other files (a NRRD, MetaImage, NIfTI or VTK vector) are numbers, not colours: they are
// multiplied as they stand, as the toolkit multiplies them into floats.
#ifndef itkKelvixConvertPixelBuffer_h
#define itkKelvixConvertPixelBuffer_h

#include "formats/itkDTITensor.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <limits>
#include <string>
#include <type_traits>

namespace itk
{

// The least magnitude a double rounds to a float's infinity (round to nearest, ties to even): the
// largest float and half its last step. Below it a value rounds into the float's range, the largest
// float as writers spell it in decimals (3.4028235e38, a little above it) included.
constexpr double KelvixFloatOverflow = static_cast<double>(std::numeric_limits<float>::max()) + 0x1p103;

// The first of the `count` values of `input` that a float cannot hold, a finite number that would
// round to a float's infinity; `count` when a float holds them all. Values of other types than double
// always fit.
template<typename TInput>
std::size_t
KelvixFirstValueBeyondFloat(const TInput * input, std::size_t count)
{
  if constexpr (std::is_same<TInput, double>::value)
  {
    for (std::size_t i = 0; i < count; ++i)
    {
      const double magnitude = input[i] < 0 ? -input[i] : input[i];
      if (magnitude >= KelvixFloatOverflow && magnitude < std::numeric_limits<double>::infinity())
      {
        return i;
      }
    }
  }
  return count;
}

// Whether `value` is an infinity: its bits compared, which the compiler does on several at once.
inline std::uint32_t
KelvixIsInfinite(float value)
{
  std::uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return (bits & 0x7fffffffu) == 0x7f800000u ? 1u : 0u;
}

// Whether any of the `count` floats of `values` is an infinity, looked at in blocks of a fixed length
// that the compiler does at once.
inline bool
KelvixAnyInfinite(const float * values, std::size_t count)
{
  constexpr std::size_t block = 16;
  const std::size_t     blocks = count / block;
  std::uint32_t         infinite = 0;
  for (std::size_t b = 0; b < blocks; ++b)
  {
    for (std::size_t k = 0; k < block; ++k)
    {
      infinite |= KelvixIsInfinite(values[b * block + k]);
    }
  }
  for (std::size_t i = blocks * block; i < count; ++i)
  {
    infinite |= KelvixIsInfinite(values[i]);
  }
  return infinite != 0;
}

// "<file> holds <value> at voxel (i, j, k)", its component when a voxel has several, and ", beyond the
// largest magnitude a volume of 32-bit floats holds (3.40282e+38)": the value `n` of a volume of
// `size` voxels (x fastest), `components` values a voxel.
std::string
KelvixValueBeyondFloat(const std::string & fileName,
                       double              value,
                       std::size_t         n,
                       const std::size_t   size[3],
                       std::size_t         components);

// What the channels of a file's pixels are: a picture's grey or colour and, last, its alpha; the same
// with an alpha that only marks the pixels of a colour key (PNG's tRNS), which leaves every grey value as
// it stands; or numbers.
enum class KelvixChannels
{
  Picture,
  PictureWithColourKey,
  Numbers
};

template<typename TInput, typename TOutputComponent>
struct KelvixConvertPixelBuffer
{
  // The pixel whose xx component the tensor conversion reports, for comparison with the file.
  static constexpr std::size_t DebugValueIndex = 1098;

  // Nine components per pixel (row-major xx xy xz yx yy yz zx zy zz) into (xx, xy, xz, yy, yz, zz):
  // the upper triangle is kept, the lower ignored. Writes one debug line: the component count, the
  // pixel count and input value 1098 (the xx of pixel 122), or "-" when the image is smaller.
  static void
  ConvertVTKTensorToDiffusionTensor3D(const TInput *                input,
                                      unsigned int                  inputComponents,
                                      DTITensor<TOutputComponent> * output,
                                      std::size_t                   pixels,
                                      std::ostream &                debug = std::cout)
  {
    debug << inputComponents << "   " << pixels << "   ";
    if (inputComponents * pixels > DebugValueIndex)
    {
      debug << static_cast<float>(input[DebugValueIndex]);
    }
    else
    {
      debug << "-";
    }
    debug << std::endl;
    for (std::size_t p = 0; p < pixels; ++p, input += 9)
    {
      DTITensor<TOutputComponent> & t = output[p];
      t[0] = static_cast<TOutputComponent>(input[0]);
      t[1] = static_cast<TOutputComponent>(input[1]);
      t[2] = static_cast<TOutputComponent>(input[2]);
      t[3] = static_cast<TOutputComponent>(input[4]);
      t[4] = static_cast<TOutputComponent>(input[5]);
      t[5] = static_cast<TOutputComponent>(input[8]);
    }
  }

  // The alpha of an opaque pixel: the largest value of an integer sample, 1 for floating point.
  static constexpr double OpaqueAlpha =
    std::is_integral<TInput>::value ? static_cast<double>(std::numeric_limits<TInput>::max()) : 1.0;

  // One grey value a pixel of `inputComponents` channels: grey as it stands; grey and alpha, grey times
  // alpha / OpaqueAlpha; red, green and blue, their luminance (2125 R + 7154 G + 721 B) / 10000; with
  // alpha (and any channels after it, skipped), the luminance times alpha / OpaqueAlpha. An opaque
  // picture reads as its grey values or their luminance, whatever its sample type; one with a colour
  // key as its grey values or luminance however transparent. Channels that are `Numbers` take the
  // second or fourth channel as it stands (3 and 4 give 12).
  static void
  ConvertToGrey(const TInput *     input,
                unsigned int       inputComponents,
                TOutputComponent * output,
                std::size_t        pixels,
                KelvixChannels     channels)
  {
    switch (inputComponents)
    {
      case 1:
        ConvertComponents(input, output, pixels);
        break;
      case 2:
        for (std::size_t p = 0; p < pixels; ++p, input += 2)
        {
          output[p] = static_cast<TOutputComponent>(Weighted(static_cast<double>(input[0]), input[1], channels));
        }
        break;
      case 3:
        for (std::size_t p = 0; p < pixels; ++p, input += 3)
        {
          output[p] = static_cast<TOutputComponent>(Luminance(input));
        }
        break;
      default:
        for (std::size_t p = 0; p < pixels; ++p, input += inputComponents)
        {
          output[p] = static_cast<TOutputComponent>(Weighted(Luminance(input), input[3], channels));
        }
        break;
    }
  }

  // Three components a pixel (red, green, blue) from `inputComponents` channels: grey repeated; grey
  // and alpha, grey times alpha / OpaqueAlpha repeated (of `Numbers`, their product); the first three
  // channels of any other pixel (alpha dropped, as the colour viewer shows colours without it).
  static void
  ConvertToColour(const TInput *     input,
                  unsigned int       inputComponents,
                  TOutputComponent * output,
                  std::size_t        pixels,
                  KelvixChannels     channels)
  {
    switch (inputComponents)
    {
      case 1:
        for (std::size_t p = 0; p < pixels; ++p, output += 3)
        {
          output[0] = output[1] = output[2] = static_cast<TOutputComponent>(input[p]);
        }
        break;
      case 2:
        for (std::size_t p = 0; p < pixels; ++p, input += 2, output += 3)
        {
          output[0] = output[1] = output[2] =
            static_cast<TOutputComponent>(Weighted(static_cast<double>(input[0]), input[1], channels));
        }
        break;
      default:
        for (std::size_t p = 0; p < pixels; ++p, input += inputComponents, output += 3)
        {
          output[0] = static_cast<TOutputComponent>(input[0]);
          output[1] = static_cast<TOutputComponent>(input[1]);
          output[2] = static_cast<TOutputComponent>(input[2]);
        }
        break;
    }
  }

  // Value by value: every input component becomes one output component. False when a double became
  // an infinity of a float, which the values are looked at for as they are written, in blocks of a
  // fixed length that the compiler converts and compares at once (at the speed of the conversion
  // alone); true for every other conversion.
  static bool
  ConvertComponents(const TInput * input, TOutputComponent * output, std::size_t values)
  {
    if constexpr (std::is_same<TInput, double>::value && std::is_same<TOutputComponent, float>::value)
    {
      constexpr std::size_t block = 16;
      const std::size_t     blocks = values / block;
      std::uint32_t         infinite = 0;
      for (std::size_t b = 0; b < blocks; ++b)
      {
        const TInput * in = input + b * block;
        float *        out = output + b * block;
        for (std::size_t k = 0; k < block; ++k)
        {
          const float value = static_cast<float>(in[k]);
          out[k] = value;
          infinite |= KelvixIsInfinite(value);
        }
      }
      for (std::size_t i = blocks * block; i < values; ++i)
      {
        const float value = static_cast<float>(input[i]);
        output[i] = value;
        infinite |= KelvixIsInfinite(value);
      }
      return infinite == 0;
    }
    else
    {
      for (std::size_t i = 0; i < values; ++i)
      {
        output[i] = static_cast<TOutputComponent>(input[i]);
      }
      return true;
    }
  }

private:
  static double
  Luminance(const TInput * rgb)
  {
    return (2125.0 * static_cast<double>(rgb[0]) + 7154.0 * static_cast<double>(rgb[1]) +
            721.0 * static_cast<double>(rgb[2])) /
           10000.0;
  }

  // A picture's value * alpha / OpaqueAlpha, in this order: a value of 51 at alpha 128 of 255 is 25.6
  // exactly as a double, where 51 * (128 / 255) is not. The value alone beside a colour key's alpha;
  // value * alpha of numbers.
  static double
  Weighted(double value, TInput alpha, KelvixChannels channels)
  {
    switch (channels)
    {
      case KelvixChannels::Picture:
        return value * static_cast<double>(alpha) / OpaqueAlpha;
      case KelvixChannels::PictureWithColourKey:
        return value;
      case KelvixChannels::Numbers:
        break;
    }
    return value * static_cast<double>(alpha);
  }
};

} // namespace itk

#endif
