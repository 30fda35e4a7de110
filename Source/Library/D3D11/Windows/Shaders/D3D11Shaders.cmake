# The Direct3D 11 renderer's built-in shader sets, compiled at build time
# (cmake/ShaderSets.cmake holds the rule format and the generator).
#
# Code-table sets: BASE, BLENDMIX, NORMAL3D (vertex format 5 lit) and MODEL;
# FILTER: an engine archive of the rows' files by name.
#
# Defines RZ_D3D11_SHADER_HEADERS (the generated headers, to be listed among
# the engine's sources) and RZ_D3D11_SHADER_INCLUDE_DIR.

set(_rz_d3d11_src ${CMAKE_CURRENT_LIST_DIR})
set(_rz_d3d11_base2d ${_rz_d3d11_src}/RzD3D11Base2D.hlsl)
set(_rz_d3d11_mix ${_rz_d3d11_src}/RzD3D11BlendMix.hlsl)
set(_rz_d3d11_n3d ${_rz_d3d11_src}/RzD3D11Normal3D.hlsl)
set(_rz_d3d11_model ${_rz_d3d11_src}/RzD3D11Model.hlsl)

# Light-type tuples in the renderer's variant order (the outer kind ascends
# slowest, each inner one runs up to the kind outside it): six lights, three
# lights, and three light classes (none, point or spot as 4, directional as 3).
set(RZ_LIGHTS6)
foreach(a RANGE 3)
  foreach(b RANGE ${a})
    foreach(c RANGE ${b})
      foreach(d RANGE ${c})
        foreach(e RANGE ${d})
          foreach(f RANGE ${e})
            list(APPEND RZ_LIGHTS6 "LIGHT0=${a},LIGHT1=${b},LIGHT2=${c},LIGHT3=${d},LIGHT4=${e},LIGHT5=${f}")
          endforeach()
        endforeach()
      endforeach()
    endforeach()
  endforeach()
endforeach()
set(RZ_LIGHTS3)
foreach(a RANGE 3)
  foreach(b RANGE ${a})
    foreach(c RANGE ${b})
      list(APPEND RZ_LIGHTS3 "LIGHT0=${a},LIGHT1=${b},LIGHT2=${c}")
    endforeach()
  endforeach()
endforeach()
set(RZ_LIGHTCLASSES3)
set(_rz_class_kind 0 4 3)
foreach(a RANGE 2)
  foreach(b RANGE ${a})
    foreach(c RANGE ${b})
      list(GET _rz_class_kind ${a} ka)
      list(GET _rz_class_kind ${b} kb)
      list(GET _rz_class_kind ${c} kc)
      list(APPEND RZ_LIGHTCLASSES3 "LIGHT0=${ka},LIGHT1=${kb},LIGHT2=${kc}")
    endforeach()
  endforeach()
endforeach()

set(RZ_D3D11_SHADER_RULES
  # Base set: 315 slots.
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
  "BASE|${_rz_d3d11_base2d}|ps_4_0|PsMain|TEXTABLE=1 PLAIN=1..2 KIND=0..6 IGCOLOR=0..1 IGALPHA=0..1"
  # Blend-mix set: 512 slots, ((R x 4 + G) x 4 + B) x 4 + A) x 2 + PMA.
  "BLENDMIX|${_rz_d3d11_mix}|ps_4_0|PsMain|SRC_R=0..3 SRC_G=0..3 SRC_B=0..3 SRC_A=0..3 PMA=0..1"
  # Lit 3D set: 2822 slots in the renderer's group order.
  "NORMAL3D|${_rz_d3d11_n3d}|vs_4_0|VsPixelLit|SHADOW=0..1 FOG=0..3"
  "NORMAL3D|${_rz_d3d11_n3d}|ps_4_0|PsPixelLit|SHADOW=0..1 @RZ_LIGHTS6 KIND=0..6 ACH=0..1"
  "NORMAL3D|${_rz_d3d11_n3d}|vs_4_0|VsSingle|VARIANT=0..5"
  "NORMAL3D|${_rz_d3d11_n3d}|vs_4_0|VsVertexLit|SHADOW=0..1 FOG=0..3 @RZ_LIGHTS3"
  "NORMAL3D|${_rz_d3d11_n3d}|ps_4_0|PsShadowTarget|ACH=0..1"
  "NORMAL3D|${_rz_d3d11_n3d}|ps_4_0|PsUnlit|KIND=0..6 ACH=0..1"
  "NORMAL3D|${_rz_d3d11_n3d}|ps_4_0|PsVertexLit|SHADOW=0..1 @RZ_LIGHTCLASSES3 KIND=0..6 ACH=0..1"

  # Model set: 2476 slots, sixteen groups indexed by the model renderer.
  # 1 two targets; 2 per-pixel vertex shaders; 3-5 per-pixel pixel shaders
  # (toon 1, toon 2, others); 6 material types 3..8.
  "MODEL|${_rz_d3d11_model}|ps_4_0|PsModel|PMODE=4 B=0..1"
  "MODEL|${_rz_d3d11_model}|vs_4_0|VsModel|VMODE=0 H=0..1 V=0..2 B=0..1 FOG=0..3"
  "MODEL|${_rz_d3d11_model}|ps_4_0|PsModel|PMODE=0 TOON=1 H=0..1 GD=0..1 GS=0..1 B=0..1 N=1..6 A=0..1"
  "MODEL|${_rz_d3d11_model}|ps_4_0|PsModel|PMODE=0 TOON=2 H=0..1 K=0..2 N=1..6 A=0..1"
  "MODEL|${_rz_d3d11_model}|ps_4_0|PsModel|PMODE=0 H=0..1 L=0..4 B=0..1 N=1..6 A=0..1"
  "MODEL|${_rz_d3d11_model}|ps_4_0|PsModel|PMODE=5 TYPE=0..8 A=0..1"
  # 7 outline into a shadow map; 8 outline; 9 into a shadow map; 10 lighting off;
  # 11 per-vertex lighting.
  "MODEL|${_rz_d3d11_model}|vs_4_0|VsModel|VMODE=5 V=0..2 B=0..1"
  "MODEL|${_rz_d3d11_model}|vs_4_0|VsModel|VMODE=4 V=0..2 B=0..1 FOG=0..3"
  "MODEL|${_rz_d3d11_model}|vs_4_0|VsModel|VMODE=3 V=0..2 B=0..1"
  "MODEL|${_rz_d3d11_model}|vs_4_0|VsModel|VMODE=2 V=0..2 B=0..1 FOG=0..3"
  "MODEL|${_rz_d3d11_model}|vs_4_0|VsModel|VMODE=1 H=0..1 V=0..2 B=0..1 FOG=0..3 @RZ_LIGHTS3"
  # 12 toon materials into a shadow map: toon 1 at 0..3, toon 2 at 12 + a + 4k;
  # the slots between hold copies so that every slot has code.
  "MODEL|${_rz_d3d11_model}|ps_4_0|PsModel|PMODE=3 TOON=1 GD=0..1 A=0..1"
  "MODEL|${_rz_d3d11_model}|ps_4_0|PsModel|PMODE=3 TOON=1 SPARE=0..1 GD=0..1 A=0..1"
  "MODEL|${_rz_d3d11_model}|ps_4_0|PsModel|PMODE=3 TOON=2 K=0..2 SPARE=0..1 A=0..1"
  # 13 into a shadow map (0, 1), toon 1 unlit (2..5), toon 2 unlit (6, 7),
  # spare copies (8, 9), other materials unlit and the outline (10..19).
  "MODEL|${_rz_d3d11_model}|ps_4_0|PsModel|PMODE=3 A=0..1"
  "MODEL|${_rz_d3d11_model}|ps_4_0|PsModel|PMODE=2 TOON=1 GD=0..1 A=0..1"
  "MODEL|${_rz_d3d11_model}|ps_4_0|PsModel|PMODE=2 TOON=2 SPARE=0..1 A=0..1"
  "MODEL|${_rz_d3d11_model}|ps_4_0|PsModel|PMODE=2 L=0..4 A=0..1"
  # 14-16 per-vertex lighting pixel shaders (toon 1, toon 2, others).
  "MODEL|${_rz_d3d11_model}|ps_4_0|PsModel|PMODE=1 TOON=1 H=0..1 GD=0..1 GS=0..1 B=0..1 @RZ_LIGHTCLASSES3 A=0..1"
  "MODEL|${_rz_d3d11_model}|ps_4_0|PsModel|PMODE=1 TOON=2 H=0..1 K=0..2 @RZ_LIGHTCLASSES3 A=0..1"
  "MODEL|${_rz_d3d11_model}|ps_4_0|PsModel|PMODE=1 H=0..1 L=0..4 B=0..1 @RZ_LIGHTCLASSES3 A=0..1"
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
foreach(uv 0 1)
  math(EXPR planes "2 - ${uv}")
  _rz_d3d11_filter_row(Y2uv${planes}ToRgb.pso PsYuv "UV=${uv} RRA=0")
  _rz_d3d11_filter_row(Y2uv${planes}ToRgb_RRA.pso PsYuv "UV=${uv} RRA=1")
endforeach()
_rz_d3d11_filter_row(Bicubic.pso PsBicubic "")
_rz_d3d11_filter_row(Lanczos3.pso PsLanczos3 "")
# The ambient-occlusion passes: a source of their own (their own buffer layout).
set(_rz_d3d11_ssao ${_rz_d3d11_src}/RzD3D11Ssao.hlsl)
foreach(row "SSAO.pso|PsSsao" "SSAO_Blur.pso|PsSsaoBlur" "SSAO_MIX.pso|PsSsaoMix")
  string(REPLACE "|" ";" row "${row}")
  list(GET row 0 name)
  list(GET row 1 entry)
  list(APPEND RZ_D3D11_SHADER_RULES "FILTER|${_rz_d3d11_ssao}|ps_4_0|${entry}||${name}")
endforeach()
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
include(${RZ_SHADER_INCLUDE_ROOT}/Filter/Windows/Shaders/RzFilterMixNames.cmake)
rz_filter_mix_rows(_rz_d3d11_filter_row)

set(RZ_D3D11_SHADER_INCLUDE_DIR ${CMAKE_BINARY_DIR}/generated/d3d11)
rz_expand_shader_rules(_rz_d3d11 ${RZ_D3D11_SHADER_INCLUDE_DIR} ${RZ_D3D11_SHADER_RULES})

# Array names and slot counts the engine expects of each code-table set.
set(RZ_D3D11_SHADER_HEADERS)
foreach(entry "BASE;kD3D11ShaderBlobBase;315" "BLENDMIX;kD3D11ShaderBlobBlendMix;512"
              "NORMAL3D;kD3D11ShaderBlobNormal3D;2822" "MODEL;kD3D11ShaderBlobModel;2476")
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

rz_filter_mix_aliases(_rz_d3d11_FILTER_FILES _rz_d3d11_FILTER_NAMES)

set(_rz_filter_header ${RZ_D3D11_SHADER_INCLUDE_DIR}/RzD3D11ShaderBlobFILTER.h)
rz_shader_archive(${_rz_filter_header} kD3D11ShaderBlobFilterArchive
                  FILES ${_rz_d3d11_FILTER_FILES} NAMES ${_rz_d3d11_FILTER_NAMES})
list(APPEND RZ_D3D11_SHADER_HEADERS ${_rz_filter_header})
