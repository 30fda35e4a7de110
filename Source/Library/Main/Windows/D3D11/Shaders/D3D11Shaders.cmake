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
)

# The filter archive: every file from one source, by name.
set(_rz_d3d11_filter ${_rz_d3d11_src}/RzD3D11Filter.hlsl)
macro(_rz_d3d11_filter_row name entry dimensions)
  list(APPEND RZ_D3D11_SHADER_RULES "FILTER|${_rz_d3d11_filter}|ps_4_0|${entry}|${dimensions}|${name}")
endmacro()
_rz_d3d11_filter_row(Mono.pso PsColour "KIND=0")
foreach(pm 0 1)
  set(sfx "")
  if(pm)
    set(sfx _PMA)
  endif()
  foreach(greater 0 1)
    set(compare Less)
    if(greater)
      set(compare Greater)
    endif()
    _rz_d3d11_filter_row(BrightClip${compare}${sfx}.pso PsColour "KIND=3 PMA=${pm} FILL=0 GREATER=${greater}")
    _rz_d3d11_filter_row(BrightClipFill${compare}${sfx}.pso PsColour "KIND=3 PMA=${pm} FILL=1 GREATER=${greater}")
  endforeach()
  foreach(row "4|BrightnessScale" "6|Invert" "7|Level" "8|TwoColor" "10|Replacement")
    string(REPLACE "|" ";" row "${row}")
    list(GET row 0 kind)
    list(GET row 1 name)
    _rz_d3d11_filter_row(${name}${sfx}.pso PsColour "KIND=${kind} PMA=${pm}")
  endforeach()
  _rz_d3d11_filter_row(Hsb_HSB_BASE${sfx}.pso PsColour "KIND=5 PMA=${pm} LOCK=0")
  _rz_d3d11_filter_row(Hsb_HSB_HLOCK${sfx}.pso PsColour "KIND=5 PMA=${pm} LOCK=1")
  _rz_d3d11_filter_row(GradientMap${sfx}.pso PsColour "KIND=9 PMA=${pm} REVERSE=0")
  _rz_d3d11_filter_row(GradientMapRev${sfx}.pso PsColour "KIND=9 PMA=${pm} REVERSE=1")
endforeach()
_rz_d3d11_filter_row(PremultipliedAlpha.pso PsColour "KIND=11")
_rz_d3d11_filter_row(InterpolatedAlpha.pso PsColour "KIND=12")
_rz_d3d11_filter_row(FloatColorScale.pso PsColour "KIND=20")
foreach(row "08|8" "16|16" "32|32")
  string(REPLACE "|" ";" row "${row}")
  list(GET row 0 name)
  list(GET row 1 taps)
  _rz_d3d11_filter_row(Gauss_${name}Pixel_PS.pso PsGauss "TAPS=${taps}")
endforeach()
foreach(divisor 2 4 8)
  _rz_d3d11_filter_row(DownScaleX${divisor}.pso PsDownScale "DIVISOR=${divisor}")
endforeach()
_rz_d3d11_filter_row(Bicubic.pso PsBicubic "")
_rz_d3d11_filter_row(Lanczos3.pso PsLanczos3 "")
# Blend type t and its premultiplied form t + 17 (Mask: 34 and 35).
foreach(row "0|Normal" "2|Multiple" "3|Difference" "4|Add" "5|Screen" "6|Overlay" "7|Dodge" "8|Burn" "9|Darken"
            "10|Lighten" "11|SoftLight" "12|HardLight" "13|Exclusion" "14|Normal_AlphaCh" "15|Add_AlphaCh"
            "16|Multiple_AOnly" "34|Mask")
  string(REPLACE "|" ";" row "${row}")
  list(GET row 0 type)
  list(GET row 1 name)
  if(type EQUAL 34)
    set(pm_type 35)
  else()
    math(EXPR pm_type "${type} + 17")
  endif()
  _rz_d3d11_filter_row(BasBF_${name}.pso PsBlend "BLEND=${type} PMA=0")
  _rz_d3d11_filter_row(BasBF_${name}_PMA.pso PsBlend "BLEND=${pm_type} PMA=1")
endforeach()
_rz_d3d11_filter_row(RGBAMix_Base.pso PsRgbaMix "")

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

# The RGBA mixes read their codes from the constants, so one object serves
# the general files and every file named by its letters.
list(FIND _rz_d3d11_FILTER_NAMES RGBAMix_Base.pso _rz_mix_index)
list(GET _rz_d3d11_FILTER_FILES ${_rz_mix_index} _rz_mix_object)
set(_rz_mix_aliases RGBAMix_Base_PMA.pso)
foreach(sfx "" _PMA)
  foreach(blend R G B A)
    list(APPEND _rz_mix_aliases RGBAMix_SRSGSBB${blend}${sfx}.pso)
    foreach(grey R G B)
      list(APPEND _rz_mix_aliases RGBAMix_S${grey}S${grey}S${grey}B${blend}${sfx}.pso)
    endforeach()
  endforeach()
endforeach()
foreach(alias IN LISTS _rz_mix_aliases)
  list(APPEND _rz_d3d11_FILTER_FILES ${_rz_mix_object})
  list(APPEND _rz_d3d11_FILTER_NAMES ${alias})
endforeach()

set(_rz_filter_header ${RZ_D3D11_SHADER_INCLUDE_DIR}/RzD3D11ShaderBlobFILTER.h)
rz_shader_archive(${_rz_filter_header} kD3D11ShaderBlobFilterArchive
                  FILES ${_rz_d3d11_FILTER_FILES} NAMES ${_rz_d3d11_FILTER_NAMES})
list(APPEND RZ_D3D11_SHADER_HEADERS ${_rz_filter_header})
