# Test registration.
#
#   rz_add_test(<name> SOURCES <files...> [LIBS <targets...>] [HOST] [HOST_ONLY]
#               [NO_GTEST_MAIN] [TIMEOUT <s>] [ENVIRONMENT <VAR=value...>] [LABELS <l...>])
#
# One executable is one CTest entry (GoogleTest prints its own summary). In the Windows
# build the test runs under Wine through CMAKE_CROSSCOMPILING_EMULATOR (scripts/wine/run).
# HOST also builds and runs it in the host sanitizer build; HOST_ONLY only there.
#
#   rz_add_benchmark(<name> SOURCES <files...> [LIBS <targets...>] [HOST])
#
# Benchmarks are built but never run by CTest.
enable_testing()

if(WIN32 AND CMAKE_CROSSCOMPILING)
  # Every Windows executable CTest starts runs under Wine in the shared test session.
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_SOURCE_DIR}/scripts/wine/run)
endif()

if(RZ_HOST_BUILD)
  if(NOT TARGET GTest::gtest_main)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
    add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/_googletest EXCLUDE_FROM_ALL)
    foreach(t gtest gtest_main gmock)
      target_compile_options(${t} PRIVATE ${RZ_SANITIZE})
    endforeach()
  endif()
  set(RZ_GTEST_LIBS gtest gmock)
  set(RZ_GTEST_MAIN gtest_main)
  find_package(benchmark QUIET)
  set(RZ_BENCH_LIBS benchmark::benchmark)
else()
  set(RZ_GTEST_LIBS Rz::gtest Rz::gmock)
  set(RZ_GTEST_MAIN Rz::gtest_main)
  set(RZ_BENCH_LIBS Rz::benchmark)
endif()

function(rz_add_test name)
  cmake_parse_arguments(T "HOST;HOST_ONLY;NO_GTEST_MAIN" "TIMEOUT"
                        "SOURCES;LIBS;ENVIRONMENT;LABELS" ${ARGN})
  if(RZ_HOST_BUILD AND NOT (T_HOST OR T_HOST_ONLY))
    return()
  endif()
  if(NOT RZ_HOST_BUILD AND T_HOST_ONLY)
    return()
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE rz_options ${T_LIBS} ${RZ_GTEST_LIBS})
  if(NOT T_NO_GTEST_MAIN)
    target_link_libraries(${name} PRIVATE ${RZ_GTEST_MAIN})
  endif()
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/common)
  add_test(NAME ${name} COMMAND ${name})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "RZ_SOURCE_DIR=${CMAKE_SOURCE_DIR};${T_ENVIRONMENT}")
  if(T_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}")
  endif()
endfunction()

function(rz_add_benchmark name)
  cmake_parse_arguments(B "HOST" "" "SOURCES;LIBS" ${ARGN})
  if(RZ_HOST_BUILD AND NOT B_HOST)
    return()
  endif()
  if(RZ_HOST_BUILD AND NOT TARGET benchmark::benchmark)
    return()
  endif()
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE rz_options ${B_LIBS} ${RZ_BENCH_LIBS})
endfunction()
