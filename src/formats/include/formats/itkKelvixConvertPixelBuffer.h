// Pixel-buffer conversions of the workstation's reader that the toolkit's conversion lacks: the
// nine-component (3x3 matrix) tensors of legacy VTK files into the six-component DTITensor, and the
// channel-by-channel copy into vector images (DWI sets).
#ifndef itkKelvixConvertPixelBuffer_h
#define itkKelvixConvertPixelBuffer_h

#include "formats/itkDTITensor.h"

#include <cstddef>
#include <iostream>

namespace itk
{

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

  // Value by value: every input component becomes one output component.
  static void
  ConvertComponents(const TInput * input, TOutputComponent * output, std::size_t values)
  {
    for (std::size_t i = 0; i < values; ++i)
    {
      output[i] = static_cast<TOutputComponent>(input[i]);
    }
  }
};

} // namespace itk

#endif
