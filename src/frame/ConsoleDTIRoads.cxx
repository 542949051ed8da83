// The load-and-process roads of the "Input DWI Image" window: a DWI file (NRRD) or a DICOM folder is
// read, denoised and fitted by the DTI controller, and only then replaces the workspace with its tensor
// volume and its T2 and FA volumes. The DWI set itself is not kept.
#include "ConsoleFilesSupport.h"
#include "ConsoleRowsSupport.h"

#include "gui/TensorConsole.h"
#include "sliceview/fltkMyImageViewer.h"
#include "workspace/FileNames.h"
#include "dti/DWIToTensor.h"
#include "workspace/TensorFiles.h"

#include <exception>
#include <iostream>

namespace files = kelvix::files;

namespace
{
// The road's fixed text first, then what went wrong.
std::string
WithDetail(const char * text, const std::string & detail)
{
  return detail.empty() ? std::string(text) : std::string(text) + "\n" + detail;
}
} // namespace

void
BralokToolConsole::LoadGenericDWIandProcess()
{
  if (currentFileName.empty())
    return;
  if (kelvix::IsNrrdDWIFileName(currentFileName))
    LoadNrrdDWIandProcess();
  else
    LoadDicomDWIandProcess();
}

void
BralokToolConsole::LoadNrrdDWIandProcess()
{
  std::cout << "Leyendo y procesando DWI Nerrd" << std::endl;
  if (currentFileName.empty())
    return;
  const std::string     fileName = currentFileName;
  DWImagesType::Pointer set;
  if (!files::Guarded(
        [&] { set = kelvix::reading::ReadNrrdDWIThroughReader(fileName, ThreadCount(), MakeProgressCommand()); }))
    return;
  ProcessDWI(set, kelvix::FileNamePart(fileName), "Error on Estimating  tensor");
}

void
BralokToolConsole::LoadDicomDWIandProcess()
{
  if (currentFileName.empty())
    return;
  const std::string     folder = kelvix::DicomFolderOf(currentFileName);
  DWImagesType::Pointer set;
  if (!files::Guarded(
        [&] { set = kelvix::reading::ReadDicomDWIThroughReader(folder, ThreadCount(), MakeProgressCommand()); }))
    return;
  ProcessDWI(set, "Tensor", "Error on Estimate Tensor");
}

void
BralokToolConsole::ProcessDWI(DWImagesType::Pointer set, const std::string & baseName, const char * estimationFailure)
{
  // Every step that can fail runs before the workspace is touched, except the FA map: when it fails
  // the tensor and T2 volumes stay.
  kelvix::dti::DWIToTensorResult result;
  std::string                    faFailure;
  try
  {
    result = m_TensorConsole->RunDWIToTensor(set, m_TensorConsole->DWIParameters(set));
  }
  catch (const kelvix::dti::DWIToTensorError & e)
  {
    if (e.Step() != kelvix::dti::DWIToTensorStep::Maps)
    {
      const char * text =
        e.Step() == kelvix::dti::DWIToTensorStep::Denoising ? "Error on Filtering DWI" : estimationFailure;
      kelvix::ShowAlert(WithDetail(text, e.GetDescription()));
      return;
    }
    result = e.Partial();
    faFailure = e.GetDescription();
  }
  set = nullptr; // the DWI set is not kept
  TensorImageType::Pointer tensor = result.tensor;
  ScalarImageType::Pointer t2 = result.t2;
  ScalarImageType::Pointer fa = result.fa;
  result = kelvix::dti::DWIToTensorResult(); // nor is the denoised one
  if (!tensor || !t2)
    return;

  OneByOne(); // forgets the DTI controller's study too: its seeds and fibres belong to the old volumes
  AppendTensor(tensor, baseName);

  AppendScalar(t2, "T2 " + baseName);
  m_ImageViewer[1]->SetImage(t2);
  kelvix::rows::SetViewerDirection(*m_ImageViewer[1], t2.GetPointer());
  ShowImageSrc(1);

  if (!faFailure.empty())
  {
    kelvix::ShowAlert(faFailure);
    return; // the tensor and T2 volumes stay
  }
  AppendScalar(fa, "FA " + baseName);
  m_ImageViewer[0]->SetImage(fa);
  kelvix::rows::SetViewerDirection(*m_ImageViewer[0], fa.GetPointer());
  ShowImageSrc(0);
}
