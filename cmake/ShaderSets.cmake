# The built-in shader sets of the hardware renderers, compiled at build time
# from declarative rule rows (Windows build).
#
#   rz_expand_shader_rules(<tag> <out_dir> <rows...>)
#
# Each row is
#   <set>|<source>|<profile>|<entry>|<dimensions>[|<file name>]
# and yields one compiled shader per combination of its dimensions (NAME=value
# or NAME=first..last, separated by spaces; the last one varies fastest),
# appended to the set's slots in row order. A dimension @VAR takes its values
# from the list variable VAR, each value one or more NAME=value joined by
# commas (a tuple of macros). @NAME@ in the file name becomes the
# combination's value of NAME. A row's combinations are compiled in batches
# of RZ_SHADER_BATCH, one hlslc process each. Sets, for the caller:
#   <tag>_SETS, <tag>_<set>_FILES (compiled objects in slot order),
#   <tag>_<set>_NAMES (their file names), <tag>_<set>_COUNT.
#
#   rz_shader_code_table(<header> <array> [SLOTS <n>] FILES <files...>)
#     a code table (16-bit sizes, then the codes) as a text blob in <header>;
#     with SLOTS, the slots after the files stay empty (size 0);
#   rz_shader_archive(<header> <array> FILES <files...> NAMES <names...>
#                     [PACK_OPTIONS <rzpack pack options...>] [TEXT_OPTIONS <...>])
#     an engine archive of the files under their names (by default scrambled
#     with the build's archive key, as every archive rzpack makes), as a text blob.
# Both blobs are the engine's built-in text form (tools/rzpack "text"); list
# the headers among the engine's sources.

set(_rz_shader_sets_dir ${CMAKE_CURRENT_LIST_DIR})
# Variants per hlslc process: few processes, still enough batches for every core.
set(RZ_SHADER_BATCH 48)

# The combinations of one row's dimensions, each as NAME=v,NAME=v,...
function(_rz_shader_expand dimensions out_var)
  separate_arguments(dims UNIX_COMMAND "${dimensions}")
  set(combos "")
  set(first_dim TRUE)
  foreach(dim IN LISTS dims)
    if(dim MATCHES "^@([A-Za-z0-9_]+)$")
      # A tuple dimension: each value is already NAME=v[,NAME=v...].
      set(pairs ${${CMAKE_MATCH_1}})
      if(NOT pairs)
        message(FATAL_ERROR "shader rule: '${dim}' names an empty list")
      endif()
    elseif(dim MATCHES "^([A-Z0-9_]+)=(-?[0-9]+)(\\.\\.([0-9]+))?$")
      set(name ${CMAKE_MATCH_1})
      set(values ${CMAKE_MATCH_2})
      if(CMAKE_MATCH_4)
        set(values)
        foreach(v RANGE ${CMAKE_MATCH_2} ${CMAKE_MATCH_4})
          list(APPEND values ${v})
        endforeach()
      endif()
      set(pairs)
      foreach(v IN LISTS values)
        list(APPEND pairs "${name}=${v}")
      endforeach()
    else()
      message(FATAL_ERROR "shader rule: bad dimension '${dim}'")
    endif()
    set(next)
    if(first_dim)
      set(next ${pairs})
    else()
      foreach(c IN LISTS combos)
        foreach(p IN LISTS pairs)
          list(APPEND next "${c},${p}")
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

function(rz_expand_shader_rules tag out_dir)
  set(sets)
  foreach(row IN LISTS ARGN)
    string(REPLACE "|" ";" fields "${row}")
    list(LENGTH fields field_count)
    list(GET fields 0 set)
    list(GET fields 1 source)
    list(GET fields 2 profile)
    list(GET fields 3 entry)
    list(GET fields 4 dimensions)
    set(name_template "")
    if(field_count GREATER 5)
      list(GET fields 5 name_template)
    endif()
    if(NOT DEFINED count_${set})
      set(count_${set} 0)
      set(files_${set})
      set(names_${set})
      list(APPEND sets ${set})
      file(MAKE_DIRECTORY ${out_dir}/${set})
    endif()
    _rz_shader_expand("${dimensions}" combos)
    cmake_path(RELATIVE_PATH source BASE_DIRECTORY "${CMAKE_SOURCE_DIR}" OUTPUT_VARIABLE shown)
    set(batch_lines "")
    set(batch_objects)
    set(batch_first ${count_${set}})
    list(LENGTH combos combo_count)
    set(index 0)
    foreach(combo IN LISTS combos)
      set(slot ${count_${set}})
      string(LENGTH "000${slot}" len)
      math(EXPR start "${len} - 4")
      string(SUBSTRING "000${slot}" ${start} 4 padded)
      set(object ${out_dir}/${set}/${padded}.cso)
      set(defines "")
      set(file_name "${name_template}")
      if(NOT combo STREQUAL "-")
        string(REPLACE "," ";" pairs "${combo}")
        foreach(pair IN LISTS pairs)
          string(APPEND defines " ${pair}")
          string(REPLACE "=" ";" kv "${pair}")
          list(GET kv 0 key)
          list(GET kv 1 value)
          string(REPLACE "@${key}@" "${value}" file_name "${file_name}")
        endforeach()
      endif()
      if(file_name MATCHES "@")
        message(FATAL_ERROR "shader rule ${set}: '${name_template}' names a dimension the row lacks")
      endif()
      string(APPEND batch_lines "${profile} ${entry} ${object}${defines}\n")
      list(APPEND batch_objects ${object})
      list(APPEND files_${set} ${object})
      list(APPEND names_${set} "${file_name}")
      math(EXPR count_${set} "${slot} + 1")
      math(EXPR index "${index} + 1")
      list(LENGTH batch_objects batched)
      if(batched EQUAL RZ_SHADER_BATCH OR index EQUAL combo_count)
        # One hlslc process per batch; the list is rewritten only when it changes.
        set(list_file ${out_dir}/${set}/${padded}.batch)
        file(CONFIGURE OUTPUT ${list_file} CONTENT "${batch_lines}" @ONLY)
        add_custom_command(
          OUTPUT ${batch_objects}
          COMMAND ${RZ_HLSLC} -I ${RZ_SHADER_INCLUDE_ROOT} -batch ${list_file} -MF ${list_file}.d ${source}
          DEPENDS ${source} ${RZ_HLSLC} ${list_file}
          DEPFILE ${list_file}.d
          COMMENT "hlslc ${profile} ${shown} ${entry} -> ${set} ${batch_first}..${slot}"
          VERBATIM)
        set(batch_lines "")
        set(batch_objects)
        set(batch_first ${count_${set}})
      endif()
    endforeach()
  endforeach()
  set(${tag}_SETS ${sets} PARENT_SCOPE)
  foreach(set IN LISTS sets)
    set(${tag}_${set}_FILES ${files_${set}} PARENT_SCOPE)
    set(${tag}_${set}_NAMES ${names_${set}} PARENT_SCOPE)
    set(${tag}_${set}_COUNT ${count_${set}} PARENT_SCOPE)
  endforeach()
endfunction()

function(rz_shader_code_table header array)
  cmake_parse_arguments(T "" "SLOTS" "FILES" ${ARGN})
  set(manifest ${header}.list)
  set(table ${header}.table)
  list(LENGTH T_FILES slots)
  set(lines "")
  foreach(object IN LISTS T_FILES)
    string(APPEND lines "${object}\n")
  endforeach()
  if(T_SLOTS)
    if(T_SLOTS LESS slots)
      message(FATAL_ERROR "shader code table ${array}: ${slots} files for ${T_SLOTS} slots")
    endif()
    while(slots LESS T_SLOTS)
      string(APPEND lines "\n")
      math(EXPR slots "${slots} + 1")
    endwhile()
  endif()
  file(CONFIGURE OUTPUT ${manifest} CONTENT "${lines}" @ONLY)
  add_custom_command(
    OUTPUT ${header}
    COMMAND bash ${_rz_shader_sets_dir}/rz-shader-table.sh ${manifest} ${table}
    COMMAND ${RZ_RZPACK} text ${table} ${header} ${array}
    DEPENDS ${T_FILES} ${manifest} ${_rz_shader_sets_dir}/rz-shader-table.sh ${RZ_RZPACK_DEPENDS}
    COMMENT "Shader code table ${array} (${slots} slots)"
    VERBATIM)
endfunction()

function(rz_shader_archive header array)
  cmake_parse_arguments(A "" "" "FILES;NAMES;PACK_OPTIONS;TEXT_OPTIONS" ${ARGN})
  set(folder ${header}.folder)
  set(archive ${header}.diz)
  # The archive's folder is filled by one script: a process per file (cmake
  # -E copy) took minutes of a loaded 2-core build for a few hundred shaders.
  set(fill ${header}.fill.cmake)
  set(lines "file(REMOVE_RECURSE \"${folder}\")\nfile(MAKE_DIRECTORY \"${folder}\")\n")
  foreach(object name IN ZIP_LISTS A_FILES A_NAMES)
    string(APPEND lines "file(COPY_FILE \"${object}\" \"${folder}/${name}\")\n")
  endforeach()
  file(GENERATE OUTPUT ${fill} CONTENT "${lines}")
  add_custom_command(
    OUTPUT ${header}
    COMMAND ${CMAKE_COMMAND} -P ${fill}
    COMMAND ${RZ_RZPACK} pack ${folder} ${archive} ${A_PACK_OPTIONS}
    COMMAND ${RZ_RZPACK} text ${archive} ${header} ${array} ${A_TEXT_OPTIONS}
    DEPENDS ${A_FILES} ${fill} ${RZ_RZPACK_DEPENDS}
    COMMENT "Shader archive ${array}"
    VERBATIM)
endfunction()
