# The Direct3D 9 renderer's built-in shader code, compiled at build time
# (cmake/ShaderSets.cmake holds the rule format and the generator). The draw
# mode shaders follow the Direct3D 11 set's dimensions; each object is packed
# under its file name into the base-shader archive.
#
# Defines RZ_D3D9_SHADER_HEADERS (the generated headers, to be listed among
# the engine's sources) and RZ_D3D9_SHADER_INCLUDE_DIR.

set(_rz_d3d9_base2d ${CMAKE_CURRENT_LIST_DIR}/RzD3D9Base2D.hlsl)
set(_rz_d3d9_mask_names
  "-1|0|ps_mask_blend.pso"
  "0|0|ps_mask_blend_use_grhandle_cha.pso" "0|1|ps_mask_blend_use_grhandle_cha_reverse.pso"
  "1|0|ps_mask_blend_use_grhandle_chr.pso" "1|1|ps_mask_blend_use_grhandle_chr_reverse.pso"
  "2|0|ps_mask_blend_use_grhandle_chg.pso" "2|1|ps_mask_blend_use_grhandle_chg_reverse.pso"
  "3|0|ps_mask_blend_use_grhandle_chb.pso" "3|1|ps_mask_blend_use_grhandle_chb_reverse.pso")

set(RZ_D3D9_SHADER_RULES
  "BASE|${_rz_d3d9_base2d}|vs_2_0|VsMain||Base2DVertexShader.vso"
  # 14 untextured shaders [type][ach], then 224 textured ones
  # [blend-graph kind][type][ignore colour][ignore alpha][ach].
  "BASE|${_rz_d3d9_base2d}|ps_2_0|PsMain|TEXTABLE=0 KIND=0..6 ACH=0..1|ps_nonetex_type@KIND@_ach@ACH@.pso"
  "BASE|${_rz_d3d9_base2d}|ps_2_0|PsMain|BLEND=0..3 KIND=0..6 IGCOLOR=0..1 IGALPHA=0..1 ACH=0..1|ps_blend@BLEND@_type@KIND@_igcolor@IGCOLOR@_igtalpha@IGALPHA@_ach@ACH@.pso"
)
foreach(mask IN LISTS _rz_d3d9_mask_names)
  string(REPLACE "|" ";" mask "${mask}")
  list(GET mask 0 channel)
  list(GET mask 1 reverse)
  list(GET mask 2 name)
  list(APPEND RZ_D3D9_SHADER_RULES
       "BASE|${_rz_d3d9_base2d}|ps_2_0|PsMask|MASKCHANNEL=${channel} REVERSE=${reverse}|${name}")
endforeach()

include(${CMAKE_CURRENT_LIST_DIR}/D3D9FilterShaders.cmake)

set(RZ_D3D9_SHADER_INCLUDE_DIR ${CMAKE_BINARY_DIR}/generated/d3d9)
rz_expand_shader_rules(_rz_d3d9 ${RZ_D3D9_SHADER_INCLUDE_DIR} ${RZ_D3D9_SHADER_RULES})
# The vertex shader, 238 draw-mode shaders and 9 mask shaders.
if(NOT _rz_d3d9_BASE_COUNT EQUAL 248)
  message(FATAL_ERROR "D3D9 base shaders: ${_rz_d3d9_BASE_COUNT} objects, the engine expects 248")
endif()

set(_rz_d3d9_base_header ${RZ_D3D9_SHADER_INCLUDE_DIR}/RzD3D9ShaderBlobBASE.h)
rz_shader_archive(${_rz_d3d9_base_header} kD3D9ShaderBlobBaseArchive
                  FILES ${_rz_d3d9_BASE_FILES} NAMES ${_rz_d3d9_BASE_NAMES})
rz_filter_mix_aliases(_rz_d3d9_FILTER_FILES _rz_d3d9_FILTER_NAMES)
set(_rz_d3d9_mix_header ${RZ_D3D9_SHADER_INCLUDE_DIR}/RzD3D9ShaderBlobRGBAMIX.h)
if(NOT _rz_d3d9_RGBAMIX_COUNT EQUAL 512)
  message(FATAL_ERROR "D3D9 RGBA-mix table: ${_rz_d3d9_RGBAMIX_COUNT} objects, the engine expects 512")
endif()
rz_shader_code_table(${_rz_d3d9_mix_header} kD3D9ShaderBlobRGBAMix FILES ${_rz_d3d9_RGBAMIX_FILES})
set(_rz_d3d9_filter_header ${RZ_D3D9_SHADER_INCLUDE_DIR}/RzD3D9ShaderBlobFILTER.h)
rz_shader_archive(${_rz_d3d9_filter_header} kD3D9ShaderBlobFilterArchive
                  FILES ${_rz_d3d9_FILTER_FILES} NAMES ${_rz_d3d9_FILTER_NAMES})
set(RZ_D3D9_SHADER_HEADERS ${_rz_d3d9_base_header} ${_rz_d3d9_mix_header} ${_rz_d3d9_filter_header})
