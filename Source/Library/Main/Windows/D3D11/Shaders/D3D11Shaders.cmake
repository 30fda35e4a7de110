# The Direct3D 11 renderer's built-in shader sets, compiled at build time.
#
# RZ_D3D11_SHADER_RULES is the one rule table. Each row is
#   <set>|<source>|<profile>|<entry>|<dimensions>[|<archive file name>]
# and yields one compiled shader per combination of its dimensions
# (NAME=value or NAME=first..last, separated by spaces; the last one varies
# fastest), appended to the set's slots in row order. Every set becomes a
# generated header holding its blob in the engine's built-in text form (the
# base64 block of the LZ stream, tools/rzpack "text"):
#   - code-table sets: the table of 16-bit sizes followed by the codes;
#   - FILTER: an engine archive of the rows' files by name (rzpack "pack").
#
# Defines RZ_D3D11_SHADER_HEADERS (the generated headers, to be listed among
# the engine's sources) and RZ_D3D11_SHADER_INCLUDE_DIR.

set(_rz_d3d11_src ${CMAKE_CURRENT_LIST_DIR})
set(_rz_d3d11_base2d ${_rz_d3d11_src}/RzD3D11Base2D.hlsl)
set(_rz_d3d11_mix ${_rz_d3d11_src}/RzD3D11BlendMix.hlsl)

set(RZ_D3D11_SHADER_RULES
  # Base set: 259 slots.
  "BASE|${_rz_d3d11_base2d}|vs_4_0|VsMain|FORMAT=0..7"
  "BASE|${_rz_d3d11_base2d}|ps_4_0|PsMain|TEXTABLE=0 KIND=0..6 ACH=0..1"
  "BASE|${_rz_d3d11_base2d}|ps_4_0|PsMain|TEXTABLE=1..4 KIND=0..6 IGCOLOR=0..1 IGALPHA=0..1 ACH=0..1"
  "BASE|${_rz_d3d11_base2d}|ps_4_0|PsMask|MASKCHANNEL=-1 REVERSE=0"
  "BASE|${_rz_d3d11_base2d}|ps_4_0|PsMask|MASKCHANNEL=-1 REVERSE=1"
  "BASE|${_rz_d3d11_base2d}|ps_4_0|PsMask|REVERSE=0 MASKCHANNEL=0..3"
  "BASE|${_rz_d3d11_base2d}|ps_4_0|PsMask|REVERSE=1 MASKCHANNEL=0..3"
  "BASE|${_rz_d3d11_base2d}|vs_4_0|VsTransfer|TRANSFER8=0"
  "BASE|${_rz_d3d11_base2d}|vs_4_0|VsTransfer|TRANSFER8=1"
  "BASE|${_rz_d3d11_base2d}|ps_4_0|PsTransfer|TRANSFER8=0"
  # Blend-mix set: 512 slots, ((R x 4 + G) x 4 + B) x 4 + A) x 2 + PMA.
  "BLENDMIX|${_rz_d3d11_mix}|ps_4_0|PsMain|SRC_R=0..3 SRC_G=0..3 SRC_B=0..3 SRC_A=0..3 PMA=0..1"
  # The filter archive's shaders come with the image filters.
)

# Blob array names and slot counts the engine expects of each set.
set(_rz_d3d11_set_BASE_name kD3D11ShaderBlobBase)
set(_rz_d3d11_set_BASE_slots 259)
set(_rz_d3d11_set_BLENDMIX_name kD3D11ShaderBlobBlendMix)
set(_rz_d3d11_set_BLENDMIX_slots 512)
set(_rz_d3d11_set_FILTER_name kD3D11ShaderBlobFilterArchive)

set(RZ_D3D11_SHADER_INCLUDE_DIR ${CMAKE_BINARY_DIR}/generated/d3d11)
set(_rz_d3d11_out ${RZ_D3D11_SHADER_INCLUDE_DIR})
set(RZ_D3D11_SHADER_HEADERS)
set(_rz_d3d11_sets)

# The combinations of one row's dimensions, each as NAME=v,NAME=v,...
function(_rz_d3d11_expand dimensions out_var)
  separate_arguments(dims UNIX_COMMAND "${dimensions}")
  set(combos "")
  set(first_dim TRUE)
  foreach(dim IN LISTS dims)
    if(NOT dim MATCHES "^([A-Z0-9_]+)=(-?[0-9]+)(\\.\\.([0-9]+))?$")
      message(FATAL_ERROR "D3D11 shader rule: bad dimension '${dim}'")
    endif()
    set(name ${CMAKE_MATCH_1})
    set(values ${CMAKE_MATCH_2})
    if(CMAKE_MATCH_4)
      set(values)
      foreach(v RANGE ${CMAKE_MATCH_2} ${CMAKE_MATCH_4})
        list(APPEND values ${v})
      endforeach()
    endif()
    set(next)
    if(first_dim)
      foreach(v IN LISTS values)
        list(APPEND next "${name}=${v}")
      endforeach()
    else()
      foreach(c IN LISTS combos)
        foreach(v IN LISTS values)
          list(APPEND next "${c},${name}=${v}")
        endforeach()
      endforeach()
    endif()
    set(combos ${next})
    set(first_dim FALSE)
  endforeach()
  if(first_dim)
    set(combos "-")
  endif()
  set(${out_var} ${combos} PARENT_SCOPE)
endfunction()

# Expand the table into one compile command per slot.
foreach(row IN LISTS RZ_D3D11_SHADER_RULES)
  string(REPLACE "|" ";" fields "${row}")
  list(LENGTH fields field_count)
  list(GET fields 0 set)
  list(GET fields 1 source)
  list(GET fields 2 profile)
  list(GET fields 3 entry)
  list(GET fields 4 dimensions)
  set(file_name "")
  if(field_count GREATER 5)
    list(GET fields 5 file_name)
  endif()
  if(NOT DEFINED _rz_d3d11_count_${set})
    set(_rz_d3d11_count_${set} 0)
    set(_rz_d3d11_files_${set})
    set(_rz_d3d11_names_${set})
    list(APPEND _rz_d3d11_sets ${set})
  endif()
  _rz_d3d11_expand("${dimensions}" combos)
  foreach(combo IN LISTS combos)
    math(EXPR slot "${_rz_d3d11_count_${set}}")
    string(LENGTH "000${slot}" len)
    math(EXPR start "${len} - 4")
    string(SUBSTRING "000${slot}" ${start} 4 padded)
    set(cso ${_rz_d3d11_out}/${set}/${padded}.cso)
    set(defines)
    if(NOT combo STREQUAL "-")
      string(REPLACE "," ";" pairs "${combo}")
      foreach(pair IN LISTS pairs)
        list(APPEND defines -D ${pair})
      endforeach()
    endif()
    cmake_path(RELATIVE_PATH source BASE_DIRECTORY "${CMAKE_SOURCE_DIR}" OUTPUT_VARIABLE shown)
    add_custom_command(
      OUTPUT ${cso}
      COMMAND ${RZ_HLSLC} -T ${profile} -E ${entry} ${defines} -Fo ${cso} -MF ${cso}.d ${source}
      DEPENDS ${source} ${RZ_HLSLC}
      DEPFILE ${cso}.d
      COMMENT "hlslc ${profile} ${shown} ${entry} ${combo} -> ${set} ${slot}"
      VERBATIM)
    list(APPEND _rz_d3d11_files_${set} ${cso})
    list(APPEND _rz_d3d11_names_${set} "${file_name}")
    math(EXPR _rz_d3d11_count_${set} "${slot} + 1")
  endforeach()
endforeach()
file(MAKE_DIRECTORY ${_rz_d3d11_out})
foreach(set IN LISTS _rz_d3d11_sets)
  file(MAKE_DIRECTORY ${_rz_d3d11_out}/${set})
endforeach()

# Code-table sets: the manifest lists the slots in order.
foreach(set BASE BLENDMIX)
  if(NOT _rz_d3d11_count_${set} EQUAL _rz_d3d11_set_${set}_slots)
    message(FATAL_ERROR "D3D11 shader set ${set}: ${_rz_d3d11_count_${set}} slots, the engine expects "
                        "${_rz_d3d11_set_${set}_slots}")
  endif()
  set(manifest ${_rz_d3d11_out}/${set}.list)
  list(JOIN _rz_d3d11_files_${set} "\n" lines)
  file(CONFIGURE OUTPUT ${manifest} CONTENT "${lines}\n" @ONLY)
  set(table ${_rz_d3d11_out}/${set}.table)
  set(header ${_rz_d3d11_out}/RzD3D11ShaderBlob${set}.h)
  add_custom_command(
    OUTPUT ${header}
    COMMAND bash ${_rz_d3d11_src}/rz-shader-table.sh ${manifest} ${table}
    COMMAND ${RZ_RZPACK} text ${table} ${header} ${_rz_d3d11_set_${set}_name}
    DEPENDS ${_rz_d3d11_files_${set}} ${manifest} ${_rz_d3d11_src}/rz-shader-table.sh ${RZ_RZPACK_DEPENDS}
    COMMENT "D3D11 shader set ${set} (${_rz_d3d11_count_${set}} slots)"
    VERBATIM)
  list(APPEND RZ_D3D11_SHADER_HEADERS ${header})
endforeach()

# The filter archive: the FILTER rows' files under their names, packed as an
# archive (empty until the image filters add rows).
set(_rz_filter_dir ${_rz_d3d11_out}/FILTER.folder)
set(_rz_filter_copy)
set(_rz_filter_deps)
if(DEFINED _rz_d3d11_count_FILTER)
  foreach(cso name IN ZIP_LISTS _rz_d3d11_files_FILTER _rz_d3d11_names_FILTER)
    list(APPEND _rz_filter_copy COMMAND ${CMAKE_COMMAND} -E copy ${cso} ${_rz_filter_dir}/${name})
    list(APPEND _rz_filter_deps ${cso})
  endforeach()
endif()
set(_rz_filter_archive ${_rz_d3d11_out}/FILTER.diz)
set(_rz_filter_header ${_rz_d3d11_out}/RzD3D11ShaderBlobFILTER.h)
add_custom_command(
  OUTPUT ${_rz_filter_header}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${_rz_filter_dir}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${_rz_filter_dir}
  ${_rz_filter_copy}
  COMMAND ${RZ_RZPACK} pack ${_rz_filter_dir} ${_rz_filter_archive}
  COMMAND ${RZ_RZPACK} text ${_rz_filter_archive} ${_rz_filter_header} ${_rz_d3d11_set_FILTER_name}
  DEPENDS ${_rz_filter_deps} ${RZ_RZPACK_DEPENDS}
  COMMENT "D3D11 filter shader archive"
  VERBATIM)
list(APPEND RZ_D3D11_SHADER_HEADERS ${_rz_filter_header})
