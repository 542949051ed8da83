// The "Demons" panel: registers the "Input 2" volume onto the "Input 1" volume and stores the warped
// volume at the "Output" row.
#include "ConsoleFilesSupport.h"

#include "registration/DemonsRegistration.h"
#include "widgets/ProgressBar.h"

#include <FL/Fl_Choice.H>
#include <FL/Fl_Round_Button.H>
#include <FL/Fl_Value_Input.H>
#include <FL/Fl_Value_Output.H>

namespace
{
// The element of the scalar list at a choice's selected row, or null (no row, or a row past the list).
const DataElementType *
ChosenVolume(VolumesContainer<DataElementType> & list, const Fl_Choice * choice)
{
  const int row = choice->value();
  if (row < 0 || static_cast<std::size_t>(row) >= list.size())
    return nullptr;
  return &list[static_cast<std::size_t>(row)];
}
} // namespace

void
BralokToolConsole::RegisterMLDFilter()
{
  const DataElementType * fixed = ChosenVolume(m_VectorData, m_Op1);
  const DataElementType * moving = ChosenVolume(m_VectorData, m_Op2);
  if (!fixed || !moving)
  {
    kelvix::ShowAlert("Choose the fixed volume in \"Input 1\" and the moving volume in \"Input 2\"");
    return;
  }

  // Entries go to the core as typed: it refuses, naming the entry, what is not acceptable (a negative
  // count or radius, a sigma that is not positive), and runs at least one level.
  kelvix::registration::DemonsParameters parameters;
  parameters.levels = m_DemonsLevels->value();
  parameters.iterations = m_DemonsIterations->value();
  parameters.sigmaStats = m_DemonsSigmaStats->value();
  parameters.sigmaGradient = m_DemonsSigmaGradient->value();
  parameters.elastic = m_DemonsElastic->value() != 0;
  parameters.fluid = m_DemonsFluid->value() != 0;
  parameters.sigmaElastic = m_DemonsSigmaElastic->value();
  parameters.sigmaFluid = m_DemonsSigmaFluid->value();
  parameters.threads = ThreadCount();

  kelvix::registration::DemonsResult result;
  if (!kelvix::files::Guarded([&] {
        result =
          kelvix::registration::RegisterMLD(fixed->image, moving->image, parameters, { fixed->name, moving->name });
      }))
    return;

  // The warped volume belongs to the workspace from now on.
  result.output->DisconnectPipeline();
  // "New" (row 0) and no selection give an index past the list, which appends.
  m_VectorData.copyData(static_cast<unsigned>(m_Destino->value() - 1), result.output);
  m_ProgressBar->value(0);
  m_ProgressCounter->value(0);
}
