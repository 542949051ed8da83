// Measures of a fibre bundle: the "Fiber Measures" window's texts, the measures file of "Save file",
// the FA profile "Profile.txt", and the sagittal distance and axial extension on standard output.
#include "gui/TensorConsole.h"

#include "tractography/FiberEditing.h"
#include "tractography/FiberMeasures.h"

#include <FL/Fl_Button.H>
#include <FL/Fl_Group.H>
#include <vtkPolyData.h>

#include <cstring>

namespace
{
// The first group under `root` labelled `label`.
Fl_Group *
FindGroup(Fl_Group * root, const char * label)
{
  if (!root)
    return nullptr;
  for (int i = 0; i < root->children(); ++i)
  {
    Fl_Group * group = root->child(i)->as_group();
    if (!group)
      continue;
    if (group->label() && std::strcmp(group->label(), label) == 0)
      return group;
    if (Fl_Group * found = FindGroup(group, label))
      return found;
  }
  return nullptr;
}
} // namespace

unsigned int
TensorConsole::FiberMeasureSelection() const
{
  // The checks are found by their labels, which the measures sub-panel keeps as the system's own.
  const Fl_Group * fibers = FindGroup(m_MeasuresGroup, "Fibers");
  if (!fibers)
    return kelvix::MeasureFA | kelvix::MeasureLength; // the checks that are on at start
  static const struct
  {
    const char * label;
    unsigned int flag;
  } checks[] = { { "FA", kelvix::MeasureFA },
                 { "RA", kelvix::MeasureRA },
                 { "MD", kelvix::MeasureMD },
                 { "Length", kelvix::MeasureLength },
                 { "Eigenvalues", kelvix::MeasureEigenvalues },
                 { "Geometric Coefficients", kelvix::MeasureShape },
                 { "Tensor Components", kelvix::MeasureComponents } };
  unsigned int flags = 0;
  for (int i = 0; i < fibers->children(); ++i)
  {
    const Fl_Widget * child = fibers->child(i);
    const auto *      check = dynamic_cast<const Fl_Button *>(child);
    if (!check || !child->label() || check->type() != FL_TOGGLE_BUTTON)
      continue;
    for (const auto & c : checks)
      if (std::strcmp(child->label(), c.label) == 0 && check->value())
        flags |= c.flag;
  }
  return flags;
}

void
TensorConsole::ShowFiberMeasureTexts(const kelvix::FiberMeasuresResult & result)
{
  EnsureMeasureBuffers();
  for (unsigned int i = 0; i < kelvix::NumberOfMeasureBuffers; ++i)
    m_MeasuresBuffer[i]->text(result.Buffers[i].c_str());
  // Only the FA measure counts the fibres; otherwise the display keeps its text.
  if (result.HasFiberCount)
    m_FibersBuffer->text(result.FiberCountText.c_str());
}

void
TensorConsole::ComputeFiberMeasures(bool save)
{
  DataModelElementType * model = SelectedModelElement();
  if (!model)
    kelvix::ThrowTractographyError("No fibre bundle selected: select one in the model data list");
  DataTensorElementType *        tensor = SelectedTensorElement();
  const TensorImageType::Pointer tensors = tensor ? tensor->image : nullptr;
  // Computed before any display changes: bad input leaves the window as it was.
  const kelvix::FiberMeasuresResult result =
    kelvix::ComputeFiberMeasures(model->polyData, tensors, FiberMeasureSelection());
  ShowFiberMeasureTexts(result);
  ShowMeasures();
  // A cancelled chooser leaves the name empty: shown, not written.
  if (save && !m_FileName.empty())
    kelvix::WriteMeasuresFile(m_FileName, result);
}

void
TensorConsole::SaveFiberMeasures()
{
  if (!SelectedModelElement())
    kelvix::ThrowTractographyError("No fibre bundle selected: select one in the model data list");
  TensorGUI::SaveFiberMeasures();
}

void
TensorConsole::ComputeFibersFA(vtkPolyData * bundle, bool profile, bool save)
{
  DataTensorElementType *           tensor = SelectedTensorElement();
  const TensorImageType::Pointer    tensors = tensor ? tensor->image : nullptr;
  const kelvix::FiberMeasuresResult result = kelvix::ComputeFiberMeasures(bundle, tensors, kelvix::MeasureFA, profile);
  EnsureMeasureBuffers();
  m_MeasuresBuffer[kelvix::BufferFA]->text(result.Buffers[kelvix::BufferFA].c_str());
  m_FibersBuffer->text(result.FiberCountText.c_str());
  if (profile)
    kelvix::WriteProfileFile(profileFileName, result);
  if (save && !m_FileName.empty())
    kelvix::WriteMeasuresFile(m_FileName, result);
}

void
TensorConsole::ComputeSagitalDistance(vtkPolyData * bundle, int slice, bool save)
{
  const TensorImageType::Pointer tensors = RequireSelectedTensor().image;
  const kelvix::SagittalDistance distance =
    kelvix::ComputeSagitalDistance(bundle, kelvix::VolumeGeometry::Of(tensors.GetPointer()), slice);
  if (save)
    kelvix::WriteSagitalDistanceFile(kelvix::SagitalDistanceFileName, distance);
}

void
TensorConsole::ComputeFibersExtension(vtkPolyData * bundle, int slice, bool save)
{
  const TensorImageType::Pointer tensors = RequireSelectedTensor().image;
  const kelvix::FibersExtension  extension =
    kelvix::ComputeFibersExtension(bundle, kelvix::VolumeGeometry::Of(tensors.GetPointer()), slice);
  if (save)
    kelvix::WriteFibersExtensionFile(kelvix::FibersExtensionFileName, extension);
}

void
TensorConsole::ComputeFibersAngle(vtkPolyData * bundle)
{
  kelvix::ComputeFibersAngle(bundle);
}

void
TensorConsole::ComputeFibersFAandProject(vtkPolyData * bundle)
{
  const TensorImageType::Pointer tensors = RequireSelectedTensor().image;
  kelvix::WriteFAProjection(kelvix::FAProjectionFileName, kelvix::ComputeFibersFAandProject(bundle, tensors));
}
