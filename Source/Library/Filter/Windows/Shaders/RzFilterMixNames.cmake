# The RGBA mixes named by their letters, for both renderers' filter
# archives (included by their shader lists): RZ_FILTER_MIX_ROWS holds
# "file|defines" rows of NamedMixPixel, the source's red, green and blue
# (or one of them three times) with the alpha from one blend channel;
# rz_filter_mix_rows hands them to a renderer's row macro.
# The premultiplied files hold the same code (images mix as they are), so
# rz_filter_mix_aliases packs them, and the general shader's premultiplied
# name, as second names of the straight objects.
set(RZ_FILTER_MIX_ROWS)
set(_rz_mix_letters R G B A)
foreach(_rz_alpha RANGE 3)
  list(GET _rz_mix_letters ${_rz_alpha} _rz_blend)
  list(APPEND RZ_FILTER_MIX_ROWS "RGBAMix_SRSGSBB${_rz_blend}.pso|MIX_R=0 MIX_G=1 MIX_B=2 MIX_A=${_rz_alpha}")
  foreach(_rz_grey RANGE 2)
    list(GET _rz_mix_letters ${_rz_grey} _rz_letter)
    list(APPEND RZ_FILTER_MIX_ROWS
         "RGBAMix_S${_rz_letter}S${_rz_letter}S${_rz_letter}B${_rz_blend}.pso|MIX_R=${_rz_grey} MIX_G=${_rz_grey} MIX_B=${_rz_grey} MIX_A=${_rz_alpha}")
  endforeach()
endforeach()

# Hands every row to a renderer's row macro: (file, entry PsNamedMix, defines).
macro(rz_filter_mix_rows row_macro)
  foreach(_rz_row IN LISTS RZ_FILTER_MIX_ROWS)
    string(REPLACE "|" ";" _rz_row "${_rz_row}")
    list(GET _rz_row 0 _rz_row_file)
    list(GET _rz_row 1 _rz_row_defines)
    cmake_language(CALL ${row_macro} ${_rz_row_file} PsNamedMix "${_rz_row_defines}")
  endforeach()
endmacro()

macro(rz_filter_mix_aliases files names)
  set(_rz_mix_straight RGBAMix_Base.pso)
  foreach(_rz_row IN LISTS RZ_FILTER_MIX_ROWS)
    string(REGEX REPLACE "\\|.*" "" _rz_row_name "${_rz_row}")
    list(APPEND _rz_mix_straight ${_rz_row_name})
  endforeach()
  foreach(_rz_name IN LISTS _rz_mix_straight)
    list(FIND ${names} ${_rz_name} _rz_index)
    list(GET ${files} ${_rz_index} _rz_object)
    string(REPLACE ".pso" "_PMA.pso" _rz_alias ${_rz_name})
    list(APPEND ${files} ${_rz_object})
    list(APPEND ${names} ${_rz_alias})
  endforeach()
endmacro()
