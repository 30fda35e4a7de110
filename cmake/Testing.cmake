# Test registration.
#
#   rz_add_test(<name> SOURCES <files...> [LIBS <targets...>] [HOST] [HOST_ONLY]
#               [NO_GTEST_MAIN] [SERIAL] [COST <n>] [TIMEOUT <s>]
#               [ENVIRONMENT <VAR=value...>] [LABELS <l...>])
#
# Linking a static test executable costs more than compiling a test source, so an
# area's tests share one executable: add a new test file to the area's
# rz_add_test rather than writing a new one. CTest still runs each *_test.cpp
# source in a process of its own (entry "<name>.<file stem>", or just "<name>" when
# the executable has one test source): tests/common/RzTestMain.cpp selects the
# tests defined in that file, so global state, timeouts and parallel runs are as
# if each source were an executable of its own. Other sources (helpers, C files)
# get no entry. A separate rz_add_test is for tests that need other settings
# (SERIAL, TIMEOUT, ENVIRONMENT) or other libraries. A global test environment
# (AddGlobalTestEnvironment) runs in every process of the executable: prefer
# SetUpTestSuite in a shared executable.
#
# In the Windows build the test runs under Wine through CMAKE_CROSSCOMPILING_EMULATOR
# (scripts/wine/run). HOST also builds and runs it in the host sanitizer build;
# HOST_ONLY only there. SERIAL runs it alone: CTest starts such a test only when no
# other runs, so in a parallel run they come last (keep that group small: it holds
# the whole run up); COST (seconds on a 2-core machine) starts long tests first.
# NO_GTEST_MAIN: the sources bring their own main; the executable is one entry.
#
# Test code (sources of rz_add_test and rz_add_test_library) is compiled at -O1 with
# line tables only and the precompiled header tests/common/RzTestPch.h (GoogleTest
# and the common standard headers), shared by every test of the tree.
#
#   rz_add_test_run(<name> EXECUTABLE <test target> [SERIAL] [COST <n>] [TIMEOUT <s>]
#                   [ENVIRONMENT <VAR=value...>] [LABELS <l...>])
#
# A second CTest entry for a test executable of one test source, run under other
# settings (the Direct3D 9 renderer, reached by refusing Direct3D 11): the same
# program is not compiled and linked twice.
#
#   rz_add_test_library(<name> SOURCES <files...> [LIBS <targets...>])
#
# A static library of test helpers (fakes) shared by several test executables.
#
#   rz_add_benchmark(<name> SOURCES <files...> [LIBS <targets...>] [HOST])
#
# Benchmarks are never run by CTest, and are out of the default build (a cold
# build spent a tenth of its time on them): the target `benchmarks` builds
# them all, `scripts/build.sh --benchmarks` too.
#
#   rz_glob_fixture_files(<var> <folder>)
#
# The files under <folder> (at any depth), for the DEPENDS of the command that
# packs or copies it. Adding or removing one configures again: that rides on
# the folders' times, one stat each, not on a glob check every build would run.
enable_testing()

if(WIN32 AND CMAKE_CROSSCOMPILING)
  # Every Windows executable CTest starts runs under Wine in the shared test
  # session; a test program's exit code is its own even when Wine kills the
  # finished process during its exit (tests/common/RzTestMain.cpp).
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_SOURCE_DIR}/scripts/wine/run --exit-mark)
endif()

if(RZ_HOST_BUILD)
  if(NOT TARGET GTest::gtest_main)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
    if(NOT EXISTS /usr/src/googletest/CMakeLists.txt)
      message(FATAL_ERROR "GoogleTest sources not found in /usr/src/googletest: "
                          "install the Debian package googletest (scripts/setup.sh does)")
    endif()
    add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/_googletest EXCLUDE_FROM_ALL)
    foreach(t gtest gtest_main gmock)
      target_compile_options(${t} PRIVATE ${RZ_SANITIZE})
    endforeach()
  endif()
  set(RZ_GTEST_LIBS gtest gmock)
  set(RZ_BENCH_LIBS benchmark::benchmark)
else()
  set(RZ_GTEST_LIBS Rz::gtest Rz::gmock)
  set(RZ_BENCH_LIBS Rz::benchmark)
endif()

# Compile settings of test code. -O1: tests are built far more often than they
# run long, and their sources are mostly macro-expanded assertions; line tables
# still give file and line in a backtrace.
add_library(rz_test_options INTERFACE)
target_compile_options(rz_test_options INTERFACE -O1 -g1)
target_include_directories(rz_test_options INTERFACE ${CMAKE_SOURCE_DIR}/tests/common)
target_link_libraries(rz_test_options INTERFACE rz_options ${RZ_GTEST_LIBS})

# The precompiled header every test target reuses. Its compile settings must be
# those of the test targets (rz_test_options), or the compiler ignores it.
add_library(rz_test_pch OBJECT ${CMAKE_SOURCE_DIR}/tests/common/RzTestPch.cpp)
target_link_libraries(rz_test_pch PRIVATE rz_test_options)
target_precompile_headers(rz_test_pch PRIVATE ${CMAKE_SOURCE_DIR}/tests/common/RzTestPch.h)

function(_rz_test_code target)
  target_link_libraries(${target} PRIVATE rz_test_options)
  target_precompile_headers(${target} REUSE_FROM rz_test_pch)
  # The header is C++: C sources of a test go without it.
  get_target_property(sources ${target} SOURCES)
  list(FILTER sources INCLUDE REGEX "\\.c$")
  if(sources)
    set_source_files_properties(${sources} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
  endif()
endfunction()

# The main function of the test executables.
add_library(rz_test_main STATIC ${CMAKE_SOURCE_DIR}/tests/common/RzTestMain.cpp)
_rz_test_code(rz_test_main)

function(rz_add_test_library name)
  cmake_parse_arguments(L "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${L_SOURCES})
  target_link_libraries(${name} PUBLIC ${L_LIBS})
  _rz_test_code(${name})
endfunction()

function(rz_add_test name)
  cmake_parse_arguments(T "HOST;HOST_ONLY;NO_GTEST_MAIN;SERIAL" "TIMEOUT;COST"
                        "SOURCES;LIBS;ENVIRONMENT;LABELS" ${ARGN})
  if(RZ_HOST_BUILD AND NOT (T_HOST OR T_HOST_ONLY))
    return()
  endif()
  if(NOT RZ_HOST_BUILD AND T_HOST_ONLY)
    return()
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS})
  _rz_test_code(${name})
  set(entries)
  if(NOT T_NO_GTEST_MAIN)
    target_link_libraries(${name} PRIVATE rz_test_main)
    set(test_sources ${T_SOURCES})
    list(FILTER test_sources INCLUDE REGEX "_test\\.cpp$")
    list(LENGTH test_sources count)
    if(count GREATER 1)
      foreach(source IN LISTS test_sources)
        get_filename_component(file ${source} NAME)
        get_filename_component(stem ${source} NAME_WE)
        add_test(NAME ${name}.${stem} COMMAND ${name} --rz_source=${file})
        list(APPEND entries ${name}.${stem})
      endforeach()
    endif()
  endif()
  if(NOT entries)
    add_test(NAME ${name} COMMAND ${name})
    set(entries ${name})
  endif()
  _rz_test_properties("${entries}" T)
endfunction()

# The launcher's hang report (scripts/wine/run): a Windows test still running a
# minute before its time limit has its threads' stacks written to its output
# while it hangs. Sets <var> to the environment entry, or to nothing outside
# the Windows build.
function(rz_hang_dump_entry var timeout)
  set(entry "")
  if(CMAKE_CROSSCOMPILING_EMULATOR)
    math(EXPR after "${timeout} - 60")
    set(entry "RZ_HANG_DUMP_AFTER=${after}")
  endif()
  set(${var} "${entry}" PARENT_SCOPE)
endfunction()

# The settings of rz_add_test and rz_add_test_run (P_TIMEOUT, P_SERIAL, ...
# parsed with prefix P) on the given CTest entries.
macro(_rz_test_properties entries P)
  if(NOT ${P}_TIMEOUT)
    set(${P}_TIMEOUT 300)
  endif()
  rz_hang_dump_entry(_rz_dump ${${P}_TIMEOUT})
  set_tests_properties(${entries} PROPERTIES TIMEOUT ${${P}_TIMEOUT}
    ENVIRONMENT "RZ_SOURCE_DIR=${CMAKE_SOURCE_DIR};${_rz_dump};${${P}_ENVIRONMENT}")
  if(${P}_SERIAL)
    # CTest starts a test run alone only when nothing else runs: whatever its
    # cost, the serial group comes after the parallel part.
    set_tests_properties(${entries} PROPERTIES RUN_SERIAL ON COST 100000)
  endif()
  if(${P}_COST AND NOT ${P}_SERIAL)
    set_tests_properties(${entries} PROPERTIES COST ${${P}_COST})
  endif()
  if(${P}_LABELS)
    set_tests_properties(${entries} PROPERTIES LABELS "${${P}_LABELS}")
  endif()
endmacro()

function(rz_add_test_run name)
  cmake_parse_arguments(R "SERIAL" "EXECUTABLE;TIMEOUT;COST" "ENVIRONMENT;LABELS" ${ARGN})
  if(NOT TARGET ${R_EXECUTABLE})
    return()
  endif()
  add_test(NAME ${name} COMMAND ${R_EXECUTABLE})
  _rz_test_properties(${name} R)
endfunction()

add_custom_target(benchmarks)

function(rz_add_benchmark name)
  cmake_parse_arguments(B "HOST" "" "SOURCES;LIBS" ${ARGN})
  if(RZ_HOST_BUILD AND NOT B_HOST)
    return()
  endif()
  add_executable(${name} EXCLUDE_FROM_ALL ${B_SOURCES})
  add_dependencies(benchmarks ${name})
  target_link_libraries(${name} PRIVATE rz_options ${B_LIBS} ${RZ_BENCH_LIBS})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/common)
endfunction()

function(rz_glob_fixture_files var folder)
  file(GLOB_RECURSE _entries LIST_DIRECTORIES true ${folder}/*)
  set(_files "")
  set(_folders ${folder})
  foreach(_entry IN LISTS _entries)
    if(IS_DIRECTORY ${_entry})
      list(APPEND _folders ${_entry})
    else()
      list(APPEND _files ${_entry})
    endif()
  endforeach()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_folders})
  set(${var} ${_files} PARENT_SCOPE)
endfunction()
