// The shared starting point of the file-road tests: a workspace holding one loaded volume and one
// surface model, and legacy VTK files written by VTK itself.
#ifndef KELVIX_TESTS_FRAME_CONSOLEFILESWORKSPACE_H
#define KELVIX_TESTS_FRAME_CONSOLEFILESWORKSPACE_H

#include "ConsoleFilesFixtures.h"

#include <vtkActorCollection.h>
#include <vtkCellArray.h>
#include <vtkFloatArray.h>
#include <vtkNew.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkPolyDataWriter.h>
#include <vtkRenderer.h>
#include <vtkSphereSource.h>

#include <string>
#include <vector>

namespace roads
{
inline int ActorCount(BralokToolConsole& console)
{
  return console.m_Viewer3D->GetDefaultRenderer()->GetActors()->GetNumberOfItems();
}

// Writes a legacy VTK poly-data file of `lines` polylines with a point scalar, as VTK writes it.
inline void WriteFibres(const std::string& path, int lines)
{
  vtkNew<vtkPoints>     points;
  vtkNew<vtkCellArray>  cells;
  vtkNew<vtkFloatArray> fa;
  fa->SetName("FA");
  for (int l = 0; l < lines; ++l)
  {
    cells->InsertNextCell(3);
    for (int k = 0; k < 3; ++k)
    {
      cells->InsertCellPoint(points->InsertNextPoint(l, k, 0.5 * k));
      fa->InsertNextValue(0.1f * static_cast<float>(l + k));
    }
  }
  vtkNew<vtkPolyData> data;
  data->SetPoints(points);
  data->SetLines(cells);
  data->GetPointData()->SetScalars(fa);
  vtkNew<vtkPolyDataWriter> writer;
  writer->SetInputData(data);
  writer->SetFileName(path.c_str());
  writer->Write();
}

inline void WriteSphere(const std::string& path)
{
  vtkNew<vtkSphereSource> sphere;
  vtkNew<vtkPolyDataWriter> writer;
  writer->SetInputConnection(sphere->GetOutputPort());
  writer->SetFileName(path.c_str());
  writer->Write();
}

// A loaded scalar volume, a surface model and a DWI-free workspace to check failures against.
struct LoadedWorkspace
{
  ScratchDir      dir;
  ScriptedConsole console;
  ScalarImageType::Pointer first;
  LoadedWorkspace()
  {
    first = Ramp({ { 6, 5, 4 } }, itk::Vector<double, 3>(1.5), itk::Point<double, 3>(2.0));
    WriteVolume(first.GetPointer(), dir / "first.mha");
    console.currentFileName = dir / "first.mha";
    console.formatIndex = 1;
    console.Abrir(1);
    WriteSphere(dir / "sphere.vtk");
    console.answers = { dir / "sphere.vtk" };
    console.LoadModel();
  }
  void ExpectUnchanged()
  {
    ASSERT_EQ(console.m_VectorData.size(), 1u);
    EXPECT_EQ(console.m_VectorData[0].name, "first.mha");
    EXPECT_EQ(BrowserLines(console.m_dataBrowser), std::vector<std::string>{ "first.mha" });
    EXPECT_EQ(ChoiceItems(console.m_Op1), std::vector<std::string>{ "first.mha" });
    EXPECT_EQ(console.m_ImageViewer[0]->GetInputImage().GetPointer(), console.m_VectorData[0].image.GetPointer());
    ASSERT_EQ(console.m_VectorModelData.size(), 1u);
    EXPECT_EQ(ActorCount(console), 1);
  }
};
} // namespace roads

#endif
