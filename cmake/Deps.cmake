# Third-party libraries of the Windows build: static archives in the prefix made by
# scripts/deps/build-deps.sh (its last line of output is the prefix).
#
#   cmake -DRZ_DEPS_PREFIX=$(scripts/deps/build-deps.sh | tail -n1) ...
#
# Each library is an IMPORTED STATIC target Rz::<name> that carries its include
# directories and the libraries it needs, so linking the top one is enough.
set(RZ_DEPS_PREFIX "" CACHE PATH "Prefix built by scripts/deps/build-deps.sh")
if(NOT RZ_DEPS_PREFIX OR NOT EXISTS "${RZ_DEPS_PREFIX}/lib/libz.a")
  message(FATAL_ERROR
    "RZ_DEPS_PREFIX is not set or holds no dependency build (\"${RZ_DEPS_PREFIX}\").\n"
    "Run scripts/deps/build-deps.sh and pass its last output line:\n"
    "  cmake -DRZ_DEPS_PREFIX=\"$(scripts/deps/build-deps.sh | tail -n1)\" ...")
endif()

set(_rz_inc "${RZ_DEPS_PREFIX}/include")
set(_rz_lib "${RZ_DEPS_PREFIX}/lib")

# _rz_dep(<target> <archive> [CXX] [INCLUDES dirs...] [LINKS libs...] [DEFINES defs...])
function(_rz_dep name archive)
  cmake_parse_arguments(D "CXX" "" "INCLUDES;LINKS;DEFINES" ${ARGN})
  if(TARGET ${name})
    return()
  endif()
  if(NOT EXISTS "${_rz_lib}/${archive}")
    message(FATAL_ERROR "${_rz_lib}/${archive} is missing: rerun scripts/deps/build-deps.sh")
  endif()
  if(NOT D_INCLUDES)
    set(D_INCLUDES "${_rz_inc}")
  endif()
  set(lang C)
  if(D_CXX)
    set(lang CXX)
  endif()
  add_library(${name} STATIC IMPORTED GLOBAL)
  set_target_properties(${name} PROPERTIES
    IMPORTED_LOCATION "${_rz_lib}/${archive}"
    IMPORTED_LINK_INTERFACE_LANGUAGES ${lang}
    INTERFACE_INCLUDE_DIRECTORIES "${D_INCLUDES}"
    INTERFACE_LINK_LIBRARIES "${D_LINKS}"
    INTERFACE_COMPILE_DEFINITIONS "${D_DEFINES}")
endfunction()

_rz_dep(Rz::zlib       libz.a)
# jpeglib.h has its own extern "C" guard but needs <cstdio> (FILE) included first.
_rz_dep(Rz::jpeg       libjpeg.a)
_rz_dep(Rz::png        libpng16.a      LINKS Rz::zlib)
_rz_dep(Rz::tiff       libtiff.a       LINKS Rz::jpeg Rz::zlib)
_rz_dep(Rz::ogg        libogg.a)
_rz_dep(Rz::vorbis     libvorbis.a     LINKS Rz::ogg)
_rz_dep(Rz::vorbisfile libvorbisfile.a LINKS Rz::vorbis)
_rz_dep(Rz::theoradec  libtheoradec.a  LINKS Rz::ogg)
# opusfile.h includes <opus_multistream.h> without the opus/ directory.
_rz_dep(Rz::opus       libopus.a       INCLUDES "${_rz_inc}" "${_rz_inc}/opus")
_rz_dep(Rz::opusfile   libopusfile.a   LINKS Rz::opus Rz::ogg)

# Rz::bullet links BulletDynamics, then BulletCollision, then LinearMath.
set(_rz_bullet_inc "${_rz_inc}/bullet")
_rz_dep(Rz::bullet_linearmath libLinearMath.a     CXX INCLUDES "${_rz_bullet_inc}")
_rz_dep(Rz::bullet_collision  libBulletCollision.a CXX INCLUDES "${_rz_bullet_inc}"
        LINKS Rz::bullet_linearmath)
_rz_dep(Rz::bullet            libBulletDynamics.a  CXX INCLUDES "${_rz_bullet_inc}"
        LINKS Rz::bullet_collision)

# The libraries were built with Win32 threading in gtest (its CMake never uses
# pthreads on MinGW); users must see the same setting.
_rz_dep(Rz::gtest      libgtest.a      CXX DEFINES GTEST_HAS_PTHREAD=0)
_rz_dep(Rz::gtest_main libgtest_main.a CXX LINKS Rz::gtest)
_rz_dep(Rz::gmock      libgmock.a      CXX LINKS Rz::gtest)

unset(_rz_inc)
unset(_rz_lib)
unset(_rz_bullet_inc)

# Libraries only benchmarks link come from a prefix of their own, cross-built
# when a benchmark is first built (scripts/bench/build-bench-deps.sh), so that
# set-up and the default build never pay for them. The archives are the build
# step's products: interface targets, since an imported one would need the
# prefix to exist when configuring.
set(_rz_bench_script ${CMAKE_SOURCE_DIR}/scripts/bench/build-bench-deps.sh)
execute_process(COMMAND ${_rz_bench_script} --prefix benchmarks
                OUTPUT_VARIABLE RZ_BENCH_PREFIX OUTPUT_STRIP_TRAILING_WHITESPACE
                COMMAND_ERROR_IS_FATAL ANY)
# The prefix's name hashes these; a change configures again.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${_rz_bench_script} ${CMAKE_SOURCE_DIR}/scripts/deps/sources.sh)
set(_rz_bench_archives ${RZ_BENCH_PREFIX}/lib/libbenchmark.a ${RZ_BENCH_PREFIX}/lib/libbenchmark_main.a
                       ${RZ_BENCH_PREFIX}/lib/libpixman-1.a)
add_custom_command(OUTPUT ${RZ_BENCH_PREFIX}/.complete BYPRODUCTS ${_rz_bench_archives}
                   COMMAND ${_rz_bench_script} benchmarks
                   COMMENT "Cross-building the benchmark-only libraries" USES_TERMINAL VERBATIM)
add_custom_target(rz_bench_deps DEPENDS ${RZ_BENCH_PREFIX}/.complete)

# _rz_bench_dep(<target> <archive> [INCLUDES dirs...] [LINKS libs...] [DEFINES defs...])
function(_rz_bench_dep name archive)
  cmake_parse_arguments(D "" "" "INCLUDES;LINKS;DEFINES" ${ARGN})
  if(NOT D_INCLUDES)
    set(D_INCLUDES "${RZ_BENCH_PREFIX}/include")
  endif()
  string(REPLACE "::" "_" lib ${name})
  add_library(${lib} INTERFACE)
  target_include_directories(${lib} INTERFACE ${D_INCLUDES})
  target_link_libraries(${lib} INTERFACE "${RZ_BENCH_PREFIX}/lib/${archive}" ${D_LINKS})
  target_compile_definitions(${lib} INTERFACE ${D_DEFINES})
  add_dependencies(${lib} rz_bench_deps)
  add_library(${name} ALIAS ${lib})
endfunction()
_rz_bench_dep(Rz::benchmark      libbenchmark.a      DEFINES BENCHMARK_STATIC_DEFINE LINKS shlwapi)
_rz_bench_dep(Rz::benchmark_main libbenchmark_main.a LINKS Rz::benchmark)
# Benchmark peer of the software renderer.
_rz_bench_dep(Rz::pixman         libpixman-1.a       INCLUDES "${RZ_BENCH_PREFIX}/include/pixman-1")
unset(_rz_bench_script)
unset(_rz_bench_archives)
