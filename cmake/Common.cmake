# Compiler settings shared by every target of the engine and the game.
add_library(rz_options INTERFACE)
target_compile_options(rz_options INTERFACE
  -Wall -Wextra -Wno-unused-parameter -Wno-missing-field-initializers)
# The build is warning-free; CI and scripts/run-tests.sh build with RZ_WERROR=ON
# so it stays that way.
option(RZ_WERROR "Treat compiler warnings as errors" OFF)
if(RZ_WERROR)
  target_compile_options(rz_options INTERFACE -Werror)
endif()

if(WIN32)
  target_compile_definitions(rz_options INTERFACE
    UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00 WINVER=0x0A00)
  # Line tables only (-g1 overrides the configuration's -g): a fault's offset
  # still finds its file and line, nothing reads the rest, and full debug
  # information made the engine's compile about a tenth slower.
  target_compile_options(rz_options INTERFACE -fno-strict-aliasing -g1)
else()
  target_compile_options(rz_options INTERFACE -fno-strict-aliasing)
  if(RZ_HOST_BUILD AND RZ_HOST_SANITIZE)
    set(RZ_SANITIZE -fsanitize=address,undefined -fno-sanitize-recover=undefined
        -fno-omit-frame-pointer)
    target_compile_options(rz_options INTERFACE ${RZ_SANITIZE})
    target_link_options(rz_options INTERFACE ${RZ_SANITIZE})
    if(RZ_FUZZ)
      # Coverage for libFuzzer in every module; fuzz targets add the driver.
      target_compile_options(rz_options INTERFACE -fsanitize=fuzzer-no-link)
    endif()
  endif()
endif()
