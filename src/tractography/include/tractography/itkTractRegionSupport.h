// Checks shared by the tract-region statistics filters.
#ifndef itkTractRegionSupport_h
#define itkTractRegionSupport_h

#include "itkLightObject.h"
#include "itkMacro.h"
#include "itkNeighborhoodAlgorithm.h"

#include <sstream>
#include <string>

namespace kelvix
{
/** Throws the toolkit's exception with the workstation's description: "itk::ERROR: " + class name +
 * "(" + address + "): " + message. */
[[noreturn]] inline void
ThrowFilterError(const itk::LightObject * filter, const std::string & message)
{
  std::ostringstream text;
  text << "itk::ERROR: " << filter->GetNameOfClass() << "(" << static_cast<const void *>(filter) << "): " << message;
  throw itk::ExceptionObject(__FILE__, __LINE__, text.str(), ITK_LOCATION);
}

/** The region filters read their mask in step with the input: it must exist and cover exactly the
 * input's region. */
template<typename TMask, typename TInput>
void
CheckRegionMask(const itk::LightObject * filter, const TMask * mask, const TInput * input)
{
  if (mask == nullptr)
  {
    ThrowFilterError(filter, "No mask image has been set");
  }
  if (mask->GetBufferedRegion() != input->GetLargestPossibleRegion())
  {
    std::ostringstream text;
    text << "The mask image (" << mask->GetBufferedRegion().GetSize() << ") and the input ("
         << input->GetLargestPossibleRegion().GetSize() << ") differ in region";
    ThrowFilterError(filter, text.str());
  }
}

/** Calls body(face) for the interior of `region` and for each face where a block of `radius`
 * reaches beyond the image: the boundary condition is then applied only in the faces. */
template<typename TImage, typename TBody>
void
ForEachFace(const TImage *                      image,
            const typename TImage::RegionType & region,
            const typename TImage::SizeType &   radius,
            TBody                               body)
{
  itk::NeighborhoodAlgorithm::ImageBoundaryFacesCalculator<TImage> calculator;
  const auto                                                       faces = calculator(image, region, radius);
  for (const auto & face : faces)
  {
    body(face);
  }
}
} // namespace kelvix

#endif
