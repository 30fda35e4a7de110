# The game's data set: tools/make_synthetic_data writes sys/ (and testdata/,
# files the tests install) into the tree's bin folder at build time, so the
# program and its tests run on it. The tool is a host program in both trees:
# a target of the host build, an external project built natively for the
# Windows cross build (as rzpack is, cmake/HostTools.cmake).
set(RZ_SANS_FONT /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf)
set(RZ_CJK_FONT /usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc)
if(NOT EXISTS ${RZ_SANS_FONT})
  message(FATAL_ERROR "${RZ_SANS_FONT} is missing: install the Debian package fonts-dejavu-core "
                      "(scripts/setup.sh installs every package the build needs)")
endif()
if(NOT EXISTS ${RZ_CJK_FONT})
  message(FATAL_ERROR "${RZ_CJK_FONT} is missing: install the Debian package fonts-noto-cjk "
                      "(scripts/setup.sh installs every package the build needs)")
endif()

if(CMAKE_CROSSCOMPILING)
  set(RZ_MAKE_SYNTHETIC_DATA ${CMAKE_BINARY_DIR}/host-tools/make_synthetic_data/make_synthetic_data)
  rz_add_host_tool_project(make_synthetic_data_host ${CMAKE_SOURCE_DIR}/tools/make_synthetic_data
                           ${RZ_MAKE_SYNTHETIC_DATA})
  set(_rz_tool_depends make_synthetic_data_host ${RZ_MAKE_SYNTHETIC_DATA})
elseif(NOT RZ_FUZZ)
  add_subdirectory(${CMAKE_SOURCE_DIR}/tools/make_synthetic_data ${CMAKE_BINARY_DIR}/tools/make_synthetic_data)
  set(RZ_MAKE_SYNTHETIC_DATA $<TARGET_FILE:make_synthetic_data>)
  set(_rz_tool_depends make_synthetic_data)
endif()

if(_rz_tool_depends)
  set(_rz_stamp ${CMAKE_BINARY_DIR}/synthetic-data.stamp)
  add_custom_command(OUTPUT ${_rz_stamp}
    COMMAND ${RZ_MAKE_SYNTHETIC_DATA} ${CMAKE_RUNTIME_OUTPUT_DIRECTORY} ${RZ_SANS_FONT} ${RZ_CJK_FONT}
    COMMAND ${CMAKE_COMMAND} -E touch ${_rz_stamp}
    DEPENDS ${_rz_tool_depends} ${RZ_SANS_FONT} ${RZ_CJK_FONT}
    COMMENT "Writing the game's data set into ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/sys"
    VERBATIM)
  add_custom_target(synthetic_data ALL DEPENDS ${_rz_stamp})
endif()
