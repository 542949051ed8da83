# Helpers that keep every subsystem's CMakeLists.txt a few lines long.
#
#   kelvix_add_library(<sub> [VTK] [UNITY] [FOLDERS] [DEPENDS <targets>...])
#     Builds the static library kelvix_<sub> from every *.cxx, *.c and *.fl file of the current
#     source folder; FOLDERS takes those of its subfolders too (all but include/), for a library laid
#     out in folders, whose private headers are reached as "<folder>/<Name>.h". FLUID descriptions
#     are turned into C++ by `fluid -c` at build time; their headers are reachable as "<sub>/<Name>.h"
#     (and as "<Name>.h" inside the library). Public headers live in include/<sub>/. VTK links all of
#     VTK (kelvix_vtk). UNITY compiles the library's own sources as one unit when KELVIX_UNITY_BUILD is
#     on: for a window library whose many small sources share the same heavy headers, which one unit
#     then parses once.
#
#   kelvix_add_tests(<sub> LIBS <targets>... [DISPLAY <Unit>Test... | DISPLAY ALL])
#     One GoogleTest program per tests/<sub>/*Test.cxx or tests/<sub>/<folder>/*Test.cxx (named alike,
#     test_<sub>_<Unit>; helpers are reached from tests/<sub>), registered with ctest case by case and
#     labelled <sub>. The programs named after DISPLAY (ALL: every one) need an X display, because
#     they show windows, draw or ask FLTK for fonts; they also get the label "display", and only they
#     run under Xvfb. Every other test runs without a display.
#
#   kelvix_reference_results(<sub>)
#     Gives tests/<sub>/ReferenceResultsTest.cxx the folder of the stored reference results.
#
#   kelvix_add_benchmarks(<sub> LIBS <targets>...)
#     One Google Benchmark program per bench/<sub>/*.cxx.
#
#   kelvix_add_fuzz_targets(<sub> LIBS <targets>... [VTK])
#     One fuzz target per tests/<sub>/fuzz/<Name>Fuzz.cxx or tests/<sub>/<folder>/fuzz/<Name>Fuzz.cxx
#     (an LLVMFuzzerTestOneInput over the file road it names). Built with the rest, by any compiler, as
#     replay_<sub>_<Name>Fuzz: a program that feeds every input of the corpus/<Name>Fuzz beside it
#     (tests/<sub>/[<folder>/]fuzz/corpus/<Name>Fuzz) to the target once, and the seeds too
#     large for git that the build writes into fuzz/built/<Name>Fuzz of the build folder, registered
#     with ctest (labels "<sub>;fuzz"). In a clang build configured with KELVIX_FUZZ=ON, also as the
#     libFuzzer program fuzz_<sub>_<Name>Fuzz (scripts/fuzz.sh runs them).

set(KELVIX_WARNINGS -Wall -Wextra)
# CI turns warnings into errors so that the count stays at zero; the toolkits' headers are system
# headers and stay out of it.
option(KELVIX_WERROR "Treat the project's own warnings as errors" OFF)
if(KELVIX_WERROR)
  list(APPEND KELVIX_WARNINGS -Werror)
endif()

# Each source still includes what it uses; turn this off to compile them one by one and check it.
option(KELVIX_UNITY_BUILD "Compile the libraries marked UNITY as one unit each" ON)

function(kelvix_vtk_autoinit target)
  # Without the auto-initialisation the OpenGL render classes are never registered.
  vtk_module_autoinit(TARGETS ${target} MODULES ${VTK_LIBRARIES})
endfunction()

# A program whose file roads read through the reader program (app/) has it built too.
function(kelvix_needs_reader target)
  if(TARGET kelvix-reader)
    add_dependencies(${target} kelvix-reader)
  endif()
endfunction()

function(kelvix_fluid_sources sub out_var)
  set(generated)
  set(gen_dir ${CMAKE_CURRENT_BINARY_DIR}/fluid/${sub})
  file(MAKE_DIRECTORY ${gen_dir})
  foreach(fl IN LISTS ARGN)
    get_filename_component(name ${fl} NAME_WE)
    add_custom_command(
      OUTPUT ${gen_dir}/${name}.cxx ${gen_dir}/${name}.h
      COMMAND ${KELVIX_FLUID} -c -o ${name}.cxx -h ${name}.h ${fl}
      WORKING_DIRECTORY ${gen_dir}
      DEPENDS ${fl}
      COMMENT "FLUID ${name}.fl"
      VERBATIM)
    list(APPEND generated ${gen_dir}/${name}.cxx)
  endforeach()
  set(${out_var} ${generated} PARENT_SCOPE)
endfunction()

function(kelvix_add_library sub)
  cmake_parse_arguments(ARG "VTK;UNITY;FOLDERS" "" "DEPENDS" ${ARGN})
  set(target kelvix_${sub})
  set(glob GLOB)
  if(ARG_FOLDERS)
    set(glob GLOB_RECURSE)
  endif()
  file(${glob} sources CONFIGURE_DEPENDS
    ${CMAKE_CURRENT_SOURCE_DIR}/*.cxx ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  file(${glob} fluid_files CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.fl)
  list(FILTER sources EXCLUDE REGEX "^${CMAKE_CURRENT_SOURCE_DIR}/include/")
  list(FILTER fluid_files EXCLUDE REGEX "^${CMAKE_CURRENT_SOURCE_DIR}/include/")
  kelvix_fluid_sources(${sub} generated ${fluid_files})
  if(NOT sources AND NOT generated)
    # Header-only so far (templates); still a target others can depend on.
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR}/include)
    target_link_libraries(${target} INTERFACE ${ARG_DEPENDS})
    if(ARG_VTK)
      target_link_libraries(${target} INTERFACE kelvix_vtk)
    endif()
    return()
  endif()
  add_library(${target} STATIC ${sources} ${generated})
  target_include_directories(${target}
    PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include ${CMAKE_CURRENT_BINARY_DIR}/fluid
    PRIVATE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_BINARY_DIR}/fluid/${sub})
  target_link_libraries(${target} PUBLIC ${ARG_DEPENDS})
  target_compile_options(${target} PRIVATE ${KELVIX_WARNINGS})
  if(generated)
    # FLUID's output is not ours to keep warning-free.
    set_source_files_properties(${generated} PROPERTIES COMPILE_OPTIONS "-Wno-unused-parameter")
  endif()
  if(ARG_VTK)
    target_link_libraries(${target} PUBLIC kelvix_vtk)
    kelvix_vtk_autoinit(${target})
  endif()
  if(ARG_UNITY AND KELVIX_UNITY_BUILD)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 0)
  endif()
endfunction()

function(kelvix_add_tests sub)
  cmake_parse_arguments(ARG "VTK" "" "LIBS;DISPLAY" ${ARGN})
  file(GLOB_RECURSE test_files CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*Test.cxx)
  set(units)
  foreach(file IN LISTS test_files)
    get_filename_component(name ${file} NAME_WE)
    list(APPEND units ${name})
  endforeach()
  foreach(unit IN LISTS ARG_DISPLAY)
    if(NOT unit STREQUAL "ALL" AND NOT unit IN_LIST units)
      message(FATAL_ERROR "kelvix_add_tests(${sub}): DISPLAY names ${unit}, which is no test of tests/${sub}")
    endif()
  endforeach()
  foreach(file IN LISTS test_files)
    get_filename_component(name ${file} NAME_WE)
    set(target test_${sub}_${name})
    add_executable(${target} ${file})
    target_link_libraries(${target} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock kelvix_test_main Threads::Threads)
    target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
    target_compile_options(${target} PRIVATE ${KELVIX_WARNINGS})
    target_compile_definitions(${target} PRIVATE KELVIX_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/data")
    kelvix_needs_reader(${target})
    if(ARG_VTK)
      kelvix_vtk_autoinit(${target})
    endif()
    # The test list is read when the program is linked, so that running the tests writes nothing into
    # the build tree (PRE_TEST discovery would write each program's list there at every ctest run).
    gtest_discover_tests(${target}
      DISCOVERY_MODE POST_BUILD
      DISCOVERY_TIMEOUT 60
      WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
      PROPERTIES LABELS ${sub} TIMEOUT 600)
    if("ALL" IN_LIST ARG_DISPLAY OR name IN_LIST ARG_DISPLAY)
      # gtest_discover_tests takes one value per property: the second label is set by a script that
      # ctest includes after the discovered tests, when their names are known.
      set(label_script ${CMAKE_CURRENT_BINARY_DIR}/${target}_labels.cmake)
      file(WRITE ${label_script}
        "if(${target}_TESTS)\n  set_tests_properties(\${${target}_TESTS} PROPERTIES LABELS \"${sub};display\")\nendif()\n")
      set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${label_script})
    endif()
  endforeach()
endfunction()

# The program of tests/<sub>/ReferenceResultsTest.cxx reads the stored reference results
# (tests/testing/ReferenceResults.h) from the source tree; only KELVIX_UPDATE_REFERENCES=1 writes there.
function(kelvix_reference_results sub)
  target_compile_definitions(test_${sub}_ReferenceResultsTest
    PRIVATE KELVIX_REFERENCE_DIR="${PROJECT_SOURCE_DIR}/tests/data/reference")
endfunction()

function(kelvix_add_benchmarks sub)
  cmake_parse_arguments(ARG "VTK" "" "LIBS" ${ARGN})
  file(GLOB bench_files CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cxx)
  foreach(file IN LISTS bench_files)
    get_filename_component(name ${file} NAME_WE)
    set(target bench_${sub}_${name})
    add_executable(${target} ${file})
    target_link_libraries(${target} PRIVATE ${ARG_LIBS} benchmark::benchmark benchmark::benchmark_main)
    kelvix_needs_reader(${target})
    target_compile_options(${target} PRIVATE ${KELVIX_WARNINGS})
    if(ARG_VTK)
      kelvix_vtk_autoinit(${target})
    endif()
  endforeach()
endfunction()

# The libFuzzer build (scripts/fuzz.sh configures it): clang with -fsanitize=fuzzer-no-link,address,undefined.
option(KELVIX_FUZZ "Build the libFuzzer programs of the fuzz targets (clang only)" OFF)
if(KELVIX_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "KELVIX_FUZZ needs clang (libFuzzer): configure with -DCMAKE_CXX_COMPILER=clang++")
  endif()
  # Debian's ITK headers accept only the compiler ITK was built with (GNU); clang speaks the same
  # dialect, so a copy of the detection header that lets it through is included first in every C++
  # source of the build (ITK includes the original by a quoted path, which no include directory can
  # override). Every library a fuzz target links includes ITK headers, VTK's among them.
  find_file(KELVIX_ITK_COMPILER_DETECTION itk_compiler_detection.h PATHS ${ITK_INCLUDE_DIRS} NO_DEFAULT_PATH)
  file(READ ${KELVIX_ITK_COMPILER_DETECTION} detection)
  string(REPLACE "#  if ITK_COMPILER_IS_GNU\n" "#  if ITK_COMPILER_IS_GNU || ITK_COMPILER_IS_Clang\n" detection
    "${detection}")
  set(KELVIX_ITK_COMPAT_HEADER ${PROJECT_BINARY_DIR}/fuzz_itk_compat/itk_compiler_detection.h)
  file(WRITE ${KELVIX_ITK_COMPAT_HEADER} "${detection}")
  add_compile_options("$<$<COMPILE_LANGUAGE:CXX>:-fgnuc-version=10.2.0;-include;${KELVIX_ITK_COMPAT_HEADER}>")
endif()

function(kelvix_add_fuzz_targets sub)
  cmake_parse_arguments(ARG "VTK" "" "LIBS" ${ARGN})
  set(shared ${PROJECT_SOURCE_DIR}/tests/testing)
  file(GLOB_RECURSE fuzz_files CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*Fuzz.cxx)
  list(FILTER fuzz_files INCLUDE REGEX "/fuzz/[^/]*Fuzz\\.cxx$")
  set(names)
  foreach(file IN LISTS fuzz_files)
    get_filename_component(name ${file} NAME_WE)
    list(APPEND names ${name})
  endforeach()
  # Seeds of a megabyte or more are not kept in git: scripts/make-fuzz-seeds.py, which says what every
  # seed holds, writes them into fuzz/built/<Name> here (an empty folder for a target without any),
  # read with the corpus by the replay and the fuzzer.
  set(built ${CMAKE_CURRENT_BINARY_DIR}/fuzz/built)
  set(seeds_script ${PROJECT_SOURCE_DIR}/scripts/make-fuzz-seeds.py)
  add_custom_command(
    OUTPUT ${built}.stamp
    COMMAND ${Python3_EXECUTABLE} ${seeds_script} --built ${sub} ${built} ${names}
    COMMAND ${CMAKE_COMMAND} -E touch ${built}.stamp
    DEPENDS ${seeds_script}
    COMMENT "Writing the built fuzz seeds of ${sub}"
    VERBATIM)
  add_custom_target(built_seeds_${sub} DEPENDS ${built}.stamp)
  foreach(file IN LISTS fuzz_files)
    get_filename_component(name ${file} NAME_WE)
    get_filename_component(fuzz_dir ${file} DIRECTORY)
    set(corpus ${fuzz_dir}/corpus/${name})
    set(replay replay_${sub}_${name})
    add_executable(${replay} ${file} ${shared}/FuzzReplayMain.cxx)
    set(programs ${replay})
    # Each input is replayed in a child process of its own, with a time limit (FuzzReplayMain.cxx).
    add_test(NAME ${replay} COMMAND ${replay} ${corpus} ${built}/${name})
    set_tests_properties(${replay} PROPERTIES LABELS "${sub};fuzz" TIMEOUT 600)
    # Finds that only the reader's address-space bound stops (a length that declares gigabytes, set
    # aside by a toolkit before the checks can name it) stand apart: a sanitizer build has no bound.
    set(bounded ${fuzz_dir}/bounded/${name})
    if(EXISTS ${bounded})
      add_test(NAME ${replay}_bounded COMMAND ${replay} --under-a-bound ${bounded})
      set_tests_properties(${replay}_bounded PROPERTIES LABELS "${sub};fuzz" TIMEOUT 600)
    endif()
    if(KELVIX_FUZZ)
      set(fuzzer fuzz_${sub}_${name})
      add_executable(${fuzzer} ${file})
      target_compile_options(${fuzzer} PRIVATE -fsanitize=fuzzer,address,undefined)
      target_link_options(${fuzzer} PRIVATE -fsanitize=fuzzer,address,undefined)
      list(APPEND programs ${fuzzer})
    endif()
    foreach(program IN LISTS programs)
      add_dependencies(${program} built_seeds_${sub})
      target_link_libraries(${program} PRIVATE ${ARG_LIBS})
      target_include_directories(${program} PRIVATE ${shared})
      target_compile_options(${program} PRIVATE ${KELVIX_WARNINGS})
      if(ARG_VTK)
        kelvix_vtk_autoinit(${program})
      endif()
    endforeach()
  endforeach()
endfunction()

# Adds the subfolders given, lowest layer first, skipping those not present yet.
macro(kelvix_add_subdirectories)
  foreach(dir ${ARGN})
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
      add_subdirectory(${dir})
    endif()
  endforeach()
endmacro()
