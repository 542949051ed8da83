#ifndef KELVIX_GUI_SEGMENTATIONCONSOLE_H
#define KELVIX_GUI_SEGMENTATIONCONSOLE_H

#include "gui/ModuleConsole.h"
#include "gui/SegmentationGUI.h"

#include "segmentation/SegmentationOperations.h"

#include <itkCommand.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class KidneySegmentation;

// Segmentation controller: the panel's hooks read its widgets, run the segmentation core on the
// "Input 1" volume and store the result at the "Output" row ("New" appends). A hook throws the
// core's itk::ExceptionObject when the input or a value is unusable; the panel runs every hook
// through kelvix::RunOperation, which shows the exception's description in an alert, so a refused
// operation stores nothing and leaves the progress display as it was.
class SegmentationConsole : public ModuleConsole<SegmentationGUI>
{
public:
  SegmentationConsole(int x, int y, int w, int h, const char * label = nullptr);
  ~SegmentationConsole() override;

  // The number of colour volumes at start-up, copied; not used by any operation.
  void
  SetNImagesCargadas(unsigned int & v)
  {
    m_NImagesCargadas = v;
  }

  // "Threshold" group: the binary threshold between "Below" and "Above", and Otsu's threshold.
  void
  ThresholdFilter() override;
  void
  OtsuThresholdFilter() override;
  // "Level Sets" group: the threshold level set on the first slice of the volume.
  void
  ThresholdLevelSetSegmentation() override;
  // The "Level Sets" group's values as the level set takes them.
  SegmentationOperations::LevelSetParameters
  ResetAllParameters() const;
  // The level set's display after an iteration: every "Display Refresh"-th call (counted over the
  // whole program in iterationCounter) overlays the display band of the running level set on the
  // slice viewer of the stored active row, when that viewer shows a volume whose first slice holds
  // it, and shows the elapsed iterations, the RMS change and the progress.
  void
                      UpdateViewerAfterIteration(const SegmentationOperations::LevelSetIteration & state);
  static unsigned int iterationCounter;
  // Seeding by click: a grey viewer's select handler (x, y, z, value, class, this controller), which
  // hands the clicked position to GetClickPoints; "Center X" and "Center Y" take x and y.
  static void
  ClickSelectCallback(float x, float y, float z, float value, int c, void * controller);
  void
  GetClickPoints(float x, float y);
  // "KNN" group: nearest-neighbour classification from the prototypes file.
  void
  KnnFilter() override;
  void
  LoadKNN() override;
  void
  KNNFileInputChange() override;
  // "MRF US Kidney" group: the kidney file prefix and the three steps of the kidney fit.
  void
  LoadME() override;
  void
  MarcacionElipseInit() override;
  void
  CalculoModeloVerosimilitud() override;
  void
  CalculoOptimizacionSA() override;

  // Progress observer of the threshold and Otsu filters.
  void
  OnProgress(itk::Object * caller, const itk::EventObject & event);

  // Both "Explore..." buttons (the prototypes file, the kidney files).
  std::vector<Fl_Widget *>
  FileControls() override
  {
    return { m_KNNExplore, m_MRFExplore };
  }

  // The file chooser behind both "Explore..." buttons: (title, pattern) -> the chosen name, empty
  // when the chooser was cancelled. Tests replace it so that no dialog blocks.
  using FileChooserType = std::function<std::string(const char * title, const char * pattern)>;
  static std::string
                  DefaultFileChooser(const char * title, const char * pattern);
  FileChooserType fileChooser = &SegmentationConsole::DefaultFileChooser;

  const std::string &
  GetKidneyPrefix() const
  {
    return m_KidneyPrefix;
  }
  const std::string &
  GetPrototypesFile() const
  {
    return m_PrototypesFile;
  }
  KidneySegmentation &
  GetKidney()
  {
    return *m_Kidney;
  }

  unsigned int m_NImagesCargadas = 0;

private:
  // The volume of the "Input 1" row; throws when the choice has no row inside the scalar list.
  const ScalarImageType *
  Input1() const;
  // Stores `image` at the "Output" row and clears the progress display.
  void
  Store(ScalarImageType::Pointer image);
  itk::MemberCommand<SegmentationConsole>::Pointer
  MakeProgressCommand();

  // Both texts stay empty until chosen, and keep their value when a chooser is cancelled.
  std::string m_KidneyPrefix;
  std::string m_PrototypesFile;
  // The kidney objects live as long as the controller: each step works on what the step before
  // it left.
  std::unique_ptr<KidneySegmentation> m_Kidney;
};

#endif
