// Reuse of image buffers across the steps of an iterative registration.
//
// The toolkit's pipeline gives a filter's output a new pixel buffer at every update and frees the old
// one. For volumes of tens to hundreds of megabytes each allocation comes fresh from the system, which
// maps and zeroes every page on first touch; with many worker threads faulting at once, that kernel
// work (and its locks) cost the demons driver about as much time as its arithmetic. While a pool is
// alive, the pixel buffers of double, float and double 3-vector images that are freed are kept and
// handed to the next image of the same size instead: the same pixels are computed into reused memory.
#ifndef ImageBufferPool_h
#define ImageBufferPool_h

namespace kelvix
{
namespace registration
{
/** While an instance lives, freed pixel buffers of Image<double,3>, Image<float,3> and
 * Image<Vector<double,3>,3> (and any image with those pixel types) are kept for reuse by images of the
 * same size; a request of another size first gives the kept buffers back to the system (they belong to
 * another pyramid level). Instances nest; when the last one ends, every kept buffer is freed. Images
 * whose buffers came from the pool stay valid afterwards and free them normally. Create and destroy
 * instances on one thread while no other thread creates images (the registrations run synchronously). */
class ImageBufferPool
{
public:
  ImageBufferPool();
  ~ImageBufferPool();
  ImageBufferPool(const ImageBufferPool &) = delete;
  ImageBufferPool &
  operator=(const ImageBufferPool &) = delete;
};
} // namespace registration
} // namespace kelvix

#endif
