# Build conventions shared by every subsystem.
#
# Four configurations use this tree: native (portable core and its unit tests), fuzzing (the fuzz
# targets only), x86_64 Windows (every deliverable, tests run under Wine) and i686 Windows (the
# target `deliverables`, built only).

include(MessageTable)

set(TALLYRA_DIST_DIR "" CACHE PATH "Folder that receives the deliverables (DLLs and EXEs)")
set(TALLYRA_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources (libgtest-dev)")

if(WIN32)
  set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
  set(CMAKE_LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
  # Wine prefix of this build folder; scripts/test creates it and keeps its server alive.
  set(TALLYRA_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
  add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0601 WINVER=0x0601)
  # -Winvalid-pch: a file that cannot use the precompiled headers says so instead of parsing them.
  add_compile_options(-Wall -Wextra -Wno-unused-parameter -Winvalid-pch)
  # Every binary is one self-contained file: static C and C++ runtimes and winpthread.
  add_link_options(-static -static-libgcc -static-libstdc++)
else()
  add_compile_options(-Wall -Wextra -Wno-unused-parameter)
  # The fuzzing configuration (clang): every library instrumented for libFuzzer and the sanitizers;
  # only the fuzz targets are linked as programs.
  option(TALLYRA_FUZZ "Build the libFuzzer targets of the portable parsers (clang)" OFF)
  set(TALLYRA_FUZZ_SECONDS 3 CACHE STRING "How long ctest runs each fuzz target")
  option(TALLYRA_SANITIZE "Build native code with ASan and UBSan" ON)
  if(TALLYRA_FUZZ)
    add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                        -fno-sanitize-recover=all)
    add_link_options(-fsanitize=address,undefined)
  elseif(TALLYRA_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
    add_link_options(-fsanitize=address,undefined)
  endif()
endif()

function(tallyra_add_googletest)
  set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  add_subdirectory(${TALLYRA_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
endfunction()

# A portable core library: no Windows header, built for every configuration.
function(tallyra_add_core_library name)
  add_library(${name} STATIC ${ARGN})
  set_target_properties(${name} PROPERTIES TALLYRA_PORTABLE TRUE)
endfunction()

# Native unit tests of portable code (skipped in the Windows and fuzzing configurations).
function(tallyra_add_native_test name)
  if(WIN32 OR TALLYRA_FUZZ)
    return()
  endif()
  add_executable(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE tallyra_native_test_main GTest::gmock)
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES TIMEOUT 600)
endfunction()

# A Windows test program; in the x86_64 configuration ctest runs it under Wine in the build's prefix.
function(tallyra_add_wine_test name)
  tallyra_add_wine_test_program(${name} ${ARGN})
  tallyra_add_wine_test_run(${name} PROGRAM ${name})
endfunction()

# A Windows test program that ctest does not run as it is (see tallyra_add_wine_test_run).
function(tallyra_add_wine_test_program name)
  if(NOT WIN32)
    return()
  endif()
  add_executable(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE GTest::gtest GTest::gmock tallyra_wine_test_main)
endfunction()

# A run of a Windows test program under Wine (x86_64 configuration only), with more environment
# variables for it. It runs in the build's prefix, or in a prefix of its own beside it: a separate
# Wine server has separate machine-wide objects (the power-fail event, the board link, the keyboard
# double), so its tests need none of the resource locks of the build's prefix. Such a prefix is made
# and its server started by the test wine_prefix_<suffix> before its first run, and ended after the
# last.
#   tallyra_add_wine_test_run(<test name> PROGRAM <test program> [PREFIX <suffix>]
#                             [ENVIRONMENT <VAR=value>...])
function(tallyra_add_wine_test_run name)
  if(NOT WIN32 OR NOT CMAKE_SYSTEM_PROCESSOR STREQUAL "x86_64")
    return()
  endif()
  cmake_parse_arguments(ARG "" "PROGRAM;PREFIX" "ENVIRONMENT" ${ARGN})
  set(prefix ${TALLYRA_WINEPREFIX})
  add_test(NAME ${name} COMMAND ${ARG_PROGRAM})
  if(ARG_PREFIX)
    tallyra_use_wine_prefix(${name} ${ARG_PREFIX} START)
    set(prefix ${TALLYRA_WINEPREFIX}-${ARG_PREFIX})
  endif()
  set(environment "WINEPREFIX=${prefix}" "WINEDEBUG=-all" "WINEDLLOVERRIDES=mscoree,mshtml=" ${ARG_ENVIRONMENT})
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "${environment}"
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/bin
    TIMEOUT 600)
endfunction()

# Runs of a Windows test program, one per test case, each alone in a Wine prefix of its own (suffix
# <name>-<n>): for cases after which the prefix's Wine server is not what it was (a killed port
# server stays registered with it). Each run is named <name>_<case>; the program's other runs must
# leave these cases out.
#   tallyra_add_wine_case_runs(<name> PROGRAM <test program> SUITE <gtest suite> CASES <case>...)
function(tallyra_add_wine_case_runs name)
  cmake_parse_arguments(ARG "" "PROGRAM;SUITE" "CASES" ${ARGN})
  set(n 0)
  foreach(case IN LISTS ARG_CASES)
    math(EXPR n "${n} + 1")
    tallyra_add_wine_test_run(${name}_${case} PROGRAM ${ARG_PROGRAM} PREFIX ${name}-${n}
                              ENVIRONMENT "GTEST_FILTER=${ARG_SUITE}.${case}")
  endforeach()
endfunction()

# Lets a test run in the Wine prefix <suffix> beside the build's prefix (its WINEPREFIX is the
# test's to set: ${TALLYRA_WINEPREFIX}-<suffix>). The test wine_prefix_<suffix> makes the prefix
# before its first run (from the folder's template: cmake/wine-prefix); wine_prefix_<suffix>_stop
# ends its server after the last, and fails when the tests left files on its drive C. START also
# starts the server and Wine's services at once; without it the first test process starts them,
# with its own display and locale.
#   tallyra_use_wine_prefix(<test> <suffix> [START])
function(tallyra_use_wine_prefix test suffix)
  set(prefix ${TALLYRA_WINEPREFIX}-${suffix})
  set(fixture wine_prefix_${suffix})
  set(action make)
  if("START" IN_LIST ARGN)
    set(action start)
  endif()
  if(NOT TEST ${fixture})
    add_test(NAME ${fixture} COMMAND ${PROJECT_SOURCE_DIR}/cmake/wine-prefix ${action} ${prefix})
    add_test(NAME ${fixture}_stop COMMAND ${PROJECT_SOURCE_DIR}/cmake/wine-prefix end ${prefix})
    # Made before every other test (the highest cost): its runs wait for it.
    set_tests_properties(${fixture} PROPERTIES FIXTURES_SETUP ${fixture} TIMEOUT 300 COST 10000)
    set_tests_properties(${fixture}_stop PROPERTIES FIXTURES_CLEANUP ${fixture})
  endif()
  set_property(TEST ${test} APPEND PROPERTY FIXTURES_REQUIRED ${fixture})
endfunction()

# The same Windows test program again on a virtual display, for the tests whose windows must be
# seen, in a Wine prefix of its own: Wine's desktop, which every window of a prefix goes through,
# keeps the display (or the lack of one) of the process that started it. xvfb-run is required
# (scripts/setup installs it): without it these tests would silently not run.
#   tallyra_add_display_test(<name> PROGRAM <test program> FILTER <gtest filter> PREFIX <suffix>
#                            [RESOURCE_LOCK <locks...>] [COST <seconds>])
# A headless run of the same program (a test named like it) leaves these tests out, which would
# only skip themselves there.
function(tallyra_add_display_test name)
  cmake_parse_arguments(ARG "" "PROGRAM;FILTER;PREFIX;COST" "RESOURCE_LOCK" ${ARGN})
  if(NOT WIN32 OR NOT CMAKE_SYSTEM_PROCESSOR STREQUAL "x86_64")
    return()
  endif()
  if(NOT TARGET ${ARG_PROGRAM})
    message(FATAL_ERROR "${name}: no test program ${ARG_PROGRAM}")
  endif()
  if(TEST ${ARG_PROGRAM})
    tallyra_exclude_tests(${ARG_PROGRAM} "${ARG_FILTER}")
  endif()
  find_program(TALLYRA_XVFB_RUN xvfb-run)
  if(NOT TALLYRA_XVFB_RUN)
    message(FATAL_ERROR "xvfb-run not found: ${name} needs a virtual display (scripts/setup installs xvfb)")
  endif()
  add_test(NAME ${name}
    COMMAND ${TALLYRA_XVFB_RUN} -a ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:${ARG_PROGRAM}>
            --gtest_filter=${ARG_FILTER})
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "WINEPREFIX=${TALLYRA_WINEPREFIX}-${ARG_PREFIX};WINEDEBUG=-all;WINEDLLOVERRIDES=mscoree,mshtml="
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/bin
    TIMEOUT 600)
  tallyra_use_wine_prefix(${name} ${ARG_PREFIX})
  if(ARG_RESOURCE_LOCK)
    set_tests_properties(${name} PROPERTIES RESOURCE_LOCK "${ARG_RESOURCE_LOCK}")
  endif()
  if(ARG_COST)
    set_tests_properties(${name} PROPERTIES COST ${ARG_COST})
  endif()
endfunction()

# Leaves the GoogleTest pattern(s) <filter> out of the test's run, whatever filter it has.
function(tallyra_exclude_tests test filter)
  get_test_property(${test} ENVIRONMENT environment)
  set(kept "")
  set(current "")
  foreach(entry IN LISTS environment)
    if(entry MATCHES "^GTEST_FILTER=(.*)$")
      set(current ${CMAKE_MATCH_1})
    else()
      list(APPEND kept "${entry}")
    endif()
  endforeach()
  if(current MATCHES "-")
    set(current "${current}:${filter}")   # already has negative patterns
  else()
    set(current "${current}-${filter}")
  endif()
  list(APPEND kept "GTEST_FILTER=${current}")
  set_tests_properties(${test} PROPERTIES ENVIRONMENT "${kept}")
endfunction()

# A deliverable: built by the target `deliverables` (all that the i686 tree builds), and copied into
# the dist folder after each build without its symbols and debug information. The file in the
# build folder keeps them, for debugging.
function(tallyra_deliver target)
  if(NOT TARGET deliverables)
    add_custom_target(deliverables)
  endif()
  add_dependencies(deliverables ${target})
  set_property(GLOBAL APPEND PROPERTY TALLYRA_DELIVERED $<TARGET_FILE:${target}>)
  if(TALLYRA_DIST_DIR)
    set(shipped ${TALLYRA_DIST_DIR}/$<TARGET_FILE_NAME:${target}>)
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND ${CMAKE_COMMAND} -E make_directory ${TALLYRA_DIST_DIR}
      COMMAND ${CMAKE_STRIP} --strip-all -o ${shipped} $<TARGET_FILE:${target}>)
  endif()
endfunction()

# A type library compiled with widl from its IDL for this build's processor, and a resource script
# that embeds it as resource 1 (TYPELIB); the script's path is stored in <out_rc>.
#   tallyra_add_type_library(<out_rc> <file.idl> [files the IDL includes...])
function(tallyra_add_type_library out_rc idl)
  if(CMAKE_SYSTEM_PROCESSOR STREQUAL "x86_64")
    set(widl x86_64-w64-mingw32-widl)
  else()
    set(widl i686-w64-mingw32-widl)
  endif()
  get_filename_component(name ${idl} NAME_WE)
  get_filename_component(source ${idl} ABSOLUTE)
  set(tlb ${CMAKE_CURRENT_BINARY_DIR}/${name}.tlb)
  add_custom_command(OUTPUT ${tlb}
    COMMAND ${widl} -I /usr/include/wine/wine/windows -L /usr/lib/x86_64-linux-gnu/wine/x86_64-windows
            -t -o ${tlb} ${source}
    DEPENDS ${source} ${ARGN})
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${name}TypeLib.rc)
  # Written only when its text changes: a script rewritten at every configure would have every
  # build compile it again and re-link its library.
  file(CONFIGURE OUTPUT ${rc} CONTENT "1 TYPELIB \"${tlb}\"\n" @ONLY)
  set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS ${tlb})
  set(${out_rc} ${rc} PARENT_SCOPE)
endfunction()

# An in-process COM server built on the service-object library shell.
#   tallyra_add_service_library(<Name> DESCRIPTION <text> SOURCES <files...> [MESSAGES <file.mc>]
#                               [NO_DIST])
# The library lists its classes in its own sources (see framework/ServiceLibrary.h); the shell
# provides the four COM exports and the version resource marked "OLESelfRegister".
function(tallyra_add_service_library name)
  cmake_parse_arguments(ARG "NO_DIST" "DESCRIPTION;MESSAGES" "SOURCES" ${ARGN})
  set(TALLYRA_MODULE_NAME ${name})
  set(TALLYRA_MODULE_DESCRIPTION ${ARG_DESCRIPTION})
  set(TALLYRA_MODULE_FILENAME ${name}.dll)
  set(TALLYRA_MODULE_FILETYPE VFT_DLL)
  set(TALLYRA_MODULE_VERSION 1.0.0.0)
  set(TALLYRA_MODULE_VERSION_COMMAS 1,0,0,0)
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${name}_version.rc)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/version.rc.in ${rc} @ONLY)
  add_library(${name} SHARED ${ARG_SOURCES} ${rc}
    ${PROJECT_SOURCE_DIR}/framework/shell/ServiceLibraryExports.cpp
    ${PROJECT_SOURCE_DIR}/framework/shell/ServiceLibrary.def)
  set_target_properties(${name} PROPERTIES PREFIX "" OUTPUT_NAME ${name})
  target_link_libraries(${name} PRIVATE framework_shell)
  target_link_options(${name} PRIVATE -Wl,--enable-stdcall-fixup)
  if(ARG_MESSAGES)
    tallyra_add_message_table(${name} ${ARG_MESSAGES})
  endif()
  if(NOT ARG_NO_DIST)
    tallyra_deliver(${name})
  endif()
endfunction()

# A port-server program: a local automation server (.exe) on the port-server shell, with the version
# resource and delivered like the libraries.
#   tallyra_add_port_server(<Name> SOURCES <files...> DESCRIPTION <text> VERSION <x.y.z>
#                           [LIBS <libraries...>] [NO_DIST])
function(tallyra_add_port_server name)
  if(NOT WIN32)
    return()
  endif()
  cmake_parse_arguments(ARG "NO_DIST" "DESCRIPTION;VERSION" "SOURCES;LIBS" ${ARGN})
  if(NOT ARG_VERSION MATCHES "^[0-9]+\\.[0-9]+\\.[0-9]+$")
    message(FATAL_ERROR "tallyra_add_port_server(${name}): VERSION x.y.z expected, got '${ARG_VERSION}'")
  endif()
  set(TALLYRA_MODULE_NAME ${name})
  set(TALLYRA_MODULE_DESCRIPTION ${ARG_DESCRIPTION})
  set(TALLYRA_MODULE_FILENAME ${name}.exe)
  set(TALLYRA_MODULE_FILETYPE VFT_APP)
  set(TALLYRA_MODULE_VERSION ${ARG_VERSION}.0)
  string(REPLACE "." "," TALLYRA_MODULE_VERSION_COMMAS ${TALLYRA_MODULE_VERSION})
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${name}_version.rc)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/version.rc.in ${rc} @ONLY)
  add_executable(${name} WIN32 ${ARG_SOURCES} ${rc})
  target_link_libraries(${name} PRIVATE portserver_shell ${ARG_LIBS})
  target_link_options(${name} PRIVATE -municode)
  if(NOT ARG_NO_DIST)
    tallyra_deliver(${name})
  endif()
endfunction()

# A libFuzzer target of a portable parser (fuzzing configuration only). Its seed corpus is the
# folder corpus/<name> beside the source; ctest runs it for TALLYRA_FUZZ_SECONDS on those seeds,
# keeping what it finds in the build folder, never in the checked-in corpus.
#   tallyra_add_fuzz_target(<name> SOURCES <files...> LIBS <libraries...>)
function(tallyra_add_fuzz_target name)
  if(NOT TALLYRA_FUZZ)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set(corpus ${CMAKE_CURRENT_SOURCE_DIR}/corpus/${name})
  set(found ${CMAKE_CURRENT_BINARY_DIR}/found/${name})
  add_test(NAME ${name}
    COMMAND ${PROJECT_SOURCE_DIR}/cmake/run-fuzz-target $<TARGET_FILE:${name}> ${found} ${corpus}
            ${TALLYRA_FUZZ_SECONDS})
  set_tests_properties(${name} PROPERTIES TIMEOUT 300 LABELS fuzz)
  # All that the fuzzing tree builds.
  if(NOT TARGET fuzz_targets)
    add_custom_target(fuzz_targets)
  endif()
  add_dependencies(fuzz_targets ${name})
endfunction()

# A Google Benchmark program of portable code, built only in the benchmark configuration
# (TALLYRA_BENCH: native Release without sanitizers, as scripts/bench makes it). Not a test: speed
# is measured by scripts/bench, never asserted by ctest. The target `benchmarks` builds them all.
#   tallyra_add_benchmark(<name> SOURCES <files...> LIBS <libraries...>)
option(TALLYRA_BENCH "Build the native benchmarks (Release, without sanitizers)" OFF)
function(tallyra_add_benchmark name)
  if(WIN32 OR NOT TALLYRA_BENCH)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  find_package(benchmark REQUIRED)
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark_main)
  if(NOT TARGET benchmarks)
    add_custom_target(benchmarks)
  endif()
  add_dependencies(benchmarks ${name})
endfunction()

# Precompiled headers for the cross-built trees, compiled once per tree and used by every C++ target
# of the project, whose files then no longer parse them each: the standard headers that most of our
# files include (cmake/pch/StandardHeaders.h, target tallyra_pch_std) for the portable core
# libraries, which must not see a Windows header, and those with the Windows headers
# (cmake/pch/WindowsHeaders.h, target tallyra_pch) for the rest. Called at the end of the top-level
# CMakeLists.txt, when every target exists.
function(tallyra_precompile_windows_headers)
  if(NOT WIN32)
    return()
  endif()
  set(source ${CMAKE_BINARY_DIR}/tallyra_pch.cpp)
  file(CONFIGURE OUTPUT ${source} CONTENT "// The translation unit of the precompiled headers.\n")
  add_library(tallyra_pch_std OBJECT ${source})
  target_precompile_headers(tallyra_pch_std PRIVATE ${PROJECT_SOURCE_DIR}/cmake/pch/StandardHeaders.h)
  add_library(tallyra_pch OBJECT ${source})
  target_precompile_headers(tallyra_pch PRIVATE ${PROJECT_SOURCE_DIR}/cmake/pch/WindowsHeaders.h)
  tallyra_project_targets(targets ${PROJECT_SOURCE_DIR})
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    get_target_property(sources ${target} SOURCES)
    list(FILTER sources INCLUDE REGEX "\\.c$")
    if(NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$" OR sources
       OR target MATCHES "^tallyra_pch")
      continue()
    endif()
    get_target_property(portable ${target} TALLYRA_PORTABLE)
    if(portable)
      target_precompile_headers(${target} REUSE_FROM tallyra_pch_std)
    else()
      target_precompile_headers(${target} REUSE_FROM tallyra_pch)
    endif()
  endforeach()
endfunction()

# The targets defined in a folder of this project and the project folders below it.
function(tallyra_project_targets out dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir ${subdirs})
    string(FIND "${subdir}/" "${PROJECT_SOURCE_DIR}/" at)
    if(at EQUAL 0)
      tallyra_project_targets(more ${subdir})
      list(APPEND targets ${more})
    endif()
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()
