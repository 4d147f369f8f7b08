# The build-time tools of a cross build: this source tree built once more, with
# the host's own compiler and ZARNREQ_TOOLS_ONLY, in host-tools/ of the build
# folder. That build also makes broadway.fnt. Its tools are imported under
# their own names, so that the rules that run them read as in a native build.
include(ExternalProject)
set(host_build ${CMAKE_BINARY_DIR}/host-tools)
set(ZARNREQ_FONT_FILE ${host_build}/run/broadway.fnt CACHE INTERNAL
    "The built broadway.fnt, made by the host's build")
set(host_tools psf_to_rom_font:font picc:picc font_from_text:font)
set(host_tool_files)
foreach(entry IN LISTS host_tools)
  string(REPLACE ":" ";" entry ${entry})
  list(GET entry 0 tool)
  list(GET entry 1 folder)
  set(file ${host_build}/tools/${folder}/${tool})
  add_executable(${tool} IMPORTED GLOBAL)
  set_target_properties(${tool} PROPERTIES IMPORTED_LOCATION ${file})
  add_dependencies(${tool} host_tools)
  list(APPEND host_tool_files ${file})
endforeach()

# The host build is a plain one: no toolchain file, the compilers on PATH.
ExternalProject_Add(host_tools
  SOURCE_DIR ${CMAKE_SOURCE_DIR}
  BINARY_DIR ${host_build}
  CMAKE_ARGS -DZARNREQ_TOOLS_ONLY=ON -DCMAKE_BUILD_TYPE=Release
             -DZARNREQ_ADAPTER_FONT=${ZARNREQ_ADAPTER_FONT}
  INSTALL_COMMAND ""
  BUILD_ALWAYS ON
  BUILD_BYPRODUCTS ${host_tool_files} ${ZARNREQ_FONT_FILE})
add_custom_target(broadway_fnt DEPENDS host_tools)
