# libFuzzer targets for the host build.
#
#   rz_add_fuzzer(<name> SOURCES <files...> [LIBS <targets...>] [MALLOC_LIMIT_MB <n>])
#
# MALLOC_LIMIT_MB is read by scripts/fuzz.sh (libFuzzer's -malloc_limit_mb).
#
# Active only with -DRZ_HOST_BUILD=ON -DRZ_FUZZ=ON under clang (scripts/fuzz.sh
# configures build/fuzz that way); elsewhere it does nothing. The engine
# library is then built with -fsanitize=fuzzer-no-link (cmake/Common.cmake) so
# the fuzzer sees its coverage. Fuzz runs are never part of CTest.
function(rz_add_fuzzer name)
  if(NOT (RZ_HOST_BUILD AND RZ_FUZZ))
    return()
  endif()
  cmake_parse_arguments(F "" "MALLOC_LIMIT_MB" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${F_SOURCES})
  target_link_libraries(${name} PRIVATE rz_options ${F_LIBS})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
endfunction()
