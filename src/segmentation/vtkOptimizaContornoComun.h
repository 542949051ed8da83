#ifndef segmentation_vtkOptimizaContornoComun_h
#define segmentation_vtkOptimizaContornoComun_h

// What the optimiser's sources share: the name its refusals carry and the distance test of its
// neighbourhoods (of lattice sites and of states).

namespace OptimizaContorno
{
inline const char * const Where = "vtkOptimizaContorno";

//! Distance test of a neighbourhood: squares summed in double from single-precision coordinates,
//! compared with the float order in single precision.
inline bool
DentroDeOrden(int i, int j, int k, float orden)
{
  const double d2 = static_cast<double>(static_cast<float>(i)) * static_cast<float>(i) +
                    static_cast<double>(static_cast<float>(j)) * static_cast<float>(j) +
                    static_cast<double>(static_cast<float>(k)) * static_cast<float>(k);
  return d2 != 0 && static_cast<float>(d2) <= orden;
}
} // namespace OptimizaContorno

#endif
