#ifndef segmentation_KidneySegmentation_h
#define segmentation_KidneySegmentation_h

#include "segmentation/vtkFuncionVerosimilitud.h"
#include "segmentation/vtkMarcacionElipsoide.h"
#include "segmentation/vtkOptimizaContorno.h"
#include "segmentation/vtkPlantillaAjustada.h"
#include "segmentation/vtkValidacion.h"

#include <itkImage.h>
#include <vtkSmartPointer.h>

#include <string>

class vtkPolyData;

/** \class KidneySegmentation
 * \brief The three steps of the ultrasound kidney fit, run in order on kidney objects that live as
 * long as this driver: set-up, likelihood, optimisation.
 *
 * 1. MarcacionElipseInit hands the file prefix and the lattice sizes to the kidney objects.
 * 2. CalculoModeloVerosimilitud builds the template from the marked points "<prefix>.Punt.vtk" and
 *    computes the likelihood of every candidate radius on the volume.
 * 3. CalculoOptimizacionSA anneals the radius choice, builds the fitted surface and writes it to
 *    "prueba_resultados.vtk" (legacy VTK poly data, ASCII, file version 4.2).
 *
 * Template units are millimetres when the volume's spacing is in metres: the spacing is multiplied
 * by 1000 and rotated by the active viewer row. Every step refuses with an itk::ExceptionObject,
 * whose description is a sentence for the user, when its input is missing or unusable, or when the
 * step before it has not run; a refused step leaves the result of the previous run in place.
 * Single-threaded; the steps block their caller (the user-interface thread) until they end.
 */
class KidneySegmentation
{
public:
  using ImageType = itk::Image<float, 3>;

  //! The values of the "MRF US Kidney" group.
  struct Parameters
  {
    int   J = 50;         //!< "Number of rays"
    int   K = 15;         //!< "Num. of deform. rad."
    float drmax = 18.75f; //!< "Size max deformation", in slice thicknesses
    int   Ng = 7;         //!< "Diam. of Gauss.smooth"
  };

  KidneySegmentation();
  ~KidneySegmentation();
  KidneySegmentation(const KidneySegmentation &) = delete;
  KidneySegmentation &
  operator=(const KidneySegmentation &) = delete;

  //! Step 1. Throws when the prefix is empty or a size is unusable (J < 3, K < 2, Ng < 1, drmax not
  //! positive); then nothing changes.
  void
  MarcacionElipseInit(const std::string & prefijo, const Parameters & parametros);
  //! Step 2. `filaActiva` is the active viewer row (it rotates the spacing components); `fileLoad`
  //! is the "File load" value, 1 to read the marked points. Throws when step 1 has not run, the
  //! volume is missing or empty, "File load" is not 1, the marks file is missing or unusable (a
  //! point missing or not finite), the volume has a single slice on an axis, a voxel that is not a
  //! finite number or no contrast at all, and, once computed, when no template slice got a
  //! likelihood. A refusal before the likelihood is computed leaves the previous one in place.
  void
  CalculoModeloVerosimilitud(const ImageType * volumen, unsigned int filaActiva, int fileLoad);
  //! Step 3. Writes the fitted surface to `fichero` (by default "prueba_resultados.vtk" in the
  //! working folder, replaced if present) and returns it; the template owns the surface. Throws
  //! when step 2 has not completed or the file cannot be written.
  vtkPolyData *
  CalculoOptimizacionSA(const std::string & fichero = "prueba_resultados.vtk");

  vtkMarcacionElipsoide *
  GetMarcacion() const
  {
    return m_Marcacion;
  }
  vtkPlantillaAjustada *
  GetPlantilla() const
  {
    return m_Plantilla;
  }
  vtkFuncionVerosimilitud *
  GetVerosimilitud() const
  {
    return m_Verosimilitud;
  }
  vtkOptimizaContorno *
  GetOptimizador() const
  {
    return m_Optimizador;
  }
  vtkValidacion *
  GetValidacion() const
  {
    return m_Validacion;
  }

private:
  vtkSmartPointer<vtkMarcacionElipsoide>   m_Marcacion;
  vtkSmartPointer<vtkPlantillaAjustada>    m_Plantilla;
  vtkSmartPointer<vtkFuncionVerosimilitud> m_Verosimilitud;
  vtkSmartPointer<vtkOptimizaContorno>     m_Optimizador;
  vtkSmartPointer<vtkValidacion>           m_Validacion;
  Parameters                               m_Parametros;
  bool                                     m_Iniciado = false;
  bool                                     m_VerosimilitudLista = false;
};

#endif
