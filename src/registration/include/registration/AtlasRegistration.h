// Headless side of the atlas tracts: locating and reading the atlas, registering it onto a subject
// tensor volume and carrying its labels into the subject's space.
#ifndef AtlasRegistration_h
#define AtlasRegistration_h

#include "registration/RegistrationTypes.h"
#include "registration/itkD3BSplineMaskTransform.h"

#include <string>

namespace kelvix
{
namespace registration
{
using TensorImageType = itk::RegTensorImageType;
using LabelImageType = itk::RegLabelImageType;
using AtlasTransformType = itk::D3BSplineMaskTransform<double, 3>;

/** The environment variable naming the atlas folder. */
constexpr const char * AtlasFolderVariable = "KELVIX_APPDATA_DIR";
/** Atlas tensor volume (legacy VTK structured points with TENSORS). */
constexpr const char * AtlasTensorFileName = "modelo.vtk";
/** Atlas labels 1 to 33 (MetaImage, unsigned char), the tensor volume's size. */
constexpr const char * AtlasLabelFileName = "ROIs.mhd";

/** The path of an atlas file: the variable's value followed directly by the file name (the value ends
 * with a separator; an empty value names the working folder). Raises itk::ExceptionObject naming the
 * variable when it is not set. */
std::string
AtlasFilePath(const std::string & fileName);

/** The atlas tensor volume "modelo.vtk", read as "Open tensor" reads tensor VTK files, and the label
 * file `fileName` of the atlas folder, read as "Load ROIs" reads labels (whole numbers from 0 to 255,
 * checked). Raise itk::ExceptionObject naming the file and what is wrong: a file that is not there
 * ("Atlas file "<path>" not found (...)"), a damaged one, a file without tensors, other labels. */
TensorImageType::Pointer
ReadAtlasTensors();
LabelImageType::Pointer
ReadAtlasLabels(const std::string & fileName);

struct Atlas
{
  TensorImageType::Pointer tensors;
  LabelImageType::Pointer  labels;
};

/** Reads "modelo.vtk" and "ROIs.mhd" from the atlas folder and writes "modelo.vtk and ROIs.mhd found".
 * Raises itk::ExceptionObject for an unset variable, a missing or unreadable file, a tensor file
 * without tensors, values that are no labels, and labels of another size than the tensors. */
Atlas
LoadAtlas();

struct AtlasRegistrationResult
{
  LabelImageType::Pointer labels;     // atlas labels in the subject's space
  itk::Array<double>      parameters; // coefficients of the atlas transform (3 x 35^3)
};

/** Registers the atlas onto `subject` (FaDTIRegistration with its defaults) and carries the labels.
 * `workUnits` 0 keeps the toolkit's default. Raises itk::ExceptionObject on any failure; a result is
 * returned only with a label volume. The atlas images are not changed. */
AtlasRegistrationResult
RegisterAtlasToSubject(const TensorImageType * atlasTensors,
                       const LabelImageType *  atlasLabels,
                       const TensorImageType * subject,
                       unsigned int            workUnits = 0);

/** The atlas transform of a registration rebuilt from its parameters: 32 cells per axis over the atlas
 * laid on the subject's grid (origin of the subject, extent = subject spacing x atlas size). Raises
 * when the parameters do not fit that lattice. */
AtlasTransformType::Pointer
AtlasTransform(const itk::Array<double> & parameters,
               const TensorImageType *    atlasTensors,
               const TensorImageType *    subject);
} // namespace registration
} // namespace kelvix

#endif
