# The Direct3D 11 renderer's built-in shader sets, compiled at build time
# (cmake/ShaderSets.cmake holds the rule format and the generator).
#
# Code-table sets: BASE and BLENDMIX; FILTER: an engine archive of the rows'
# files by name.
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

set(RZ_D3D11_SHADER_INCLUDE_DIR ${CMAKE_BINARY_DIR}/generated/d3d11)
rz_expand_shader_rules(_rz_d3d11 ${RZ_D3D11_SHADER_INCLUDE_DIR} ${RZ_D3D11_SHADER_RULES})

# Array names and slot counts the engine expects of each code-table set.
set(RZ_D3D11_SHADER_HEADERS)
foreach(entry "BASE;kD3D11ShaderBlobBase;259" "BLENDMIX;kD3D11ShaderBlobBlendMix;512")
  list(GET entry 0 set)
  list(GET entry 1 array)
  list(GET entry 2 slots)
  if(NOT _rz_d3d11_${set}_COUNT EQUAL slots)
    message(FATAL_ERROR "D3D11 shader set ${set}: ${_rz_d3d11_${set}_COUNT} slots, the engine expects ${slots}")
  endif()
  set(header ${RZ_D3D11_SHADER_INCLUDE_DIR}/RzD3D11ShaderBlob${set}.h)
  rz_shader_code_table(${header} ${array} FILES ${_rz_d3d11_${set}_FILES})
  list(APPEND RZ_D3D11_SHADER_HEADERS ${header})
endforeach()

set(_rz_filter_header ${RZ_D3D11_SHADER_INCLUDE_DIR}/RzD3D11ShaderBlobFILTER.h)
rz_shader_archive(${_rz_filter_header} kD3D11ShaderBlobFilterArchive
                  FILES ${_rz_d3d11_FILTER_FILES} NAMES ${_rz_d3d11_FILTER_NAMES})
list(APPEND RZ_D3D11_SHADER_HEADERS ${_rz_filter_header})
