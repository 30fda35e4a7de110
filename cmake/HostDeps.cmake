# Libraries of the host build, from Debian's packages (scripts/setup.sh installs
# them). Each one missing stops the configure run with the package to install.
#
#   rz_require_package(<find_package name> <Debian package> [find_package args...])
#
# Use it for every library or tool a build tree needs (find_program likewise:
# test the result and name the package in a FATAL_ERROR).
macro(rz_require_package name debian)
  find_package(${name} ${ARGN})
  if(NOT ${name}_FOUND)
    message(FATAL_ERROR "${name} was not found: install the Debian package ${debian} "
                        "(scripts/setup.sh installs every package the build needs)")
  endif()
endmacro()

if(NOT WIN32)
  rz_require_package(ZLIB zlib1g-dev)
  rz_require_package(PNG libpng-dev)
  # JPEG and TIFF over Debian's libjpeg-turbo (the same decompression interface
  # as IJG 9) and libtiff.
  rz_require_package(JPEG libjpeg-dev)
  rz_require_package(TIFF libtiff-dev)
  rz_require_package(benchmark libbenchmark-dev)
endif()
