// The DTI panel's own logic: what its buttons do to its widgets without touching data (tabs, close
// buttons, exclusive and select-all check buttons, the measure windows) and the lists that its
// measure buttons hand to the hooks.
#include "gui/TensorGUI.h"

#include "widgets/OperationGuard.h"

#include <FL/Fl_File_Chooser.H>

#include <fstream>
#include <iostream>

std::string
TensorGUI::DefaultFileChooser(const char * title, const char * pattern, const char * preset)
{
  const char * chosen = fl_file_chooser(title, pattern, preset ? preset : "", 0);
  return chosen ? std::string(chosen) : std::string();
}

void
TensorGUI::CloseSubPanel(Fl_Group * subPanel)
{
  subPanel->hide();
  if (m_ConfigIO)
    m_ConfigIO->hide();
}

void
TensorGUI::ShowTab(Fl_Group * own, Fl_Group * target)
{
  own->hide();
  if (m_ConfigIO)
    m_ConfigIO->hide();
  target->show();
  // The main window's panel switches hide this group besides their current panel.
  m_ActiveGroup = target;
}

void
TensorGUI::ShowMeasures()
{
  if (!m_PanelMeasures)
    return;
  m_PanelMeasures->show();
  if (m_FibersText)
    m_FibersText->buffer(m_FibersBuffer);
  for (int i = 0; m_Mdisplay && i < 19; ++i)
    if (m_Mdisplay[i])
      m_Mdisplay[i]->buffer(m_MeasuresBuffer[i]);
}

void
TensorGUI::ShowROIsMeasures()
{
  if (!m_PanelROIsMeasures)
    return;
  m_PanelROIsMeasures->show();
  if (m_ROIsText)
  {
    m_ROIsText->textfont(FL_COURIER);
    m_ROIsText->buffer(m_ROIsBuffer);
  }
}

void
TensorGUI::SetRegionMeasureChecks(int value)
{
  for (Fl_Check_Button * check : m_RegionMeasureCheck)
    check->value(value);
}

void
TensorGUI::SetFiberMeasureChecks(int value)
{
  // The hidden "Int", "Disc" and "Con" follow the others.
  for (Fl_Check_Button * check : m_FiberMeasureCheck)
    check->value(value);
}

std::vector<unsigned int>
TensorGUI::RegionMeasureCodes() const
{
  // Codes: 0 FA, 1 RA, 2 MD, 3-5 the eigenvalues, 6-8 Cl, Cp, Cs, 9-14 the components xx .. zz.
  std::vector<unsigned int> codes;
  for (unsigned int c = 0; c < 3; ++c)
    if (m_RegionMeasureCheck[c]->value())
      codes.push_back(c);
  if (m_RegionMeasureCheck[3]->value())
    codes.insert(codes.end(), { 3u, 4u, 5u });
  if (m_RegionMeasureCheck[4]->value())
    codes.insert(codes.end(), { 6u, 7u, 8u });
  for (unsigned int c = 0; c < 6; ++c)
    if (m_RegionMeasureCheck[5 + c]->value())
      codes.push_back(9 + c);
  return codes;
}

void
TensorGUI::ComputeRegionMeasures()
{
  EvaluateTractRegion(CheckedTracts(), RegionMeasureCodes(), m_RegionCoherence->value() != 0);
  ShowROIsMeasures();
}

void
TensorGUI::SaveROIsMeasures()
{
  // The table is filled by "Compute" and emptied with the study it described.
  if (!m_ROIsBuffer || m_ROIsBuffer->length() == 0)
  {
    kelvix::ShowAlert("No region measures to save: press \"Compute\" in the ROIs group first");
    return;
  }
  m_FileName = fileChooser("Filename", "*.txt", "");
  if (m_FileName.empty())
    return;
  std::ofstream out(m_FileName, std::ios::out | std::ios::trunc | std::ios::binary);
  if (!out)
  {
    kelvix::ShowAlert("Cannot write the region measures to " + m_FileName);
    return;
  }
  try
  {
    if (m_ROIsBuffer)
    {
      char * text = m_ROIsBuffer->text();
      out << text;
      free(text);
    }
  }
  catch (const std::exception & e)
  {
    std::cout << "Exception:" << e.what() << std::endl;
  }
}

void
TensorGUI::SaveFiberMeasures()
{
  m_FileName = fileChooser("Filename", "*", "");
  ComputeFiberMeasures(true);
}

void
TensorGUI::SelectGlyphColor(int code)
{
  for (Fl_Check_Button * check : colortypeG)
    check->value(0);
  colortypeG[code]->value(1);
  m_GlyphColorType = code;
}

void
TensorGUI::SelectProbePlane(Fl_Check_Button * pressed)
{
  // At most one plane: a check switched on switches the other two off; one switched off stays off.
  if (!pressed->value())
    return;
  for (Fl_Check_Button * check : { m_filterPlaneX, m_filterPlaneY, m_filterPlaneZ })
    if (check != pressed)
      check->value(0);
}

void
TensorGUI::ShowAdvancedGlyphs(bool advanced)
{
  if (advanced)
  {
    m_GlyphColorGroup->hide();
    m_GlyphFilterGroup->hide();
    m_GlyphAdvancedGroup->show();
  }
  else
  {
    m_GlyphAdvancedGroup->hide();
    m_GlyphColorGroup->show();
    m_GlyphFilterGroup->show();
  }
}
