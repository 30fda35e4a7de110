# The Direct3D 9 filter archive's rows (included by D3D9Shaders.cmake): every
# file from RzD3D9Filter.hlsl, by name. A file is ps_2_0 where hlslc takes it
# within that profile's limits, else ps_3_0 (drawn with FilterVertex.vso).

set(_rz_d3d9_filter ${CMAKE_CURRENT_LIST_DIR}/RzD3D9Filter.hlsl)
set(_rz_d3d9_filter_model2
  Invert.pso Invert_PMA.pso TwoColor.pso TwoColor_PMA.pso Replacement.pso GradientMap.pso GradientMap_PMA.pso
  GradientMapRev.pso GradientMapRev_PMA.pso PremultipliedAlpha.pso FloatColorScale.pso Gauss_08Pixel_PS.pso
  Gauss_16Pixel_PS.pso DownScaleX2.pso DownScaleX4.pso DownScaleX8.pso Y2uv2ToRgb.pso Y2uv2ToRgb_RRA.pso
  Y2uv1ToRgb.pso BasBF_Normal.pso BasBF_Multiple.pso BasBF_Difference.pso BasBF_Add.pso BasBF_Screen.pso
  BasBF_Darken.pso BasBF_Lighten.pso BasBF_Exclusion.pso BasBF_Multiple_AOnly.pso BasBF_Multiple_AOnly_PMA.pso
  BasBF_Mask.pso)
macro(_rz_d3d9_filter_row name entry dimensions)
  set(_rz_profile ps_3_0)
  if("${name}" IN_LIST _rz_d3d9_filter_model2 OR "${name}" MATCHES "^RGBAMix_S")
    set(_rz_profile ps_2_0)
  endif()
  list(APPEND RZ_D3D9_SHADER_RULES "FILTER|${_rz_d3d9_filter}|${_rz_profile}|${entry}|${dimensions}|${name}")
endmacro()

list(APPEND RZ_D3D9_SHADER_RULES "FILTER|${_rz_d3d9_filter}|vs_3_0|VsFilter||FilterVertex.vso")
_rz_d3d9_filter_row(Mono.pso PsColour "KIND=0")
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
    _rz_d3d9_filter_row(BrightClip${compare}${sfx}.pso PsColour "KIND=3 PMA=${pm} FILL=0 GREATER=${greater}")
    _rz_d3d9_filter_row(BrightClipFill${compare}${sfx}.pso PsColour "KIND=3 PMA=${pm} FILL=1 GREATER=${greater}")
  endforeach()
  foreach(row "4|BrightnessScale" "6|Invert" "7|Level" "8|TwoColor" "10|Replacement")
    string(REPLACE "|" ";" row "${row}")
    list(GET row 0 kind)
    list(GET row 1 name)
    _rz_d3d9_filter_row(${name}${sfx}.pso PsColour "KIND=${kind} PMA=${pm}")
  endforeach()
  # Two passes through an 8-bit image, or the hue lock in one.
  _rz_d3d9_filter_row(Hsb_RGB_TO_HSB${sfx}.pso PsHsbEncode "PMA=${pm}")
  _rz_d3d9_filter_row(Hsb_HSB_TO_RGB${sfx}.pso PsHsbDecode "PMA=${pm}")
  _rz_d3d9_filter_row(Hsb_HSB_HLOCK${sfx}.pso PsColour "KIND=5 PMA=${pm} LOCK=1")
  _rz_d3d9_filter_row(GradientMap${sfx}.pso PsColour "KIND=9 PMA=${pm} REVERSE=0")
  _rz_d3d9_filter_row(GradientMapRev${sfx}.pso PsColour "KIND=9 PMA=${pm} REVERSE=1")
endforeach()
_rz_d3d9_filter_row(PremultipliedAlpha.pso PsColour "KIND=11")
_rz_d3d9_filter_row(InterpolatedAlpha.pso PsColour "KIND=12")
# Not in the renderer's table: the back end copies with it (scale 1, offset 0).
_rz_d3d9_filter_row(FloatColorScale.pso PsColour "KIND=20")
foreach(row "08|8" "16|16" "32|32")
  string(REPLACE "|" ";" row "${row}")
  list(GET row 0 name)
  list(GET row 1 taps)
  _rz_d3d9_filter_row(Gauss_${name}Pixel_PS.pso PsGauss "TAPS=${taps}")
endforeach()
foreach(divisor 2 4 8)
  _rz_d3d9_filter_row(DownScaleX${divisor}.pso PsDownScale "DIVISOR=${divisor}")
endforeach()
foreach(uv 0 1)
  math(EXPR planes "2 - ${uv}")
  _rz_d3d9_filter_row(Y2uv${planes}ToRgb.pso PsYuv "UV=${uv} RRA=0")
  _rz_d3d9_filter_row(Y2uv${planes}ToRgb_RRA.pso PsYuv "UV=${uv} RRA=1")
endforeach()
_rz_d3d9_filter_row(Bicubic.pso PsBicubic "")
_rz_d3d9_filter_row(Lanczos3.pso PsLanczos3 "")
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
  _rz_d3d9_filter_row(BasBF_${name}.pso PsBlend "BLEND=${type} PMA=0")
  _rz_d3d9_filter_row(BasBF_${name}_PMA.pso PsBlend "BLEND=${pm_type} PMA=1")
endforeach()
_rz_d3d9_filter_row(RGBAMix_Base.pso PsRgbaMix "")
include(${RZ_SHADER_INCLUDE_ROOT}/Filter/Windows/Shaders/RzFilterMixNames.cmake)
rz_filter_mix_rows(_rz_d3d9_filter_row)
# The precompiled RGBA-mix table: 512 slots, ((R x 4 + G) x 4 + B) x 4 + A) x 2 + PMA.
list(APPEND RZ_D3D9_SHADER_RULES
     "RGBAMIX|${_rz_d3d9_filter}|ps_2_0|PsRgbaMixTable|SRC_R=0..3 SRC_G=0..3 SRC_B=0..3 SRC_A=0..3 PMA=0..1")
