#ifndef KELVIX_WORKSPACE_LABELVALUES_H
#define KELVIX_WORKSPACE_LABELVALUES_H

// Label files (internal to the library): a label volume holds one unsigned 8-bit label a voxel, and
// the toolkit's conversion would keep the low 8 bits of a wider integer (300 becomes 44), drop the
// fraction of a float (1.7 becomes 1), and leave a float it cannot hold undefined. Files of any other
// voxel type are read as their values and taken only when every value is a label.

#include "formats/WorkingImageTypes.h"

#include <itkImageIOBase.h>

#include <string>

namespace kelvix
{
namespace detail
{
// What a label file of another voxel type is read into: every value of 8- to 32-bit integers and of
// floats is exact in it.
using LabelValueImageType = itk::Image<double, 3>;

// What a label file of 64-bit integers, one a voxel, is read into: each of them is exact in it (a
// double holds them only up to 2^53), so that a value that is no label is named as the file writes it
// (18446744073709551615, not 18446744073709551616).
using WideLabelValueImageType = itk::Image<long double, 3>;

// True when the plug-in hands out one unsigned 8-bit value a voxel: labels as they stand.
bool
HoldsLabelsAsTheyStand(const itk::ImageIOBase & io);

// True when the plug-in hands out one 64-bit integer a voxel, which WideLabelValueImageType holds.
bool
HoldsWideIntegers(const itk::ImageIOBase & io);

// The labels of `values` (LabelValueImageType or WideLabelValueImageType), read from `fileName` whose
// voxels are `channels` samples of `fileType`: each value has to be a whole number from 0 to 255.
// Raises itk::ExceptionObject naming the file, the first other value and its voxel ("<path> holds 300
// at voxel (3, 0, 1): ..."); of a file of several channels a voxel (a colour picture), the value is the
// grey value the reader made of them, and is called so.
template<typename TValues>
OverlayImageType::Pointer
LabelsOf(const TValues &      values,
         const std::string &  fileName,
         itk::IOComponentEnum fileType,
         unsigned int         channels = 1);

// How every label road refuses a value that is no label: "<path> holds <value> at voxel <voxel>, which
// is no label: ...", the value written as a number of `fileType` (32.9 for a float file, not
// 32.900001525878906), the voxel as "(i, j, k)".
std::string
NoLabelDescription(const std::string &  fileName,
                   long double          value,
                   itk::IOComponentEnum fileType,
                   const std::string &  voxel);
} // namespace detail
} // namespace kelvix

#endif
