# Writes the depfile of a host tool's build step (cmake/HostTools.cmake):
# every file outside the sub-build that its program was made from, taken from
# the sub-build's own graph (sources, libraries, CMake files) and dependency
# log (headers). Paths inside the sub-build are its products and left out.
#   cmake -DNINJA=<ninja> -DDIR=<sub-build> -DPROGRAM=<program> -DSTAMP=<output>
#         -DDEPFILE=<file> -P HostToolDepfile.cmake
get_filename_component(_name ${PROGRAM} NAME)
execute_process(COMMAND ${NINJA} -C ${DIR} -t inputs ${_name}
                OUTPUT_VARIABLE _inputs COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${NINJA} -C ${DIR} -t deps
                OUTPUT_VARIABLE _deps COMMAND_ERROR_IS_FATAL ANY)
# Header lines of "-t deps" are indented; its object lines end in a colon
# and are products.
string(REGEX REPLACE "[^\n]*:[^\n]*\n" "" _deps "${_deps}")
string(REGEX REPLACE "\n *" ";" _files "${_inputs}\n${_deps}")
set(_out "")
foreach(_file IN LISTS _files)
  string(STRIP "${_file}" _file)
  if(_file STREQUAL "")
    continue()
  endif()
  # "-t inputs" names phony targets too: keep files only.
  get_filename_component(_file ${_file} ABSOLUTE BASE_DIR ${DIR})
  string(FIND "${_file}" "${DIR}/" _inside)
  if(_inside EQUAL 0 OR NOT EXISTS "${_file}")
    continue()
  endif()
  string(REPLACE " " "\\ " _file "${_file}")
  list(APPEND _out "${_file}")
endforeach()
list(REMOVE_DUPLICATES _out)
list(JOIN _out " \\\n  " _out)
string(REPLACE " " "\\ " _stamp "${STAMP}")
file(WRITE ${DEPFILE} "${_stamp}: \\\n  ${_out}\n")
