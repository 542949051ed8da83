#ifndef segmentation_KidneyFiles_h
#define segmentation_KidneyFiles_h

#include "reading/ReaderProcess.h"

#include <vtkSmartPointer.h>

#include <string>

class vtkDataObject;
class vtkPoints;
class vtkPolyData;

//! The legacy VTK files of the kidney classes: ASCII, file version 4.2 so that readers older than
//! VTK 9 read them, names built from a prefix as text of any length.
namespace KidneyFiles
{
//! The prefix as a string; throws when there is none.
std::string
Prefijo(const char * prefijo, const char * where);
//! Writes poly data; throws naming the file when the write fails.
void
EscribePoliData(vtkPolyData * datos, const std::string & nombre);
//! Writes an image as structured points; throws naming the file when the write fails.
void
EscribePuntosEstructurados(vtkDataObject * imagen, const std::string & nombre);
//! Writes an intermediate file (poly data or an image) kept for inspection: a failure is reported
//! on the error output and the computation goes on, since nothing depends on the file.
void
EscribeIntermedio(vtkDataObject * datos, const std::string & nombre);
//! The prefix of intermediate files: the text, or nothing when there is none.
std::string
PrefijoIntermedio(const char * prefijo);
//! Reads a legacy poly-data file; throws when it is missing, not poly data, or damaged (its counts
//! and values are checked before VTK parses it, as the fibre files' reader checks them).
vtkSmartPointer<vtkPolyData>
LeePoliData(const std::string & nombre, const char * where);
//! Runs the checks of what LeePoliData read (`comprueba`); when they refuse it, the read that ended well
//! is told refused (the progress bar does not stay full beside the refusal) and the refusal goes on.
template<typename TComprueba>
void
TomaLeido(TComprueba && comprueba)
{
  try
  {
    comprueba();
  }
  catch (...)
  {
    kelvix::reading::TellResultRefused();
    throw;
  }
}
//! Checks that the POINTS section of a legacy poly-data file holds every coordinate it declares, each a
//! finite number: in an ASCII file the toolkit's reader stops at the first word it cannot read ("nan",
//! "inf") or at a missing value and fills the rest with zeros, and from a binary file it takes a NaN as
//! it stands; either would make a marking of another shape. Throws naming the point (`nombrePunto` gives
//! its name from its index), the axis and the cause. A binary file whose first section is not its
//! points, whose points are not float or double, or whose values are cut short passes here: the
//! reader's own check of the file refuses what is wrong with it. For a file the reader program has
//! refused: the file is parsed here, in the workstation, opened without blocking, and only when the
//! open file is a regular one (a pipe, a device or a folder is the reader's refusal alone, and is not
//! opened); a line longer than itk::kMaxTextHeaderLine characters is refused naming it, as soon as the
//! read passes the bound (a marks file's lines are short; a file of zeros is one line).
void
CompruebaCoordenadas(const std::string & nombre,
                     const char *        where,
                     std::string (*nombrePunto)(long long indice, long long total));
//! The same for the points the reader handed over (a binary file gives a NaN as it stands).
void
CompruebaPuntos(vtkPoints *         puntos,
                const std::string & nombre,
                const char *        where,
                std::string (*nombrePunto)(long long indice, long long total));
} // namespace KidneyFiles

#endif
