# Build-time HLSL compilation (Windows build).
#
#   rz_compile_hlsl(<out_header> SOURCE <file.hlsl> PROFILE <profile> ENTRY <entry>
#                   NAME <array name> [DEFINES NAME=VALUE...] [INCLUDES <dirs...>]
#                   [DEPENDS <files...>])
#
# Writes <out_header> (relative paths are taken in the current binary dir) holding
#   static const unsigned char <NAME>[] = {...};
# with the bytecode: a DXBC container for shader model 4/5 profiles, Direct3D 9
# tokens for vs_2_0/ps_2_0/vs_3_0/ps_3_0. List the header among the consuming
# target's sources so it is generated before that target compiles. Files pulled in
# with #include are tracked through a depfile; DEPENDS adds more by hand.
#
# RZ_HLSLC is the compiler built by scripts/hlslc/build-hlslc.sh. Shaders
# include engine files by their path from the engine's root (RZ_SHADER_INCLUDE_ROOT),
# like the C++ sources do.
set(RZ_SHADER_INCLUDE_ROOT ${CMAKE_SOURCE_DIR}/Source/Library)
set(RZ_HLSLC "" CACHE FILEPATH "Path to hlslc (printed by scripts/hlslc/build-hlslc.sh)")
if(NOT RZ_HLSLC OR NOT EXISTS "${RZ_HLSLC}")
  message(FATAL_ERROR
    "RZ_HLSLC is not set to an existing hlslc (now: '${RZ_HLSLC}'). Build it with\n"
    "  scripts/hlslc/build-hlslc.sh\n"
    "and configure with -DRZ_HLSLC=<the path it prints on its last line>.")
endif()

function(rz_compile_hlsl out_header)
  cmake_parse_arguments(H "" "SOURCE;PROFILE;ENTRY;NAME" "DEFINES;INCLUDES;DEPENDS" ${ARGN})
  foreach(required SOURCE PROFILE ENTRY NAME)
    if(NOT H_${required})
      message(FATAL_ERROR "rz_compile_hlsl(${out_header}): ${required} is required")
    endif()
  endforeach()
  if(H_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "rz_compile_hlsl(${out_header}): unexpected ${H_UNPARSED_ARGUMENTS}")
  endif()

  cmake_path(ABSOLUTE_PATH H_SOURCE BASE_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}" NORMALIZE)
  cmake_path(ABSOLUTE_PATH out_header BASE_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}" NORMALIZE)
  set(args -T ${H_PROFILE} -E ${H_ENTRY} -Vn ${H_NAME} -Fh ${out_header} -MF ${out_header}.d
           -I ${RZ_SHADER_INCLUDE_ROOT})
  foreach(def IN LISTS H_DEFINES)
    list(APPEND args -D ${def})
  endforeach()
  foreach(dir IN LISTS H_INCLUDES)
    cmake_path(ABSOLUTE_PATH dir BASE_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}" NORMALIZE)
    list(APPEND args -I ${dir})
  endforeach()
  set(deps)
  foreach(dep IN LISTS H_DEPENDS)
    cmake_path(ABSOLUTE_PATH dep BASE_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}" NORMALIZE)
    list(APPEND deps ${dep})
  endforeach()

  cmake_path(GET out_header PARENT_PATH out_dir)
  file(MAKE_DIRECTORY ${out_dir})
  cmake_path(RELATIVE_PATH H_SOURCE BASE_DIRECTORY "${CMAKE_SOURCE_DIR}" OUTPUT_VARIABLE shown)
  add_custom_command(
    OUTPUT ${out_header}
    COMMAND ${RZ_HLSLC} ${args} ${H_SOURCE}
    DEPENDS ${H_SOURCE} ${deps} ${RZ_HLSLC}
    DEPFILE ${out_header}.d
    COMMENT "hlslc ${H_PROFILE} ${shown} -> ${H_NAME}"
    VERBATIM)
endfunction()
