# Third-party packages, all from Debian 12.

find_package(ITK 5.2 REQUIRED COMPONENTS
  ITKCommon ITKIOImageBase ITKIONRRD ITKIONIFTI ITKIOGDCM ITKGDCM ITKIOPNG ITKIOJPEG ITKIOTIFF
  ITKIOVTK ITKIOMeta ITKIORAW ITKLevelSets ITKAnisotropicSmoothing ITKPDEDeformableRegistration
  ITKEigen ITKSmoothing ITKImageGradient ITKReview ITKVTK ITKImageIntensity ITKThresholding
  ITKImageStatistics ITKImageFilterBase ITKStatistics ITKOptimizers ITKFastMarching ITKImageGrid
  ITKDisplacementField ITKMathematicalMorphology ITKBinaryMathematicalMorphology ITKConnectedComponents
  ITKImageLabel ITKDenoising ITKImageFunction ITKRegistrationCommon ITKImageNoise ITKImageFeature
  ITKDistanceMap ITKTransform ITKImageCompose ITKCurvatureFlow)
# ITK_USE_FILE is deliberately not included: it would register every IO plug-in behind our
# back, and the workstation decides itself which plug-ins it offers and in which order.
include_directories(SYSTEM ${ITK_INCLUDE_DIRS})
add_library(kelvix_itk INTERFACE)
target_link_libraries(kelvix_itk INTERFACE ${ITK_LIBRARIES})

# The headless modules (data, filters, files, imaging) serve the core libraries; the rendering and
# interaction modules only the window layers.
set(KELVIX_VTK_CORE_MODULES
  CommonCore CommonDataModel CommonExecutionModel CommonMath CommonTransforms CommonComputationalGeometry
  FiltersSources FiltersCore FiltersGeneral FiltersModeling FiltersExtraction FiltersGeometry
  FiltersFlowPaths FiltersHybrid FiltersTexture IOImage IOLegacy ImagingCore ImagingGeneral ImagingFourier
  ImagingMath ImagingStatistics ImagingSources)
find_package(VTK 9.1 REQUIRED COMPONENTS ${KELVIX_VTK_CORE_MODULES}
  InteractionStyle InteractionWidgets InteractionImage
  RenderingCore RenderingOpenGL2 RenderingVolume RenderingVolumeOpenGL2 RenderingUI
  RenderingFreeType RenderingAnnotation)
list(TRANSFORM KELVIX_VTK_CORE_MODULES PREPEND VTK:: OUTPUT_VARIABLE KELVIX_VTK_CORE_TARGETS)
add_library(kelvix_vtkcore INTERFACE)
target_link_libraries(kelvix_vtkcore INTERFACE ${KELVIX_VTK_CORE_TARGETS})
add_library(kelvix_vtk INTERFACE)
target_link_libraries(kelvix_vtk INTERFACE ${VTK_LIBRARIES})

set(OpenGL_GL_PREFERENCE GLVND)
find_package(OpenGL REQUIRED)
find_package(FLTK REQUIRED)
find_program(KELVIX_FLUID fluid REQUIRED)
add_library(kelvix_fltk INTERFACE)
target_include_directories(kelvix_fltk SYSTEM INTERFACE ${FLTK_INCLUDE_DIR})
target_link_libraries(kelvix_fltk INTERFACE ${FLTK_LIBRARIES} OpenGL::GL)

# Teem's exported target points at a path of the package's own build tree.
find_library(KELVIX_TEEM_LIBRARY teem PATHS /usr/lib /usr/lib/x86_64-linux-gnu REQUIRED)
find_path(KELVIX_TEEM_INCLUDE teem/ten.h REQUIRED)
add_library(kelvix_teem INTERFACE)
target_include_directories(kelvix_teem SYSTEM INTERFACE ${KELVIX_TEEM_INCLUDE})
target_link_libraries(kelvix_teem INTERFACE ${KELVIX_TEEM_LIBRARY})

find_package(Threads REQUIRED)
# The NIfTI size check reads gzip-compressed files.
find_package(ZLIB REQUIRED)
# The NRRD data check decompresses bzip2 data before Teem reads them.
find_package(BZip2 REQUIRED)
# The PNG header check reads the header with libpng, taking its errors, before the toolkit's plug-in does.
find_package(PNG REQUIRED)
# The TIFF plug-in reads the images the toolkit's plug-in reads wrong with the system's libtiff (the
# toolkit's own copy is built into its plug-in under other names, without headers).
find_package(TIFF REQUIRED)
if(KELVIX_BUILD_TESTS)
  find_package(GTest REQUIRED)
  # Writes the fuzz seeds too large for git into the build folder (kelvix_add_fuzz_targets).
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
endif()
if(KELVIX_BUILD_BENCHMARKS)
  find_package(benchmark REQUIRED)
endif()
