/*
 * Writes three fixed palettes into ColorTable<float> objects: a table of named region colours, a
 * 64-entry table, and a 63-entry ramp computed on each call. Each public function hands its
 * colours to Fill, which does nothing for a null table and writes only as many entries as both the
 * palette and the table hold, so the table must already have its size.
 */
#include "sliceview/itkSliceViewColorTables.h"

#include <cstddef>

namespace itk
{
namespace
{

// One table entry: red, green and blue between 0 and 1, and the name SetColor stores with it.
struct NamedColor
{
  float        r, g, b;
  const char * name;
};

// Writes entries from 0 up to the smaller of count and the table's size: a table of 20 colours
// given the 33 region colours takes the first 20, one of 40 keeps entries 33 to 39 as they were.
void
Fill(ColorTable<float> * table, const NamedColor * colors, std::size_t count)
{
  if (table == nullptr)
  {
    return;
  }
  const unsigned int n = table->GetNumberOfColors();
  for (unsigned int i = 0; i < count && i < n; ++i)
  {
    table->SetColor(i, colors[i].r, colors[i].g, colors[i].b, colors[i].name);
  }
}

// Names repeat (verde palido appears three times) and the last four are undef, so a name does not
// single out an entry.
const NamedColor ROIColors[33] = {
  { 1.0f, 0.0f, 0.0f, "rojo" },
  { 1.0f, 1.0f, 0.0f, "amarillo" },
  { 0.9f, 0.0f, 0.5f, "fuxia" },
  { 0.2f, 0.2f, 0.8f, "azul violeta" },
  { 0.1f, 0.5f, 0.1f, "verde oscuro" },
  { 0.0f, 1.0f, 0.0f, "verde" },
  { 1.0f, 1.0f, 0.6f, "beige" },
  { 0.9f, 0.3f, 0.9f, "rosa palido" },
  { 0.7f, 0.3f, 0.2f, "marron" },
  { 0.9f, 0.9f, 0.9f, "gris claro" },
  { 0.5f, 1.0f, 0.5f, "verde palido" },
  { 0.1f, 0.4f, 0.4f, "azul verdoso" },
  { 0.6f, 0.6f, 0.1f, "amarillo palido" },
  { 0.0f, 0.0f, 1.0f, "azul" },
  { 0.6f, 0.5f, 1.0f, "violeta claro" },
  { 0.6f, 0.1f, 0.1f, "marron oscuro?" },
  { 0.5f, 0.0f, 0.0f, "rojo claro?" },
  { 0.3f, 0.7f, 0.3f, "verde palido" },
  { 0.0f, 1.0f, 1.0f, "celeste" },
  { 1.0f, 1.0f, 1.0f, "blanco" },
  { 0.8f, 0.2f, 0.7f, "violeta oscuro" },
  { 0.7f, 0.5f, 0.2f, "marron claro" },
  { 0.2f, 0.7f, 0.5f, "verde palido" },
  { 0.5f, 1.0f, 1.0f, "azul palido" },
  { 1.0f, 0.5f, 1.0f, "rosa" },
  { 0.5f, 0.0f, 1.0f, "violeta" },
  { 1.0f, 0.5f, 0.0f, "naranja" },
  { 1.0f, 0.0f, 0.5f, "rosa fuerte" },
  { 0.0f, 0.5f, 1.0f, "azul claro" },
  { 0.2f, 1.0f, 0.6f, "undef" },
  { 1.0f, 0.7f, 0.1f, "undef" },
  { 1.0f, 0.8f, 0.7f, "undef" },
  { 0.3f, 0.6f, 0.6f, "undef" },
};

// Every entry is named undef; only the colours tell entries apart.
const NamedColor QWERTYColors[64] = {
  { 0.0f, 0.0f, 0.0f, "undef" },     { 0.094f, 0.0f, 0.094f, "undef" }, { 0.138f, 0.0f, 0.138f, "undef" },
  { 0.232f, 0.0f, 0.232f, "undef" }, { 0.376f, 0.0f, 0.376f, "undef" }, { 0.702f, 0.0f, 0.502f, "undef" },
  { 0.408f, 0.0f, 0.592f, "undef" }, { 0.314f, 0.0f, 0.686f, "undef" }, { 0.32f, 0.0f, 0.78f, "undef" },
  { 0.125f, 0.0f, 0.875f, "undef" }, { 0.0f, 0.0f, 1.0f, "undef" },     { 0.0f, 0.094f, 0.906f, "undef" },
  { 0.0f, 0.188f, 0.812f, "undef" }, { 0.0f, 0.282f, 0.718f, "undef" }, { 0.0f, 0.376f, 0.624f, "undef" },
  { 0.0f, 0.471f, 0.529f, "undef" }, { 0.0f, 0.502f, 0.502f, "undef" }, { 0.0f, 0.408f, 0.408f, "undef" },
  { 0.0f, 0.314f, 0.314f, "undef" }, { 0.0f, 0.22f, 0.22f, "undef" },   { 0.0f, 0.125f, 0.125f, "undef" },
  { 0.0f, 0.0f, 0.0f, "undef" },     { 0.0f, 0.094f, 0.094f, "undef" }, { 0.0f, 0.188f, 0.188f, "undef" },
  { 0.0f, 0.282f, 0.282f, "undef" }, { 0.0f, 0.376f, 0.376f, "undef" }, { 0.0f, 0.502f, 0.502f, "undef" },
  { 0.0f, 0.592f, 0.408f, "undef" }, { 0.0f, 0.686f, 0.314f, "undef" }, { 0.0f, 0.78f, 0.22f, "undef" },
  { 0.0f, 0.875f, 0.125f, "undef" }, { 0.0f, 0.969f, 0.031f, "undef" }, { 0.0f, 1.0f, 0.0f, "undef" },
  { 0.094f, 0.906f, 0.0f, "undef" }, { 0.188f, 0.812f, 0.0f, "undef" }, { 0.282f, 0.718f, 0.0f, "undef" },
  { 0.376f, 0.624f, 0.0f, "undef" }, { 0.502f, 0.502f, 0.0f, "undef" }, { 0.408f, 0.408f, 0.0f, "undef" },
  { 0.314f, 0.314f, 0.0f, "undef" }, { 0.22f, 0.22f, 0.0f, "undef" },   { 0.125f, 0.125f, 0.0f, "undef" },
  { 0.0f, 0.0f, 0.0f, "undef" },     { 0.094f, 0.094f, 0.0f, "undef" }, { 0.188f, 0.188f, 0.0f, "undef" },
  { 0.282f, 0.282f, 0.0f, "undef" }, { 0.376f, 0.376f, 0.0f, "undef" }, { 0.471f, 0.471f, 0.0f, "undef" },
  { 0.502f, 0.502f, 0.0f, "undef" }, { 0.592f, 0.408f, 0.0f, "undef" }, { 0.686f, 0.314f, 0.0f, "undef" },
  { 0.78f, 0.22f, 0.0f, "undef" },   { 0.875f, 0.125f, 0.0f, "undef" }, { 1.0f, 0.0f, 0.0f, "undef" },
  { 0.906f, 0.0f, 0.094f, "undef" }, { 0.812f, 0.0f, 0.188f, "undef" }, { 0.718f, 0.0f, 0.282f, "undef" },
  { 0.624f, 0.0f, 0.376f, "undef" }, { 0.502f, 0.0f, 0.802f, "undef" }, { 0.408f, 0.0f, 0.408f, "undef" },
  { 0.314f, 0.0f, 0.314f, "undef" }, { 0.22f, 0.0f, 0.22f, "undef" },   { 0.055f, 0.0f, 0.055f, "undef" },
  { 0.031f, 0.0f, 0.031f, "undef" },
};

} // namespace

void
FillFAColorTable(ColorTable<float> * table)
{
  // Steps of 1/16 are exact in single precision. Entry 17 jumps to 11/16: the green ramp
  // restarts at i - 6 there, as the maps have always been coloured.
  NamedColor colors[63];
  for (int i = 0; i < 63; ++i)
  {
    const float  s = 0.0625f;
    NamedColor & c = colors[i];
    c.name = "undef";
    if (i <= 7)
    {
      // Entries 0 to 7: blue rises from 9/16 to 16/16 = 1.
      c.r = 0.0f, c.g = 0.0f, c.b = 0.5625f + s * i;
    }
    else if (i <= 16)
    {
      // Entries 8 to 16: green rises from 1/16 to 9/16 under full blue.
      c.r = 0.0f, c.g = s * (i - 7), c.b = 1.0f;
    }
    else if (i <= 22)
    {
      // Entries 17 to 22: green from 11/16 to 16/16, reaching 1 at entry 22.
      c.r = 0.0f, c.g = s * (i - 6), c.b = 1.0f;
    }
    else if (i <= 38)
    {
      // Entries 23 to 38: red rises and blue falls by 1/16 a step, ending at red 1 and blue 0 at
      // entry 38.
      c.r = s * (i - 22), c.g = 1.0f, c.b = 1.0f - s * (i - 22);
    }
    else if (i <= 54)
    {
      // Entries 39 to 54: green falls by 1/16 a step under full red, reaching 0 at entry 54.
      c.r = 1.0f, c.g = 1.0f - s * (i - 38), c.b = 0.0f;
    }
    else
    {
      // Entries 55 to 62: red falls from 15/16 to 8/16 = 0.5.
      c.r = 1.0f - s * (i - 54), c.g = 0.0f, c.b = 0.0f;
    }
  }
  // Only 63 entries, so a table of 64 colours keeps its last entry as it was.
  Fill(table, colors, 63);
}

void
FillROISColorTable(ColorTable<float> * table)
{
  Fill(table, ROIColors, 33);
}

void
FillQWERTYColorTable(ColorTable<float> * table)
{
  Fill(table, QWERTYColors, 64);
}

} // namespace itk
