#include "KidneyFiles.h"

#include "segmentation/SegmentationError.h"

#include "formats/itkKelvixDataFile.h"
#include "formats/itkKelvixTextLine.h"
#include "reading/ReadFiles.h"

#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkPolyDataWriter.h>
#include <vtkStructuredPointsWriter.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ext/stdio_filebuf.h>
#include <filesystem>
#include <iostream>
#include <istream>

#include <fcntl.h>

namespace KidneyFiles
{
std::string
Prefijo(const char * prefijo, const char * where)
{
  if (!prefijo || !*prefijo)
    ThrowSegmentationError(where, "No kidney file prefix has been chosen.");
  return prefijo;
}

template<typename TWriter>
static void
Escribe(vtkDataObject * datos, const std::string & nombre)
{
  auto escritor = vtkSmartPointer<TWriter>::New();
  escritor->SetInputData(datos);
  escritor->SetFileName(nombre.c_str());
  escritor->SetFileTypeToASCII();
  escritor->SetFileVersion(vtkDataWriter::VTK_LEGACY_READER_VERSION_4_2);
  if (!escritor->Write())
    ThrowSegmentationError("KidneyFiles", "Cannot write the file \"" + nombre + "\".");
}

void
EscribePoliData(vtkPolyData * datos, const std::string & nombre)
{
  Escribe<vtkPolyDataWriter>(datos, nombre);
}

void
EscribePuntosEstructurados(vtkDataObject * imagen, const std::string & nombre)
{
  Escribe<vtkStructuredPointsWriter>(imagen, nombre);
}

void
EscribeIntermedio(vtkDataObject * datos, const std::string & nombre)
{
  try
  {
    if (vtkPolyData::SafeDownCast(datos))
      Escribe<vtkPolyDataWriter>(datos, nombre);
    else
      Escribe<vtkStructuredPointsWriter>(datos, nombre);
  }
  catch (const itk::ExceptionObject & e)
  {
    std::cerr << e.GetDescription() << std::endl;
  }
}

std::string
PrefijoIntermedio(const char * prefijo)
{
  return prefijo ? prefijo : "";
}

vtkSmartPointer<vtkPolyData>
LeePoliData(const std::string & nombre, const char * where)
{
  std::error_code error;
  if (!std::filesystem::exists(nombre, error))
    ThrowSegmentationError(where, "Cannot open the file \"" + nombre + "\".");
  // Read once, by the reader program: VTK's reader trusts a file's counts, and crashes on some (a binary
  // file that declares a negative number of points).
  try
  {
    return kelvix::reading::ReadPolyDataThroughReader(nombre);
  }
  catch (const itk::ExceptionObject & e)
  {
    ThrowSegmentationError(where, e.GetDescription());
  }
}

static std::string
Mayusculas(std::string texto)
{
  std::transform(
    texto.begin(), texto.end(), texto.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return texto;
}

//! The number a word of the file reads as, as the toolkit's reader takes it (an optional sign,
//! then a decimal or exponent form); false when the whole word is not a number.
static bool
LeeNumero(const std::string & palabra, double & valor)
{
  const char * inicio = palabra.data();
  const char * fin = inicio + palabra.size();
  if (inicio != fin && *inicio == '+')
    ++inicio;
  const auto leido = std::from_chars(inicio, fin, valor);
  if (leido.ptr != fin || inicio == fin)
    return false;
  // Beyond the range of a double: as large as it gets (a finite value too small reads as 0).
  if (leido.ec == std::errc::result_out_of_range)
    valor = std::strtod(palabra.c_str(), nullptr);
  return leido.ec == std::errc() || leido.ec == std::errc::result_out_of_range;
}

//! "The marked-points file "<name>": <point> has the <axis> coordinate <value>" and why it is refused.
[[noreturn]] static void
RechazaCoordenada(const std::string & nombre,
                  const char *        where,
                  const std::string & punto,
                  long long           n,
                  const std::string & valor,
                  bool                esNumero)
{
  static const char * const ejes[3] = { "x", "y", "z" };
  ThrowSegmentationError(where,
                         "The marked-points file \"" + nombre + "\": " + punto + " has the " + ejes[n % 3] +
                           " coordinate " + valor +
                           (esNumero ? "; every coordinate must be a finite number." : ", which is not a number."));
}

// The look at a file the reader refused reads no more of it than a marks file holds, its twelve marks a
// few hundred bytes, and a good deal more: past the bound it stops, and the reader's refusal stands. A
// file of gigabytes of blank lines, or of a mark count it does not hold, is not read through in the
// window.
constexpr std::streamsize kMiradoMaximo = std::streamsize{ 1 } << 20;

//! The look passed its bound.
struct MasAllaDelMirado
{};

//! The bytes of a file up to kMiradoMaximo; reading on raises MasAllaDelMirado.
class LecturaAcotada : public std::streambuf
{
public:
  explicit LecturaAcotada(std::streambuf & fuente)
      : m_Fuente(fuente)
  {}

protected:
  int_type
  underflow() override
  {
    if (m_Leidos >= kMiradoMaximo)
      throw MasAllaDelMirado();
    const std::streamsize n =
      m_Fuente.sgetn(m_Bloque, std::min<std::streamsize>(sizeof m_Bloque, kMiradoMaximo - m_Leidos));
    if (n <= 0)
      return traits_type::eof();
    m_Leidos += n;
    this->setg(m_Bloque, m_Bloque, m_Bloque + n);
    return traits_type::to_int_type(m_Bloque[0]);
  }

private:
  std::streambuf & m_Fuente;
  char             m_Bloque[4096];
  std::streamsize  m_Leidos = 0;
};

//! The words of the marks file after its first three lines, taken from its lines one at a time. A
//! marks file's lines are short: no line is held past itk::kMaxTextHeaderLine characters, and a file
//! with a longer one (a file of zeros is one line) is refused as soon as the read passes the bound.
class PalabrasDelFichero
{
public:
  PalabrasDelFichero(std::istream & fichero, const std::string & nombre, const char * where)
      : m_Fichero(fichero)
      , m_Nombre(nombre)
      , m_Where(where)
  {}

  //! The next line, without its end; false at the end of the file.
  bool
  Linea(std::string & linea)
  {
    const itk::TextLineResult leida = itk::ReadTextLine(m_Fichero, linea);
    ++m_Numero;
    if (leida == itk::TextLineResult::TooLong)
      ThrowSegmentationError(m_Where,
                             "The marked-points file \"" + m_Nombre + "\": line " + std::to_string(m_Numero) +
                               " is longer than " + std::to_string(itk::kMaxTextHeaderLine) +
                               " characters; the lines of a marked-points file are short.");
    return leida == itk::TextLineResult::Ok;
  }

  //! The next word, on the line begun or on the lines after it; false at the end of the file. The rest
  //! of the line begun is passed over when the next read is of bytes.
  bool
  Palabra(std::string & palabra)
  {
    static const char * const blancos = " \t\r\v\f";
    for (;;)
    {
      const std::size_t inicio = m_Linea.find_first_not_of(blancos, m_Cursor);
      if (inicio != std::string::npos)
      {
        m_Cursor = std::min(m_Linea.find_first_of(blancos, inicio), m_Linea.size());
        palabra.assign(m_Linea, inicio, m_Cursor - inicio);
        return true;
      }
      // Empty lines are passed over a character at a time, not read as lines.
      std::streambuf * const lectura = m_Fichero.rdbuf();
      while (lectura->sgetc() == '\n')
      {
        lectura->sbumpc();
        ++m_Numero;
      }
      if (!Linea(m_Linea))
        return false;
      m_Cursor = 0;
    }
  }

  //! The next word as a whole number; false when there is none or the word is not one.
  bool
  Entero(long long & valor)
  {
    std::string palabra;
    if (!Palabra(palabra))
      return false;
    const char * fin = palabra.data() + palabra.size();
    const auto   leido = std::from_chars(palabra.data() + (palabra.size() > 1 && palabra[0] == '+'), fin, valor);
    return leido.ec == std::errc() && leido.ptr == fin;
  }

private:
  std::istream &      m_Fichero;
  const std::string & m_Nombre;
  const char *        m_Where;
  std::string         m_Linea;      // the line whose words are being taken
  std::size_t         m_Cursor = 0; // where its next word is looked for
  long long           m_Numero = 0; // lines read
};

//! The coordinates of a binary file: after "POINTS <count> <type>" and its line feed, big-endian
//! values of 4 (float) or 8 (double) bytes.
static void
CompruebaCoordenadasBinarias(std::istream &       fichero,
                             PalabrasDelFichero & palabras,
                             const std::string &  nombre,
                             const char *         where,
                             std::string (*nombrePunto)(long long indice, long long total))
{
  std::string palabra, tipo;
  if (!palabras.Palabra(palabra) || Mayusculas(palabra) != "DATASET" || !palabras.Palabra(palabra) ||
      !palabras.Palabra(palabra) || Mayusculas(palabra) != "POINTS")
    return;
  long long total = 0;
  if (!palabras.Entero(total) || total <= 0 || !palabras.Palabra(tipo))
    return;
  tipo = Mayusculas(tipo);
  const std::size_t tamano = tipo == "FLOAT" ? 4 : tipo == "DOUBLE" ? 8 : 0;
  if (tamano == 0)
    return;
  unsigned char bytes[8];
  for (long long n = 0; n / 3 < total; ++n)
  {
    if (!fichero.read(reinterpret_cast<char *>(bytes), static_cast<std::streamsize>(tamano)))
      return;
    std::uint64_t bits = 0;
    for (std::size_t k = 0; k < tamano; ++k)
      bits = bits << 8 | bytes[k];
    double valor;
    if (tamano == 4)
    {
      const auto bits32 = static_cast<std::uint32_t>(bits);
      float      simple;
      std::memcpy(&simple, &bits32, 4);
      valor = simple;
    }
    else
      std::memcpy(&valor, &bits, 8);
    if (!std::isfinite(valor))
      RechazaCoordenada(nombre,
                        where,
                        nombrePunto(n / 3, total),
                        n,
                        std::isnan(valor) ? "nan"
                        : valor > 0       ? "inf"
                                          : "-inf",
                        true);
  }
}

void
CompruebaPuntos(vtkPoints *         puntos,
                const std::string & nombre,
                const char *        where,
                std::string (*nombrePunto)(long long indice, long long total))
{
  const vtkIdType total = puntos ? puntos->GetNumberOfPoints() : 0;
  for (vtkIdType i = 0; i < total; ++i)
  {
    double punto[3];
    puntos->GetPoint(i, punto);
    for (int eje = 0; eje < 3; ++eje)
      if (!std::isfinite(punto[eje]))
        RechazaCoordenada(nombre,
                          where,
                          nombrePunto(i, total),
                          3 * static_cast<long long>(i) + eje,
                          std::isnan(punto[eje]) ? "nan"
                          : punto[eje] > 0       ? "inf"
                                                 : "-inf",
                          true);
  }
}

// The words of the marks the look reaches (CompruebaCoordenadas).
static void
CompruebaLoMirado(std::istream &       fichero,
                  PalabrasDelFichero & palabras,
                  const std::string &  nombre,
                  const char *         where,
                  std::string (*nombrePunto)(long long indice, long long total))
{
  std::string linea;
  // Version line and title, then the file type.
  for (int i = 0; i < 3 && palabras.Linea(linea); ++i)
    if (i == 2 && Mayusculas(linea).find("ASCII") == std::string::npos)
    {
      if (Mayusculas(linea).find("BINARY") != std::string::npos)
        CompruebaCoordenadasBinarias(fichero, palabras, nombre, where, nombrePunto);
      return;
    }
  std::string palabra;
  while (palabras.Palabra(palabra) && Mayusculas(palabra) != "POINTS")
    ;
  long long   total = 0;
  std::string tipo;
  if (!palabras.Entero(total) || total <= 0 || !palabras.Palabra(tipo))
    return;
  // n / 3 rather than 3 * total: a declared count near the largest number would overflow.
  for (long long n = 0; n / 3 < total; ++n)
  {
    const long long punto = n / 3;
    double          valor = 0;
    const bool      hay = palabras.Palabra(palabra);
    const bool      esNumero = hay && LeeNumero(palabra, valor);
    if (!esNumero && (!hay || (n % 3 == 0 && std::isalpha(static_cast<unsigned char>(palabra[0])))))
      ThrowSegmentationError(where,
                             "The marked-points file \"" + nombre + "\" declares " + std::to_string(total) +
                               " points but holds " + std::to_string(punto) + ": " + nombrePunto(punto, total) +
                               " is missing.");
    if (!esNumero || !std::isfinite(valor))
      RechazaCoordenada(nombre, where, nombrePunto(punto, total), n, "\"" + palabra + "\"", esNumero);
  }
}

void
CompruebaCoordenadas(const std::string & nombre,
                     const char *        where,
                     std::string (*nombrePunto)(long long indice, long long total))
{
  // Opened without blocking and asked through its descriptor: asked by its name and then opened, a file
  // that became a pipe in between would block the window. One that is no regular file is the reader's
  // refusal alone.
  const itk::RegularFileOpen abierto(nombre, "a marked-points file");
  if (abierto.Descriptor() < 0)
    return;
  __gnu_cxx::stdio_filebuf<char> fuente(::fcntl(abierto.Descriptor(), F_DUPFD_CLOEXEC, 0),
                                        std::ios::in | std::ios::binary);
  LecturaAcotada                 lectura(fuente);
  std::istream                   fichero(&lectura);
  // The stream hands on what the bounded reading raises, not a failed read that would read as an end.
  fichero.exceptions(std::ios::badbit);
  PalabrasDelFichero palabras(fichero, nombre, where);
  try
  {
    CompruebaLoMirado(fichero, palabras, nombre, where, nombrePunto);
  }
  catch (const MasAllaDelMirado &)
  {}
}
} // namespace KidneyFiles
