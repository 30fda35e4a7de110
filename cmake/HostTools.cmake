# Settings the engine shares with its host tools, and the host tools of the
# Windows cross build.
#
# RZ_ARCHIVE_DEFAULT_KEY: the default archive key string (8 capital letters).
# Archives made for the program, built-in archives included, are scrambled
# with it, so the engine and tools/rzpack must agree. It reaches the sources
# through a generated header (RzArchiveKey.h in RZ_GENERATED_INCLUDE_DIR), so
# it never appears on a compiler command line.
#
# rzpack (the packing tool) is a host program in every build:
#  - host build (RZ_HOST_BUILD=ON): the target `rzpack` of tools/rzpack;
#  - Windows cross build: built natively with the host compiler as the
#    external project `rzpack_host` and imported as the executable `rzpack`.
# Either way custom commands name it by RZ_RZPACK (never by the target name,
# which a cross build would run through the Wine emulator):
#   add_custom_command(OUTPUT out.diz COMMAND ${RZ_RZPACK} pack <folder> out.diz
#                      DEPENDS ${RZ_RZPACK_DEPENDS} <inputs...>)
#   add_custom_command(OUTPUT blob.h COMMAND ${RZ_RZPACK} text <file> blob.h kBlobName
#                      DEPENDS ${RZ_RZPACK_DEPENDS} <file>)
# (tests/file and tests/archive do both).
set(RZ_ARCHIVE_DEFAULT_KEY "RVKTQZMA" CACHE STRING
    "Default archive key string (8 capital letters) shared by the engine and rzpack")
mark_as_advanced(RZ_ARCHIVE_DEFAULT_KEY)
if(NOT RZ_ARCHIVE_DEFAULT_KEY MATCHES "^[A-Z][A-Z][A-Z][A-Z][A-Z][A-Z][A-Z][A-Z]$")
  message(FATAL_ERROR "RZ_ARCHIVE_DEFAULT_KEY must be 8 capital letters A-Z")
endif()
set(RZ_GENERATED_INCLUDE_DIR ${CMAKE_BINARY_DIR}/generated)
file(CONFIGURE OUTPUT ${RZ_GENERATED_INCLUDE_DIR}/RzArchiveKey.h @ONLY CONTENT
"// Generated from the build setting RZ_ARCHIVE_DEFAULT_KEY; do not edit.
#pragma once
#define RZ_ARCHIVE_DEFAULT_KEY \"@RZ_ARCHIVE_DEFAULT_KEY@\"
")

# A host program of the Windows cross build: the project in <source-dir>
# configured and built natively into host-tools/<name of the program>,
# producing <program>; <target> builds it. The sub-build runs only when a file
# it read changed (a depfile lists its sources, headers, libraries and CMake
# files), so a build with nothing to do starts no second build, and <program>
# is rewritten only when it changed, so what runs it reruns only then.
set(_rz_host_tool_depfile_script ${CMAKE_CURRENT_LIST_DIR}/HostToolDepfile.cmake)
function(rz_add_host_tool_project target source program)
  get_filename_component(_dir ${program} DIRECTORY)
  # Rewritten only when a setting changes, which configures again.
  set(_settings ${CMAKE_BINARY_DIR}/CMakeFiles/${target}-settings.cmake)
  file(CONFIGURE OUTPUT ${_settings} @ONLY CONTENT
"set(CMAKE_BUILD_TYPE Release CACHE STRING \"\" FORCE)
set(CMAKE_CXX_COMPILER \"@RZ_HOST_CXX@\" CACHE FILEPATH \"\" FORCE)
set(RZ_ARCHIVE_DEFAULT_KEY \"@RZ_ARCHIVE_DEFAULT_KEY@\" CACHE STRING \"\" FORCE)
set(RZ_WERROR \"@RZ_WERROR@\" CACHE BOOL \"\" FORCE)
")
  add_custom_command(OUTPUT ${_dir}/configured.stamp
    COMMAND ${CMAKE_COMMAND} -C ${_settings} -G Ninja -DCMAKE_MAKE_PROGRAM=${CMAKE_MAKE_PROGRAM}
            -S ${source} -B ${_dir}
    COMMAND ${CMAKE_COMMAND} -E touch ${_dir}/configured.stamp
    DEPENDS ${_settings}
    COMMENT "Configuring the host tool in ${_dir}"
    VERBATIM)
  add_custom_command(OUTPUT ${_dir}/built.stamp
    BYPRODUCTS ${program}
    COMMAND ${CMAKE_COMMAND} --build ${_dir}
    COMMAND ${CMAKE_COMMAND} -DNINJA=${CMAKE_MAKE_PROGRAM} -DDIR=${_dir} -DPROGRAM=${program}
            -DSTAMP=${_dir}/built.stamp -DDEPFILE=${_dir}/built.d -P ${_rz_host_tool_depfile_script}
    COMMAND ${CMAKE_COMMAND} -E touch ${_dir}/built.stamp
    DEPENDS ${_dir}/configured.stamp
    DEPFILE ${_dir}/built.d
    COMMENT "Building the host tool ${program}"
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${_dir}/built.stamp)
endfunction()

if(CMAKE_CROSSCOMPILING AND NOT TARGET rzpack)
  find_program(RZ_HOST_CXX NAMES c++ g++ clang++ DOC "Host C++ compiler for the build tools")
  if(NOT RZ_HOST_CXX)
    message(FATAL_ERROR "No host C++ compiler for the build tools: install the Debian package g++ "
                        "(scripts/setup.sh installs every package the build needs)")
  endif()
  set(RZ_RZPACK ${CMAKE_BINARY_DIR}/host-tools/rzpack/rzpack)
  rz_add_host_tool_project(rzpack_host ${CMAKE_SOURCE_DIR}/tools/rzpack ${RZ_RZPACK})
  add_executable(rzpack IMPORTED GLOBAL)
  set_target_properties(rzpack PROPERTIES IMPORTED_LOCATION ${RZ_RZPACK})
  add_dependencies(rzpack rzpack_host)
  set(RZ_RZPACK_DEPENDS rzpack_host ${RZ_RZPACK})
elseif(NOT CMAKE_CROSSCOMPILING)
  # tools/rzpack defines the target.
  set(RZ_RZPACK $<TARGET_FILE:rzpack>)
  set(RZ_RZPACK_DEPENDS rzpack)
endif()
