# The two Live2D shader archives kept in the program: the ten programs of
# RzLive2DShaders.hlsl in shader model 4.0 (Direct3D 11) and 3.0 (Direct3D 9),
# each packed under its file name into an archive with flags 3 (not scrambled,
# tables stored, files stored, names in code 932), as writable text blobs
# decoded in place on first use.
#
# Defines RZ_LIVE2D_SHADER_HEADERS and RZ_LIVE2D_SHADER_INCLUDE_DIR.

set(_rz_l2d_source ${CMAKE_CURRENT_LIST_DIR}/RzLive2DShaders.hlsl)
# file name | stage | PROGRAM PREMULT INVERTED (see the source)
set(_rz_l2d_programs
  "Live2DShader_PixelMasked.pso|ps|5 0 0"
  "Live2DShader_PixelMaskedInverted.pso|ps|5 0 1"
  "Live2DShader_PixelMaskedInvertedPremult.pso|ps|5 1 1"
  "Live2DShader_PixelMaskedPremult.pso|ps|5 1 0"
  "Live2DShader_PixelNormal.pso|ps|4 0 0"
  "Live2DShader_PixelNormalPremult.pso|ps|4 1 0"
  "Live2DShader_PixelSetupMask.pso|ps|6 0 0"
  "Live2DShader_VertMasked.vso|vs|2 0 0"
  "Live2DShader_VertNormal.vso|vs|1 0 0"
  "Live2DShader_VertSetupMask.vso|vs|3 0 0")
set(_rz_l2d_rules)
foreach(row IN LISTS _rz_l2d_programs)
  string(REPLACE "|" ";" row "${row}")
  list(GET row 0 name)
  list(GET row 1 stage)
  list(GET row 2 values)
  string(REPLACE " " ";" values "${values}")
  list(GET values 0 program)
  list(GET values 1 premult)
  list(GET values 2 inverted)
  set(entry VsMain)
  if(stage STREQUAL "ps")
    set(entry PsMain)
  endif()
  list(APPEND _rz_l2d_rules
       "L2D11|${_rz_l2d_source}|${stage}_4_0|${entry}|SM4=1 PROGRAM=${program} PREMULT=${premult} INVERTED=${inverted}|${name}"
       "L2D9|${_rz_l2d_source}|${stage}_3_0|${entry}|SM4=0 PROGRAM=${program} PREMULT=${premult} INVERTED=${inverted}|${name}")
endforeach()

set(RZ_LIVE2D_SHADER_INCLUDE_DIR ${CMAKE_BINARY_DIR}/generated/live2d)
rz_expand_shader_rules(_rz_l2d ${RZ_LIVE2D_SHADER_INCLUDE_DIR} ${_rz_l2d_rules})
set(RZ_LIVE2D_SHADER_HEADERS)
foreach(set IN ITEMS L2D11 L2D9)
  set(header ${RZ_LIVE2D_SHADER_INCLUDE_DIR}/RzLive2DShaderArchive${set}.h)
  rz_shader_archive(${header} kLive2DShaderArchive${set} FILES ${_rz_l2d_${set}_FILES} NAMES ${_rz_l2d_${set}_NAMES}
                    PACK_OPTIONS --no-scramble --table-stored --mode store --names 932 TEXT_OPTIONS --writable)
  list(APPEND RZ_LIVE2D_SHADER_HEADERS ${header})
endforeach()
