#ifndef itkScanlineMap_h
#define itkScanlineMap_h

#include "itkImageScanlineConstIterator.h"
#include "itkImageScanlineIterator.h"

#include <tuple>

namespace itk
{
namespace FilteringDetail
{
/** The pass of a pixel-wise filter: output(x) = f(input_0(x), ...) over `region`, line by line.
 * The inputs are buffered over `region` like the output; f takes their pixel values in order and
 * its result is stored with the output's Set. */
template<typename TOutputImage, typename TFunction, typename... TInputImages>
void
MapScanlines(TOutputImage *                            output,
             const typename TOutputImage::RegionType & region,
             TFunction &&                              f,
             const TInputImages *... inputs)
{
  std::tuple<ImageScanlineConstIterator<TInputImages>...> in(
    ImageScanlineConstIterator<TInputImages>(inputs, region)...);
  ImageScanlineIterator<TOutputImage> ot(output, region);
  while (!ot.IsAtEnd())
  {
    while (!ot.IsAtEndOfLine())
    {
      ot.Set(std::apply([&f](const auto &... it) { return f(it.Get()...); }, in));
      std::apply([](auto &... it) { (++it, ...); }, in);
      ++ot;
    }
    std::apply([](auto &... it) { (it.NextLine(), ...); }, in);
    ot.NextLine();
  }
}
} // namespace FilteringDetail
} // namespace itk

#endif
