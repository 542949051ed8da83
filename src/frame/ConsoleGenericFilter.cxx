#include "ConsoleFilesSupport.h"

#include "filtering/GenericImageToImageFilter.h"
#include "widgets/ProgressBar.h"

void
BralokToolConsole::GenericFilter(itk::ImageToImageFilter<ScalarImageType, ScalarImageType> * filter)
{
  const int input = m_Op1->value();
  if (!filter || input < 0 || static_cast<std::size_t>(input) >= m_VectorData.size())
  {
    kelvix::ShowAlert("Choose the input volume in \"Input 1\"");
    return;
  }
  GenericImageToImageFilter holder;
  filter->AddObserver(itk::ProgressEvent(), MakeProgressCommand());
  holder.SetFilter(filter).SetNumberofThreads(static_cast<int>(ThreadCount()));
  holder.SetInput(m_VectorData[static_cast<std::size_t>(input)].image);

  const bool done = kelvix::files::Guarded([&] { holder.Update(); });
  if (done)
  {
    ScalarImageType::Pointer result = holder.GetOutput();
    // The result belongs to the workspace from now on, not to the caller's filter.
    result->DisconnectPipeline();
    // "New" (row 0) and no selection give an index past the list, which appends.
    m_VectorData.copyData(static_cast<unsigned>(m_Destino->value() - 1), result);
  }
  m_ProgressBar->value(0);
  m_ProgressCounter->value(0);
}
